#pragma once
// The settings files of one company's service ("_01") in its home folder, on
// a test database and the platform stand-in, as the benchmarks run it. All
// three are owner-only: TI.ini and credenciais.ini hold secrets, and the
// service's Config.ini is its user's alone.
#include "tests/db/Backends.h"

#include "tools/platform-sandbox/PlatformSandbox.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace norva::bench {

// What the service is told of the stand-in.
struct AcessoPlataforma {
  std::string endereco;       // Endereco
  std::string chaveCliente;   // Chave_Cliente
  std::string tokenEndpoint;  // credenciais.ini
  std::string clientId;
  std::string clientSecret;
  std::string audience;
  std::string caBundle;
};

// What the service is told of the running stand-in `plataforma`.
AcessoPlataforma acessoDe(const sandbox::PlatformSandbox& plataforma);

// Config.ini with the timer's `intervalo`, and `maisLinhas` (each ending in
// CR LF) after the usual ones.
void gravaConfigIni(const std::filesystem::path& home, const AcessoPlataforma& plataforma,
                    std::chrono::milliseconds intervalo, const std::string& maisLinhas = {});
void gravaTIIni(const std::filesystem::path& home, const testing::BaseDeTeste& base,
                const testing::Backend& backend);
void gravaCredenciais(const std::filesystem::path& home, const AcessoPlataforma& plataforma);

}  // namespace norva::bench
