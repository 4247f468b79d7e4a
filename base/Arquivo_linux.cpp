#include "base/Arquivo.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norva::base::arquivo {

DescritorUnico criaNovo(const std::filesystem::path& caminho, unsigned modo) {
  // O_EXCL with O_CREAT never follows a link, not even a dangling one.
  DescritorUnico fd =
      possui(::open(caminho.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(modo)));
  // The umask (the unit's is 0077) would take the group's bits off a file
  // monitoring reads through the group. Should this fail, the file keeps the
  // umask's stricter mode.
  if (fd) ::fchmod(fd.get().fd(), static_cast<mode_t>(modo));
  return fd;
}

DescritorUnico abreParaAcrescentar(const std::filesystem::path& caminho, unsigned modo) {
  const auto m = static_cast<mode_t>(modo);
  // Made here, it gets its mode whatever the umask; found, it keeps the one
  // it has. A name removed between the two opens is tried once more; after
  // that (a link to nowhere, say) the file is opened as open(2) makes it.
  for (int tentativa = 0; tentativa < 2; ++tentativa) {
    const int novo = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, m);
    if (novo >= 0) {
      ::fchmod(novo, m);
      return possui(novo);
    }
    if (errno != EEXIST) return {};
    const int existente = ::open(caminho.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (existente >= 0 || errno != ENOENT) return possui(existente);
  }
  return possui(::open(caminho.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, m));
}

int criaPasta(const std::filesystem::path& caminho, unsigned modo) {
  std::error_code ec;
  if (std::filesystem::is_directory(caminho, ec)) return 0;
  const std::filesystem::path pai = caminho.parent_path();
  if (!pai.empty() && pai != caminho) {
    if (const int e = criaPasta(pai, modo)) return e;
  }
  const auto m = static_cast<mode_t>(modo);
  if (::mkdir(caminho.c_str(), m) != 0) {
    const int e = errno;
    return e == EEXIST && std::filesystem::is_directory(caminho, ec) ? 0 : e;
  }
  // As for files: the umask must not take the group's bits off the folder
  // monitoring reads through the group. The folder made here, not a link
  // put at its name meanwhile.
  if (const DescritorUnico pasta = possui(::open(caminho.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))) {
    ::fchmod(pasta.get().fd(), m);
  }
  return 0;
}

int escreveTudo(int fd, std::string_view bytes) {
  std::size_t feito = 0;
  while (feito < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + feito, bytes.size() - feito);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    feito += static_cast<std::size_t>(n);
  }
  return 0;
}

int acrescentaTudo(int fd, std::string_view bytes) {
  // O_APPEND: each write lands at the end as it is then, in one step.
  return escreveTudo(fd, bytes);
}

std::int64_t leEm(int fd, void* destino, std::size_t n, std::int64_t posicao) {
  for (;;) {
    const ssize_t lido = ::pread(fd, destino, n, static_cast<off_t>(posicao));
    if (lido < 0 && errno == EINTR) continue;
    return lido;
  }
}

int sincroniza(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int substitui(const std::filesystem::path& origem, const std::filesystem::path& destino) {
  return ::rename(origem.c_str(), destino.c_str()) == 0 ? 0 : errno;
}

int removeNome(const std::filesystem::path& caminho) { return ::unlink(caminho.c_str()) == 0 ? 0 : errno; }

void sincronizaPasta(const std::filesystem::path& pasta) noexcept {
  if (const DescritorUnico dir =
          possui(::open(pasta.empty() ? "." : pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
    ::fsync(dir.get().fd());
  }
}

int travaSemEsperar(int fd) {
  // flock, not fcntl's record locks: those belong to the process, so any
  // descriptor of the file closed elsewhere in it would let them go.
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno == EAGAIN ? EWOULDBLOCK : errno;
  }
}

void destrava(int fd) noexcept { ::flock(fd, LOCK_UN); }

}  // namespace norva::base::arquivo
