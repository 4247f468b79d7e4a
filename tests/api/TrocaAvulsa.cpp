// One GET with the platform client's exchange, for tests that must run it in
// a process of its own: troca-avulsa URL CA_BUNDLE ("" for the system's
// roots). Exit status 0 when the server answered (any status), 3 when the
// exchange failed otherwise, with its message on standard output.
#include <iostream>

#include "api/Erros.h"
#include "api/Http.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: troca-avulsa URL CA_BUNDLE\n";
    return 2;
  }
  norva::api::RequisicaoHttp req;
  req.url = argv[1];
  norva::api::OpcoesHttp opcoes;
  opcoes.caBundle = argv[2];
  try {
    std::cout << norva::api::executa(req, opcoes).linhaStatus << "\n";
  } catch (const norva::api::ErroHttp& e) {
    std::cout << e.what() << "\n";
  } catch (const std::exception& e) {
    std::cout << e.what() << "\n";
    return 3;
  }
  return 0;
}
