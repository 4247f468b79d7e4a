#include "api/ArquivoEnvio.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "api/Erros.h"
#include "base/CodePage.h"
#include "base/Runtime.h"

namespace norva::api {

std::string nomeBaseArquivo(std::string_view psNomeArq) {
  std::string nome(psNomeArq);
  for (char& c : nome) {
    if (c == '/' || c == '\\') c = '_';
  }
  return nome;
}

std::string conteudoArquivoEnvio(std::string_view psXML) {
  std::string texto;
  texto.reserve(psXML.size() + psXML.size() / 32 + 2);
  std::size_t i = 0;
  while (i < psXML.size()) {
    const std::size_t quebra = psXML.find_first_of("\r\n", i);
    if (quebra == std::string_view::npos) {
      texto.append(psXML.substr(i)).append("\r\n");
      break;
    }
    texto.append(psXML.substr(i, quebra - i)).append("\r\n");
    i = quebra + ((psXML[quebra] == '\r' && quebra + 1 < psXML.size() && psXML[quebra + 1] == '\n') ? 2 : 1);
  }
  return base::utf8ToCodePage(texto);
}

ArquivoEnvio::ArquivoEnvio(std::string_view psXML, std::string_view psNomeArq)
    : nome_(nomeBaseArquivo(psNomeArq) + ".xml"), caminho_(base::homeFolder() / nome_) {
  // The system's file functions stop at a NUL: the file written would be
  // another one than the name says.
  if (psNomeArq.find('\0') != std::string_view::npos) {
    throw ErroGeral("the upload file name holds a NUL character: " +
                    nomeBaseArquivo(psNomeArq.substr(0, psNomeArq.find('\0'))) + "...");
  }
  const std::string bytes = conteudoArquivoEnvio(psXML);
  auto falha = [this](int erro) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(caminho_, ec)) std::filesystem::remove(caminho_, ec);
    throw ErroGeral("cannot write the upload file " + caminho_.string() + ": " + std::strerror(erro != 0 ? erro : EIO));
  };
  errno = 0;
  std::ofstream out(caminho_, std::ios::binary | std::ios::trunc);
  if (!out) falha(errno);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out.fail()) falha(errno);
}

ArquivoEnvio::~ArquivoEnvio() {
  std::error_code ec;
  std::filesystem::remove(caminho_, ec);
}

std::string ArquivoEnvio::le() const {
  std::ifstream in(caminho_, std::ios::binary);
  if (!in) throw ErroGeral("cannot read the upload file " + caminho_.string());
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) throw ErroGeral("cannot read the upload file " + caminho_.string());
  return s.str();
}

}  // namespace norva::api
