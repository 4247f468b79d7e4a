#include "erp/LogOperacao.h"

#include "base/Arquivo.h"
#include "base/CodePage.h"
#include "base/Runtime.h"
#include "base/Texto.h"

#include <string>
#include <system_error>

namespace norva::erp {
namespace {

std::filesystem::path pastaLogs() { return base::homeFolder() / "Logs"; }

std::filesystem::path arquivoDo(const base::DateTime& d) {
  return pastaLogs() / ("Log_" + base::twoDigits(d.year % 100) + base::twoDigits(d.month) +
                        base::twoDigits(d.day) + ".log");
}

}  // namespace

std::filesystem::path arquivoLogDoDia() { return arquivoDo(base::now()); }

std::optional<base::DateTime> diaDoLogOperacao(std::string_view nome) {
  constexpr std::string_view kInicio = "Log_";
  constexpr std::string_view kFim = ".log";
  if (nome.size() != kInicio.size() + 6 + kFim.size() || !nome.starts_with(kInicio) || !nome.ends_with(kFim)) {
    return std::nullopt;
  }
  return base::dataDosDigitos(nome.substr(kInicio.size(), 6));
}

base::ResultadoPoda podaLogOperacao(const base::DateTime& hoje, int dias) noexcept {
  return base::podaArquivosDiarios(pastaLogs(), diaDoLogOperacao, hoje, dias);
}

void GeraLog(std::string_view psOperacao) noexcept {
  try {
    // One reading of the clock for both the file and the time, so a line
    // written at midnight never lands in the other day's file.
    const base::DateTime agora = base::now();
    // Line breaks, and every other control character (an escape sequence in
    // a platform's answer would forge lines under tail -f), become blanks.
    const std::string texto = base::semControles(psOperacao);
    std::error_code ec;
    std::filesystem::create_directories(pastaLogs(), ec);
    if (!std::filesystem::is_directory(pastaLogs(), ec)) return;

    const std::string linha = base::twoDigits(agora.hour) + ":" + base::twoDigits(agora.minute) + ":" +
                              base::twoDigits(agora.second) + "|" + base::utf8ToCodePage(texto) + "\r\n";
    const base::DescritorUnico fd = base::arquivo::abreParaAcrescentar(arquivoDo(agora), 0640);
    if (!fd) return;
    // A command run beside the service writes to the same file: each line in one piece.
    base::arquivo::acrescentaTudo(fd.get().fd(), linha);
  } catch (...) {
    // The log is the last resort of every error path: it never raises.
  }
}

}  // namespace norva::erp
