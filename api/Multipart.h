#pragma once
// The multipart body of a batch upload, built byte for byte:
//
//   --B CRLF
//   Content-Disposition: form-data; name="file[]"; filename="<file name>" CRLF
//   Content-Type: application/xml CRLF
//   Content-Transfer-Encoding: binary CRLF
//   CRLF
//   <the file's bytes> CRLF
//   --B CRLF
//   Content-Disposition: form-data; name="query" CRLF
//   Content-Type: application/json; charset="UTF-8" CRLF
//   Content-Transfer-Encoding: quoted-printable CRLF
//   CRLF
//   {"boxe/File":true} CRLF
//   --B-- CRLF
#include <string>
#include <string_view>

namespace norva::api {

struct CorpoMultipart {
  std::string boundary;
  std::string corpo;

  // The request's Content-Type: "multipart/form-data; boundary=" + boundary.
  std::string contentType() const;
};

// A boundary unique to one request: "norva-" and 32 random hex digits.
std::string novoBoundary();

// Quoted-printable encoding (RFC 2045) of UTF-8 bytes, with soft line breaks
// keeping lines within 76 characters.
std::string quotedPrintable(std::string_view bytes);

// The upload body for the file `nomeArquivo` holding `conteudo`. Without a
// boundary a new one is drawn, again until it does not occur in the content.
CorpoMultipart montaCorpoEnvio(std::string_view nomeArquivo, std::string_view conteudo, std::string boundary = {});

}  // namespace norva::api
