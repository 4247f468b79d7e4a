#pragma once
// Reading the platform's answers: the text of a reply body, and the few JSON
// members the client uses. A member is read "as text": a string's content or
// a number's text; anything else is an error. Errors are ErroGeral and never
// quote the body, which may hold a token.
#include <cstdint>
#include <optional>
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

// The token answer: "access_token" as text, and "expires_in" (seconds, a
// number or a text of digits) when it is there and can be read.
struct RespostaToken {
  std::string accessToken;
  std::optional<std::int64_t> expiresIn;
};
RespostaToken leRespostaToken(std::string_view json);

// What an OAuth error answer (RFC 6749, section 5.2) says: "error", then ": "
// and "error_description" when it has one; the empty text when the body is no
// such object. Neither member holds a secret by the standard; each is cut
// (kLimiteCodigoOAuth, kLimiteDescricaoOAuth characters, then "...") and its
// control characters become blanks, so a log line stays one line.
inline constexpr std::size_t kLimiteCodigoOAuth = 64;
inline constexpr std::size_t kLimiteDescricaoOAuth = 200;
std::string motivoOAuth(std::string_view corpo);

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
