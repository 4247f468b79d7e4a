// The Debian package as an administrator meets it: scripts/package builds it
// from the program of this build, lintian accepts it, and on this machine
// `dpkg -i` installs it, its user runs `once` for one company against a
// PostgreSQL ERP and the platform stand-in, and `dpkg --remove` and
// `dpkg --purge` take it away again, keeping the companies' data unless
// NORVA_PURGE_DATA=1 asks otherwise.
//
// Installing changes the machine (a system user, /usr/bin, /var/lib, /etc):
// the test runs only as root, only where no norva-integra package, user or
// folder exists beforehand, and leaves none behind, whatever happens.
#include "tests/e2e/CicloFixture.h"
#include "tests/support/Processo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace norva::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kPrograma = "/usr/bin/norva-integra";
const fs::path kUnidade = "/lib/systemd/system/norva-integra@.service";
const fs::path kHomes = "/var/lib/norva-integra";
const fs::path kCredenciais = "/etc/norva-integra";

struct Resultado {
  int status = -1;
  std::string saida;  // standard output and error together
};

Resultado roda(const std::string& programa, const std::vector<std::string>& args,
               std::chrono::minutes limite = std::chrono::minutes(3)) {
  Processo p(programa, args, /*comSaidaPadrao=*/true);
  Resultado r;
  r.saida = p.leSaida();
  r.status = p.aguardaFim(limite);
  return r;
}

Resultado dpkg(const std::vector<std::string>& args) { return roda("/usr/bin/dpkg", args); }

// dpkg's word on the package ("ii " when installed): empty when nothing of
// it is on the machine, files or configuration.
std::string estadoDoPacote() {
  const Resultado r = roda("/usr/bin/dpkg-query", {"-W", "-f=${db:Status-Abbrev}", "norva-integra"});
  if (r.status != 0 || r.saida.size() < 2 || r.saida[1] == 'n') return {};
  return r.saida;
}

bool instalado() { return estadoDoPacote().starts_with("ii"); }

std::optional<passwd> usuario(const std::string& nome) {
  const passwd* p = ::getpwnam(nome.c_str());
  if (p == nullptr) return std::nullopt;
  return *p;
}

// Why this machine cannot lend itself to the test; empty when it can.
std::string impedimento() {
  if (!fs::exists("/usr/bin/dpkg") || !fs::exists("/usr/bin/dpkg-query")) return "dpkg is not available here";
  if (::geteuid() != 0) return "installing a package needs root";
  if (!estadoDoPacote().empty()) {
    return "a norva-integra package is already on this machine (state '" + estadoDoPacote() +
           "'); it is left alone (remove it with NORVA_PURGE_DATA=1 dpkg --purge norva-integra)";
  }
  if (usuario("norva") || ::getgrnam("norva") != nullptr) return "a user or group norva already exists";
  if (fs::exists(kHomes) || fs::exists(kCredenciais)) {
    return kHomes.string() + " or " + kCredenciais.string() + " already exists";
  }
  return {};
}

// Builds the package of this build's program into `pasta`; its path.
fs::path constroiPacote(const fs::path& pasta, bool comLintian, Resultado& r) {
  std::vector<std::string> args = {"--program", NORVA_PROGRAMA, "--output", pasta.string()};
  if (!comLintian) args.push_back("--no-lintian");
  r = roda(std::string(NORVA_FONTES) + "/scripts/package", args, std::chrono::minutes(5));
  std::string ultima;
  std::istringstream in(r.saida);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty()) ultima = l;
  }
  return ultima;
}

// Whatever the test installed or made goes, even after a failure: the
// package purged with its data, then anything left of it. Everything named
// here was absent when the test began.
class Limpeza {
 public:
  ~Limpeza() {
    try {
      if (!estadoDoPacote().empty()) roda("/usr/bin/env", {"NORVA_PURGE_DATA=1", "dpkg", "--purge", "norva-integra"});
      std::error_code ec;
      fs::remove_all(kHomes, ec);
      fs::remove_all(kCredenciais, ec);
      for (const auto& e : fs::directory_iterator("/etc/systemd/system/multi-user.target.wants", ec)) {
        if (e.path().filename().string().starts_with("norva-integra@")) fs::remove(e.path(), ec);
      }
      if (usuario("norva")) roda("/usr/sbin/userdel", {"norva"});
      if (::getgrnam("norva") != nullptr) roda("/usr/sbin/groupdel", {"norva"});
    } catch (...) {
      // A destructor never throws; a leftover shows in the next run's skip.
    }
  }
};

// The value of every `chave=` line of the unit, in order.
std::vector<std::string> valores(const std::string& unidade, const std::string& chave) {
  std::vector<std::string> r;
  std::istringstream in(unidade);
  for (std::string l; std::getline(in, l);) {
    if (l.starts_with(chave + "=")) r.push_back(l.substr(chave.size() + 1));
  }
  return r;
}

std::string trocaInstancia(std::string texto, const std::string& instancia) {
  for (std::size_t i; (i = texto.find("%i")) != std::string::npos;) texto.replace(i, 2, instancia);
  return texto;
}

void daA(const fs::path& p, const passwd& dono, mode_t modo) {
  ASSERT_EQ(::chown(p.c_str(), dono.pw_uid, dono.pw_gid), 0) << p;
  ASSERT_EQ(::chmod(p.c_str(), modo), 0) << p;
}

TEST(Pacote, LintianReportsNoError) {
  if (!fs::exists("/usr/bin/lintian")) GTEST_SKIP() << "lintian is not installed (scripts/bootstrap installs it)";
  TempDir pasta;
  Resultado r;
  const fs::path deb = constroiPacote(pasta.path(), /*comLintian=*/true, r);
  EXPECT_EQ(r.status, 0) << r.saida;
  EXPECT_TRUE(fs::exists(deb)) << r.saida;
  EXPECT_THAT(r.saida, ::testing::Not(::testing::ContainsRegex("(^|\n)E: "))) << r.saida;
}

class PacoteInstalado : public CicloTest {};

TEST_P(PacoteInstalado, InstallRunOnceAsTheServiceUserRemoveAndPurgeKeepingTheData) {
  if (const std::string motivo = impedimento(); !motivo.empty()) GTEST_SKIP() << motivo;
  TempDir pasta;
  Resultado r;
  const fs::path deb = constroiPacote(pasta.path(), /*comLintian=*/false, r);
  ASSERT_EQ(r.status, 0) << r.saida;
  ASSERT_TRUE(fs::exists(deb)) << r.saida;
  EXPECT_THAT(deb.filename().string(), ::testing::MatchesRegex("norva-integra_[0-9][^_]*_amd64\\.deb"));

  Limpeza limpeza;
  r = dpkg({"-i", deb.string()});
  ASSERT_EQ(r.status, 0) << r.saida;
  ASSERT_TRUE(instalado());

  // What the package put in place.
  EXPECT_EQ(::access(kPrograma.c_str(), X_OK), 0);
  ASSERT_TRUE(fs::exists(kUnidade));
  EXPECT_EQ(readFile(kUnidade), readFile(std::string(NORVA_FONTES) + "/deploy/norva-integra@.service"));
  EXPECT_TRUE(fs::exists("/usr/share/man/man1/norva-integra.1.gz"));
  EXPECT_TRUE(fs::exists("/usr/share/doc/norva-integra/README.md.gz"));
  const auto norva = usuario("norva");
  ASSERT_TRUE(norva) << "the package made no user norva";
  EXPECT_LT(norva->pw_uid, 1000u) << "not a system user";
  EXPECT_STREQ(norva->pw_shell, "/usr/sbin/nologin");
  struct stat st {};
  ASSERT_EQ(::stat(kHomes.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, norva->pw_uid);
  EXPECT_EQ(st.st_mode & 07777, 0750u);

  // One company, laid out as the unit expects it: the home folder of its
  // ExecStart, owned by the unit's User=, and the protected settings where
  // its LoadCredential= lines take them from.
  const std::string unidade = readFile(kUnidade);
  ASSERT_EQ(valores(unidade, "User"), std::vector<std::string>{"norva"});
  const std::string instancia = "t" + std::to_string(::getpid());
  const auto execStart = valores(unidade, "ExecStart");
  ASSERT_EQ(execStart.size(), 1u);
  std::vector<std::string> comando;
  std::istringstream palavras(trocaInstancia(execStart[0], instancia));
  for (std::string p; palavras >> p;) comando.push_back(p);
  ASSERT_EQ(comando.size(), 4u) << execStart[0];
  ASSERT_EQ(comando[0], kPrograma.string());
  ASSERT_EQ(comando[1], "run");
  ASSERT_EQ(comando[2], "--home");
  const fs::path homeInstancia = comando[3];
  EXPECT_EQ(homeInstancia, kHomes / instancia);
  EXPECT_EQ(valores(unidade, "ReadWritePaths"), std::vector<std::string>{"/var/lib/norva-integra/%i"});

  fs::create_directory(homeInstancia);
  daA(homeInstancia, *norva, 0750);
  for (const char* arquivo : {"Config.ini", "TI.ini"}) {
    fs::copy_file(home() / arquivo, homeInstancia / arquivo);
    daA(homeInstancia / arquivo, *norva, 0600);
  }
  // The stand-in's CA, where the service's user can read it.
  fs::copy_file(plataforma().caFile(), homeInstancia / "ca.pem");
  daA(homeInstancia / "ca.pem", *norva, 0644);

  const fs::path pastaCredenciais = kCredenciais / instancia;
  fs::create_directory(pastaCredenciais);
  ::chmod(pastaCredenciais.c_str(), 0700);
  const auto& c = plataforma().credentials();
  for (const auto& [nome, valor] : std::vector<std::pair<std::string, std::string>>{
           {"token_endpoint", plataforma().tokenUrl()},
           {"client_id", c.clientId},
           {"client_secret", c.clientSecret},
           {"audience", c.audience},
           {"ca_bundle", (homeInstancia / "ca.pem").string()}}) {
    writeFile(pastaCredenciais / nome, valor + "\n");
    ::chmod((pastaCredenciais / nome).c_str(), 0600);
  }

  // What systemd does at the start: a copy of every credential the unit
  // loads, readable by the service's user, in $CREDENTIALS_DIRECTORY (a
  // missing optional one stands in as a line end, as its SetCredential= says).
  TempDir copias;
  daA(copias.path(), *norva, 0700);
  const auto carregadas = valores(unidade, "LoadCredential");
  EXPECT_EQ(carregadas.size(), 7u);  // the four OAuth values, epw_key, ca_bundle, painel_token
  for (const auto& linha : carregadas) {
    const auto doisPontos = linha.find(':');
    ASSERT_NE(doisPontos, std::string::npos) << linha;
    const std::string nome = linha.substr(0, doisPontos);
    const fs::path origem = trocaInstancia(linha.substr(doisPontos + 1), instancia);
    EXPECT_EQ(origem.parent_path(), pastaCredenciais) << linha;
    writeFile(copias.path() / nome, fs::exists(origem) ? readFile(origem) : std::string("\n"));
    daA(copias.path() / nome, *norva, 0400);
  }

  criaEsquema();
  insere({{"A0", "0", xml("1", "1"), "", "", "", ""}, {"A1", "1", xml("2", "1"), "", "", "", ""}});

  ASSERT_EQ(::setenv("CREDENTIALS_DIRECTORY", copias.path().c_str(), 1), 0);
  r = roda("/usr/bin/setpriv", {"--reuid=norva", "--regid=norva", "--init-groups", "--", comando[0], "once",
                                "--home", homeInstancia.string()});
  ::unsetenv("CREDENTIALS_DIRECTORY");
  EXPECT_EQ(r.status, 0) << r.saida;
  EXPECT_EQ(plataforma().batches().size(), 2u);
  for (const auto& [chave, estado] : estadoDocumentos()) EXPECT_EQ(estado.first, "I") << chave;
  // The service wrote its home as its own user: the token it obtained and
  // its operation log.
  EXPECT_THAT(readFile(homeInstancia / "Config.ini"), ::testing::HasSubstr("Token="));
  ASSERT_TRUE(fs::is_directory(homeInstancia / "Logs"));
  ASSERT_EQ(::stat((homeInstancia / "Logs").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, norva->pw_uid);

  // The instance enabled, as `systemctl enable norva-integra@<company>`
  // links it (systemd need not run for the link).
  const fs::path quer = fs::path("/etc/systemd/system/multi-user.target.wants") /
                        ("norva-integra@" + instancia + ".service");
  fs::create_directories(quer.parent_path());
  fs::create_symlink(kUnidade, quer);

  // Removing takes the program and the unit; the user and the data stay.
  r = dpkg({"--remove", "norva-integra"});
  ASSERT_EQ(r.status, 0) << r.saida;
  EXPECT_FALSE(fs::exists(kPrograma));
  EXPECT_FALSE(fs::exists(kUnidade));
  EXPECT_TRUE(usuario("norva"));
  EXPECT_TRUE(fs::exists(homeInstancia / "Config.ini"));
  EXPECT_TRUE(fs::is_symlink(quer)) << "a removal keeps what the administrator enabled, for a reinstall";

  // Purging keeps the companies' data too, and the user that owns it, but
  // no link to a unit that is gone.
  r = dpkg({"--purge", "norva-integra"});
  ASSERT_EQ(r.status, 0) << r.saida;
  EXPECT_FALSE(fs::is_symlink(quer)) << "a dangling link " << quer << " is left";
  EXPECT_TRUE(estadoDoPacote().empty()) << estadoDoPacote();
  EXPECT_TRUE(fs::exists(homeInstancia / "Config.ini"));
  EXPECT_TRUE(fs::is_directory(homeInstancia / "Logs"));
  EXPECT_TRUE(fs::exists(pastaCredenciais / "client_secret"));
  const auto depois = usuario("norva");
  ASSERT_TRUE(depois) << "the user went while files it owns stay";
  EXPECT_EQ(depois->pw_uid, norva->pw_uid);

  // Installed again, it takes the data as it was; purged with
  // NORVA_PURGE_DATA=1, nothing of it is left.
  r = dpkg({"-i", deb.string()});
  ASSERT_EQ(r.status, 0) << r.saida;
  EXPECT_EQ(usuario("norva")->pw_uid, norva->pw_uid);
  EXPECT_TRUE(fs::exists(homeInstancia / "Config.ini"));
  r = roda("/usr/bin/env", {"NORVA_PURGE_DATA=1", "dpkg", "--purge", "norva-integra"});
  ASSERT_EQ(r.status, 0) << r.saida;
  EXPECT_TRUE(estadoDoPacote().empty()) << estadoDoPacote();
  EXPECT_FALSE(fs::exists(kHomes));
  EXPECT_FALSE(fs::exists(kCredenciais));
  EXPECT_FALSE(usuario("norva"));
  EXPECT_EQ(::getgrnam("norva"), nullptr);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(ERP, PacoteInstalado, ::testing::Values(&backendPG()), nomeDoBackend);

}  // namespace norva::testing
