#include "db/drivers/BibliotecaCarregada.h"

namespace norva::db::drivers {

std::string mensagemSemBiblioteca(const std::string& banco, const std::string& nome, const std::string& motivo,
                                  const std::string& comoInstalar) {
  return "Biblioteca cliente do " + banco + " não encontrada: " + nome + " (" + motivo + "). Instale " +
         comoInstalar + " e torne a biblioteca visível ao carregador.";
}

std::string rotuloBiblioteca(const std::string& banco, const std::string& nome) {
  return "a biblioteca cliente do " + banco + " " + nome;
}

}  // namespace norva::db::drivers
