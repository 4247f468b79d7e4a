#pragma once
// The few file operations whose system calls differ between platforms (the
// descriptor flags, making data durable, replacing a name), each answering
// the C library's error number like the call it stands for. Linux:
// Arquivo_linux.cpp; Windows: Arquivo_windows.cpp.
#include "base/Descritor.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace norva::base::arquivo {

// A new file, read and write, that must not exist (a name already taken,
// even by a link, fails with EEXIST; no link is followed), with `modo` where
// the system has modes (exactly: the process's umask takes nothing off, so
// a group that must read it may), and not inherited by child processes.
// Empty with errno set when it fails.
DescritorUnico criaNovo(const std::filesystem::path& caminho, unsigned modo);

// The file opened for appending, made with exactly `modo` when missing (an
// existing file keeps its own). Empty with errno set when it fails.
DescritorUnico abreParaAcrescentar(const std::filesystem::path& caminho, unsigned modo);

// The folder and any missing parent made, each with exactly `modo` where the
// system has modes; existing folders are left as they are. 0, or the error
// number of the step that failed.
int criaPasta(const std::filesystem::path& caminho, unsigned modo);

// Writes all of `bytes`; 0, or the error number of the write that failed.
int escreveTudo(int fd, std::string_view bytes);

// Appends all of `bytes` to a file opened by abreParaAcrescentar, as one
// piece: what another process (or another open in this one) appends to the
// same file at the same moment lands before or after it, never inside it
// nor over it. On Linux an O_APPEND write is that already; Windows' CRT
// moves to the end and then writes, so there the write holds a lock of the
// file's own (a byte far past any end, so readers are never refused), which
// every writer of ours takes, and which the system lets go if its holder
// dies. 0, or the error number.
int acrescentaTudo(int fd, std::string_view bytes);

// Reads up to `n` bytes at `posicao` without moving the offset others rely
// on; the count read (0 at the end), or -1 with errno set.
std::int64_t leEm(int fd, void* destino, std::size_t n, std::int64_t posicao);

// The file's data on the disk; 0 or the error number.
int sincroniza(int fd);

// Gives `origem` the name `destino`, replacing the file there in one step;
// 0 or the error number.
int substitui(const std::filesystem::path& origem, const std::filesystem::path& destino);

// Removes the name (a link itself, never what it points at); 0 or the error number.
int removeNome(const std::filesystem::path& caminho);

// The name's folder entry made durable, after a replace; failures are ignored.
void sincronizaPasta(const std::filesystem::path& pasta) noexcept;

// An exclusive lock on the whole of the open file `fd`, asked without
// waiting: 0 when taken, EWOULDBLOCK when another open of the file holds it
// (in another process or in this one), or the error number. The system
// lets it go when the descriptor closes or the process ends.
int travaSemEsperar(int fd);
// Lets the lock of travaSemEsperar go; failures are ignored.
void destrava(int fd) noexcept;

}  // namespace norva::base::arquivo
