// The machine's name and address, as the Linux network stack reports them.
#include "db/TIDatabase.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <climits>
#include <memory>

namespace norva::db {

std::string NomeComputador() {
  char nome[HOST_NAME_MAX + 1] = {};
  if (gethostname(nome, sizeof nome - 1) != 0) return {};
  std::string s(nome);
  // The short network name, as the machine's own computer name is kept: no
  // domain, at most 15 characters.
  if (const auto ponto = s.find('.'); ponto != std::string::npos) s.resize(ponto);
  if (s.size() > 15) s.resize(15);
  return s;
}

std::string IPLocal() {
  ifaddrs* lista = nullptr;
  if (getifaddrs(&lista) != 0) return {};
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> guarda(lista, &freeifaddrs);
  std::string loopback;
  for (const ifaddrs* i = lista; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    char texto[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &a->sin_addr, texto, sizeof texto) == nullptr) continue;
    // The machine's own address list leaves the loopback out unless it is all there is.
    if ((ntohl(a->sin_addr.s_addr) >> 24) == 127) {
      if (loopback.empty()) loopback = texto;
      continue;
    }
    return texto;
  }
  return loopback;
}

}  // namespace norva::db
