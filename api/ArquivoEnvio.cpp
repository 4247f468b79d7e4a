#include "api/ArquivoEnvio.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "api/Erros.h"
#include "base/Arquivo.h"
#include "base/CodePage.h"
#include "base/Runtime.h"
#include "base/Texto.h"

namespace norva::api {

std::string nomeBaseArquivo(std::string_view psNomeArq) {
  std::string nome(psNomeArq);
  for (char& c : nome) {
    if (c == '/' || c == '\\') c = '_';
  }
  return nome;
}

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";          // U+FEFF in UTF-8
constexpr std::string_view kBomPelaPagina = "\xC3\xAF\xC2\xBB\xC2\xBF";  // its bytes read in the code page

bool espaco(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The encoding the XML declaration names (as written), or nothing when the
// text has no declaration or the declaration names none. A leading
// byte-order mark, as itself or as its bytes read in the code page, is
// looked past.
std::optional<std::string> codificacaoDeclarada(std::string_view xml) {
  if (xml.starts_with(kBom)) xml.remove_prefix(kBom.size());
  else if (xml.starts_with(kBomPelaPagina)) xml.remove_prefix(kBomPelaPagina.size());
  if (!xml.starts_with("<?xml") || xml.size() < 6 || !espaco(xml[5])) return std::nullopt;
  const std::string_view declaracao = xml.substr(0, xml.find("?>"));
  std::size_t i = declaracao.find("encoding");
  if (i == std::string_view::npos || !espaco(declaracao[i - 1])) return std::nullopt;
  i += 8;
  while (i < declaracao.size() && espaco(declaracao[i])) ++i;
  if (i >= declaracao.size() || declaracao[i] != '=') return std::nullopt;
  ++i;
  while (i < declaracao.size() && espaco(declaracao[i])) ++i;
  if (i >= declaracao.size() || (declaracao[i] != '"' && declaracao[i] != '\'')) return std::nullopt;
  const std::size_t fim = declaracao.find(declaracao[i], i + 1);
  if (fim == std::string_view::npos) return std::nullopt;
  return std::string(declaracao.substr(i + 1, fim - i - 1));
}

bool utf8Valido(std::string_view s) {
  bool valido = true;
  base::forEachCodePoint(s, [&](char32_t, bool ok) { valido = valido && ok; });
  return valido;
}

}  // namespace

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
  // The bytes must be what the document says it is. A document that declares
  // an encoding other than UTF-8 (ISO-8859-1, windows-1252) is written in the
  // code page, as ever, without the byte-order mark it cannot hold. Elsewhere
  // the document is UTF-8: its code page bytes are kept where they give that
  // (an ASCII text, or the UTF-8 that a database of character set NONE keeps,
  // which reaches us read byte by byte in the code page); any other text is
  // written as the UTF-8 it is, since its code page bytes would be no UTF-8
  // (accents) or would lose characters ("?").
  const std::optional<std::string> codificacao = codificacaoDeclarada(texto);
  if (codificacao && !base::equalsIgnoreAsciiCase(*codificacao, "UTF-8") &&
      !base::equalsIgnoreAsciiCase(*codificacao, "UTF8")) {
    if (texto.starts_with(kBom)) texto.erase(0, kBom.size());
    return base::utf8ToCodePage(texto);
  }
  if (!base::firstUnmappable(texto)) {
    std::string bytes = base::utf8ToCodePage(texto);
    if (utf8Valido(bytes)) return bytes;
  }
  return texto;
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
    apaga();
    throw falha(e);
  }
}

ArquivoEnvio::~ArquivoEnvio() { apaga(); }

void ArquivoEnvio::apaga() noexcept {
  // Closed first: Windows refuses to delete a file that is still open
  // (a sharing violation), and the file would stay in the home folder.
  // Removes the name only; a link put in its place is not followed.
  arquivo_.reset();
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
