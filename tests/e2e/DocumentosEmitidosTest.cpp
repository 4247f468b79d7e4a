// Documents as issuers emit them, stored as an ERP on each kind of database
// stores them, run through `once` as a separate process: what the platform
// receives must be well-formed under its own declaration, keep its accented
// names, and keep the issuer's signature valid; and each document's log rows
// carry its own number key.
#include "tests/e2e/CicloFixture.h"
#include "tests/e2e/DocumentosEmitidos.h"
#include "tests/support/Processo.h"

#include "base/CodePage.h"
#include "base/Texto.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>

namespace norva::testing {
namespace {

constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";

class DocumentosEmitidosTest : public CicloTest {
 protected:
  DocumentosEmitidosTest() { escreveCredenciais(); }

  // Whether the ERP on this database can hold the document at all: a
  // WIN1252 database has no place for a character outside that code page.
  bool cabe(const DocumentoEmitido& d) const { return !(d.foraDaPagina && GetParam()->conjunto == "WIN1252"); }

  // The document stored as an ERP on this database stores what it received:
  // on a Firebird NONE database the bytes as they came; elsewhere the text,
  // decoded by its declaration (a WIN1252 database cannot hold U+FEFF, so
  // there the byte-order mark is left out, as such an ERP must do).
  void guarda(int nsu, const DocumentoEmitido& d, const std::string& bytes) {
    std::string texto = textoDoDocumento(bytes, d);
    std::string valor;
    if (pg()) {
      valor = base::sqlQuote(texto);
    } else if (GetParam()->conjunto == "NONE") {
      valor = "x'" + hexadecimal(bytes) + "'";
    } else {
      if (GetParam()->conjunto == "WIN1252" && texto.starts_with(kBomUtf8)) texto.erase(0, kBomUtf8.size());
      valor = "_UTF8 x'" + hexadecimal(texto) + "'";
    }
    executa({"INSERT INTO NOTA_XML_01 (NSU, CHAVE, TIPO_EMISSAO, XML) VALUES (" +
             base::sqlQuote(std::to_string(nsu)) + ", " + base::sqlQuote(d.chave) + ", " + base::sqlQuote(d.tipo) +
             ", " + valor + ")"});
  }
};

TEST_P(DocumentosEmitidosTest, EveryDocumentArrivesWellFormedWithItsNamesItsSignatureAndItsNumberKey) {
  criaEsquema();
  TempDir pasta;
  const Assinador assinador(pasta.path());
  std::vector<const DocumentoEmitido*> guardados;
  int nsu = 0;
  for (const auto& d : documentosEmitidos()) {
    if (!cabe(d)) continue;
    guarda(++nsu, d, assinador.assina(bytesDoDocumento(d)));
    guardados.push_back(&d);
  }

  Processo p(NORVA_PROGRAMA, {"once", "--home", home().string()}, /*comSaidaPadrao=*/true);
  const std::string saida = p.leSaida();
  EXPECT_EQ(p.aguardaFim(std::chrono::minutes(2)), 0) << saida;

  std::map<std::string, std::string> recebidos;
  for (const auto& b : plataforma().batches()) recebidos[b.fileName] = b.content;
  std::map<std::string, std::string> chavesNumero;
  for (const auto& l : consulta("SELECT CHAVE, DESCRICAO FROM LOG_INTEGRACAO WHERE EVENTO = 'Envio de XML'")) {
    chavesNumero[l[1].substr(l[1].find(": ") + 2)] = l[0];
  }

  int bemFormados = 0;
  for (const DocumentoEmitido* d : guardados) {
    SCOPED_TRACE(d->arquivo);
    const auto r = recebidos.find(d->chave + ".xml");
    if (r == recebidos.end()) {
      ADD_FAILURE() << "not received";
      continue;
    }
    const std::string& bytes = r->second;
    const std::string problema = malFormado(bytes, pasta.path());
    EXPECT_EQ(problema, "");
    if (!problema.empty()) continue;
    ++bemFormados;
    const std::string utf8 = emUtf8(bytes, pasta.path());
    for (const auto& nome : d->nomes) EXPECT_THAT(utf8, ::testing::HasSubstr(nome));
    EXPECT_EQ(assinador.verifica(bytes), "");
    // The line ends are CR LF throughout, as ever.
    for (std::size_t i = bytes.find('\n'); i != std::string::npos; i = bytes.find('\n', i + 1)) {
      ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a bare LF at byte " << i;
    }
    EXPECT_EQ(chavesNumero[d->chave], d->numero);
  }
  // The figure the report of a change to this road quotes.
  std::cout << "[documents] " << GetParam()->nome << ": " << bemFormados << " of " << guardados.size()
            << " arrive well-formed\n";
}

// The commands that only look read the same documents: none of them stops at
// one (a character the code page lacks, a byte-order mark), and each names
// them all.
TEST_P(DocumentosEmitidosTest, TheCommandsThatOnlyLookReadEveryDocument) {
  criaEsquema();
  int nsu = 0;
  std::vector<const DocumentoEmitido*> guardados;
  for (const auto& d : documentosEmitidos()) {
    if (!cabe(d)) continue;
    guarda(++nsu, d, bytesDoDocumento(d));
    guardados.push_back(&d);
  }
  auto roda = [&](const std::vector<std::string>& args) {
    Processo p(NORVA_PROGRAMA, args, /*comSaidaPadrao=*/true);
    const std::string saida = p.leSaida();
    EXPECT_EQ(p.aguardaFim(std::chrono::minutes(2)), 0) << args.front() << ": " << saida;
    return saida;
  };
  const std::string status = roda({"status", "--json", "--home", home().string()});
  const std::string previa = roda({"once", "--dry-run", "--home", home().string()});
  for (const DocumentoEmitido* d : guardados) {
    SCOPED_TRACE(d->arquivo);
    EXPECT_THAT(previa, ::testing::HasSubstr("    " + d->chave + "\n"));
    const std::string historico = roda({"history", d->chave, "--home", home().string()});
    EXPECT_THAT(historico, ::testing::HasSubstr("number key: " + d->numero + "\n"));
  }
  EXPECT_THAT(status, ::testing::HasSubstr(R"("0":{"pending":)" + std::to_string(std::count_if(
                                               guardados.begin(), guardados.end(),
                                               [](const DocumentoEmitido* d) { return d->tipo == "0"; }))));
}

// A settlement document is built from the ERP's own text: a control
// character typed into a receivable's number must not make it XML the
// platform refuses. It is left out, and the operation log names the title.
// An accented series arrives in the UTF-8 the document declares.
TEST_P(DocumentosEmitidosTest, ASettlementOfErpTextWithControlCharactersIsSentWellFormedAndSaysSo) {
  criaEsquema();
  const std::string numero = "77\x01/1";
  executa({"INSERT INTO ENTIDADE_01 (CODCLI, NOME, CNPJ) VALUES ('C1', 'Cliente', '98.765')",
           "INSERT INTO NOTA_01 (NOTA, SERIE, CHAVE_NFE, FATURA, CODCLI, CODVEN) VALUES ('77', '\u00da', 'K77', '77', "
           "'C1', 'V')",
           "INSERT INTO RECEBER_01 (NUMERO, FATURA, CODCLI, STATUS, VALOR2, JUROS, VALOR_PAGO, DESCONTO, VAL_DEV, "
           "DT_VENCTO) VALUES (" + base::sqlQuote(numero) + ", '77', 'C1', 'N', 10, 0, 10, 0, 0, DATE '2024-03-05')",
           "INSERT INTO RECEBERB_01 (NUMERO, DT_PAGTO, VALOR) VALUES (" + base::sqlQuote(numero) +
               ", DATE '2024-03-06', 10)"});
  insere({{"K77", "0", xml("77", "1"), "", "", "S", "LOTE-77"}});

  servico().CriaCiclo("0");

  const auto lotes = plataforma().batches();
  ASSERT_EQ(lotes.size(), 1u) << ::testing::PrintToString(linhasLog());
  TempDir pasta;
  EXPECT_EQ(malFormado(lotes[0].content, pasta.path()), "");
  EXPECT_THAT(lotes[0].content, ::testing::HasSubstr("<titulo>77-1</titulo>"));
  // Accented text is in the UTF-8 the document declares, on every database.
  EXPECT_THAT(lotes[0].content, ::testing::HasSubstr("<serie>\xC3\x9A</serie>"));
  EXPECT_THAT(linhasLog("Caracteres de controle"),
              ::testing::ElementsAre("Caracteres de controle retirados do XML (RECEBER): TITULO=77/1 (titulo)"));
  EXPECT_EQ(consulta("SELECT STATUS_DOMINIO FROM RECEBER_01"), (std::vector<std::vector<std::string>>{{"I"}}));
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(ERP, DocumentosEmitidosTest,
                         ::testing::Values(&backendPG(), &backendFBServidor(), &backendFBServidorUTF8(),
                                           &backendFBServidorWIN1252()),
                         nomeDoBackend);

}  // namespace norva::testing
