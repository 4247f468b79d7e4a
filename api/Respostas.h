#pragma once
// Reading the platform's answers: the text of a reply body, and the few JSON
// members the client uses. A member is read "as text": a string's content or
// a number's text; anything else is an error. Errors are ErroGeral and never
// quote the body, which may hold a token.
#include <string>
#include <string_view>

#include "api/Http.h"

namespace norva::api {

// The body as UTF-8 text by the charset of its Content-Type: ISO-8859-1,
// Windows-1252 and their aliases are read in the 8-bit code page; UTF-16 by
// its byte-order mark; everything else (UTF-8, no charset) is taken as UTF-8.
std::string textoPorCharset(const RespostaHttp& resposta);

// The body as text by its byte-order mark when it begins with one (UTF-8,
// UTF-16 LE or BE; the mark is dropped), otherwise byte for byte in the 8-bit
// code page, so UTF-8 bytes come back as their code-page characters.
std::string textoPorBom(std::string_view corpo);

// "access_token" of the token answer.
std::string leAccessToken(std::string_view json);

// "integrationKey" of the enable answer.
std::string leIntegrationKey(std::string_view json);

// The upload answer: "id" as text; when it is blank, "status"."message".
struct RespostaEnvio {
  std::string id;        // as received, blanks included
  std::string mensagem;  // the platform's reason, read only when the id is blank

  bool aceita() const;  // the id holds more than blanks
};
RespostaEnvio leRespostaEnvio(std::string_view json);

}  // namespace norva::api
