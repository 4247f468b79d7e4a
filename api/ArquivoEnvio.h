#pragma once
// The file of one upload. The document is written to the home folder as
// <base name>.xml, read back for the request, and deleted when the object goes,
// whatever the outcome of the upload. The base name is the document's key with
// every "/" and "\" made "_", so the file always lies in the home folder.
//
// The file is made anew, readable by its owner only, and never through a
// symbolic link: a link planted under its name could otherwise make the
// service overwrite a file anywhere it may write. It stays open while the
// object lives, and the upload reads it through that descriptor, so what is
// sent is what was written, whatever takes the name in between.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/Descritor.h"

namespace norva::api {

// `psNomeArq` with every "/" and every backslash replaced by "_".
std::string nomeBaseArquivo(std::string_view psNomeArq);

// The file's bytes: the text split at every line break (CR LF, CR or LF), each
// line followed by CR LF, in the encoding the document declares. A document
// that declares one other than UTF-8 (ISO-8859-1, windows-1252) is written in
// the 8-bit code page ("?" for what it cannot hold, a leading byte-order mark
// left out). One that declares UTF-8, or nothing, keeps its code page bytes
// where they are UTF-8 already (ASCII; the UTF-8 a character set NONE
// database keeps, read byte by byte in the code page) and is written as UTF-8
// otherwise, a leading byte-order mark with it. An empty text gives an empty
// file.
std::string conteudoArquivoEnvio(std::string_view psXML);

class ArquivoEnvio {
 public:
  // Writes the file. A regular file of the same name (left by an earlier run)
  // is removed first and replaced by a new one, so a second name of a file
  // elsewhere is never written through. Anything else under the name (a
  // symbolic link, a folder) is left alone and the upload fails. Raises
  // ErroGeral naming the file when it cannot be written (nothing of ours is
  // left behind then).
  ArquivoEnvio(std::string_view psXML, std::string_view psNomeArq);
  ~ArquivoEnvio();
  ArquivoEnvio(const ArquivoEnvio&) = delete;
  ArquivoEnvio& operator=(const ArquivoEnvio&) = delete;

  const std::filesystem::path& caminho() const { return caminho_; }
  // The file's name: base name + ".xml".
  const std::string& nome() const { return nome_; }
  // The file's bytes, read from the file this object wrote.
  std::string le() const;

 private:
  // Closes the file and removes its name.
  void apaga() noexcept;

  std::string nome_;
  std::filesystem::path caminho_;
  base::DescritorUnico arquivo_;
};

}  // namespace norva::api
