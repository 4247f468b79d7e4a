#include "service/hospedeiro/InstalacaoServico.h"

#include "base/Runtime.h"
#include "base/TextoLargo.h"
#include "service/Mensagens.h"
#include "service/hospedeiro/NomesServico.h"
#include "service/scm/SelfNaming.h"
#include "service/scm/WindowsBackend.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace norva::service {
namespace {

using base::largo;

struct FechaServico {
  void operator()(SC_HANDLE h) const noexcept { CloseServiceHandle(h); }
};
using Alca = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, FechaServico>;

std::string erro(DWORD codigo) {
  switch (codigo) {
    case ERROR_ACCESS_DENIED: return "access denied (run it as an administrator)";
    case ERROR_SERVICE_EXISTS: return "a service of that name exists already";
    case ERROR_DUPLICATE_SERVICE_NAME: return "another service has that display name";
    case ERROR_SERVICE_DOES_NOT_EXIST: return "no service of that name is registered";
    case ERROR_SERVICE_MARKED_FOR_DELETE: return "the service is already marked for removal";
    default: return "Windows error " + std::to_string(codigo);
  }
}

// Removes every entry that starts this executable, quoted or not, and no
// other: a copy that kept the default names (no entry found for it when it
// asked) must not remove the default entry of another folder's copy.
int remove(SC_HANDLE gerenciador, std::ostream& out, std::ostream& err) {
  const std::string exe = base::executablePathUtf8();
  std::vector<scm::RegisteredNames> entradas;
  try {
    scm::WindowsBackend backend;
    entradas = scm::entriesForExecutable(backend, exe);
  } catch (const std::exception& e) {
    err << kPrefixoMensagem << "cannot read the registered services: " << e.what() << "\n";
    return 1;
  }
  if (entradas.empty()) {
    err << kPrefixoMensagem << "no service is registered for " << exe << "\n";
    return 1;
  }
  int status = 0;
  for (const auto& e : entradas) {
    Alca servico(OpenServiceW(gerenciador, largo(e.serviceName).c_str(), DELETE));
    if (!servico || !DeleteService(servico.get())) {
      err << kPrefixoMensagem << "cannot remove the service " << e.serviceName << ": " << erro(GetLastError()) << "\n";
      status = 1;
      continue;
    }
    out << "Removed the service " << e.serviceName << " (" << e.displayName << ")\n";
  }
  return status;
}

}  // namespace

int executaInstalacao(bool instalar, const std::vector<std::string>& argumentos, std::ostream& out,
                      std::ostream& err) {
  // The current names: those this executable is registered under, else the
  // defaults; install may give others, so copies live side by side.
  NomesServico nomes{kNomePadrao, kNomeExibicaoPadrao};
  if (auto registrados = nomesRegistrados()) nomes = std::move(*registrados);
  for (std::size_t i = 0; i < argumentos.size(); ++i) {
    const std::string& a = argumentos[i];
    if (instalar && (a == "--name" || a == "--display-name") && i + 1 < argumentos.size()) {
      (a == "--name" ? nomes.Name : nomes.DisplayName) = argumentos[++i];
    } else {
      err << kPrefixoMensagem << (instalar ? "install" : "uninstall") << ": unexpected argument " << a << "\n";
      return 64;
    }
  }

  Alca gerenciador(OpenSCManagerW(nullptr, nullptr, instalar ? SC_MANAGER_CREATE_SERVICE : SC_MANAGER_CONNECT));
  if (!gerenciador) {
    err << kPrefixoMensagem << "cannot open the service control manager: " << erro(GetLastError()) << "\n";
    return 1;
  }
  const std::wstring nome = largo(nomes.Name);
  if (!instalar) return remove(gerenciador.get(), out, err);

  // The binary path is the executable's own path, as it is: that is how a
  // copy finds the entry that names it. A path with a space is quoted, or
  // the manager could start C:\Program.exe in its place; the copy finds
  // that form too.
  const std::wstring exe = base::executablePath().wstring();
  if (exe.empty()) {
    err << kPrefixoMensagem << "cannot find the executable's path\n";
    return 1;
  }
  const bool comEspaco = exe.find(L' ') != std::wstring::npos;
  const std::wstring comando = comEspaco ? L"\"" + exe + L"\"" : exe;
  const std::wstring exibicao = largo(nomes.DisplayName);
  Alca servico(CreateServiceW(gerenciador.get(), nome.c_str(), exibicao.c_str(), SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, comando.c_str(),
                              nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!servico) {
    err << kPrefixoMensagem << "cannot install the service " << nomes.Name << ": " << erro(GetLastError()) << "\n";
    return 1;
  }
  out << "Installed the service " << nomes.Name << " (" << nomes.DisplayName << "), automatic start, LocalSystem\n";
  if (comEspaco) out << "The path holds a space and is registered quoted\n";
  return 0;
}

}  // namespace norva::service
