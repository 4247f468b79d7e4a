/*
 * Builds the list of issued fixture documents and wraps openssl, xmlsec1 and xmllint, which the
 * end-to-end tests use to judge what the platform received. Each tool runs through roda as a child
 * process found on PATH, with its output captured and its exit status awaited. Assinador writes a
 * key and certificate into its folder at construction, and assina and verifica read both files
 * from there. Each document handed to a tool is first written to a freshly numbered file in the
 * given folder, so one call does not reuse another's file.
 */
#include "tests/e2e/DocumentosEmitidos.h"

#include "base/CodePage.h"
#include "tests/support/Processo.h"
#include "tests/support/TempHome.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace norva::testing {
namespace {

struct Saida {
  int status;
  std::string texto;
};

// The output is read first and the exit status is awaited afterwards, for up to one minute;
// callers treat status 0 as success and show texto otherwise.
Saida roda(const std::string& programa, const std::vector<std::string>& args) {
  Processo p(ferramenta(programa), args, /*comSaidaPadrao=*/true);
  Saida s;
  s.texto = p.leSaida();
  s.status = p.aguardaFim(std::chrono::minutes(1));
  return s;
}

// A file of its own for each document looked at.
std::filesystem::path arquivoNovo(const std::filesystem::path& pasta, const std::string& bytes) {
  // One counter serves every folder and every call, and it starts from 1: the first call writes
  // documento-1.xml and the second documento-2.xml.
  static std::atomic<int> n{0};
  const auto caminho = pasta / ("documento-" + std::to_string(++n) + ".xml");
  writeFile(caminho, bytes);
  return caminho;
}

// The elements whose Id attribute the signatures name, by namespace.
const std::vector<std::string>& atributosId() {
  // The list holds flag and value pairs, passed to xmlsec1 as separate arguments. They declare Id
  // as the ID attribute of these four namespaced elements, so signature references to them
  // resolve.
  static const std::vector<std::string> a = {
      "--id-attr:Id", "http://www.portalfiscal.inf.br/nfe:infNFe",   "--id-attr:Id",
      "http://www.portalfiscal.inf.br/nfe:infEvento",                "--id-attr:Id",
      "http://www.portalfiscal.inf.br/nfe:infInut",                  "--id-attr:Id",
      "http://www.portalfiscal.inf.br/cte:infCte"};
  return a;
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

const std::vector<DocumentoEmitido>& documentosEmitidos() {
  // Fields follow DocumentoEmitido in order. For example, nfe-iso-8859-1.xml has latin1 true, so
  // textoDoDocumento converts it, and nfe-fora-da-pagina.xml has foraDaPagina true. Entry order is
  // the insertion order the tests use.
  static const std::vector<DocumentoEmitido> d = {
      // First of its type code: before the others of "0" in every selection.
      {"nfe-fora-da-pagina.xml", "35250311222333000181550010000045221862401171", "0", false, true, "004522", "045221",
       {"Resistor de filme metálico 10 kΩ ±1% ¼ W", "Eletrônica Paulistânia Ltda"}},
      {"nfe-autorizada.xml", "35250311222333000181550010000045211730195240", "0", false, false, "004521", "045211",
       {"Comércio de Peças São João Ltda", "Oficina Mecânica Conceição", "Válvula de pressão ½\" em latão",
        "Pedido nº 7731 — entrega na portaria; horário comercial."}},
      {"evento-carta-correcao.xml", "ID1101103525031122233300018155001000004521173019524001", "0", false, false,
       "000000", "000000",
       {"Endereço de entrega do destinatário: Rua Barão de Jaguara, 1481 – fundos, São José dos Campos",
        "Carta de Correção registrada"}},
      {"inutilizacao.xml", "ID35251122233300018155001000000429000000431", "0", false, false, "000000", "000000",
       {"Numeração pulada por falha na comunicação do emissor após queda de energia",
        "Inutilização de número homologado"}},
      {"nfe-prefixo.xml", "31250277888999000150550030000003121558102737", "1", false, false, "000312", "003123",
       {"Metalúrgica Três Corações Ltda", "Bomba hidráulica para manutenção"}},
      {"nfe-iso-8859-1.xml", "43250222333444000172550010000700441110029383", "1", true, false, "070044", "700441",
       {"Cooperativa Vinícola Serra Gaúcha", "Rua Júlio de Castilhos", "(nº lote 0325)"}},
      {"cte-autorizado.xml", "41250344555666000103570010000098761220938152", "2", false, false, "009876", "098761",
       {"Transportes Rodoviários Irmãos Gonçalves Ltda", "Indústria de Autopeças Paraná S.A.", "Pedágio"}},
      {"nfce-com-bom.xml", "35250311222333000181650020000188301401173022", "3", false, false, "018830", "188302",
       {"Mônica Araújo", "Lâmpada LED 9 W – luz fria", "Obrigado pela preferência!"}},
  };
  return d;
}

std::string bytesDoDocumento(const DocumentoEmitido& d) {
  return readFile(std::filesystem::path(NORVA_DOCUMENTOS) / d.arquivo);
}

std::string textoDoDocumento(const std::string& bytes, const DocumentoEmitido& d) {
  // Only latin1 documents are converted; every other document comes back byte for byte, including
  // any byte-order mark.
  return d.latin1 ? base::codePageToUtf8(bytes) : bytes;
}

std::string ferramenta(const std::string& nome) {
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to /usr/bin:/bin. An empty entry stands for the current directory, so
  // with "/opt/bin::/usr/bin" the second path tried is "./nome".
  std::istringstream pastas(path ? path : "/usr/bin:/bin");
  std::string pasta;
  while (std::getline(pastas, pasta, ':')) {
    const std::string c = (pasta.empty() ? "." : pasta) + "/" + nome;
    // The first directory whose entry is executable wins; a later match is never looked at.
    if (::access(c.c_str(), X_OK) == 0) return c;
  }
  throw std::runtime_error(nome + " not found on PATH (scripts/packages.d/documentos.txt installs it)");
}

Assinador::Assinador(std::filesystem::path pasta) : pasta_(std::move(pasta)) {
  // -nodes leaves the key unencrypted so xmlsec1 can load it without a passphrase; the certificate
  // is valid for two days.
  const Saida s = roda("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                   "/CN=Emitente de teste/O=Norva testes", "-keyout", (pasta_ / "chave.pem").string(),
                                   "-out", (pasta_ / "certificado.pem").string()});
  if (s.status != 0) throw std::runtime_error("openssl: " + s.texto);
}

std::string Assinador::assina(const std::string& bytes) const {
  const auto entrada = arquivoNovo(pasta_, bytes);
  const auto saida = entrada.string() + ".assinado";
  std::vector<std::string> args = {"--sign", "--privkey-pem",
                                   (pasta_ / "chave.pem").string() + "," + (pasta_ / "certificado.pem").string()};
  args.insert(args.end(), atributosId().begin(), atributosId().end());
  args.insert(args.end(), {"--output", saida, entrada.string()});
  const Saida s = roda("xmlsec1", args);
  if (s.status != 0) throw std::runtime_error("xmlsec1 --sign: " + s.texto);
  std::string assinado = readFile(saida);
  // When the original has any CR LF, a CR is put before every LF of the signed output; "a\nb"
  // becomes "a\r\nb".
  if (bytes.find("\r\n") != std::string::npos) {
    std::string crlf;
    for (char c : assinado) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    assinado = crlf;
  }
  // The mark is prepended only when the original began with it and the output does not, so it is
  // never doubled.
  if (bytes.starts_with(kBom) && !assinado.starts_with(kBom)) assinado = std::string(kBom) + assinado;
  return assinado;
}

std::string Assinador::verifica(const std::string& bytes) const {
  std::vector<std::string> args = {"--verify", "--pubkey-cert-pem", (pasta_ / "certificado.pem").string()};
  args.insert(args.end(), atributosId().begin(), atributosId().end());
  args.push_back(arquivoNovo(pasta_, bytes).string());
  const Saida s = roda("xmlsec1", args);
  // An empty result means the signature verified; anything else carries xmlsec1's own output.
  return s.status == 0 ? std::string() : "xmlsec1 --verify: " + s.texto;
}

std::string malFormado(const std::string& bytes, const std::filesystem::path& pasta) {
  // --noout suppresses the document echo and --nonet keeps xmllint from fetching external
  // resources, so only well-formedness decides the status.
  const Saida s = roda("xmllint", {"--noout", "--nonet", arquivoNovo(pasta, bytes).string()});
  return s.status == 0 ? std::string() : "xmllint: " + s.texto;
}

std::string emUtf8(const std::string& bytes, const std::filesystem::path& pasta) {
  const auto entrada = arquivoNovo(pasta, bytes);
  const auto saida = entrada.string() + ".utf8";
  const Saida s = roda("xmllint", {"--nonet", "--encode", "UTF-8", "--output", saida, entrada.string()});
  // A failed conversion yields the empty string, which callers cannot tell apart from an empty
  // document.
  return s.status == 0 ? readFile(saida) : std::string();
}

}  // namespace norva::testing
