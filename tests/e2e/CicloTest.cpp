// The integration cycle end to end: one tick of the real service object runs
// its four passes against a real ERP database and the platform stand-in.
#include "tests/e2e/CicloFixture.h"

#include "base/Texto.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace norva::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Estado = std::pair<std::string, std::string>;

std::vector<std::string> arquivosEnviados(const sandbox::PlatformSandbox& p) {
  std::vector<std::string> nomes;
  for (const auto& b : p.batches()) nomes.push_back(b.fileName);
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

std::string idDoLote(const sandbox::PlatformSandbox& p, const std::string& arquivo) {
  for (const auto& b : p.batches()) {
    if (b.fileName == arquivo) return b.id;
  }
  return "<not sent>";
}

TEST_P(CicloTest, ATickUploadsExactlyThePendingDocumentsOfEachTypeAndMarksOnlyTheirRows) {
  criaEsquema();
  insere({
      {"S1", "0", xml("11", "1"), "", "", "", ""},          // pending outgoing NF-e
      {"S2", "0", xml("12", "1"), "S", "", "", ""},         // settled: outgoing waits
      {"S3", "0", xml("13", "1"), "", "S", "", ""},         // still importing: waits
      {"E1", "1", xml("21", "1"), "S", "", "", ""},         // settled incoming NF-e goes
      {"S1", "1", "", "", "", "", ""},                      // same key, other type, no XML
      {"C1", "2", xml("31", "1"), "", "", "I", "LOTE-9"},   // already sent
      {"C2", "2", xml("32", "1"), "", "", "", "LOTE-8"},    // protocol without status
      {"N'1", "3", xml("41", "1"), "N", "N", "", ""},       // quote in the key
  });

  servico().Timer1Timer();

  EXPECT_EQ(arquivosEnviados(plataforma()), (std::vector<std::string>{"E1.xml", "N'1.xml", "S1.xml"}));
  const auto docs = estadoDocumentos();
  EXPECT_EQ(docs.at("S1/0"), Estado("I", idDoLote(plataforma(), "S1.xml")));
  EXPECT_EQ(docs.at("E1/1"), Estado("I", idDoLote(plataforma(), "E1.xml")));
  EXPECT_EQ(docs.at("N'1/3"), Estado("I", idDoLote(plataforma(), "N'1.xml")));
  EXPECT_EQ(docs.at("S1/1"), Estado("<null>", "<null>"));
  EXPECT_EQ(docs.at("S2/0"), Estado("<null>", "<null>"));
  EXPECT_EQ(docs.at("S3/0"), Estado("<null>", "<null>"));
  EXPECT_EQ(docs.at("C1/2"), Estado("I", "LOTE-9"));
  EXPECT_EQ(docs.at("C2/2"), Estado("<null>", "LOTE-8"));

  // The series flag is "N": the key is the number alone.
  EXPECT_THAT(linhasLog("Enviado o XML"),
              ElementsAre("Enviado o XML(NOTAS SAIDA): CHAVE=S1, NOTA=000011",
                          "Enviado o XML(NOTAS ENTRADA): CHAVE=E1, NOTA=000021",
                          "Enviado o XML(NFCE): CHAVE=N'1, NOTA=000041"));
  EXPECT_EQ(consulta("SELECT CHAVE, EVENTO, DESCRICAO, STATUS FROM LOG_INTEGRACAO WHERE EVENTO = 'Envio de XML' "
                     "ORDER BY CHAVE"),
            (std::vector<std::vector<std::string>>{{"000011", "Envio de XML", "Enviado o XML(NOTAS SAIDA): S1", "1"},
                                                   {"000021", "Envio de XML", "Enviado o XML(NOTAS ENTRADA): E1", "1"},
                                                   {"000041", "Envio de XML", "Enviado o XML(NFCE): N'1", "1"}}));
  // One pause per accepted upload, through the seam.
  EXPECT_EQ(sleeper().pauses(), std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(500)));
  EXPECT_THAT(linhasLog("Desconectou"), ElementsAre("Desconectou o Banco ciclo: 1", "Desconectou o Banco ciclo: 1",
                                                    "Desconectou o Banco ciclo: 1", "Desconectou o Banco ciclo: 1"));
  EXPECT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());
  EXPECT_TRUE(servico().Timer1.Enabled);

  // The next tick finds nothing new to upload, confirms what it sent, and
  // numbers its passes one higher.
  servico().Timer1Timer();
  EXPECT_EQ(plataforma().batches().size(), 3u);
  EXPECT_EQ(linhasLog("Desconectou o Banco ciclo: 2").size(), 4u);
  EXPECT_EQ(estadoDocumentos().at("S1/0").first, "S");
}

// The upload selection names the pending rows; each row's XML is read when
// its turn comes. What the ERP did meanwhile is what the pass finds: a row
// rewritten since is sent as it is now, a row deleted or settled since is
// passed over with a line of its own, and the rest goes up in the
// selection's order with the usual marks and lines.
TEST_P(CicloTest, EachXMLIsReadWhenItsTurnComesSoWhatTheERPChangedMeanwhileIsWhatGoesUp) {
  criaEsquema();
  insere({
      {"K1", "0", xml("11", "1"), "", "", "", ""},
      {"K2", "0", xml("12", "1"), "", "", "", ""},  // rewritten while K1 goes up
      {"K3", "0", xml("13", "1"), "", "", "", ""},  // deleted meanwhile
      {"K4", "0", xml("14", "1"), "", "", "", ""},  // settled meanwhile
      {"K5", "0", xml("15", "1"), "", "", "", ""},
  });
  std::atomic<bool> mudou{false};
  plataforma().observe([&](const sandbox::ReceivedRequest& r) {
    if (r.method != "POST" || r.path != "/invoice/v3/batches" || mudou.exchange(true)) return;
    executa({"UPDATE NOTA_XML_01 SET XML = " + base::sqlQuote(xml("92", "1")) + " WHERE CHAVE = 'K2'",
             "DELETE FROM NOTA_XML_01 WHERE CHAVE = 'K3'", "UPDATE NOTA_XML_01 SET BAIXADO = 'S' WHERE CHAVE = 'K4'"});
  });
  servico().CriaCiclo("0");
  plataforma().observe({});

  const auto lotes = plataforma().batches();
  ASSERT_EQ(lotes.size(), 3u);
  EXPECT_EQ(lotes[0].fileName, "K1.xml");
  EXPECT_EQ(lotes[1].fileName, "K2.xml");
  EXPECT_NE(lotes[1].content.find("<nNF>92</nNF>"), std::string::npos) << lotes[1].content;
  EXPECT_EQ(lotes[1].content.find("<nNF>12</nNF>"), std::string::npos);
  EXPECT_EQ(lotes[2].fileName, "K5.xml");
  const auto docs = estadoDocumentos();
  EXPECT_EQ(docs.at("K1/0"), Estado("I", lotes[0].id));
  EXPECT_EQ(docs.at("K2/0"), Estado("I", lotes[1].id));
  EXPECT_EQ(docs.count("K3/0"), 0u);
  EXPECT_EQ(docs.at("K4/0"), Estado("<null>", "<null>"));
  EXPECT_EQ(docs.at("K5/0"), Estado("I", lotes[2].id));
  EXPECT_THAT(linhasLog("Enviado o XML"), ElementsAre("Enviado o XML(NOTAS SAIDA): CHAVE=K1, NOTA=000011",
                                                      "Enviado o XML(NOTAS SAIDA): CHAVE=K2, NOTA=000092",
                                                      "Enviado o XML(NOTAS SAIDA): CHAVE=K5, NOTA=000015"));
  // A PostgreSQL selection delivers the rows as of its opening, and the two
  // are met and passed over, each with its line; a Firebird one may already
  // leave them out when it reaches them (the embedded engine does).
  const std::vector<std::string> passados{
      "XML(NOTAS SAIDA) CHAVE=K3 não está mais pendente: mudou no ERP depois da seleção",
      "XML(NOTAS SAIDA) CHAVE=K4 não está mais pendente: mudou no ERP depois da seleção"};
  if (pg()) EXPECT_EQ(linhasLog("XML(NOTAS SAIDA) CHAVE="), passados);
  else EXPECT_THAT(linhasLog("XML(NOTAS SAIDA) CHAVE="), ::testing::IsSubsetOf(passados));
  EXPECT_EQ(sleeper().pauses(), std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(500)));
  EXPECT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());
}

TEST_P(CicloTest, AnERPUserHoldingTheRowDelaysTheMarkOfAnAcceptedUploadButDoesNotMakeItFail) {
  criaEsquema();
  insere({{"A0", "0", xml("11", "1"), "", "", "", ""}});
  const auto inicio = std::chrono::steady_clock::now();
  {
    // The user saves the row (and commits) 2.5 s later, while the pass
    // waits to mark the document the platform has just accepted.
    LinhaPresa usuario(base_, "UPDATE NOTA_XML_01 SET IMPORTANDO = 'N' WHERE CHAVE = 'A0'", true,
                       std::chrono::milliseconds(2500));
    servico().CriaCiclo("0");
  }
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(2));
  EXPECT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());
  ASSERT_EQ(plataforma().batches().size(), 1u);
  EXPECT_EQ(estadoDocumentos().at("A0/0"), Estado("I", idDoLote(plataforma(), "A0.xml")));
  EXPECT_EQ(consulta("SELECT IMPORTANDO FROM NOTA_XML_01"), (std::vector<std::vector<std::string>>{{"N"}}));

  // Nothing is sent twice.
  servico().CriaCiclo("0");
  EXPECT_EQ(plataforma().batches().size(), 1u);
  EXPECT_EQ(estadoDocumentos().at("A0/0").first, "S");
}

TEST_P(CicloTest, TheNumberKeyFollowsTheCompanysSeriesFlagFoundOnceAndKept) {
  criaEsquema();
  struct Caso {
    std::string flagNoBanco, xml, chave, flagMantida;
  };
  const std::vector<Caso> casos{
      {"S", xml("123", "1"), "001231", "S"},
      {"N", xml("123", "1"), "000123", "N"},
      {"S", xml("", "1"), "000000", "S"},  // no number of its own: the series alone would pass for one
      {"N", xml("", ""), "000000", "N"},
      {"S", xml("1234567", "12"), "123456712", "S"},
      {"", xml("5", "2"), "000005", ""},  // no flag: looked up again next pass
  };
  int n = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE("flag '" + c.flagNoBanco + "' key " + c.chave);
    servico().estado().serie.clear();
    executa({"DELETE FROM LOG_INTEGRACAO",
             "UPDATE EMPRESA SET EMP_CONTR_SERIE = " + (c.flagNoBanco.empty() ? std::string("NULL")
                                                                              : "'" + c.flagNoBanco + "'")});
    insere({{"K" + std::to_string(++n), "1", c.xml, "", "", "", ""}});
    servico().CriaCiclo("1");
    // (the document of the case before is confirmed in this pass too)
    EXPECT_EQ(consulta("SELECT CHAVE FROM LOG_INTEGRACAO WHERE EVENTO = 'Envio de XML'"),
              (std::vector<std::vector<std::string>>{{c.chave}}));
    EXPECT_EQ(servico().estado().serie, c.flagMantida);
  }

  // Once found, the flag is kept for the life of the process.
  executa({"UPDATE EMPRESA SET EMP_CONTR_SERIE = 'S'"});
  servico().estado().serie.clear();
  servico().CriaCiclo("2");
  executa({"UPDATE EMPRESA SET EMP_CONTR_SERIE = 'N'"});
  servico().CriaCiclo("2");
  EXPECT_EQ(servico().estado().serie, "S");
}

TEST_P(CicloTest, WithAnEmptyCompanyCodeTheSeriesFlagComesFromTheFirstCompanyRow) {
  criaEsquema({}, "S");
  servico().estado().api.empresa = "";
  // The tables of company "" do not exist: the pass ends at its upload
  // selection, after the lookup.
  servico().CriaCiclo("1");
  EXPECT_EQ(servico().estado().serie, "S");
  EXPECT_EQ(linhasLog("erro ao criar ciclo").size(), 1u);
}

TEST_P(CicloTest, AnEmptyProtocolLeavesTheRowPendingWithNoLogNoPauseAndNoCommit) {
  criaEsquema();
  insere({{"V1", "0", xml("7", "1"), "", "", "", ""}});
  sandbox::Fault branco;
  branco.kind = sandbox::Fault::Kind::BlankId;
  branco.message = "documento recusado";
  plataforma().setFault(sandbox::Route::Upload, branco);

  servico().CriaCiclo("0");
  EXPECT_EQ(estadoDocumentos().at("V1/0"), Estado("<null>", "<null>"));
  EXPECT_THAT(linhasLog("Enviado o XML"), IsEmpty());
  EXPECT_THAT(sleeper().pauses(), IsEmpty());

  // Offered again once the platform takes it.
  plataforma().clearFaults();
  servico().CriaCiclo("0");
  EXPECT_EQ(estadoDocumentos().at("V1/0"), Estado("I", idDoLote(plataforma(), "V1.xml")));
}

TEST_P(CicloTest, AProtocolWithAQuoteIsStoredUnchanged) {
  criaEsquema();
  insere({{"Q1", "0", xml("7", "1"), "", "", "", ""}});
  sandbox::Fault resposta;
  resposta.kind = sandbox::Fault::Kind::Body;
  resposta.status = 201;
  resposta.message = R"({"id":"lote 'um'","status":{"code":"OK"}})";
  plataforma().setFault(sandbox::Route::Upload, resposta);
  servico().CriaCiclo("0");
  EXPECT_EQ(estadoDocumentos().at("Q1/0"), Estado("I", "lote 'um'"));
}

TEST_P(CicloTest, WithoutTheLogTableRowsAreStillMarkedAndCommittedButNothingIsLogged) {
  amostra::Opcoes o;
  o.comLogIntegracao = false;
  criaEsquema(o);
  insere({{"L1", "3", xml("9", "1"), "", "", "", ""}, {"L2", "3", xml("10", "1"), "", "", "", ""}});
  servico().CriaCiclo("3");
  const auto docs = estadoDocumentos();
  EXPECT_EQ(docs.at("L1/3").first, "I");
  EXPECT_EQ(docs.at("L2/3").first, "I");
  EXPECT_THAT(linhasLog("Enviado o XML"), IsEmpty());
  EXPECT_EQ(sleeper().pauses().size(), 2u);
}

// Each pass asks once whether the log table exists; the ERP's table created
// or dropped between passes is what the next pass goes by.
TEST_P(CicloTest, ALogTableCreatedOrDroppedBetweenPassesIsWhatTheNextPassGoesBy) {
  amostra::Opcoes o;
  o.comLogIntegracao = false;
  criaEsquema(o);
  std::string criaLog;
  for (const auto& c : amostra::comandosEsquema(GetParam()->driver == "PG" ? amostra::Banco::PostgreSQL
                                                                            : amostra::Banco::Firebird,
                                                {}))
    if (c.rfind("CREATE TABLE LOG_INTEGRACAO", 0) == 0) criaLog = c;
  ASSERT_FALSE(criaLog.empty());
  const auto registrados = [&] { return consulta("SELECT CHAVE FROM LOG_INTEGRACAO WHERE EVENTO = 'Envio de XML' ORDER BY CHAVE"); };

  insere({{"T1", "3", xml("1", "1"), "", "", "", ""}});
  servico().CriaCiclo("3");
  executa({criaLog});
  insere({{"T2", "3", xml("2", "1"), "", "", "", ""}, {"T3", "3", xml("3", "1"), "", "", "", ""}});
  servico().CriaCiclo("3");
  EXPECT_EQ(registrados(), (std::vector<std::vector<std::string>>{{"000002"}, {"000003"}}));
  executa({"DROP TABLE LOG_INTEGRACAO"});
  insere({{"T4", "3", xml("4", "1"), "", "", "", ""}});
  servico().CriaCiclo("3");

  const auto docs = estadoDocumentos();
  // Sent, and those of the earlier passes confirmed since.
  for (const char* d : {"T1/3", "T2/3", "T3/3", "T4/3"}) EXPECT_NE(docs.at(d).second, "<null>") << d;
  EXPECT_THAT(linhasLog("Enviado o XML"),
              ElementsAre("Enviado o XML(NFCE): CHAVE=T2, NOTA=000002", "Enviado o XML(NFCE): CHAVE=T3, NOTA=000003"));
  EXPECT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());
}

TEST_P(CicloTest, AFailedConnectionLogsItsLineThenTheDisconnectThenThePassError) {
  criaEsquema();
  escreveTIIni(base_.senha(), pg() ? "norva_nao_existe" : (home() / "nao-existe.fdb").string());
  servico().Timer1Timer();
  std::vector<std::string> relevantes;
  for (const auto& l : linhasLog()) {
    if (l.starts_with("Erro ao conectar") || l.starts_with("Desconectou") || l.starts_with("erro ao criar ciclo"))
      relevantes.push_back(l.substr(0, l.find(':')));
  }
  std::vector<std::string> esperado;
  for (int i = 0; i < 4; ++i) {
    esperado.insert(esperado.end(), {"Erro ao conectar o banco de dados", "Desconectou o Banco ciclo", "erro ao criar ciclo"});
  }
  EXPECT_EQ(relevantes, esperado);
  EXPECT_THAT(plataforma().batches(), IsEmpty());
  EXPECT_TRUE(servico().Timer1.Enabled);
}

TEST_P(CicloTest, AnUnreadableTokenDateFailsEveryPassTheSameWay) {
  criaEsquema();
  insere({{"D1", "0", xml("7", "1"), "", "", "", ""}});
  writeFile(home() / "Config.ini", readFile(home() / "Config.ini") + "Data_Token=amanhã cedo\r\nToken=abc\r\n");
  servico().Timer1Timer();
  const auto erros = linhasLog("erro ao criar ciclo: ");
  ASSERT_EQ(erros.size(), 4u);
  EXPECT_EQ(erros[0], erros[3]);
  EXPECT_NE(erros[0].find("Data_Token"), std::string::npos) << erros[0];
  EXPECT_THAT(plataforma().batches(), IsEmpty());
  EXPECT_EQ(estadoDocumentos().at("D1/0").first, "<null>");
}

TEST_P(CicloTest, AStopRequestEndsThePassAfterTheRowInHandAndStartsNoOtherPass) {
  criaEsquema();
  insere({{"P1", "0", xml("1", "1"), "", "", "", ""},
          {"P2", "0", xml("2", "1"), "", "", "", ""},
          {"P3", "0", xml("3", "1"), "", "", "", ""},
          {"P4", "1", xml("4", "1"), "", "", "", ""}});
  // The stop arrives while the first upload is under way.
  servico().ParadaSolicitada = [this] { return !plataforma().batches().empty(); };
  servico().Timer1Timer();

  const auto docs = estadoDocumentos();
  ASSERT_EQ(plataforma().batches().size(), 1u);
  const std::string enviado = plataforma().batches()[0].fileName;
  int marcados = 0;
  for (const auto& [chave, estado] : docs) {
    if (estado.first == "I") {
      ++marcados;
      EXPECT_EQ(chave.substr(0, chave.find('/')) + ".xml", enviado);
    }
  }
  EXPECT_EQ(marcados, 1);  // committed before the pass ended
  EXPECT_EQ(docs.at("P4/1").first, "<null>");
  EXPECT_THAT(linhasLog("Desconectou"), ElementsAre("Desconectou o Banco ciclo: 1"));
  EXPECT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(ERP, CicloTest,
                         ::testing::Values(&backendPG(), &backendFBServidor(), &backendFBEmbarcado()),
                         nomeDoBackend);

}  // namespace norva::testing
