// Many companies on one host: an accounting office runs one norva-integra
// per client company. 1, 10 and 50 instances (each its own home folder and
// ERP database) tick idle against one PostgreSQL server and one platform
// stand-in; for each count, over the same stretch of time:
//   - resident memory of all instances: the sum of RSS (shared library pages
//     counted in every process) and of PSS (shared pages split among them);
//   - CPU per idle tick (all threads, from the scheduler's nanoseconds);
//   - server connections of the instances' databases (sampled: peak, mean);
//   - the time of a tick (each instance's Logs/norva_integra.prom), median,
//     95th percentile and highest;
//   - the database's own contention: a bare libpq probe (connect, one
//     select, disconnect, four times, as a tick's four passes) timed all along.
// Each figure per instance is set against the one instance's: the goal is a
// flat cost (50 instances ≤ 1.1× fifty times one), and no tick slowed beyond
// what the probe shows of the server. Run with the servers of scripts/test:
//   source scripts/servers.d/postgres.sh
//   build/bench/instancias/instancias_bench [seconds per count (30)] [counts (1,10,50)]
#include "bench/comum/ComandosBanco.h"
#include "bench/comum/HomeServico.h"
#include "bench/comum/PastaTemporaria.h"
#include "db/TIDatabase.h"
#include "tests/db/Backends.h"
#include "tools/erp-sample/AmostraERP.h"
#include "tools/platform-sandbox/PlatformSandbox.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace norva::bench {
namespace {

using Relogio = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kIntervalo{1000};

// One company: its database and home folder.
struct Empresa {
  std::unique_ptr<testing::BaseDeTeste> base;
  std::unique_ptr<PastaTemporaria> home;
};

std::unique_ptr<Empresa> criaEmpresa(const sandbox::PlatformSandbox& plataforma) {
  const testing::Backend& b = testing::backendPG();
  auto e = std::make_unique<Empresa>();
  e->base = std::make_unique<testing::BaseDeTeste>(b);
  e->home = std::make_unique<PastaTemporaria>("norva-instancia");
  std::vector<std::string> esquema = amostra::comandosEsquema(bancoDaAmostra(b), amostra::Opcoes{});
  esquema.push_back(
      "INSERT INTO EMPRESA (EMP_PAT, EMP_NOME, EMP_CNPJ, EMP_CONTR_SERIE) VALUES ('_01', 'Empresa', "
      "'12.345.678/0001-95', 'N')");
  db::TTIDatabase banco;
  e->base->configura(banco);
  banco.SetConnected(true);
  executaEmFatias(banco, esquema, 1000);
  banco.SetConnected(false);
  const AcessoPlataforma acesso = acessoDe(plataforma);
  gravaConfigIni(e->home->caminho(), acesso, kIntervalo);
  gravaTIIni(e->home->caminho(), *e->base, b);
  gravaCredenciais(e->home->caminho(), acesso);
  return e;
}

// One norva-integra run, ended with SIGTERM (SIGKILL when the bench fails).
class Instancia {
 public:
  explicit Instancia(const std::filesystem::path& home) : home_(home) {
    std::vector<std::string> args = {NORVA_PROGRAMA, "run", "--home", home.string(), "--start-wait", "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);
    const int r = ::posix_spawn(&pid_, NORVA_PROGRAMA, &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    if (r != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(r));
  }
  ~Instancia() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      aguarda();
    }
  }
  Instancia(const Instancia&) = delete;
  Instancia& operator=(const Instancia&) = delete;

  void termina() {
    ::kill(pid_, SIGTERM);
    const int estado = aguarda();
    if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
      throw std::runtime_error(home_.string() + ": a instância saiu com o estado " + std::to_string(estado));
  }
  bool viva() const { return ::kill(pid_, 0) == 0; }

  // Nanoseconds on the processor, all threads (alive: the service's threads
  // live as long as it does).
  double cpuNs() const {
    double soma = 0;
    for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task")) {
      std::ifstream in(t.path() / "schedstat");
      double ns = 0;
      if (in >> ns) soma += ns;
    }
    return soma;
  }
  long kib(const std::string& arquivo, const std::string& campo) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/" + arquivo);
    for (std::string l; std::getline(in, l);)
      if (l.rfind(campo + ":", 0) == 0) return std::stol(l.substr(campo.size() + 1));
    return 0;
  }
  // The last tick: its end (a key that changes with each tick) and its time.
  std::pair<std::string, double> ultimoTick() const {
    std::ifstream in(home_ / "Logs" / "norva_integra.prom");
    std::string fim;
    double duracao = -1;
    for (std::string l; std::getline(in, l);) {
      if (l.empty() || l[0] == '#') continue;
      const std::string valor = l.substr(l.rfind(' ') + 1);
      if (l.rfind("norva_integra_last_tick_end_timestamp_seconds", 0) == 0) fim = valor;
      if (l.rfind("norva_integra_last_tick_duration_seconds", 0) == 0) duracao = std::stod(valor);
    }
    return {fim, duracao};
  }

 private:
  int aguarda() {
    int estado = 0;
    while (::waitpid(pid_, &estado, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return estado;
  }
  std::filesystem::path home_;
  pid_t pid_ = -1;
};

struct FechaPG {
  void operator()(PGconn* c) const noexcept { PQfinish(c); }
};

std::string dsn(const testing::BaseDeTeste& b) {
  return "host=" + b.host() + " port=" + std::to_string(b.porta()) + " dbname=" + b.banco() + " user=" + b.usuario() +
         " password=" + b.senha();
}

std::unique_ptr<PGconn, FechaPG> conecta(const std::string& d) {
  std::unique_ptr<PGconn, FechaPG> c(PQconnectdb(d.c_str()));
  if (PQstatus(c.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c.get()));
  return c;
}

long umNumero(PGconn* c, const std::string& sql) {
  PGresult* r = PQexec(c, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
  const long n = ok ? std::atol(PQgetvalue(r, 0, 0)) : -1;
  const std::string m = PQresultErrorMessage(r);
  PQclear(r);
  if (!ok) throw std::runtime_error(sql + ": " + m);
  return n;
}

// A tick's connections, bare: the server's cost of four sessions, in ms.
double sondaMs(const std::string& d) {
  const auto t0 = Relogio::now();
  for (int i = 0; i < 4; ++i) {
    auto c = conecta(d);
    umNumero(c.get(), "SELECT 1");
  }
  return std::chrono::duration<double, std::milli>(Relogio::now() - t0).count();
}

double percentil(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

struct Medida {
  int instancias = 0;
  double rssMiB = 0, pssMiB = 0;
  double cpuMsTick = 0;
  long ticks = 0;
  long conexoesPico = 0;
  double conexoesMedia = 0;
  double tickMediana = 0, tickP95 = 0, tickMax = 0;  // ms
  double sondaMediana = 0;                           // ms
};

Medida mede(const std::vector<std::unique_ptr<Empresa>>& empresas, int n, std::chrono::seconds janela,
            PGconn* monitor, const std::string& listaBancos) {
  std::vector<std::unique_ptr<Instancia>> is;
  for (int i = 0; i < n; ++i) is.push_back(std::make_unique<Instancia>(empresas[static_cast<std::size_t>(i)]->home->caminho()));
  // Every instance has ended two ticks before the stretch begins (the first
  // also obtains the credentials).
  std::vector<std::string> ultimo(static_cast<std::size_t>(n));
  std::vector<int> vistos(static_cast<std::size_t>(n), 0);
  const auto limite = Relogio::now() + std::chrono::minutes(3);
  for (bool prontas = false; !prontas;) {
    prontas = true;
    for (int i = 0; i < n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (!is[k]->viva()) throw std::runtime_error("uma instância terminou: veja Logs/ em " + empresas[k]->home->caminho().string());
      const auto [fim, d] = is[k]->ultimoTick();
      if (!fim.empty() && fim != ultimo[k]) {
        ultimo[k] = fim;
        ++vistos[k];
      }
      prontas = prontas && vistos[k] >= 2;
    }
    if (Relogio::now() > limite) throw std::runtime_error("as instâncias não fizeram dois ticks em 3 minutos");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  const std::string sonda = dsn(*empresas.front()->base);
  std::vector<double> cpu0;
  for (auto& i : is) cpu0.push_back(i->cpuNs());
  Medida m;
  m.instancias = n;
  std::vector<double> ticks, sondas;
  long somaConexoes = 0, amostras = 0;
  auto proximaSonda = Relogio::now();
  const auto fimJanela = Relogio::now() + janela;
  while (Relogio::now() < fimJanela) {
    for (int i = 0; i < n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const auto [fim, d] = is[k]->ultimoTick();
      if (fim != ultimo[k]) {
        ultimo[k] = fim;
        ticks.push_back(d * 1e3);
      }
    }
    const long c = umNumero(monitor, "SELECT COUNT(*) FROM pg_stat_activity WHERE datname IN (" + listaBancos + ")");
    m.conexoesPico = std::max(m.conexoesPico, c);
    somaConexoes += c;
    ++amostras;
    if (Relogio::now() >= proximaSonda) {
      sondas.push_back(sondaMs(sonda));
      proximaSonda = Relogio::now() + std::chrono::milliseconds(250);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  double cpu = 0;
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    cpu += is[k]->cpuNs() - cpu0[k];
    m.rssMiB += static_cast<double>(is[k]->kib("status", "VmRSS")) / 1024.0;
    m.pssMiB += static_cast<double>(is[k]->kib("smaps_rollup", "Pss")) / 1024.0;
  }
  for (auto& i : is) i->termina();
  m.ticks = static_cast<long>(ticks.size());
  m.cpuMsTick = ticks.empty() ? 0 : cpu / 1e6 / static_cast<double>(ticks.size());
  m.conexoesMedia = static_cast<double>(somaConexoes) / static_cast<double>(std::max(1L, amostras));
  m.tickMediana = percentil(ticks, 0.5);
  m.tickP95 = percentil(ticks, 0.95);
  m.tickMax = ticks.empty() ? 0 : *std::max_element(ticks.begin(), ticks.end());
  m.sondaMediana = percentil(sondas, 0.5);
  return m;
}

std::vector<int> contagens(const char* arg) {
  std::vector<int> r;
  std::stringstream in(arg);
  for (std::string p; std::getline(in, p, ',');) r.push_back(std::max(1, std::stoi(p)));
  return r;
}

int executa(int argc, char** argv) {
  const std::chrono::seconds janela(argc > 1 ? std::max(5, std::atoi(argv[1])) : 30);
  const std::vector<int> ns = contagens(argc > 2 ? argv[2] : "1,10,50");
  const int maximo = *std::max_element(ns.begin(), ns.end());

  PastaTemporaria pastaPlataforma("norva-instancias");
  sandbox::SandboxOptions o;
  o.dir = pastaPlataforma.caminho();
  sandbox::PlatformSandbox plataforma(o);
  std::fprintf(stderr, "criando %d empresas...\n", maximo);
  std::vector<std::unique_ptr<Empresa>> empresas;
  std::string lista;
  for (int i = 0; i < maximo; ++i) {
    empresas.push_back(criaEmpresa(plataforma));
    lista += (i ? ", '" : "'") + empresas.back()->base->banco() + "'";
  }
  // The monitor's own session is on the server's default database, not counted.
  const auto& b0 = *empresas.front()->base;
  auto monitor = conecta("host=" + b0.host() + " port=" + std::to_string(b0.porta()) + " dbname=postgres user=" +
                         b0.usuario() + " password=" + b0.senha());

  std::printf("%lld s per count; ticks every %lld ms; per instance figures against the one instance's (goal <= 1.1)\n\n",
              static_cast<long long>(janela.count()), static_cast<long long>(kIntervalo.count()));
  std::printf("%9s %9s %9s %8s %8s %9s %7s %6s %6s %8s %8s %8s %8s\n", "instances", "RSS MiB", "PSS MiB", "PSS/inst",
              "ratio", "CPU ms/tk", "ratio", "conn", "mean", "tick med", "p95", "max", "probe");
  std::fflush(stdout);
  std::vector<Medida> ms;
  for (int n : ns) {
    const Medida m = mede(empresas, n, janela, monitor.get(), lista);
    ms.push_back(m);
    const Medida& um = ms.front();
    const double pssPorInst = m.pssMiB / n;
    std::printf("%9d %9.1f %9.1f %8.2f %8.2f %9.3f %7.2f %6ld %6.1f %8.1f %8.1f %8.1f %8.1f\n", n, m.rssMiB, m.pssMiB,
                pssPorInst, pssPorInst / (um.pssMiB / um.instancias), m.cpuMsTick, m.cpuMsTick / um.cpuMsTick,
                m.conexoesPico, m.conexoesMedia, m.tickMediana, m.tickP95, m.tickMax, m.sondaMediana);
    std::fflush(stdout);
  }
  std::printf("\nratios: PSS per instance and CPU per tick against one instance's; tick times (ms) next to the\n"
              "bare probe's (four connections with one select each, ms), which shows the server's own contention\n");
  for (const auto& m : ms)
    std::printf("  %2d instances: tick median %.2fx one instance's, probe %.2fx; RSS sum %.2fx %d times one\n",
                m.instancias, m.tickMediana / ms.front().tickMediana, m.sondaMediana / ms.front().sondaMediana,
                m.rssMiB / (ms.front().rssMiB * m.instancias), m.instancias);
  return 0;
}

}  // namespace
}  // namespace norva::bench

int main(int argc, char** argv) try {
  return norva::bench::executa(argc, argv);
} catch (const std::exception& e) {
  std::fprintf(stderr, "instancias_bench: %s\n", e.what());
  return 1;
}
