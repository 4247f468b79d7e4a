#pragma once
// Reading the platform's answers: the text of a reply body, and the few JSON
// members the client uses. A member is read "as text": a string's content or
// a number's text; anything else is an error. Errors are ErroGeral and never
// quote the body, which may hold a token.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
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

// The reason an error reply gives: its JSON member "message", or else the
// "message" of its member "status" (the platform's refusals), as text, with
// every control character (C0, DEL, C1) made a blank and at most
// kLimiteMotivoBruto characters kept. Empty when the body is no JSON object
// with such a member. Never raises.
inline constexpr std::size_t kLimiteMotivoBruto = 64 * 1024;
std::string motivoDoErro(const RespostaHttp& resposta) noexcept;

// A reason as it may go into a log line: every secret given replaced by its
// masked form (base::mascaraSegredo), then cut to kTamanhoMotivo characters.
// The cut comes after the masking, so it can never leave part of a secret.
inline constexpr std::size_t kTamanhoMotivo = 200;
std::string motivoParaLog(std::string motivo, std::initializer_list<std::string_view> segredos);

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
