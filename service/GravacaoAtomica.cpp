#include "service/GravacaoAtomica.h"

#include "base/Descritor.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace norva::service {
namespace {

[[noreturn]] void falha(int erro, const std::filesystem::path& arquivo, const char* passo) {
  throw std::system_error(erro, std::generic_category(), std::string(passo) + " " + arquivo.string());
}

// A name of its own per call, so two writers never share the new file. It
// does not end in the destination's extension: a collector that reads
// "*.prom" never picks it up.
std::filesystem::path nomeTemporario(const std::filesystem::path& destino) {
  static std::atomic<unsigned> contador{0};
  return destino.parent_path() / ("." + destino.filename().string() + "." + std::to_string(::getpid()) + "." +
                                  std::to_string(contador.fetch_add(1)) + ".tmp");
}

// Removes the new file unless it was renamed.
struct RemoveSeFicar {
  std::filesystem::path caminho;
  bool renomeado = false;
  ~RemoveSeFicar() {
    if (!renomeado) {
      std::error_code ec;
      std::filesystem::remove(caminho, ec);
    }
  }
};

}  // namespace

void gravaAtomico(const std::filesystem::path& destino, std::string_view conteudo) {
  std::error_code ec;
  std::filesystem::create_directories(destino.parent_path(), ec);
  if (ec) falha(ec.value(), destino.parent_path(), "cannot create");

  RemoveSeFicar temporario{nomeTemporario(destino)};
  {
    const base::DescritorUnico fd =
        base::possui(::open(temporario.caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640));
    if (!fd) falha(errno, temporario.caminho, "cannot create");
    std::size_t feito = 0;
    while (feito < conteudo.size()) {
      const ssize_t n = ::write(fd.get().fd(), conteudo.data() + feito, conteudo.size() - feito);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) falha(n < 0 ? errno : EIO, temporario.caminho, "cannot write");
      feito += static_cast<std::size_t>(n);
    }
    // The contents reach the disk before the name does, so a crash leaves
    // the old file or the new one, not an empty one.
    if (::fsync(fd.get().fd()) != 0) falha(errno, temporario.caminho, "cannot write");
  }
  if (::rename(temporario.caminho.c_str(), destino.c_str()) != 0) falha(errno, destino, "cannot replace");
  temporario.renomeado = true;
}

}  // namespace norva::service
