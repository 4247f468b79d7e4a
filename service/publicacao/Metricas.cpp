/*
 * Renders the monitoring totals as Prometheus text. Escritor builds the output text, and every
 * sample carries the company label, escaped once in its constructor. Seven counters come from the
 * Contador table, each with one sample per type code. They are followed by the pending gauge and
 * the last tick's gauges. The per-type totals are read from a copy padded with zero entries, so
 * the record itself is never changed.
 */
#include "service/publicacao/Metricas.h"

#include "base/Runtime.h"
#include "flows/TabelasERP.h"
#include "service/publicacao/TempoUnix.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace norva::service {
namespace {

// Escapes a label value as the format requires: a backslash or a quote gets a backslash in front,
// and a newline becomes the two characters \n. For example, a"b becomes a\"b.
std::string valorRotulo(const std::string& v) {
  std::string r;
  for (char c : v) {
    if (c == '\\' || c == '"') r += '\\';
    if (c == '\n') {
      r += "\\n";
      continue;
    }
    r += c;
  }
  return r;
}

// Always writes three decimals: 2.5 becomes "2.500".
std::string decimal(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}

class Escritor {
 public:
  // The company label is built and escaped once, then copied into every sample.
  explicit Escritor(const std::string& empresa) : empresa_("company=\"" + valorRotulo(empresa) + "\"") {}

  void cabecalho(const char* nome, const char* tipo, const char* ajuda) {
    texto_ += std::string("# HELP ") + nome + " " + ajuda + "\n# TYPE " + nome + " " + tipo + "\n";
  }
  // An empty `tipo` leaves out the type label, which the tick gauges use because they are not per
  // type code.
  void amostra(const char* nome, const std::string& valor, const std::string& tipo = {}) {
    texto_ += std::string(nome) + "{" + empresa_;
    if (!tipo.empty()) texto_ += ",type=\"" + valorRotulo(tipo) + "\"";
    texto_ += "} " + valor + "\n";
  }
  // The rvalue qualifier means the text can only be taken out with std::move(e).texto(), which
  // moves it instead of copying.
  std::string texto() && { return std::move(texto_); }

 private:
  std::string empresa_;
  std::string texto_;
};

// One counter family: its metric name, its HELP text and the function that picks its value out of
// a type's totals.
struct Contador {
  const char* nome;
  const char* ajuda;
  std::function<std::int64_t(const TotaisTipo&)> valor;
};

}  // namespace

std::filesystem::path caminhoMetricas() { return base::homeFolder() / "Logs" / "norva_integra.prom"; }

std::string TextoMetricas(const EstadoProcesso& estado) {
  const Monitoramento& m = estado.monitoramento;
  // Every type code a tick runs, with zeros before its first row, so the
  // series exist from the first tick on.
  std::map<std::string, TotaisTipo> totais = m.totais;
  // try_emplace adds a zeroed entry only for codes that are not there yet, so real totals are
  // never overwritten.
  for (const flows::TipoDocumento& tipo : flows::TiposDocumento()) totais.try_emplace(tipo.codigo);

  const std::vector<Contador> contadores{
      {"norva_integra_documents_uploaded_total",
       "Documents uploaded and marked sent (I), counted once committed, since the service started, by type code.",
       [](const TotaisTipo& t) { return t.contagem.documentosEnviados; }},
      {"norva_integra_documents_confirmed_total",
       "Documents the platform confirmed (S), counted once committed, since the service started, by type code.",
       [](const TotaisTipo& t) { return t.contagem.documentosConfirmados; }},
      {"norva_integra_documents_rejected_total",
       "Documents the platform rejected (E), counted once committed, since the service started, by type code.",
       [](const TotaisTipo& t) { return t.contagem.documentosRejeitados; }},
      {"norva_integra_settlements_sent_total",
       "Settlement documents of receivables or payables uploaded and marked sent (I), since the service started, "
       "by type code.",
       [](const TotaisTipo& t) { return t.contagem.baixasEnviadas; }},
      {"norva_integra_settlements_confirmed_total",
       "Receivables and payables whose settlement the platform confirmed (S), since the service started, by type "
       "code.",
       [](const TotaisTipo& t) { return t.contagem.baixasConfirmadas; }},
      {"norva_integra_settlements_rejected_total",
       "Receivables and payables whose settlement the platform rejected (E), since the service started, by type "
       "code.",
       [](const TotaisTipo& t) { return t.contagem.baixasRejeitadas; }},
      {"norva_integra_passes_failed_total",
       "Passes that ended with an error (erro ao criar ciclo in the operation log), since the service started, by "
       "type code.",
       [](const TotaisTipo& t) { return t.passesFalhos; }},
  };

  Escritor e(estado.api.empresa);
  // Each family gets its HELP and TYPE lines once, then one sample per type code in map order,
  // which is sorted by code.
  for (const Contador& c : contadores) {
    e.cabecalho(c.nome, "counter", c.ajuda);
    for (const auto& [tipo, total] : totais) e.amostra(c.nome, std::to_string(c.valor(total)), tipo);
  }

  e.cabecalho("norva_integra_documents_pending", "gauge",
              "Documents of the type code the last pass's upload walk read and could not send (no batch id): "
              "still pending after it. Absent when that walk did not reach its end (a stop or a failed pass); "
              "documents stored after the walk began are not included.");
  for (const auto& [tipo, total] : totais) {
    // A code whose pending count is unknown gets no sample, so this gauge's header can stand with
    // no samples under it.
    if (total.pendentes) e.amostra("norva_integra_documents_pending", std::to_string(*total.pendentes), tipo);
  }

  // Both tick gauges are left out until a tick has ended.
  if (m.houveTick) {
    const RegistroTick& t = m.ultimoTick;
    e.cabecalho("norva_integra_last_tick_duration_seconds", "gauge",
                "How long the last tick (the passes of the four type codes) took.");
    e.amostra("norva_integra_last_tick_duration_seconds",
              decimal(static_cast<double>(t.fim.toMillis() - t.inicio.toMillis()) / 1000.0));
    e.cabecalho("norva_integra_last_tick_end_timestamp_seconds", "gauge",
                "When the last tick ended, in seconds since 1970-01-01 UTC.");
    e.amostra("norva_integra_last_tick_end_timestamp_seconds", decimal(segundosUnix(t.fim)));
  }
  return std::move(e).texto();
}

}  // namespace norva::service
