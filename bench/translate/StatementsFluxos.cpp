/*
 * Gathers the statements of the document flows, each built from a flow command builder with the
 * same first argument "01" and joined into one text, under a readable name for the timing tables.
 * The other arguments are fixed literals, so every run times the same texts.
 */
#include "bench/translate/StatementsFluxos.h"

#include "flows/ComandosFluxos.h"
#include "tests/translate/SistemaStatements.h"

namespace norva::bench {

std::vector<StatementFluxo> statementsDosFluxos() {
  using namespace norva::flows;
  const std::string e = "01";
  std::vector<StatementFluxo> out;
  const auto add = [&](std::string nome, const Linhas& linhas) {
    out.push_back({std::move(nome), norva::testes::juntaLinhas(linhas)});
  };
  // Documents are built for types 0 to 3; below, receivables only for 0 and 3, and payables only
  // for 1 and 2.
  for (const char* t : {"0", "1", "2", "3"}) {
    const std::string s(t);
    add("sent documents, type " + s, SelecaoNotasEnviadas(e, s));
    add("document status, type " + s, AtualizaStatusNota(e, s, "S", "35200114200166000187550010000001231000001234"));
  }
  for (const char* t : {"0", "3"}) {
    add("sent receivables, type " + std::string(t), SelecaoReceberEnviados(e, t));
    add("receivables to settle, type " + std::string(t), SelecaoEnvioReceber(e, t));
  }
  for (const char* t : {"1", "2"}) {
    add("sent payables, type " + std::string(t), SelecaoPagarEnviados(e, t));
    add("payables to settle, type " + std::string(t), SelecaoEnvioPagar(e, t));
  }
  add("receivable status", AtualizaStatusReceber(e, "S", "12/1"));
  add("payable status", AtualizaStatusPagar(e, "S", "345"));
  add("company tax id", SelecaoCnpjEmpresa(e));
  add("receivable sent", MarcaReceberEnviado(e, "7f3c9a2e-1b4d-4e8a-9c61-0d2b5e8f4a17", "12/1"));
  add("payable sent", MarcaPagarEnviado(e, "7f3c9a2e-1b4d-4e8a-9c61-0d2b5e8f4a17", "345"));
  return out;
}

}  // namespace norva::bench
