#include "api/Multipart.h"

#include <cstdint>
#include <random>

namespace norva::api {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kConsulta = R"({"boxe/File":true})";

// The file name travels inside a quoted header parameter. A quote or a line
// break in it would end the parameter or the header early, so they are
// percent-encoded, as browsers do in form uploads.
std::string parametroSeguro(std::string_view valor) {
  std::string out;
  for (char c : valor) {
    switch (c) {
      case '"':
        out += "%22";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string CorpoMultipart::contentType() const { return "multipart/form-data; boundary=" + boundary; }

std::string novoBoundary() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string b = "norva-";
  for (int i = 0; i < 4; ++i) {
    std::uint32_t v = rd();
    for (int j = 0; j < 8; ++j, v >>= 4) b += kHex[v & 0xF];
  }
  return b;
}

std::string quotedPrintable(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  std::size_t coluna = 0;
  auto emite = [&](std::string_view pedaco) {
    if (coluna + pedaco.size() > 75) {  // room for the "=" of a soft break
      out += "=\r\n";
      coluna = 0;
    }
    out += pedaco;
    coluna += pedaco.size();
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const bool ultimo = i + 1 == bytes.size();
    // Blanks pass unless they end the text (a trailing blank would be lost).
    const bool literal = (b >= 33 && b <= 126 && b != '=') || ((b == ' ' || b == '\t') && !ultimo);
    if (literal) {
      const char c = static_cast<char>(b);
      emite(std::string_view(&c, 1));
    } else {
      const char esc[3] = {'=', kHex[b >> 4], kHex[b & 0xF]};
      emite(std::string_view(esc, 3));
    }
  }
  return out;
}

CorpoMultipart montaCorpoEnvio(std::string_view nomeArquivo, std::string_view conteudo, std::string boundary) {
  if (boundary.empty()) {
    do {
      boundary = novoBoundary();
    } while (conteudo.find(boundary) != std::string_view::npos);
  }
  CorpoMultipart m;
  m.boundary = boundary;
  std::string& c = m.corpo;
  c.reserve(conteudo.size() + 512);
  c.append("--").append(boundary).append(kCrLf);
  c.append("Content-Disposition: form-data; name=\"file[]\"; filename=\"")
      .append(parametroSeguro(nomeArquivo))
      .append("\"")
      .append(kCrLf);
  c.append("Content-Type: application/xml").append(kCrLf);
  c.append("Content-Transfer-Encoding: binary").append(kCrLf);
  c.append(kCrLf);
  c.append(conteudo).append(kCrLf);
  c.append("--").append(boundary).append(kCrLf);
  c.append("Content-Disposition: form-data; name=\"query\"").append(kCrLf);
  c.append("Content-Type: application/json; charset=\"UTF-8\"").append(kCrLf);
  c.append("Content-Transfer-Encoding: quoted-printable").append(kCrLf);
  c.append(kCrLf);
  c.append(quotedPrintable(kConsulta)).append(kCrLf);
  c.append("--").append(boundary).append("--").append(kCrLf);
  return m;
}

}  // namespace norva::api
