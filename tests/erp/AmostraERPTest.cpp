/*
 * Tests the sample ERP generator from four sides: the document XML it builds, the schema
 * statements per database and options, the generated rows against the statements printed for them,
 * and the command-line front end with its exit codes. The casosDeBaixa helper rebuilds the
 * settlement cases from the generated rows alone, joining documents, receivables, payables and
 * settlements in memory. With it, the data test can require that every case appears for several
 * document counts. The statement test calls dadosAmostra and comandosDados with the same options,
 * count and seed, and compares INSERT counts with row counts. The command test runs executaAmostra
 * on string streams, so output and errors are checked without a process.
 */
#include "tools/erp-sample/AmostraERP.h"

#include "base/Texto.h"
#include "erp/LeTagXML.h"
#include "tools/erp-sample/ComandoAmostra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>

namespace norva::amostra {
namespace {

TEST(AmostraERP, DocumentXmlCarriesNumberAndSeries) {
  // The key is 44 characters; number 1234 and series 2 must come back out of the XML through the
  // same tag reader the service uses.
  const std::string xml = xmlNFe(std::string(44, '3'), 1234, 2, "12345678000195", 10.5);
  EXPECT_EQ(erp::LeTagXML(xml, "<nNF", ""), "1234");
  EXPECT_EQ(erp::LeTagXML(xml, "<serie", ""), "2");
}

TEST(AmostraERP, SchemaLeavesTheIntegrationColumnsToTheService) {
  for (Banco b : {Banco::Firebird, Banco::PostgreSQL}) {
    // Default options give ten statements on both databases, and none may create the two
    // integration columns.
    const auto esquema = comandosEsquema(b, Opcoes{});
    ASSERT_EQ(esquema.size(), 10u);
    for (const auto& c : esquema) {
      EXPECT_EQ(c.find("STATUS_DOMINIO"), std::string::npos) << c;
      EXPECT_EQ(c.find("PROTOCOLO_DOMINIO"), std::string::npos) << c;
    }
  }
  Opcoes semFinanceiro;
  semFinanceiro.comFinanceiro = false;
  semFinanceiro.tabelasCompartilhadas = false;
  semFinanceiro.empresa = "7";
  // Without the financial and shared tables only four statements remain, and the company code
  // becomes the table suffix, so the first statement creates NOTA_XML_7; rfind from position 0 is
  // a prefix check.
  const auto esquema = comandosEsquema(Banco::PostgreSQL, semFinanceiro);
  ASSERT_EQ(esquema.size(), 4u);
  EXPECT_EQ(esquema[0].rfind("CREATE TABLE NOTA_XML_7 (", 0), 0u);
}

// Sums are compared in whole cents so that binary fractions cannot tip a balance: 0.29 * 100 is
// 28.999999999999996 as a double, which llround makes 29 where truncation would give 28.
long long centavos(double v) { return std::llround(v * 100); }

// The cases of the settlement flows that the sample holds, found by joining
// its rows the way the flows' selections do: "<type code> <kind> sent" for a
// title the settlement dispatch would send once its document is confirmed,
// "<type code> <kind> open" for one it would leave.
std::set<std::string> casosDeBaixa(const DadosAmostra& d) {
  // Later lookups use operator[], so a key with no document adds an empty type, and any case built
  // from it would break the equality with the full set.
  std::map<std::string, std::string> tipoDoDocumento;  // NOTA_XML.CHAVE -> TIPO_EMISSAO
  for (const auto& x : d.documentos) tipoDoDocumento[x.chave] = x.tipoEmissao;
  std::set<std::string> entidades, recebidos, lancados;
  for (const auto& e : d.entidades) entidades.insert(e.codcli);
  for (const auto& b : d.recebimentos) recebidos.insert(b.numero);
  for (const auto& l : d.pagamentos) lancados.insert(l.numAp);
  std::map<std::string, const LinhaPagto*> pagtoPorNumero;
  for (const auto& p : d.pagar) pagtoPorNumero[p.numAp] = &p;
  // Settled when the payable is status N, has a settlement row, and its balance is not positive:
  // value 100.00, paid 90.00, discount 10.00 gives 10000 - 9000 + 0 - 1000 - 0 = 0.
  auto pagtoQuitado = [&](const LinhaPagto& p) {
    return p.status == "N" && lancados.count(p.numAp) != 0 &&
           centavos(p.valor) - centavos(p.valPag) + centavos(p.juros) - centavos(p.desconto) - centavos(p.valDev) <= 0;
  };

  std::set<std::string> casos;
  for (const auto& r : d.receber) {
    if (r.status != "N" || entidades.count(r.codcli) == 0) continue;
    for (const auto& n : d.notas) {
      const std::string tipo = tipoDoDocumento[n.chaveNfe];
      // Outgoing NF-e (type 0) link by invoice number; NFC-e (type 3) link when the note's codven
      // plus "C" equals the receivable's invoice, so codven "15" matches "15C".
      const bool liga = n.codcli == r.codcli &&
                        ((tipo == "0" && n.fatura == r.fatura) || (tipo == "3" && n.codven + "C" == r.fatura));
      if (!liga) continue;
      // A receivable also needs a receipt row with its number; a zero balance alone leaves it
      // open.
      const bool quitado = centavos(r.valor2) + centavos(r.juros) - centavos(r.valorPago) - centavos(r.desconto) -
                               centavos(r.valDev) <= 0 && recebidos.count(r.numero) != 0;
      casos.insert(tipo + " receivable " + (quitado ? "sent" : "open"));
    }
  }
  for (const auto& p : d.pagar) {
    if (entidades.count(p.codcre) == 0) continue;
    for (const auto& n : d.notasEntrada) {
      // Incoming notes match payables on document number and creditor, and their type is looked up
      // by the note's nsu, not by a key.
      if (p.docto != n.notaFiscal || p.codcre != n.credor) continue;
      const std::string tipo = tipoDoDocumento[n.nsu];
      if (p.status == "N") casos.insert(tipo + " payable " + (pagtoQuitado(p) ? "sent" : "open"));
      if (p.status == "G") {
        // A "G" payable names, in nrBanco, the payable that settles it, and counts as sent only
        // when that payable exists and is itself settled.
        const auto quem = pagtoPorNumero.find(p.nrBanco);
        const bool quitado = quem != pagtoPorNumero.end() && pagtoQuitado(*quem->second);
        casos.insert(tipo + " G payable " + (quitado ? "sent" : "open"));
      }
    }
  }
  return casos;
}

TEST(AmostraERP, DataIsDeterministicAndCoversEveryCase) {
  // The same options, count and seed must print the same statements twice.
  EXPECT_EQ(comandosDados(Banco::PostgreSQL, Opcoes{}, 40, 7), comandosDados(Banco::PostgreSQL, Opcoes{}, 40, 7));
  // Receivables for outgoing NF-e and NFC-e, payables for incoming NF-e and
  // CT-e, "G" payables for CT-e only: each settled and open.
  const std::set<std::string> todos = {
      "0 receivable sent", "0 receivable open", "3 receivable sent", "3 receivable open",
      "1 payable sent",    "1 payable open",    "2 payable sent",    "2 payable open",
      "2 G payable sent",  "2 G payable open"};
  // Set equality means each count must yield every case and no extra one, even with as few as
  // eight documents.
  for (int documentos : {8, 12, 40}) {
    const DadosAmostra d = dadosAmostra(Opcoes{}, documentos, 3);
    EXPECT_EQ(d.documentos.size(), static_cast<std::size_t>(documentos));
    EXPECT_EQ(casosDeBaixa(d), todos) << documentos << " documents";
    int baixados = 0;
    // At least one outgoing NF-e must be marked as already settled.
    for (const auto& x : d.documentos) baixados += x.baixado && x.tipoEmissao == "0";
    EXPECT_GT(baixados, 0) << documentos << " documents";
  }
}

TEST(AmostraERP, RowsReachTheStatementsAsGenerated) {
  const DadosAmostra d = dadosAmostra(Opcoes{}, 8, 1);
  const auto comandos = comandosDados(Banco::Firebird, Opcoes{}, 8, 1);
  auto conta = [&](const std::string& trecho) {
    int n = 0;
    // Each statement is passed through base::withoutSqlValueMarks before the search, and the
    // lambda counts statements that contain the fragment.
    for (const auto& c : comandos) n += base::withoutSqlValueMarks(c).find(trecho) != std::string::npos;
    return n;
  };
  // Eight documents with default options go to the company 01 tables, one INSERT per generated row
  // of each kind.
  EXPECT_EQ(conta("INSERT INTO NOTA_XML_01 "), 8);
  EXPECT_EQ(conta("INSERT INTO RECEBER_01 "), static_cast<int>(d.receber.size()));
  EXPECT_EQ(conta("INSERT INTO RECEBERB_01 "), static_cast<int>(d.recebimentos.size()));
  EXPECT_EQ(conta("INSERT INTO PAGTO_01 "), static_cast<int>(d.pagar.size()));
  EXPECT_EQ(conta("INSERT INTO PAGTO1_01 "), static_cast<int>(d.pagamentos.size()));
  EXPECT_EQ(conta("INSERT INTO EMPRESA "), 1);
  EXPECT_EQ(conta(", 'S', NULL, DATE"), 1);  // BAIXADO
  // A "G" payable names the payable that settles it; one of its own names none.
  EXPECT_EQ(conta("'G', 'AP1003', "), 1);
  // Four payables are of their own kind, with status N and no payable named.
  EXPECT_EQ(conta("'N', NULL, "), 4);
}

TEST(ComandoAmostra, HelpCompanyCodeAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> textos;  // expected in stdout (status 0) or stderr
  };
  // Status 64 marks every usage error; a company code keeps its text as a value ('_01') while the
  // table suffix drops underscores (0_A1 gives PAGTO_0A1).
  const Case cases[] = {
      {{"--help"}, 0, {"usage: erp-sample", "--empresa CODE"}},
      // The company code as the service takes it from Empresa.
      {{"--kind", "PG", "--empresa", "_01", "--documents", "1"}, 0,
       {"CREATE TABLE NOTA_XML_01 (", "INSERT INTO NOTA_XML_01 ", "VALUES ('_01', "}},
      {{"--kind", "FB", "--empresa", "0_A1", "--schema-only"}, 0, {"CREATE TABLE PAGTO_0A1 ("}},
      {{}, 64, {"--kind is required"}},
      {{"--kind", "MSSQL"}, 64, {"--kind: unknown database kind 'MSSQL'"}},
      {{"--kind", "PG", "--empresa"}, 64, {"--empresa needs a value"}},
      {{"--kind", "PG", "--empresa", "01;DROP TABLE X"}, 64, {"--empresa '01;DROP TABLE X' is not a company code"}},
      {{"--kind", "PG", "--empresa", "0-1"}, 64, {"--empresa '0-1' is not a company code"}},
      {{"--kind", "PG", "--empresa", "Jo\xC3\xA3o"}, 64, {"--empresa 'Jo\xC3\xA3o' is not a company code"}},
      {{"--kind", "PG", "--empresa", ""}, 64, {"--empresa '' is not a company code"}},
      {{"--kind", "PG", "--empresa", "__"}, 64, {"--empresa '__' is not a company code"}},
      {{"--kind", "PG", "--documents", "many"}, 64, {"--documents needs a whole number"}},
      {{"--kind", "PG", "--documents", "-3"}, 64, {"--documents needs a whole number"}},
      {{"--kind", "PG", "--seed", "1x"}, 64, {"--seed needs a whole number"}},
      {{"--kind", "PG", "--schema-only", "--data-only"}, 64, {"nothing to print"}},
      {{"--kind", "PG", "--frobnicate"}, 64, {"unknown option --frobnicate"}},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    const int status = executaAmostra(c.args, out, err);
    // The last argument names the case in failure messages.
    const std::string nome = c.args.empty() ? "(no arguments)" : c.args.back();
    EXPECT_EQ(status, c.status) << nome << ": " << err.str();
    // A success is checked on stdout, a failure on stderr.
    const std::string texto = c.status == 0 ? out.str() : err.str();
    for (const auto& t : c.textos) EXPECT_NE(texto.find(t), std::string::npos) << nome << ": " << texto.substr(0, 400);
    if (c.status != 0) {
      EXPECT_EQ(err.str().rfind("erp-sample: ", 0), 0u) << nome;
      EXPECT_TRUE(out.str().empty()) << nome;  // no half script
    }
  }
}

}  // namespace
}  // namespace norva::amostra
