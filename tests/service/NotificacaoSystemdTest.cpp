/*
 * Checks that notificaGerente delivers a state string as one datagram to a Unix socket named by a
 * file path or by "@" plus an abstract name, and returns false for any address it cannot use.
 * Gerente stands in for the manager's socket and reads back what arrived without waiting.
 */
#include "service/hospedeiro/NotificacaoSystemd.h"

#include "base/Descritor.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace norva::service {
namespace {

// A datagram socket standing for systemd's, bound at `nome` (a leading NUL:
// an abstract name).
class Gerente {
 public:
  explicit Gerente(const std::string& nome) : fd_(base::possui(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Copies the name without a final NUL; for an abstract name the leading NUL is part of the
    // data.
    std::memcpy(a.sun_path, nome.data(), nome.size());
    // The address length covers exactly the name's bytes, which is what identifies an abstract
    // name.
    const auto tam = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + nome.size());
    EXPECT_EQ(::bind(fd_.get().fd(), reinterpret_cast<const sockaddr*>(&a), tam), 0) << std::strerror(errno);
  }
  // What arrived (the test's send went before: a datagram waits, queued).
  std::string recebido() {
    char buf[256];
    // MSG_DONTWAIT keeps the test from blocking when nothing arrived; "(nada)" then fails the
    // comparison.
    const ssize_t n = ::recv(fd_.get().fd(), buf, sizeof buf, MSG_DONTWAIT);
    return n < 0 ? std::string("(nada)") : std::string(buf, static_cast<std::size_t>(n));
  }

 private:
  base::DescritorUnico fd_;
};

TEST(NotificacaoSystemd, TheStateReachesTheManagersSocketByPathOrAbstractName) {
  norva::testing::TempDir pasta;
  const std::string caminho = (pasta.path() / "notify").string();
  Gerente porCaminho(caminho);
  EXPECT_TRUE(notificaGerente(caminho, "READY=1"));
  EXPECT_EQ(porCaminho.recebido(), "READY=1");

  // The process id keeps the abstract name distinct between test runs that happen at the same
  // time.
  const std::string abstrato = "norva-notify-" + std::to_string(::getpid());
  Gerente porNome(std::string(1, '\0') + abstrato);
  EXPECT_TRUE(notificaGerente("@" + abstrato, "STOPPING=1"));
  EXPECT_EQ(porNome.recebido(), "STOPPING=1");
}

TEST(NotificacaoSystemd, NothingIsSentWithoutAUsableAddress) {
  norva::testing::TempDir pasta;
  // Empty, relative, a non-path scheme, a path longer than sun_path, and a path with no socket
  // bound at it.
  for (const std::string& endereco :
       {std::string(), std::string("relativo/notify"), std::string("vsock:2:999"), "/" + std::string(200, 'x'),
        (pasta.path() / "ninguem-escuta").string()}) {
    EXPECT_FALSE(notificaGerente(endereco, "READY=1")) << endereco;
  }
}

}  // namespace
}  // namespace norva::service
