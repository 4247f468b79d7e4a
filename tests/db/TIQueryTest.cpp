// The query component where no server is needed: statement lines, value
// conversions, and the failure path of a connection that cannot open.
#include "base/CodePage.h"
#include "db/EDatabaseError.h"
#include "db/TIDatabase.h"
#include "db/TIField.h"
#include "db/TIQuery.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace norva::testing {
namespace {

using db::TipoDado;
using db::Valor;

// Text ends every line with CRLF, the last one included. SetText splits at CRLF, at a lone CR or
// at a lone LF. It keeps an empty line between two breaks, adds no empty line for a trailing break
// and yields no lines for empty text.
TEST(TTIStrings, LinhasEmUmTextoComCRLFAoFinalDeCadaUma) {
  db::TTIStrings s;
  EXPECT_EQ(s.Text(), "");
  s.Add("SELECT *");
  s.Add("FROM T");
  EXPECT_EQ(s.Text(), "SELECT *\r\nFROM T\r\n");
  struct Caso {
    const char* texto;
    std::vector<std::string> linhas;
  };
  const Caso casos[] = {
      {"A\r\nB\r\n", {"A", "B"}}, {"A\rB\nC", {"A", "B", "C"}}, {"A\r\n\r\nB", {"A", "", "B"}}, {"", {}}};
  for (const auto& c : casos) {
    s.SetText(c.texto);
    std::vector<std::string> lidas;
    for (std::size_t i = 0; i < s.Count(); ++i) lidas.push_back(s[i]);
    EXPECT_EQ(lidas, c.linhas) << c.texto;
  }
}

TEST(TTIField, ConverteEFormataOsValores) {
  struct Caso {
    const char* nome;
    Valor origem;
    TipoDado destino;
    std::string texto;
    double numero;
    std::int64_t inteiro;
  };
  // dec(v, e) builds v with e decimal places, so dec(123456, 2) is 1234.56, which AsInteger rounds
  // to 1235. Currency keeps 4 places, so dec(1234567, 5) = 12.34567 reads 12.3457.
  const auto dec = [](std::int64_t v, int e) {
    Valor x;
    x.defineDecimal(v, e);
    return x;
  };
  const auto real = [](double d) {
    Valor x;
    x.defineReal(d);
    return x;
  };
  const auto inteiro = [](std::int64_t i) {
    Valor x;
    x.defineInteiro(i);
    return x;
  };
  const auto dh = [](base::DateTime d) {
    Valor x;
    x.defineDataHora(d.toMillis());
    return x;
  };
  // AsFloat gives whole days plus the fraction of the day, so 13:45:10 is 49510 of 86400 seconds,
  // which is 0.5730324. dtDate drops that fraction, dtTime drops the days, and a date-time at
  // midnight prints without a time.
  const Caso casos[] = {
      {"decimal para double", dec(123456, 2), TipoDado::dtDouble, "1234.56", 1234.56, 1235},
      {"decimal para moeda arredonda a 4 casas", dec(1234567, 5), TipoDado::dtCurrency, "12.3457", 12.3457, 12},
      {"negativo pequeno", dec(-5, 2), TipoDado::dtCurrency, "-0.05", -0.05, 0},
      {"decimal sem regra fica exato", dec(1200, 1), TipoDado::dtBCD, "120", 120, 120},
      {"decimal de escala 0 para inteiro", dec(42, 0), TipoDado::dtInt32, "42", 42, 42},
      {"data-hora para data perde a hora", dh({2024, 2, 29, 13, 45, 10, 0}), TipoDado::dtDate, "29/02/2024", 45351,
       45351},
      {"data-hora para hora", dh({2024, 2, 29, 13, 45, 10, 0}), TipoDado::dtTime, "13:45:10", 0.5730324074074074,
       0},
      {"data-hora à meia-noite", dh({2024, 2, 29, 0, 0, 0, 0}), TipoDado::dtDateTime, "29/02/2024", 45351, 45351},
      // Floating point as text: plain decimals, never an exponent nor "-0".
      {"inteiro lido como double", inteiro(100000), TipoDado::dtDouble, "100000", 100000, 100000},
      {"double grande", real(1e12), TipoDado::dtDouble, "1000000000000", 1e12, 1'000'000'000'000},
      {"double pequeno negativo", real(-1e-06), TipoDado::dtDouble, "-0.000001", -1e-06, 0},
      {"double abaixo de 0,0001", real(0.00005), TipoDado::dtDouble, "0.00005", 0.00005, 0},
      {"zero negativo", real(-0.0), TipoDado::dtDouble, "0", 0, 0},
      {"double arredondado a 15 dígitos", real(0.1 + 0.2), TipoDado::dtDouble, "0.3", 0.3, 0},
      {"single em 7 dígitos", real(0.1f), TipoDado::dtSingle, "0.1", 0.1f, 0},
  };
  for (const auto& c : casos) {
    db::TTIField f("X", c.destino);
    f.valor() = c.origem;
    // converteValor rewrites the value in place to the destination type before it is read, so each
    // case checks the conversion together with the AsString, AsFloat and AsInteger formatting.
    db::converteValor(f.valor(), c.destino);
    EXPECT_EQ(f.AsString(), c.texto) << c.nome;
    EXPECT_NEAR(f.AsFloat(), c.numero, 1e-9) << c.nome;
    EXPECT_EQ(f.AsInteger(), c.inteiro) << c.nome;
  }

  db::TTIField texto("NOME", TipoDado::dtAnsiString);
  texto.valor().defineTexto() = "abc";
  EXPECT_THROW(texto.AsFloat(), db::EDatabaseError);
  // AsFloat takes a comma as the decimal separator but throws EDatabaseError on text that is no
  // number.
  texto.valor().defineTexto() = "12,5";
  EXPECT_DOUBLE_EQ(texto.AsFloat(), 12.5);
  db::TTIField bytes("B", TipoDado::dtBlob);
  bytes.valor().defineBytes() = "a\xE7\xE3o";
  // AsString turns the raw blob bytes from the code page into UTF-8 text.
  EXPECT_EQ(bytes.AsString(), "ação");
}

// The fixture supplies home(), the folder that holds the SQL log, and sleeper(), whose pauses()
// are checked below.
class TIQueryFalhaTest : public TempHomeTest {};

TEST_F(TIQueryFalhaTest, SemDatabaseFalhaComErroClaro) {
  db::TTIQuery q;
  q.SQL().Add("SELECT 1");
  EXPECT_THROW(q.ExecSQL(), db::EDatabaseError);
  try {
    q.Open();
    FAIL();
  } catch (const db::EDatabaseError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Erro TIQuery.Open: ")) << e.what();
  }
}

TEST_F(TIQueryFalhaTest, TraducaoQueFalhaNaoFicaPareadaComATraducaoAnterior) {
  db::TTIDatabase db;
  db.SetDriverName("Ora");  // no client library here: every statement fails after its translation
  db::TTIQuery q;
  q.SetDatabase(&db);
  q.SQL().Add("UPDATE T SET A = CURRENT_DATE");
  // The statement is translated first, with CURRENT_DATE becoming sysdate for Ora, and the open
  // then fails. SQLAnterior keeps the translated text.
  EXPECT_THROW(q.ExecSQL(), db::EDatabaseError);
  EXPECT_EQ(q.SQLAnterior(), "UPDATE T SET A = sysdate\r\n");

  // Running it twice makes the second failing translation start from the state the first one left.
  // SQLOriginal still reads the last statement that did translate.
  for (int vez = 1; vez <= 2; ++vez) {
    q.SQL().Clear();
    q.SQL().Add("UPDATE T SET A = HORA[DT,talvez]");
    EXPECT_THROW(q.ExecSQL(), db::traducao::ErroTraducao) << vez;  // never the older statement
    EXPECT_EQ(q.SQLOriginal(), "UPDATE T SET A = CURRENT_DATE\r\n") << vez;
  }
}

TEST_F(TIQueryFalhaTest, ExecSQLSemPoderAbrirAConexaoGravaUmaLinhaERepassaOErro) {
  db::TTIDatabase db;
  db.SetDriverName("Ora");
  db.SetDatabase("ERP");
  db.SetNmUsuario("operador");
  db::TTIQuery q;
  q.SetDatabase(&db);
  q.SQL().Add("UPDATE T");
  q.SQL().Add("SET A = 'x|y'");
  std::string mensagem;
  try {
    q.ExecSQL();
    FAIL();
  } catch (const db::EDatabaseError& e) {
    mensagem = e.what();
    // e.sql() carries the query text as written, with CRLF after each line.
    EXPECT_EQ(e.sql(), "UPDATE T\r\nSET A = 'x|y'\r\n");
  }
  EXPECT_TRUE(mensagem.starts_with("Biblioteca cliente do Oracle")) << mensagem;
  const std::string maquina = db::NomeComputador();
  // The log file is named after the machine, or MaqDesconhecida, and is read back through the code
  // page. Its line holds, split by '|': an empty field, the IP, an empty field, the user, the
  // time, and the operation with its message and statement. The statement lines are joined by a
  // space, and the statement's own '|' is written as another character, so it cannot split a
  // field.
  EXPECT_EQ(base::codePageToUtf8(readFile(home() / "Log" / "SQL" /
                                          ((maquina.empty() ? std::string("MaqDesconhecida") : maquina) +
                                           "-20261215.log"))),
            "|" + db::IPLocal() + "||operador|15/12/26 14:05:09|ExecSQL (" + mensagem +
                "): UPDATE T SET A = 'xßy'|\r\n");

  // A log that cannot be written takes the place of the statement's error.
  std::filesystem::remove_all(home() / "Log");
  // A directory placed at the log file's path makes writing the log fail.
  std::filesystem::create_directories(home() / "Log" / "SQL" /
                                      ((maquina.empty() ? std::string("MaqDesconhecida") : maquina) + "-20261215.log"));
  try {
    q.ExecSQL();
    FAIL();
  } catch (const db::EDatabaseError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Não foi possível gravar o log SQL ")) << e.what();
  }

  // TryExecSQL: not a deadlock nor a time-out, so one attempt and no pause.
  std::filesystem::remove_all(home() / "Log");
  EXPECT_THROW(q.TryExecSQL(), db::EDatabaseError);
  EXPECT_TRUE(sleeper().pauses().empty());
}

}  // namespace
}  // namespace norva::testing
