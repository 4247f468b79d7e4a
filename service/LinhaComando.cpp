/*
 * Parses the program's arguments and dispatches them to a single command. interpreta pulls the
 * shared options (--home, --start-wait) from anywhere in the list. It takes the first word not
 * starting with "-" as the command and keeps every other argument, in order, for the command
 * itself. executaComando then checks the home folder, installs it as the runtime for the rest of
 * the command, and checks each command's own options before calling it. executaLinhaComando turns
 * any exception that escapes into one prefixed line and exit 70.
 */
#include "service/LinhaComando.h"

#include "base/Runtime.h"
#include "flows/FluxosERP.h"
#include "service/CicloIntegracao.h"
#include "service/ComandoCheck.h"
#include "service/ComandoHealth.h"
#include "service/ComandoHistorico.h"
#include "service/ComandoPrevia.h"
#include "service/ComandoRequeue.h"
#include "service/ComandoStatus.h"
#include "service/Mensagens.h"
#include "service/NomesServico.h"
#include "service/ServiceHost.h"
#include "service/TNorvaIntegraCont.h"
#include "service/ComandoTranslate.h"
#include "service/InstalacaoServico.h"

#include <charconv>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>

namespace norva::service {
namespace {

// Printed for help and after an unknown or missing command. The requeue command prints its own
// shorter usage.
constexpr const char* kUso =
    "usage: norva-integra <command> [options]\n"
    "\n"
    "commands:\n"
    "  run        run the service in the foreground (stops on SIGTERM or SIGINT)\n"
    "  once       start as run does, run one tick (the four passes) and exit:\n"
    "             0 when every pass ended well, 1 when one failed (see Logs/),\n"
    "             75 when another norva-integra process works on the home folder\n"
    "             (run skips its ticks meanwhile; requeue is refused the same way);\n"
    "             once --dry-run [--verbose]: what the tick would do, without asking\n"
    "             the platform or writing to the ERP\n"
    "  check      connect to the ERP database as a pass does (the schema upgrade\n"
    "             runs) and report the database, its server's version, the tables,\n"
    "             the integration columns and the service's indexes\n"
    "  status     count the documents pending, sent, confirmed, rejected and stuck,\n"
    "             per type code, and the receivables and payables (--json for scripts)\n"
    "  history KEY  everything known about one document, receivable or payable\n"
    "             (its CHAVE, number key, NUMERO or NUM_AP): its rows, its\n"
    "             LOG_INTEGRACAO rows and the operation-log lines of the last 31 days\n"
    "             that name it, oldest first; read only (--json for scripts)\n"
    "  health     judge the last tick from Logs/estado.json, as a monitoring plugin:\n"
    "             health [--max-age SECONDS] (default: three timer intervals); one\n"
    "             line, exit 0 OK, 1 WARNING (a pass of the last tick failed),\n"
    "             2 CRITICAL (no tick within the maximum age), 3 UNKNOWN (no state)\n"
    "  requeue    put rejected (\"E\") rows back in the queue, after showing them;\n"
    "             by its key also a row left in \"I\" whose batch the platform no longer\n"
    "             knows (status lists those sent over a day ago):\n"
    "             requeue --chave KEY --tipo T | --receber NUMERO | --pagar NUM_AP\n"
    "             | --rejected --tipo T   [--yes]\n"
    "  translate  print how a statement (read from stdin) reaches a database kind:\n"
    "             translate --kind FB|Ora|PG [--columns TABLE=COL1,COL2,...]...\n"
    "  install    register this executable as a Windows service (automatic start,\n"
    "             LocalSystem): install [--name NAME] [--display-name NAME]\n"
    "  uninstall  remove the Windows service this executable is registered as\n"
    "  names      the service name and display name this copy goes by: those of\n"
    "             the service manager's entry for this executable, else the defaults\n"
    "  version    print the version\n"
    "\n"
    "options:\n"
    "  --home DIR         the service's home folder (Config.ini, TI.ini, Logs/);\n"
    "                     default: the folder of the executable\n"
    "  --start-wait MS    run: the wait before the settings are read (default 7000;\n"
    "                     once has none)\n";

// esperaInicial is used only by run; once passes zero instead.
struct Opcoes {
  std::string comando;
  std::optional<std::filesystem::path> home;
  std::chrono::milliseconds esperaInicial{7000};
  std::vector<std::string> resto;  // options of the command itself
};

// The home folder as given, made absolute and plain: "/x/y/", "/x/y/." and
// "/x/y/./" all become "/x/y". TI.ini may sit in the parent of the home folder,
// and with a trailing separator or "." that parent would be the folder itself.
std::filesystem::path pastaNormalizada(const std::string& texto) {
  // Example: "/x/y/" normalizes to "/x/y/", whose filename is empty, so its parent "/x/y" is
  // taken. "/" has no relative path and stays as it is.
  std::filesystem::path p = std::filesystem::absolute(texto).lexically_normal();
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// Parses the options shared by every command; nullopt after printing the reason.
std::optional<Opcoes> interpreta(const std::vector<std::string>& args, std::ostream& err) {
  Opcoes o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto valor = [&](const char* nome) -> std::optional<std::string> {
      // Unlike requeue's own parser, this accepts an empty value. --home then refuses it below,
      // and --start-wait fails to parse it.
      if (i + 1 >= args.size()) {
        err << kPrefixoMensagem << nome << " needs a value\n";
        return std::nullopt;
      }
      return args[++i];
    };
    if (a == "--home") {
      auto v = valor("--home");
      if (!v) return std::nullopt;
      // An empty value would silently mean the current directory.
      if (v->empty()) {
        err << kPrefixoMensagem << "--home needs a folder, not an empty value\n";
        return std::nullopt;
      }
      // A later --home replaces an earlier one.
      o.home = pastaNormalizada(*v);
    } else if (a == "--start-wait") {
      auto v = valor("--start-wait");
      if (!v) return std::nullopt;
      long long ms = -1;
      // The whole value must be digits. "7s" leaves characters over and "+5" does not parse. "-5"
      // parses but is below zero. All three are refused.
      auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), ms);
      if (ec != std::errc() || p != v->data() + v->size() || ms < 0) {
        err << kPrefixoMensagem << "--start-wait needs a number of milliseconds, not '" << *v << "'\n";
        return std::nullopt;
      }
      o.esperaInicial = std::chrono::milliseconds(ms);
    } else if (o.comando.empty() && !a.starts_with("-")) {
      o.comando = a;
    } else {
      o.resto.push_back(a);
    }
  }
  return o;
}

int executaComando(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  auto opcoes = interpreta(args, err);
  // 64 is the usage-error status used throughout.
  if (!opcoes) return 64;
  // translate needs no home folder and has options (and a --help) of its own.
  if (opcoes->comando == "translate") return executaTranslate(opcoes->resto, in, out, err);

  // Help means the command "help", or --help or -h as the first leftover argument, even with no
  // command. So `norva-integra --help` prints the usage and exits 0.
  const bool pedeAjuda = opcoes->comando == "help" ||
                        (!opcoes->resto.empty() && (opcoes->resto[0] == "--help" || opcoes->resto[0] == "-h"));
  if (pedeAjuda) {
    out << kUso;
    return 0;
  }
  if (opcoes->comando.empty()) {
    err << kPrefixoMensagem << "no command given\n" << kUso;
    return 64;
  }

  base::Runtime runtime;
  // An explicit --home wins over the executable's folder.
  runtime.home = opcoes->home.value_or(base::executableFolder());
  // health answers a monitoring agent, which knows the plugin statuses only.
  const bool saude = opcoes->comando == "health";
  if (runtime.home.empty()) {
    // For health, the problem goes to out through saudeIgnorada, with its status, instead of to
    // err with 66.
    if (saude) return saudeIgnorada("cannot find the executable's folder; give the home folder with --home DIR", out);
    err << kPrefixoMensagem << "cannot find the executable's folder; give the home folder with --home DIR\n";
    return 66;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(runtime.home, ec)) {
    std::string motivo = " is not a folder";
    // A missing path, or one that runs through a file, reads as "does not exist". Any other error
    // gives the system's message. No error means the path exists but is not a folder.
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) motivo = " does not exist";
    else if (ec) motivo = ": " + ec.message();  // a path the system refuses to look at
    if (saude) return saudeIgnorada("home folder " + runtime.home.string() + motivo, out);
    err << kPrefixoMensagem << "home folder " << runtime.home.string() << motivo << "\n";
    return 66;
  }
  // From here on every command runs with this home folder as the runtime. The checks above ran
  // before it was installed.
  base::RuntimeScope escopo(std::move(runtime));

  if (saude) return executaHealth(opcoes->resto, out);
  if (opcoes->comando == "version") {
    out << "norva-integra " << NORVA_VERSION << "\n";
    return 0;
  }
  if (opcoes->comando == "check") {
    if (!opcoes->resto.empty()) {
      err << kPrefixoMensagem << "check: unknown option " << opcoes->resto.front() << "\n";
      return 64;
    }
    return executaCheck(out, err);
  }
  if (opcoes->comando == "status") {
    // --json is accepted only as the sole option.
    const bool json = opcoes->resto.size() == 1 && opcoes->resto[0] == "--json";
    if (!opcoes->resto.empty() && !json) {
      err << kPrefixoMensagem << "status: unknown option " << opcoes->resto.front() << "\n";
      return 64;
    }
    return executaStatus(json, out, err);
  }
  if (opcoes->comando == "history") {
    std::optional<std::string> chave;
    bool json = false;
    // --json may come before or after the key. A second key or any other "--" option is refused.
    for (const auto& a : opcoes->resto) {
      if (a == "--json") {
        json = true;
      } else if (!chave && !a.starts_with("--")) {
        chave = a;
      } else {
        err << kPrefixoMensagem << "history: unexpected argument " << a << "\n";
        return 64;
      }
    }
    if (!chave) {
      err << kPrefixoMensagem << "history: give the key: norva-integra history KEY [--json]\n";
      return 64;
    }
    return executaHistorico(*chave, json, out, err);
  }
  if (opcoes->comando == "names") {
    if (!opcoes->resto.empty()) {
      err << kPrefixoMensagem << "names: unexpected argument " << opcoes->resto.front() << "\n";
      return 64;
    }
    const auto registrados = nomesRegistrados();
    // Without a service manager entry the defaults are shown, and the second line says which case
    // applied.
    const NomesServico nomes = registrados.value_or(NomesServico{kNomePadrao, kNomeExibicaoPadrao});
    out << nomes.Name << " (" << nomes.DisplayName << ")\n"
        << (registrados ? "from the service manager's entry for " : "the defaults: no service manager entry for ")
        << base::executablePathUtf8() << "\n";
    return 0;
  }
  if (opcoes->comando == "install" || opcoes->comando == "uninstall") {
    return executaInstalacao(opcoes->comando == "install", opcoes->resto, out, err);
  }
  if (opcoes->comando == "requeue") return executaRequeue(opcoes->resto, in, out, err);
  // --dry-run is recognised only as the first option. Everything after it must be --verbose,
  // repeated or not.
  if (opcoes->comando == "once" && !opcoes->resto.empty() && opcoes->resto[0] == "--dry-run") {
    bool detalhe = false;
    for (std::size_t i = 1; i < opcoes->resto.size(); ++i) {
      if (opcoes->resto[i] != "--verbose") {
        err << kPrefixoMensagem << "once: unknown option " << opcoes->resto[i] << "\n";
        return 64;
      }
      detalhe = true;
    }
    return executaPrevia(detalhe, out, err);
  }
  if (opcoes->comando == "run" || opcoes->comando == "once") {
    if (!opcoes->resto.empty()) {
      err << kPrefixoMensagem << opcoes->comando << ": unknown option " << opcoes->resto.front() << "\n";
      return 64;
    }
    TNorvaIntegraCont servico;
    // The service receives the registered names, or nullopt when there is no entry, and its cycle
    // is set before executaServico drives it.
    servico.ServiceCreate(nomesRegistrados());
    servico.defineCiclo(std::make_unique<CicloIntegracao>(servico, std::make_unique<flows::FluxosERP>()));
    const bool umaVez = opcoes->comando == "once";
    // once: no start wait, one tick with cycle number 1.
    return executaServico(servico, umaVez ? std::chrono::milliseconds::zero() : opcoes->esperaInicial, umaVez);
  }
  // Reached by any command word that none of the branches above knows.
  err << kPrefixoMensagem << "unknown command '" << opcoes->comando << "'\n" << kUso;
  return 64;
}

}  // namespace

int executaLinhaComando(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                        std::ostream& err) {
  // Nothing escapes as an abort with the runtime's wording: whatever a command
  // did not handle itself becomes one line of ours.
  try {
    // A command's own status passes through unchanged. Any exception it lets escape ends with exit
    // 70.
    return executaComando(args, in, out, err);
  } catch (const std::exception& e) {
    err << kPrefixoMensagem << e.what() << "\n";
  } catch (...) {
    err << kPrefixoMensagem << "unexpected error\n";
  }
  return 70;
}

}  // namespace norva::service
