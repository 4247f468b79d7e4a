#pragma once
// The fixture documents of tests/e2e/documentos, written for these tests in
// the shapes issuers emit (an authorised NF-e, an NFC-e with a byte-order
// mark, a CT-e with CR LF line ends, an event, an inutilização, a namespace
// prefix, an ISO-8859-1 one, one with a character Windows-1252 lacks), with
// what each must keep on its way to the platform; and the tools that judge
// what the platform received, as a reader of the platform's side would:
// libxml2's xmllint and xmlsec1 (Debian packages), with a key and a
// certificate openssl makes for the test.
#include <filesystem>
#include <string>
#include <vector>

namespace norva::testing {

struct DocumentoEmitido {
  std::string arquivo;          // file name under tests/e2e/documentos
  std::string chave;            // its NOTA_XML.CHAVE
  std::string tipo;             // its type code
  bool latin1 = false;          // the file is in ISO-8859-1, as it declares
  bool foraDaPagina = false;    // holds a character the 8-bit code page lacks
  std::string numero;           // number key, series flag "N"
  std::string numeroComSerie;   // number key, series flag "S"
  std::vector<std::string> nomes;  // texts (UTF-8) that must arrive as they are
};

const std::vector<DocumentoEmitido>& documentosEmitidos();

// The file's bytes.
std::string bytesDoDocumento(const DocumentoEmitido& d);
// The document as text (UTF-8), as an ERP that decoded it keeps it: a
// leading byte-order mark stays, as U+FEFF.
std::string textoDoDocumento(const std::string& bytes, const DocumentoEmitido& d);

// The full path of a tool, from PATH; raises naming it when missing.
std::string ferramenta(const std::string& nome);

// A key pair and self-signed certificate made at construction, in `pasta`.
class Assinador {
 public:
  explicit Assinador(std::filesystem::path pasta);
  // The document with its signature template filled in by xmlsec1; a
  // byte-order mark and CR LF line ends of the original are put back (the
  // signature covers the parsed document, which has neither).
  std::string assina(const std::string& bytes) const;
  // The empty text when xmlsec1 verifies the document's signature with this
  // certificate; otherwise what it said.
  std::string verifica(const std::string& bytes) const;

 private:
  std::filesystem::path pasta_;
};

// The empty text when xmllint reads `bytes` as well-formed XML under the
// document's own declaration; otherwise what it said.
std::string malFormado(const std::string& bytes, const std::filesystem::path& pasta);
// The document re-encoded in UTF-8 by xmllint (empty when it cannot read it).
std::string emUtf8(const std::string& bytes, const std::filesystem::path& pasta);

}  // namespace norva::testing
