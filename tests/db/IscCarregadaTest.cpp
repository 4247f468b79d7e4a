// The run-time loaded Firebird client of the Windows build, checked on Linux
// against the real header and library: every constant, width and field
// offset as the client has them, every entry point we resolve the library's
// function of that name, and a refused connection driven through them. A
// wrong value here would build cleanly on Windows and misbehave only there.
#include "db/drivers/fb/IscCarregada.h"

#include "tests/db/IscCabecalho.h"
#include "tests/db/IscListas.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <type_traits>

namespace norva::db::drivers::fb {
namespace {

#define NORVA_ISC_FUNCAO(n) f[#n] = reinterpret_cast<void*>(fbclient().n);

norva::testing::DescricaoIsc descricaoNossa() {
  norva::testing::DescricaoIsc d;
  NORVA_ISC_DESCREVE(d);
  return d;
}

TEST(IscCarregada, ConstantesLarguraseLeiauteSaoOsDoCabecalho) {
  const auto dele = norva::testing::descricaoDoCabecalho();
  const auto nossa = descricaoNossa();
  for (const auto& [nome, valor] : dele.valores) {
    const auto it = nossa.valores.find(nome);
    ASSERT_NE(it, nossa.valores.end()) << nome;
    EXPECT_EQ(it->second, valor) << nome;
  }
}

TEST(IscCarregada, CadaFuncaoResolvidaEAFuncaoDaBiblioteca) {
  const auto dele = norva::testing::descricaoDoCabecalho();
  const auto nossa = descricaoNossa();
  for (const auto& [nome, endereco] : dele.funcoes) {
    const auto it = nossa.funcoes.find(nome);
    ASSERT_NE(it, nossa.funcoes.end()) << nome;
    EXPECT_EQ(it->second, endereco) << nome;
  }
}

// A socket bound to a port of the loopback and never listening: a
// connection to it is refused, and no other program can take the port.
class PortaMuda {
 public:
  PortaMuda() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      porta_ = ntohs(a.sin_port);
  }
  ~PortaMuda() {
    if (fd_ >= 0) ::close(fd_);
  }
  PortaMuda(const PortaMuda&) = delete;
  PortaMuda& operator=(const PortaMuda&) = delete;
  int porta() const { return porta_; }

 private:
  int fd_;
  int porta_ = 0;
};

std::string mensagens(const ISC_STATUS* vetor) {
  std::string m;
  char buf[512];
  while (fb_interpret(buf, sizeof buf, &vetor) > 0) m += std::string(buf) + "\n";
  return m;
}

TEST(IscCarregada, ConexaoRecusadaPassaPelasDeclaracoes) {
  // The client's answers must read as the client's: a wrong width of the
  // status words or of the handle garbles them.
  const PortaMuda muda;
  ASSERT_NE(muda.porta(), 0);
  const std::string endereco = "127.0.0.1/" + std::to_string(muda.porta()) + ":/norva/inexistente.fdb";
  const std::string usuario = "SYSDBA";
  const std::string dpb = std::string{isc_dpb_version1, isc_dpb_user_name, static_cast<char>(usuario.size())} + usuario;
  ISC_STATUS s[ISC_STATUS_LENGTH] = {};
  isc_db_handle db = 0;
  const ISC_STATUS r = isc_attach_database(s, 0, endereco.c_str(), &db, static_cast<short>(dpb.size()), dpb.data());
  EXPECT_EQ(r, isc_network_error);
  EXPECT_EQ(s[0], isc_arg_gds);
  EXPECT_EQ(s[1], isc_network_error);
  EXPECT_EQ(db, 0u);
  const std::string m = mensagens(s);
  EXPECT_NE(m.find("Unable to complete network request to host \"127.0.0.1\""), std::string::npos) << m;
}

}  // namespace
}  // namespace norva::db::drivers::fb
