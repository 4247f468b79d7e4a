/*
 * Renders the status page as one HTML string from an EstadoProcesso. It holds a heading with the
 * company and service, the last tick's summary, a table of pending and total counts per document
 * type, the latest verdicts and errors newest first, and an inline SVG bar chart of the last 24
 * hours. Every text taken from the state passes through escapaHtml. Verdict keys, messages and log
 * lines also go through ocultaSegredos and semControles, by way of seguro.
 */
#include "service/painel/Pagina.h"

#include "base/DateTime.h"
#include "base/Runtime.h"
#include "base/Texto.h"
#include "flows/TabelasERP.h"
#include "service/ciclo/CicloIntegracao.h"
#include "service/publicacao/EstadoJson.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace norva::painel {
namespace {

using service::EstadoProcesso;

// Day, month and four-digit year, then the time, each part zero-padded.
std::string quando(const base::DateTime& d) {
  char b[32];
  std::snprintf(b, sizeof b, "%02d/%02d/%04d %02d:%02d:%02d", d.day, d.month, d.year, d.hour, d.minute, d.second);
  return b;
}

// Rounds to whole seconds, then picks the unit by size: 42.6 gives "43 s", 75 gives "1 min 15 s",
// and 3725 gives "1 h 02 min", since seconds are dropped once an hour is reached.
std::string duracao(double segundos) {
  char b[48];
  const auto s = static_cast<long long>(std::llround(segundos));
  if (s < 60) std::snprintf(b, sizeof b, "%lld s", s);
  else if (s < 3600) std::snprintf(b, sizeof b, "%lld min %02lld s", s / 60, s % 60);
  else std::snprintf(b, sizeof b, "%lld h %02lld min", s / 3600, (s % 3600) / 60);
  return b;
}

// Secrets masked, control characters out, escaped.
std::string seguro(const EstadoProcesso& e, const std::string& texto) {
  return escapaHtml(base::semControles(service::ocultaSegredos(e, texto)));
}

constexpr const char* kEstilo =
    "body{font-family:sans-serif;margin:1.5em;color:#222}h1{font-size:1.4em}h2{font-size:1.1em;margin-top:1.6em}"
    "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.25em .6em;text-align:left}"
    "th{background:#f2f2f2}.num{text-align:right}.falha{color:#b00020}.ok{color:#1b5e20}"
    ".leg span{display:inline-block;width:.8em;height:.8em;margin:0 .3em 0 1em}";

// One chart series: its label, its bar colour and a pointer to the HoraMonitorada counter it
// plots, so the loops below read any series as h.*campo.
struct Serie {
  const char* nome;
  const char* cor;
  std::int64_t service::HoraMonitorada::*campo;
};
constexpr Serie kSeries[] = {
    {"envios", "#1565c0", &service::HoraMonitorada::enviados},
    {"confirmações", "#2e7d32", &service::HoraMonitorada::confirmados},
    {"rejeições", "#c62828", &service::HoraMonitorada::rejeitados},
    {"passes com falha", "#6a1b9a", &service::HoraMonitorada::passesFalhos},
};

// Four bars per hour for the 24 hours up to the current one.
std::string grafico(const service::Monitoramento& m) {
  // The current hour as a count of whole hours since the Unix epoch; stored hours are matched
  // against this same numbering through h.hora.
  const auto agora = static_cast<std::int64_t>(std::floor(base::unixSeconds(base::now()) / 3600.0));
  std::map<std::int64_t, const service::HoraMonitorada*> porHora;
  // Indexes the stored hours by hour number, so each of the 24 slots is one lookup; an hour with
  // no entry draws no bars.
  for (const auto& h : m.horas) porHora[h.hora] = &h;
  // The scale is the largest value of any series in any stored hour, including hours outside the
  // 24 shown. Starting at 1 keeps the division below from dividing by zero when everything is
  // zero.
  std::int64_t maximo = 1;
  for (const auto& h : m.horas) {
    for (const Serie& s : kSeries) maximo = std::max(maximo, h.*s.campo);
  }
  // Each hour takes a 38-pixel group starting 40 pixels from the left, so the 24 groups end at
  // 952, inside the 960 width. The four 8-pixel bars fill 32 of those pixels and are drawn 7 wide
  // to leave a gap.
  constexpr int kLargura = 960, kAltura = 220, kBase = 190, kTopo = 15, kGrupo = 38, kBarra = 8, kEsquerda = 40;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"grafico\" role=\"img\" width=\"" +
                    std::to_string(kLargura) + "\" height=\"" + std::to_string(kAltura) + "\">";
  svg += "<title>Últimas 24 horas: envios, confirmações, rejeições e passes com falha por hora</title>";
  svg += "<line x1=\"" + std::to_string(kEsquerda) + "\" y1=\"" + std::to_string(kBase) + "\" x2=\"" +
         std::to_string(kLargura) + "\" y2=\"" + std::to_string(kBase) + "\" stroke=\"#888\"/>";
  svg += "<text x=\"2\" y=\"" + std::to_string(kTopo + 5) + "\" font-size=\"11\">" + std::to_string(maximo) +
         "</text><text x=\"2\" y=\"" + std::to_string(kBase) + "\" font-size=\"11\">0</text>";
  // Slot 0 is 23 hours before the current hour, and slot 23 is the current hour.
  for (int i = 0; i < 24; ++i) {
    const std::int64_t hora = agora - 23 + i;
    const int x = kEsquerda + i * kGrupo + 3;
    const auto it = porHora.find(hora);
    for (int k = 0; k < 4; ++k) {
      const std::int64_t v = it == porHora.end() ? 0 : it->second->*kSeries[k].campo;
      if (v <= 0) continue;
      // Height is proportional to the 175 pixels between kTopo and kBase: with maximo 200 and v
      // 50, h is 175*50/200 = 43 after integer division. Each bar grows upwards from the baseline.
      const int h = static_cast<int>((kBase - kTopo) * v / maximo);
      svg += "<rect class=\"barra\" x=\"" + std::to_string(x + k * kBarra) + "\" y=\"" + std::to_string(kBase - h) +
             "\" width=\"" + std::to_string(kBarra - 1) + "\" height=\"" + std::to_string(h) + "\" fill=\"" +
             kSeries[k].cor + "\"><title>" + kSeries[k].nome + ": " + std::to_string(v) + "</title></rect>";
    }
    // The local hour of the bar, from its UTC hour and the machine's offset.
    const base::DateTime local = base::DateTime::fromMillis(
        base::now().toMillis() + (hora - agora) * 3600 * 1000);
    // Only slots 0, 3, ..., 21 and 23 get an hour label, keeping the labels apart.
    if (i % 3 == 0 || i == 23) {
      char b[8];
      std::snprintf(b, sizeof b, "%02dh", local.hour);
      svg += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(kBase + 16) + "\" font-size=\"11\">" + b +
             "</text>";
    }
  }
  svg += "</svg>";
  std::string legenda = "<p class=\"leg\">";
  for (const Serie& s : kSeries) legenda += "<span style=\"background:" + std::string(s.cor) + "\"></span>" + s.nome;
  legenda += "</p>";
  return svg + legenda;
}

}  // namespace

// Replaces the five characters that can end HTML text or a quoted attribute of either quote style.
// Every other byte, UTF-8 sequences included, is copied unchanged.
std::string escapaHtml(std::string_view texto) {
  std::string r;
  r.reserve(texto.size());
  for (char c : texto) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      case '\'': r += "&#39;"; break;
      default: r += c;
    }
  }
  return r;
}

// Builds the page top to bottom in one string. Each section keeps its element id whether it shows
// a table or the paragraph for the empty case.
std::string TextoPagina(const EstadoProcesso& estado, const std::string& servico) {
  const service::Monitoramento& m = estado.monitoramento;
  // The company name comes from the state, so it is escaped once and reused in both the title and
  // the heading.
  const std::string empresa = escapaHtml(base::semControles(estado.api.empresa));
  std::string h = "<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                  "<title>Norva Integra - " + empresa + "</title><style>" + kEstilo + "</style></head><body>";
  h += "<h1>Norva Integra &mdash; empresa <span id=\"empresa\">" + empresa + "</span></h1>";
  h += "<p>Serviço: <span id=\"servico\">" + escapaHtml(base::semControles(servico)) + "</span></p>";

  h += "<h2>Último ciclo</h2>";
  if (!m.houveTick) {
    h += "<p id=\"ciclo\">Nenhum ciclo concluído ainda.</p>";
  } else {
    const service::RegistroTick& t = m.ultimoTick;
    int falhos = 0;
    for (const auto& p : t.passos) falhos += p.falhou ? 1 : 0;
    // The duration comes from the millisecond difference between end and start, so a tick of 95500
    // ms reads "1 min 36 s" after rounding.
    h += "<p id=\"ciclo\">Ciclo " + std::to_string(t.ciclo) + ": início " + quando(t.inicio) + ", fim " +
         quando(t.fim) + ", duração " + duracao(static_cast<double>(t.fim.toMillis() - t.inicio.toMillis()) / 1000.0) +
         " &mdash; ";
    h += falhos == 0 ? "<span class=\"ok\">" + std::to_string(t.passos.size()) + " passes ok</span>"
                     : "<span class=\"falha\">" + std::to_string(falhos) + " de " + std::to_string(t.passos.size()) +
                           " passes com falha</span>";
    h += "</p>";
  }

  h += "<h2>Pendentes por tipo</h2><table id=\"pendentes\"><tr><th>Tipo</th><th>Descrição</th>"
       "<th>Pendentes</th><th>Tempo ao ritmo de envio</th><th>Enviados</th><th>Confirmados</th><th>Rejeitados</th>"
       "<th>Passes com falha</th></tr>";
  // Seconds per line of the send pause. Multiplied by a pending count, it estimates how long
  // sending them takes at that pace: 120 pending at 0.5 s gives "2 min 00 s".
  const double ritmo = static_cast<double>(service::kPausaPorLinha.count()) / 1000.0;
  // Rows follow the list of known document types, not the keys of m.totais. A type with no totals
  // yet still gets a row, read from the default-constructed vazio.
  for (const flows::TipoDocumento& tipo : flows::TiposDocumento()) {
    const auto it = m.totais.find(tipo.codigo);
    const service::TotaisTipo vazio;
    const service::TotaisTipo& t = it == m.totais.end() ? vazio : it->second;
    h += "<tr data-tipo=\"" + escapaHtml(tipo.codigo) + "\"><td>" + escapaHtml(tipo.codigo) + "</td><td>" +
         escapaHtml(flows::RotuloTipo(tipo.codigo)) + "</td>";
    // pendentes is optional; without a value, both cells show "?", which the note under the table
    // explains.
    if (t.pendentes) {
      h += "<td class=\"num pendentes\">" + std::to_string(*t.pendentes) + "</td><td class=\"num\">" +
           duracao(static_cast<double>(*t.pendentes) * ritmo) + "</td>";
    } else {
      h += "<td class=\"num pendentes\">?</td><td class=\"num\">?</td>";
    }
    // Each of the sent, confirmed and rejected columns adds the documento and baixa counters of
    // that type.
    h += "<td class=\"num\">" + std::to_string(t.contagem.documentosEnviados + t.contagem.baixasEnviadas) +
         "</td><td class=\"num\">" +
         std::to_string(t.contagem.documentosConfirmados + t.contagem.baixasConfirmadas) + "</td><td class=\"num\">" +
         std::to_string(t.contagem.documentosRejeitados + t.contagem.baixasRejeitadas) + "</td><td class=\"num\">" +
         std::to_string(t.passesFalhos) + "</td></tr>";
  }
  h += "</table><p>Pendentes: o que o último envio de cada tipo leu e não enviou (\"?\" quando o envio não chegou "
       "ao fim). Totais desde o início do serviço.</p>";

  h += "<h2>Últimas confirmações e rejeições</h2>";
  if (m.ultimosVereditos.empty()) {
    h += "<p id=\"vereditos\">Nenhuma desde o início do serviço.</p>";
  } else {
    h += "<table id=\"vereditos\"><tr><th>Quando</th><th>Tipo</th><th>Chave</th><th>Resultado</th>"
         "<th>Mensagem</th></tr>";
    // Walked from the back, so the entry stored last becomes the first row.
    for (auto it = m.ultimosVereditos.rbegin(); it != m.ultimosVereditos.rend(); ++it) {
      const bool rej = it->veredito.rejeitado;
      h += std::string("<tr class=\"") + (rej ? "rejeicao" : "confirmacao") + "\"><td>" + quando(it->quando) +
           "</td><td>" + escapaHtml(it->tipo) + "</td><td class=\"chave\">" + seguro(estado, it->veredito.chave) +
           "</td><td class=\"" + (rej ? "falha\">rejeitado" : "ok\">confirmado") + "</td><td>" +
           seguro(estado, it->veredito.mensagem) + "</td></tr>";
    }
    h += "</table>";
  }

  h += "<h2>Últimos erros</h2>";
  if (m.ultimosErros.empty()) {
    h += "<p id=\"erros\">Nenhum desde o início do serviço.</p>";
  } else {
    h += "<table id=\"erros\"><tr><th>Quando</th><th>Tipo</th><th>Linha do log</th></tr>";
    // Also walked from the back, and each log line goes through seguro before it is shown.
    for (auto it = m.ultimosErros.rbegin(); it != m.ultimosErros.rend(); ++it) {
      h += "<tr><td>" + quando(it->quando) + "</td><td>" + escapaHtml(it->tipo) + "</td><td>" +
           seguro(estado, it->linha) + "</td></tr>";
    }
    h += "</table>";
  }

  h += "<h2>Últimas 24 horas</h2>" + grafico(m);
  // The time shown is the clock at rendering; the page stays as it is until the next render.
  h += "<p>Gerada em " + quando(base::now()) + ", ao fim do último ciclo. Atualize para ver o próximo.</p>";
  h += "</body></html>\n";
  return h;
}

}  // namespace norva::painel
