/*
 * Builds the texts a loaded client library uses in its failures: the message for a library that
 * did not load, and the label naming it when an entry point is missing.
 */
#include "db/drivers/BibliotecaCarregada.h"

namespace norva::db::drivers {

std::string mensagemSemBiblioteca(const std::string& banco, const std::string& nome, const FalhaCarga& falha,
                                  const std::string& comoInstalar) {
  // A found path means the file itself loaded as far as the search, so the message points at its
  // dependencies instead.
  if (!falha.encontrada.empty()) {
    return "Biblioteca cliente do " + banco + " " + nome + " encontrada em " + falha.encontrada +
           ", mas falta uma das DLLs de que ela precisa (" + falha.motivo + "). Instale " + comoInstalar +
           " completo, com as DLLs que o acompanham, ao lado da biblioteca ou no PATH.";
  }
  return "Biblioteca cliente do " + banco + " não encontrada: " + nome + " (" + falha.motivo + "). Instale " +
         comoInstalar + " e torne a biblioteca visível ao carregador.";
}

std::string rotuloBiblioteca(const std::string& banco, const std::string& nome) {
  return "a biblioteca cliente do " + banco + " " + nome;
}

}  // namespace norva::db::drivers
