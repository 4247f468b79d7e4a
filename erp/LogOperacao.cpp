#include "erp/LogOperacao.h"

#include "base/Arquivo.h"
#include "base/AvisoDeFalha.h"
#include "base/CodePage.h"
#include "base/Runtime.h"
#include "base/Texto.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace norva::erp {
namespace {

// The log is the process's one, written from every thread: so is the record
// of whether its writes fail.
base::AvisoDeFalha& avisoDoLog() {
  static base::AvisoDeFalha aviso("the operation log");
  return aviso;
}

std::filesystem::path pastaLogs() { return base::homeFolder() / "Logs"; }

std::filesystem::path arquivoDo(const base::DateTime& d) {
  return pastaLogs() / ("Log_" + base::twoDigits(d.year % 100) + base::twoDigits(d.month) +
                        base::twoDigits(d.day) + ".log");
}

}  // namespace

std::string falhaDoLog() { return avisoDoLog().falha(); }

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
    const std::filesystem::path arquivo = arquivoDo(agora);
    // Monitoring reads the folder and the file through the service's group
    // (0750, 0640), whatever the umask; modes chosen for existing ones stay.
    if (const int e = base::arquivo::criaPasta(pastaLogs(), 0750)) {
      avisoDoLog().falhou(arquivo, std::strerror(e));
      return;
    }

    const std::string linha = base::twoDigits(agora.hour) + ":" + base::twoDigits(agora.minute) + ":" +
                              base::twoDigits(agora.second) + "|" + base::utf8ToCodePage(texto) + "\r\n";
    const base::DescritorUnico fd = base::arquivo::abreParaAcrescentar(arquivo, 0640);
    if (!fd) {
      avisoDoLog().falhou(arquivo, std::strerror(errno));
      return;
    }
    // A command run beside the service writes to the same file: each line in one piece.
    if (const int e = base::arquivo::acrescentaTudo(fd.get().fd(), linha)) {
      avisoDoLog().falhou(arquivo, std::strerror(e));
      return;
    }
    avisoDoLog().gravou(arquivo);
  } catch (...) {
    // The log is the last resort of every error path: it never raises.
  }
}

}  // namespace norva::erp
