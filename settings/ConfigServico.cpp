/*
 * Reads and writes section Servico of Config.ini in the home folder. Every accessor builds a fresh
 * IniFile through configIni, so reads see the file as it is at that call and writes keep it
 * owner-only. lerConfiguracaoServico first proves the file present, readable and protected, then
 * reads and checks the start-up keys. Bad or missing values raise SettingsError with messages
 * built by erroChave.
 */
#include "settings/ConfigServico.h"

#include "base/Runtime.h"
#include "base/Texto.h"
#include "settings/AcessoCredenciais.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>

namespace norva::settings {
namespace {

// Example: key "Intervalo", problem "is missing" gives "<home>/Config.ini: [Servico] Intervalo is
// missing".
std::string erroChave(std::string_view chave, std::string_view problema) {
  return caminhoConfigIni().string() + ": [Servico] " + std::string(chave) + " " + std::string(problema);
}

// A 32-bit signed decimal with an optional sign, nothing else, and not
// negative; nullopt when the text is empty.
std::optional<int> naoNegativo(std::string_view chave, const std::string& texto) {
  // Surrounding blanks are dropped, so " 250 " reads as 250 and a blank value counts as unset.
  const std::string t = base::trim(texto);
  if (t.empty()) return std::nullopt;
  // from_chars takes an optional "-" only; one "+" is allowed in front of digits.
  std::string_view digitos = t;
  // "+12" becomes "12". A lone "+", or a "+" before "-" or "+", is left in place so that
  // from_chars rejects it.
  if (digitos.front() == '+' && digitos.size() > 1 && digitos[1] != '-') digitos.remove_prefix(1);
  long long v = 0;
  // Parsing into long long lets the bounds check catch values such as 3000000000, which fit there
  // but not in int, under the same "is not an integer" message.
  const auto [fim, ec] = std::from_chars(digitos.data(), digitos.data() + digitos.size(), v);
  if (ec != std::errc() || fim != digitos.data() + digitos.size() || v < std::numeric_limits<int>::min() ||
      v > std::numeric_limits<int>::max()) {
    throw SettingsError(erroChave(chave, "is not an integer: '" + t + "'"));
  }
  // "-0" parses to 0 and is accepted.
  if (v < 0) throw SettingsError(erroChave(chave, "must not be negative: '" + t + "'"));
  return static_cast<int>(v);
}

int converteIntervalo(const std::string& texto) {
  const std::optional<int> v = naoNegativo("Intervalo", texto);
  // Unlike Dias_Log, Intervalo has no default, so a blank value stops the start.
  if (!v) throw SettingsError(erroChave("Intervalo", "is missing (milliseconds between cycles)"));
  return *v;
}

// The INI rules read a missing file as empty, which would show up as a
// missing Intervalo; the start names the file's own trouble instead.
void exigeArquivoLegivel(const std::filesystem::path& arquivo) {
  std::error_code ec;
  const auto st = std::filesystem::status(arquivo, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) {
      throw SettingsError(arquivo.string() + ": the file is missing (the service needs at least [Servico] Intervalo)");
    }
    // Any other status failure is reported with the system's text for its code.
    throw SettingsError(arquivo.string() + ": cannot be read: " + std::strerror(ec.value()));
  }
  // A directory or other non-regular entry of that name is refused before any open.
  if (!std::filesystem::is_regular_file(st)) throw SettingsError(arquivo.string() + ": cannot be read: not a regular file");
  // errno is cleared so that a stale value is not reported; EIO stands in when the failed open set
  // none.
  errno = 0;
  if (!std::ifstream(arquivo, std::ios::binary)) {
    throw SettingsError(arquivo.string() + ": cannot be read: " + std::strerror(errno != 0 ? errno : EIO));
  }
  // It holds the access token and the integration key.
  arquivoProtegido(arquivo);
}

}  // namespace

std::filesystem::path caminhoConfigIni() { return base::homeFolder() / "Config.ini"; }

base::IniFile configIni() { return base::IniFile(caminhoConfigIni(), base::IniFile::Access::OwnerOnly); }

// Underscores are removed before the check, so "EMP_01" gives "EMP01", while "EMP-01" throws and
// quotes the original value. Bytes outside ASCII letters and digits, including any non-ASCII byte,
// are refused. An empty value passes as "".
std::string codigoEmpresa(std::string_view empresa) {
  std::string codigo;
  for (char c : empresa) {
    if (c != '_') codigo.push_back(c);
  }
  for (char c : codigo) {
    const bool letraOuDigito = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letraOuDigito) {
      throw SettingsError(erroChave("Empresa", "may hold only letters, digits and '_': '" +
                                                   std::string(empresa) + "'"));
    }
  }
  return codigo;
}

// The file check comes before any key is read, so a missing file reports itself rather than a
// missing Intervalo. The keys are then read in field order, and the first bad one stops the read.
ConfiguracaoServico lerConfiguracaoServico() {
  const auto ini = configIni();
  exigeArquivoLegivel(ini.path());
  ConfiguracaoServico c;
  c.chaveCliente = ini.readString(kSecaoServico, "Chave_Cliente");
  c.empresa = codigoEmpresa(ini.readString(kSecaoServico, "Empresa"));
  c.intervalo = converteIntervalo(ini.readString(kSecaoServico, "Intervalo"));
  c.endereco = ini.readString(kSecaoServico, "Endereco");
  c.chaveIntegracao = ini.readString(kSecaoServico, "Chave_Integracao");
  // A blank Dias_Log falls back to kDiasLogPadrao, while an explicit "0" is kept.
  c.diasLog = naoNegativo("Dias_Log", ini.readString(kSecaoServico, "Dias_Log")).value_or(kDiasLogPadrao);
  return c;
}

std::string lerCodigoEmpresa() { return codigoEmpresa(configIni().readString(kSecaoServico, "Empresa")); }

std::string lerDataToken() { return configIni().readString(kSecaoServico, "Data_Token"); }
std::string lerToken() { return configIni().readString(kSecaoServico, "Token"); }
std::string lerValidadeToken() { return configIni().readString(kSecaoServico, "Validade_Token"); }

void gravaDataToken(const base::DateTime& quando) {
  // Stored in the Brazilian form that interpretaDataToken parses back.
  configIni().writeString(kSecaoServico, "Data_Token", base::formatBrazilianDateTime(quando));
}
void gravaToken(std::string_view token) { configIni().writeString(kSecaoServico, "Token", token); }
void gravaValidadeToken(std::string_view segundos) {
  configIni().writeString(kSecaoServico, "Validade_Token", segundos);
}
void gravaChaveIntegracao(std::string_view chave) {
  configIni().writeString(kSecaoServico, "Chave_Integracao", chave);
}

base::DateTime interpretaDataToken(std::string_view texto) {
  auto dt = base::parseBrazilianDateTime(texto);
  if (!dt) {
    throw SettingsError(erroChave("Data_Token", "is not a date and time (dd/mm/yyyy hh:nn:ss): '" +
                                                    std::string(texto) + "'"));
  }
  return *dt;
}

}  // namespace norva::settings
