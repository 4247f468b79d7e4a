// `history KEY` over a real ERP database after real passes: the rows, the
// integration log rows and the operation-log lines of one key, oldest first,
// and nothing written.
#include "tests/e2e/CicloFixture.h"

#include "service/comandos/ComandoHistorico.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace norva::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Fixture for the history command: each test builds its rows through the CicloTest helpers and
// calls the command in-process rather than as a separate program.
class HistoricoTest : public CicloTest {
 protected:
  // Everything one call of the command produced: the status it returned and the full text of both
  // streams, so a failing assertion can print err.
  struct Saida {
    int status;
    std::string out, err;
  };
  // Fresh streams on each call keep the output of separate calls apart; json asks for the output
  // that the first test parses with nlohmann::json.
  Saida historico(const std::string& chave, bool json = false) {
    std::ostringstream out, err;
    const int s = service::executaHistorico(chave, json, out, err);
    return {s, out.str(), err.str()};
  }
  // Adds a type "0" document for the key, then a NOTA_01 row that uses the same number as both
  // NOTA and FATURA. The number key in the listing is that number padded to six digits.
  void nota(const std::string& chave, const std::string& numero) {
    insere({{chave, "0", xml(numero, "1"), "", "", "", ""}});
    executa({"INSERT INTO NOTA_01 (NOTA, SERIE, CHAVE_NFE, FATURA, CODCLI, CODVEN) VALUES ('" + numero + "', '1', '" +
             chave + "', '" + numero + "', 'C1', 'V')"});
  }
  // A receivable filed under invoice fatura, plus its payment row in RECEBERB_01 with the same
  // NUMERO.
  void receber(const std::string& numero, const std::string& fatura) {
    executa({"INSERT INTO RECEBER_01 (NUMERO, FATURA, CODCLI, STATUS, VALOR2, JUROS, VALOR_PAGO, DESCONTO, VAL_DEV, "
             "DT_VENCTO) VALUES ('" + numero + "', '" + fatura + "', 'C1', 'N', 10, 0, 10, 0, 0, DATE '2024-03-05')",
             "INSERT INTO RECEBERB_01 (NUMERO, DT_PAGTO, VALOR) VALUES ('" + numero + "', DATE '2024-03-06', 10)"});
  }
};

// Sets up two invoices whose keys share a prefix and two receivables whose numbers share one.
// Three type "0" passes run, then the history is read in text form for K77 and in JSON for 77/1.
TEST_P(HistoricoTest, ListsTheRowsTheLogRowsAndTheLogLinesOfOneKeyOldestFirst) {
  criaEsquema();
  executa({"INSERT INTO ENTIDADE_01 (CODCLI, NOME, CNPJ) VALUES ('C1', 'Cliente', '1')"});
  nota("K77", "77");
  nota("K770", "770");  // a longer key holding this one: never listed
  receber("77/1", "77");
  receber("77/10", "77");

  servico().CriaCiclo("0");  // both documents go up
  clock().advance(std::chrono::hours(24));
  servico().CriaCiclo("0");  // confirmed, settlements sent
  clock().advance(std::chrono::minutes(5));
  servico().CriaCiclo("0");  // settlements confirmed

  // The protocol the passes stored for key K77 of type 0; the listing must show it unchanged in
  // PROTOCOLO_DOMINIO.
  const std::string protocolo = estadoDocumentos().at("K77/0").second;
  const Saida s = historico("K77");
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_THAT(s.out, HasSubstr("number key: 000077\n"));
  EXPECT_THAT(s.out, HasSubstr("NOTA_XML_01: NSU=1 TIPO_EMISSAO=0 BAIXADO=(null) IMPORTANDO=(null) STATUS_DOMINIO=S "
                               "PROTOCOLO_DOMINIO=" + protocolo + "\n"));
  // The log table's rows carry the database server's time, the log lines the
  // service's (a fixed clock here): each source in its own order, and the
  // whole listing by time.
  auto emOrdem = [&](const std::vector<std::string>& linhas) {
    // Each expected line is searched for, with its newline, from where the previous match ended.
    // Order is enforced, but other lines may sit between. An ASSERT inside the lambda leaves only
    // the lambda.
    std::size_t desde = 0;
    for (const auto& l : linhas) {
      const std::size_t i = s.out.find(l + "\n", desde);
      ASSERT_NE(i, std::string::npos) << "missing or out of order: " << l << "\n" << s.out;
      desde = i + l.size();
    }
  };
  emOrdem({"LOG_INTEGRACAO  000077 Envio de XML [ok]: Enviado o XML(NOTAS SAIDA): K77",
           "LOG_INTEGRACAO  000077 Confirmacao de recebimento do XML (NOTAS SAIDA) [ok]: Confirmado o recebimento do "
           "XML(NOTAS SAIDA) - CHAVE: K77"});
  emOrdem({"2026-12-15 14:05:09  log             Enviado o XML(NOTAS SAIDA): CHAVE=K77, NOTA=000077",
           "2026-12-16 14:05:09  log             Confirmado o recebimento do XML(NOTAS SAIDA) - CHAVE: K77"});
  // Only lines shaped like a timestamp, with '-' at index 4 and ':' at 13, are checked. Their
  // fixed-width first 19 characters compare as strings in time order, and the empty starting value
  // lets the first line pass.
  std::istringstream linhas(s.out);
  std::string linha, anterior;
  while (std::getline(linhas, linha)) {
    if (linha.size() < 19 || linha[4] != '-' || linha[13] != ':') continue;
    EXPECT_LE(anterior, linha.substr(0, 19)) << s.out;
    anterior = linha.substr(0, 19);
  }
  // K770 contains K77, yet none of its rows or lines may show: keys are not matched as substrings.
  EXPECT_THAT(s.out, Not(HasSubstr("K770")));

  const Saida j = historico("77/1", true);
  ASSERT_EQ(j.status, 0) << j.err;
  const auto doc = nlohmann::json::parse(j.out);
  ASSERT_EQ(doc["rows"].size(), 1u);
  EXPECT_EQ(doc["rows"][0]["table"], "RECEBER_01");
  EXPECT_EQ(doc["rows"][0]["columns"]["STATUS_DOMINIO"], "S");
  std::vector<std::string> textos;
  // Each event is flattened to "source text". UnorderedElementsAre demands exactly these four in
  // any order, so an event of 77/10 would fail the check.
  for (const auto& e : doc["events"]) textos.push_back(e["source"].get<std::string>() + " " + e["text"].get<std::string>());
  EXPECT_THAT(textos, ::testing::UnorderedElementsAre(
                          "LOG_INTEGRACAO 77/1 Envio de XML (RECEBER) [ok]: Enviado o XML (RECEBER): NUMERO=77/1",
                          "log Enviado o XML (RECEBER): NUMERO=77/1",
                          "log Confirmado o recebimento do XML (RECEBER): 77/1",
                          "LOG_INTEGRACAO 77/1 Confirmacao de recebimento do XML [ok]: Confirmado o recebimento do "
                          "XML (RECEBER) NUMERO: 77/1"));
}

// Documents share number keys (two suppliers' invoices numbered 77; every
// event has the zero key): of the log rows under a number key only those
// that name the document belong to its history.
TEST_P(HistoricoTest, ListsOnlyTheNumberKeyRowsThatNameTheDocument) {
  criaEsquema();
  const std::string evento =
      "<procEventoNFe><evento><infEvento><tpEvento>110110</tpEvento></infEvento></evento></procEventoNFe>";
  // Both supplier documents are numbered 77 and differ only in series. Both events use the same
  // event XML, which files them under 000000.
  insere({{"FORN-A", "1", xml("77", "1"), "", "", "", ""},
          {"FORN-B", "1", xml("77", "2"), "", "", "", ""},
          {"EV-1", "1", evento, "", "", "", ""},
          {"EV-2", "1", evento, "", "", "", ""}});
  servico().CriaCiclo("1");  // all four go up
  clock().advance(std::chrono::hours(1));
  servico().CriaCiclo("1");  // and are confirmed

  // The key under test, the number key its log rows are filed under, and the sibling key filed
  // under the same number that must not appear.
  struct Caso {
    const char* chave;
    const char* numero;
    const char* outro;
  };
  for (const Caso& c : {Caso{"FORN-A", "000077", "FORN-B"}, Caso{"FORN-B", "000077", "FORN-A"},
                        Caso{"EV-1", "000000", "EV-2"}}) {
    SCOPED_TRACE(c.chave);
    const Saida s = historico(c.chave);
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_THAT(s.out, HasSubstr(std::string("LOG_INTEGRACAO  ") + c.numero +
                                 " Envio de XML [ok]: Enviado o XML(NOTAS ENTRADA): " + c.chave + "\n"));
    EXPECT_THAT(s.out, HasSubstr(std::string("LOG_INTEGRACAO  ") + c.numero +
                                 " Confirmacao de recebimento do XML (NOTAS ENTRADA) [ok]: Confirmado o recebimento do "
                                 "XML(NOTAS ENTRADA) - CHAVE: " + c.chave + "\n"));
    EXPECT_THAT(s.out, Not(HasSubstr(c.outro))) << s.out;
  }
}

TEST_P(HistoricoTest, WritesNothingAndUpgradesNothing) {
  criaEsquema();  // RECEBER_01 and PAGTO_01 still lack the integration columns
  insere({{"K1", "0", xml("1", "1"), "", "", "", ""}});
  const auto linhasAntes = linhasLog();

  const Saida s = historico("K1");
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_THAT(s.out, HasSubstr("NOTA_XML_01: NSU=1 TIPO_EMISSAO=0"));
  EXPECT_THAT(s.out, HasSubstr("nothing in LOG_INTEGRACAO or the operation log"));
  EXPECT_EQ(linhasLog(), linhasAntes);
  EXPECT_EQ(consulta("SELECT COUNT(*) FROM LOG_INTEGRACAO"), (std::vector<std::vector<std::string>>{{"0"}}));
  // Selecting the column still fails after the command has run, so the command added no
  // integration column.
  EXPECT_ANY_THROW(consulta("SELECT STATUS_DOMINIO FROM PAGTO_01"));

  // A key that matches no row and ends in a quote still gives status 0 and the plain "no row"
  // message.
  const Saida nada = historico("NAO-EXISTE'");
  EXPECT_EQ(nada.status, 0) << nada.err;
  EXPECT_THAT(nada.out, HasSubstr("no row of NOTA_XML, RECEBER or PAGTO has this key"));
}

TEST_P(HistoricoTest, AConnectionThatFailsIsOneLineAndExitOne) {
  criaEsquema();
  // Points the connection at a database name that does not exist for PG, or at a missing file for
  // the other backends.
  escreveTIIni(base_.senha(), pg() ? "norva_nao_existe" : (home() / "nao-existe.fdb").string());
  const Saida s = historico("K1");
  EXPECT_EQ(s.status, 1);
  EXPECT_THAT(s.err, ::testing::StartsWith("norva-integra: history: cannot connect: "));
}

}  // namespace

// Every test runs once on each of the three listed backends, and nomeDoBackend names each
// instance.
INSTANTIATE_TEST_SUITE_P(ERP, HistoricoTest,
                         ::testing::Values(&backendPG(), &backendFBServidor(), &backendFBEmbarcado()),
                         nomeDoBackend);

}  // namespace norva::testing
