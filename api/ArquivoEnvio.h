#pragma once
// The file of one upload. The document is written to the home folder as
// <base name>.xml, read back for the request, and deleted when the object goes,
// whatever the outcome of the upload. The base name is the document's key with
// every "/" and "\" made "_", so the file always lies in the home folder.
#include <filesystem>
#include <string>
#include <string_view>

namespace norva::api {

// `psNomeArq` with every "/" and every backslash replaced by "_".
std::string nomeBaseArquivo(std::string_view psNomeArq);

// The file's bytes: the text split at every line break (CR LF, CR or LF), each
// line followed by CR LF, in the 8-bit code page ("?" for what it cannot hold),
// without a byte-order mark. An empty text gives an empty file.
std::string conteudoArquivoEnvio(std::string_view psXML);

class ArquivoEnvio {
 public:
  // Writes the file, replacing one of the same name. Raises ErroGeral naming
  // the file when it cannot be written (nothing is left behind then).
  ArquivoEnvio(std::string_view psXML, std::string_view psNomeArq);
  ~ArquivoEnvio();
  ArquivoEnvio(const ArquivoEnvio&) = delete;
  ArquivoEnvio& operator=(const ArquivoEnvio&) = delete;

  const std::filesystem::path& caminho() const { return caminho_; }
  // The file's name: base name + ".xml".
  const std::string& nome() const { return nome_; }
  // The file's bytes as they are on disk now.
  std::string le() const;

 private:
  std::string nome_;
  std::filesystem::path caminho_;
};

}  // namespace norva::api
