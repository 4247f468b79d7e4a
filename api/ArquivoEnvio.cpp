#include "api/ArquivoEnvio.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "api/Erros.h"
#include "base/Arquivo.h"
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

namespace {

base::DescritorUnico criaSoDoDono(const std::filesystem::path& caminho) {
  return base::arquivo::criaNovo(caminho, 0600);
}

}  // namespace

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
    return ErroGeral("cannot write the upload file " + caminho_.string() + ": " + std::strerror(erro));
  };

  arquivo_ = criaSoDoDono(caminho_);
  if (!arquivo_ && errno == EEXIST) {
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(caminho_, ec);
    if (ec) throw falha(ec.value());
    if (st.type() != std::filesystem::file_type::regular) {
      throw ErroGeral("the upload file " + caminho_.string() +
                      " exists and is not a regular file (a symbolic link or a folder); it is left alone");
    }
    // A file an earlier upload of the same key left behind: replaced, as ever.
    if (const int e = base::arquivo::removeNome(caminho_)) throw falha(e);
    arquivo_ = criaSoDoDono(caminho_);
  }
  if (!arquivo_) throw falha(errno);
  if (const int e = base::arquivo::escreveTudo(arquivo_.get().fd(), bytes)) {
    base::arquivo::removeNome(caminho_);
    throw falha(e);
  }
}

ArquivoEnvio::~ArquivoEnvio() {
  // Removes the name only; a link put in its place is not followed.
  base::arquivo::removeNome(caminho_);
}

std::string ArquivoEnvio::le() const {
  std::string bytes;
  char bloco[64 * 1024];
  for (std::int64_t posicao = 0;;) {
    const std::int64_t n = base::arquivo::leEm(arquivo_.get().fd(), bloco, sizeof bloco, posicao);
    if (n < 0) throw ErroGeral("cannot read the upload file " + caminho_.string() + ": " + std::strerror(errno));
    if (n == 0) return bytes;
    bytes.append(bloco, static_cast<std::size_t>(n));
    posicao += n;
  }
}

}  // namespace norva::api
