// The floors of the whole-process figures: a bare program that loads and
// initialises only what the service needs for one database (its client
// library and libcurl), built once per client library (piso_pg, piso_fb).
//
//   piso_xx passes <roteiro>          replays the caught idle tick (four
//                                     passes) and exits: the floor of `once`
//   piso_xx ocioso <roteiro> <pronto> makes the script's first connection,
//                                     holds it idle, creates <pronto> and
//                                     waits for SIGTERM: the floor of the
//                                     idle service's resident memory
#include "bench/ciclo/Bruto.h"
#include "bench/ciclo/RoteiroArquivo.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using norva::bench::ConexaoCapturada;

struct LibCurl {
  LibCurl() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init");
  }
  ~LibCurl() { curl_global_cleanup(); }
};

struct FechaCurl {
  void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};

void passa(const ConexaoCapturada& cc) {
#ifdef NORVA_PISO_PG
  norva::bench::conexaoBrutaPG(cc);
#else
  norva::bench::conexaoBrutaFB(cc);
#endif
}

std::shared_ptr<void> segura(const ConexaoCapturada& cc) {
#ifdef NORVA_PISO_PG
  return norva::bench::seguraConexaoPG(cc);
#else
  return norva::bench::seguraConexaoFB(cc);
#endif
}

int executa(int argc, char** argv) {
  const std::string modo = argc > 1 ? argv[1] : "";
  if (!((modo == "passes" && argc == 3) || (modo == "ocioso" && argc == 4))) {
    std::cerr << "uso: " << argv[0] << " passes <roteiro> | ocioso <roteiro> <pronto>\n";
    return 2;
  }
  // The stop signal is taken with sigwait, as the service's watcher takes it.
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

  const auto roteiro = norva::bench::leRoteiro(argv[2]);
  if (roteiro.empty()) throw std::runtime_error("roteiro vazio");
  LibCurl curl;
  const std::unique_ptr<CURL, FechaCurl> pedido(curl_easy_init());
  if (modo == "passes") {
    for (const auto& cc : roteiro) passa(cc);
    return 0;
  }
  const auto conexao = segura(roteiro.front());
  const int fd = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(std::string("não criou ") + argv[3]);
  ::close(fd);
  int sinal = 0;
  sigwait(&sinais, &sinal);
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  return executa(argc, argv);
} catch (const std::exception& e) {
  std::cerr << argv[0] << ": " << e.what() << "\n";
  return 1;
}
