#include "erp/LogOperacao.h"

#include "base/CodePage.h"
#include "base/Runtime.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace norva::erp {
namespace {

std::filesystem::path pastaLogs() { return base::homeFolder() / "Logs"; }

std::filesystem::path arquivoDo(const base::DateTime& d) {
  return pastaLogs() / ("Log_" + base::twoDigits(d.year % 100) + base::twoDigits(d.month) +
                        base::twoDigits(d.day) + ".log");
}

}  // namespace

std::filesystem::path arquivoLogDoDia() { return arquivoDo(base::now()); }

void GeraLog(std::string_view psOperacao) noexcept {
  try {
    // One reading of the clock for both the file and the time, so a line
    // written at midnight never lands in the other day's file.
    const base::DateTime agora = base::now();
    std::string texto(psOperacao);
    for (char& c : texto) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    std::error_code ec;
    std::filesystem::create_directories(pastaLogs(), ec);
    if (!std::filesystem::is_directory(pastaLogs(), ec)) return;

    const std::string linha = base::twoDigits(agora.hour) + ":" + base::twoDigits(agora.minute) + ":" +
                              base::twoDigits(agora.second) + "|" + base::utf8ToCodePage(texto) + "\r\n";
    const int fd = ::open(arquivoDo(agora).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0) return;
    std::size_t feito = 0;
    while (feito < linha.size()) {
      const ssize_t n = ::write(fd, linha.data() + feito, linha.size() - feito);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      feito += static_cast<std::size_t>(n);
    }
    ::close(fd);
  } catch (...) {
    // The log is the last resort of every error path: it never raises.
  }
}

}  // namespace norva::erp
