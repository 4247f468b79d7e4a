// The number key of a document: its own number (nNF, or a CT-e's nCT), with
// the series when the company numbers by series, six places at least; the
// zero key for a document with no number of its own.
#include "flows/ChaveNumero.h"
#include "tests/e2e/DocumentosEmitidos.h"

#include <gtest/gtest.h>

namespace norva::testing {
namespace {

TEST(ChaveNumero, EachFixtureDocumentIsKeyedByItsOwnNumber) {
  for (const auto& d : documentosEmitidos()) {
    const std::string xml = textoDoDocumento(bytesDoDocumento(d), d);
    EXPECT_EQ(flows::ChaveNumero(xml, "N"), d.numero) << d.arquivo;
    EXPECT_EQ(flows::ChaveNumero(xml, "S"), d.numeroComSerie) << d.arquivo;
  }
}

TEST(ChaveNumero, TheNumberTheSeriesAndThePadding) {
  struct Caso {
    const char* nome;
    const char* xml;
    const char* serie;
    const char* chave;
  };
  const Caso casos[] = {
      {"number alone", "<ide><serie>1</serie><nNF>123</nNF></ide>", "N", "000123"},
      {"number and series", "<ide><serie>1</serie><nNF>123</nNF></ide>", "S", "001231"},
      {"a longer key stays whole", "<ide><nNF>1234567</nNF></ide>", "N", "1234567"},
      {"a CT-e", "<ide><serie>2</serie><nCT>9876</nCT></ide>", "S", "098762"},
      {"nNF before nCT", "<nCT>5</nCT><nNF>7</nNF>", "N", "000007"},
      {"an inutilização's range is no number", "<serie>1</serie><nNFIni>429</nNFIni><nNFFin>431</nNFFin>", "S",
       "000000"},
      {"an event has none", "<infEvento><chNFe>3525</chNFe><nSeqEvento>1</nSeqEvento></infEvento>", "S", "000000"},
      {"an empty number is none", "<serie>1</serie><nNF></nNF>", "S", "000000"},
      {"a namespace prefix", "<nfe:serie>3</nfe:serie><nfe:nNF>312</nfe:nNF>", "S", "003123"},
      {"the flag is exactly S", "<serie>1</serie><nNF>123</nNF>", "s", "000123"},
  };
  for (const auto& c : casos) EXPECT_EQ(flows::ChaveNumero(c.xml, c.serie), c.chave) << c.nome;
}

}  // namespace
}  // namespace norva::testing
