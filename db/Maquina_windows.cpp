// The machine's name and address, as Windows reports them.
#include "db/TIDatabase.h"

#include "base/TextoLargo.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <vector>

namespace norva::db {

std::string NomeComputador() {
  // The NetBIOS name: the computer name the ERP's tables record. The wide
  // form, in UTF-8 as every text in memory (the "A" form answers the ANSI
  // code page's bytes).
  wchar_t nome[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(nome, &n)) return {};
  return base::estreito(std::wstring_view(nome, n));
}

std::string IPLocal() {
  // Size-first: the list's size changes between calls when an adapter comes
  // up, so the call is repeated with the size it answers.
  ULONG tamanho = 16 * 1024;
  std::vector<unsigned char> memoria;
  ULONG r = ERROR_BUFFER_OVERFLOW;
  for (int tentativa = 0; tentativa < 3 && r == ERROR_BUFFER_OVERFLOW; ++tentativa) {
    memoria.resize(tamanho);
    r = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                             nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(memoria.data()), &tamanho);
  }
  if (r != NO_ERROR) return {};
  std::string loopback;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(memoria.data()); a != nullptr; a = a->Next) {
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const sockaddr* s = u->Address.lpSockaddr;
      if (s == nullptr || s->sa_family != AF_INET) continue;
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(s);
      char texto[INET_ADDRSTRLEN] = {};
      if (inet_ntop(AF_INET, &v4->sin_addr, texto, sizeof texto) == nullptr) continue;
      // The loopback only when it is all there is, as on Linux.
      if ((ntohl(v4->sin_addr.s_addr) >> 24) == 127) {
        if (loopback.empty()) loopback = texto;
        continue;
      }
      return texto;
    }
  }
  return loopback;
}

}  // namespace norva::db
