// Long statements: every construct whose translation once rescanned the whole
// text per occurrence, a megabyte of it, translated well within a second of
// CPU (it took minutes when the cost grew with the square of the length).
#include <gtest/gtest.h>
#include <time.h>

#include <string>

#include "db/translate/Traducao.h"

namespace norva::db::traducao {
namespace {

constexpr TipoBanco FB = TipoBanco::Firebird;
constexpr TipoBanco Ora = TipoBanco::Oracle;
constexpr TipoBanco PG = TipoBanco::PostgreSQL;

double segundosDeCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string dois(std::size_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

struct Construcao {
  const char* nome;
  TipoBanco tipo;
  std::string (*parte)(std::size_t n);
  const char* ausente;  // what no translated statement may still hold
};

std::string coluna(std::size_t n) { return "T.C" + std::to_string(n); }

const Construcao kConstrucoes[] = {
    {"date literals", Ora,
     [](std::size_t n) {
       // Days from 13 on: once day first, no middle part is 13 any more.
       return "OR T.D = '" + dois(1 + n % 12) + "/" + dois(13 + n % 16) + "/" + std::to_string(1990 + n % 40) + "'\r\n";
     },
     "/13/"},
    {"date literals", PG,
     [](std::size_t n) { return "OR T.D = '" + dois(1 + n % 12) + "/" + dois(1 + n % 28) + "/2024 10:20:30'\r\n"; }, "/2024"},
    {"TI_BLOB", Ora, [](std::size_t n) { return ", TI_BLOB(" + coluna(n) + ")\r\n"; }, "TI_BLOB"},
    {"UDF_WEEKDAY", PG, [](std::size_t n) { return ", UDF_WEEKDAY(" + coluna(n) + ")\r\n"; }, "UDF_"},
    {"UDF_DAYSBETWEEN", FB, [](std::size_t n) { return ", UDF_DAYSBETWEEN(" + coluna(n) + ", T.E)\r\n"; }, "UDF_"},
    {"SUBSTRING", Ora, [](std::size_t n) { return ", SUBSTRING(" + coluna(n) + " FROM 2 FOR 5)\r\n"; }, "SUBSTRING"},
    {"POSITION", PG, [](std::size_t n) { return ", POSITION('x' IN " + coluna(n) + ")\r\n"; }, "#POSITION#"},
    {"WEEK_NUMBER", FB, [](std::size_t n) { return ", WEEK_NUMBER[" + coluna(n) + "]\r\n"; }, "WEEK_NUMBER"},
    {"mix", Ora,
     [](std::size_t n) {
       const std::string c = coluna(n);
       return ", SUBSTRING(" + c + " FROM 1 FOR 2), POSITION('a', " + c + "), WEEK_NUMBER[" + c + "], udf_len(" + c +
              "), TI_BLOB(" + c + "), UDF_WEEKDAY(" + c + ")\r\n";
     },
     "UDF_"},
};

TEST(TraducaoLonga, AMegabyteOfEachConstructTranslatesInUnderTwoSecondsOfCpu) {
  for (const Construcao& c : kConstrucoes) {
    std::string sql = "SELECT T.ID\r\n";
    for (std::size_t n = 0; sql.size() < (1u << 20); ++n) sql += c.parte(n);
    sql += "FROM T\r\nWHERE 1 = 0\r\n";
    const double inicio = segundosDeCpu();
    const std::string traduzido = traduz(sql, c.tipo, nullptr);
    const double segundos = segundosDeCpu() - inicio;
    EXPECT_LT(segundos, 2.0) << c.nome << " on " << c.tipo;
    EXPECT_EQ(traduzido.find(c.ausente), std::string::npos) << c.nome << " on " << c.tipo << ": left untranslated";
    EXPECT_GT(traduzido.size(), sql.size() / 2) << c.nome << " on " << c.tipo;
  }
}

}  // namespace
}  // namespace norva::db::traducao
