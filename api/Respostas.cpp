/*
 * Turns the platform's reply bodies into UTF-8 text and reads the JSON members the client uses.
 * The strict readers (leRespostaToken, leIntegrationKey, leRespostaEnvio) rest on objeto and
 * comoTexto, which raise ErroGeral naming the answer and the member. The error-path readers
 * (motivoDoErro, motivoOAuth) return the empty text instead of raising. textoPorCharset picks the
 * decoding from the Content-Type through charsetDe, textoPorBom from the leading bytes, and both
 * share utf16 for UTF-16 bodies.
 */
#include "api/Respostas.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "api/Erros.h"
#include "base/CodePage.h"
#include "base/Mascara.h"
#include "base/Texto.h"

namespace norva::api {
namespace {

using Json = nlohmann::json;

// Parses the text and requires a JSON object; `oque` names the answer in every message, so "[1]"
// read as "upload answer" raises "the upload answer is not a JSON object".
Json objeto(std::string_view texto, std::string_view oque) {
  Json j;
  try {
    j = Json::parse(texto);
  } catch (const Json::parse_error& e) {
    // nlohmann's message quotes the text around the fault: only the position
    // is kept, the body may hold a token.
    throw ErroGeral("the " + std::string(oque) + " is not JSON (syntax error at byte " + std::to_string(e.byte) + ")");
  } catch (const Json::exception&) {
    // A number too large for a double, and the like: also quoted in the
    // library's message, and still an answer that cannot be read.
    throw ErroGeral("the " + std::string(oque) + " is not JSON the client can read (a value out of range)");
  }
  if (!j.is_object()) throw ErroGeral("the " + std::string(oque) + " is not a JSON object");
  return j;
}

// A member is missing, a string (returned as is) or a number (returned as its JSON text, 42 as
// "42"); null, a boolean, an array or an object raise ErroGeral.
std::string comoTexto(const Json& objeto, const std::string& membro, std::string_view oque) {
  const auto it = objeto.find(membro);
  if (it == objeto.end()) throw ErroGeral("the " + std::string(oque) + " has no member \"" + membro + "\"");
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  throw ErroGeral("the member \"" + membro + "\" of the " + std::string(oque) + " is not text");
}

// Looks only at the parameters after the first ';', skipping the media type, and returns the first
// charset found, lower-cased: "application/json; Charset=\"UTF-8\"" gives "utf-8". Without a ';'
// or a charset parameter the result is empty.
std::string charsetDe(std::string_view contentType) {
  std::size_t i = 0;
  while ((i = contentType.find(';', i)) != std::string_view::npos) {
    ++i;
    const std::size_t fim = contentType.find(';', i);
    // The last parameter has no ';' after it, so npos takes it to the end of the text.
    std::string parametro = base::trim(contentType.substr(i, fim == std::string_view::npos ? fim : fim - i));
    const std::size_t igual = parametro.find('=');
    if (igual == std::string::npos || !base::equalsIgnoreAsciiCase(base::trim(parametro.substr(0, igual)), "charset")) {
      continue;
    }
    std::string valor = base::trim(parametro.substr(igual + 1));
    // Quotes are dropped only when both ends hold one; a lone quote stays.
    if (valor.size() >= 2 && valor.front() == '"' && valor.back() == '"') valor = valor.substr(1, valor.size() - 2);
    return base::asciiLower(valor);
  }
  return {};
}

// Reads 16-bit units in the given byte order and joins a high surrogate followed by a low one into
// one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without
// its partner becomes U+FFFD.
std::string utf16(std::string_view bytes, bool bigEndian) {
  std::u32string texto;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    const char16_t u = bigEndian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
    // The pair is tried only when a whole second unit follows.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[i + 2]);
      const auto d = static_cast<unsigned char>(bytes[i + 3]);
      const char16_t baixo = bigEndian ? static_cast<char16_t>((c << 8) | d) : static_cast<char16_t>((d << 8) | c);
      if (baixo >= 0xDC00 && baixo <= 0xDFFF) {
        texto.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (baixo - 0xDC00));
        i += 2;
        continue;
      }
    }
    texto.push_back((u >= 0xD800 && u <= 0xDFFF) ? base::kReplacementChar : static_cast<char32_t>(u));
  }
  // The loop skips a last odd byte; it is kept as one U+FFFD.
  if (bytes.size() % 2 != 0) texto.push_back(base::kReplacementChar);
  return base::fromUtf32(texto);
}

// substr clamps its length, so a text shorter than the prefix simply compares unequal.
bool comeca(std::string_view s, std::string_view prefixo) { return s.substr(0, prefixo.size()) == prefixo; }

}  // namespace

// Any charset not listed here, "utf-8" or an unknown one alike, leaves the body byte for byte.
std::string textoPorCharset(const RespostaHttp& resposta) {
  const std::string charset = charsetDe(resposta.contentType);
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "iso_8859-1" || charset == "windows-1252" ||
      charset == "cp1252" || charset == "us-ascii") {
    return base::codePageToUtf8(resposta.corpo);
  }
  if (charset == "utf-16" || charset == "utf-16le" || charset == "utf-16be") {
    std::string_view corpo = resposta.corpo;
    bool be = charset == "utf-16be";
    // A byte-order mark overrides the declared order; "utf-16" with no mark is read as
    // little-endian.
    if (comeca(corpo, "\xFF\xFE")) {
      be = false;
      corpo.remove_prefix(2);
    } else if (comeca(corpo, "\xFE\xFF")) {
      be = true;
      corpo.remove_prefix(2);
    }
    return utf16(corpo, be);
  }
  return resposta.corpo;
}

std::string textoPorBom(std::string_view corpo) {
  if (comeca(corpo, "\xEF\xBB\xBF")) {
    corpo.remove_prefix(3);
    // Valid UTF-8 stays as it is; invalid bytes become U+FFFD.
    return base::fromUtf32(base::toUtf32(corpo));
  }
  if (comeca(corpo, "\xFF\xFE")) return utf16(corpo.substr(2), false);
  if (comeca(corpo, "\xFE\xFF")) return utf16(corpo.substr(2), true);
  return base::codePageToUtf8(corpo);
}

// Parses without exceptions, so a syntax error gives a discarded value and an empty reason. A
// top-level "message" that is not a string falls through to "status"."message". The text is cut to
// kLimiteMotivoBruto characters before its control characters are blanked.
std::string motivoDoErro(const RespostaHttp& resposta) noexcept {
  try {
    const Json j = Json::parse(textoPorCharset(resposta), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return {};
    const Json* m = nullptr;
    if (const auto it = j.find("message"); it != j.end() && it->is_string()) {
      m = &*it;
    } else if (const auto st = j.find("status"); st != j.end() && st->is_object()) {
      if (const auto it2 = st->find("message"); it2 != st->end() && it2->is_string()) m = &*it2;
    }
    if (m == nullptr) return {};
    return base::semControles(base::utf16Left(m->get_ref<const std::string&>(), kLimiteMotivoBruto));
  } catch (...) {
    // A reason is a courtesy of the error path: none rather than another error.
    return {};
  }
}

// Masks each secret in the order given, replacing every occurrence. Blank secrets are skipped: an
// empty search text would match at every position.
std::string motivoParaLog(std::string motivo, std::initializer_list<std::string_view> segredos) {
  for (const std::string_view s : segredos) {
    if (base::trim(s).empty()) continue;
    const std::string mascara = base::mascaraSegredo(s);
    // The search resumes past the mask just inserted, so a mask that holds the secret is never
    // matched again.
    for (std::size_t i = motivo.find(s); i != std::string::npos; i = motivo.find(s, i + mascara.size())) {
      motivo.replace(i, s.size(), mascara);
    }
  }
  return base::utf16Left(motivo, kTamanhoMotivo);
}

// The lifetime of the answer is read and dropped.
std::string leAccessToken(std::string_view json) { return leRespostaToken(json).accessToken; }

// A missing or non-text "access_token" raises; "expires_in" is optional. "3600" or 3600 gives
// 3600, 3600.7 truncates to 3600, and "-5", "1e3", true or a negative number give no lifetime.
RespostaToken leRespostaToken(std::string_view json) {
  const Json j = objeto(json, "token answer");
  RespostaToken r;
  r.accessToken = comoTexto(j, "access_token", "token answer");
  // A lifetime that cannot be read is not guessed: the one-day rule applies.
  const auto vida = j.find("expires_in");
  double segundos = -1;
  if (vida != j.end() && vida->is_number()) {
    segundos = vida->get<double>();
  } else if (vida != j.end() && vida->is_string()) {
    const std::string t = base::trim(vida->get<std::string>());
    // At most nine digits, so stod reads the value exactly and it stays below one billion.
    if (!t.empty() && t.size() <= 9 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      segundos = std::stod(t);
    }
  }
  if (segundos >= 0 && std::isfinite(segundos)) {
    // Capped at ten years: 10 × 365 × 86400 = 315,360,000 seconds.
    r.expiresIn = static_cast<std::int64_t>(std::min(segundos, 10.0 * 365 * 86400));
  }
  return r;
}

namespace {

// One member of an OAuth error as a log may show it: control characters
// (C0, DEL and C1) become blanks, and past `limite` characters it is cut.
std::string limpo(const std::string& utf8, std::size_t limite) {
  // Controls are blanked first, then the limit counts code points, not bytes: with a limit of 64,
  // a 70-character code keeps 64 and gains "...".
  const std::u32string t = base::toUtf32(base::semControles(utf8));
  if (t.size() <= limite) return base::fromUtf32(t);
  return base::fromUtf32(t.substr(0, limite)) + "...";
}

}  // namespace

// Lenient: a body that fails to parse, is no object, or has no string "error" gives the empty
// text. The description is added only when it is a non-empty string.
std::string motivoOAuth(std::string_view corpo) {
  Json j;
  try {
    j = Json::parse(corpo);
  } catch (const Json::exception&) {
    return {};
  }
  if (!j.is_object()) return {};
  const auto erro = j.find("error");
  if (erro == j.end() || !erro->is_string()) return {};
  std::string motivo = limpo(erro->get<std::string>(), kLimiteCodigoOAuth);
  const auto descricao = j.find("error_description");
  if (descricao != j.end() && descricao->is_string() && !descricao->get<std::string>().empty()) {
    motivo += ": " + limpo(descricao->get<std::string>(), kLimiteDescricaoOAuth);
  }
  return motivo;
}

// Raises ErroGeral when the answer is no object or "integrationKey" is missing or not text.
std::string leIntegrationKey(std::string_view json) {
  return comoTexto(objeto(json, "enable answer"), "integrationKey", "enable answer");
}

bool RespostaEnvio::aceita() const { return !base::trim(id).empty(); }

// "id" must be present even when the answer is a refusal: a missing id raises before "status" is
// looked at. A blank id then requires a "status" object with a text "message".
RespostaEnvio leRespostaEnvio(std::string_view json) {
  const Json j = objeto(json, "upload answer");
  RespostaEnvio r;
  r.id = comoTexto(j, "id", "upload answer");
  // An accepted answer leaves mensagem empty.
  if (r.aceita()) return r;
  const auto status = j.find("status");
  if (status == j.end() || !status->is_object()) {
    throw ErroGeral("the upload answer has a blank \"id\" and no \"status\" object");
  }
  r.mensagem = comoTexto(*status, "message", "upload answer's \"status\"");
  return r;
}

}  // namespace norva::api
