/*
 * Writes the service's Config.ini, TI.ini and credenciais.ini into a home folder as owner-only
 * files with CR LF line endings. The platform values come from an AcessoPlataforma, which acessoDe
 * fills from the sandbox platform, and TI.ini takes its values from a test database.
 */
#include "bench/comum/HomeServico.h"

#include "bench/comum/Arquivos.h"

namespace norva::bench {

void gravaConfigIni(const std::filesystem::path& home, const AcessoPlataforma& plataforma,
                    std::chrono::milliseconds intervalo, const std::string& maisLinhas) {
  // Intervalo is the count of milliseconds, so 500 ms is written as 500, and maisLinhas is
  // appended as given.
  gravaArquivoPrivado(home / "Config.ini", "[Servico]\r\nChave_Cliente=" + plataforma.chaveCliente +
                                               "\r\nEmpresa=_01\r\nIntervalo=" + std::to_string(intervalo.count()) +
                                               "\r\nEndereco=" + plataforma.endereco + "\r\n" + maisLinhas);
}

void gravaTIIni(const std::filesystem::path& home, const testing::BaseDeTeste& base,
                const testing::Backend& backend) {
  // Any driver other than "PG" is written as FIREBIRD.
  const bool pg = backend.driver == "PG";
  const std::string servidor = base.servidorTIIni();
  gravaArquivoPrivado(home / "TI.ini", "[Banco]\r\nversao=3.0\r\nbanco=" + std::string(pg ? "POSTGRES" : "FIREBIRD") +
                                           "\r\nservidor=" + servidor + "\r\nbase=" + base.banco() +
                                           "\r\nusuario=" + base.usuario() + "\r\nsenha=" + base.senha() + "\r\n");
}

void gravaCredenciais(const std::filesystem::path& home, const AcessoPlataforma& plataforma) {
  gravaArquivoPrivado(home / "credenciais.ini",
                      "[Credenciais]\r\ntoken_endpoint=" + plataforma.tokenEndpoint + "\r\nclient_id=" +
                          plataforma.clientId + "\r\nclient_secret=" + plataforma.clientSecret +
                          "\r\naudience=" + plataforma.audience + "\r\nca_bundle=" + plataforma.caBundle + "\r\n");
}

// Copies the running sandbox platform's URLs, credentials and CA file path into the fields that
// Config.ini and credenciais.ini use.
AcessoPlataforma acessoDe(const sandbox::PlatformSandbox& plataforma) {
  const auto& c = plataforma.credentials();
  return {.endereco = plataforma.baseUrl(),
          .chaveCliente = c.clientKey,
          .tokenEndpoint = plataforma.tokenUrl(),
          .clientId = c.clientId,
          .clientSecret = c.clientSecret,
          .audience = c.audience,
          .caBundle = plataforma.caFile().string()};
}

}  // namespace norva::bench
