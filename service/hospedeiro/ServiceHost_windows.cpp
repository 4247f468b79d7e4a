// The Windows host. Started by the service control manager, the process
// hands its main thread to the dispatcher; the manager's service thread runs
// the shared host (start wait, start handler, ticks, stop handler) and the
// control handler turns stop and shutdown into a stop request, which lets
// the running tick finish. Started from a console (the dispatcher cannot
// connect), it runs in the foreground until Ctrl+C or the console closes.
#include "service/hospedeiro/ServiceHost.h"

#include "base/TextoLargo.h"
#include "service/Mensagens.h"
#include "service/hospedeiro/NomesServico.h"

#include <windows.h>

#include <atomic>
#include <iostream>
#include <sstream>
#include <string>

namespace norva::service {
namespace {

using base::largo;

// What the service thread needs. The dispatcher's entry point takes no
// context of ours, so the one instance of the process is reached through
// this pointer, set only while the dispatcher runs.
struct ContextoServico {
  TNorvaIntegraCont& servico;
  std::chrono::milliseconds esperaInicial;
  std::wstring nome;
  EsperaReal espera;
  SERVICE_STATUS_HANDLE status = nullptr;
  std::atomic<DWORD> checkpoint{0};
  int resultado = 0;
  std::string aviso;  // for the event log once the start is under way
};

std::atomic<ContextoServico*> contextoAtivo{nullptr};

// Set once the dispatcher answered that the manager did not start this
// process: that does not change, and the system may take a while to say it
// (Wine takes 10 s), nor does a second call of a process always get the
// same answer.
std::atomic<bool> foraDoGerenciador{false};

void informa(ContextoServico& c, DWORD estado, DWORD espera, DWORD saida = NO_ERROR, DWORD saidaPropria = 0) {
  SERVICE_STATUS s{};
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = estado;
  s.dwControlsAccepted = estado == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  s.dwWin32ExitCode = saida;
  s.dwServiceSpecificExitCode = saidaPropria;
  const bool pendente = estado == SERVICE_START_PENDING || estado == SERVICE_STOP_PENDING;
  s.dwCheckPoint = pendente ? ++c.checkpoint : 0;
  s.dwWaitHint = espera;
  SetServiceStatus(c.status, &s);
}

// A failed start goes to the Application event log, where an administrator
// of a service without a console looks for it.
void registraEvento(const std::wstring& fonte, const std::string& texto, WORD tipo = EVENTLOG_ERROR_TYPE) {
  HANDLE origem = RegisterEventSourceW(nullptr, fonte.c_str());
  if (origem == nullptr) return;
  const std::wstring w = largo(texto);
  const wchar_t* linhas[] = {w.c_str()};
  ReportEventW(origem, tipo, 0, 0, nullptr, 1, 0, linhas, nullptr);
  DeregisterEventSource(origem);
}

DWORD WINAPI controle(DWORD codigo, DWORD, LPVOID, LPVOID dados) {
  auto& c = *static_cast<ContextoServico*>(dados);
  switch (codigo) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      // The tick under way finishes its row and its clean-up first.
      informa(c, SERVICE_STOP_PENDING, 30000);
      c.espera.solicitaParada();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI principalDoServico(DWORD, LPWSTR*) {
  ContextoServico* c = contextoAtivo.load();
  if (c == nullptr) return;
  c->status = RegisterServiceCtrlHandlerExW(c->nome.c_str(), &controle, c);
  if (c->status == nullptr) {
    c->resultado = 1;
    return;
  }
  // The manager waits this long for the start before it calls it hung.
  const auto dica = c->esperaInicial + std::chrono::seconds(30);
  informa(*c, SERVICE_START_PENDING, static_cast<DWORD>(dica.count()));
  // The names were looked up before the dispatcher connected, while a
  // manager may still be busy with this very start and answer nothing
  // (Wine's does); a copy left with the defaults asks once more now.
  if (c->servico.Name == kNomePadrao && c->servico.DisplayName == kNomeExibicaoPadrao) {
    c->servico.ServiceCreate(nomesRegistrados());
  }
  if (!c->aviso.empty()) registraEvento(c->nome, c->aviso, EVENTLOG_WARNING_TYPE);

  OpcoesHost opcoes;
  opcoes.esperaInicial = c->esperaInicial;
  opcoes.aoIniciar = [c] { informa(*c, SERVICE_RUNNING, 0); };
  opcoes.aoParar = [c] { informa(*c, SERVICE_STOP_PENDING, 30000); };
  std::ostringstream erros;
  ServiceHost host(c->servico, c->espera, std::move(opcoes));
  try {
    c->resultado = host.executa(erros);
  } catch (const std::exception& e) {
    erros << kPrefixoMensagem << e.what() << "\n";
    c->resultado = 1;
  } catch (...) {
    erros << kPrefixoMensagem << "unexpected error\n";
    c->resultado = 1;
  }
  if (c->resultado != 0) registraEvento(c->nome, erros.str());
  informa(*c, SERVICE_STOPPED, 0, c->resultado == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR,
          static_cast<DWORD>(c->resultado));
}

// The console's stop: Ctrl+C, Ctrl+Break, closing the window, logoff or
// shutdown. The handler runs on a thread of its own.
std::atomic<EsperaReal*> esperaDoConsole{nullptr};

BOOL WINAPI sinalDoConsole(DWORD) {
  if (EsperaReal* e = esperaDoConsole.load()) {
    e->solicitaParada();
    return TRUE;
  }
  return FALSE;
}

int executaNoConsole(TNorvaIntegraCont& servico, std::chrono::milliseconds esperaInicial, bool umaVez) {
  EsperaReal espera;
  esperaDoConsole.store(&espera);
  SetConsoleCtrlHandler(&sinalDoConsole, TRUE);
  OpcoesHost opcoes;
  opcoes.esperaInicial = esperaInicial;
  opcoes.umaVez = umaVez;
  ServiceHost host(servico, espera, std::move(opcoes));
  const int status = host.executa(std::cerr);
  SetConsoleCtrlHandler(&sinalDoConsole, FALSE);
  esperaDoConsole.store(nullptr);
  return status;
}

// A start the manager made that cannot go on: reported, and stopped at once.
struct Recusa {
  std::string texto;
  int status;
};
std::atomic<Recusa*> recusaAtiva{nullptr};

DWORD WINAPI controleDaRecusa(DWORD, DWORD, LPVOID, LPVOID) { return NO_ERROR; }

void WINAPI principalDaRecusa(DWORD argc, LPWSTR* argv) {
  Recusa* r = recusaAtiva.load();
  if (r == nullptr) return;
  // The manager names the service it starts: the source of the event.
  const std::wstring nome = argc > 0 && argv[0] != nullptr ? std::wstring(argv[0]) : largo(kNomePadrao);
  registraEvento(nome, r->texto);
  SERVICE_STATUS_HANDLE h = RegisterServiceCtrlHandlerExW(nome.c_str(), &controleDaRecusa, nullptr);
  if (h == nullptr) return;
  SERVICE_STATUS s{};
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  // Started, then stopped with the status: the manager takes the stop as
  // the end of a start (Wine's drops a stop that comes first).
  s.dwCurrentState = SERVICE_START_PENDING;
  s.dwCheckPoint = 1;
  s.dwWaitHint = 5000;
  SetServiceStatus(h, &s);
  s.dwCheckPoint = 0;
  s.dwWaitHint = 0;
  s.dwCurrentState = SERVICE_STOPPED;
  s.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
  s.dwServiceSpecificExitCode = static_cast<DWORD>(r->status);
  SetServiceStatus(h, &s);
}

// Connects to the dispatcher and runs the service under it; nothing when
// the process was not started by the manager.
std::optional<int> despacha(TNorvaIntegraCont& servico, std::chrono::milliseconds esperaInicial, std::string aviso) {
  if (foraDoGerenciador.load()) return std::nullopt;
  ContextoServico contexto{servico, esperaInicial, largo(servico.Name), {}, nullptr, {}, 0, std::move(aviso)};
  contextoAtivo.store(&contexto);
  std::wstring nome = contexto.nome;
  const SERVICE_TABLE_ENTRYW tabela[] = {{nome.data(), &principalDoServico}, {nullptr, nullptr}};
  const BOOL despachou = StartServiceCtrlDispatcherW(tabela);
  const DWORD erro = GetLastError();
  contextoAtivo.store(nullptr);
  if (despachou) return contexto.resultado;
  if (erro == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
    foraDoGerenciador.store(true);
    return std::nullopt;
  }
  std::cerr << kPrefixoMensagem << "cannot reach the service control manager (error " << erro << ")\n";
  return 1;
}

}  // namespace

int executaServico(TNorvaIntegraCont& servico, std::chrono::milliseconds esperaInicial, bool umaVez) {
  if (umaVez) return executaNoConsole(servico, esperaInicial, true);
  if (const std::optional<int> status = despacha(servico, esperaInicial, {})) return *status;
  return executaNoConsole(servico, esperaInicial, false);
}

std::optional<int> executaSeIniciadoPeloGerenciador(TNorvaIntegraCont& servico,
                                                    std::chrono::milliseconds esperaInicial,
                                                    const std::string& aviso) {
  return despacha(servico, esperaInicial, aviso);
}

bool recusaAoGerenciador(const std::string& recusa, int status) {
  if (foraDoGerenciador.load()) return false;
  Recusa r{recusa, status};
  recusaAtiva.store(&r);
  // The name is not looked at for a service of its own process (Wine
  // refuses an empty one).
  std::wstring nome = largo(kNomePadrao);
  const SERVICE_TABLE_ENTRYW tabela[] = {{nome.data(), &principalDaRecusa}, {nullptr, nullptr}};
  const BOOL despachou = StartServiceCtrlDispatcherW(tabela);
  if (!despachou && GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) foraDoGerenciador.store(true);
  recusaAtiva.store(nullptr);
  return despachou != FALSE;
}

}  // namespace norva::service
