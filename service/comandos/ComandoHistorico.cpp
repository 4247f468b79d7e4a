/*
 * Gathers, for one key, what the ERP and the logs know: the rows of NOTA_XML, RECEBER and PAGTO
 * whose key column equals it, then LOG_INTEGRACAO rows and operation-log lines of the last 31
 * days, merged in time order. The documents' XML yields their number keys through ChaveNumero and
 * the company's series. Log rows under a number key count only when their description names the
 * key as a word. The database is closed before the daily files are read, and the result is printed
 * as text or as one JSON line.
 */
#include "service/comandos/ComandoHistorico.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <vector>

#include "base/CodePage.h"
#include "base/DateTime.h"
#include "base/Runtime.h"
#include "base/Texto.h"
#include "db/TIQuery.h"
#include "erp/LogOperacao.h"
#include "erp/TDM.h"
#include "erp/Tabelas.h"
#include "flows/ChaveNumero.h"
#include "service/comandos/ConexaoSuporte.h"
#include "service/Mensagens.h"

namespace norva::service {
namespace {

// The operation log is searched this many days back, today included.
constexpr int kDiasDeLog = 31;

// One row of an ERP table where the key appears: its columns as text.
struct Linha {
  std::string tabela;
  std::vector<std::pair<std::string, std::string>> colunas;
};

// One dated line of the listing.
struct Evento {
  base::DateTime quando;
  std::string origem;  // "LOG_INTEGRACAO" or "log"
  std::string texto;
};

// Zero-padded to seconds, so listings line up; milliseconds are not shown.
std::string dataHora(const base::DateTime& d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute, d.second);
  return buf;
}

// A null column reads "(null)", so it is not mistaken for an empty string.
std::string texto(const db::TTIField& f) { return f.IsNull() ? "(null)" : f.AsString(); }

// The rows of `tabela` whose `coluna` equals the key, with the columns asked
// for (those the table lacks are left out).
std::vector<Linha> linhasDe(erp::TDM& dm, const std::string& tabela, const std::string& coluna,
                            const std::string& chave, const std::vector<std::string>& colunas) {
  // A table this ERP lacks gives no rows instead of an error, and asked-for columns it lacks are
  // dropped from the SELECT.
  if (!dm.ExisteTabelaERP(tabela)) return {};
  std::vector<std::string> presentes;
  for (const auto& c : colunas) {
    if (dm.ExisteCampoERP(tabela, c)) presentes.push_back(c);
  }
  db::TTIQuery q;
  q.SetDatabase(&dm.TIDatabase);
  std::string lista;
  for (const auto& c : presentes) lista += (lista.empty() ? "" : ", ") + c;
  q.SQL().Add("SELECT " + lista);
  q.SQL().Add("FROM " + tabela);
  // Only the key is quoted; the table and column names are the caller's constants.
  q.SQL().Add("WHERE " + coluna + " = " + base::sqlQuote(chave));
  q.Open();
  std::vector<Linha> r;
  while (!q.Eof()) {
    Linha l{tabela, {}};
    for (const auto& c : presentes) l.colunas.emplace_back(c, texto(q.FieldByName(c)));
    r.push_back(std::move(l));
    q.Next();
  }
  return r;
}

std::string serieDaEmpresa(erp::TDM& dm, const std::string& empresa) {
  // The series comes from the EMPRESA row whose EMP_PAT is "_" plus the company code; with no
  // table or no row it is empty, and ChaveNumero then gets an empty series.
  if (!dm.ExisteTabelaERP("EMPRESA")) return {};
  db::TTIQuery q;
  q.SetDatabase(&dm.TIDatabase);
  q.SQL().Add("SELECT EMP_CONTR_SERIE FROM EMPRESA WHERE EMP_PAT = " + base::sqlQuote("_" + empresa));
  q.Open();
  return q.Eof() ? std::string() : q.FieldByName("EMP_CONTR_SERIE").AsString();
}

// The number keys of the documents with that CHAVE: the key their log rows carry.
std::set<std::string> chavesNumero(erp::TDM& dm, const std::string& tabela, const std::string& chave,
                                   const std::string& serie) {
  std::set<std::string> r;
  if (!dm.ExisteTabelaERP(tabela)) return r;
  db::TTIQuery q;
  q.SetDatabase(&dm.TIDatabase);
  q.SQL().Add("SELECT XML FROM " + tabela + " WHERE CHAVE = " + base::sqlQuote(chave));
  q.Open();
  while (!q.Eof()) {
    // Rows with a null XML give no number key; the set keeps one copy when several rows give the
    // same one.
    if (!q.FieldByName("XML").IsNull()) r.insert(flows::ChaveNumero(q.FieldByName("XML").AsString(), serie));
    q.Next();
  }
  return r;
}

bool ehLetraOuDigito(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The key as a word of the line: not inside a longer number or name.
bool nomeia(const std::string& linha, const std::string& chave) {
  // Each occurrence is tried, restarting one character on, so a rejected match does not hide a
  // later one. A side only counts against the match when both the key's edge and the neighbour are
  // letters or digits: "123" is not named in "x1234" but is in "doc 123.".
  for (std::size_t i = linha.find(chave); i != std::string::npos; i = linha.find(chave, i + 1)) {
    const bool antes = i > 0 && ehLetraOuDigito(linha[i - 1]) && ehLetraOuDigito(chave.front());
    const std::size_t fim = i + chave.size();
    const bool depois = fim < linha.size() && ehLetraOuDigito(linha[fim]) && ehLetraOuDigito(chave.back());
    if (!antes && !depois) return true;
  }
  return false;
}

// The rows under the key itself, and those under the document's number keys
// that name it: a number key is shared (other issuers' documents of the
// same number, every event's zero key), and the rows a document's upload
// and confirmation write under it name its CHAVE.
std::vector<Evento> linhasLogIntegracao(erp::TDM& dm, const std::string& empresa, const std::string& chave,
                                        const std::set<std::string>& numeros) {
  std::vector<Evento> r;
  // The key itself joins its number keys, so the IN list below is never empty.
  std::set<std::string> chaves(numeros);
  chaves.insert(chave);
  if (!dm.ExisteTabelaERP("LOG_INTEGRACAO")) return r;
  db::TTIQuery q;
  q.SetDatabase(&dm.TIDatabase);
  std::string em;
  for (const auto& c : chaves) em += (em.empty() ? "" : ", ") + base::sqlQuote(c);
  q.SQL().Add("SELECT CHAVE, EVENTO, STATUS, DESCRICAO, DATA, HORA FROM LOG_INTEGRACAO");
  q.SQL().Add("WHERE CHAVE IN (" + em + ")");
  // Same "_" prefix as EMPRESA's EMP_PAT: rows of other companies under the same keys are left
  // out.
  q.SQL().Add("AND EMPRESA = " + base::sqlQuote("_" + empresa));
  q.SQL().Add("ORDER BY DATA, HORA");
  q.Open();
  while (!q.Eof()) {
    // DATA gives the day and HORA the time of day; the two are joined into one moment.
    base::DateTime quando = q.FieldByName("DATA").AsDateTime();
    const base::DateTime hora = q.FieldByName("HORA").AsDateTime();
    quando.hour = hora.hour;
    quando.minute = hora.minute;
    quando.second = hora.second;
    const std::string status = q.FieldByName("STATUS").AsString();
    const std::string daLinha = q.FieldByName("CHAVE").AsString();
    // Rows under the key itself are always kept; a row under a shared number key only when its
    // DESCRICAO names the key.
    if (daLinha != chave && !nomeia(q.FieldByName("DESCRICAO").AsString(), chave)) {
      q.Next();
      continue;
    }
    r.push_back({quando, "LOG_INTEGRACAO",
                 q.FieldByName("CHAVE").AsString() + " " + q.FieldByName("EVENTO").AsString() + " [" +
                     (status == "1" ? "ok" : status == "2" ? "error" : status) +
                     "]: " + q.FieldByName("DESCRICAO").AsString()});
    q.Next();
  }
  return r;
}

std::vector<Evento> linhasDoLog(const std::set<std::string>& chaves) {
  std::vector<Evento> r;
  // The daily files are read from the folder that holds today's log file.
  const std::filesystem::path pasta = erp::arquivoLogDoDia().parent_path();
  const base::DateTime hoje = base::now();
  // Oldest day first, 30 days back down to today: 31 files, each day found by subtracting
  // 86,400,000 ms per day from now and named Log_ plus two-digit year, month and day.
  for (int dias = kDiasDeLog - 1; dias >= 0; --dias) {
    base::DateTime dia = base::DateTime::fromMillis(hoje.toMillis() - std::int64_t{dias} * 86'400'000);
    char nome[32];
    std::snprintf(nome, sizeof nome, "Log_%02d%02d%02d.log", dia.year % 100, dia.month, dia.day);
    std::ifstream in(pasta / nome, std::ios::binary);
    // A day without a file is skipped silently.
    if (!in) continue;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The file's bytes are converted from the code page to UTF-8 before matching, so the key and
    // the output are both UTF-8.
    const std::string conteudo = base::codePageToUtf8(bytes.str());
    std::size_t i = 0;
    while (i < conteudo.size()) {
      std::size_t fim = conteudo.find('\n', i);
      if (fim == std::string::npos) fim = conteudo.size();
      std::string linha = conteudo.substr(i, fim - i);
      i = fim + 1;
      if (!linha.empty() && linha.back() == '\r') linha.pop_back();
      // Only lines with a "|" count; the message after the first one is matched and shown, and the
      // time is read from the text before it.
      const std::size_t barra = linha.find('|');
      if (barra == std::string::npos) continue;
      const std::string mensagem = linha.substr(barra + 1);
      if (std::none_of(chaves.begin(), chaves.end(), [&](const std::string& c) { return nomeia(mensagem, c); })) {
        continue;
      }
      base::DateTime quando = dia;
      int h = 0, m = 0, s = 0;
      // A line that does not start with three numbers keeps the current time of day on its date.
      if (std::sscanf(linha.c_str(), "%d:%d:%d", &h, &m, &s) == 3) {
        quando.hour = h;
        quando.minute = m;
        quando.second = s;
      }
      // Milliseconds are cleared, so lines within one second compare equal and the stable sort
      // keeps their file order.
      quando.millisecond = 0;
      r.push_back({quando, "log", mensagem});
    }
  }
  return r;
}

}  // namespace

int executaHistorico(const std::string& chave, bool json, std::ostream& out, std::ostream& err) {
  const std::string prefixo = std::string(kPrefixoMensagem) + "history: ";
  // A key of only whitespace is refused with status 1, before any connection is made.
  if (base::trim(chave).empty()) {
    err << prefixo << "the key is empty\n";
    return 1;
  }
  try {
    // Without a connection the status is 1, and nothing more is written here.
    auto conexao = conectaParaSuporte(prefixo, false, err);
    if (!conexao) return 1;
    const std::string& empresa = conexao->empresa;
    erp::TDM& dm = *conexao->dm;

    std::vector<Linha> linhas;
    auto junta = [&](std::vector<Linha> l) { std::move(l.begin(), l.end(), std::back_inserter(linhas)); };
    // Each table is searched by its own key column: NOTA_XML by CHAVE, RECEBER by NUMERO and PAGTO
    // by NUM_AP, under the company's table names.
    junta(linhasDe(dm, erp::tabelas::kNotaXml.nome(empresa), "CHAVE", chave,
                   {"NSU", "TIPO_EMISSAO", "BAIXADO", "IMPORTANDO", "STATUS_DOMINIO", "PROTOCOLO_DOMINIO"}));
    junta(linhasDe(dm, erp::tabelas::kReceber.nome(empresa), "NUMERO", chave,
                   {"FATURA", "STATUS", "STATUS_DOMINIO", "PROTOCOLO_DOMINIO"}));
    junta(linhasDe(dm, erp::tabelas::kPagto.nome(empresa), "NUM_AP", chave,
                   {"DOCTO", "DUPLI", "STATUS", "NRBANCO", "STATUS_DOMINIO", "PROTOCOLO_DOMINIO"}));

    // A document's log rows carry its number key, not its CHAVE.
    const std::set<std::string> numeros =
        chavesNumero(dm, erp::tabelas::kNotaXml.nome(empresa), chave, serieDaEmpresa(dm, empresa));

    std::vector<Evento> eventos = linhasLogIntegracao(dm, empresa, chave, numeros);
    // The database is no longer needed: the daily files are read with the connection closed.
    dm.TIDatabase.SetConnected(false);
    // The operation log names documents by CHAVE; a number key alone would
    // match unrelated lines.
    const std::vector<Evento> doLog = linhasDoLog({chave});
    eventos.insert(eventos.end(), doLog.begin(), doLog.end());
    // For equal times the stable sort keeps LOG_INTEGRACAO rows (already ordered by DATA, HORA)
    // ahead of log lines, and each file's lines in order.
    std::stable_sort(eventos.begin(), eventos.end(),
                     [](const Evento& a, const Evento& b) { return a.quando < b.quando; });

    if (json) {
      nlohmann::json j;
      j["key"] = chave;
      j["company"] = empresa;
      j["numberKeys"] = std::vector<std::string>(numeros.begin(), numeros.end());
      j["rows"] = nlohmann::json::array();
      for (const auto& l : linhas) {
        nlohmann::json c = nlohmann::json::object();
        for (const auto& [nome, valor] : l.colunas) c[nome] = valor;
        j["rows"].push_back({{"table", l.tabela}, {"columns", c}});
      }
      j["events"] = nlohmann::json::array();
      for (const auto& e : eventos) {
        j["events"].push_back({{"time", dataHora(e.quando)}, {"source", e.origem}, {"text", e.texto}});
      }
      // With the replace handler, text that is not valid UTF-8 in a column or log line is replaced
      // instead of making dump throw.
      out << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
      return 0;
    }

    out << "history of " << chave << " (company " << (empresa.empty() ? "(empty)" : empresa) << ")\n";
    if (!numeros.empty()) {
      out << "number key:";
      for (const auto& n : numeros) out << " " << n;
      out << "\n";
    }
    if (linhas.empty()) out << "no row of NOTA_XML, RECEBER or PAGTO has this key\n";
    for (const auto& l : linhas) {
      out << l.tabela << ":";
      for (const auto& [nome, valor] : l.colunas) out << " " << nome << "=" << valor;
      out << "\n";
    }
    if (eventos.empty()) out << "nothing in LOG_INTEGRACAO or the operation log of the last " << kDiasDeLog << " days\n";
    for (const auto& e : eventos) {
      out << dataHora(e.quando) << "  " << (e.origem == "log" ? "log           " : "LOG_INTEGRACAO") << "  " << e.texto
          << "\n";
    }
    return 0;
  } catch (const std::exception& e) {
    err << prefixo << e.what() << "\n";
    return 1;
  }
}

}  // namespace norva::service
