#include "service/comandos/ComandoStatus.h"

#include "base/Texto.h"
#include "db/TIQuery.h"
#include "erp/TDM.h"
#include "erp/Tabelas.h"
#include "flows/TabelasERP.h"
#include "service/ciclo/CicloIntegracao.h"
#include "service/comandos/ConexaoSuporte.h"
#include "service/Mensagens.h"
#include "service/ciclo/ProgressoEnvio.h"

#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace norva::service {
namespace {

// The counts of one line of the table, in the order of the columns.
struct Contagem {
  std::string rotulo;  // "0 NOTAS SAIDA", "receivables"
  std::string chave;   // the JSON name: "0".."3", "receivables", "payables"
  std::array<long long, 5> n{};
};

constexpr std::array<const char*, 5> kColunas = {"pending", "sent", "confirmed", "rejected", "stuck"};

const char* kSemStatus = "(STATUS_DOMINIO = '' OR STATUS_DOMINIO IS NULL)";
const char* kSemProtocolo = "(PROTOCOLO_DOMINIO = '' OR PROTOCOLO_DOMINIO IS NULL)";
const char* kComProtocolo = "(PROTOCOLO_DOMINIO <> '' AND PROTOCOLO_DOMINIO IS NOT NULL)";

// STATUS_DOMINIO holding one of the letters.
std::string status(const char* letra) { return "STATUS_DOMINIO = " + base::sqlQuote(letra); }

long long conta(erp::TDM& dm, const std::string& tabela, const std::vector<std::string>& condicoes) {
  db::TTIQuery q;
  q.SetDatabase(&dm.TIDatabase);
  q.SQL().Add("SELECT COUNT(*) AS N");
  q.SQL().Add("FROM " + tabela);
  for (std::size_t i = 0; i < condicoes.size(); ++i) q.SQL().Add((i == 0 ? "WHERE " : "AND ") + condicoes[i]);
  q.Open();
  const long long n = q.Eof() ? 0 : std::stoll(q.FieldByName("N").AsString());
  q.Close();
  return n;
}

Contagem contaDocumentos(erp::TDM& dm, const std::string& tabela, const std::string& t) {
  Contagem c{t + " " + flows::RotuloTipo(t), t, {}};
  const auto condicoes = CondicoesContagemDocumentos(t);
  for (std::size_t i = 0; i < condicoes.size(); ++i) c.n[i] = conta(dm, tabela, condicoes[i]);
  return c;
}

Contagem contaTitulos(erp::TDM& dm, const std::string& tabela, const std::string& nome) {
  Contagem c{nome, nome, {}};
  const auto condicoes = CondicoesContagemTitulos();
  for (std::size_t i = 0; i < condicoes.size(); ++i) c.n[i] = conta(dm, tabela, condicoes[i]);
  return c;
}

// A row in "I" whose last accepted upload was logged more than a day ago.
struct SemConfirmacao {
  std::string tabela, chave, tipo, lote, enviado;  // tipo: documents only; enviado: yyyy-mm-dd
};

// How long a row has been in "I" comes from LOG_INTEGRACAO: the row of its
// last accepted upload (status "1", the upload's event; for a document its
// CHAVE is the number key, so the row is known by its description, which
// ends in the document's CHAVE) and that row's DATA, the server's
// CURRENT_DATE when it was written. A date before yesterday means more than
// a whole day has passed (between one and two by the clock); the date is the
// one column whose arithmetic Firebird and PostgreSQL share (HORA, a time
// stamp, would need an interval on PostgreSQL). Neither the documents nor
// the titles have a date of their own for it: the titles' dates are the ERP's
// due dates. A row without such a log row (the table missing, or its insert
// failed) is not listed: nothing tells how long it has waited.
std::vector<SemConfirmacao> semConfirmacao(erp::TDM& dm, const std::string& tabela, const std::string& alias,
                                           const std::string& chave, const std::vector<std::string>& filtros,
                                           const std::string& registroDoEnvio, const std::string& tipo,
                                           const std::string& empresa) {
  db::TTIQuery q;
  q.SetDatabase(&dm.TIDatabase);
  q.SQL().Add("SELECT X." + chave + ", X.PROTOCOLO_DOMINIO, X.ENVIO");
  q.SQL().Add("FROM (SELECT " + alias + "." + chave + ", " + alias + ".PROTOCOLO_DOMINIO,");
  q.SQL().Add("(SELECT MAX(L.DATA) FROM LOG_INTEGRACAO L");
  q.SQL().Add("WHERE L.EMPRESA = " + base::sqlQuote("_" + empresa) + " AND L.STATUS = '1'");
  q.SQL().Add("AND " + registroDoEnvio + ") AS ENVIO");
  q.SQL().Add("FROM " + tabela + " " + alias);
  q.SQL().Add("WHERE " + alias + "." + status(flows::kStatusEnviado));
  q.SQL().Add("AND (" + alias + ".PROTOCOLO_DOMINIO <> '' AND " + alias + ".PROTOCOLO_DOMINIO IS NOT NULL)");
  for (const auto& f : filtros) q.SQL().Add("AND " + f);
  q.SQL().Add(") X");
  q.SQL().Add("WHERE X.ENVIO < CURRENT_DATE - 1");
  q.SQL().Add("ORDER BY X.ENVIO, X." + chave);
  q.Open();
  std::vector<SemConfirmacao> r;
  for (; !q.Eof(); q.Next()) {
    const base::DateTime d = q.FieldByName("ENVIO").AsDateTime();
    char dia[16];
    std::snprintf(dia, sizeof dia, "%04d-%02d-%02d", d.year, d.month, d.day);
    r.push_back({tabela, q.FieldByName(chave).AsString(), tipo, q.FieldByName("PROTOCOLO_DOMINIO").AsString(), dia});
  }
  q.Close();
  return r;
}

std::vector<SemConfirmacao> listaSemConfirmacao(erp::TDM& dm, const std::string& empresa, bool receber, bool pagar) {
  std::vector<SemConfirmacao> r;
  if (!dm.ExisteTabelaERP("LOG_INTEGRACAO")) return r;
  auto junta = [&r](std::vector<SemConfirmacao> v) { r.insert(r.end(), v.begin(), v.end()); };
  // The payables' upload event names the type label of the pass that sent them.
  std::string eventosPagar;
  for (const flows::TipoDocumento& tipo : flows::TiposDocumento()) {
    const std::string t = tipo.codigo;
    junta(semConfirmacao(dm, erp::tabelas::kNotaXml.nome(empresa), "N", "CHAVE",
                         {"N.TIPO_EMISSAO = " + base::sqlQuote(t)},
                         "L.EVENTO = 'Envio de XML' AND L.DESCRICAO = " +
                             base::sqlQuote("Enviado o XML(" + std::string(tipo.rotulo) + "): ") + " || N.CHAVE",
                         t, empresa));
    if (tipo.titulos == &flows::kTitulosPagar) {
      eventosPagar += (eventosPagar.empty() ? "" : ", ") +
                      base::sqlQuote("Envio de XML (APAGAR " + std::string(tipo.rotulo) + ")");
    }
  }
  if (receber)
    junta(semConfirmacao(dm, flows::kTitulosReceber.tabela->nome(empresa), "R", "NUMERO", {},
                         "L.CHAVE = R.NUMERO AND L.EVENTO = 'Envio de XML (RECEBER)'", "", empresa));
  if (pagar)
    junta(semConfirmacao(dm, flows::kTitulosPagar.tabela->nome(empresa), "P", "NUM_AP", {},
                         "L.CHAVE = P.NUM_AP AND L.EVENTO IN (" + eventosPagar + ")", "", empresa));
  return r;
}

std::string jsonTexto(const std::string& s) {
  std::string r = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') r += '\\';
    r += ch;
  }
  return r + "\"";
}

void escreveJson(std::ostream& out, const std::string& empresa, const std::vector<Contagem>& documentos,
                 const std::optional<Contagem>& receber, const std::optional<Contagem>& pagar,
                 const std::vector<SemConfirmacao>& semConfirmar) {
  auto objeto = [&](const Contagem& c) {
    out << "{";
    for (std::size_t i = 0; i < kColunas.size(); ++i) out << (i ? "," : "") << "\"" << kColunas[i] << "\":" << c.n[i];
    out << "}";
  };
  out << "{\"company\":" << jsonTexto(empresa) << ",\"documents\":{";
  for (std::size_t i = 0; i < documentos.size(); ++i) {
    out << (i ? "," : "") << jsonTexto(documentos[i].chave) << ":";
    objeto(documentos[i]);
  }
  out << "},\"receivables\":";
  if (receber) objeto(*receber);
  else out << "null";
  out << ",\"payables\":";
  if (pagar) objeto(*pagar);
  else out << "null";
  out << ",\"unconfirmed\":[";
  for (std::size_t i = 0; i < semConfirmar.size(); ++i) {
    const auto& s = semConfirmar[i];
    out << (i ? "," : "") << "{\"table\":" << jsonTexto(s.tabela) << ",\"key\":" << jsonTexto(s.chave);
    if (!s.tipo.empty()) out << ",\"type\":" << jsonTexto(s.tipo);
    out << ",\"batch\":" << jsonTexto(s.lote) << ",\"sent\":" << jsonTexto(s.enviado) << "}";
  }
  out << "]";
  // Added after the keys scripts read already: the walk's pace and, per
  // type code, the time its pending documents need at that pace.
  out << ",\"upload_pace_ms\":" << kPausaPorLinha.count() << ",\"backlog_ms\":{";
  for (std::size_t i = 0; i < documentos.size(); ++i) {
    out << (i ? "," : "") << jsonTexto(documentos[i].chave) << ":" << (kPausaPorLinha * documentos[i].n[0]).count();
  }
  out << "}}\n";
}

// The backlog of the uploads: the pending documents of each type code and
// the time the walk needs for them at its pace (the uploads' own time
// aside), in lines of their own below the table, which scripts read.
void escreveFila(std::ostream& out, const std::vector<Contagem>& documentos) {
  out << "\nupload backlog at " << kPausaPorLinha.count() << " ms per document:\n";
  for (const auto& l : documentos) {
    const long long pendentes = l.n[0];
    out << "  " << std::left << std::setw(16) << l.rotulo << std::right << std::setw(11) << pendentes << "  "
        << (pendentes == 0 ? std::string("none") : TextoTempo(kPausaPorLinha * pendentes)) << "\n";
  }
}

void escreveSemConfirmacao(std::ostream& out, const std::vector<SemConfirmacao>& lista) {
  if (lista.empty()) return;
  out << "\nsent more than a day ago and not confirmed since (a batch the platform no longer knows stays so;\n"
         "requeue --chave KEY --tipo T, --receber NUMERO or --pagar NUM_AP puts such a row back):\n";
  for (const auto& s : lista) {
    out << "  " << std::left << std::setw(16) << s.tabela << " " << std::setw(24)
        << (s.tipo.empty() ? s.chave : s.chave + " (type " + s.tipo + ")") << " batch " << s.lote << "  sent "
        << s.enviado << "\n";
  }
}

// The titles' first column is not the documents' "pending": a title without
// a status waits whether or not it is settled and whatever its document's
// state (only a settled title of a confirmed document is ever sent), so it is
// named for what it counts, under a heading of its own.
constexpr std::array<const char*, 5> kColunasTitulos = {"not sent", "sent", "confirmed", "rejected", "stuck"};

void escreveTabela(std::ostream& out, const std::vector<Contagem>& documentos, const std::vector<Contagem>& titulos) {
  auto cabecalho = [&](const std::array<const char*, 5>& colunas) {
    out << std::left << std::setw(18) << "";
    for (const char* c : colunas) out << std::right << std::setw(11) << c;
    out << "\n";
  };
  auto linhas = [&](const std::vector<Contagem>& ls) {
    for (const auto& l : ls) {
      out << std::left << std::setw(18) << l.rotulo;
      for (long long v : l.n) out << std::right << std::setw(11) << v;
      out << "\n";
    }
  };
  cabecalho(kColunas);
  linhas(documentos);
  if (titulos.empty()) return;
  cabecalho(kColunasTitulos);
  linhas(titulos);
}

}  // namespace

// Documents of type code t: "pending" is exactly what the next upload takes.
std::array<std::vector<std::string>, 5> CondicoesContagemDocumentos(const std::string& t) {
  const std::string tipo = "TIPO_EMISSAO = " + base::sqlQuote(t);
  return {CondicoesEnvio(t),
          {tipo, status(flows::kStatusEnviado), kComProtocolo},
          {tipo, status(flows::kStatusConfirmado)},
          {tipo, status(flows::kStatusRejeitado)},
          {tipo, std::string("((") + kSemStatus + " AND " + kComProtocolo + ") OR (" + status(flows::kStatusEnviado) +
                     " AND " + kSemProtocolo + "))"}};
}

// Receivables and payables: "pending" counts the titles not sent yet, settled
// or not; only "I" without a protocol is stuck (an empty status is sent again
// whatever its protocol holds).
std::array<std::vector<std::string>, 5> CondicoesContagemTitulos() {
  return {std::vector<std::string>{kSemStatus},
          {status(flows::kStatusEnviado), kComProtocolo},
          {status(flows::kStatusConfirmado)},
          {status(flows::kStatusRejeitado)},
          {status(flows::kStatusEnviado), kSemProtocolo}};
}

int executaStatus(bool json, std::ostream& out, std::ostream& err) {
  const std::string prefixo = std::string(kPrefixoMensagem) + "status: ";
  try {
    // Only reads, in a read-only transaction: no schema upgrade (that is the
    // passes' and check's, under the home folder's lock), so a monitoring
    // job never waits for the service nor makes a tick wait for it.
    auto conexao = conectaParaSuporte(prefixo, true, err);
    if (!conexao) return 1;
    const std::string& empresa = conexao->empresa;
    erp::TDM& dm = *conexao->dm;
    const std::string documentos = erp::tabelas::kNotaXml.nome(empresa);
    if (!dm.ExisteTabelaERP(documentos)) {
      err << prefixo << "table " << documentos << " does not exist: check the company code (Empresa)\n";
      return 1;
    }
    auto temColunas = [&](const std::string& tabela) {
      return dm.ExisteCampoERP(tabela, "STATUS_DOMINIO") && dm.ExisteCampoERP(tabela, "PROTOCOLO_DOMINIO");
    };
    if (!temColunas(documentos)) {
      err << prefixo << "table " << documentos
          << " has no integration columns yet: the service's first pass, or check, adds them\n";
      return 1;
    }
    std::vector<Contagem> porTipo;
    for (const flows::TipoDocumento& tipo : flows::TiposDocumento()) {
      porTipo.push_back(contaDocumentos(dm, documentos, tipo.codigo));
    }
    std::optional<Contagem> receber, pagar;
    const std::string tabelaReceber = flows::kTitulosReceber.tabela->nome(empresa);
    const std::string tabelaPagar = flows::kTitulosPagar.tabela->nome(empresa);
    const bool haReceber = dm.ExisteTabelaERP(tabelaReceber), haPagar = dm.ExisteTabelaERP(tabelaPagar);
    if (haReceber && temColunas(tabelaReceber)) receber = contaTitulos(dm, tabelaReceber, "receivables");
    if (haPagar && temColunas(tabelaPagar)) pagar = contaTitulos(dm, tabelaPagar, "payables");
    const auto semConfirmar = listaSemConfirmacao(dm, empresa, receber.has_value(), pagar.has_value());
    dm.TIDatabase.SetConnected(false);

    if (json) {
      escreveJson(out, empresa, porTipo, receber, pagar, semConfirmar);
      return 0;
    }
    std::vector<Contagem> titulos;
    if (receber) titulos.push_back(*receber);
    if (pagar) titulos.push_back(*pagar);
    out << "company " << (empresa.empty() ? "(empty)" : empresa) << "\n";
    escreveTabela(out, porTipo, titulos);
    auto semContagem = [&](bool existe, const std::string& tabela) {
      if (!existe) out << "(no table " << tabela << ")\n";
      else out << "(" << tabela << " has no integration columns yet)\n";
    };
    if (!receber) semContagem(haReceber, tabelaReceber);
    if (!pagar) semContagem(haPagar, tabelaPagar);
    escreveFila(out, porTipo);
    escreveSemConfirmacao(out, semConfirmar);
    return 0;
  } catch (const std::exception& e) {
    err << prefixo << e.what() << "\n";
    return 1;
  }
}

}  // namespace norva::service
