// The protection of the link to the database, as TI.ini asks it, against the
// real servers: PostgreSQL's sslmode, sslrootcert and channel_binding
// against a TLS server whose certificate a test CA made at run time signed
// (scripts/servers.d/postgres.sh) and against a stand-in for a rogue server
// that asks for the password in clear; Firebird's wirecrypt against the
// Firebird server.
#include "erp/TDM.h"

#include "tests/db/Backends.h"
#include "tests/support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace norva::erp {
namespace {

using norva::testing::writeFile;
using ::testing::HasSubstr;

class CanalSeguroTest : public norva::testing::TempHomeTest {
 protected:
  // Connects as the support tools do (TI.ini, no schema upgrade) and answers
  // the error, "" when it connected.
  static std::string conecta(TDM& dm) {
    try {
      dm.ConectaParaConsulta();
      return {};
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  void tiIni(const std::string& linhas) { writeFile(home() / "TI.ini", "[Banco]\r\nversao=3.0\r\n" + linhas); }
};

#if defined(NORVA_TESTA_POSTGRES)

std::optional<std::string> variavel(const char* nome) {
  const char* v = std::getenv(nome);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// What the TLS server is: its port, the CA that signed its certificate and
// a CA that did not.
struct ServidorTLS {
  std::string porta, ca, outraCa;
};

std::optional<ServidorTLS> servidorTLS() {
  const auto porta = variavel("NORVA_TEST_PG_TLS_PORT");
  const auto ca = variavel("NORVA_TEST_PG_TLS_CA");
  const auto outra = variavel("NORVA_TEST_PG_TLS_OTHER_CA");
  if (!porta || !ca || !outra) return std::nullopt;
  return ServidorTLS{*porta, *ca, *outra};
}

TEST_F(CanalSeguroTest, PostgreSQLsCertificateIsCheckedAsTIIniAsks) {
  const auto tls = servidorTLS();
  if (!tls) GTEST_SKIP() << "NORVA_TEST_PG_TLS_PORT is not set: scripts/servers.d/postgres.sh starts the TLS server";
  const auto senha = variavel("NORVA_TEST_PG_PASSWORD");
  ASSERT_TRUE(senha) << "NORVA_TEST_PG_PASSWORD is not set";
  struct Caso {
    const char* nome;
    std::string host, chaves;
    const char* erro;  // nullptr: connects
  };
  const std::string ca = "sslrootcert=" + tls->ca + "\r\n";
  const std::string outraCa = "sslrootcert=" + tls->outraCa + "\r\n";
  const Caso casos[] = {
      {"verify-full, the server's CA", "127.0.0.1", "sslmode=verify-full\r\n" + ca, nullptr},
      {"verify-full, a CA that signed nothing of it", "127.0.0.1", "sslmode=verify-full\r\n" + outraCa,
       "certificate verify failed"},
      {"verify-ca, a CA that signed nothing of it", "127.0.0.1", "sslmode=verify-ca\r\n" + outraCa,
       "certificate verify failed"},
      {"verify-full, the certificate of another name", "localhost", "sslmode=verify-full\r\n" + ca,
       "does not match host name \"localhost\""},
      {"verify-ca takes the certificate whatever its name", "localhost", "sslmode=verify-ca\r\n" + ca, nullptr},
      {"channel binding needs TLS", "127.0.0.1", "sslmode=disable\r\nchannel_binding=require\r\n",
       "channel binding required, but SSL not in use"},
      {"channel binding over verified TLS", "127.0.0.1", "sslmode=verify-full\r\n" + ca + "channel_binding=require\r\n",
       nullptr},
  };
  for (const Caso& c : casos) {
    tiIni("banco=POSTGRES\r\nservidor=" + c.host + ":" + tls->porta + "\r\nbase=norva_test\r\nusuario=norva_test\r\n"
          "senha=" + *senha + "\r\n" + c.chaves);
    TDM dm;
    const std::string erro = conecta(dm);
    if (c.erro == nullptr) {
      ASSERT_EQ(erro, "") << c.nome;
      EXPECT_EQ(norva::testing::primeiroValor(
                    dm.TIDatabase, "SELECT CASE WHEN ssl THEN 'TLS' ELSE 'claro' END FROM pg_stat_ssl "
                                   "WHERE pid = pg_backend_pid()"),
                "TLS")
          << c.nome;
    } else {
      EXPECT_THAT(erro, HasSubstr(c.erro)) << c.nome;
      EXPECT_FALSE(dm.TIDatabase.Connected()) << c.nome;
    }
  }
}

// A server at TI.ini's address that is not the ERP's: it declines TLS and
// asks for the password in clear, as any program listening there may. It
// answers one connection and keeps what the client sent as the password.
class ServidorImpostor {
 public:
  ServidorImpostor() {
    escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;  // the system picks the port
    if (escuta_ < 0 || ::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(escuta_, 1) != 0)
      throw std::runtime_error("the stand-in cannot listen");
    socklen_t n = sizeof a;
    ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &n);
    porta_ = ntohs(a.sin_port);
    trabalho_ = std::thread([this] { atende(); });
  }
  ~ServidorImpostor() {
    parar_ = true;
    trabalho_.join();
    ::close(escuta_);
  }
  ServidorImpostor(const ServidorImpostor&) = delete;
  ServidorImpostor& operator=(const ServidorImpostor&) = delete;

  int porta() const { return porta_; }
  // What arrived as the password; nullopt when none did.
  std::optional<std::string> senhaRecebida() {
    std::lock_guard l(m_);
    return senha_;
  }
  // Whether the client went as far as its start-up message.
  bool partidaRecebida() const { return partida_; }

 private:
  // Waits for `fd` to be readable, giving up when the test ends.
  bool espera(int fd) {
    while (!parar_) {
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, 50);
      if (r > 0) return true;
      if (r < 0) return false;
    }
    return false;
  }
  bool le(int fd, void* destino, std::size_t n) {
    auto* d = static_cast<char*>(destino);
    while (n > 0) {
      if (!espera(fd)) return false;
      const ssize_t r = ::recv(fd, d, n, 0);
      if (r <= 0) return false;
      d += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }
  static std::uint32_t grande(const unsigned char* b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  }
  void atende() {
    if (!espera(escuta_)) return;
    const int c = ::accept(escuta_, nullptr, nullptr);
    if (c < 0) return;
    conversa(c);
    ::close(c);
  }
  void conversa(int c) {
    // SSLRequest and GSSENCRequest are declined ('N'); then the start-up message.
    std::array<unsigned char, 8> cabeca{};
    for (;;) {
      if (!le(c, cabeca.data(), 8)) return;
      const std::uint32_t codigo = grande(cabeca.data() + 4);
      if (codigo != 80877103 && codigo != 80877104) break;
      if (::send(c, "N", 1, MSG_NOSIGNAL) != 1) return;
    }
    std::string resto(grande(cabeca.data()) - 8, '\0');
    if (!le(c, resto.data(), resto.size())) return;
    partida_ = true;
    // AuthenticationCleartextPassword.
    const unsigned char pede[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
    if (::send(c, pede, sizeof pede, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof pede)) return;
    std::array<unsigned char, 5> tipo{};
    if (!le(c, tipo.data(), 5) || tipo[0] != 'p') return;
    std::string senha(grande(tipo.data() + 1) - 4, '\0');
    if (!le(c, senha.data(), senha.size())) return;
    if (!senha.empty() && senha.back() == '\0') senha.pop_back();
    std::lock_guard l(m_);
    senha_ = senha;
  }

  int escuta_ = -1;
  int porta_ = 0;
  std::atomic<bool> parar_{false};
  std::atomic<bool> partida_{false};
  std::mutex m_;
  std::optional<std::string> senha_;
  std::thread trabalho_;
};

TEST_F(CanalSeguroTest, ThePasswordGoesToARogueServerOnlyWhenTIIniAsksForNoTLS) {
  struct Caso {
    const char* nome;
    std::string chaves;
    bool entregue;  // whether the stand-in gets the password
  };
  const Caso casos[] = {
      // libpq's own default, sslmode=prefer, takes a server without TLS.
      {"no key", "", true},
      {"sslmode=prefer", "sslmode=prefer\r\n", true},
      {"sslmode=require", "sslmode=require\r\n", false},
      {"sslmode=verify-full", "sslmode=verify-full\r\nsslrootcert=/nao/existe/ca.pem\r\n", false},
  };
  for (const Caso& c : casos) {
    ServidorImpostor impostor;
    tiIni("banco=POSTGRES\r\nservidor=127.0.0.1:" + std::to_string(impostor.porta()) +
          "\r\nbase=erp\r\nusuario=erp\r\nsenha=s3nha-do-erp\r\n" + c.chaves);
    TDM dm;
    const std::string erro = conecta(dm);
    EXPECT_NE(erro, "") << c.nome;
    if (c.entregue) {
      EXPECT_EQ(impostor.senhaRecebida(), "s3nha-do-erp") << c.nome;
    } else {
      EXPECT_EQ(impostor.senhaRecebida(), std::nullopt) << c.nome;
      // Refused at TLS, before the start-up message names the user.
      EXPECT_FALSE(impostor.partidaRecebida()) << c.nome;
      EXPECT_THAT(erro, HasSubstr("SSL")) << c.nome;
    }
  }
}

#endif  // NORVA_TESTA_POSTGRES

#if defined(NORVA_TESTA_FIREBIRD)

TEST_F(CanalSeguroTest, FirebirdsWireEncryptionIsAskedAsTIIniSays) {
  norva::testing::BaseDeTeste base(norva::testing::backendFBServidor());
  const std::string comum = "banco=firebird\r\nservidor=" + base.servidorTIIni() + "\r\nbase=" + base.banco() +
                            "\r\nusuario=" + base.usuario() + "\r\nsenha=" + base.senha() + "\r\n";
  const auto cifrada = [](TDM& dm) {
    return norva::testing::primeiroValor(dm.TIDatabase,
                                         "SELECT RDB$GET_CONTEXT('SYSTEM', 'WIRE_ENCRYPTED') FROM RDB$DATABASE");
  };
  {
    tiIni(comum + "wirecrypt=Required\r\n");
    TDM dm;
    ASSERT_EQ(conecta(dm), "");
    EXPECT_EQ(cifrada(dm), "TRUE");
  }
  {
    // The test server requires encryption (the server's default): a client
    // that disables it is refused. A server that only allows it would take
    // the link in clear.
    tiIni(comum + "wirecrypt=Disabled\r\n");
    TDM dm;
    const std::string erro = conecta(dm);
    if (erro.empty()) {
      EXPECT_EQ(cifrada(dm), "FALSE");
    } else {
      EXPECT_THAT(erro, HasSubstr("wire encryption"));
    }
  }
}

#endif  // NORVA_TESTA_FIREBIRD

}  // namespace
}  // namespace norva::erp
