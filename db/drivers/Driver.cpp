/*
 * Holds the driver-independent parts of the layer: parsing of the Name=Value parameter lines,
 * dispatch of conecta to the PostgreSQL, Firebird or Oracle factory by DriverID, shared error
 * texts, folding of server messages onto one line, and readers that turn decimal, date and time
 * text into a Valor. The readers share helpers that advance a pointer through the text and fail at
 * the first unexpected character.
 */
#include "db/drivers/Driver.h"

#include "base/Texto.h"
#include "base/DateTime.h"
#include "db/EDatabaseError.h"
#include "db/translate/TipoBanco.h"

#include <charconv>
#include <cstdlib>

namespace norva::db::drivers {

Parametros::Parametros(const std::vector<std::string>& linhas) {
  for (const auto& l : linhas) {
    const auto igual = l.find('=');
    // A line without '=' is skipped; only the first '=' splits, so the value may contain more of
    // them.
    if (igual == std::string::npos) continue;
    // Duplicate names are kept in order, and valor and tem stop at the first, so the earliest line
    // wins.
    pares_.emplace_back(l.substr(0, igual), l.substr(igual + 1));
  }
}

std::string Parametros::valor(std::string_view nome) const {
  for (const auto& [n, v] : pares_)
    if (base::equalsIgnoreAsciiCase(n, nome)) return v;
  return {};
}

bool Parametros::tem(std::string_view nome) const {
  for (const auto& [n, v] : pares_)
    if (base::equalsIgnoreAsciiCase(n, nome)) return true;
  return false;
}

std::unique_ptr<Conexao> conecta(const std::vector<std::string>& parametros, const OpcoesConexao& opcoes) {
  const Parametros p(parametros);
  const std::string id = p.valor("DriverID");
  if (const std::optional<TipoBanco> tipo = tipoDoDriverId(id)) {
    switch (*tipo) {
      case TipoBanco::PostgreSQL: return conectaPG(p, opcoes);
      case TipoBanco::Firebird: return conectaFB(p, opcoes);
      case TipoBanco::Oracle: return conectaOra(p, opcoes);
    }
  }
  // Reached for an empty or unknown DriverID, which is quoted as given.
  throw erroDriverDesconhecido(id);
}

void Conexao::executaForaDeTransacao(const std::string& sql, Limite) {
  throw EDatabaseError("Este banco executa toda instrução numa transação", kCodigoUso, sql);
}

EDatabaseError erroDriverDesconhecido(const std::string& driverId) {
  return EDatabaseError("Driver de banco de dados desconhecido: \"" + driverId +
                            "\" (os drivers conhecidos são \"FB\", \"Ora\" e \"PG\")",
                        kCodigoDriver);
}

std::string mensagemTempoLimite(Limite limite) {
  return "Timeout expired: a instrução passou do tempo limite de " + std::to_string(limite.count()) +
         " ms e foi cancelada";
}

std::string umaLinha(std::string_view mensagem) {
  std::string out;
  out.reserve(mensagem.size());
  // Set by a line break or tab; the next visible character first drops trailing blanks and writes
  // a single space. Example: "erro\n  na linha" becomes "erro na linha".
  bool quebra = false;
  for (char c : mensagem) {
    if (c == '\r' || c == '\n' || c == '\t') {
      quebra = true;
    } else if (quebra && c == ' ') {
      // blanks that open a continuation line go with the break
    } else {
      if (quebra) {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        if (!out.empty()) out += ' ';
        quebra = false;
      }
      out += c;
    }
  }
  return base::trim(out);
}

namespace {

template <typename T>
bool numero(const char*& p, const char* fim, T& v) {
  const auto r = std::from_chars(p, fim, v);
  if (r.ec != std::errc()) return false;
  p = r.ptr;
  return true;
}

bool lePartesData(const char*& p, const char* fim, base::DateTime& dt) {
  // p == fim is tested before *p++ reads and skips the separator, so text ending after the year
  // fails without reading past its end.
  if (!numero(p, fim, dt.year) || p == fim || *p++ != '-') return false;
  if (!numero(p, fim, dt.month) || p == fim || *p++ != '-') return false;
  return numero(p, fim, dt.day);
}

bool lePartesHora(const char*& p, const char* fim, base::DateTime& dt) {
  if (!numero(p, fim, dt.hour) || p == fim || *p++ != ':') return false;
  if (!numero(p, fim, dt.minute) || p == fim || *p++ != ':') return false;
  if (!numero(p, fim, dt.second)) return false;
  if (p < fim && *p == '.') {
    ++p;
    int ms = 0;
    int digitos = 0;
    for (; p < fim && *p >= '0' && *p <= '9'; ++p, ++digitos)
      if (digitos < 3) ms = ms * 10 + (*p - '0');
    for (; digitos < 3; ++digitos) ms *= 10;
    dt.millisecond = ms;
  }
  // The end of the text is not checked, so anything after the time, such as a zone, is ignored.
  return true;
}

}  // namespace

bool leDecimal(std::string_view texto, Valor& v) {
  const char* p = texto.data();
  const char* fim = p + texto.size();
  std::int64_t inteiro = 0;
  int digitos = 0;
  int escala = 0;
  bool ponto = false;
  bool algum = false;
  bool negativo = false;
  const char* q = p;
  if (q < fim && (*q == '-' || *q == '+')) negativo = *q++ == '-';
  for (; q < fim; ++q) {
    if (*q == '.' && !ponto) {
      ponto = true;
      continue;
    }
    if (*q < '0' || *q > '9') break;
    algum = true;
    // Leading zeros don't count. The 19th significant digit breaks out before it is multiplied in,
    // so inteiro cannot overflow int64.
    if (digitos > 0 || *q != '0') ++digitos;
    if (digitos > 18) break;
    inteiro = inteiro * 10 + (*q - '0');
    if (ponto) ++escala;
  }
  // Worked example: "-12.50" gives inteiro -1250 with escala 2, and ".5" gives 5 with escala 1.
  if (algum && q == fim) {
    v.defineDecimal(negativo ? -inteiro : inteiro, escala);
    return true;
  }
  // Too many digits, an exponent, NaN: read as floating point.
  const std::string copia(texto);
  char* fimLido = nullptr;
  const double d = std::strtod(copia.c_str(), &fimLido);
  // Only text that parses nothing fails; strtod may stop early and the rest is not checked.
  if (fimLido == copia.c_str()) return false;
  v.defineReal(d);
  return true;
}

bool leData(std::string_view texto, Valor& v) {
  const char* p = texto.data();
  base::DateTime dt;
  if (!lePartesData(p, p + texto.size(), dt) || !dt.isValid()) return false;
  v.defineDataHora(dt.toMillis());
  return true;
}

bool leHora(std::string_view texto, Valor& v) {
  const char* p = texto.data();
  base::DateTime dt;
  if (!lePartesHora(p, p + texto.size(), dt) || !dt.isValid()) return false;
  v.defineDataHora(dt.toMillis());
  return true;
}

bool leDataHora(std::string_view texto, Valor& v) {
  const char* p = texto.data();
  const char* fim = p + texto.size();
  base::DateTime dt;
  if (!lePartesData(p, fim, dt)) return false;
  if (p < fim) {
    // After the date, only a blank or 'T' followed by a full time may come; a bare date keeps dt's
    // time fields as constructed.
    if ((*p != ' ' && *p != 'T') || !lePartesHora(++p, fim, dt)) return false;
  }
  if (!dt.isValid()) return false;
  v.defineDataHora(dt.toMillis());
  return true;
}

}  // namespace norva::db::drivers
