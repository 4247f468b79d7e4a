/*
 * Tests batch uploads (EnviarXMLNotas and EnviaLote) and batch status queries (ConsultaXML)
 * against the sandbox platform. Every test starts with credentials obtained in SetUp and reads
 * what the platform received through the helpers. An upload writes the XML to a file named after
 * the key under home(), posts it as multipart form data and then removes the file. For that reason
 * most tests also check that no XML file is left behind. The cases cover the encoding of the body,
 * the exact header set, file names, every upload outcome, file-write failures, missing
 * credentials, the status query path, the decoding of answers, and where errors are logged.
 */
#include <algorithm>
#include <functional>

#include "api/Erros.h"
#include "api/Respostas.h"
#include "base/CodePage.h"
#include "base/Texto.h"
#include "tests/api/ApiFixture.h"

namespace norva::testing {
namespace {

using sandbox::Fault;
using sandbox::Route;

// The key that names the upload file, as kChave + ".xml".
const std::string kChave = "35261212345678000199550010000001231000001234";

class LotesTest : public ApiTest {
 protected:
  // Sets the token and the integration key that every request needs.
  void SetUp() override { obtemCredenciais(); }

  // The last request the stand-in received.
  sandbox::ReceivedRequest ultimo() {
    const auto r = plataforma().requests();
    // Throws rather than indexing an empty vector when nothing was received.
    if (r.empty()) throw std::runtime_error("no request received");
    return r.back();
  }
  std::size_t recebidos() { return plataforma().requests().size(); }
};

TEST_F(LotesTest, TheUploadBodyMatchesTheGoldenFile) {
  // LF line ends, characters of the code page and one outside it, under a
  // UTF-8 declaration: the file is the UTF-8 it declares, every character kept.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nfeProc>\n  <xNome>Caf\u00e9 &amp; A\u00e7\u00e3o \u20ac</xNome>\n"
      "  <obs>\u0105</obs>\n</nfeProc>";
  const std::string id = cliente().EnviarXMLNotas(xml, kChave);

  ASSERT_EQ(plataforma().batches().size(), 1u);
  const auto lote = plataforma().batches()[0];
  EXPECT_EQ(id, lote.id);
  EXPECT_EQ(lote.fileName, kChave + ".xml");
  // Each LF becomes CRLF and a final CRLF is added. Every non-ASCII character appears as its UTF-8
  // bytes, the character outside the code page included.
  EXPECT_EQ(lote.content,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<nfeProc>\r\n  <xNome>Caf\xC3\xA9 &amp; A\xC3\xA7\xC3\xA3o \xE2\x82\xAC"
            "</xNome>\r\n  <obs>\xC4\x85</obs>\r\n</nfeProc>\r\n");

  const auto r = ultimo();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/invoice/v3/batches");
  EXPECT_EQ(r.tlsVersion, "TLSv1.2");
  EXPECT_EQ(r.header("Authorization"), "Bearer " + estado.token);
  EXPECT_EQ(r.header("Accept"), "application/json");
  EXPECT_EQ(r.header("x-integration-key"), estado.chaveIntegracao);
  const std::string contentType = r.header("Content-Type");
  const std::string prefixo = "multipart/form-data; boundary=";
  ASSERT_TRUE(contentType.starts_with(prefixo)) << contentType;
  // The boundary changes from request to request, so it is replaced by a fixed word before the
  // body is compared with the golden file.
  const std::string boundary = contentType.substr(prefixo.size());
  ASSERT_FALSE(boundary.empty());
  EXPECT_EQ(base::replaceAll(r.body, boundary, "BOUNDARY"), readFile(NORVA_API_GOLDEN_DIR "/envio-lote.txt"));
  // The temporary upload file is removed once it has been sent.
  EXPECT_TRUE(arquivosXml().empty());
}

TEST_F(LotesTest, ALargeUploadSendsNoHeaderBeyondItsOwn) {
  std::string xml = "<lote>";
  // 20000 items make a large body, which must not bring any extra header with it.
  for (int i = 0; i < 20000; ++i) xml += "<item n=\"" + std::to_string(i) + "\"/>\n";
  xml += "</lote>";
  ASSERT_FALSE(cliente().EnviarXMLNotas(xml, kChave).empty());
  const auto r = ultimo();
  std::vector<std::string> nomes;
  // Names are lowercased and sorted, so the comparison ignores their case and order but not their
  // count.
  for (const auto& h : r.headers) nomes.push_back(base::asciiLower(h.first));
  std::sort(nomes.begin(), nomes.end());
  // Accept-Encoding is the HTTPS library's list of what it decodes.
  EXPECT_EQ(nomes, (std::vector<std::string>{"accept", "accept-encoding", "authorization", "content-length",
                                             "content-type", "host", "x-integration-key"}));
  // A large body gets the same line-end treatment as a small one.
  EXPECT_EQ(plataforma().batches().back().content, base::replaceAll(xml, "\n", "\r\n") + "\r\n");
}

TEST_F(LotesTest, AKeyWithSlashesIsUploadedFromAFileWithUnderscores) {
  // The slash and the backslash each become an underscore, so "12/1\\B" is sent as 12_1_B.xml.
  const std::string id = cliente().EnviarXMLNotas("<a/>", "12/1\\B");
  EXPECT_FALSE(id.empty());
  ASSERT_EQ(plataforma().batches().size(), 1u);
  EXPECT_EQ(plataforma().batches()[0].fileName, "12_1_B.xml");
  EXPECT_EQ(plataforma().batches()[0].content, "<a/>\r\n");
  EXPECT_TRUE(arquivosXml().empty());
}

TEST_F(LotesTest, AnExistingFileOfTheSameNameIsReplacedAndRemoved) {
  // The old content is longer than the new. The sent content shows that nothing of it is left
  // after the new text.
  writeFile(home() / (kChave + ".xml"), "old content that is much longer than the new one");
  EXPECT_FALSE(cliente().EnviarXMLNotas("<novo/>", kChave).empty());
  EXPECT_EQ(plataforma().batches()[0].content, "<novo/>\r\n");
  EXPECT_TRUE(arquivosXml().empty());
}

TEST_F(LotesTest, EveryOutcomeOfAnUpload) {
  enum class Fim { Resposta, Erro };
  struct Case {
    const char* name;
    std::function<void()> prepara;
    bool tabela;
    Fim fim;
    // A case marked Erro expects ErroGeral. The other cases expect the returned id.
    std::string resposta;  // "<lote>" for the id of the batch the stand-in kept
    std::vector<std::string> log;
    std::vector<LogErpGravado::Linha> linhas;
  };
  const std::string recusa = "Erro ao enviar XML: " + kChave + " - Erro: Documento j\u00e1 enviado";
  const std::string erro500 = "Erro ao Enviar XML: HTTP/1.1 500 Internal Server Error";
  // falha turns a fault into a step that sets it on the upload route. corpo turns a JSON body into
  // a 200 answer with that body.
  auto falha = [this](Fault f) { return [this, f] { plataforma().setFault(Route::Upload, f); }; };
  auto corpo = [&falha](std::string json) { return falha(Fault{Fault::Kind::Body, 200, std::move(json)}); };
  // An id given as text or as a number is returned as text, with its blanks kept. A blank id with
  // a status message, or an error status, returns "", and it is logged to the file and to the
  // table only when the table exists. A blank id without a message, a null id, a non-JSON answer,
  // a missing id or a failed connection all raise, and nothing is logged.
  const std::vector<Case> cases = {
      {"accepted", [] {}, true, Fim::Resposta, "<lote>", {}, {}},
      {"id as text", corpo(R"({"id":"123"})"), true, Fim::Resposta, "123", {}, {}},
      {"id as a number", corpo(R"({"id":123})"), true, Fim::Resposta, "123", {}, {}},
      {"id with blanks kept", corpo(R"({"id":" 77 ","status":{"message":"x"}})"), true, Fim::Resposta, " 77 ", {}, {}},
      {"refused with the table",
       falha(Fault{Fault::Kind::BlankId, 200, "Documento j\u00e1 enviado"}),
       true,
       Fim::Resposta,
       "",
       {recusa},
       {linhaErro("Envio de XML", recusa)}},
      {"refused without the table",
       falha(Fault{Fault::Kind::BlankId, 200, "Documento j\u00e1 enviado"}),
       false,
       Fim::Resposta,
       "",
       {},
       {}},
      {"error status with the table",
       falha(Fault{Fault::Kind::Status, 500, ""}),
       true,
       Fim::Resposta,
       "",
       {erro500},
       {linhaErro("Envio de XML", erro500)}},
      {"error status without the table", falha(Fault{Fault::Kind::Status, 500, ""}), false, Fim::Resposta, "", {}, {}},
      {"answer not JSON", falha(Fault{Fault::Kind::MalformedJson, 200, ""}), true, Fim::Erro, "", {}, {}},
      {"answer without id", falha(Fault{Fault::Kind::MissingMember, 200, ""}), true, Fim::Erro, "", {}, {}},
      {"blank id without status", corpo(R"({"id":""})"), true, Fim::Erro, "", {}, {}},
      {"blank id without message", corpo(R"({"id":"","status":{"code":"E"}})"), true, Fim::Erro, "", {}, {}},
      {"id neither text nor number", corpo(R"({"id":null})"), true, Fim::Erro, "", {}, {}},
      {"nothing listens",
       [this] { estado.endereco = "https://127.0.0.1:" + std::to_string(portaFechada()); },
       true,
       Fim::Erro,
       "",
       {},
       {}},
  };
  // Saved because the "nothing listens" case points the client at a closed port.
  const std::string endereco = estado.endereco;
  for (const auto& c : cases) {
    apagaLog();
    plataforma().clearFaults();
    estado.endereco = endereco;
    logErp = LogErpGravado{};
    logErp.tabelaExiste = c.tabela;
    const std::size_t lotes = plataforma().batches().size();
    // Runs after the state is reset, so each case's fault or address applies to that case alone.
    c.prepara();

    if (c.fim == Fim::Erro) {
      EXPECT_THROW(cliente().EnviarXMLNotas("<nfe/>", kChave), api::ErroGeral) << c.name;
    } else {
      const std::string id = cliente().EnviarXMLNotas("<nfe/>", kChave);
      if (c.resposta == "<lote>") {
        ASSERT_EQ(plataforma().batches().size(), lotes + 1) << c.name;
        EXPECT_EQ(id, plataforma().batches().back().id) << c.name;
      } else {
        EXPECT_EQ(id, c.resposta) << c.name;
      }
    }
    EXPECT_EQ(linhasLog(), c.log) << c.name;
    EXPECT_EQ(logErp.linhas, c.linhas) << c.name;
    // The file is removed after every outcome, including those that raise.
    EXPECT_TRUE(arquivosXml().empty()) << c.name << ": the upload file was left behind";
  }
}

TEST_F(LotesTest, AFileThatCannotBeWrittenRaisesAndSendsNothing) {
  // A directory at the file's path makes the write fail. The upload raises before any request is
  // sent, and the directory stays.
  std::filesystem::create_directory(home() / (kChave + ".xml"));
  const std::size_t antes = plataforma().requests().size();
  EXPECT_THROW(cliente().EnviarXMLNotas("<nfe/>", kChave), api::ErroGeral);
  EXPECT_EQ(plataforma().requests().size(), antes);
  EXPECT_TRUE(std::filesystem::is_directory(home() / (kChave + ".xml"))) << "what was there stays";
}

TEST_F(LotesTest, ALinkPlantedAtTheFileNameFailsTheUploadAndTouchesNothingOutside) {
  TempDir fora;
  writeFile(fora.path() / "authorized_keys", "intocado");
  // With a symbolic link at the file's path, the upload raises without writing through it. The
  // file the link points to keeps its content, and the link itself stays.
  std::filesystem::create_symlink(fora.path() / "authorized_keys", home() / (kChave + ".xml"));
  const std::size_t antes = plataforma().requests().size();
  EXPECT_THROW(cliente().EnviarXMLNotas("<nfe/>", kChave), api::ErroGeral);
  EXPECT_EQ(plataforma().requests().size(), antes);
  EXPECT_EQ(readFile(fora.path() / "authorized_keys"), "intocado");
  EXPECT_TRUE(std::filesystem::is_symlink(home() / (kChave + ".xml")));
}

// A missing or blank token or integration key makes both calls return "" with no request, no log
// line and no file.
TEST_F(LotesTest, WithoutTokenOrIntegrationKeyNothingIsSentOrLogged) {
  struct Case {
    const char* name;
    std::string token;
    std::string chave;
  };
  const std::vector<Case> cases = {
      {"no token", "", estado.chaveIntegracao},
      {"blank integration key", estado.token, "   "},
      {"no integration key", estado.token, ""},
  };
  const std::size_t antes = plataforma().requests().size();
  for (const auto& c : cases) {
    estado.token = c.token;
    estado.chaveIntegracao = c.chave;
    EXPECT_EQ(cliente().EnviarXMLNotas("<nfe/>", kChave), "") << c.name;
    EXPECT_EQ(cliente().ConsultaXML("42"), "") << c.name;
  }
  EXPECT_EQ(plataforma().requests().size(), antes);
  EXPECT_TRUE(linhasLog().empty());
  EXPECT_TRUE(arquivosXml().empty());
}

// The query is a bodyless GET to the batch's path. The returned text is the platform's answer,
// here listing the uploaded file with its status.
TEST_F(LotesTest, TheStatusOfAnUploadedBatch) {
  const std::string id = cliente().EnviarXMLNotas("<nfe/>", kChave);
  ASSERT_FALSE(id.empty());
  const std::string resposta = cliente().ConsultaXML(id);

  const auto r = ultimo();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/invoice/v3/batches/" + id);
  EXPECT_EQ(r.header("Authorization"), "Bearer " + estado.token);
  EXPECT_EQ(r.header("x-integration-key"), estado.chaveIntegracao);
  EXPECT_EQ(r.body, "");
  EXPECT_NE(resposta.find(R"("filesExpanded":[{"apiStatus":{"code":"SA2")"), std::string::npos) << resposta;
  EXPECT_TRUE(linhasLog().empty());
}

TEST_F(LotesTest, TheStatusAnswerIsReadByteForByteUnlessItHasAByteOrderMark) {
  cliente().EnviarXMLNotas("<nfe/>", kChave);
  const std::string id = plataforma().batches().at(0).id;
  // Gives the uploaded file a status code and message in the platform's answer.
  plataforma().setVerdict(kChave + ".xml", "SE1", "Nota n\u00e3o autorizada");

  // Without a byte order mark, each byte of the answer becomes one code-page character.
  const std::string semMarca = cliente().ConsultaXML(id);
  // The UTF-8 bytes come back as their code-page characters; read back in the
  // code page they are the UTF-8 text again.
  EXPECT_NE(semMarca.find("Nota n\u00c3\u00a3o autorizada"), std::string::npos) << semMarca;
  EXPECT_NE(base::utf8ToCodePage(semMarca).find("Nota n\u00e3o autorizada"), std::string::npos);

  // A UTF-8 byte order mark is dropped and the rest is returned as it came. A UTF-16LE mark (FF
  // FE) makes the answer read as UTF-16. The explicit length 8 keeps the zero bytes in the string.
  plataforma().setFault(Route::Status, Fault{Fault::Kind::Body, 200, "\xEF\xBB\xBF{\"m\":\"n\u00e3o\"}"});
  EXPECT_EQ(cliente().ConsultaXML(id), "{\"m\":\"n\u00e3o\"}");
  plataforma().setFault(Route::Status, Fault{Fault::Kind::Body, 200, std::string("\xFF\xFE{\0\xE3\0}\0", 8)});
  EXPECT_EQ(cliente().ConsultaXML(id), "{\u00e3}");
}

TEST_F(LotesTest, AStatusQueryRequestsTheIdAsOnePathSegment) {
  struct Case {
    std::string id;
    std::string alvo;
  };
  // The id is percent-encoded as a single path segment. Unreserved characters stay, and '/',
  // space, '?', '=' and '#' are escaped, so an id cannot reach another path or add a query. The
  // sandbox does not know these ids, so each query returns "".
  const std::vector<Case> cases = {
      {"42", "/invoice/v3/batches/42"},
      {"a1B2-c3_d.e~", "/invoice/v3/batches/a1B2-c3_d.e~"},
      {"../../integration/v1/activation/enable",
       "/invoice/v3/batches/..%2F..%2Fintegration%2Fv1%2Factivation%2Fenable"},
      {"7 ?x=1#y", "/invoice/v3/batches/7%20%3Fx%3D1%23y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cliente().ConsultaXML(c.id), "") << c.id << ": unknown batch";
    EXPECT_EQ(ultimo().target, c.alvo) << c.id;
  }
}

// Unlike an upload error, a status error is logged to the file even when there is no table.
TEST_F(LotesTest, AStatusErrorIsAlwaysWrittenToTheFileAndToTheTableWhenItExists) {
  const std::string erro = "Erro ao confirmar recebimento do XML: HTTP/1.1 404 Not Found";
  for (bool tabela : {true, false}) {
    apagaLog();
    logErp = LogErpGravado{};
    logErp.tabelaExiste = tabela;
    EXPECT_EQ(cliente().ConsultaXML("42"), "");
    EXPECT_EQ(linhasLog(), std::vector<std::string>{erro}) << tabela;
    EXPECT_EQ(logErp.linhas.size(), tabela ? 1u : 0u);
    if (tabela) {
      EXPECT_EQ(logErp.linhas[0], linhaErro("Confirmacao de recebimento do XML", erro));
    }
  }
}

TEST_F(LotesTest, AStatusQueryThatFailsOtherwiseRaises) {
  // A transport failure raises and logs nothing.
  estado.endereco = "https://127.0.0.1:" + std::to_string(portaFechada());
  EXPECT_THROW(cliente().ConsultaXML("42"), api::ErroGeral);
  EXPECT_TRUE(linhasLog().empty());
}

TEST_F(LotesTest, TheSettlementSenderUsesTheSameExchangeWithItsOwnFile) {
  // The stand-in reads settlement documents as the platform does, so this one
  // has the whole shape.
  const std::string baixa =
      R"(<?xml version="1.0" encoding="UTF-8"?><Baixas><infBaixas versao="1.00"><parcela><cnpj>123</cnpj>)"
      "<tipo>2</tipo><modelo>55</modelo><serie>1</serie><numero>77</numero><datavencimento>2024-03-05"
      "</datavencimento><datapagamento>2024-03-10</datapagamento><valorrecebido>150.5</valorrecebido>"
      "<juros>0</juros><multa>0.00</multa><desconto>2.25</desconto><outras>0.00</outras>"
      "<fornecedor>987</fornecedor><titulo>77-1</titulo></parcela></infBaixas></Baixas>";
  std::string resposta;
  {
    // Constructing ArquivoEnvio already writes the file, with the slash turned into an underscore.
    // The file is gone once the object's scope has ended.
    const api::ArquivoEnvio arquivo(baixa, "12/1");
    EXPECT_TRUE(std::filesystem::exists(home() / "12_1.xml"));
    resposta = cliente().EnviaLote(arquivo);
  }
  EXPECT_TRUE(arquivosXml().empty());
  ASSERT_EQ(plataforma().batches().size(), 1u);
  EXPECT_EQ(plataforma().batches()[0].fileName, "12_1.xml");
  // EnviaLote returns the raw answer, which leRespostaEnvio reads for the batch id.
  EXPECT_EQ(api::leRespostaEnvio(resposta).id, plataforma().batches()[0].id);

  plataforma().setFault(Route::Upload, Fault{Fault::Kind::Status, 403, ""});
  const api::ArquivoEnvio arquivo(baixa, "12/2");
  // Unlike EnviarXMLNotas, EnviaLote raises ErroHttp on an error status, with the status and the
  // status line as what(), and logs nothing.
  try {
    cliente().EnviaLote(arquivo);
    FAIL() << "an error status must raise";
  } catch (const api::ErroHttp& e) {
    EXPECT_EQ(e.status(), 403);
    EXPECT_STREQ(e.what(), "HTTP/1.1 403 Forbidden");
  }
  EXPECT_TRUE(linhasLog().empty());
}

}  // namespace
}  // namespace norva::testing
