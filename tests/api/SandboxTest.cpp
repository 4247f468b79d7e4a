// The stand-in itself: it refuses what the real platform refuses, and it runs
// as a program that tools and demos control over its own HTTPS interface.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/Erros.h"
#include "api/Http.h"
#include "api/Multipart.h"
#include "api/Respostas.h"
#include "base/Descritor.h"
#include "base/Texto.h"
#include "tests/api/ApiFixture.h"

namespace norva::testing {
namespace {

int statusDe(const api::RequisicaoHttp& r, const api::OpcoesHttp& o) {
  try {
    return api::executa(r, o).status;
  } catch (const api::ErroHttp& e) {
    return e.status();
  }
}

TEST_F(ApiTest, TheStandInRefusesWhatThePlatformRefuses) {
  obtemCredenciais();
  const std::string bearer = "Bearer " + estado.token;
  auto pedido = [&](std::string metodo, std::string caminho, std::string chave, std::string autorizacao) {
    api::RequisicaoHttp r;
    r.metodo = std::move(metodo);
    r.url = estado.endereco + caminho;
    r.cabecalhos = {{"Authorization", std::move(autorizacao)}, {"x-integration-key", std::move(chave)}};
    return r;
  };
  auto envio = [&](std::string corpo, std::string boundary, std::string chave) {
    auto r = pedido("POST", "/invoice/v3/batches", std::move(chave), bearer);
    r.cabecalhos.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    r.corpo = std::move(corpo);
    return r;
  };
  const auto bom = api::montaCorpoEnvio("1.xml", "<a/>\r\n", "XyZ");
  const std::string trocado = base::replaceAll(base::replaceAll(bom.corpo, "file[]", "tmp"), "\"query\"", "\"file[]\"");
  const auto& c = plataforma().credentials();
  struct Case {
    const char* name;
    api::RequisicaoHttp req;
    int status;
  };
  const std::vector<Case> cases = {
      {"info without a token", pedido("GET", "/integration/v1/activation/info", c.clientKey, ""), 401},
      {"info with a token it did not issue",
       pedido("GET", "/integration/v1/activation/info", c.clientKey, "Bearer sbx.forged"), 401},
      {"info with the integration key in place of the client key",
       pedido("GET", "/integration/v1/activation/info", estado.chaveIntegracao, bearer), 403},
      {"info as intended", pedido("GET", "/integration/v1/activation/info", c.clientKey, bearer), 200},
      {"upload with the client key", envio(bom.corpo, "XyZ", c.clientKey), 403},
      {"upload with its parts swapped", envio(trocado, "XyZ", estado.chaveIntegracao), 400},
      {"upload with another boundary", envio(bom.corpo, "Other", estado.chaveIntegracao), 400},
      {"upload without its query part",
       envio(bom.corpo.substr(0, bom.corpo.find("--XyZ\r\nContent-Disposition: form-data; name=\"query\"")) +
                 "--XyZ--\r\n",
             "XyZ", estado.chaveIntegracao),
       400},
      {"upload as intended", envio(bom.corpo, "XyZ", estado.chaveIntegracao), 201},
      {"status of an unknown batch", pedido("GET", "/invoice/v3/batches/nada", estado.chaveIntegracao, bearer), 404},
  };
  for (const auto& k : cases) EXPECT_EQ(statusDe(k.req, config.http), k.status) << k.name;
  ASSERT_EQ(plataforma().batches().size(), 1u);
  EXPECT_EQ(plataforma().batches()[0].content, "<a/>\r\n");

  // Wrong OAuth values are refused too.
  config.clientSecret = outroSegredo(config.clientSecret);
  estado.token = "anterior";
  cliente().GeraToken();
  EXPECT_EQ(estado.token, "anterior");
}

// A control request as a tool sends it, with its answer's status and body.
struct RespostaControle {
  int status = 0;
  std::string corpo;
};

// Any request to the stand-in, with its answer's status and body whatever the status.
RespostaControle troca(const sandbox::PlatformSandbox& p, const std::string& metodo, const std::string& rota,
                       const httplib::Headers& h, const std::string& corpo = "",
                       const std::string& tipo = "application/json") {
  httplib::SSLClient c("127.0.0.1", p.port());
  c.set_ca_cert_path(p.caFile().string());
  c.enable_server_certificate_verification(true);
  httplib::Result r = metodo == "GET"      ? c.Get(rota, h)
                      : metodo == "DELETE" ? c.Delete(rota, h)
                                           : c.Post(rota, h, corpo, tipo);
  if (!r) throw std::runtime_error(metodo + " " + rota + ": " + httplib::to_string(r.error()));
  return {r->status, r->body};
}

RespostaControle controle(const sandbox::PlatformSandbox& p, const std::string& metodo, const std::string& rota,
                          const std::string& autorizacao, const std::string& corpo = "") {
  httplib::Headers h;
  if (!autorizacao.empty()) h.emplace("Authorization", autorizacao);
  return troca(p, metodo, rota, h, corpo);
}

// The platform's headers of a client holding a token and an integration key.
httplib::Headers credenciais(const api::EstadoApi& e) {
  return {{"Authorization", "Bearer " + e.token}, {"x-integration-key", e.chaveIntegracao}};
}

// The upload of `conteudo` as the file `nome`, in the body the service sends.
RespostaControle envia(const sandbox::PlatformSandbox& p, const api::EstadoApi& e, const std::string& nome,
                       const std::string& conteudo) {
  const api::CorpoMultipart corpo = api::montaCorpoEnvio(nome, conteudo);
  return troca(p, "POST", "/invoice/v3/batches", credenciais(e), corpo.corpo, corpo.contentType());
}

RespostaControle consulta(const sandbox::PlatformSandbox& p, const api::EstadoApi& e, const std::string& id) {
  return troca(p, "GET", "/invoice/v3/batches/" + id, credenciais(e));
}

// The batch id of an upload's answer.
std::string idDe(const RespostaControle& r) { return api::leRespostaEnvio(r.corpo).id; }

// A settlement document as the service writes it: one line, then CR LF.
const std::string kCampos =
    "<cnpj>123</cnpj><tipo>2</tipo><modelo>55</modelo><serie>1</serie><numero>77</numero>"
    "<datavencimento>2024-03-05</datavencimento><datapagamento>2024-03-10</datapagamento>"
    "<valorrecebido>150.5</valorrecebido><juros>0</juros><multa>0.00</multa><desconto>2.25</desconto>"
    "<outras>0.00</outras><fornecedor>987</fornecedor><titulo>77-1</titulo>";
const std::string kParcela = "<parcela>" + kCampos + "</parcela>";

std::string baixa(const std::string& parcelas = kParcela) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><Baixas><infBaixas versao="1.00">)" + parcelas +
         "</infBaixas></Baixas>\r\n";
}

// The settlement document with the first `de` made `para`; `de` must be there.
std::string baixaCom(const std::string& de, const std::string& para) {
  std::string d = baixa();
  const std::size_t i = d.find(de);
  if (i == std::string::npos) throw std::logic_error("not in the document: " + de);
  return d.replace(i, de.size(), para);
}

TEST_F(ApiTest, TheStandInReadsTheSettlementDocumentsItReceives) {
  obtemCredenciais();
  struct Case {
    const char* name;
    std::string content;
    std::string refusal;  // how the message begins; empty: the batch is kept
  };
  const std::string malformed = "settlement document is not well-formed XML: ";
  const std::string shape = "settlement document: ";
  const std::vector<Case> cases = {
      {"as the service writes it", baixa(), ""},
      {"an &amp; in the title", baixaCom("77-1<", "77 &amp; 1<"), ""},
      {"character references and every predefined entity", baixaCom("77-1<", "&#233;&#xE9;&lt;&gt;&quot;&apos;<"),
       ""},
      {"a Windows-1252 letter in the title", baixaCom("77-1<", "N\xBA 77<"), ""},
      {"without the XML declaration", baixaCom(R"(<?xml version="1.0" encoding="UTF-8"?>)", ""), ""},
      {"a comment and white space between the elements",
       baixaCom("<parcela>", "\r\n  <!-- primeira -->\r\n  <parcela>"), ""},
      {"a document XML that is no settlement document is not read", "<nfeProc><NFe/></nfeProc>\r\n", ""},

      {"an unclosed element", baixaCom("</Baixas>", ""), malformed + "the element Baixas is not closed"},
      {"a bare & in the title", baixaCom("77-1<", "77 & 1<"), malformed + "a bare '&'"},
      {"an entity XML does not predefine", baixaCom("77-1<", "77&nbsp;1<"),
       malformed + "the undeclared entity &nbsp;"},
      {"a bare < in the title", baixaCom("77-1<", "77 < 1<"), malformed + "a '<' that begins no tag"},
      {"a mismatched closing tag", baixaCom("</multa>", "</juros>"),
       malformed + "the end tag </juros> where </multa> belongs"},
      {"an attribute without quotes", baixaCom(R"(versao="1.00")", "versao=1.00"),
       malformed + "an attribute value without quotes"},
      {"a second root", baixa() + "<Baixas/>", malformed + "content after the root element"},
      {"a declaration that does not end in ?>", baixaCom(R"("UTF-8"?>)", R"("UTF-8">)"),
       malformed + "the XML declaration ends without '?'"},
      {"a document type declaration", baixaCom("<Baixas>", "<!DOCTYPE Baixas><Baixas>"),
       shape + "a document type declaration is not accepted"},

      {"13 fields, the last missing", baixaCom("<titulo>77-1</titulo>", ""),
       shape + "parcela holds 13 elements, expected 14: cnpj, tipo, modelo, serie, numero, datavencimento, "
               "datapagamento, valorrecebido, juros, multa, desconto, outras, fornecedor, titulo"},
      {"13 fields, one in the middle missing", baixaCom("<outras>0.00</outras>", ""),
       shape + "element 12 of parcela is fornecedor, expected outras"},
      {"fields out of order", baixaCom("<modelo>55</modelo><serie>1</serie>", "<serie>1</serie><modelo>55</modelo>"),
       shape + "element 3 of parcela is serie, expected modelo"},
      {"a field too many", baixaCom("</parcela>", "<extra/></parcela>"), shape + "parcela holds 15 elements"},
      {"two parcela", baixa(kParcela + kParcela), shape + "infBaixas holds 2 elements, expected 1: parcela"},
      {"no parcela", baixa(""), shape + "infBaixas holds 0 elements, expected 1: parcela"},
      {"a field holding an element", baixaCom("<juros>0</juros>", "<juros><valor>0</valor></juros>"),
       shape + "juros holds the element valor, text only expected"},
      {"another element under Baixas",
       base::replaceAll(base::replaceAll(baixa(), "<infBaixas ", "<infBaixa "), "</infBaixas>", "</infBaixa>"),
       shape + "element 1 of Baixas is infBaixa, expected infBaixas"},
      {"infBaixas without versao", baixaCom(R"( versao="1.00")", ""), shape + "infBaixas lacks its attribute versao"},
      {"text beside the elements", baixaCom("<parcela>", "x<parcela>"),
       shape + "infBaixas holds text, only elements expected"},
  };
  for (const Case& k : cases) {
    const std::size_t antes = plataforma().batches().size();
    const RespostaControle r = envia(plataforma(), estado, "12_1.xml", k.content);
    if (k.refusal.empty()) {
      EXPECT_EQ(r.status, 201) << k.name << ": " << r.corpo;
      ASSERT_EQ(plataforma().batches().size(), antes + 1) << k.name;
      EXPECT_EQ(plataforma().batches().back().content, k.content) << k.name;
    } else {
      EXPECT_EQ(r.status, 400) << k.name;
      EXPECT_THAT(r.corpo, ::testing::StartsWith(R"({"status":{"code":"E400","message":")" + k.refusal)) << k.name;
      EXPECT_EQ(plataforma().batches().size(), antes) << k.name << ": no batch is kept";
    }
  }
}

// Several files travel in one pass; a test may need one of them to meet a
// fault while the others go through.
TEST_F(ApiTest, AFaultForOneFileLeavesTheOtherFilesAlone) {
  obtemCredenciais();
  using sandbox::Fault;
  using sandbox::Route;
  auto status = [&](const std::string& nome) {
    return envia(plataforma(), estado, nome, nome == "12_1.xml" ? baixa() : "<nfe/>\r\n").status;
  };
  plataforma().setFault(Route::Upload, Fault{Fault::Kind::Status, 500, ""}, "12_1.xml");
  plataforma().setFault(Route::Upload, Fault{Fault::Kind::BlankId, 200, "sem id"}, "AP2.xml");
  const RespostaControle semId = envia(plataforma(), estado, "AP2.xml", "<nfe/>\r\n");
  EXPECT_EQ(api::leRespostaEnvio(semId.corpo).mensagem, "sem id");
  struct Step {
    const char* name;
    std::function<void()> change;
    int settlement, blank, other;  // the statuses of 12_1.xml, AP2.xml and 99.xml
  };
  const Step steps[] = {
      {"faults for two files", [] {}, 500, 200, 201},
      {"a fault for the route too: the files' own win",
       [&] { plataforma().setFault(Route::Upload, Fault{Fault::Kind::Status, 503, ""}); }, 500, 200, 503},
      {"one file's fault cleared: the route's applies to it",
       [&] { plataforma().clearFault(Route::Upload, "12_1.xml"); }, 503, 200, 503},
      {"the route's fault cleared alone", [&] { plataforma().clearFault(Route::Upload, ""); }, 201, 200, 201},
      {"the route cleared", [&] { plataforma().clearFault(Route::Upload); }, 201, 201, 201},
      {"a fault for a file, then all faults cleared",
       [&] {
         plataforma().setFault(Route::Upload, Fault{Fault::Kind::Status, 500, ""}, "99.xml");
         plataforma().clearFaults();
       },
       201, 201, 201},
  };
  for (const Step& p : steps) {
    p.change();
    EXPECT_EQ(status("12_1.xml"), p.settlement) << p.name;
    EXPECT_EQ(status("AP2.xml"), p.blank) << p.name;
    EXPECT_EQ(status("99.xml"), p.other) << p.name;
  }
  EXPECT_THROW(plataforma().setFault(Route::Token, Fault{}, "12_1.xml"), std::invalid_argument)
      << "a token request concerns no file";
}

TEST_F(ApiTest, AStatusFaultForOneFileMeetsOnlyTheBatchesOfThatFile) {
  obtemCredenciais();
  using sandbox::Fault;
  using sandbox::Route;
  const std::string s1 = idDe(envia(plataforma(), estado, "S1.xml", "<nfe/>\r\n"));
  const std::string s2 = idDe(envia(plataforma(), estado, "S2.xml", "<nfe/>\r\n"));
  plataforma().setFault(Route::Status, Fault{Fault::Kind::Body, 200, R"({"filesExpanded":[]})"}, "S1.xml");
  EXPECT_EQ(consulta(plataforma(), estado, s1).corpo, R"({"filesExpanded":[]})");
  EXPECT_THAT(consulta(plataforma(), estado, s2).corpo, ::testing::HasSubstr(R"("code":"SA2")"));
  EXPECT_EQ(consulta(plataforma(), estado, "nada").status, 404) << "an unknown batch has no file";

  plataforma().setFault(Route::Status, Fault{Fault::Kind::Status, 503, ""});
  EXPECT_EQ(consulta(plataforma(), estado, s1).corpo, R"({"filesExpanded":[]})") << "the file's fault wins";
  EXPECT_EQ(consulta(plataforma(), estado, s2).status, 503);
  EXPECT_EQ(consulta(plataforma(), estado, "nada").status, 503) << "the route's fault meets unknown batches";
}

TEST_F(ApiTest, ABatchInProcessingAnswersSoForTheQueriesGivenThenItsVerdict) {
  obtemCredenciais();
  const std::string p1 = idDe(envia(plataforma(), estado, "P1.xml", "<nfe/>\r\n"));
  const std::string p2 = idDe(envia(plataforma(), estado, "P2.xml", "<nfe/>\r\n"));
  auto codigos = [&](const std::string& id) {
    const auto j = nlohmann::json::parse(consulta(plataforma(), estado, id).corpo);
    return j["status"]["code"].get<std::string>() + "/" +
           j["filesExpanded"][0]["apiStatus"]["code"].get<std::string>();
  };
  plataforma().setVerdict("P1.xml", "E9", "recusado");
  plataforma().setProcessing("P1.xml", 2);
  EXPECT_EQ(codigos(p1), "PROCESSING/PROCESSING");
  EXPECT_EQ(codigos(p2), "PROCESSED/SA2") << "only the batches of that file";
  EXPECT_EQ(codigos(p1), "PROCESSING/PROCESSING");
  EXPECT_EQ(codigos(p1), "PROCESSED/E9") << "then the verdict";

  // Over the control interface, for every batch; clearing the verdicts
  // clears these too.
  const std::string bearer = "Bearer " + plataforma().controlToken();
  EXPECT_EQ(controle(plataforma(), "POST", "/_sandbox/processing", bearer, R"({"fileName":"","answers":1})").status,
            200);
  EXPECT_EQ(codigos(p2), "PROCESSING/PROCESSING");
  EXPECT_EQ(codigos(p1), "PROCESSED/E9") << "one answer for all batches together";
  EXPECT_EQ(controle(plataforma(), "POST", "/_sandbox/processing", bearer, R"({"answers":"x"})").status, 400);
  plataforma().setProcessing("", 5);
  EXPECT_EQ(controle(plataforma(), "DELETE", "/_sandbox/verdicts", bearer).status, 200);
  EXPECT_EQ(codigos(p1), "PROCESSED/SA2");
}

TEST_F(ApiTest, TheControlInterfaceTakesAFaultForOneFile) {
  obtemCredenciais();
  const std::string bearer = "Bearer " + plataforma().controlToken();
  const std::string s1 = idDe(envia(plataforma(), estado, "S1.xml", "<nfe/>\r\n"));
  struct Step {
    const char* body;  // posted to /_sandbox/faults; null: DELETE
    int answer;
    int settlement, other, statusOfS1;  // 12_1.xml and 99.xml uploaded, S1.xml's batch asked
  };
  const Step steps[] = {
      {R"({"route":"upload","kind":"status","status":500,"fileName":"12_1.xml"})", 200, 500, 201, 200},
      {R"({"route":"upload","kind":"status","status":503})", 200, 500, 503, 200},
      {R"({"route":"upload","kind":"none","fileName":"12_1.xml"})", 200, 503, 503, 200},
      {R"({"route":"upload","kind":"none"})", 200, 201, 201, 200},
      {R"({"route":"status","kind":"status","status":502,"fileName":"S1.xml"})", 200, 201, 201, 502},
      {R"({"route":"token","kind":"status","status":500,"fileName":"12_1.xml"})", 400, 201, 201, 502},
      {R"({"route":"upload","kind":"status","status":500,"fileName":12})", 400, 201, 201, 502},
      {nullptr, 200, 201, 201, 200},
  };
  for (const Step& p : steps) {
    const std::string name = p.body != nullptr ? p.body : "DELETE";
    const RespostaControle r = p.body != nullptr ? controle(plataforma(), "POST", "/_sandbox/faults", bearer, p.body)
                                                 : controle(plataforma(), "DELETE", "/_sandbox/faults", bearer);
    EXPECT_EQ(r.status, p.answer) << name << ": " << r.corpo;
    EXPECT_EQ(envia(plataforma(), estado, "12_1.xml", baixa()).status, p.settlement) << name;
    EXPECT_EQ(envia(plataforma(), estado, "99.xml", "<nfe/>\r\n").status, p.other) << name;
    EXPECT_EQ(consulta(plataforma(), estado, s1).status, p.statusOfS1) << name;
  }
}

TEST_F(ApiTest, AFaultCarriesTheHeadersItIsGiven) {
  const std::string bearer = "Bearer " + plataforma().controlToken();
  auto retryAfter = [&] {
    httplib::SSLClient c("127.0.0.1", plataforma().port());
    c.set_ca_cert_path(plataforma().caFile().string());
    c.enable_server_certificate_verification(true);
    const httplib::Result r = c.Post("/oauth/token", "grant_type=client_credentials",
                                     "application/x-www-form-urlencoded");
    if (!r) throw std::runtime_error(httplib::to_string(r.error()));
    return std::to_string(r->status) + " " + r->get_header_value("Retry-After");
  };
  EXPECT_EQ(controle(plataforma(), "POST", "/_sandbox/faults", bearer,
                     R"({"route":"token","kind":"status","status":429,"headers":{"Retry-After":"7"}})")
                .status,
            200);
  EXPECT_EQ(retryAfter(), "429 7");
  plataforma().setFault(sandbox::Route::Token,
                        sandbox::Fault{sandbox::Fault::Kind::Status, 503, "", 0, {{"Retry-After", "120"}}});
  EXPECT_EQ(retryAfter(), "503 120");
  for (const char* ruim : {R"({"route":"token","kind":"status","headers":["Retry-After"]})",
                           R"({"route":"token","kind":"status","headers":{"Retry-After":7}})"}) {
    EXPECT_EQ(controle(plataforma(), "POST", "/_sandbox/faults", bearer, ruim).status, 400) << ruim;
  }
  EXPECT_EQ(retryAfter(), "503 120") << "a refused fault changes nothing";
}

TEST_F(ApiTest, ACutBodyFaultDoesTheWorkAndLosesItsAnswer) {
  obtemCredenciais();
  using sandbox::Fault;
  using sandbox::Route;
  plataforma().setFault(Route::Upload, Fault{Fault::Kind::CutBody, 0, "", 0, {}});
  EXPECT_THROW(cliente().EnviarXMLNotas("<nfe/>", "S1"), api::ErroGeral);
  ASSERT_EQ(plataforma().batches().size(), 1u) << "the platform kept the batch its client never heard of";
  EXPECT_EQ(plataforma().batches()[0].fileName, "S1.xml");

  const std::string antes = estado.token;
  plataforma().setFault(Route::Token, Fault{Fault::Kind::CutBody, 0, "", 0, {}});
  cliente().GeraToken();
  EXPECT_EQ(plataforma().issuedTokens().size(), 2u);
  EXPECT_EQ(estado.token, antes);
  EXPECT_THAT(linhasLog().back(), ::testing::StartsWith("Erro geral ao gerar o token: POST "));

  plataforma().clearFaults();
  EXPECT_EQ(envia(plataforma(), estado, "S2.xml", "<nfe/>\r\n").status, 201);
}

TEST_F(ApiTest, TheControlRoutesAnswerOnlyToTheControlToken) {
  obtemCredenciais();  // the record now holds the client secret, a token and a key
  ASSERT_FALSE(cliente().EnviarXMLNotas("<nfe>segredo da nota</nfe>", "77").empty());
  const auto& c = plataforma().credentials();
  const std::string token = plataforma().controlToken();
  ASSERT_GE(token.size(), 32u);

  struct Rota {
    const char* metodo;
    const char* rota;
    const char* corpo;
  };
  const Rota rotas[] = {
      {"GET", "/_sandbox/requests", ""},
      {"GET", "/_sandbox/batches", ""},
      {"POST", "/_sandbox/faults", R"({"route":"token","kind":"status","status":503})"},
      {"DELETE", "/_sandbox/faults", ""},
      {"POST", "/_sandbox/verdicts", R"({"fileName":"","code":"SE1","message":"x"})"},
      {"DELETE", "/_sandbox/verdicts", ""},
      {"POST", "/_sandbox/processing", R"({"fileName":"","answers":3})"},
      {"POST", "/_sandbox/release", ""},
      {"GET", "/_sandbox/nothing-here", ""},
  };
  const std::string recusadas[] = {
      "",                                   // none
      "Bearer ",                            // empty
      "Bearer " + token.substr(1) + "x",    // another value of the same length
      "Bearer " + token + "x",              // longer
      "Bearer " + token.substr(0, 10),      // a prefix
      token,                                // without its scheme
      "Basic " + token,                     // another scheme
      "Bearer " + estado.token,             // a platform token is no control token
  };
  plataforma().setVerdict("", "SA2", "guardado");
  for (const Rota& r : rotas) {
    for (const std::string& autorizacao : recusadas) {
      const RespostaControle resp = controle(plataforma(), r.metodo, r.rota, autorizacao, r.corpo);
      EXPECT_EQ(resp.status, 401) << r.metodo << " " << r.rota << " with [" << autorizacao << "]";
      for (const std::string& segredo : {c.clientSecret, c.clientKey, estado.token, estado.chaveIntegracao,
                                         std::string("segredo da nota"), std::string("77.xml")}) {
        EXPECT_EQ(resp.corpo.find(segredo), std::string::npos) << r.rota << " gave away " << segredo;
      }
    }
  }
  // Nothing refused changed the stand-in: no fault on the token route, the
  // verdict still there, the batch still kept.
  cliente().GeraToken();
  EXPECT_EQ(plataforma().issuedTokens().size(), 2u);
  const std::string status = cliente().ConsultaXML(plataforma().batches().at(0).id);
  EXPECT_NE(status.find("guardado"), std::string::npos) << status;

  // With the token the same routes answer.
  const std::string bearer = "Bearer " + token;
  const RespostaControle pedidos = controle(plataforma(), "GET", "/_sandbox/requests", bearer);
  EXPECT_EQ(pedidos.status, 200);
  EXPECT_NE(pedidos.corpo.find(c.clientSecret), std::string::npos) << "the record is for the token's holder";
  EXPECT_EQ(controle(plataforma(), "POST", "/_sandbox/faults", bearer, rotas[2].corpo).status, 200);
  apagaLog();
  cliente().GeraToken();
  EXPECT_EQ(plataforma().issuedTokens().size(), 2u) << "the fault set with the token holds";
  EXPECT_EQ(controle(plataforma(), "DELETE", "/_sandbox/faults", bearer).status, 200);
  EXPECT_EQ(controle(plataforma(), "GET", "/_sandbox/nothing-here", bearer).status, 404);
}

// Runs the platform-sandbox program and reads the first line it prints.
class Programa {
 public:
  explicit Programa(const std::filesystem::path& pasta) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&acoes, fds[0]);
    const std::string exe = NORVA_PLATFORM_SANDBOX;
    const std::string dir = pasta.string();
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("--dir"),
                               const_cast<char*>(dir.c_str()), nullptr};
    const int r = ::posix_spawn(&pid_, exe.c_str(), &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    ::close(fds[1]);
    if (r != 0) {
      ::close(fds[0]);
      throw std::runtime_error("cannot start " + exe);
    }
    saida_ = ::fdopen(fds[0], "r");
  }
  ~Programa() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (saida_ != nullptr) ::fclose(saida_);
  }
  // Blocks until the program prints a line (or closes its output).
  std::string linha() {
    char buf[512];
    if (std::fgets(buf, sizeof buf, saida_) == nullptr) return {};
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // SIGTERM, then the exit status.
  int termina() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* saida_ = nullptr;
};

std::string valorEnv(const std::string& env, const std::string& chave) {
  const std::size_t i = env.find("\n" + chave + "=");
  if (i == std::string::npos) return {};
  const std::size_t inicio = i + chave.size() + 2;
  return env.substr(inicio, env.find('\n', inicio) - inicio);
}

TEST_F(ApiTest, TheSandboxProgramServesTheServiceAndIsControlledOverHttps) {
  TempDir pasta;
  Programa programa(pasta.path());
  const std::string primeira = programa.linha();
  ASSERT_TRUE(primeira.starts_with("platform-sandbox listening on https://127.0.0.1:")) << primeira;
  const std::string env = readFile(pasta.path() / "sandbox.env");
  struct stat info {};
  ASSERT_EQ(::stat((pasta.path() / "sandbox.env").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "sandbox.env holds the client secret and the control token";
  const std::string endereco = valorEnv(env, "SANDBOX_ENDERECO");
  const std::string controleToken = valorEnv(env, "SANDBOX_CONTROL_TOKEN");
  ASSERT_FALSE(controleToken.empty()) << env;
  const std::pair<std::string, std::string> autorizacao{"Authorization", "Bearer " + controleToken};
  EXPECT_EQ(primeira, "platform-sandbox listening on " + endereco);
  EXPECT_EQ("https://127.0.0.1:" + base::trim(readFile(pasta.path() / "port")), endereco);

  config.tokenEndpoint = valorEnv(env, "NORVA_TOKEN_ENDPOINT");
  config.clientId = valorEnv(env, "NORVA_CLIENT_ID");
  config.clientSecret = valorEnv(env, "NORVA_CLIENT_SECRET");
  config.audience = valorEnv(env, "NORVA_AUDIENCE");
  config.http.caBundle = valorEnv(env, "NORVA_CA_BUNDLE");
  estado.endereco = endereco;
  estado.chaveCliente = valorEnv(env, "SANDBOX_CHAVE_CLIENTE");

  // Told to refuse token requests, then to behave again.
  api::RequisicaoHttp falha;
  falha.metodo = "POST";
  falha.url = endereco + "/_sandbox/faults";
  falha.cabecalhos = {{"Content-Type", "application/json"}, autorizacao};
  falha.corpo = R"({"route":"token","kind":"status","status":500})";
  api::executa(falha, config.http);
  cliente().GeraToken();
  EXPECT_TRUE(estado.token.empty());
  falha.corpo = R"({"route":"token","kind":"nonsense"})";
  EXPECT_THROW(api::executa(falha, config.http), api::ErroHttp);

  falha.corpo = R"({"route":"token","kind":"none"})";
  api::executa(falha, config.http);
  cliente().GeraToken();
  cliente().GerarKeyIntegracao();
  EXPECT_FALSE(cliente().EnviarXMLNotas("<nfe/>", "99").empty());

  api::RequisicaoHttp lotes;
  lotes.url = endereco + "/_sandbox/batches";
  lotes.cabecalhos = {autorizacao};
  const std::string corpo = api::executa(lotes, config.http).corpo;
  EXPECT_NE(corpo.find("\"fileName\":\"99.xml\""), std::string::npos) << corpo;
  api::RequisicaoHttp pedidos;
  pedidos.url = endereco + "/_sandbox/requests";
  pedidos.cabecalhos = {autorizacao};
  const std::string registro = api::executa(pedidos, config.http).corpo;
  EXPECT_NE(registro.find("\"target\":\"/invoice/v3/batches\""), std::string::npos);
  EXPECT_EQ(registro.find("/_sandbox/"), std::string::npos) << "control requests are not recorded";
  pedidos.cabecalhos = {{"Authorization", "Bearer " + controleToken.substr(1) + "x"}};
  try {
    api::executa(pedidos, config.http);
    ADD_FAILURE() << "the record was handed out without the control token";
  } catch (const api::ErroHttp& e) {
    EXPECT_EQ(e.status(), 401);
  }

  EXPECT_EQ(programa.termina(), 0);
}

// The TCP_NODELAY value of every connection this process accepted on `porta`:
// its sockets bound to that port that are not listening.
std::vector<int> noDelayDasConexoesAceitas(int porta) {
  std::vector<int> valores;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(e.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_in local{};
    socklen_t n = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0 || local.sin_family != AF_INET ||
        ntohs(local.sin_port) != porta)
      continue;
    int ouvindo = 0;
    n = sizeof ouvindo;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &ouvindo, &n) != 0 || ouvindo != 0) continue;
    int noDelay = 0;
    n = sizeof noDelay;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &n) == 0) valores.push_back(noDelay);
  }
  return valores;
}

// An answer goes out in several small writes (headers, body, TLS records).
// With Nagle's algorithm on, the second waits for the client's delayed
// acknowledgement, some 40 ms per exchange, and every test and benchmark
// would time the stand-in instead of the client.
TEST_F(ApiTest, TheStandInSendsEveryWriteAtOnce) {
  const base::DescritorUnico cliente = base::possui(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_TRUE(cliente);
  sockaddr_in destino{};
  destino.sin_family = AF_INET;
  destino.sin_port = htons(static_cast<std::uint16_t>(plataforma().port()));
  ::inet_pton(AF_INET, "127.0.0.1", &destino.sin_addr);
  ASSERT_EQ(::connect(cliente.get().fd(), reinterpret_cast<const sockaddr*>(&destino), sizeof destino), 0);

  // The stand-in's thread accepts the connection shortly after.
  std::vector<int> valores;
  const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((valores = noDelayDasConexoesAceitas(plataforma().port())).empty() &&
         std::chrono::steady_clock::now() < prazo) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(valores.empty()) << "the stand-in did not accept the connection";
  EXPECT_THAT(valores, ::testing::Each(::testing::Ne(0)));
}

}  // namespace
}  // namespace norva::testing

namespace norva::testing {
namespace {

RespostaControle pedeToken(const sandbox::PlatformSandbox& p, const std::string& corpo, const std::string& autorizacao) {
  httplib::Headers h;
  if (!autorizacao.empty()) h.emplace("Authorization", autorizacao);
  return troca(p, "POST", "/oauth/token", h, corpo, "application/x-www-form-urlencoded");
}

std::string basic(const std::string& usuario, const std::string& senha) {
  const std::string par = usuario + ":" + senha;
  static constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < par.size(); i += 3) {
    const std::uint32_t n = (static_cast<unsigned char>(par[i]) << 16) |
                            (i + 1 < par.size() ? static_cast<unsigned char>(par[i + 1]) << 8 : 0) |
                            (i + 2 < par.size() ? static_cast<unsigned char>(par[i + 2]) : 0);
    out += kAlfabeto[(n >> 18) & 63];
    out += kAlfabeto[(n >> 12) & 63];
    out += i + 1 < par.size() ? kAlfabeto[(n >> 6) & 63] : '=';
    out += i + 2 < par.size() ? kAlfabeto[n & 63] : '=';
  }
  return "Basic " + out;
}

TEST_F(ApiTest, TheTokenRouteTakesOneClientAuthenticationMethodOnly) {
  const auto& c = plataforma().credentials();
  const std::string comSegredo = "grant_type=client_credentials&client_id=" + c.clientId +
                                 "&client_secret=" + c.clientSecret + "&audience=" + c.audience;
  const std::string semSegredo = "grant_type=client_credentials&audience=" + c.audience;
  struct Case {
    const char* name;
    std::string corpo, autorizacao;
    int status;
    std::string erro;
  };
  const std::vector<Case> cases = {
      {"body alone (client_secret_post)", comSegredo, "", 200, ""},
      {"Basic alone (client_secret_basic)", semSegredo, basic(c.clientId, c.clientSecret), 200, ""},
      {"an empty Basic beside the body", comSegredo, "Basic Og==", 400, "invalid_request"},
      {"a full Basic beside the body", comSegredo, basic(c.clientId, c.clientSecret), 400, "invalid_request"},
      {"a Basic with another secret", semSegredo, basic(c.clientId, "x" + c.clientSecret), 401, "access_denied"},
      {"a header that is no Basic", semSegredo, "Bearer abc", 401, "invalid_client"},
  };
  for (const auto& k : cases) {
    const RespostaControle r = pedeToken(plataforma(), k.corpo, k.autorizacao);
    EXPECT_EQ(r.status, k.status) << k.name << ": " << r.corpo;
    if (!k.erro.empty()) {
      EXPECT_NE(r.corpo.find("\"error\":\"" + k.erro + "\""), std::string::npos) << k.name << ": " << r.corpo;
    }
  }
  const RespostaControle dois = pedeToken(plataforma(), comSegredo, "Basic Og==");
  EXPECT_NE(dois.corpo.find("client authentication must only be provided using one mechanism"), std::string::npos)
      << dois.corpo;
}

TEST_F(ApiTest, TheStandInIssuesShortTokensAndRefusesThemOnceExpired) {
  using namespace std::chrono_literals;
  plataforma().setTokenLifetime(60s);
  obtemCredenciais();
  httplib::SSLClient cl("127.0.0.1", plataforma().port());
  cl.set_ca_cert_path(plataforma().caFile().string());
  cl.enable_server_certificate_verification(true);
  const auto& c = plataforma().credentials();
  auto info = [&] {
    return cl.Get("/integration/v1/activation/info",
                  {{"Authorization", "Bearer " + estado.token}, {"x-integration-key", c.clientKey}});
  };
  clock().advance(59s);
  auto r = info();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  clock().advance(1s);
  r = info();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(r->get_header_value("WWW-Authenticate"),
            R"(Bearer error="invalid_token", error_description="The access token expired")");
  // The lifetime is in the answer.
  const RespostaControle novo = pedeToken(
      plataforma(), "grant_type=client_credentials&client_id=" + c.clientId + "&client_secret=" + c.clientSecret +
                        "&audience=" + c.audience, "");
  EXPECT_NE(novo.corpo.find("\"expires_in\":60"), std::string::npos) << novo.corpo;
}

TEST_F(ApiTest, TheStandInReadsEveryUploadUnderItsDeclaredEncoding) {
  obtemCredenciais();
  plataforma().setStrictXml(true);
  const std::string utf8 = R"(<?xml version="1.0" encoding="UTF-8"?>)";
  const std::string cp1252 = R"(<?xml version="1.0" encoding="windows-1252"?>)";
  struct Case {
    const char* name;
    std::string conteudo;
    int status;
    std::string motivo;  // part of the refusal's message
  };
  const std::vector<Case> cases = {
      {"UTF-8 as declared", utf8 + "<nfe>a\xC3\xA7\xC3\xA3o</nfe>\r\n", 201, ""},
      {"8-bit bytes under a UTF-8 declaration", utf8 + "<nfe>a\xE7\xE3o</nfe>\r\n", 400,
       "document is not well-formed XML: bytes that are not UTF-8 (declared utf-8) at byte 44"},
      {"8-bit bytes without a declaration", "<nfe>a\xE7\xE3o</nfe>\r\n", 400, "bytes that are not UTF-8 (no declaration)"},
      {"8-bit bytes as declared", cp1252 + "<nfe>a\xE7\xE3o \x80</nfe>\r\n", 201, ""},
      {"a byte windows-1252 leaves undefined", cp1252 + "<nfe>\x81</nfe>\r\n", 400, "does not define"},
      {"ISO-8859-1 as declared", std::string(R"(<?xml version="1.0" encoding="ISO-8859-1"?>)") + "<nfe>a\xE7</nfe>", 201, ""},
      {"an overlong UTF-8 form", utf8 + "<nfe>\xC0\xBC</nfe>", 400, "not UTF-8"},
      {"unclosed element", utf8 + "<nfe><ide></nfe>", 400, "document is not well-formed XML: the end tag"},
      {"a bare ampersand", "<nfe>a & b</nfe>", 400, "a bare '&'"},
      {"an encoding it does not read", R"(<?xml version="1.0" encoding="EBCDIC-CP-US"?><nfe/>)", 400,
       "the encoding ebcdic-cp-us is not read"},
      {"nothing but text", "not xml at all", 400, "the root element expected"},
  };
  for (const auto& k : cases) {
    const RespostaControle r = envia(plataforma(), estado, "doc.xml", k.conteudo);
    EXPECT_EQ(r.status, k.status) << k.name << ": " << r.corpo;
    if (k.status == 400) {
      EXPECT_NE(r.corpo.find(R"("code":"E400")"), std::string::npos) << k.name << ": " << r.corpo;
      EXPECT_NE(r.corpo.find(k.motivo), std::string::npos) << k.name << ": " << r.corpo;
    }
  }
  // Switched off (as it is unless a test turns it on), every file is kept unread again.
  plataforma().setStrictXml(false);
  EXPECT_EQ(envia(plataforma(), estado, "doc.xml", utf8 + "<nfe>a\xE7\xE3o</nfe>\r\n").status, 201);
  const std::string bearer = "Bearer " + plataforma().controlToken();
  EXPECT_EQ(controle(plataforma(), "POST", "/_sandbox/settings", bearer, R"({"strictXml":true})").status, 200);
  EXPECT_EQ(envia(plataforma(), estado, "doc.xml", utf8 + "<nfe>a\xE7\xE3o</nfe>\r\n").status, 400);
  EXPECT_EQ(controle(plataforma(), "POST", "/_sandbox/settings", bearer, R"({"strictXml":1})").status, 400);
}

TEST_F(ApiTest, TheStandInGzipsItsAnswersAndAnswersWithoutFilesOnRequest) {
  obtemCredenciais();
  const std::string id = idDe(envia(plataforma(), estado, "N1.xml", "<nfe/>"));
  ASSERT_FALSE(id.empty());
  const std::string bearer = "Bearer " + plataforma().controlToken();
  ASSERT_EQ(controle(plataforma(), "POST", "/_sandbox/settings", bearer, R"({"gzip":true})").status, 200);
  httplib::SSLClient cl("127.0.0.1", plataforma().port());
  cl.set_ca_cert_path(plataforma().caFile().string());
  cl.enable_server_certificate_verification(true);
  cl.set_decompress(false);
  auto r = cl.Get("/invoice/v3/batches/" + id, credenciais(estado));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Content-Encoding"), "gzip");
  ASSERT_GE(r->body.size(), 2u);
  EXPECT_EQ(r->body.substr(0, 2), "\x1F\x8B");
  ASSERT_EQ(controle(plataforma(), "POST", "/_sandbox/settings", bearer, R"({"gzip":false})").status, 200);

  ASSERT_EQ(controle(plataforma(), "POST", "/_sandbox/faults", bearer, R"({"route":"status","kind":"no-files"})").status,
            200);
  const RespostaControle semArquivos = consulta(plataforma(), estado, id);
  EXPECT_EQ(semArquivos.status, 200);
  EXPECT_EQ(semArquivos.corpo.find("filesExpanded"), std::string::npos) << semArquivos.corpo;
  EXPECT_NE(semArquivos.corpo.find(id), std::string::npos) << semArquivos.corpo;
}

TEST_F(ApiTest, TheControlInterfaceGivesTheExactBytesReceived) {
  obtemCredenciais();
  plataforma().setStrictXml(false);
  const std::string bytes = std::string("<nfe>a\xE7\xE3o\x00\xFF</nfe>\r\n", 19);
  ASSERT_EQ(envia(plataforma(), estado, "B.xml", bytes).status, 201);
  const std::string bearer = "Bearer " + plataforma().controlToken();
  const auto lotes = nlohmann::json::parse(controle(plataforma(), "GET", "/_sandbox/batches", bearer).corpo);
  ASSERT_EQ(lotes.size(), 1u);
  EXPECT_EQ(lotes[0]["contentBase64"], "PG5mZT5h5+NvAP88L25mZT4NCg==");
  const auto pedidos = nlohmann::json::parse(controle(plataforma(), "GET", "/_sandbox/requests", bearer).corpo);
  const auto& ultimo = pedidos.back();
  const std::string corpo = plataforma().requests().back().body;
  ASSERT_NE(corpo.find(bytes), std::string::npos);
  EXPECT_TRUE(ultimo.contains("bodyBase64"));
  EXPECT_EQ(ultimo["bodyBase64"].get<std::string>().size(), 4 * ((corpo.size() + 2) / 3));
}

}  // namespace
}  // namespace norva::testing
