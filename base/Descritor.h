#pragma once
// A file descriptor owned by std::unique_ptr: closed when its owner goes, on
// every way out.
#include <cstddef>
#include <memory>
#include <unistd.h>

namespace norva::base {

// A descriptor in the shape of a pointer that std::unique_ptr can hold; -1 is
// the null value.
class Descritor {
 public:
  Descritor(std::nullptr_t = nullptr) noexcept {}  // NOLINT: unique_ptr needs the conversion
  explicit Descritor(int fd) noexcept : fd_(fd) {}
  int fd() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  friend bool operator==(const Descritor& a, const Descritor& b) noexcept { return a.fd_ == b.fd_; }

 private:
  int fd_ = -1;
};

struct FechaDescritor {
  using pointer = Descritor;
  void operator()(Descritor d) const noexcept {
    if (d) ::close(d.fd());
  }
};

using DescritorUnico = std::unique_ptr<Descritor, FechaDescritor>;

// Takes ownership of `fd`; a negative one gives an empty owner.
inline DescritorUnico possui(int fd) noexcept { return DescritorUnico(Descritor(fd < 0 ? -1 : fd)); }

}  // namespace norva::base
