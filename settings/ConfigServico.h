#pragma once
// Config.ini, section Servico: the service's own settings and the platform
// credentials it obtains (token, its time stamp, the integration key). The file
// lives in the home folder and holds the access token, so a write never leaves
// it open to others (see IniFile::Access::OwnerOnly).
#include "base/DateTime.h"
#include "base/IniFile.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace norva::settings {

// A setting that stops the service: the message names the file and the key.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kSecaoServico = "Servico";

// Dias_Log when it is not set: a quarter of a year, time enough to look back
// on a month's closing, and a quarter of what an instance ticking every few
// seconds leaves in a year.
inline constexpr int kDiasLogPadrao = 90;

// The values read once at start, in this order.
struct ConfiguracaoServico {
  std::string chaveCliente;     // Chave_Cliente
  std::string empresa;          // Empresa with every "_" removed: the company code
  int intervalo = 0;            // Intervalo, milliseconds between the end of a tick and the next
  std::string endereco;         // Endereco, the API base address
  std::string chaveIntegracao;  // Chave_Integracao
  // Dias_Log: the days of daily logs kept besides today (the operation log
  // and the SQL log); older files are removed at the first tick of a day.
  // 0 keeps them all.
  int diasLog = kDiasLogPadrao;
};

std::filesystem::path caminhoConfigIni();
base::IniFile configIni();

// Reads the start-up settings. Raises SettingsError when the file is missing
// or cannot be read, when someone besides the service's account may read or
// change it (see AcessoCredenciais.h), when Intervalo is missing, not a
// 32-bit integer or negative, when Dias_Log is set but not such an integer,
// or when the company code holds anything but letters and digits.
ConfiguracaoServico lerConfiguracaoServico();

// The company code of an Empresa value: every "_" removed. Raises SettingsError
// unless what is left is made of letters and digits only (it is written
// unquoted into table names).
std::string codigoEmpresa(std::string_view empresa);

// Empresa read anew from the file, as a company code (see codigoEmpresa).
std::string lerCodigoEmpresa();

// Data_Token and Token, read anew at every call.
std::string lerDataToken();
std::string lerToken();
// Validade_Token: the lifetime in seconds the identity provider gave the
// stored token (its expires_in), "" when it gave none.
std::string lerValidadeToken();

// Writes of the credentials obtained from the platform.
void gravaDataToken(const base::DateTime& quando);
void gravaToken(std::string_view token);
void gravaValidadeToken(std::string_view segundos);
void gravaChaveIntegracao(std::string_view chave);

// Data_Token in the form existing files hold ("dd/mm/yyyy hh:nn:ss"); raises
// SettingsError naming the key when the text is not a date and time.
base::DateTime interpretaDataToken(std::string_view texto);

}  // namespace norva::settings
