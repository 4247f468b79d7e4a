// The integration cycle's pass, measured next to what the same work costs
// with the client libraries alone, interleaved in one run so that the ratios
// hold while the machine is busy with other work.
//
//   Troca/...           one upload exchange: the platform client next to libcurl
//   TickOcioso/...      a tick of four passes with nothing pending, next to a
//                       bare program making the same connections and running
//                       the same selections (caught from the layer, not retyped)
//   TickProcesso/...    the same as whole processes: norva-integra once from
//                       its start to its exit, next to piso_pg / piso_fb
//                       (Piso.cpp) replaying the caught tick
//   Envio/...           a tick over 1,000 pending documents (no pauses), per
//                       document: its HTTPS exchanges next to libcurl posting
//                       the same multipart bodies to the same stand-in, a new
//                       TLS connection each (razao_troca); the whole tick next
//                       to libcurl plus the tick's changes run bare (razao)
//   Memoria/...         peak resident memory of the service in a process of its
//                       own: norva-integra run idle (20 ticks), next to the
//                       bare program holding one idle connection; and this program's
//                       no-pause mode over a tick whose pass of type code "1"
//                       finds 10,000 documents of 20 KB
//
// Run with the servers of scripts/test:
//   source scripts/servers.d/postgres.sh; source scripts/servers.d/firebird.sh
//   build/bench/ciclo/ciclo_bench [--benchmark_filter=TickOcioso]
// Every line shows its own figures and goal (counters razao/meta, pico_MiB/meta_MiB).
// NORVA_BENCH_PERFIL=1 also prints, for Troca, TickOcioso and Envio, where the
// service's time went: each statement, HTTPS exchange and the rest; and for
// Memoria, the resident memory by library.
#include "api/ClientePlataforma.h"
#include "bench/ciclo/Ambiente.h"
#include "bench/ciclo/Bruto.h"
#include "bench/ciclo/Captura.h"
#include "bench/ciclo/Memoria.h"
#include "bench/ciclo/Perfil.h"
#include "bench/ciclo/Processo.h"
#include "bench/ciclo/RoteiroArquivo.h"
#include "bench/ciclo/Trocas.h"
#include "bench/comum/PedidoCurl.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace norva::bench {
namespace {

using Relogio = std::chrono::steady_clock;
using testing::Backend;

constexpr int kDocumentosEnvio = 1000;
constexpr int kDocumentosMemoria = 10000;
constexpr std::size_t kBytesDocumento = 20 * 1024;

// The profile of the service's side, when NORVA_BENCH_PERFIL asks for one.
std::unique_ptr<Perfil> perfilPedido() {
  return std::getenv("NORVA_BENCH_PERFIL") != nullptr ? std::make_unique<Perfil>() : nullptr;
}

// Times `f`, profiled when `perfil` is given.
double segundos(const std::function<void()>& f, Perfil* perfil = nullptr) {
  if (perfil != nullptr) perfil->liga();
  const auto t0 = Relogio::now();
  f();
  const double s = std::chrono::duration<double>(Relogio::now() - t0).count();
  if (perfil != nullptr) perfil->desliga();
  return s;
}

// The upload `p` that the stand-in received, as the reference posts it again:
// libcurl alone, a new TLS connection each time, with the TLS settings the
// service uses (TLS 1.2, the server verified against the stand-in's CA).
PedidoCurl postDe(const std::string& endereco, const sandbox::ReceivedRequest& p, const std::string& caFile) {
  PedidoCurl post;
  post.url = endereco + p.target;
  for (const char* h : {"Authorization", "Accept", "Content-Type", "x-integration-key"})
    post.cabecalhos.emplace_back(h, p.header(h));
  post.corpo = p.body;
  post.arquivoCA = caFile;
  post.soTls12 = true;
  return post;
}

void postaAceito(const PedidoCurl& p) {
  if (const long st = pedeComCurl(p, "curl: ").status; st != 201)
    throw std::runtime_error("a referência recebeu " + std::to_string(st));
}

// The one environment alive, kept while the benchmarks that follow ask for
// the same one (repetitions, the next benchmark on the same data).
struct Cenario {
  std::string nome;
  std::unique_ptr<Ambiente> ambiente;
  std::vector<ConexaoCapturada> roteiro;  // the idle tick, as the layer sent it
  std::vector<PedidoCurl> envios;         // the uploads of one tick, as the service sent them
};

Cenario atual;

// `tipoEmissao`: the type code of every document, or empty for "0" to "3" in turn.
Cenario& cenario(const Backend& b, const std::string& tipo, int documentos, const std::string& tipoEmissao = {}) {
  const std::string nome = tipo + "/" + b.nome;
  if (atual.nome != nome) {
    atual = Cenario{};  // the old environment goes first: one at a time
    atual.ambiente = std::make_unique<Ambiente>(b);
    if (documentos > 0) atual.ambiente->insereDocumentos(documentos, kBytesDocumento, tipoEmissao);
    atual.nome = nome;
  }
  return atual;
}

// ---- One exchange ----

void Troca(benchmark::State& s) {
  Cenario& c = cenario(testing::backendPG(), "ocioso", 0);
  auto& estado = c.ambiente->servico().estado();
  api::ClientePlataforma cliente(estado.api, nullptr, estado.cliente);
  const std::string xml = xmlDeTamanho(1, kBytesDocumento);
  const std::string caFile = c.ambiente->plataforma().caFile().string();
  // The reference posts what the client posted.
  if (cliente.EnviarXMLNotas(xml, "troca").empty()) return s.SkipWithError("o envio não foi aceito");
  const PedidoCurl post = postDe(estado.api.endereco, c.ambiente->plataforma().requests().back(), caFile);

  const auto perfil = perfilPedido();

  double camada = 0, curl = 0;
  long n = 0;
  for (auto _ : s) {
    double t = 0;
    const auto daCamada = [&] {
      t = segundos([&] { benchmark::DoNotOptimize(cliente.EnviarXMLNotas(xml, "troca")); }, perfil.get());
    };
    const auto doCurl = [&] { curl += segundos([&] { postaAceito(post); }); };
    if (n++ % 2 == 0) {
      daCamada();
      doCurl();
    } else {
      doCurl();
      daCamada();
    }
    camada += t;
    s.SetIterationTime(t);
  }
  s.counters["camada_ms"] = camada / static_cast<double>(n) * 1e3;
  s.counters["curl_ms"] = curl / static_cast<double>(n) * 1e3;
  s.counters["razao"] = camada / curl;
  if (perfil) imprimePerfil(std::cerr, "Troca", perfil->linhas(), camada * 1e3, static_cast<double>(n), "troca");
}

// ---- Idle tick ----

// The idle tick's connections and selections, caught from the layer once
// per environment; false when the capture missed the tick's four connections.
bool capturaRoteiro(Cenario& c, const Backend& b) {
  if (!c.roteiro.empty()) return true;
  Captura captura;
  c.ambiente->servico().Timer1Timer();
  c.roteiro = captura.conexoes();
  std::cerr << "TickOcioso/" << b.nome << ": " << c.roteiro.size() << " conexões, " << contaSelecoes(c.roteiro)
            << " seleções capturadas\n";
  // NORVA_BENCH_SQL=1 shows what the bare side runs.
  if (std::getenv("NORVA_BENCH_SQL") != nullptr) {
    for (const auto& sql : c.roteiro.front().selecoes) std::cerr << "  " << sql << "\n";
  }
  return c.roteiro.size() == 4 && contaSelecoes(c.roteiro) > 0;
}

void TickOcioso(benchmark::State& s, const Backend* b) {
  Cenario& c = cenario(*b, "ocioso", 0);
  Ambiente& a = *c.ambiente;
  if (!capturaRoteiro(c, *b)) return s.SkipWithError("a captura não achou as quatro conexões do tick");
  const std::size_t pedidosAntes = a.plataforma().requests().size();
  const auto perfil = perfilPedido();

  double camada = 0, bruto = 0;
  long n = 0;
  for (auto _ : s) {
    double t = 0;
    const auto daCamada = [&] { t = segundos([&] { a.servico().Timer1Timer(); }, perfil.get()); };
    const auto doBruto = [&] { bruto += segundos([&] { executaBruto(c.roteiro); }); };
    if (n++ % 2 == 0) {
      daCamada();
      doBruto();
    } else {
      doBruto();
      daCamada();
    }
    camada += t;
    s.SetIterationTime(t);
  }
  if (a.plataforma().requests().size() != pedidosAntes)
    return s.SkipWithError("o tick ocioso falou com a plataforma: o token guardado não valia");
  s.counters["camada_ms"] = camada / static_cast<double>(n) * 1e3;
  s.counters["bruto_ms"] = bruto / static_cast<double>(n) * 1e3;
  s.counters["razao"] = camada / bruto;
  s.counters["meta"] = 1.1;
  if (perfil)
    imprimePerfil(std::cerr, "TickOcioso/" + b->nome, perfil->linhas(), camada * 1e3, static_cast<double>(n), "tick");
}

// ---- The idle tick as a whole process ----

// The bare program of the backend's client library (Piso.cpp).
const char* pisoDe(const Backend& b) { return b.driver == "PG" ? NORVA_PISO_PG : NORVA_PISO_FB; }

// The caught idle tick in the home folder, for the bare program.
std::filesystem::path roteiroEmArquivo(Cenario& c) {
  const auto arquivo = c.ambiente->home() / "roteiro-piso";
  gravaRoteiro(arquivo, c.roteiro);
  return arquivo;
}

// `norva-integra once` from its start to its exit, next to the bare program
// making the same four connections and selections in a process of its own:
// what the process adds (start, settings, the home folder's lock, the exit)
// on top of the tick.
void TickProcesso(benchmark::State& s, const Backend* b) {
  Cenario& c = cenario(*b, "ocioso", 0);
  if (!capturaRoteiro(c, *b)) return s.SkipWithError("a captura não achou as quatro conexões do tick");
  const std::vector<std::string> once = {NORVA_PROGRAMA, "once", "--home", c.ambiente->home().string()};
  const std::vector<std::string> piso = {pisoDe(*b), "passes", roteiroEmArquivo(c).string()};
  const std::size_t pedidosAntes = c.ambiente->plataforma().requests().size();

  double processo = 0, bruto = 0;
  long n = 0;
  for (auto _ : s) {
    double t = 0;
    if (n++ % 2 == 0) {
      t = segundosDoProcesso(once);
      bruto += segundosDoProcesso(piso);
    } else {
      bruto += segundosDoProcesso(piso);
      t = segundosDoProcesso(once);
    }
    processo += t;
    s.SetIterationTime(t);
  }
  if (c.ambiente->plataforma().requests().size() != pedidosAntes)
    return s.SkipWithError("o tick ocioso falou com a plataforma: o token guardado não valia");
  s.counters["processo_ms"] = processo / static_cast<double>(n) * 1e3;
  s.counters["piso_ms"] = bruto / static_cast<double>(n) * 1e3;
  s.counters["razao"] = processo / bruto;
  s.counters["meta"] = 1.15;
}

// ---- Uploads ----

std::vector<PedidoCurl> enviosDesde(const std::string& endereco, const std::vector<sandbox::ReceivedRequest>& pedidos,
                                    std::size_t desde, const std::string& caFile) {
  std::vector<PedidoCurl> r;
  for (std::size_t i = desde; i < pedidos.size(); ++i) {
    const auto& p = pedidos[i];
    if (p.method != "POST" || p.path != "/invoice/v3/batches") continue;
    r.push_back(postDe(endereco, p, caFile));
  }
  return r;
}

// Split in two, each next to the same work done bare: the HTTPS exchanges
// the tick made (timed inside it) against libcurl posting the same bodies,
// and the whole tick against libcurl plus the tick's changes (each mark and
// log row, caught from the layer) run bare, each committed on its own.
void Envio(benchmark::State& s, const Backend* b) {
  Cenario& c = cenario(*b, "envio", kDocumentosEnvio);
  Ambiente& a = *c.ambiente;
  const std::string caFile = a.plataforma().caFile().string();
  const auto perfil = perfilPedido();
  // One tick untimed first: the bodies the reference posts and the changes it runs.
  if (c.envios.empty()) {
    a.tornaPendentes();
    const std::size_t pedidosAntes = a.plataforma().requests().size();
    Captura captura;
    a.servico().Timer1Timer();
    c.roteiro = captura.conexoes();
    c.envios = enviosDesde(a.plataforma().baseUrl(), a.plataforma().requests(), pedidosAntes, caFile);
    if (c.envios.size() != kDocumentosEnvio) return s.SkipWithError("o tick não enviou os 1.000 documentos");
    std::size_t alteracoes = 0;
    for (const auto& cc : c.roteiro) alteracoes += cc.alteracoes.size();
    std::cerr << "Envio/" << b->nome << ": " << alteracoes << " alterações capturadas\n";
  }

  double camada = 0, trocas = 0, curl = 0, bruto = 0;
  long n = 0;
  for (auto _ : s) {
    double t = 0;
    const auto daCamada = [&] {
      a.tornaPendentes();
      const double antes = segundosEmTrocas();
      t = segundos([&] { a.servico().Timer1Timer(); }, perfil.get());
      trocas += segundosEmTrocas() - antes;
      if (a.enviados() != kDocumentosEnvio) throw std::runtime_error("o tick não marcou todos os documentos enviados");
    };
    const auto dasReferencias = [&] {
      a.tornaPendentes();
      curl += segundos([&] {
        for (const auto& p : c.envios) postaAceito(p);
      });
      bruto += segundos([&] { alteracoesBrutas(c.roteiro); });
    };
    if (n++ % 2 == 0) {
      daCamada();
      dasReferencias();
    } else {
      dasReferencias();
      daCamada();
    }
    camada += t;
    s.SetIterationTime(t / kDocumentosEnvio);
  }
  const double docs = static_cast<double>(n) * kDocumentosEnvio;
  s.counters["camada_ms_doc"] = camada / docs * 1e3;
  s.counters["troca_ms_doc"] = trocas / docs * 1e3;
  s.counters["curl_ms_doc"] = curl / docs * 1e3;
  s.counters["bruto_ms_doc"] = bruto / docs * 1e3;
  s.counters["razao_troca"] = trocas / curl;
  s.counters["razao"] = camada / (curl + bruto);
  s.counters["razao_propria"] = (camada - trocas) / bruto;
  s.counters["meta"] = 1.2;
  if (perfil) imprimePerfil(std::cerr, "Envio/" + b->nome, perfil->linhas(), camada * 1e3, docs, "documento");
}

// ---- Peak resident memory ----

void contaMemoria(benchmark::State& s, const MedidaMemoria& m, double meta, const std::string& titulo) {
  if (std::getenv("NORVA_BENCH_PERFIL") != nullptr) {
    std::cerr << titulo << ": KiB residentes por mapeamento ao fim\n";
    for (std::size_t i = 0; i < m.porMapeamento.size() && i < 25; ++i)
      std::cerr << "  " << m.porMapeamento[i].second << "  " << m.porMapeamento[i].first << "\n";
  }
  s.counters["pico_MiB"] = static_cast<double>(m.picoKiB) / 1024.0;
  s.counters["anonima_MiB"] = static_cast<double>(m.anonimaKiB) / 1024.0;
  s.counters["arquivos_MiB"] = static_cast<double>(m.arquivosKiB) / 1024.0;
  s.counters["meta_MiB"] = meta;
}

// Next to its floor: the bare program that loads and initialises the client
// library and libcurl and holds one idle connection.
void MemoriaOcioso(benchmark::State& s, const Backend* b) {
  Cenario& c = cenario(*b, "ocioso", 0);
  if (!capturaRoteiro(c, *b)) return s.SkipWithError("a captura não achou as quatro conexões do tick");
  const std::vector<std::string> piso = {pisoDe(*b), "ocioso", roteiroEmArquivo(c).string(),
                                         (c.ambiente->home() / "piso-pronto").string()};
  MedidaMemoria m;
  MemoriaPronto p;
  for (auto _ : s) {
    m = medeServico(comandoPrograma(NORVA_PROGRAMA, c.ambiente->home()), 20, std::chrono::minutes(5));
    p = medeQuandoPronto(piso, c.ambiente->home() / "piso-pronto", std::chrono::minutes(1));
  }
  contaMemoria(s, m, 15, "Memoria/Ocioso/" + b->nome);
  s.counters["piso_MiB"] = static_cast<double>(p.picoKiB) / 1024.0;
  s.counters["razao"] = static_cast<double>(m.picoKiB) / static_cast<double>(p.picoKiB);
  s.counters["meta"] = 1.2;
}

void MemoriaPasse(benchmark::State& s, const Backend* b) {
  Cenario& c = cenario(*b, "memoria", kDocumentosMemoria, "1");
  MedidaMemoria m;
  for (auto _ : s) {
    c.ambiente->tornaPendentes();
    m = medeServico(comandoSemPausas(c.ambiente->home()), 1, std::chrono::minutes(30));
    if (c.ambiente->enviados() != kDocumentosMemoria)
      return s.SkipWithError("o tick não marcou os 10.000 documentos enviados");
  }
  contaMemoria(s, m, 40, "Memoria/Passe10000/" + b->nome);
}

// A failure ends the benchmark with its message instead of the program.
template <typename... A>
auto protegido(void (*f)(benchmark::State&, A...)) {
  return [f](benchmark::State& s, A... a) {
    try {
      f(s, a...);
    } catch (const std::exception& e) {
      s.SkipWithError(e.what());
    }
  };
}

void registra() {
  benchmark::RegisterBenchmark("Troca", protegido(Troca))
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(100);
  const std::vector<const Backend*> backends = {&testing::backendPG(), &testing::backendFBServidor(),
                                                &testing::backendFBEmbarcado()};
  for (const Backend* b : backends) {
    benchmark::RegisterBenchmark(("TickOcioso/" + b->nome).c_str(), protegido(TickOcioso), b)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20)
        ->Repetitions(3);
    benchmark::RegisterBenchmark(("TickProcesso/" + b->nome).c_str(), protegido(TickProcesso), b)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20)
        ->Repetitions(3);
    benchmark::RegisterBenchmark(("Memoria/Ocioso/" + b->nome).c_str(), protegido(MemoriaOcioso), b)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  for (const Backend* b : backends) {
    benchmark::RegisterBenchmark(("Envio/" + b->nome).c_str(), protegido(Envio), b)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3);
  }
  for (const Backend* b : backends) {
    benchmark::RegisterBenchmark(("Memoria/Passe10000/" + b->nome).c_str(), protegido(MemoriaPasse), b)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

// Before the program's own end: the database engine loaded into this process
// (Firebird embedded) must not be gone when the last environment closes.
void encerraCenario() { atual = Cenario{}; }

}  // namespace norva::bench

int main(int argc, char** argv) {
  int status = 0;
  if (norva::bench::executaSeSemPausas(argc, argv, status)) return status;
  norva::bench::registra();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  norva::bench::encerraCenario();
  benchmark::Shutdown();
  return 0;
}
