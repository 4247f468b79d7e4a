// The document flows end to end: documents confirmed or rejected, settled
// receivables and payables sent as settlement documents and confirmed in
// turn, over several passes of the real service against real ERP databases
// and the platform stand-in.
#include "tests/e2e/FluxosFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

namespace norva::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Has no members of its own; INSTANTIATE_TEST_SUITE_P at the end runs every test below once per
// ERP backend, and each test builds its own tables and rows.
class FluxosTest : public FluxosFixture {};

// Of the six receivables of invoice 77, only 77/1, 77/2 and 77/3 are status "N", paid in full and
// have at least one receipt row, so they are the only ones expected to be sent. 77/4 has no
// receipt, 77/5 has 100 of 150.5 paid, and 77/6 has status "X".
TEST_P(FluxosTest, AnInvoiceWithThreeSettledReceivablesIsConfirmedThenSettledThenTheSettlementsConfirmed) {
  criaFinanceiro();
  notaSaida("K77", "0", "77", "V7");
  Receber r1{"77/1", "77"};
  // The receipt rows are inserted out of order; the document's datapagamento must be 2024-03-10,
  // the latest of the three, so insertion order must not matter.
  r1.recebimentos = {"2024-03-08", "2024-03-10", "2024-03-09"};  // the latest is the payment date
  receber(r1);
  Receber r2{"77/2", "77"};
  r2.juros = 3;
  r2.pago = 153.5;
  r2.desconto = 0;
  // An empty vencimento makes data() write NULL into DT_VENCTO; the document later shows it as
  // 1899-12-30.
  r2.vencimento = "";  // no due date: day zero
  receber(r2);
  receber({"77/3", "77"});
  Receber semRecebimento{"77/4", "77"};
  semRecebimento.recebimentos = {};
  receber(semRecebimento);
  Receber aberto{"77/5", "77"};
  aberto.pago = 100;
  receber(aberto);
  Receber outroStatus{"77/6", "77"};
  outroStatus.status = "X";
  receber(outroStatus);

  // Tick 1: the document goes up; nothing can be settled before it is confirmed.
  servico().Timer1Timer();
  // After the first pass the document is "I" and its protocol is the batch id the platform gave
  // K77.xml. No settlement may be uploaded while its invoice is unconfirmed.
  EXPECT_EQ(estadoDocumentos().at("K77/0"), Estado("I", lote("K77.xml")));
  EXPECT_EQ(uploadsDeBaixa(), 0);

  // Tick 2: the document is confirmed, and its settled receivables with a
  // receipt are sent in the same pass.
  const auto pausasAntes = sleeper().pauses().size();
  // The second pass both confirms K77 and sends its receivables, so confirmation comes before the
  // settlement dispatch within one pass.
  servico().Timer1Timer();
  EXPECT_EQ(estadoDocumentos().at("K77/0").first, "S");
  const auto r = receberes();
  EXPECT_EQ(r.at("77/1"), Estado("I", lote("77_1.xml")));
  EXPECT_EQ(r.at("77/2"), Estado("I", lote("77_2.xml")));
  EXPECT_EQ(r.at("77/3"), Estado("I", lote("77_3.xml")));
  // The three rows left out keep STATUS_DOMINIO and PROTOCOLO_DOMINIO NULL, which the reader
  // returns as "<null>"; the stream message names the failing row.
  for (const char* n : {"77/4", "77/5", "77/6"}) EXPECT_EQ(r.at(n), Estado("<null>", "<null>")) << n;
  EXPECT_EQ(uploadsDeBaixa(), 3);
  const auto c = conteudos();
  // Checks the whole document for 77/1 byte for byte. The customer CNPJ "98.765.432/0001-10"
  // appears digits only as 98765432000110, and "77/1" becomes titulo 77-1. valorrecebido is
  // VALOR_PAGO (150.5). juros prints as 0, while multa and outras are fixed at 0.00. The document
  // ends in CRLF.
  EXPECT_EQ(c.at("77_1.xml"),
            kAbertura +
                "<cnpj>12345678000195</cnpj><tipo>2</tipo><modelo>55</modelo><serie>1</serie><numero>77</numero>"
                "<datavencimento>2024-03-05</datavencimento><datapagamento>2024-03-10</datapagamento>"
                "<valorrecebido>150.5</valorrecebido><juros>0</juros><multa>0.00</multa><desconto>2.25</desconto>"
                "<outras>0.00</outras><fornecedor>98765432000110</fornecedor><titulo>77-1</titulo>" +
                kFecho + "\r\n");
  // For 77/2 the NULL due date comes out as 1899-12-30, and juros 3, paid 153.5 and discount 0 are
  // carried from its own row.
  EXPECT_THAT(c.at("77_2.xml"), ::testing::HasSubstr("<datavencimento>1899-12-30</datavencimento>"
                                                     "<datapagamento>2024-03-10</datapagamento>"
                                                     "<valorrecebido>153.5</valorrecebido><juros>3</juros>"
                                                     "<multa>0.00</multa><desconto>0</desconto>"));
  // The confirmation line in the service log carries the invoice key; the three send lines may
  // come in any order.
  EXPECT_THAT(linhasLog("Confirmado o recebimento"),
              ElementsAre("Confirmado o recebimento do XML(NOTAS SAIDA) - CHAVE: K77"));
  EXPECT_THAT(linhasLog("Enviado o XML (RECEBER)"),
              UnorderedElementsAre("Enviado o XML (RECEBER): NUMERO=77/1", "Enviado o XML (RECEBER): NUMERO=77/2",
                                   "Enviado o XML (RECEBER): NUMERO=77/3"));
  // In LOG_INTEGRACAO the confirmation is keyed "000077", invoice 77 padded to six digits, with
  // status "1" for success.
  EXPECT_EQ(logERP("Confirmacao de recebimento do XML (NOTAS SAIDA)"),
            (Linhas{{"000077", "Confirmado o recebimento do XML(NOTAS SAIDA) - CHAVE: K77", "1"}}));
  EXPECT_EQ(logERP("Envio de XML (RECEBER)"), (Linhas{{"77/1", "Enviado o XML (RECEBER): NUMERO=77/1", "1"},
                                                      {"77/2", "Enviado o XML (RECEBER): NUMERO=77/2", "1"},
                                                      {"77/3", "Enviado o XML (RECEBER): NUMERO=77/3", "1"}}));
  // One pause for the confirmed document and one per settlement sent.
  EXPECT_EQ(sleeper().pauses().size() - pausasAntes, 4u);
  // The upload files written during the pass must all be gone once it ends.
  EXPECT_THAT(arquivosXml(), IsEmpty());

  // Tick 3: the settlements are confirmed; nothing is sent again.
  servico().Timer1Timer();
  // The third pass reads the batch status of each settlement and marks all three "S".
  for (const char* n : {"77/1", "77/2", "77/3"}) EXPECT_EQ(receberes().at(n).first, "S") << n;
  // The upload count stays at 3, so a settlement in "I" is only queried and never sent again.
  EXPECT_EQ(uploadsDeBaixa(), 3);
  EXPECT_THAT(linhasLog("Confirmado o recebimento do XML (RECEBER)"),
              UnorderedElementsAre("Confirmado o recebimento do XML (RECEBER): 77/1",
                                   "Confirmado o recebimento do XML (RECEBER): 77/2",
                                   "Confirmado o recebimento do XML (RECEBER): 77/3"));
  // logERP matches EVENTO exactly; settlement confirmations use this event and describe the row as
  // "NUMERO: 77/1".
  EXPECT_EQ(logERP("Confirmacao de recebimento do XML"),
            (Linhas{{"77/1", "Confirmado o recebimento do XML (RECEBER) NUMERO: 77/1", "1"},
                    {"77/2", "Confirmado o recebimento do XML (RECEBER) NUMERO: 77/2", "1"},
                    {"77/3", "Confirmado o recebimento do XML (RECEBER) NUMERO: 77/3", "1"}}));
  // No pass may end in the cycle-level error.
  EXPECT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());
}

// The NFC-e K9 (type "3") is already confirmed with protocol LOTE-K9. Its receivables are the ones
// whose FATURA is "V9C", found through its seller code V9. 99/1 matches the invoice number, but
// that link is only followed for NF-e.
TEST_P(FluxosTest, AnNfceFindsItsReceivablesThroughTheSellerCodeAndARejectedSettlementIsLogged) {
  criaFinanceiro();
  notaSaida("K9", "3", "99", "V9", "S", "LOTE-K9");
  receber({"9/1", "V9C"});
  receber({"9/2", "V9C"});
  receber({"99/1", "99"});  // the bill number leads to NF-e receivables only
  // Only 9_2.xml gets a rejection; the accented message is expected in the logs without accents.
  plataforma().setVerdict("9_2.xml", "E31", "Título não encontrado");

  // A type "0" pass must send nothing here, because the only confirmed invoice is an NFC-e.
  servico().CriaCiclo("0");  // an NF-e pass does not look at NFC-e receivables
  EXPECT_EQ(uploadsDeBaixa(), 0);

  // Both V9C receivables go up in one type "3" pass, each with the batch id of its own file.
  servico().CriaCiclo("3");
  auto r = receberes();
  EXPECT_EQ(r.at("9/1"), Estado("I", lote("9_1.xml")));
  EXPECT_EQ(r.at("9/2"), Estado("I", lote("9_2.xml")));
  EXPECT_EQ(r.at("99/1"), Estado("<null>", "<null>"));
  // The NFC-e settlement carries modelo 65, where the NF-e documents above carry 55.
  EXPECT_THAT(conteudos().at("9_1.xml"), ::testing::HasSubstr("<tipo>2</tipo><modelo>65</modelo><serie>1</serie>"
                                                              "<numero>99</numero>"));

  // The next pass confirms 9/1 as "S" and marks 9/2 "E". The rejection row in LOG_INTEGRACAO gets
  // status "2" under the same event as confirmations.
  servico().CriaCiclo("3");
  r = receberes();
  EXPECT_EQ(r.at("9/1").first, "S");
  EXPECT_EQ(r.at("9/2").first, "E");
  EXPECT_THAT(linhasLog("Recebimento do XML"),
              ElementsAre("Recebimento do XML rejeitado: Codigo:E31 Mensagem: Titulo nao encontrado"));
  EXPECT_EQ(logERP("Confirmacao de recebimento do XML"),
            (Linhas{{"9/1", "Confirmado o recebimento do XML (RECEBER) NUMERO: 9/1", "1"},
                    {"9/2", "Recebimento do XML (RECEBER) rejeitado: Codigo:E31 Mensagem: Titulo nao encontrado",
                     "2"}}));
}

// Pagar fields in order are NUM_AP, DOCTO and DUPLI, then STATUS and NRBANCO. A "G" payable names
// its settling payable in NRBANCO.
TEST_P(FluxosTest, GPayablesAreSentAndConfirmedOnlyWithCteWithTheirOwnAmountsAndTheSettlingPayablesDate) {
  criaFinanceiro();
  // An incoming NF-e with a payable of its own and a "G" payable.
  notaEntrada("N1", "1", "400", "S", "LOTE-N1");
  Pagar b1{"B1", "400", "400/1"};
  pagar(b1);
  // BG is a "G" payable of the NF-e whose NRBANCO points to B1.
  Pagar bg{"BG", "400", "400/2", "G", "B1"};
  pagar(bg);
  // A CT-e with the same.
  notaEntrada("N2", "2", "500", "S", "LOTE-N2");
  Pagar ap1{"AP1", "500", "500/1"};
  // AP1 has two entries, and its latest date, 2024-04-05, becomes APG's datapagamento.
  ap1.lancamentos = {"2024-04-02", "2024-04-05"};
  pagar(ap1);
  // APG gets amounts and a due date different from the defaults, so the document must show APG's
  // own values rather than AP1's.
  Pagar apg{"APG", "500", "500/2", "G", "AP1"};
  apg.valor = 100;
  apg.pago = 90;
  apg.juros = 1.5;
  apg.desconto = 11.5;
  apg.vencimento = "2024-04-10";
  apg.lancamentos = {"2024-01-01"};  // its own entries do not count
  pagar(apg);

  // An NF-e pass (type "1") sends B1 but never the "G" payable BG.
  servico().CriaCiclo("1");
  EXPECT_EQ(pagares().at("B1"), Estado("I", lote("B1.xml")));
  EXPECT_EQ(pagares().at("BG"), Estado("<null>", "<null>"));

  // A CT-e pass (type "2") sends both its ordinary payable and its "G" payable.
  servico().CriaCiclo("2");
  auto p = pagares();
  EXPECT_EQ(p.at("AP1"), Estado("I", lote("AP1.xml")));
  EXPECT_EQ(p.at("APG"), Estado("I", lote("APG.xml")));
  // APG's document uses its own values: valorrecebido 90 (VAL_PAG), juros 1.5, desconto 11.5 and
  // due date 2024-04-10. datapagamento is 2024-04-05 from AP1's entries, not APG's own 2024-01-01.
  // The supplier CNPJ "11.222.333/0001-4x" appears as 1122233300014X, and titulo is "500-2s".
  EXPECT_EQ(conteudos().at("APG.xml"),
            kAbertura +
                "<cnpj>12345678000195</cnpj><tipo>1</tipo><modelo>55</modelo><serie>2</serie><numero>500</numero>"
                "<datavencimento>2024-04-10</datavencimento><datapagamento>2024-04-05</datapagamento>"
                "<valorrecebido>90</valorrecebido><juros>1.5</juros><multa>0.00</multa><desconto>11.5</desconto>"
                "<outras>0.00</outras><fornecedor>1122233300014X</fornecedor><titulo>500-2s</titulo>" +
                kFecho + "\r\n");
  EXPECT_THAT(linhasLog("Enviado o XML (APAGAR)"),
              UnorderedElementsAre("Enviado o XML (APAGAR): NUMERO=B1", "Enviado o XML (APAGAR): NUMERO=AP1",
                                   "Enviado o XML (APAGAR): NUMERO=APG"));
  // This event holds only the two CT-e payables; B1 is logged under a different event.
  EXPECT_EQ(logERP("Envio de XML (APAGAR CTE)"), (Linhas{{"AP1", "Enviado o XML (APAGAR): NUMERO=AP1", "1"},
                                                         {"APG", "Enviado o XML (APAGAR): NUMERO=APG", "1"}}));

  // A "G" payable of an NF-e in "I" is not confirmed in NF-e passes.
  executa({"UPDATE PAGTO_01 SET STATUS_DOMINIO = 'I', PROTOCOLO_DOMINIO = " + base::sqlQuote(lote("B1.xml")) +
           " WHERE NUM_AP = 'BG'"});
  // BG was forced to "I" with B1's batch id just above. The NF-e pass confirms B1 but leaves BG in
  // "I".
  servico().CriaCiclo("1");
  EXPECT_EQ(pagares().at("B1").first, "S");
  EXPECT_EQ(pagares().at("BG").first, "I");
  // The CT-e pass confirms both of its payables, the "G" one included.
  servico().CriaCiclo("2");
  EXPECT_EQ(pagares().at("AP1").first, "S");
  EXPECT_EQ(pagares().at("APG").first, "S");
  // Only the first confirmation line is pinned, in its NF-e form; the other two may read either
  // way.
  EXPECT_THAT(linhasLog("Confirmado o recebimento do XML (PAGAR"),
              ElementsAre("Confirmado o recebimento do XML (PAGAR NOTAS ENTRADA): B1", ::testing::_, ::testing::_));
  // The ERP rows come back ordered by CHAVE, which is why AP1, APG and B1 appear in that order.
  EXPECT_EQ(logERP("Confirmacao de recebimento do XML (APAGAR)"),
            (Linhas{{"AP1", "Confirmado o recebimento do XML (APAGAR) NUMERO: AP1", "1"},
                    {"APG", "Confirmado o recebimento do XML (APAGAR) NUMERO: APG", "1"},
                    {"B1", "Confirmado o recebimento do XML (APAGAR) NUMERO: B1", "1"}}));
}

// R1 is rejected, so its settled receivable 10/1 must stay unsent.
TEST_P(FluxosTest, ARejectedDocumentKeepsItsSettledReceivablesFromEverBeingSent) {
  criaFinanceiro();
  notaSaida("R1", "0", "10", "V1");
  receber({"10/1", "10"});
  plataforma().setVerdict("R1.xml", "E77", "Nota denegada");

  // The first pass uploads R1 and the second reads the rejection.
  servico().CriaCiclo("0");
  servico().CriaCiclo("0");
  EXPECT_EQ(estadoDocumentos().at("R1/0").first, "E");
  EXPECT_THAT(linhasLog("Recebimento do XML"),
              ElementsAre("Recebimento do XML(NOTAS SAIDA) CHAVE:R1 rejeitado: Codigo:E77 Mensagem: Nota denegada"));
  // Rejections go under the "(NOTAS)" event with status "2". Nothing is written under the
  // confirmation event.
  EXPECT_EQ(logERP("Confirmacao de recebimento do XML (NOTAS)"),
            (Linhas{{"1", "Recebimento do XML(NOTAS SAIDA) CHAVE:R1 rejeitado: Codigo:E77 Mensagem: Nota denegada",
                     "2"}}));
  EXPECT_THAT(logERP("Confirmacao de recebimento do XML (NOTAS SAIDA)"), IsEmpty());

  // Snapshots the request count so the third pass can be shown to make no request at all: no
  // status query for the "E" row and no settlement upload.
  const auto pedidos = plataforma().requests().size();
  servico().CriaCiclo("0");
  EXPECT_EQ(receberes().at("10/1"), Estado("<null>", "<null>"));
  EXPECT_EQ(uploadsDeBaixa(), 0);
  EXPECT_EQ(plataforma().requests().size(), pedidos) << "a rejected document is not asked about again";
}

// Each case differs from "SA2" in one way: lowercase, a leading blank, an empty code, or a
// 300-character message. All must reject, and the code and message are quoted as received.
TEST_P(FluxosTest, AnswersOtherThanExactlySA2RejectTheDocumentWithTheirText) {
  criaFinanceiro();
  const std::string longa(300, 'x');
  struct Caso {
    std::string chave;
    std::function<void()> prepara;
    std::string texto;  // the status text after " rejeitado: "
  };
  // Sets a 200 reply whose body is the given JSON, for the status query of one file only.
  auto corpo = [this](const std::string& arquivo, const std::string& json) {
    sandbox::Fault f;
    f.kind = sandbox::Fault::Kind::Body;
    f.status = 200;
    f.message = json;
    plataforma().setFault(sandbox::Route::Status, f, arquivo);
  };
  const std::vector<Caso> casos{
      {"A1", [&] { plataforma().setVerdict("A1.xml", "sa2", "ok"); }, "Codigo:sa2 Mensagem: ok"},
      {"A2", [&] { plataforma().setVerdict("A2.xml", " SA2", "ok"); }, "Codigo: SA2 Mensagem: ok"},
      {"A3", [&] { corpo("A3.xml", R"({"filesExpanded":[{"apiStatus":{"code":"","message":""}}]})"); },
       "Codigo: Mensagem: "},
      {"A5", [&] { plataforma().setVerdict("A5.xml", "E1", longa); }, "Codigo:E1 Mensagem: " + longa},
  };
  // Each case gets its own incoming document of type "1" with invoice numbers 1 to 4, and is
  // prepared after its row is inserted.
  int n = 0;
  for (const auto& c : casos) {
    insere({{c.chave, "1", xml(std::to_string(++n), "1"), "", "", "", ""}});
    c.prepara();
  }
  // Two passes: the first uploads all four, the second reads the four verdicts.
  servico().CriaCiclo("1");
  servico().CriaCiclo("1");

  const auto docs = estadoDocumentos();
  const auto linhas = linhasLog("Recebimento do XML");
  const auto erp = logERP("Confirmacao de recebimento do XML (NOTAS)");
  // Exactly one LOG_INTEGRACAO row per case, so no case was logged twice or dropped.
  ASSERT_EQ(erp.size(), casos.size());
  for (const auto& c : casos) {
    SCOPED_TRACE(c.chave);
    EXPECT_EQ(docs.at(c.chave + "/1").first, "E");
    // For A5 the message is about 345 characters long, so the file log keeps it whole.
    const std::string m = "Recebimento do XML(NOTAS ENTRADA) CHAVE:" + c.chave + " rejeitado: " + c.texto;
    EXPECT_THAT(linhas, ::testing::Contains(m));  // the file gets it whole
    // The table gets 250 characters, blanks trimmed.
    EXPECT_THAT(erp, ::testing::Contains(ElementsAre(::testing::_, base::trim(m.substr(0, 250)), "2")));
  }
  // No case may count as a confirmation.
  EXPECT_THAT(logERP("Confirmacao de recebimento do XML (NOTAS ENTRADA)"), IsEmpty());
}

// With no LOG_INTEGRACAO table, three passes must still set every status letter.
TEST_P(FluxosTest, WithoutTheLogTableLettersAreStillSetAndNothingIsLogged) {
  notaComReceberEOutraRejeitada(false);

  // Pass 1 uploads both invoices. Pass 2 confirms K1, rejects K2 and sends 1/1. Pass 3 confirms
  // 1/1.
  for (int i = 0; i < 3; ++i) servico().CriaCiclo("0");
  EXPECT_EQ(estadoDocumentos().at("K1/0").first, "S");
  EXPECT_EQ(estadoDocumentos().at("K2/0").first, "E");
  EXPECT_EQ(receberes().at("1/1").first, "S");
  // The service log also stays free of the event lines that go with the table.
  for (const char* l : {"Confirmado", "Recebimento do XML", "Enviado", "Erro"}) {
    EXPECT_THAT(linhasLog(l), IsEmpty()) << l;
  }
  EXPECT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());
}

// K1 is already confirmed with two receivables. Both uploads answer HTTP 500, and NOVA is a new
// invoice that must still go up.
TEST_P(FluxosTest, AnHttpErrorOnASettlementEndsThatFlowAndThePassStillUploadsNewDocuments) {
  criaFinanceiro();
  notaSaida("K1", "0", "1", "V1", "S", "LOTE-K1");
  receber({"1/1", "1"});
  receber({"1/2", "1"});
  notaSaida("NOVA", "0", "2", "V2");
  sandbox::Fault erro;
  erro.kind = sandbox::Fault::Kind::Status;
  erro.status = 500;
  plataforma().setFault(sandbox::Route::Upload, erro, "1_1.xml");
  plataforma().setFault(sandbox::Route::Upload, erro, "1_2.xml");

  servico().CriaCiclo("0");
  // Only 1_1.xml was tried; the first error status ends the receivable dispatch, so 1_2.xml is
  // never sent.
  EXPECT_EQ(uploadsDeBaixa(), 1) << "the flow ends at the first error status";
  EXPECT_EQ(receberes().at("1/1"), Estado("<null>", "<null>"));
  EXPECT_EQ(receberes().at("1/2"), Estado("<null>", "<null>"));
  EXPECT_THAT(linhasLog("Erro ao Enviar XML (RECEBER)"),
              ElementsAre("Erro ao Enviar XML (RECEBER): HTTP/1.1 500 Internal Server Error - fault set on the sandbox"));
  // One ERP row records the failed send.
  EXPECT_EQ(logERP("Envio de XML (RECEBER)").size(), 1u);
  // The pass goes on after the failed dispatch and uploads the new invoice.
  EXPECT_EQ(estadoDocumentos().at("NOVA/0"), Estado("I", lote("NOVA.xml")));
  EXPECT_THAT(arquivosXml(), IsEmpty());
  EXPECT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());

  // With the faults cleared, both receivables are sent on the next pass, so a failed send leaves
  // no mark that blocks them.
  plataforma().clearFaults();
  servico().CriaCiclo("0");
  EXPECT_EQ(receberes().at("1/1").first, "I");
  EXPECT_EQ(receberes().at("1/2").first, "I");
}

// Three payables of one confirmed NF-e; only AP2's upload answer has a blank id.
TEST_P(FluxosTest, APayableAnsweredWithoutIdIsLoggedAndTheNextOneIsStillSent) {
  criaFinanceiro();
  notaEntrada("N1", "1", "400", "S", "LOTE-N1");
  pagar({"AP1", "400", "400/1"});
  pagar({"AP2", "400", "400/2"});
  pagar({"AP3", "400", "400/3"});
  // No id and no reason either: still an error, never a success.
  sandbox::Fault semId;
  // The message is blank too, so the logged error ends in "Erro: " with nothing after it.
  semId.kind = sandbox::Fault::Kind::BlankId;
  semId.message = "";
  plataforma().setFault(sandbox::Route::Upload, semId, "AP2.xml");

  // AP2 stays NULL and is logged as an error with ERP status "2", while AP3 is still sent after
  // it.
  servico().CriaCiclo("1");
  const auto p = pagares();
  EXPECT_EQ(p.at("AP1"), Estado("I", lote("AP1.xml")));
  EXPECT_EQ(p.at("AP2"), Estado("<null>", "<null>"));
  EXPECT_EQ(p.at("AP3"), Estado("I", lote("AP3.xml")));
  EXPECT_THAT(linhasLog("Erro ao enviar XML"),
              ElementsAre("Erro ao enviar XML (APAGAR NOTAS ENTRADA): AP2 - Erro: "));
  EXPECT_THAT(linhasLog("Enviado o XML (APAGAR)"),
              ElementsAre("Enviado o XML (APAGAR): NUMERO=AP1", "Enviado o XML (APAGAR): NUMERO=AP3"));
  EXPECT_EQ(logERP("Envio de XML (APAGAR NOTAS ENTRADA)"),
            (Linhas{{"AP1", "Enviado o XML (APAGAR): NUMERO=AP1", "1"},
                    {"AP2", "Erro ao enviar XML (APAGAR): AP2 - Erro: ", "2"},
                    {"AP3", "Enviado o XML (APAGAR): NUMERO=AP3", "1"}}));
  // Three pauses for three payable uploads, AP2's failed one included.
  EXPECT_EQ(sleeper().pauses().size(), 3u);
}

// K1 is "I" with no protocol, so it has nothing to query, and it must stay that way through every
// pass.
TEST_P(FluxosTest, AnAnswerThatCannotBeReadLeavesItsRowForTheNextPassAndThePassGoesOn) {
  criaFinanceiro();
  notaSaida("K1", "0", "1", "V1", "I", "");
  notaSaida("K2", "0", "2", "V2");
  servico().CriaCiclo("0");  // K2 goes up; K1 ("I" without protocol) is stuck
  notaSaida("K3", "0", "3", "V3");
  sandbox::Fault f;
  f.kind = sandbox::Fault::Kind::Body;
  f.status = 200;
  f.message = R"({"filesExpanded":[{"apiStatus":{"code":"SA2"}}]})";
  // With no file named, every status query in the next pass gets SA2 without a message.
  plataforma().setFault(sandbox::Route::Status, f);

  // K2 stays "I" because its answer could not be read, and the pass still uploads K3.
  servico().CriaCiclo("0");
  EXPECT_EQ(estadoDocumentos().at("K2/0").first, "I");
  EXPECT_EQ(estadoDocumentos().at("K3/0"), Estado("I", lote("K3.xml"))) << "the pass goes on to its uploads";
  EXPECT_THAT(linhasLog("Recebimento do XML"),
              ElementsAre("Recebimento do XML(NOTAS SAIDA) CHAVE=K2 pendente, resposta sem status: the batch status "
                          "answer's \"apiStatus\" has no member \"message\""));
  EXPECT_THAT(linhasLog("erro ao criar ciclo"), IsEmpty());

  // Once the fault is gone, the next pass confirms K2 and K3 and leaves K1 as it was.
  plataforma().clearFaults();
  servico().CriaCiclo("0");
  EXPECT_EQ(estadoDocumentos().at("K2/0").first, "S");
  EXPECT_EQ(estadoDocumentos().at("K3/0").first, "S");
  EXPECT_EQ(estadoDocumentos().at("K1/0"), Estado("I", "<null>"));
}

// A malformed upload answer for a settlement ends the whole pass with the cycle-level error.
TEST_P(FluxosTest, ASettlementAnswerThatCannotBeReadEndsThePassAndLeavesNoFile) {
  criaFinanceiro();
  notaSaida("K1", "0", "1", "V1", "S", "LOTE-K1");
  receber({"1/1", "1"});
  sandbox::Fault f;
  f.kind = sandbox::Fault::Kind::MalformedJson;
  plataforma().setFault(sandbox::Route::Upload, f, "1_1.xml");

  servico().CriaCiclo("0");
  // The row stays NULL, so it will be tried again.
  EXPECT_EQ(receberes().at("1/1"), Estado("<null>", "<null>"));
  EXPECT_THAT(linhasLog("erro ao criar ciclo"), ElementsAre(::testing::HasSubstr("the upload answer is not JSON")));
  // The upload file is removed even though the pass ended in error.
  EXPECT_THAT(arquivosXml(), IsEmpty());
}

TEST_P(FluxosTest, AStopRequestEndsTheDispatchAfterTheRowInHand) {
  criaFinanceiro();
  notaSaida("K1", "0", "1", "V1", "S", "LOTE-K1");
  receber({"1/1", "1"});
  receber({"1/2", "1"});
  receber({"1/3", "1"});
  notaSaida("NOVA", "0", "2", "V2");
  int perguntas = 0;
  // The first check returns false and every later one true, so exactly one row gets dispatched.
  servico().ParadaSolicitada = [&] { return ++perguntas > 1; };  // asked before each row

  servico().CriaCiclo("0");
  int enviados = 0;
  for (const auto& [n, e] : receberes()) enviados += e.first == "I";
  EXPECT_EQ(enviados, 1);
  EXPECT_EQ(uploadsDeBaixa(), 1);
  // The stop also skips the uploads that would follow the dispatch, so NOVA stays NULL.
  EXPECT_EQ(estadoDocumentos().at("NOVA/0"), Estado("<null>", "<null>"));
  // The pass still disconnects from the database once, as its log line shows.
  EXPECT_THAT(linhasLog("Desconectou o Banco ciclo"), ::testing::SizeIs(1));
}

}  // namespace

// Runs the whole suite against each of the three backends, with nomeDoBackend naming each
// instance.
INSTANTIATE_TEST_SUITE_P(ERP, FluxosTest,
                         ::testing::Values(&backendPG(), &backendFBServidor(), &backendFBEmbarcado()),
                         nomeDoBackend);

}  // namespace norva::testing
