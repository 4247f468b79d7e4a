/*
 * tenta opens the file for appending, which creates it with `modo` when missing, then locks it
 * without waiting. It returns a TravaArquivo whose state reports the outcome. Only Obtida keeps
 * the descriptor, and its deleter Libera unlocks the file before closing it.
 */
#include "base/TravaArquivo.h"

#include "base/Arquivo.h"

#include <cerrno>

namespace norva::base {

void TravaArquivo::Libera::operator()(Descritor d) const noexcept {
  if (!d) return;
  arquivo::destrava(d.fd());
  FechaDescritor{}(d);
}

TravaArquivo::TravaArquivo(std::filesystem::path caminho, Estado estado, int erro, DescritorUnico fd)
    : caminho_(std::move(caminho)), estado_(estado), erro_(erro), fd_(fd.release()) {}

TravaArquivo TravaArquivo::tenta(const std::filesystem::path& caminho, unsigned modo) {
  DescritorUnico fd = arquivo::abreParaAcrescentar(caminho, modo);
  if (!fd) return TravaArquivo(caminho, Estado::Falhou, errno, nullptr);
  const int e = arquivo::travaSemEsperar(fd.get().fd());
  // EWOULDBLOCK means someone else holds the lock: Ocupada, with no error number.
  if (e == EWOULDBLOCK) return TravaArquivo(caminho, Estado::Ocupada, 0, nullptr);
  if (e != 0) return TravaArquivo(caminho, Estado::Falhou, e, nullptr);
  return TravaArquivo(caminho, Estado::Obtida, 0, std::move(fd));
}

}  // namespace norva::base
