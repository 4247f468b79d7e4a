/*
 * Holds a database connection of its own, opened on construction and closed on destruction, for
 * setup statements, sampled counts, extra documents and verification selects. olha and consulta
 * end their transaction, with a commit or, on a failed select, a rollback, so each call starts
 * afresh. numero leaves the transaction open for its caller to end.
 */
#include "bench/soak/MonitorBanco.h"

#include "base/Texto.h"
#include "bench/comum/ComandosBanco.h"
#include "db/TIQuery.h"
#include "tools/erp-sample/AmostraERP.h"

#include <cstdio>

namespace norva::bench::soak {
namespace {

// Keys and numbers of the documents the soak adds: series 9, which the sample
// never uses, so they never meet one of its documents.
constexpr int kPrimeiroNumero = 500000;

// Formats numero twice after a fixed prefix, zero-padded first to 9 and then to 10 digits. For
// 500001 the tail is 000500001 then 0000500001, so each number gives a distinct key.
std::string chaveNova(int numero) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "3526111234567800019555009%09d%010d", numero, numero);
  return buf;
}

}  // namespace

// The connection settings come from the test database, and connecting here means a failed
// connection raises from the constructor.
MonitorBanco::MonitorBanco(const testing::BaseDeTeste& base, const testing::Backend& backend) : backend_(backend) {
  base.configura(banco_);
  banco_.SetConnected(true);
}

MonitorBanco::~MonitorBanco() {
  try {
    // A failure to disconnect is swallowed so that the destructor never throws.
    banco_.SetConnected(false);
  } catch (...) {
    // the server drops the session with the database
  }
}

void MonitorBanco::executa(const std::vector<std::string>& comandos, std::size_t porCommit) {
  executaEmFatias(banco_, comandos, porCommit);
}

// Reads the first column of the first row as an integer, which suits single-row COUNT selects.
long MonitorBanco::numero(const std::string& sql) {
  db::TTIQuery q;
  q.SetDatabase(&banco_);
  q.SQL().Add(sql);
  q.Open();
  return static_cast<long>(q.Fields(0).AsInteger());
}

void MonitorBanco::olha(Amostra& a) {
  // Counts the other sessions on this database: pg_stat_activity for the "PG" driver, otherwise
  // the Firebird attachment table without system attachments, leaving this connection out in both.
  a.conexoes = numero(backend_.driver == "PG"
                          ? "SELECT COUNT(*) AS N FROM pg_stat_activity WHERE datname = current_database() "
                            "AND pid <> pg_backend_pid()"
                          : "SELECT COUNT(*) AS N FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                            "AND MON$SYSTEM_FLAG = 0");
  auto enviados = [&](const std::string& tabela, const char* status) {
    return numero("SELECT COUNT(*) AS N FROM " + tabela + " WHERE STATUS_DOMINIO IN (" + status + ")");
  };
  a.docsEnviados = enviados("NOTA_XML_01", "'I', 'S', 'E'");
  a.docsConfirmados = enviados("NOTA_XML_01", "'S'");
  a.baixasEnviadas = enviados("RECEBER_01", "'I', 'S', 'E'") + enviados("PAGTO_01", "'I', 'S', 'E'");
  a.baixasConfirmadas = enviados("RECEBER_01", "'S'") + enviados("PAGTO_01", "'S'");
  // Ends the read transaction so that the next look sees new sessions and rows.
  banco_.Commit();
}

void MonitorBanco::insereDocumentos(int quantos, const std::string& tipo) {
  std::vector<std::string> comandos;
  for (int i = 0; i < quantos; ++i) {
    // Numbers continue across calls: two calls of 3 give 500001 to 500003, then 500004 to 500006.
    // Each number serves as the NSU and inside the key.
    const int n = kPrimeiroNumero + ++inseridos_;
    const std::string chave = chaveNova(n);
    comandos.push_back("INSERT INTO NOTA_XML_01 (NSU, CHAVE, TIPO_EMISSAO, XML) VALUES (" +
                       base::sqlQuote(std::to_string(n)) + ", " + base::sqlQuote(chave) + ", " +
                       base::sqlQuote(tipo) + ", " +
                       base::sqlQuote(amostra::xmlNFe(chave, n, 9, "12345678000195", 100.0 + n % 1000)) + ")");
  }
  // All the inserts go in one call, committed every 200 statements by the default.
  executa(comandos);
}

std::vector<std::vector<std::string>> MonitorBanco::consulta(const std::string& sql) {
  std::vector<std::vector<std::string>> r;
  try {
    db::TTIQuery q;
    q.SetDatabase(&banco_);
    q.SQL().Add(sql);
    q.Open();
    for (; !q.Eof(); q.Next()) {
      auto& linha = r.emplace_back();
      for (std::size_t i = 0; i < q.FieldCount(); ++i)
        linha.push_back(q.Fields(i).IsNull() ? std::string("<null>") : q.Fields(i).AsString());
    }
  } catch (...) {
    // PostgreSQL refuses every later statement of a transaction that failed.
    banco_.Rollback();
    throw;
  }
  // Committing after a successful read keeps the next query from reusing this transaction's view.
  banco_.Commit();
  return r;
}

}  // namespace norva::bench::soak
