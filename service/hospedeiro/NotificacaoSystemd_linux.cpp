#include "service/hospedeiro/NotificacaoSystemd.h"

#include "base/Descritor.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>

namespace norva::service {

bool notificaGerente(std::string_view endereco, std::string_view estado) noexcept {
  // systemd names a path or an abstract socket; anything else (a VSOCK
  // address of a virtual machine's manager) is not ours to reach.
  if (endereco.empty() || (endereco.front() != '/' && endereco.front() != '@')) return false;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (endereco.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, endereco.data(), endereco.size());
  if (a.sun_path[0] == '@') a.sun_path[0] = '\0';
  const auto tam = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + endereco.size());
  const base::DescritorUnico fd = base::possui(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  const ssize_t n = ::sendto(fd.get().fd(), estado.data(), estado.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&a), tam);
  return n == static_cast<ssize_t>(estado.size());
}

}  // namespace norva::service
