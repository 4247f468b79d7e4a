// The document flows when the data or the platform misbehave: a document
// stored twice, a mark that fails after the platform accepted the upload, a
// kill in the pause after a verdict, settlements the platform refuses, status
// answers without a verdict or still in processing, NULL amounts, and batch
// ids the ERP column cannot hold. Each case on real ERP databases against the
// platform stand-in, over as many passes as it takes to show what is left.
#include "tests/e2e/FluxosFixture.h"

#include "api/Espera.h"
#include "service/comandos/ComandoHealth.h"
#include "service/comandos/ComandoStatus.h"
#include "tests/service/LeituraProm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

namespace norva::testing {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using Json = nlohmann::json;

class FalhasFluxosTest : public FluxosFixture {
 protected:
  // The route answers `status` with `corpo` as it stands, for the one file.
  void responde(sandbox::Route rota, const std::string& arquivo, int status, const std::string& corpo) {
    sandbox::Fault f;
    f.kind = sandbox::Fault::Kind::Body;
    f.status = status;
    f.message = corpo;
    plataforma().setFault(rota, f, arquivo);
  }
  void respondeStatus(sandbox::Route rota, int status) {
    sandbox::Fault f;
    f.kind = sandbox::Fault::Kind::Status;
    f.status = status;
    plataforma().setFault(rota, f);
  }

  // The UPDATE that marks a row of `tabela` "I" fails `vezes` times where
  // `condicao` holds for the new row, as a lock conflict with an ERP user
  // would make it fail. The count lives in a sequence, which a rolled-back
  // statement does not take back.
  void falhaMarca(const std::string& tabela, const std::string& condicao, int vezes) {
    const std::string n = std::to_string(++gatilhos_);
    const std::string seq = "FALHAS_" + n;
    if (pg()) {
      if (gatilhos_ == 1) {
        executa({"CREATE FUNCTION NORVA_FALHA_MARCA() RETURNS trigger AS $$ BEGIN "
                 "IF NEW.STATUS_DOMINIO = 'I' AND nextval(TG_ARGV[0]) <= CAST(TG_ARGV[1] AS INTEGER) THEN "
                 "RAISE EXCEPTION 'conflito de bloqueio simulado' USING ERRCODE = '55P03'; END IF; "
                 "RETURN NEW; END $$ LANGUAGE plpgsql"});
      }
      executa({"CREATE SEQUENCE " + seq,
               "CREATE TRIGGER TG_FALHA_" + n + " BEFORE UPDATE ON " + tabela + " FOR EACH ROW WHEN (" + condicao +
                   ") EXECUTE PROCEDURE NORVA_FALHA_MARCA('" + base::asciiLower(seq) + "', '" +
                   std::to_string(vezes) + "')"});
    } else {
      if (gatilhos_ == 1) executa({"CREATE EXCEPTION CONFLITO_SIMULADO 'conflito de bloqueio simulado'"});
      executa({"CREATE SEQUENCE " + seq,
               "CREATE TRIGGER TG_FALHA_" + n + " FOR " + tabela + " BEFORE UPDATE AS BEGIN IF (" + condicao +
                   " AND NEW.STATUS_DOMINIO = 'I' AND GEN_ID(" + seq + ", 1) <= " + std::to_string(vezes) +
                   ") THEN EXCEPTION CONFLITO_SIMULADO; END"});
    }
  }

  // STATUS_DOMINIO and PROTOCOLO_DOMINIO of every document row with that key.
  Linhas linhasDoDocumento(const std::string& chave) {
    return consulta("SELECT STATUS_DOMINIO, PROTOCOLO_DOMINIO FROM NOTA_XML_01 WHERE CHAVE = " +
                    base::sqlQuote(chave));
  }
  int lotesDe(const std::string& arquivo) {
    const auto b = plataforma().batches();
    return static_cast<int>(std::count_if(b.begin(), b.end(), [&](const auto& x) { return x.fileName == arquivo; }));
  }
  std::vector<std::string> linhasCom(const std::string& trecho) {
    std::vector<std::string> r;
    for (auto& l : linhasLog()) {
      if (l.find(trecho) != std::string::npos) r.push_back(l);
    }
    return r;
  }
  const service::ResultadoPasso& ultimoPasso() { return servico().estado().monitoramento.ultimoTick.passos.back(); }

  // Every row a pass finishes is durable on its own, and nothing of a row
  // it does not finish, whether or not LOG_INTEGRACAO exists: the log row
  // commits the walk's transaction too, so with the table a row's work is
  // durable at its log row, and without it only its own commit makes it so.
  // At each pause after a row, another connection sees every batch the
  // platform accepted marked on its row, every verdict asked for written,
  // and (with the table) the log row of every upload; a pass that an error
  // ends keeps the rows before it and nothing of the row in hand.
  void cadaLinhaDuravelPorSiSo(bool comLog) {
    notaComReceberEOutraRejeitada(comLog);
    const auto marcadosCom = [&](const std::string& id) {
      int n = 0;
      for (const char* tabela : {"NOTA_XML_01", "RECEBER_01"}) {
        n += std::stoi(consulta(std::string("SELECT COUNT(*) FROM ") + tabela + " WHERE PROTOCOLO_DOMINIO = " +
                                base::sqlQuote(id))
                           .at(0)
                           .at(0));
      }
      return n;
    };
    std::vector<std::string> abertos;
    int pausas = 0;
    auto confere = [&] {
      ++pausas;
      int uploads = 0;
      for (const auto& b : plataforma().batches()) {
        if (marcadosCom(b.id) == 0) abertos.push_back("pause " + std::to_string(pausas) + ": " + b.fileName + " not marked");
        uploads += b.content.find("<Baixas") == std::string::npos;
      }
      for (const auto& r : plataforma().requests()) {
        if (r.method != "GET" || !r.path.starts_with("/invoice/v3/batches/")) continue;
        const std::string id = r.path.substr(20);
        for (const char* tabela : {"NOTA_XML_01", "RECEBER_01"}) {
          if (consulta(std::string("SELECT COUNT(*) FROM ") + tabela + " WHERE STATUS_DOMINIO = 'I' AND " +
                       "PROTOCOLO_DOMINIO = " + base::sqlQuote(id))
                  .at(0)
                  .at(0) != "0")
            abertos.push_back("pause " + std::to_string(pausas) + ": verdict on " + id + " not written");
        }
      }
      if (comLog && static_cast<int>(logERP("Envio de XML").size()) != uploads) {
        abertos.push_back("pause " + std::to_string(pausas) + ": " + std::to_string(uploads) + " uploads, " +
                          std::to_string(logERP("Envio de XML").size()) + " log rows");
      }
    };
    {
      base::Runtime r = base::runtime();
      r.sleeper = std::make_shared<PausaQueConfere>(confere);
      const base::RuntimeScope escopo(r);
      // Uploads; the verdicts and the settlement; the settlement's verdict.
      for (int i = 0; i < 3; ++i) servico().CriaCiclo("0");
    }
    EXPECT_EQ(estadoDocumentos().at("K1/0").first, "S");
    EXPECT_EQ(estadoDocumentos().at("K2/0").first, "E");
    EXPECT_EQ(receberes().at("1/1").first, "S");
    EXPECT_GE(pausas, 4);
    EXPECT_THAT(abertos, IsEmpty());

    // The mark of K4 never goes through: the pass ends on it after its last
    // try. Whatever it uploaded before is marked (and logged); of K4 nothing
    // is, though the platform has its batch.
    notaSaida("K3", "0", "3", "V3");
    notaSaida("K4", "0", "4", "V4");
    falhaMarca("NOTA_XML_01", "NEW.CHAVE = 'K4'", 1000);
    servico().CriaCiclo("0");
    EXPECT_THAT(linhasLog("erro ao criar ciclo"), ElementsAre(HasSubstr("conflito de bloqueio simulado")));
    EXPECT_EQ(lotesDe("K4.xml"), 1);
    EXPECT_EQ(estadoDocumentos().at("K4/0"), Estado("<null>", "<null>"));
    for (const auto& b : plataforma().batches()) {
      if (b.fileName != "K4.xml") {
        EXPECT_EQ(marcadosCom(b.id), 1) << b.fileName;
      }
    }
    if (comLog) {
      const Linhas envios = logERP("Envio de XML");
      EXPECT_EQ(envios.size(), static_cast<std::size_t>(lotesDe("K1.xml") + lotesDe("K2.xml") + lotesDe("K3.xml")));
      for (const auto& l : envios) EXPECT_FALSE(l.at(1).ends_with(": K4")) << l.at(1);
    }
  }

 private:
  int gatilhos_ = 0;
};

TEST_P(FalhasFluxosTest, ADocumentStoredTwiceIsUploadedOnceAndWhatHangsOnItIsSentOnce) {
  criaFinanceiro();
  notaSaida("K1", "0", "1", "V1");
  insere({{"K1", "0", xml("1", "1"), "", "", "", ""}});  // the same document stored again
  receber({"1/1", "1"});
  notaEntrada("N1", "1", "400");
  insere({{"N1", "1", xml("400", "2"), "", "", "", ""}});
  pagar({"AP1", "400", "400/1"});

  // Tick 1: each document goes up once and both of its rows hold that batch.
  servico().CriaCiclo("0");
  servico().CriaCiclo("1");
  EXPECT_EQ(lotesDe("K1.xml"), 1);
  EXPECT_EQ(lotesDe("N1.xml"), 1);
  EXPECT_EQ(linhasDoDocumento("K1"), (Linhas{{"I", lote("K1.xml")}, {"I", lote("K1.xml")}}));
  EXPECT_EQ(linhasDoDocumento("N1"), (Linhas{{"I", lote("N1.xml")}, {"I", lote("N1.xml")}}));

  // Tick 2: confirmed once; the receivable and the payable, reached through
  // both rows, are sent once.
  servico().CriaCiclo("0");
  servico().CriaCiclo("1");
  EXPECT_EQ(linhasDoDocumento("K1"), (Linhas{{"S", lote("K1.xml")}, {"S", lote("K1.xml")}}));
  EXPECT_EQ(receberes().at("1/1"), Estado("I", lote("1_1.xml")));
  EXPECT_EQ(pagares().at("AP1"), Estado("I", lote("AP1.xml")));
  EXPECT_EQ(lotesDe("1_1.xml"), 1);
  EXPECT_EQ(lotesDe("AP1.xml"), 1);

  // Tick 3: the settlements are confirmed once.
  servico().CriaCiclo("0");
  servico().CriaCiclo("1");
  EXPECT_EQ(receberes().at("1/1").first, "S");
  EXPECT_EQ(pagares().at("AP1").first, "S");
  EXPECT_THAT(linhasLog("Enviado o XML (RECEBER)"), ElementsAre("Enviado o XML (RECEBER): NUMERO=1/1"));
  EXPECT_THAT(linhasLog("Enviado o XML (APAGAR)"), ElementsAre("Enviado o XML (APAGAR): NUMERO=AP1"));
  EXPECT_THAT(linhasLog("Confirmado o recebimento"),
              ElementsAre("Confirmado o recebimento do XML(NOTAS SAIDA) - CHAVE: K1",
                          "Confirmado o recebimento do XML(NOTAS ENTRADA) - CHAVE: N1",
                          "Confirmado o recebimento do XML (RECEBER): 1/1",
                          "Confirmado o recebimento do XML (PAGAR NOTAS ENTRADA): AP1"));
  // Each second row the server delivered is named in the log. A PostgreSQL
  // cursor reads as of its opening and delivers them all; a Firebird cursor
  // may already see the first row's mark on the second and pass it over.
  const std::vector<std::string> repetidos{
      "XML(NOTAS SAIDA) CHAVE=K1 repetido na seleção: já enviado neste ciclo",
      "XML(NOTAS ENTRADA) CHAVE=N1 repetido na seleção: já enviado neste ciclo",
      "XML(NOTAS SAIDA) CHAVE=K1 repetido na seleção: já consultado neste ciclo",
      "XML(NOTAS ENTRADA) CHAVE=N1 repetido na seleção: já consultado neste ciclo",
      "XML (RECEBER) NUMERO=1/1 repetido na seleção: já enviado neste ciclo",
      "XML (APAGAR NOTAS ENTRADA) NUMERO=AP1 repetido na seleção: já enviado neste ciclo",
      "XML (RECEBER) NUMERO=1/1 repetido na seleção: já consultado neste ciclo",
      "XML (APAGAR NOTAS ENTRADA) NUMERO=AP1 repetido na seleção: já consultado neste ciclo"};
  if (pg()) {
    EXPECT_THAT(linhasCom("repetido"), ::testing::UnorderedElementsAreArray(repetidos));
  } else {
    EXPECT_THAT(linhasCom("repetido"), ::testing::IsSubsetOf(repetidos));
  }
  // What monitoring counts agrees: one of each.
  for (const char* t : {"0", "1"}) {
    const flows::ContagemFluxo& c = servico().estado().monitoramento.totais.at(t).contagem;
    EXPECT_EQ(c, (flows::ContagemFluxo{1, 1, 0, 1, 1, 0})) << t;
  }
  EXPECT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());
}

TEST_P(FalhasFluxosTest, AMarkThatFailsIsTriedAgainBeforeTheWalkEndsSoNothingIsSentTwice) {
  criaFinanceiro();
  notaSaida("K1", "0", "1", "V1", "S", "LOTE-K1");
  receber({"1/1", "1"});
  receber({"1/2", "1"});
  insere({{"N1", "0", xml("2", "1"), "", "", "", ""}, {"N2", "0", xml("3", "1"), "", "", "", ""}});
  falhaMarca("RECEBER_01", "NEW.NUMERO = '1/1'", 2);
  falhaMarca("NOTA_XML_01", "NEW.CHAVE = 'N1'", 2);

  servico().CriaCiclo("0");
  EXPECT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());
  EXPECT_EQ(receberes().at("1/1"), Estado("I", lote("1_1.xml")));
  EXPECT_EQ(receberes().at("1/2"), Estado("I", lote("1_2.xml")));
  EXPECT_EQ(estadoDocumentos().at("N1/0"), Estado("I", lote("N1.xml")));
  EXPECT_EQ(estadoDocumentos().at("N2/0"), Estado("I", lote("N2.xml")));
  const auto falhas = linhasLog("Erro ao gravar o protocolo");
  const std::string receber = "Erro ao gravar o protocolo do XML (RECEBER) NUMERO=1/1 ";
  const std::string documento = "Erro ao gravar o protocolo do XML(NOTAS SAIDA) CHAVE=N1 ";
  EXPECT_THAT(falhas, ElementsAre(AllOf(StartsWith(receber + "(tentativa 1 de 3): "),
                                        HasSubstr("conflito de bloqueio simulado")),
                                  StartsWith(receber + "(tentativa 2 de 3): "),
                                  StartsWith(documento + "(tentativa 1 de 3): "),
                                  StartsWith(documento + "(tentativa 2 de 3): ")));
  EXPECT_THAT(linhasLog("Enviado o XML (RECEBER)"),
              UnorderedElementsAre("Enviado o XML (RECEBER): NUMERO=1/1", "Enviado o XML (RECEBER): NUMERO=1/2"));
  EXPECT_THAT(linhasLog("Enviado o XML(NOTAS SAIDA)"),
              UnorderedElementsAre("Enviado o XML(NOTAS SAIDA): CHAVE=N1, NOTA=000002",
                                   "Enviado o XML(NOTAS SAIDA): CHAVE=N2, NOTA=000003"));
  EXPECT_EQ(ultimoPasso().contagem.baixasEnviadas, 2);
  EXPECT_EQ(ultimoPasso().contagem.documentosEnviados, 2);
  // A second try waits a second, through the seam.
  const auto p = sleeper().pauses();
  EXPECT_EQ(std::count(p.begin(), p.end(), std::chrono::milliseconds(1000)), 4);

  // The next pass sends nothing again: it confirms.
  servico().CriaCiclo("0");
  for (const char* a : {"1_1.xml", "1_2.xml", "N1.xml", "N2.xml"}) EXPECT_EQ(lotesDe(a), 1) << a;
  EXPECT_EQ(estadoDocumentos().at("N1/0").first, "S");
  EXPECT_EQ(receberes().at("1/1").first, "S");

  // A mark that never goes through ends the pass after its last try, as an
  // error would; the document stays pending.
  insere({{"N3", "0", xml("4", "1"), "", "", "", ""}});
  falhaMarca("NOTA_XML_01", "NEW.CHAVE = 'N3'", 1000);
  servico().CriaCiclo("0");
  EXPECT_THAT(linhasLog("Erro ao gravar o protocolo do XML(NOTAS SAIDA) CHAVE=N3"), SizeIs(3));
  EXPECT_THAT(linhasLog("erro ao criar ciclo"), ElementsAre(HasSubstr("conflito de bloqueio simulado")));
  EXPECT_EQ(estadoDocumentos().at("N3/0"), Estado("<null>", "<null>"));
}

TEST_P(FalhasFluxosTest, EveryVerdictIsCommittedBeforeThePauseThatFollowsIt) {
  criaFinanceiro();
  notaSaida("K1", "0", "1", "V1");
  receber({"1/1", "1"});
  receber({"1/2", "1"});
  notaSaida("R1", "0", "2", "V2");
  notaEntrada("N1", "1", "400");
  pagar({"AP1", "400", "400/1"});
  plataforma().setVerdict("R1.xml", "E7", "Nota denegada");
  plataforma().setVerdict("1_2.xml", "E5", "Titulo desconhecido");
  plataforma().setVerdict("AP1.xml", "E3", "Titulo desconhecido");

  // At every pause, each row the platform gave its verdict on is out of "I"
  // for another connection: a kill there loses nothing and logs nothing twice.
  std::vector<std::string> abertos;
  auto confere = [&] {
    for (const auto& r : plataforma().requests()) {
      if (r.method != "GET" || !r.path.starts_with("/invoice/v3/batches/")) continue;
      const std::string id = r.path.substr(20);
      for (const char* tabela : {"NOTA_XML_01", "RECEBER_01", "PAGTO_01"}) {
        const auto l = consulta(std::string("SELECT COUNT(*) FROM ") + tabela + " WHERE STATUS_DOMINIO = 'I' AND " +
                                "PROTOCOLO_DOMINIO = " + base::sqlQuote(id));
        if (l.at(0).at(0) != "0") abertos.push_back(std::string(tabela) + " " + id);
      }
    }
  };
  base::Runtime r = base::runtime();
  r.sleeper = std::make_shared<PausaQueConfere>(confere);
  const base::RuntimeScope escopo(r);
  for (int i = 0; i < 3; ++i) {
    servico().CriaCiclo("0");
    servico().CriaCiclo("1");
  }
  EXPECT_EQ(estadoDocumentos().at("R1/0").first, "E");
  EXPECT_EQ(receberes().at("1/2").first, "E");
  EXPECT_EQ(pagares().at("AP1").first, "E");
  EXPECT_EQ(receberes().at("1/1").first, "S");

  // Without the log table, whose rows commit too, the row's own commit is
  // the only one: a confirmation as well as a rejection.
  executa({"DROP TABLE LOG_INTEGRACAO"});
  notaSaida("K2", "0", "3", "V3");
  notaSaida("R2", "0", "4", "V4");
  plataforma().setVerdict("R2.xml", "E9", "Nota denegada");
  servico().CriaCiclo("0");
  servico().CriaCiclo("0");
  EXPECT_EQ(estadoDocumentos().at("K2/0").first, "S");
  EXPECT_EQ(estadoDocumentos().at("R2/0").first, "E");
  EXPECT_THAT(abertos, IsEmpty());
  EXPECT_THAT(linhasLog("Recebimento do XML(NOTAS SAIDA)"),
              ElementsAre("Recebimento do XML(NOTAS SAIDA) CHAVE:R1 rejeitado: Codigo:E7 Mensagem: Nota denegada"));
}

TEST_P(FalhasFluxosTest, EachRowIsDurableOnItsOwnWithTheLogTable) { cadaLinhaDuravelPorSiSo(true); }

TEST_P(FalhasFluxosTest, EachRowIsDurableOnItsOwnWithoutTheLogTable) { cadaLinhaDuravelPorSiSo(false); }

TEST_P(FalhasFluxosTest, ASettlementRefusedAsBadIsLoggedWithItsTitleAndTheOthersAreStillSent) {
  criaFinanceiro();
  notaSaida("K1", "0", "1", "V1", "S", "LOTE-K1");
  receber({"1/1", "1"});
  receber({"1/2", "1"});
  receber({"1/3", "1"});
  receber({"1/\x01", "1"});  // its control character is dropped from the document: it is sent
  responde(sandbox::Route::Upload, "1_2.xml", 400, R"({"status":{"code":"E400","message":"Título já baixado"}})");

  servico().CriaCiclo("0");
  auto r = receberes();
  EXPECT_EQ(r.at("1/1"), Estado("I", lote("1_1.xml")));
  EXPECT_EQ(r.at("1/3"), Estado("I", lote("1_3.xml")));
  EXPECT_EQ(r.at("1/2"), Estado("<null>", "<null>"));
  EXPECT_EQ(r.at("1/\x01").first, "I");
  EXPECT_THAT(linhasLog("Erro ao Enviar XML (RECEBER)"),
              ElementsAre("Erro ao Enviar XML (RECEBER): NUMERO=1/2 - HTTP/1.1 400 Bad Request - Título já baixado"));
  EXPECT_THAT(logERP("Envio de XML (RECEBER)"),
              Contains(ElementsAre("1/2", "Erro ao Enviar XML (RECEBER): NUMERO=1/2 - HTTP/1.1 400 Bad Request - "
                                          "Título já baixado",
                                   "2")));
  EXPECT_THAT(arquivosXml(), IsEmpty());
  EXPECT_FALSE(ultimoPasso().falhou) << "no walk ended";

  // A refusal of the exchange itself (credentials, outage) still ends the
  // walk, and then the pass counts as failed; any other refusal of one
  // document does not. A request to wait (429, 503) ends the walk too, but
  // fails nothing: the platform is working, and the rows go at its time.
  const struct {
    int status;
    bool continua;
    bool falha;
  } casos[] = {{400, true, false},  {404, true, false},  {409, true, false},  {413, true, false},
               {422, true, false},  {401, false, true},  {403, false, true},  {429, false, false},
               {500, false, true},  {502, false, true},  {503, false, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.status);
    executa({"UPDATE RECEBER_01 SET STATUS_DOMINIO = NULL, PROTOCOLO_DOMINIO = NULL"});
    plataforma().clearFaults();
    respondeStatus(sandbox::Route::Upload, c.status);
    const int antes = uploadsDeBaixa();
    servico().CriaCiclo("0");
    EXPECT_EQ(uploadsDeBaixa() - antes, c.continua ? 4 : 1);
    EXPECT_EQ(ultimoPasso().falhou, c.falha);
    for (const auto& [n, e] : receberes()) EXPECT_EQ(e, Estado("<null>", "<null>")) << n;
    if (c.status == 429 || c.status == 503) clock().advance(api::kEsperaMaxima);  // the wait asked for is over
  }
  EXPECT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());
}

TEST_P(FalhasFluxosTest, AStatusAnswerWithoutAVerdictLeavesItsRowSentAndThePassGoesOn) {
  criaFinanceiro();
  const std::vector<std::pair<std::string, std::string>> respostas{
      {"D1", R"({"id":"x","filesExpanded":[{"fileName":"D1.xml"}]})"},  // no apiStatus
      {"D2", R"({"message":"Too Many Requests"})"},                    // a gateway's answer
      {"D3", R"({"filesExpanded":[{"apiStatus":{"message":"sem codigo"}}]})"},
      {"D4", R"({"filesExpanded":[]})"},
      {"D5", R"({"id":"x","status":{"code":"SA2"}})"},
      {"D6", R"({"filesExpanded":[{"apiStatus":{"code":"SA2"}}]})"},  // no message
      {"D7", "<html>502 Bad Gateway</html>"},
  };
  int n = 0;
  for (const auto& [chave, corpo] : respostas) insere({{chave, "1", xml(std::to_string(++n), "2"), "", "", "", ""}});
  notaSaida("K1", "0", "1", "V1", "S", "LOTE-K1");
  receber({"1/1", "1"});
  servico().CriaCiclo("1");
  servico().CriaCiclo("0");
  for (const auto& [chave, corpo] : respostas) responde(sandbox::Route::Status, chave + ".xml", 200, corpo);
  responde(sandbox::Route::Status, "1_1.xml", 200, R"({"message":"Too Many Requests"})");
  insere({{"NOVO", "1", xml("20", "2"), "", "", "", ""}});

  servico().CriaCiclo("1");
  servico().CriaCiclo("0");
  const auto docs = estadoDocumentos();
  for (const auto& [chave, corpo] : respostas) {
    EXPECT_EQ(docs.at(chave + "/1"), Estado("I", lote(chave + ".xml"))) << corpo;
    EXPECT_THAT(linhasLog("Recebimento do XML(NOTAS ENTRADA) CHAVE=" + chave + " pendente, resposta sem status: "),
                SizeIs(1))
        << corpo;
  }
  EXPECT_EQ(docs.at("NOVO/1"), Estado("I", lote("NOVO.xml"))) << "the pass went on to its uploads";
  EXPECT_EQ(receberes().at("1/1"), Estado("I", lote("1_1.xml")));
  EXPECT_THAT(linhasLog("Recebimento do XML (RECEBER)"),
              ElementsAre(StartsWith("Recebimento do XML (RECEBER) NUMERO=1/1 pendente, resposta sem status: ")));
  EXPECT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());
  EXPECT_THAT(linhasCom("rejeitado"), IsEmpty());
  EXPECT_EQ(logERP("Confirmacao de recebimento do XML (NOTAS)"), Linhas{});

  // Once the platform answers, they are confirmed.
  plataforma().clearFaults();
  servico().CriaCiclo("1");
  servico().CriaCiclo("0");
  for (const auto& [chave, corpo] : respostas) EXPECT_EQ(estadoDocumentos().at(chave + "/1").first, "S") << chave;
  EXPECT_EQ(receberes().at("1/1").first, "S");
}

TEST_P(FalhasFluxosTest, ASettledTitleWithANullAmountIsSentAndNoLongerCountedPending) {
  criaFinanceiro();
  notaSaida("K1", "0", "1", "V1", "S", "LOTE-K1");
  receber({"1/1", "1"});
  receber({"1/2", "1"});
  notaEntrada("N1", "1", "400", "S", "LOTE-N1");
  pagar({"AP1", "400", "400/1"});
  pagar({"AP2", "400", "400/2"});
  notaEntrada("N2", "2", "500", "S", "LOTE-N2");
  pagar({"AP3", "500", "500/1"});
  pagar({"APG", "500", "500/2", "G", "AP3"});
  executa({"UPDATE RECEBER_01 SET JUROS = NULL WHERE NUMERO = '1/1'",
           "UPDATE RECEBER_01 SET DESCONTO = NULL, VAL_DEV = NULL WHERE NUMERO = '1/2'",
           "UPDATE PAGTO_01 SET JUROS = NULL WHERE NUM_AP = 'AP1'",
           "UPDATE PAGTO_01 SET DESCONTO = NULL, VAL_DEV = NULL WHERE NUM_AP = 'AP2'",
           // the "G" payable is settled through AP3
           "UPDATE PAGTO_01 SET VAL_DEV = NULL, JUROS = NULL WHERE NUM_AP = 'AP3'"});

  servico().CriaCiclo("0");
  servico().CriaCiclo("1");
  servico().CriaCiclo("2");
  for (const auto& [n, e] : receberes()) EXPECT_EQ(e, Estado("I", lote(base::replaceAll(n, "/", "_") + ".xml"))) << n;
  for (const auto& [n, e] : pagares()) EXPECT_EQ(e, Estado("I", lote(n + ".xml"))) << n;
  EXPECT_THAT(conteudos().at("1_1.xml"), HasSubstr("<juros>0</juros>"));

  std::ostringstream out, err;
  ASSERT_EQ(service::executaStatus(true, out, err), 0) << err.str();
  const Json s = Json::parse(out.str());
  EXPECT_EQ(s["receivables"]["pending"], 0) << out.str();
  EXPECT_EQ(s["payables"]["pending"], 0) << out.str();

  // A NULL is no payment either: a receivable with nothing paid stays open.
  receber({"1/3", "1"});
  executa({"UPDATE RECEBER_01 SET VALOR_PAGO = NULL WHERE NUMERO = '1/3'"});
  servico().CriaCiclo("0");
  EXPECT_EQ(receberes().at("1/3"), Estado("<null>", "<null>"));
}

TEST_P(FalhasFluxosTest, ABatchStillInProcessingKeepsItsRowSentUntilThePlatformGivesItsVerdict) {
  criaFinanceiro();
  notaSaida("K1", "0", "1", "V1");
  receber({"1/1", "1"});
  plataforma().setProcessing("K1.xml", 1);
  plataforma().setProcessing("1_1.xml", 2);

  servico().CriaCiclo("0");  // up
  servico().CriaCiclo("0");  // still in processing
  EXPECT_EQ(estadoDocumentos().at("K1/0"), Estado("I", lote("K1.xml")));
  EXPECT_EQ(receberes().at("1/1"), Estado("<null>", "<null>"));
  EXPECT_THAT(linhasLog("Recebimento do XML"),
              ElementsAre("Recebimento do XML(NOTAS SAIDA) CHAVE=K1 pendente, lote em processamento"));

  servico().CriaCiclo("0");  // confirmed, and its receivable sent
  EXPECT_EQ(estadoDocumentos().at("K1/0").first, "S");
  EXPECT_EQ(receberes().at("1/1"), Estado("I", lote("1_1.xml")));
  servico().CriaCiclo("0");
  servico().CriaCiclo("0");
  EXPECT_EQ(receberes().at("1/1").first, "I");
  servico().CriaCiclo("0");
  EXPECT_EQ(receberes().at("1/1").first, "S");
  EXPECT_THAT(linhasLog("Recebimento do XML (RECEBER)"),
              ElementsAre("Recebimento do XML (RECEBER) NUMERO=1/1 pendente, lote em processamento",
                          "Recebimento do XML (RECEBER) NUMERO=1/1 pendente, lote em processamento"));
  EXPECT_THAT(linhasCom("rejeitado"), IsEmpty());
  EXPECT_EQ(servico().estado().monitoramento.totais.at("0").contagem, (flows::ContagemFluxo{1, 1, 0, 1, 1, 0}));
}

TEST_P(FalhasFluxosTest, ASettlementErrorLineCarriesThePlatformsReasonAndThePassCountsAsFailed) {
  criaFinanceiro();
  notaSaida("K1", "0", "1", "V1", "S", "LOTE-K1");
  receber({"1/1", "1"});
  receber({"1/2", "1"});
  servico().CriaCiclo("1");  // takes a token: nothing of type "1" to do
  const std::string token = servico().estado().api.token;
  ASSERT_FALSE(token.empty());
  // The reason of an outage, with line breaks, a bell, the token echoed and
  // far too long for a log line.
  const std::string motivo =
      "Serviço indisponível\r\n\ttente mais tarde\a token " + token + " " + std::string(400, 'x');
  sandbox::Fault f;
  f.kind = sandbox::Fault::Kind::Body;
  f.status = 500;
  f.message = Json{{"message", motivo}}.dump();
  plataforma().setFault(sandbox::Route::Upload, f);

  servico().Timer1Timer();
  const auto linhas = linhasLog("Erro ao Enviar XML (RECEBER)");
  ASSERT_THAT(linhas, SizeIs(1));
  const std::string& l = linhas[0];
  const std::string inicio = "Erro ao Enviar XML (RECEBER): HTTP/1.1 500 Internal Server Error - ";
  EXPECT_THAT(l, StartsWith(inicio + "Serviço indisponível   tente mais tarde  token (definido"));
  EXPECT_EQ(l.find(token), std::string::npos) << l;
  EXPECT_FALSE(std::any_of(l.begin(), l.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) << l;
  EXPECT_LE(base::utf16Length(l.substr(inicio.size())), 200u) << l;
  EXPECT_THAT(logERP("Envio de XML (RECEBER)"), ElementsAre(ElementsAre(::testing::_, base::utf16Left(l, 250), "2")));

  // The walk ended on an error: the pass failed, for the health check and
  // the metrics, though nothing left it.
  EXPECT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());
  const Json e = Json::parse(readFile(home() / "Logs" / "estado.json"));
  for (const Json& p : e["passes"]) {
    EXPECT_EQ(p["outcome"], p["type"] == "0" ? "failed" : "ok") << p;
    if (p["type"] == "0") {
      EXPECT_EQ(p["error"], l);
    }
  }
  const Exposicao m = lePromText(readFile(home() / "Logs" / "norva_integra.prom"));
  EXPECT_EQ(m.valor("norva_integra_passes_failed_total{company=\"01\",type=\"0\"}"), 1);
  EXPECT_EQ(servico().estado().passesFalhos, 1);
  std::ostringstream saude;
  EXPECT_EQ(service::executaHealth({}, saude), service::kSaudeAlerta) << saude.str();
  EXPECT_THAT(saude.str(), HasSubstr("1 of 4 passes failed, type 0: " + inicio));
}

TEST_P(FalhasFluxosTest, ABatchIdTheColumnCannotHoldIsTakenAsNoIdAndTheWalkGoesOn) {
  criaFinanceiro();  // PROTOCOLO_DOMINIO: 250 characters for documents, 50 for receivables
  notaSaida("K1", "0", "1", "V1", "S", "LOTE-K1");
  receber({"1/1", "1"});
  receber({"1/2", "1"});
  const std::string cabe(250, 'b');
  const std::vector<std::pair<std::string, std::string>> ids{
      {"B1", std::string(251, 'a')},
      {"B2", std::string("ab\0cd", 5)},
      {"B3", "lote\a"},
      {"B4", cabe},
      {"B5", "lote\xC2\x85"},  // a control character of Unicode's own
      {"B7", "lote-\xC3\xA9"},  // printable: stored as it came
  };
  for (const auto& [chave, id] : ids) {
    insere({{chave, "0", xml("9", "1"), "", "", "", ""}});
    responde(sandbox::Route::Upload, chave + ".xml", 201, Json{{"id", id}}.dump());
  }
  insere({{"B6", "0", xml("9", "1"), "", "", "", ""}});
  responde(sandbox::Route::Upload, "1_1.xml", 201, Json{{"id", std::string(51, 'c')}}.dump());

  servico().CriaCiclo("0");
  EXPECT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());
  const auto docs = estadoDocumentos();
  for (const char* c : {"B1", "B2", "B3", "B5"}) {
    EXPECT_EQ(docs.at(std::string(c) + "/0"), Estado("<null>", "<null>")) << c;
  }
  EXPECT_EQ(docs.at("B4/0"), Estado("I", cabe));
  EXPECT_EQ(docs.at("B7/0"), Estado("I", "lote-\xC3\xA9"));
  EXPECT_EQ(docs.at("B6/0"), Estado("I", lote("B6.xml")));
  EXPECT_EQ(receberes().at("1/1"), Estado("<null>", "<null>"));
  EXPECT_EQ(receberes().at("1/2"), Estado("I", lote("1_2.xml")));
  EXPECT_THAT(linhasLog("Protocolo recusado"),
              UnorderedElementsAre(
                  "Protocolo recusado do XML (RECEBER) NUMERO=1/1: tem 51 caracteres e a coluna comporta 50",
                  "Protocolo recusado do XML(NOTAS SAIDA) CHAVE=B1: tem 251 caracteres e a coluna comporta 250",
                  "Protocolo recusado do XML(NOTAS SAIDA) CHAVE=B2: tem um caractere não imprimível na posição 3",
                  "Protocolo recusado do XML(NOTAS SAIDA) CHAVE=B3: tem um caractere não imprimível na posição 5",
                  "Protocolo recusado do XML(NOTAS SAIDA) CHAVE=B5: tem um caractere não imprimível na posição 5"));
  EXPECT_EQ(ultimoPasso().pendentes, 4);
  EXPECT_THAT(arquivosXml(), IsEmpty());
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(ERP, FalhasFluxosTest,
                         ::testing::Values(&backendPG(), &backendFBServidor(), &backendFBEmbarcado()),
                         nomeDoBackend);

}  // namespace norva::testing
