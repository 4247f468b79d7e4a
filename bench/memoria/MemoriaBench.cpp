// What a tick costs in memory over large documents, and what the first upload
// of a long queue waits, on PostgreSQL and Firebird (server and embedded):
//
//   once     peak resident memory of `norva-integra once` over 60 pending
//            documents of 5 MiB, next to its goal: 40 MiB plus twice the
//            largest document (an upload holds its document twice), and the
//            ratio of the two
//   espera   a pass over 100,000 pending documents of about 1 KB, stopped
//            after a few uploads: when the first upload went out, how long the
//            second then waited (the first commit comes between them) and the
//            gaps after it; on PostgreSQL also what the pass wrote to
//            temporary files
//
// Run with the servers of scripts/test:
//   source scripts/servers.d/postgres.sh; source scripts/servers.d/firebird.sh
//   build/bench/memoria/memoria_bench [once|espera] [PG|FB|FBE]
#include "base/CodePage.h"
#include "base/Texto.h"
#include "bench/ciclo/Ambiente.h"
#include "db/TIDatabase.h"
#include "db/TIQuery.h"

#include <ibase.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace norva::bench {
namespace {

using Relogio = std::chrono::steady_clock;
using testing::Backend;

constexpr int kDocumentosGrandes = 60;
constexpr std::size_t kBytesGrande = 5u << 20;
constexpr double kMetaBaseMiB = 40;
constexpr int kDocumentosFila = 100000;
constexpr std::size_t kBytesFila = 1024;
constexpr std::size_t kEnviosFila = 8;

// A 44-digit access key of its own for every number.
std::string chaveDe(int numero) {
  std::string n = std::to_string(numero);
  return "3526111234567800019555001" + std::string(19 - n.size(), '9') + n;
}

// ---- Firebird: documents larger than a literal holds ----

struct StatusFB {
  ISC_STATUS v[ISC_STATUS_LENGTH] = {};
};

void exigeFB(const StatusFB& s, const char* onde) {
  if (!(s.v[0] == 1 && s.v[1] != 0)) return;
  std::string mensagem;
  char texto[512] = {};
  const ISC_STATUS* p = s.v;
  while (fb_interpret(texto, sizeof texto, &p) > 0) mensagem += std::string(mensagem.empty() ? "" : "; ") + texto;
  throw std::runtime_error(std::string("Firebird, ") + onde + ": " + mensagem);
}

// A connection of the bare client library, in the code page the driver uses.
class BaseFB {
 public:
  explicit BaseFB(const testing::BaseDeTeste& b) {
    const std::string endereco = b.host().empty() ? b.banco() : b.servidorTIIni() + ":" + b.banco();
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    const auto poe = [&](char tag, const std::string& v) {
      dpb += tag;
      dpb += static_cast<char>(v.size());
      dpb += v;
    };
    poe(isc_dpb_user_name, b.usuario());
    poe(isc_dpb_password, b.senha());
    poe(isc_dpb_lc_ctype, "WIN1252");
    StatusFB s;
    isc_attach_database(s.v, 0, endereco.c_str(), &db_, static_cast<short>(dpb.size()), dpb.data());
    exigeFB(s, "attach");
    isc_start_transaction(s.v, &tr_, 1, &db_, 0, nullptr);
    exigeFB(s, "start");
  }
  ~BaseFB() {
    StatusFB s;
    if (tr_ != 0) isc_rollback_transaction(s.v, &tr_);
    if (db_ != 0) isc_detach_database(s.v, &db_);
  }
  BaseFB(const BaseFB&) = delete;
  BaseFB& operator=(const BaseFB&) = delete;

  // INSERT ... VALUES (..., ?) with `texto` as the one text blob parameter.
  void insereComBlob(const std::string& sql, const std::string& texto) {
    StatusFB s;
    isc_blob_handle h = 0;
    ISC_QUAD id{};
    isc_create_blob2(s.v, &db_, &tr_, &h, &id, 0, nullptr);
    exigeFB(s, "create_blob");
    for (std::size_t feito = 0; feito < texto.size(); feito += 32768) {
      const auto n = static_cast<unsigned short>(std::min<std::size_t>(32768, texto.size() - feito));
      isc_put_segment(s.v, &h, n, texto.data() + feito);
      exigeFB(s, "put_segment");
    }
    isc_close_blob(s.v, &h);
    exigeFB(s, "close_blob");
    alignas(XSQLDA) char memoria[XSQLDA_LENGTH(1)] = {};
    auto* da = reinterpret_cast<XSQLDA*>(memoria);
    da->version = SQLDA_VERSION1;
    da->sqln = da->sqld = 1;
    short nulo = 0;
    da->sqlvar[0].sqltype = SQL_BLOB + 1;
    da->sqlvar[0].sqlsubtype = 1;
    da->sqlvar[0].sqllen = sizeof(ISC_QUAD);
    da->sqlvar[0].sqldata = reinterpret_cast<char*>(&id);
    da->sqlvar[0].sqlind = &nulo;
    isc_dsql_execute_immediate(s.v, &db_, &tr_, 0, sql.c_str(), 3, da);
    exigeFB(s, "insert");
  }
  void commit() {
    StatusFB s;
    isc_commit_retaining(s.v, &tr_);
    exigeFB(s, "commit");
  }

 private:
  isc_db_handle db_ = 0;
  isc_tr_handle tr_ = 0;
};

void insereGrandes(Ambiente& a, int quantos, std::size_t bytes, const std::string& tipo) {
  if (a.backend().driver == "PG") {
    // Two at a time: the statements hold their documents.
    for (int feitos = 0; feitos < quantos; feitos += 2) {
      std::vector<std::string> comandos;
      for (int n = feitos + 1; n <= std::min(quantos, feitos + 2); ++n) {
        comandos.push_back("INSERT INTO NOTA_XML_01 (NSU, CHAVE, TIPO_EMISSAO, XML) VALUES (" +
                           base::sqlQuote(std::to_string(n)) + ", " + base::sqlQuote(chaveDe(n)) + ", " +
                           base::sqlQuote(tipo) + ", " + base::sqlQuote(xmlDeTamanho(n, bytes)) + ")");
      }
      a.executa(comandos);
    }
    return;
  }
  BaseFB fb(a.base());
  for (int n = 1; n <= quantos; ++n) {
    // Plain quotes: the text goes to the client library, not through the
    // layer's translation (whose literals carry marks of their own).
    fb.insereComBlob("INSERT INTO NOTA_XML_01 (NSU, CHAVE, TIPO_EMISSAO, XML) VALUES ('" + std::to_string(n) +
                         "', '" + chaveDe(n) + "', '" + tipo + "', ?)",
                     base::utf8ToCodePage(xmlDeTamanho(n, bytes)));
    fb.commit();
  }
}

// ---- The peak of a process of its own ----

long vmHWM(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(in, l);)
    if (l.rfind("VmHWM:", 0) == 0) return std::stol(l.substr(6));
  return 0;
}

// Runs `args` to its end and answers its exit status and the highest peak
// resident memory (VmHWM, KiB) read while it ran. The peak belongs to the
// program's own image (ru_maxrss would also keep the image that started it);
// it only grows, so the last reading before the end is the program's peak
// but for what its last milliseconds added.
std::pair<int, long> executaMedindo(std::vector<std::string> args, std::chrono::minutes prazo) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int r = ::posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ); r != 0)
    throw std::runtime_error("posix_spawn " + args[0] + ": " + std::strerror(r));
  const auto limite = Relogio::now() + prazo;
  long pico = 0;
  for (;;) {
    pico = std::max(pico, vmHWM(pid));
    int estado = 0;
    if (::waitpid(pid, &estado, WNOHANG) == pid) return {WIFEXITED(estado) ? WEXITSTATUS(estado) : -1, pico};
    if (Relogio::now() > limite) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      throw std::runtime_error(args[0] + " não terminou no prazo");
    }
    ::usleep(2000);
  }
}

void once(const Backend& b) {
  Ambiente a(b);
  insereGrandes(a, kDocumentosGrandes, kBytesGrande, "1");
  const auto [status, picoKiB] =
      executaMedindo({NORVA_PROGRAMA, "once", "--home", a.home().string(), "--start-wait", "0"},
                     std::chrono::minutes(20));
  const long enviados = a.enviados();
  if (status != 0 || enviados != kDocumentosGrandes)
    throw std::runtime_error("once saiu com " + std::to_string(status) + " e marcou " + std::to_string(enviados) +
                             " documentos: veja Logs/ em " + a.home().string());
  const double pico = static_cast<double>(picoKiB) / 1024.0;
  const double documento = static_cast<double>(xmlDeTamanho(1, kBytesGrande).size()) / (1024.0 * 1024.0);
  const double meta = kMetaBaseMiB + 2 * documento;
  std::printf("once/%dx5MiB/%-16s pico %7.1f MiB   meta %5.1f MiB (40 + 2 x %.1f)   razão %.2f\n",
              kDocumentosGrandes, b.nome.c_str(), pico, meta, documento, pico / meta);
  std::fflush(stdout);
}

// ---- The first upload of a long queue ----

long long bytesTemporarios(Ambiente& a) {
  db::TTIDatabase banco;
  a.base().configura(banco);
  banco.SetConnected(true);
  long long n = 0;
  {
    db::TTIQuery q;
    q.SetDatabase(&banco);
    q.SQL().Add("SELECT temp_bytes FROM pg_stat_database WHERE datname = current_database()");
    q.Open();
    n = static_cast<long long>(q.Fields(0).AsFloat());
  }
  banco.SetConnected(false);
  return n;
}

void espera(const Backend& b) {
  Ambiente a(b);
  a.insereDocumentos(kDocumentosFila, kBytesFila, "1");
  const bool pg = b.driver == "PG";
  const long long temporariosAntes = pg ? bytesTemporarios(a) : 0;

  std::mutex m;
  std::vector<Relogio::time_point> chegadas;
  a.plataforma().observe([&](const sandbox::ReceivedRequest& r) {
    if (r.method != "POST" || r.path != "/invoice/v3/batches") return;
    const std::lock_guard<std::mutex> l(m);
    chegadas.push_back(Relogio::now());
  });
  a.servico().ParadaSolicitada = [&] {
    const std::lock_guard<std::mutex> l(m);
    return chegadas.size() >= kEnviosFila;
  };
  const auto inicio = Relogio::now();
  a.servico().CriaCiclo("1");
  a.plataforma().observe({});
  a.servico().ParadaSolicitada = [] { return false; };
  if (chegadas.size() < 3) throw std::runtime_error("o passe enviou menos de 3 documentos");

  const auto ms = [](Relogio::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::vector<double> seguintes;
  for (std::size_t i = 2; i < chegadas.size(); ++i) seguintes.push_back(ms(chegadas[i] - chegadas[i - 1]));
  std::sort(seguintes.begin(), seguintes.end());
  std::printf("espera/%d/%-16s 1º envio após %7.1f ms   o 2º depois de %7.1f ms   os seguintes %5.1f ms (mediana)",
              kDocumentosFila, b.nome.c_str(), ms(chegadas[0] - inicio), ms(chegadas[1] - chegadas[0]),
              seguintes[seguintes.size() / 2]);
  if (pg) {
    // The statistics reach the view once the pass's session has ended.
    long long depois = temporariosAntes;
    for (int i = 0; i < 30 && depois == temporariosAntes; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      depois = bytesTemporarios(a);
    }
    std::printf("   arquivos temporários %.1f MB", static_cast<double>(depois - temporariosAntes) / 1e6);
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace
}  // namespace norva::bench

int main(int argc, char** argv) {
  using namespace norva;
  const std::string medida = argc > 1 ? argv[1] : "";
  const std::string qual = argc > 2 ? argv[2] : "";
  std::vector<const testing::Backend*> backends;
  if (qual.empty() || qual == "PG") backends.push_back(&testing::backendPG());
  if (qual.empty() || qual == "FB") backends.push_back(&testing::backendFBServidor());
  if (qual.empty() || qual == "FBE") backends.push_back(&testing::backendFBEmbarcado());
  if ((!medida.empty() && medida != "once" && medida != "espera") || backends.empty()) {
    std::cerr << "uso: " << argv[0] << " [once|espera] [PG|FB|FBE]\n";
    return 2;
  }
  int falhas = 0;
  for (const auto* b : backends) {
    try {
      if (medida.empty() || medida == "once") bench::once(*b);
      if (medida.empty() || medida == "espera") bench::espera(*b);
    } catch (const std::exception& e) {
      std::cerr << b->nome << ": " << e.what() << "\n";
      ++falhas;
    }
  }
  return falhas == 0 ? 0 : 1;
}
