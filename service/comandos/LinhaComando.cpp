#include "service/comandos/LinhaComando.h"

#include "base/Runtime.h"
#include "flows/FluxosERP.h"
#include "service/ciclo/CicloIntegracao.h"
#include "service/comandos/ComandoCheck.h"
#include "service/comandos/DonoDaPasta.h"
#include "service/comandos/ComandoHealth.h"
#include "service/comandos/ComandoHistorico.h"
#include "service/comandos/ComandoPrevia.h"
#include "service/comandos/ComandoRequeue.h"
#include "service/comandos/ComandoStatus.h"
#include "service/Mensagens.h"
#include "service/hospedeiro/NomesServico.h"
#include "service/ciclo/ProgressoEnvio.h"
#include "service/hospedeiro/ServiceHost.h"
#include "service/ciclo/TNorvaIntegraCont.h"
#include "service/comandos/ComandoTranslate.h"
#include "service/hospedeiro/InstalacaoServico.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>

namespace norva::service {
namespace {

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
      o.home = pastaNormalizada(*v);
    } else if (a == "--start-wait") {
      auto v = valor("--start-wait");
      if (!v) return std::nullopt;
      long long ms = -1;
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

bool comandoConhecido(const std::string& c) {
  static const char* const comandos[] = {"run",     "once",    "check",     "status",  "history", "health", "requeue",
                                         "translate", "install", "uninstall", "names", "version", "help"};
  for (const char* n : comandos) {
    if (c == n) return true;
  }
  return false;
}

// The home folder of the options (or the executable's), or why it cannot be used.
std::optional<std::filesystem::path> pastaDoServico(const Opcoes& o, std::string& motivo) {
  std::filesystem::path home = o.home.value_or(base::executableFolder());
  if (home.empty()) {
    motivo = "cannot find the executable's folder; give the home folder with --home DIR";
    return std::nullopt;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(home, ec)) {
    motivo = " is not a folder";
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) motivo = " does not exist";
    else if (ec) motivo = ": " + ec.message();  // a path the system refuses to look at
    motivo = "home folder " + home.string() + motivo;
    return std::nullopt;
  }
  return home;
}

// The service, as `run` starts it, over the home folder in force, handed
// to `executa` with the start wait; answers what `executa` answers.
// `observador` watches the upload walks (once's console; the service has none).
template <typename Executa>
auto executaComoRun(const Opcoes& o, Executa executa, ObservadorEnvio observador = {}) {
  TNorvaIntegraCont servico;
  servico.ServiceCreate(nomesRegistrados());
  auto ciclo = std::make_unique<CicloIntegracao>(servico, std::make_unique<flows::FluxosERP>());
  ciclo->defineObservadorEnvio(std::move(observador));
  servico.defineCiclo(std::move(ciclo));
  return executa(servico, o.esperaInicial);
}

// A command line that names none of our commands, from the service manager
// (Windows: a binary path registered with arguments of its own): the
// service runs as `run` would, with the options that could be read, and
// the event log says what was not taken. Nothing when the manager did not
// start the process.
std::optional<int> comoServicoDoGerenciador(const Opcoes& o, const std::vector<std::string>& args) {
  std::string motivo;
  const std::optional<std::filesystem::path> home = pastaDoServico(o, motivo);
  if (!home) {
    if (recusaAoGerenciador(std::string(kPrefixoMensagem) + motivo + "\n", 66)) return 66;
    return std::nullopt;
  }
  std::string linha;
  for (const auto& a : args) linha += (linha.empty() ? "" : " ") + a;
  base::Runtime runtime;
  runtime.home = *home;
  base::RuntimeScope escopo(std::move(runtime));
  const std::string aviso = std::string(kPrefixoMensagem) +
                            "the service manager started this program with arguments that name no command (" + linha +
                            "); it runs as the service";
  return executaComoRun(o, [&](TNorvaIntegraCont& servico, std::chrono::milliseconds espera) {
    return executaSeIniciadoPeloGerenciador(servico, espera, aviso);
  });
}

// A word the shell reads back as it is: plain, or in single quotes.
std::string citadoParaShell(const std::string& a) {
  const bool simples = !a.empty() && std::all_of(a.begin(), a.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || std::string_view("_-./:=@%+,").find(static_cast<char>(c)) != std::string_view::npos;
  });
  if (simples) return a;
  std::string r = "'";
  for (char c : a) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

int executaComando(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                   bool errNoTerminal) {
  std::ostringstream errosDasOpcoes;
  auto opcoes = interpreta(args, errosDasOpcoes);
  if (!opcoes) {
    // From the service manager, stderr reaches nobody.
    if (!recusaAoGerenciador(errosDasOpcoes.str(), 64)) err << errosDasOpcoes.str();
    return 64;
  }
  // translate needs no home folder and has options (and a --help) of its own.
  if (opcoes->comando == "translate") return executaTranslate(opcoes->resto, in, out, err);

  const bool pedeAjuda = opcoes->comando == "help" ||
                        (!opcoes->resto.empty() && (opcoes->resto[0] == "--help" || opcoes->resto[0] == "-h"));
  if (pedeAjuda) {
    out << kUso;
    return 0;
  }
  if (opcoes->comando.empty() || !comandoConhecido(opcoes->comando)) {
    if (const std::optional<int> status = comoServicoDoGerenciador(*opcoes, args)) return *status;
    if (opcoes->comando.empty()) {
      err << kPrefixoMensagem << "no command given\n" << kUso;
    } else {
      err << kPrefixoMensagem << "unknown command '" << opcoes->comando << "'\n" << kUso;
    }
    return 64;
  }

  // run is what the service manager starts: what it refuses goes to the
  // manager when the manager started it, since stderr reaches nobody then.
  auto recusa = [&](const std::string& texto, int status) {
    if (opcoes->comando != "run" || !recusaAoGerenciador(std::string(kPrefixoMensagem) + texto + "\n", status)) {
      err << kPrefixoMensagem << texto << "\n";
    }
    return status;
  };
  base::Runtime runtime;
  // health answers a monitoring agent, which knows the plugin statuses only.
  const bool saude = opcoes->comando == "health";
  {
    std::string motivo;
    const std::optional<std::filesystem::path> home = pastaDoServico(*opcoes, motivo);
    if (!home) {
      if (saude) return saudeIgnorada(motivo, out);
      return recusa(motivo, 66);
    }
    runtime.home = *home;
  }
  base::RuntimeScope escopo(std::move(runtime));

  if (saude) return executaHealth(opcoes->resto, out);
  if (opcoes->comando == "version") {
    out << "norva-integra " << NORVA_VERSION << "\n";
    return 0;
  }
  // Every command from here on but the service manager's own may write into
  // the home folder.
  const bool doGerenciador =
      opcoes->comando == "names" || opcoes->comando == "install" || opcoes->comando == "uninstall";
  if (const auto dono = doGerenciador ? std::nullopt : donoAlheioDaPasta(base::homeFolder())) {
    std::string linha = dono->comoEle + " norva-integra";
    for (const std::string& a : args) linha += " " + citadoParaShell(a);
    err << kPrefixoMensagem << base::homeFolder().string() << " belongs to " << dono->nome
        << ", and files root makes there would stop its service from writing them; run the command as that user: "
        << linha << "\n";
    return 77;
  }
  if (opcoes->comando == "check") {
    if (!opcoes->resto.empty()) {
      err << kPrefixoMensagem << "check: unknown option " << opcoes->resto.front() << "\n";
      return 64;
    }
    return executaCheck(out, err);
  }
  if (opcoes->comando == "status") {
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
  if (!opcoes->resto.empty()) return recusa(opcoes->comando + ": unknown option " + opcoes->resto.front(), 64);
  const bool umaVez = opcoes->comando == "once";
  // once tells its console how far each upload walk has come, on stderr:
  // stdout stays for what scripts read, and the operation log keeps its
  // lines as they are.
  return executaComoRun(
      *opcoes,
      [umaVez](TNorvaIntegraCont& servico, std::chrono::milliseconds espera) {
        // once: no start wait, one tick with cycle number 1.
        return executaServico(servico, umaVez ? std::chrono::milliseconds::zero() : espera, umaVez);
      },
      umaVez ? progressoNoConsole(err, errNoTerminal, kPausaPorLinha) : ObservadorEnvio{});
}

}  // namespace

int executaLinhaComando(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                        std::ostream& err) {
  return executaLinhaComando(args, in, out, err, false);
}

int executaLinhaComando(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                        bool errNoTerminal) {
  // Nothing escapes as an abort with the runtime's wording: whatever a command
  // did not handle itself becomes one line of ours.
  try {
    return executaComando(args, in, out, err, errNoTerminal);
  } catch (const std::exception& e) {
    err << kPrefixoMensagem << e.what() << "\n";
  } catch (...) {
    err << kPrefixoMensagem << "unexpected error\n";
  }
  return 70;
}

}  // namespace norva::service
