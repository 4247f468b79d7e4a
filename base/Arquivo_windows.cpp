#include "base/Arquivo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace norva::base::arquivo {
namespace {

// The C library's number for a Windows error, for the messages the callers
// build with strerror.
int errnoDe(DWORD erro) {
  switch (erro) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
  }
}

// Without a mode the CRT would make a read-only file of a mode without
// the owner's write bit; the ACL of the folder decides who else may read.
int permissaoCrt(unsigned modo) { return (modo & 0200) != 0 ? (_S_IREAD | _S_IWRITE) : _S_IREAD; }

}  // namespace

DescritorUnico criaNovo(const std::filesystem::path& caminho, unsigned modo) {
  // _O_EXCL fails on any existing name; creating never follows a reparse
  // point left at that name. _O_NOINHERIT keeps it out of child processes.
  return possui(::_wopen(caminho.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                         permissaoCrt(modo)));
}

DescritorUnico abreParaAcrescentar(const std::filesystem::path& caminho, unsigned modo) {
  return possui(::_wopen(caminho.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                         permissaoCrt(modo)));
}

int criaPasta(const std::filesystem::path& caminho, unsigned) {
  // The folder's ACL, inherited from its parent, decides who may read.
  std::error_code ec;
  std::filesystem::create_directories(caminho, ec);
  if (!ec) return 0;
  return ec.category() == std::generic_category() ? ec.value() : errnoDe(static_cast<DWORD>(ec.value()));
}

int escreveTudo(int fd, std::string_view bytes) {
  std::size_t feito = 0;
  while (feito < bytes.size()) {
    const std::size_t pedaco = std::min<std::size_t>(bytes.size() - feito, INT_MAX / 2);
    const int n = ::_write(fd, bytes.data() + feito, static_cast<unsigned>(pedaco));
    if (n <= 0) return n < 0 ? errno : EIO;
    feito += static_cast<std::size_t>(n);
  }
  return 0;
}

int acrescentaTudo(int fd, std::string_view bytes) {
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  // The CRT's append seeks to the end, then writes: two writers that seek
  // together write over each other. The lock is a byte no file reaches, so
  // a reader of the log is never refused; each appender waits for the one
  // before it, which holds it only for its write.
  OVERLAPPED onde{};
  onde.Offset = 0;
  onde.OffsetHigh = 0x7FFFFFFF;
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &onde)) return errnoDe(GetLastError());
  const int erro = escreveTudo(fd, bytes);
  OVERLAPPED fim{};
  fim.OffsetHigh = 0x7FFFFFFF;
  UnlockFileEx(h, 0, 1, 0, &fim);
  return erro;
}

std::int64_t leEm(int fd, void* destino, std::size_t n, std::int64_t posicao) {
  // No pread here: the handle's own positioned read leaves the descriptor's
  // offset alone, as pread does.
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED onde{};
  onde.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(posicao) & 0xFFFFFFFFu);
  onde.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(posicao) >> 32);
  DWORD lido = 0;
  const DWORD pedido = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  if (!ReadFile(h, destino, pedido, &lido, &onde)) {
    const DWORD e = GetLastError();
    if (e == ERROR_HANDLE_EOF) return 0;
    errno = errnoDe(e);
    return -1;
  }
  return lido;
}

int sincroniza(int fd) {
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  return FlushFileBuffers(h) ? 0 : errnoDe(GetLastError());
}

int substitui(const std::filesystem::path& origem, const std::filesystem::path& destino) {
  // rename() of the C library refuses an existing destination on Windows;
  // MoveFileEx replaces it in one step, and returns once the move is on disk.
  if (MoveFileExW(origem.c_str(), destino.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return errnoDe(GetLastError());
}

int removeNome(const std::filesystem::path& caminho) {
  if (DeleteFileW(caminho.c_str())) return 0;
  return errnoDe(GetLastError());
}

void sincronizaPasta(const std::filesystem::path&) noexcept {
  // MOVEFILE_WRITE_THROUGH already made the new name durable.
}

int travaSemEsperar(int fd) {
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  // The first byte stands for the file: every taker asks for the same one.
  OVERLAPPED onde{};
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &onde)) return 0;
  const DWORD e = GetLastError();
  return e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING ? EWOULDBLOCK : errnoDe(e);
}

void destrava(int fd) noexcept {
  // The system would let it go with the handle too, but only "when
  // resources allow": the next tick of another process must not wait for that.
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return;
  OVERLAPPED onde{};
  UnlockFileEx(h, 0, 1, 0, &onde);
}

}  // namespace norva::base::arquivo
