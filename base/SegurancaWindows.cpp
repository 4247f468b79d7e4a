/*
 * Windows access-control helpers for files holding secrets. restringeAoServico gives a file a DACL
 * granting full access to Local System, the built-in Administrators and the account in the
 * process's token; outroComAcesso reports an account outside that set that an allow ACE gives
 * read, write or control rights. Both start from sidDoProcesso, and confiavel checks the same
 * three-party set the restricting SDDL grants.
 */
#include "base/SegurancaWindows.h"

#include "base/TextoLargo.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace norva::base::seguranca {
namespace {

// Deleters letting unique_ptr free LocalAlloc'd buffers and close handles on every return path.
struct LiberaLocal {
  void operator()(void* p) const noexcept { LocalFree(p); }
};
struct FechaHandle {
  void operator()(HANDLE h) const noexcept { CloseHandle(h); }
};

// The SID of the account this process runs under, as its token says.
std::vector<unsigned char> sidDoProcesso() {
  HANDLE bruto = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &bruto)) return {};
  const std::unique_ptr<void, FechaHandle> token(bruto);
  DWORD tamanho = 0;
  // The first call only learns the buffer size; it fails by design, so its result is not checked.
  GetTokenInformation(bruto, TokenUser, nullptr, 0, &tamanho);
  std::vector<unsigned char> dados(tamanho);
  // Any failure yields an empty vector, which callers treat as no process SID.
  if (tamanho == 0 || !GetTokenInformation(bruto, TokenUser, dados.data(), tamanho, &tamanho)) return {};
  const auto* usuario = reinterpret_cast<const TOKEN_USER*>(dados.data());
  const DWORD n = GetLengthSid(usuario->User.Sid);
  std::vector<unsigned char> sid(n);
  if (!CopySid(n, sid.data(), usuario->User.Sid)) return {};
  return sid;
}

std::wstring textoDoSid(PSID sid) {
  wchar_t* texto = nullptr;
  // On failure "?" goes into the SDDL, which then fails to parse, so restringeAoServico returns
  // false.
  if (!ConvertSidToStringSidW(sid, &texto)) return L"?";
  const std::unique_ptr<void, LiberaLocal> guarda(texto);
  return texto;
}

bool confiavel(PSID sid, const std::vector<unsigned char>& doProcesso) {
  if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return true;
  // With no process SID only Local System and Administrators count as trusted.
  return !doProcesso.empty() && EqualSid(sid, const_cast<unsigned char*>(doProcesso.data()));
}

}  // namespace

bool restringeAoServico(const std::filesystem::path& arquivo) {
  const auto sid = sidDoProcesso();
  if (sid.empty()) return false;
  // P protects the DACL so the folder's inheritable ACEs are not merged in; FA is full file access
  // for SY (Local System), BA (Administrators) and the process's SID.
  const std::wstring sddl = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" +
                            textoDoSid(const_cast<unsigned char*>(sid.data())) + L")";
  PSECURITY_DESCRIPTOR bruto = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &bruto, nullptr)) {
    return false;
  }
  const std::unique_ptr<void, LiberaLocal> descritor(bruto);
  BOOL presente = FALSE;
  BOOL padrao = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(bruto, &presente, &dacl, &padrao) || !presente) return false;
  std::wstring caminho = arquivo.wstring();
  // Only the DACL is set; owner and group stay as they were. True only on ERROR_SUCCESS.
  return SetNamedSecurityInfoW(caminho.data(), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                               dacl, nullptr) == ERROR_SUCCESS;
}

std::string outroComAcesso(const std::filesystem::path& arquivo) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR bruto = nullptr;
  const DWORD r = GetNamedSecurityInfoW(arquivo.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, &dacl, nullptr, &bruto);
  if (r != ERROR_SUCCESS) throw std::runtime_error("cannot read its access list (error " + std::to_string(r) + ")");
  const std::unique_ptr<void, LiberaLocal> descritor(bruto);
  // No ACL at all lets everyone in.
  if (dacl == nullptr) return "Everyone (no access list)";
  const auto doProcesso = sidDoProcesso();
  // Reading gives the secret away; writing the data, the ACL or the owner
  // lets the account replace what the service trusts.
  constexpr ACCESS_MASK kAcesso = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER |
                                  GENERIC_READ | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    const auto* cabecalho = static_cast<const ACE_HEADER*>(ace);
    // An ACE for the children only does not apply to the file itself.
    if ((cabecalho->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    // Only plain allow ACEs are weighed; deny ACEs and other ACE types are skipped.
    if (cabecalho->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* permite = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((permite->Mask & kAcesso) == 0) continue;
    PSID sid = &permite->SidStart;
    if (confiavel(sid, doProcesso)) continue;
    wchar_t nome[256] = {};
    wchar_t dominio[256] = {};
    DWORD nNome = 256;
    DWORD nDominio = 256;
    SID_NAME_USE uso{};
    // The first untrusted ACE decides the answer; a name that does not fit the 256-character
    // buffers makes the lookup fail, and the SID text is returned.
    if (LookupAccountSidW(nullptr, sid, nome, &nNome, dominio, &nDominio, &uso)) {
      return estreito(nDominio > 0 ? std::wstring(dominio) + L"\\" + nome : std::wstring(nome));
    }
    return estreito(textoDoSid(sid));
  }
  // Empty means no account outside the trusted set holds any of these rights.
  return {};
}

}  // namespace norva::base::seguranca
