// `requeue` over a real ERP database: only rows in "E" change, each with its
// log row and line, all or nothing, and only after a yes.
#include "tests/e2e/CicloFixture.h"

#include "service/comandos/ComandoRequeue.h"
#include "service/comandos/ComandoStatus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <set>
#include <sstream>

namespace norva::testing {
namespace {

using ::testing::HasSubstr;
using Estado = std::pair<std::string, std::string>;
using Linhas = std::vector<std::vector<std::string>>;

// Each test runs once for each ERP backend given at the suite's instantiation below. The helpers
// run the commands in-process, with string streams standing in for the terminal, so the tests can
// check exit codes and printed text against the database state.
class RequeueTest : public CicloTest {
 protected:
  // The exit code and everything the command wrote to each stream, kept so a failed assertion can
  // print `err`.
  struct Saida {
    int status;
    std::string out, err;
  };
  // `resposta` is what the confirmation prompt reads. The default empty string gives an input
  // already at end of file, which a later test uses as "no answer at all". Calls with `--yes`
  // never need it.
  Saida requeue(const std::vector<std::string>& args, const std::string& resposta = "") {
    std::istringstream in(resposta);
    std::ostringstream out, err;
    const int s = service::executaRequeue(args, in, out, err);
    return {s, out.str(), err.str()};
  }
  // The two domain columns are added to RECEBER_01 and PAGTO_01 here, before any rows that fill
  // them are inserted.
  void prepara() {
    criaEsquema();
    executa({"ALTER TABLE RECEBER_01 ADD STATUS_DOMINIO VARCHAR(1)",
             "ALTER TABLE RECEBER_01 ADD PROTOCOLO_DOMINIO VARCHAR(50)",
             "ALTER TABLE PAGTO_01 ADD STATUS_DOMINIO VARCHAR(1)",
             "ALTER TABLE PAGTO_01 ADD PROTOCOLO_DOMINIO VARCHAR(50)"});
    // Three documents are in "E" (D1 type 0, D1 type 1, D3 type 1), one is in "S" and one in "I".
    // This lets one fixture cover a requeue by key plus type, a requeue by type, and the states
    // left alone. The last two fields show up as status and batch in estadoDocumentos.
    insere({{"D1", "0", xml("1", "1"), "", "", "E", "L1"},
            {"D1", "1", xml("1", "1"), "", "", "E", "L2"},  // same key, other type
            {"D2", "0", xml("2", "1"), "", "", "S", "L3"},
            {"D3", "1", xml("3", "1"), "", "", "E", "L4"},
            {"D4", "1", xml("4", "1"), "", "", "I", "L5"}});
    // Receivable 1/1 and payable AP1 are rejected. Receivable 1/2 is confirmed.
    executa({"INSERT INTO RECEBER_01 (NUMERO, STATUS, STATUS_DOMINIO, PROTOCOLO_DOMINIO) VALUES ('1/1', 'N', 'E', 'L6')",
             "INSERT INTO RECEBER_01 (NUMERO, STATUS, STATUS_DOMINIO, PROTOCOLO_DOMINIO) VALUES ('1/2', 'N', 'S', 'L7')",
             "INSERT INTO PAGTO_01 (NUM_AP, STATUS, STATUS_DOMINIO, PROTOCOLO_DOMINIO) VALUES ('AP1', 'N', 'E', 'L8')"});
  }
  // `json` picks the machine-readable output over the text one.
  Saida status(bool json) {
    std::ostringstream out, err;
    const int s = service::executaStatus(json, out, err);
    return {s, out.str(), err.str()};
  }
  // A LOG_INTEGRACAO row as the passes write it, dated `dias` days before
  // the server's date.
  static std::string logEnvio(const std::string& chave, const std::string& evento, const std::string& status,
                              const std::string& descricao, int dias, const std::string& empresa = "_01") {
    // The date is CURRENT_DATE minus `dias`, so 0 is today and 5 is five days back. Values are
    // spliced into the SQL as quoted text, so arguments must not contain a single quote. The
    // company defaults to "_01" to match the _01 tables.
    return "INSERT INTO LOG_INTEGRACAO (CHAVE, APLICACAO, INTEGRACAO, EVENTO, STATUS, DESCRICAO, DATA, HORA, "
           "EMPRESA) VALUES ('" + chave + "', 'Contabil', 'Dominio', '" + evento + "', '" + status + "', '" +
           descricao + "', CURRENT_DATE - " + std::to_string(dias) + ", CURRENT_TIMESTAMP, '" + empresa + "')";
  }
  // Maps each value of the key column to its (status, batch) pair, with NULL showing as "<null>".
  // If a key appears twice, the later row wins.
  std::map<std::string, Estado> titulos(const std::string& tabela, const std::string& chave) {
    std::map<std::string, Estado> m;
    for (const auto& l : consulta("SELECT " + chave + ", STATUS_DOMINIO, PROTOCOLO_DOMINIO FROM " + tabela)) {
      m[l[0]] = {l[1], l[2]};
    }
    return m;
  }
};

// Walks through the three selectors in turn (document, receivable, payable) and then the by-type
// sweep, checking untouched rows against a snapshot each time.
TEST_P(RequeueTest, ClearsOnlyTheNamedRejectedRowsWithTheirLogRows) {
  prepara();
  const auto antes = estadoDocumentos();

  // Only D1 of type 0 is cleared. D1 of type 1 shares the key but must stay as it was.
  Saida s = requeue({"--chave", "D1", "--tipo", "0", "--yes"});
  ASSERT_EQ(s.status, 0) << s.err;
  auto docs = estadoDocumentos();
  EXPECT_EQ(docs.at("D1/0"), Estado("<null>", "<null>"));
  for (const char* k : {"D1/1", "D2/0", "D3/1", "D4/1"}) EXPECT_EQ(docs.at(k), antes.at(k)) << k;

  s = requeue({"--receber", "1/1", "--yes"});
  ASSERT_EQ(s.status, 0) << s.err;
  // For a title only the status is cleared and the batch L6 stays, while a document loses both.
  EXPECT_EQ(titulos("RECEBER_01", "NUMERO").at("1/1"), Estado("<null>", "L6"));  // the status only
  // A confirmed row is not an error: exit 0, "nothing to do", and the row is unchanged.
  s = requeue({"--receber", "1/2", "--yes"});  // confirmed: not rejected, nothing to do
  EXPECT_EQ(s.status, 0);
  EXPECT_THAT(s.out, HasSubstr("nothing to do"));
  EXPECT_EQ(titulos("RECEBER_01", "NUMERO").at("1/2"), Estado("S", "L7"));
  // The exit code is not checked here. The row state alone shows the payable was cleared.
  s = requeue({"--pagar", "AP1", "--yes"});
  EXPECT_EQ(titulos("PAGTO_01", "NUM_AP").at("AP1"), Estado("<null>", "L8"));

  // Clears every type-1 row in "E", which here means D1/1 and D3/1. D4/1 is in "I" and D2/0 is
  // type 0, so both are left alone.
  s = requeue({"--rejected", "--tipo", "1", "--yes"});
  ASSERT_EQ(s.status, 0) << s.err;
  docs = estadoDocumentos();
  EXPECT_EQ(docs.at("D1/1"), Estado("<null>", "<null>"));
  EXPECT_EQ(docs.at("D3/1"), Estado("<null>", "<null>"));
  EXPECT_EQ(docs.at("D4/1"), Estado("I", "L5"));
  EXPECT_EQ(docs.at("D2/0"), Estado("S", "L3"));

  // There is one log row per cleared row: 1/1, AP1, D1 twice (types 0 and 1) and D3, five in all.
  // The confirmed 1/2 wrote nothing.
  EXPECT_EQ(consulta("SELECT CHAVE, EVENTO, STATUS FROM LOG_INTEGRACAO ORDER BY CHAVE"),
            (Linhas{{"1/1", "Reenvio manual", "1"},
                    {"AP1", "Reenvio manual", "1"},
                    {"D1", "Reenvio manual", "1"},
                    {"D1", "Reenvio manual", "1"},
                    {"D3", "Reenvio manual", "1"}}));
  // The same five clearings each leave a line with this text.
  EXPECT_EQ(linhasLog("Rejeicao limpa para novo envio").size(), 5u);

  // The next pass uploads the document again.
  servico().CriaCiclo("0");
  // The following pass treats the cleared D1/0 as new, uploads it and puts it back in "I".
  EXPECT_EQ(estadoDocumentos().at("D1/0").first, "I");
}

TEST_P(RequeueTest, AsksFirstAndChangesNothingWithoutAYes) {
  prepara();
  const auto antes = estadoDocumentos();
  // Answering "n" lists each candidate row, asks with the count (2: D1/1 and D3/1), then exits 0
  // having changed nothing.
  Saida s = requeue({"--rejected", "--tipo", "1"}, "n\n");
  EXPECT_EQ(s.status, 0);
  EXPECT_THAT(s.out, HasSubstr("NOTA_XML_01: document D1 (type 1, batch L2)"));
  EXPECT_THAT(s.out, HasSubstr("requeue 2 rows? [y/N]"));
  EXPECT_THAT(s.out, HasSubstr("nothing changed"));
  // End of input counts as a no. The snapshot holds and no log row was written by either refusal.
  s = requeue({"--rejected", "--tipo", "1"}, "");  // no answer at all
  EXPECT_EQ(estadoDocumentos(), antes);
  EXPECT_EQ(consulta("SELECT COUNT(*) FROM LOG_INTEGRACAO"), (Linhas{{"0"}}));

  // "yes" is taken as a yes, just as "y" is.
  s = requeue({"--rejected", "--tipo", "1"}, "yes\n");
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(estadoDocumentos().at("D3/1").first, "<null>");
}

// Only rows in "I" whose last accepted upload for the same key, type and company was logged two or
// more days back are listed.
TEST_P(RequeueTest, RowsSentMoreThanADayAgoAndNeverConfirmedAreListedByStatus) {
  prepara();
  // Each N row, per its comment, covers one reason to be left out of the list. N2 shows that only
  // the latest accepted upload counts.
  insere({{"N1", "0", xml("11", "1"), "", "", "I", "L11"},    // sent today
          {"N2", "0", xml("12", "1"), "", "", "I", "L12"},    // sent 5 days ago, requeued and sent again today
          {"N3", "0", xml("13", "1"), "", "", "I", "L13"},    // no log row: nothing known
          {"N4", "0", xml("14", "1"), "", "", "I", "L14"},    // only a failed upload logged
          {"N5", "1", xml("15", "1"), "", "", "I", "L15"},    // the log row of another type code
          {"N6", "0", xml("16", "1"), "", "", "I", "L16"},    // the log row of another company
          {"N7", "0", xml("17", "1"), "", "", "I", "L17"},    // sent yesterday: maybe less than a day
          {"N8", "3", xml("18", "1"), "", "", "S", "L18"}});  // confirmed long ago
  // The expected matches are D4 (3 days), 1/3 (2 days) and AP2 (4 days). 1/4 has only a failed
  // upload.
  executa({"INSERT INTO RECEBER_01 (NUMERO, STATUS, STATUS_DOMINIO, PROTOCOLO_DOMINIO) VALUES ('1/3', 'N', 'I', 'L20')",
           "INSERT INTO RECEBER_01 (NUMERO, STATUS, STATUS_DOMINIO, PROTOCOLO_DOMINIO) VALUES ('1/4', 'N', 'I', 'L21')",
           "INSERT INTO PAGTO_01 (NUM_AP, STATUS, STATUS_DOMINIO, PROTOCOLO_DOMINIO) VALUES ('AP2', 'G', 'I', 'L22')",
           logEnvio("000004", "Envio de XML", "1", "Enviado o XML(NOTAS ENTRADA): D4", 3),
           logEnvio("000011", "Envio de XML", "1", "Enviado o XML(NOTAS SAIDA): N1", 0),
           logEnvio("000012", "Envio de XML", "1", "Enviado o XML(NOTAS SAIDA): N2", 5),
           logEnvio("000012", "Envio de XML", "1", "Enviado o XML(NOTAS SAIDA): N2", 0),
           logEnvio("000014", "Envio de XML", "2", "Erro ao Enviar XML: 500 Internal Server Error", 3),
           logEnvio("000015", "Envio de XML", "1", "Enviado o XML(NOTAS SAIDA): N5", 3),
           logEnvio("000016", "Envio de XML", "1", "Enviado o XML(NOTAS SAIDA): N6", 3, "_02"),
           logEnvio("000017", "Envio de XML", "1", "Enviado o XML(NOTAS SAIDA): N7", 1),
           logEnvio("000018", "Envio de XML", "1", "Enviado o XML(NFCE): N8", 9),
           logEnvio("1/3", "Envio de XML (RECEBER)", "1", "Enviado o XML (RECEBER): NUMERO=1/3", 2),
           logEnvio("1/4", "Envio de XML (RECEBER)", "2", "Erro ao Enviar XML (RECEBER): 503", 2),
           logEnvio("AP2", "Envio de XML (APAGAR CTE)", "1", "Enviado o XML (APAGAR): NUMERO=AP2", 4)});

  const Saida j = status(true);
  ASSERT_EQ(j.status, 0) << j.err;
  const auto lista = nlohmann::json::parse(j.out).at("unconfirmed");
  std::map<std::string, nlohmann::json> porChave;
  // Keyed by table and key, so the size check counts distinct rows.
  for (const auto& l : lista) porChave[l.at("table").get<std::string>() + ":" + l.at("key").get<std::string>()] = l;
  // Exactly three: D4, 1/3 and AP2. All the N rows and 1/4 are excluded.
  EXPECT_EQ(porChave.size(), 3u) << j.out;
  ASSERT_TRUE(porChave.count("NOTA_XML_01:D4")) << j.out;
  ASSERT_TRUE(porChave.count("RECEBER_01:1/3")) << j.out;
  ASSERT_TRUE(porChave.count("PAGTO_01:AP2")) << j.out;
  EXPECT_EQ(porChave["NOTA_XML_01:D4"].at("type"), "1");
  EXPECT_EQ(porChave["NOTA_XML_01:D4"].at("batch"), "L5");
  EXPECT_EQ(porChave["RECEBER_01:1/3"].at("batch"), "L20");
  EXPECT_EQ(porChave["PAGTO_01:AP2"].at("batch"), "L22");
  // The day of the last accepted upload, as the server dated its log row.
  const std::regex dia(R"(\d{4}-\d{2}-\d{2})");
  for (const auto& [k, l] : porChave) EXPECT_TRUE(std::regex_match(l.at("sent").get<std::string>(), dia)) << k;
  // AP2 was logged 4 days back and 1/3 2 days back. Dates in YYYY-MM-DD form compare as text in
  // date order, so AP2's is smaller.
  EXPECT_LT(porChave["PAGTO_01:AP2"].at("sent").get<std::string>(),
            porChave["RECEBER_01:1/3"].at("sent").get<std::string>());

  // The text form must report the same rows and must not mention N1, which was sent today.
  const Saida t = status(false);
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_THAT(t.out, HasSubstr("sent more than a day ago and not confirmed since"));
  EXPECT_THAT(t.out, ::testing::ContainsRegex("NOTA_XML_01 +D4 \\(type 1\\) +batch L5 +sent "));
  EXPECT_THAT(t.out, ::testing::ContainsRegex("RECEBER_01 +1/3 +batch L20 +sent "));
  EXPECT_THAT(t.out, Not(HasSubstr("N1")));
}

// A row stuck in "I" can be taken back by key after an interactive yes, and the platform then gets
// it as a new batch.
TEST_P(RequeueTest, ARowLeftInIByABatchThePlatformNoLongerKnowsIsTakenBackByKey) {
  prepara();
  // This receivable has no log row in this test. It is only taken back by key further down.
  executa({"INSERT INTO RECEBER_01 (NUMERO, STATUS, STATUS_DOMINIO, PROTOCOLO_DOMINIO) VALUES ('1/3', 'N', 'I', 'L20')",
           logEnvio("000004", "Envio de XML", "1", "Enviado o XML(NOTAS ENTRADA): D4", 3)});
  // The platform answers 404 for the batch: the row stays "I", pass after pass.
  servico().CriaCiclo("1");
  // Two passes leave D4 untouched in "I" with its old batch L5.
  servico().CriaCiclo("1");
  EXPECT_EQ(estadoDocumentos().at("D4/1"), Estado("I", "L5"));

  // A requeue by key accepts a row in "I" as well as "E". Before acting it prints the state and
  // warns that the batch had been accepted.
  Saida s = requeue({"--chave", "D4", "--tipo", "1"}, "y\n");
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_THAT(s.out, HasSubstr("NOTA_XML_01: document D4 (type 1, batch L5), in \"I\" (sent, never confirmed)"));
  EXPECT_THAT(s.out, HasSubstr("the platform accepted that batch"));
  EXPECT_EQ(estadoDocumentos().at("D4/1"), Estado("<null>", "<null>"));
  s = requeue({"--receber", "1/3", "--yes"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_THAT(s.out, HasSubstr("RECEBER_01: receivable 1/3 (batch L20), in \"I\""));
  // Just as for a rejected title, the status is cleared and the batch L20 is kept.
  EXPECT_EQ(titulos("RECEBER_01", "NUMERO").at("1/3"), Estado("<null>", "L20"));
  // These log descriptions use different wording from the rejected case, and each names its row.
  EXPECT_EQ(consulta("SELECT CHAVE, DESCRICAO FROM LOG_INTEGRACAO WHERE EVENTO = 'Reenvio manual' ORDER BY CHAVE"),
            (Linhas{{"1/3", "Lote sem confirmacao limpo para novo envio: receivable 1/3 (batch L20)"},
                    {"D4", "Lote sem confirmacao limpo para novo envio: document D4 (type 1, batch L5)"}}));

  // Sent again with a new batch, and no longer listed.
  servico().CriaCiclo("1");
  // After another pass D4 is back in "I" under a new batch, and the unconfirmed list is empty.
  const auto d4 = estadoDocumentos().at("D4/1");
  EXPECT_EQ(d4.first, "I");
  EXPECT_NE(d4.second, "L5");
  const Saida j = status(true);
  EXPECT_EQ(nlohmann::json::parse(j.out).at("unconfirmed").size(), 0u) << j.out;

  // A row in any other state is not taken by key either.
  s = requeue({"--chave", "D2", "--tipo", "0", "--yes"});
  // D2 is in "S": exit 0, "nothing to do", and the row is unchanged.
  EXPECT_EQ(s.status, 0);
  EXPECT_THAT(s.out, HasSubstr("nothing to do"));
  EXPECT_EQ(estadoDocumentos().at("D2/0"), Estado("S", "L3"));
}

// Only the schema is made, with no rows, so any refusal must come from the arguments alone.
TEST_P(RequeueTest, BadRequestsAreRefusedBeforeAnythingIsRead) {
  criaEsquema();
  // The cases are: no arguments, a selector without `--tipo`, `--tipo` with a title selector, an
  // unknown type code, two selectors at once, a selector without its value, and an unknown option.
  const std::vector<std::vector<std::string>> casos{
      {},
      {"--chave", "D1"},                        // no type
      {"--rejected"},                           // no type
      {"--receber", "1/1", "--tipo", "0"},      // a type where none is asked
      {"--chave", "D1", "--tipo", "7"},         // no such type
      {"--chave", "D1", "--pagar", "AP1", "--tipo", "0"},
      {"--receber"},
      {"--oops"},
  };
  for (const auto& c : casos) {
    const Saida s = requeue(c);
    // Every one of them must exit with 64 and a message carrying the command's prefix.
    EXPECT_EQ(s.status, 64) << ::testing::PrintToString(c);
    EXPECT_THAT(s.err, ::testing::StartsWith("norva-integra: requeue: "));
  }
}

}  // namespace

// Runs the suite against each of the three backends given, with test names produced by
// nomeDoBackend.
INSTANTIATE_TEST_SUITE_P(ERP, RequeueTest,
                         ::testing::Values(&backendPG(), &backendFBServidor(), &backendFBEmbarcado()),
                         nomeDoBackend);

}  // namespace norva::testing
