// The settlement document, byte for byte.
#include "flows/Baixas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norva::flows {
namespace {

// Every document begins with these bytes, up to the parcela element; the loop below holds each
// case against them.
const std::string kAbertura = R"(<?xml version="1.0" encoding="UTF-8"?><Baixas><infBaixas versao="1.00"><parcela>)";

// A receivable instalment whose values exercise each format; each caller passes only the title.
ParcelaBaixa exemplo(const std::string& titulo) {
  ParcelaBaixa p;
  p.serie = "1";
  p.numero = "77";
  p.vencimento = base::DateTime{2024, 3, 5};
  p.pagamento = base::DateTime{2024, 3, 10, 14, 30, 5};  // the time of day is never written
  p.valor = 150.5;
  p.juros = 0;
  p.desconto = 2.25;
  // Written as "987": the partner's tax id keeps only its letters and digits.
  p.cnpjParceiro = "98-7";
  p.titulo = titulo;
  return p;
}

TEST(Baixas, AReceivableOfTypeZeroIsExactlyTheOneLineThePlatformReads) {
  // For a receivable of emission type "0": tipo 2, modelo 55, the title's "/" written as "-",
  // dates as yyyy-mm-dd, 150.5 and 0 with no padding, while multa and outras are always "0.00".
  EXPECT_EQ(Baixas("123", TipoBaixa::Receber, "0", exemplo("77/1")),
            R"(<?xml version="1.0" encoding="UTF-8"?><Baixas><infBaixas versao="1.00"><parcela><cnpj>123</cnpj><tipo>2</tipo><modelo>55</modelo><serie>1</serie><numero>77</numero><datavencimento>2024-03-05</datavencimento><datapagamento>2024-03-10</datapagamento><valorrecebido>150.5</valorrecebido><juros>0</juros><multa>0.00</multa><desconto>2.25</desconto><outras>0.00</outras><fornecedor>987</fornecedor><titulo>77-1</titulo></parcela></infBaixas></Baixas>)");
  // 80 bytes of opening plus "<cnpj>" put the company's tax id at byte 86 of every document.
  EXPECT_EQ(kAbertura.size() + 6, 86u);  // the fixed opening runs to "<cnpj>"
}

TEST(Baixas, APayableDiffersInItsTypeAndItsTitle) {
  // A payable writes tipo 1 and adds "s" to the title, so "77/1" becomes "77-1s"; emission type
  // "1" leaves modelo at 55.
  EXPECT_EQ(Baixas("123", TipoBaixa::Pagar, "1", exemplo("77/1")),
            R"(<?xml version="1.0" encoding="UTF-8"?><Baixas><infBaixas versao="1.00"><parcela><cnpj>123</cnpj><tipo>1</tipo><modelo>55</modelo><serie>1</serie><numero>77</numero><datavencimento>2024-03-05</datavencimento><datapagamento>2024-03-10</datapagamento><valorrecebido>150.5</valorrecebido><juros>0</juros><multa>0.00</multa><desconto>2.25</desconto><outras>0.00</outras><fornecedor>987</fornecedor><titulo>77-1s</titulo></parcela></infBaixas></Baixas>)");
}

struct Caso {
  const char* nome;
  TipoBaixa tipo;
  std::string tipoEmissao;
  std::string cnpjEmpresa;
  ParcelaBaixa parcela;
  // Each piece must appear somewhere in the document; their order relative to each other is not
  // checked.
  std::vector<std::string> trechos;  // pieces the document holds
};

// Returns a changed copy of the instalment, the change given as a lambda that takes it by
// reference, so exemplo's result is left as it was.
ParcelaBaixa com(ParcelaBaixa p, auto muda) {
  muda(p);
  return p;
}

TEST(Baixas, ValuesAreFormattedAsThePlatformExpects) {
  // The emission type is trimmed before the model is chosen: " 3 " gives 65 as "3" does, though
  // only for receivables. Series and number are written untrimmed, and a default DateTime prints
  // as 1899-12-30.
  const std::vector<Caso> casos{
      {"payable title", TipoBaixa::Pagar, "2", "1", exemplo("123/2"), {"<titulo>123-2s</titulo>", "<modelo>55</modelo>"}},
      {"receivable title", TipoBaixa::Receber, "0", "1", exemplo("4567/1"), {"<titulo>4567-1</titulo>"}},
      {"NFC-e model", TipoBaixa::Receber, "3", "1", exemplo("1"), {"<modelo>65</modelo>"}},
      {"NFC-e model, blanks around the code", TipoBaixa::Receber, " 3 ", "1", exemplo("1"), {"<modelo>65</modelo>"}},
      {"payables always 55", TipoBaixa::Pagar, "3", "1", exemplo("1"), {"<modelo>55</modelo>"}},
      {"whole amounts",
       TipoBaixa::Receber,
       "0",
       "1",
       com(exemplo("1"), [](ParcelaBaixa& p) { p.valor = 100; p.desconto = 0; p.juros = 1234.56; }),
       {"<valorrecebido>100</valorrecebido><juros>1234.56</juros><multa>0.00</multa><desconto>0</desconto>"
        "<outras>0.00</outras>"}},
      {"supplier's tax id cleaned and upper-cased",
       TipoBaixa::Pagar,
       "1",
       "1",
       com(exemplo("1"), [](ParcelaBaixa& p) { p.cnpjParceiro = "12.3a/4-5 b"; }),
       {"<fornecedor>123A45B</fornecedor>"}},
      {"no company row: empty cnpj", TipoBaixa::Receber, "0", "", exemplo("1"), {"<parcela><cnpj></cnpj><tipo>"}},
      {"NULL due date is day zero",
       TipoBaixa::Receber,
       "0",
       "1",
       com(exemplo("1"), [](ParcelaBaixa& p) { p.vencimento = base::DateTime{}; }),
       {"<datavencimento>1899-12-30</datavencimento>"}},
      {"series and number as read, not trimmed",
       TipoBaixa::Receber,
       "0",
       "1",
       com(exemplo("1"), [](ParcelaBaixa& p) { p.serie = " 01"; p.numero = "0077 "; }),
       {"<serie> 01</serie><numero>0077 </numero>"}},
      // A value holding markup characters must not break the document.
      {"markup in text values escaped",
       TipoBaixa::Pagar,
       "1",
       "1",
       com(exemplo("1"), [](ParcelaBaixa& p) { p.serie = "A&B"; p.numero = "<7>"; p.titulo = "R&D/1"; }),
       {"<serie>A&amp;B</serie><numero>&lt;7&gt;</numero>", "<titulo>R&amp;D-1s</titulo>"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string d = Baixas(c.cnpjEmpresa, c.tipo, c.tipoEmissao, c.parcela);
    // rfind from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(d.rfind(kAbertura, 0), 0u) << d;
    EXPECT_TRUE(d.ends_with("</parcela></infBaixas></Baixas>")) << d;
    // These cases hold no tab, CR or LF, so any found would come from the writer itself; a tab in
    // ERP text does reach the document, as the next test shows.
    EXPECT_EQ(d.find_first_of("\r\n\t"), std::string::npos);
    for (const auto& t : c.trechos) EXPECT_NE(d.find(t), std::string::npos) << t << "\n in " << d;
  }
}

// ERP text with control characters (a stray byte typed into a series or a
// title) would make the document no XML 1.0 at all: they are left out, and
// the dispatch is told which title and which of its values lost them.
TEST(Baixas, ControlCharactersOfTheErpTextAreLeftOutAndNamed) {
  const ParcelaBaixa p = com(exemplo("77\x01/1"), [](ParcelaBaixa& x) {
    // Built with a length because a literal holding \0 would end at that byte as a C string; both
    // the nul and the 0x1f are dropped, leaving "1".
    x.serie = std::string("1\0", 2) + "\x1f";
    x.numero = "7\t7";
  });
  const std::string d = Baixas("123", TipoBaixa::Receber, "0", p);
  // The tab in the number is kept, and the title loses its 0x01 and is written 77-1.
  EXPECT_NE(d.find("<serie>1</serie><numero>7\t7</numero>"), std::string::npos) << d;
  EXPECT_NE(d.find("<titulo>77-1</titulo>"), std::string::npos) << d;
  for (char c : d) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\t') << d;
  // The warning names the title as read, its controls removed and its "/" kept, and lists only the
  // values that lost a character; the number is absent because a tab is not removed.
  EXPECT_EQ(AvisoControles(p, TipoBaixa::Receber),
            "Caracteres de controle retirados do XML (RECEBER): TITULO=77/1 (serie, titulo)");
  // "\x0b" "9" is split into two literals so the hex escape does not take the 9 as another digit.
  EXPECT_EQ(AvisoControles(com(exemplo("9/2"), [](ParcelaBaixa& x) { x.numero = "\x0b" "9"; }), TipoBaixa::Pagar),
            "Caracteres de controle retirados do XML (APAGAR): TITULO=9/2 (numero)");
  // Tab, CR and LF are XML characters, and nothing is said of them.
  EXPECT_EQ(AvisoControles(com(exemplo("1\r\n"), [](ParcelaBaixa& x) { x.serie = "\t1"; }), TipoBaixa::Pagar), "");
  EXPECT_EQ(AvisoControles(exemplo("77/1"), TipoBaixa::Receber), "");
}

}  // namespace
}  // namespace norva::flows
