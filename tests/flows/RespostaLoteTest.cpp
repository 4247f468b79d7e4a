// Reading the platform's batch status answer.
#include "flows/RespostaLote.h"

#include "flows/Erros.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norva::flows {
namespace {

std::string arquivo(const std::string& apiStatus) {
  return R"({"id":"L1","filesExpanded":[{"fileName":"A.xml","apiStatus":)" + apiStatus + "}]}";
}

TEST(RespostaLote, ReadsTheFirstFilesCodeAndBuildsTheStatusText) {
  struct Caso {
    std::string resposta;
    bool confirmado;
    std::string texto;
  };
  const std::vector<Caso> casos{
      {arquivo(R"({"code":"SA2","message":"Arquivo recebido"})"), true, "Codigo:SA2 Mensagem: Arquivo recebido"},
      {arquivo(R"({"code":"sa2","message":"x"})"), false, "Codigo:sa2 Mensagem: x"},
      {arquivo(R"({"code":" SA2","message":"x"})"), false, "Codigo: SA2 Mensagem: x"},
      {arquivo(R"({"code":"SA2 ","message":"x"})"), false, "Codigo:SA2  Mensagem: x"},
      {arquivo(R"({"code":"","message":""})"), false, "Codigo: Mensagem: "},
      {arquivo(R"({"code":412,"message":1.5})"), false, "Codigo:412 Mensagem: 1.5"},
      // Only the first file counts.
      {R"({"filesExpanded":[{"apiStatus":{"code":"E9","message":"no"}},{"apiStatus":{"code":"SA2","message":"ok"}}]})",
       false, "Codigo:E9 Mensagem: no"},
      {R"({"filesExpanded":[{"apiStatus":{"code":"SA2","message":"ok"}},{"apiStatus":{"code":"E9","message":"no"}}]})",
       true, "Codigo:SA2 Mensagem: ok"},
      // The answer reaches the flow as code-page text: its UTF-8 is decoded
      // again, then the accents go.
      {arquivo("{\"code\":\"E1\",\"message\":\"N\xC3\x83\xC2\xA3o h\xC3\x83\xC2\xA1 nota\"}"), false,
       "Codigo:E1 Mensagem: Nao ha nota"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.resposta);
    const StatusLote s = LeStatusLote(c.resposta);
    EXPECT_EQ(s.confirmado(), c.confirmado);
    EXPECT_EQ(s.texto(), c.texto);
  }
}

TEST(RespostaLote, ABatchInProcessingIsToldApartFromAVerdict) {
  EXPECT_TRUE(LeStatusLote(arquivo(R"({"code":"PROCESSING","message":"File being processed"})")).emProcessamento());
  for (const char* codigo : {"SA2", "E1", "processing", " PROCESSING", ""}) {
    SCOPED_TRACE(codigo);
    EXPECT_FALSE(LeStatusLote(arquivo(std::string(R"({"code":")") + codigo + R"(","message":"x"})")).emProcessamento());
  }
}

// An answer that gives no verdict for the first file raises: the flow then
// leaves the row as it is, to be asked about again.
TEST(RespostaLote, AnswersOfAnotherShapeRaise) {
  const std::vector<std::string> casos{
      "",
      // No file at all, or no answer of the platform's at all.
      R"({"filesExpanded":[]})",
      R"({"id":"L1","status":{"code":"PROCESSING"}})",
      R"({"message":"Too Many Requests"})",
      "not json",
      R"({"filesExpanded":[)",
      R"([{"apiStatus":{"code":"SA2","message":""}}])",
      R"("SA2")",
      R"({"filesExpanded":{"apiStatus":{"code":"SA2","message":""}}})",
      R"({"filesExpanded":null})",
      R"({"filesExpanded":["SA2"]})",
      R"({"filesExpanded":[{"fileName":"A.xml"}]})",
      R"({"filesExpanded":[{"apiStatus":"SA2"}]})",
      arquivo(R"({"message":"x"})"),
      arquivo(R"({"code":"SA2"})"),
      arquivo(R"({"code":null,"message":"x"})"),
      arquivo(R"({"code":"SA2","message":{"text":"x"}})"),
      arquivo(R"({"Code":"SA2","message":"x"})"),  // names are matched exactly
      R"({"filesExpanded":[{"apiStatus":{"code":2e999,"message":"x"}}]})",  // a number no double holds
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c);
    EXPECT_THROW(LeStatusLote(c), ErroFluxo);
  }
}

TEST(RespostaLote, ErrorsDoNotQuoteTheAnswer) {
  try {
    LeStatusLote(R"({"filesExpanded":[{"apiStatus":{"code":"SA2"}}],"token":"segredo-123"})");
    FAIL() << "no error";
  } catch (const ErroFluxo& e) {
    EXPECT_EQ(std::string(e.what()).find("segredo"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace norva::flows
