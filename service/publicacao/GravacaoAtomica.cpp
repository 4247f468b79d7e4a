#include "service/publicacao/GravacaoAtomica.h"

#include "base/Arquivo.h"

#include <atomic>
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
  // The folder as the operation log makes it: monitoring's group may enter.
  if (const int e = base::arquivo::criaPasta(destino.parent_path(), 0750)) falha(e, destino.parent_path(), "cannot create");

  RemoveSeFicar temporario{nomeTemporario(destino)};
  {
    const base::DescritorUnico fd = base::arquivo::criaNovo(temporario.caminho, 0640);
    if (!fd) falha(errno, temporario.caminho, "cannot create");
    if (const int e = base::arquivo::escreveTudo(fd.get().fd(), conteudo)) falha(e, temporario.caminho, "cannot write");
    // The contents reach the disk before the name does, so a crash leaves
    // the old file or the new one, not an empty one.
    if (const int e = base::arquivo::sincroniza(fd.get().fd())) falha(e, temporario.caminho, "cannot write");
  }
  if (const int e = base::arquivo::substitui(temporario.caminho, destino)) falha(e, destino, "cannot replace");
  temporario.renomeado = true;
}

}  // namespace norva::service
