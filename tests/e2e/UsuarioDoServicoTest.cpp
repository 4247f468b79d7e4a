// A company's folder laid out as the package and the unit run it: the
// program started as the service's own user under the unit's UMask=0077, a
// monitoring user in the service's group reading what monitoring is told to
// read, a user outside it, and root running the day-to-day commands on the
// folder. Users of the test's own are made for it (root only) and removed
// afterwards, whatever happens.
#include "tests/e2e/CicloFixture.h"
#include "tests/support/Processo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace norva::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

struct Resultado {
  int status = -1;
  std::string saida;  // standard output and error together
};

Resultado roda(const std::string& programa, const std::vector<std::string>& args) {
  Processo p(programa, args, /*comSaidaPadrao=*/true);
  Resultado r;
  r.saida = p.leSaida();
  r.status = p.aguardaFim(std::chrono::minutes(2));
  return r;
}

std::size_t ocorrencias(const std::string& texto, const std::string& trecho) {
  std::size_t n = 0;
  for (std::size_t i = texto.find(trecho); i != std::string::npos; i = texto.find(trecho, i + 1)) ++n;
  return n;
}

// The test's system users: the service's (with a group of its own), a
// monitoring user in that group, and one outside it. userdel takes them
// away again, even after a failure.
class Usuarios {
 public:
  Usuarios() {
    const std::string sufixo = std::to_string(::getpid() % 100000);
    servico_ = "nvsvc" + sufixo;
    monitor_ = "nvmon" + sufixo;
    alheio_ = "nvout" + sufixo;
  }
  ~Usuarios() {
    for (const std::string* u : {&monitor_, &alheio_, &servico_}) {
      if (::getpwnam(u->c_str()) != nullptr) roda("/usr/sbin/userdel", {*u});
    }
    if (::getgrnam(servico_.c_str()) != nullptr) roda("/usr/sbin/groupdel", {servico_});
  }
  Usuarios(const Usuarios&) = delete;
  Usuarios& operator=(const Usuarios&) = delete;

  // Makes them; the reason when it cannot.
  std::string cria() {
    for (const std::string* u : {&servico_, &monitor_, &alheio_}) {
      if (::getpwnam(u->c_str()) != nullptr || ::getgrnam(u->c_str()) != nullptr) return "a user " + *u + " exists";
    }
    const std::vector<std::string> comum = {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin"};
    auto cria = [&](const std::string& nome, std::vector<std::string> extra) {
      extra.insert(extra.begin(), comum.begin(), comum.end());
      extra.push_back(nome);
      return roda("/usr/sbin/useradd", extra);
    };
    for (const auto& [nome, extra] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {servico_, {"--user-group"}}, {monitor_, {"--groups", servico_}}, {alheio_, {}}}) {
      const Resultado r = cria(nome, extra);
      if (r.status != 0) return "useradd " + nome + ": " + r.saida;
    }
    return {};
  }

  const std::string& servico() const { return servico_; }
  const std::string& monitor() const { return monitor_; }
  const std::string& alheio() const { return alheio_; }

 private:
  std::string servico_, monitor_, alheio_;
};

class UsuarioDoServicoTest : public CicloTest {
 protected:
  // Runs the program as `usuario` with their groups; as the service's user,
  // also under the unit's umask.
  Resultado como(const std::string& usuario, std::vector<std::string> args, bool umaskDaUnidade = false) {
    std::vector<std::string> linha = {"--reuid=" + usuario, "--regid=" + grupoDe(usuario), "--init-groups", "--"};
    if (umaskDaUnidade) linha.insert(linha.end(), {"/bin/sh", "-c", "umask 0077 && exec \"$0\" \"$@\""});
    linha.push_back(programa_.string());
    linha.insert(linha.end(), args.begin(), args.end());
    return roda("/usr/bin/setpriv", linha);
  }
  Resultado cat(const std::string& usuario, const fs::path& arquivo) {
    return roda("/usr/bin/setpriv",
                {"--reuid=" + usuario, "--regid=" + grupoDe(usuario), "--init-groups", "--", "/bin/cat", arquivo});
  }
  static std::string grupoDe(const std::string& usuario) {
    const passwd* p = ::getpwnam(usuario.c_str());
    return p == nullptr ? usuario : std::to_string(p->pw_gid);
  }

  void daA(const fs::path& p, const std::string& usuario, mode_t modo) {
    const passwd* u = ::getpwnam(usuario.c_str());
    ASSERT_NE(u, nullptr) << usuario;
    ASSERT_EQ(::chown(p.c_str(), u->pw_uid, u->pw_gid), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), modo), 0) << p;
  }

  // The company's folder, laid out as the README's "Adding a company
  // instance" says, owned by the service's user.
  void montaInstancia(const std::string& usuario) {
    ::chmod(raiz_.path().c_str(), 0755);
    // The program where the package puts it, any user's to run: the build's
    // folder may lie where only root may enter (a checkout in /root).
    programa_ = raiz_.path() / "norva-integra";
    fs::copy_file(NORVA_PROGRAMA, programa_);
    ::chmod(programa_.c_str(), 0755);
    instancia_ = raiz_.path() / "01";
    fs::create_directory(instancia_);
    daA(instancia_, usuario, 0750);
    for (const char* arquivo : {"Config.ini", "TI.ini"}) {
      fs::copy_file(home() / arquivo, instancia_ / arquivo);
      daA(instancia_ / arquivo, usuario, 0600);
    }
    fs::copy_file(plataforma().caFile(), instancia_ / "ca.pem");
    daA(instancia_ / "ca.pem", usuario, 0644);
    const auto& c = plataforma().credentials();
    writeFile(instancia_ / "credenciais.ini", "");
    daA(instancia_ / "credenciais.ini", usuario, 0600);
    writeFile(instancia_ / "credenciais.ini", "[Credenciais]\r\ntoken_endpoint=" + plataforma().tokenUrl() +
                                                  "\r\nclient_id=" + c.clientId + "\r\nclient_secret=" +
                                                  c.clientSecret + "\r\naudience=" + c.audience +
                                                  "\r\nca_bundle=" + (instancia_ / "ca.pem").string() + "\r\n");
  }

  static mode_t modo(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  static uid_t dono(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
  }
  fs::path logDoDia() const {
    for (const auto& e : fs::directory_iterator(instancia_ / "Logs")) {
      if (e.path().filename().string().starts_with("Log_")) return e.path();
    }
    return {};
  }

  TempDir raiz_;
  fs::path programa_;
  fs::path instancia_;
};

TEST_P(UsuarioDoServicoTest, MonitoringReadsWhatItIsToldRootIsSentToTheOwnerAndAnUnwritableLogIsReported) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make the service's and monitoring's users";
  if (!fs::exists("/usr/sbin/useradd") || !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no useradd or setpriv";
  Usuarios usuarios;
  if (const std::string motivo = usuarios.cria(); !motivo.empty()) GTEST_SKIP() << motivo;
  const std::string& servico = usuarios.servico();
  const uid_t uidServico = ::getpwnam(servico.c_str())->pw_uid;
  montaInstancia(servico);
  criaEsquema();
  insere({{"A0", "0", xml("1", "1"), "", "", "", ""}, {"A1", "1", xml("2", "1"), "", "", "", ""}});
  const std::string home = instancia_.string();

  // A tick as the unit runs it.
  Resultado r = como(servico, {"once", "--home", home}, /*umaskDaUnidade=*/true);
  ASSERT_EQ(r.status, 0) << r.saida;
  EXPECT_EQ(plataforma().batches().size(), 2u);
  const fs::path logs = instancia_ / "Logs";
  const fs::path estado = logs / "estado.json";
  const fs::path metricas = logs / "norva_integra.prom";
  EXPECT_EQ(modo(logs), 0750u);
  EXPECT_EQ(dono(logs), uidServico);
  ASSERT_FALSE(logDoDia().empty());
  for (const fs::path& f : {logDoDia(), estado, metricas}) {
    EXPECT_EQ(modo(f), 0640u) << f;
    EXPECT_EQ(dono(f), uidServico) << f;
  }
  // The service's secrets stay its own.
  EXPECT_EQ(modo(instancia_ / "Config.ini") & 077, 0u);

  // Monitoring, in the service's group: the plugin and the textfile collector.
  r = como(usuarios.monitor(), {"health", "--home", home, "--max-age", "600"});
  EXPECT_EQ(r.status, 0) << r.saida;
  EXPECT_THAT(r.saida, ::testing::StartsWith("NORVA-INTEGRA OK - "));
  r = cat(usuarios.monitor(), metricas);
  EXPECT_EQ(r.status, 0) << r.saida;
  EXPECT_THAT(r.saida, HasSubstr("norva_integra_documents_uploaded_total{company=\"01\""));
  r = cat(usuarios.monitor(), logDoDia());
  EXPECT_EQ(r.status, 0) << r.saida;

  // Anyone else is told why, not that no tick has ended.
  r = como(usuarios.alheio(), {"health", "--home", home, "--max-age", "600"});
  EXPECT_EQ(r.status, 3) << r.saida;
  EXPECT_EQ(r.saida, "NORVA-INTEGRA UNKNOWN - cannot read " + estado.string() + ": Permission denied\n");

  // Root's day-to-day command is sent to the folder's owner, and leaves no
  // file of root's behind.
  fs::remove_all(logs);
  r = roda(NORVA_PROGRAMA, {"status", "--home", home});
  EXPECT_EQ(r.status, 77) << r.saida;
  EXPECT_THAT(r.saida, HasSubstr("runuser -u " + servico + " -- norva-integra status --home " + home + "\n"));
  EXPECT_FALSE(fs::exists(logs));
  r = roda("/usr/sbin/runuser", {"-u", servico, "--", programa_.string(), "status", "--home", home});
  EXPECT_EQ(r.status, 0) << r.saida;
  for (const auto& e : fs::recursive_directory_iterator(instancia_)) EXPECT_NE(dono(e.path()), 0u) << e.path();
  r = como(servico, {"once", "--home", home}, /*umaskDaUnidade=*/true);
  ASSERT_EQ(r.status, 0) << r.saida;
  ASSERT_FALSE(logDoDia().empty());

  // The day's log root's, as such a command used to leave it: the service
  // goes on, says so once on stderr (the journal), and health turns critical.
  insere({{"A2", "2", xml("3", "1"), "", "", "", ""}});
  ASSERT_EQ(::chown(logDoDia().c_str(), 0, 0), 0);
  r = como(servico, {"once", "--home", home}, /*umaskDaUnidade=*/true);
  EXPECT_EQ(r.status, 0) << r.saida;
  const std::string falhaLog = "norva-integra: cannot write the operation log " + logDoDia().string() +
                               ": Permission denied\n";
  EXPECT_EQ(ocorrencias(r.saida, falhaLog), 1u) << r.saida;
  EXPECT_EQ(plataforma().batches().size(), 3u);
  r = como(usuarios.monitor(), {"health", "--home", home, "--max-age", "600"});
  EXPECT_EQ(r.status, 2) << r.saida;
  EXPECT_THAT(r.saida, ::testing::StartsWith("NORVA-INTEGRA CRITICAL - last tick "));
  EXPECT_THAT(r.saida, HasSubstr(" s ago, cannot write the operation log " + logDoDia().string() +
                                 ": Permission denied"));

  // Given back, all is well again.
  ASSERT_EQ(::chown(logDoDia().c_str(), uidServico, ::getpwnam(servico.c_str())->pw_gid), 0);
  r = como(servico, {"once", "--home", home}, /*umaskDaUnidade=*/true);
  EXPECT_EQ(r.status, 0) << r.saida;
  EXPECT_THAT(r.saida, Not(HasSubstr("cannot write")));
  r = como(usuarios.monitor(), {"health", "--home", home, "--max-age", "600"});
  EXPECT_EQ(r.status, 0) << r.saida;

  // Logs/ itself root's: nothing there can be written, each file said once.
  ASSERT_EQ(::chown(logs.c_str(), 0, 0), 0);
  r = como(servico, {"once", "--home", home}, /*umaskDaUnidade=*/true);
  EXPECT_EQ(r.status, 0) << r.saida;
  EXPECT_EQ(ocorrencias(r.saida, "norva-integra: cannot write the operation log "), 1u) << r.saida;
  EXPECT_EQ(ocorrencias(r.saida, "norva-integra: cannot write the state file " + estado.string() + ": "), 1u)
      << r.saida;
  EXPECT_EQ(ocorrencias(r.saida, "norva-integra: cannot write the metrics file " + metricas.string() + ": "), 1u)
      << r.saida;
}

}  // namespace

// The database is reached over the network, as from a service of its own;
// the embedded engine's file would need the service user's rights as well.
INSTANTIATE_TEST_SUITE_P(ERP, UsuarioDoServicoTest, ::testing::Values(&backendPG(), &backendFBServidor()),
                         nomeDoBackend);

}  // namespace norva::testing
