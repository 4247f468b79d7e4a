#include "bench/comum/Arquivos.h"

#include "base/Arquivo.h"
#include "base/Descritor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

namespace norva::bench {

void gravaArquivo(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

void gravaArquivoPrivado(const std::filesystem::path& p, const std::string& bytes) {
  // An existing file keeps its mode through open: it is emptied first and
  // made owner-only before the secret goes in.
  const base::DescritorUnico fd = base::possui(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd || ::fchmod(fd.get().fd(), 0600) != 0 || base::arquivo::escreveTudo(fd.get().fd(), bytes) != 0)
    throw std::runtime_error("cannot write " + p.string());
}

}  // namespace norva::bench
