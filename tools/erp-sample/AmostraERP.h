#pragma once
// A sample ERP database for tests, benchmarks and the demo: the tables and
// columns the integration reads and marks, with the column types an ERP of
// this kind uses, and a generator of realistic rows (NF-e XMLs, invoices,
// receivables with their receipts, payables with their payment entries,
// customers and suppliers). The two integration columns are left out on
// purpose: the service adds them.
//
// The documents take the type codes "0", "1", "2", "3" in turn. Of each group
// of eight documents, the first document of each type code has its titles
// settled and the second has them open, so that from eight documents on every
// case of the settlement flows is there:
//  - "0" and "3" (outgoing NF-e, NFC-e): receivables settled, with receipts,
//    and open ones (part paid, with a receipt, or not paid at all);
//  - "1" and "2" (incoming NF-e, CT-e): payables of their own ("N") settled,
//    with payment entries, and open ones (part paid, with an entry);
//  - "2" (CT-e) also: a "G" payable settled through the invoice's own payable,
//    hence settled exactly when that payable is;
//  - the first outgoing NF-e of every ten documents is marked BAIXADO.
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

// The company code of an --empresa value, by the rule the service applies to
// the setting Empresa (every "_" removed; letters and digits left). Raises
// std::invalid_argument, naming the option, for a value that is no company
// code, the empty one included.
std::string empresaDeOpcao(const std::string& valor);

// CREATE TABLE statements, one per element, without a closing ";".
std::vector<std::string> comandosEsquema(Banco banco, const Opcoes& opcoes);

// The rows of the sample, table by table (amounts in currency units, two
// decimals; an empty text is written as NULL where the column allows it).
struct Data {
  int ano = 0;
  int mes = 0;
  int dia = 0;
};
struct LinhaEmpresa {
  std::string pat, nome, cnpj, contrSerie;
};
struct LinhaEntidade {
  std::string codcli, nome, cnpj;
};
struct LinhaNotaXML {
  std::string nsu, chave, tipoEmissao, xml;
  bool baixado = false;
  Data inclusao;
};
struct LinhaNota {  // outgoing invoice, types "0" and "3"
  std::string nota, serie, chaveNfe, fatura, codcli, codven;
  Data emissao;
  double valorTotal = 0;
};
struct LinhaNotaEntra {  // incoming invoice, types "1" and "2"
  std::string nsu, notaFiscal, serie, credor;
  Data entrada;
  double valorTotal = 0;
};
struct LinhaReceber {
  std::string numero, fatura, codcli, status;
  double valor2 = 0, juros = 0, valorPago = 0, desconto = 0, valDev = 0;
  Data vencimento;
};
struct LinhaReceberB {  // a receipt of a receivable
  std::string numero;
  Data pagamento;
  double valor = 0;
};
struct LinhaPagto {
  std::string numAp, docto, codcre, dupli, status, nrBanco;
  double valor = 0, valPag = 0, juros = 0, desconto = 0, valDev = 0;
  Data vencimento;
};
struct LinhaPagto1 {  // a payment entry of a payable
  std::string numAp;
  Data lancamento;
  double valor = 0;
};
struct DadosAmostra {
  std::vector<LinhaEmpresa> empresas;
  std::vector<LinhaEntidade> entidades;
  std::vector<LinhaNotaXML> documentos;
  std::vector<LinhaNota> notas;
  std::vector<LinhaNotaEntra> notasEntrada;
  std::vector<LinhaReceber> receber;
  std::vector<LinhaReceberB> recebimentos;
  std::vector<LinhaPagto> pagar;
  std::vector<LinhaPagto1> pagamentos;
};

// The rows for `documentos` documents, deterministic for a seed.
DadosAmostra dadosAmostra(const Opcoes& opcoes, int documentos, std::uint32_t semente = 1);

// The same rows as INSERT statements, one per element, without a closing ";".
std::vector<std::string> comandosDados(Banco banco, const Opcoes& opcoes, int documentos,
                                       std::uint32_t semente = 1);

// The rows of `documentos` documents the ERP issued long ago, numbered from
// `primeiro`, each sent and confirmed ("S") with its title: one of four type
// codes in turn, the outgoing ones with an invoice and a settled receivable
// with its receipt, the incoming ones with an invoice and a settled payable
// with its entry, and the customers they name. The server makes the rows
// itself (one statement per table), so that tables the size an ERP reaches
// after years are filled in seconds. Needs the integration columns (the
// service's upgrade adds them); the keys never meet those of dadosAmostra.
std::vector<std::string> comandosVolume(Banco banco, const Opcoes& opcoes, int documentos, int primeiro = 1);

// A valid-looking NF-e XML with the given number and series.
std::string xmlNFe(const std::string& chave, int numero, int serie, const std::string& emitente,
                   double valor);

}  // namespace norva::amostra
