/*
 * Builds SQL statements of a requested size by repeating one generated construct, each copy varied
 * by its index, for timing translation per kilobyte. Each generator returns one copy ending in CR
 * LF, and casosEscala pairs it with a kind by driver id. statementDeTamanho appends copies until
 * the size is reached. Filter constructs go after WHERE 1 = 0 as OR terms, the others into the
 * select list after T.ID, and the mix fills both.
 */
#include "bench/translate/Escala.h"

namespace norva::bench {

namespace {

std::string dois(std::size_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string data(std::size_t n) {
  // The fields run 1 to 12, 1 to 28 and 1990 to 2029, so every literal is a valid date; n = 13
  // gives '02/14/2003'.
  return "'" + dois(1 + n % 12) + "/" + dois(1 + n % 28) + "/" + std::to_string(1990 + n % 40) + "'";
}
std::string dataHora(std::size_t n) {
  // n = 13 gives '02/02/2024 13:13:31': the second field moves once every 12 copies, and the
  // seconds are 13 × 7 mod 60.
  return "'" + dois(1 + n % 12) + "/" + dois(1 + (n / 12) % 28) + "/2024 " + dois(n % 24) + ":" + dois(n % 60) + ":" +
         dois((n * 7) % 60) + "'";
}
std::string col(const char* prefixo, std::size_t n) { return std::string("T.") + prefixo + std::to_string(n); }

std::string datas(std::size_t n) {
  return "OR (T.D" + std::to_string(n) + " = " + data(n) + " AND T.H" + std::to_string(n) + " < " + dataHora(n) + ")\r\n";
}
std::string tiBlob(std::size_t n) { return ", TI_BLOB(" + col("B", n) + ")\r\n"; }
std::string weekday(std::size_t n) { return ", UDF_WEEKDAY(" + col("D", n) + ")\r\n"; }
std::string daysBetween(std::size_t n) {
  return ", UDF_DAYSBETWEEN(" + col("D", n) + ", " + col("E", n) + ")\r\n";
}
std::string substring(std::size_t n) { return ", SUBSTRING(" + col("C", n) + " FROM 2 FOR 5)\r\n"; }
std::string position(std::size_t n) { return ", POSITION('x' IN " + col("C", n) + ")\r\n"; }
std::string weekNumber(std::size_t n) { return ", WEEK_NUMBER[" + col("D", n) + "]\r\n"; }
std::string udfLen(std::size_t n) { return ", udf_len(" + col("C", n) + ")\r\n"; }
std::string vazio(std::size_t n) { return "OR " + col("C", n) + " = ''\r\n"; }
std::string mistura(std::size_t n) {
  return substring(n) + position(n) + weekNumber(n) + udfLen(n) + tiBlob(n) + weekday(n) + daysBetween(n);
}
std::string misturaFiltro(std::size_t n) { return datas(n) + vazio(n); }

}  // namespace

std::vector<CasoEscala> casosEscala() {
  return {
      {"date literals", "Ora", datas},      {"date literals", "PG", datas},     {"TI_BLOB", "Ora", tiBlob},
      {"TI_BLOB", "PG", tiBlob},            {"UDF_WEEKDAY", "PG", weekday},     {"UDF_WEEKDAY", "Ora", weekday},
      {"UDF_DAYSBETWEEN", "FB", daysBetween}, {"UDF_DAYSBETWEEN", "PG", daysBetween},
      {"SUBSTRING", "Ora", substring},      {"SUBSTRING", "PG", substring},     {"POSITION", "Ora", position},
      {"POSITION", "PG", position},         {"WEEK_NUMBER", "PG", weekNumber},  {"WEEK_NUMBER", "FB", weekNumber},
      {"udf_len", "PG", udfLen},            {"''", "Ora", vazio},               {"mix", "Ora", mistura},
      {"mix", "PG", mistura},               {"mix", "FB", mistura},
  };
}

std::string statementDeTamanho(const CasoEscala& caso, std::size_t bytes) {
  // Filters are chosen by comparing function pointers, so only datas and vazio count as filters;
  // the mix does not.
  const bool filtro = caso.parte == datas || caso.parte == vazio;
  std::string s = filtro ? "SELECT T.ID\r\nFROM T\r\nWHERE 1 = 0\r\n" : "SELECT T.ID\r\n";
  const std::string fim = filtro ? "" : "FROM T\r\n";
  // The mix also carries the literals and the empty-string tests.
  const bool mix = caso.nome == "mix";
  std::string where = mix ? "WHERE 1 = 0\r\n" : "";
  // The size is checked before each copy, so the result can pass bytes by up to one copy (and, for
  // the mix, one filter copy). A bytes value at or under the 34-byte head of a filter statement
  // gives no copies at all.
  for (std::size_t n = 0; s.size() + where.size() + fim.size() < bytes; ++n) {
    s += caso.parte(n);
    if (mix) where += misturaFiltro(n);
  }
  return s + fim + where;
}

}  // namespace norva::bench
