#pragma once
// A sample ERP database for tests, benchmarks and the demo: the tables and
// columns the integration reads and marks, with the column types an ERP of
// this kind uses, and a generator of realistic rows (NF-e XMLs, invoices,
// receivables with their receipts, payables with their payment entries,
// customers and suppliers). The two integration columns are left out on
// purpose: the service adds them.
#include <cstdint>
#include <string>
#include <vector>

namespace norva::amostra {

enum class Banco { Firebird, PostgreSQL };

// "FB" / "PG" (also "FIREBIRD" / "POSTGRES", any case); raises std::invalid_argument.
Banco bancoDeTexto(const std::string& texto);

struct Opcoes {
  std::string empresa = "01";         // company code (letters and digits)
  bool tabelasCompartilhadas = true;  // EMPRESA and LOG_INTEGRACAO too
  bool comLogIntegracao = true;       // LOG_INTEGRACAO (when the shared tables are made)
  bool comFinanceiro = true;          // RECEBER/RECEBERB/PAGTO/PAGTO1
};

// CREATE TABLE statements, one per element, without a closing ";".
std::vector<std::string> comandosEsquema(Banco banco, const Opcoes& opcoes);

// INSERT statements for `documentos` documents, spread over the four type
// codes, deterministic for a seed. Every fourth invoice has a settled
// receivable or payable; every eighth incoming CT-e has a "G" payable.
std::vector<std::string> comandosDados(Banco banco, const Opcoes& opcoes, int documentos,
                                       std::uint32_t semente = 1);

// A valid-looking NF-e XML with the given number and series.
std::string xmlNFe(const std::string& chave, int numero, int serie, const std::string& emitente,
                   double valor);

}  // namespace norva::amostra
