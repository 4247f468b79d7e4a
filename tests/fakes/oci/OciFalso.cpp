// A stand-in for the Oracle client library, for tests only: no Oracle
// client or server runs where this project is tested. It exports the OCI
// calls the driver resolves, each behaving as OCI's documentation says for
// the cases the tests use, and a few entry points of its own through which a
// test scripts it (ControleOci.h says what they do). Written from the
// documented contracts alone:
//  - every call returns OCI_SUCCESS, OCI_SUCCESS_WITH_INFO (warnings in the
//    error handle), OCI_NO_DATA (end of fetch) or OCI_ERROR; the records of
//    the last call are read with OCIErrorGet, numbered from 1, until it
//    returns OCI_NO_DATA; a failed OCIEnvNlsCreate leaves its records in
//    the environment handle (OCI_HTYPE_ENV);
//  - a statement's select list is described after it executes; a define
//    fills the caller's buffer, indicator (-1 NULL; the full length when
//    truncated), returned length and column return code (1405 NULL, 1406
//    truncated, the fetch then returning OCI_SUCCESS_WITH_INFO with
//    ORA-24345); SQLT_STR needs room for the terminator;
//  - a non-query executed with zero iterations fails with ORA-24333;
//  - DATE defined as SQLT_DAT comes in Oracle's 7-byte form; as text, and
//    every time stamp as text, in the session's NLS format (a new session
//    has a territory's, not ISO); ALTER SESSION SET changes them;
//  - a quoted literal holding a "/" meets the session's NLS_DATE_FORMAT, as
//    a server converts one compared with a DATE column: input shorter than
//    the format is taken, punctuation is not compared, a field out of range
//    fails as the server does;
//  - OCI_ATTR_CALL_TIMEOUT (clients 18c and later) bounds each blocked call
//    on its service context: past it the call fails with ORA-03156.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Gives each exported entry point C linkage and default visibility, so the unmangled names that
// the driver and ControleOci look up with dlsym are found even when the library is built with
// hidden visibility.
#define EXPORTA extern "C" __attribute__((visibility("default")))

namespace {

using sword = int;
using ub4 = std::uint32_t;
using sb4 = std::int32_t;
using ub2 = std::uint16_t;
using sb2 = std::int16_t;
using ub1 = std::uint8_t;
using sb1 = std::int8_t;
using sb8 = std::int64_t;
using OraText = unsigned char;

// The status codes OCI documents for its calls: OCI_SUCCESS, OCI_SUCCESS_WITH_INFO, OCI_NO_DATA,
// OCI_ERROR and OCI_INVALID_HANDLE, the last returned whenever a handle argument is not a live
// handle of the expected type.
constexpr sword kSucesso = 0;
constexpr sword kComAviso = 1;
constexpr sword kSemDados = 100;
constexpr sword kErro = -1;
constexpr sword kHandleInvalido = -2;

// OCI's numeric handle types (OCI_HTYPE_ENV, _ERROR, _SVCCTX, _STMT) and the parameter descriptor
// type (OCI_DTYPE_PARAM); como() compares them with Handle::tipo.
constexpr ub4 kEnv = 1, kErrorH = 2, kSvcCtx = 3, kStmt = 4, kParam = 53;
// OCI_ATTR_* codes: the descriptor attributes OCIAttrGet answers, the statement attributes it
// answers, and the three attributes OCIAttrSet accepts.
constexpr ub4 kAttrDataSize = 1, kAttrDataType = 2, kAttrName = 4, kAttrPrecision = 5, kAttrScale = 6,
              kAttrPrefetchRows = 11, kAttrPrefetchMemory = 13, kAttrParamCount = 18, kAttrStmtType = 24,
              kAttrCallTimeout = 531;
// SQLT_* external type codes; the same code serves as a column's type in a descriptor and as a
// define's type.
constexpr ub2 kChr = 1, kNum = 2, kStr = 5, kLng = 8, kDat = 12, kLbi = 24, kIbDouble = 101, kClob = 112,
              kBlob = 113, kTimestamp = 187, kTimestampTz = 188;

// How long a hung call waits when nothing ends it (no break reached it, no
// call time-out set): the test is then failing, and must not hang itself.
constexpr auto kTravaMaxima = std::chrono::seconds(5);

// One error record, which OCIErrorGet prints as "ORA-<codigo>: <texto>".
struct Registro {
  int codigo;
  std::string texto;
};

// Common base of every handle given out. `tipo` lets como() refuse a pointer passed under the
// wrong handle type, and `registros` holds the records of the last call that used this handle as
// its error handle.
struct Handle {
  explicit Handle(ub4 t) : tipo(t) {}
  virtual ~Handle() = default;
  ub4 tipo;
  std::vector<Registro> registros;
};

// A service context, which is also the session: it holds the NLS settings that ALTER SESSION
// changes and that shape the text fetched from DATE, TIMESTAMP and NUMBER columns.
struct Sessao : Handle {
  Sessao() : Handle(kSvcCtx) {}
  // A new session starts in a territory's formats rather than ISO. The first character of
  // NLS_NUMERIC_CHARACTERS is the decimal separator, so a new session gives out "3,5" for a
  // script's "3.5".
  std::map<std::string, std::string> nls = {
      {"NLS_DATE_FORMAT", "DD-MON-RR"},
      {"NLS_TIMESTAMP_FORMAT", "DD-MON-RR HH.MI.SSXFF AM"},
      {"NLS_TIMESTAMP_TZ_FORMAT", "DD-MON-RR HH.MI.SSXFF AM TZR"},
      {"NLS_NUMERIC_CHARACTERS", ",."},
  };
  // Set through OCI_ATTR_CALL_TIMEOUT. trava() uses it as the deadline for a blocked call on this
  // session and fails the call with ORA-03156 once it passes.
  ub4 tempoDeChamada = 0;  // ms; 0 none
};

// A select-list column as the script describes it. OCIAttrGet reports these fields through the
// column's parameter descriptor.
struct Coluna {
  std::string nome;
  ub2 tipo = kChr;
  ub2 tamanho = 0;
  sb2 precisao = 0;
  sb1 escala = 0;
};

// One scripted result set, with each row's cells kept as the script's text.
struct Resultado {
  std::vector<Coluna> colunas;
  std::vector<std::vector<std::string>> linhas;  // "\N" NULL
};

// One OCIDefineByPos2 binding. Every pointer here belongs to the caller and is written at each
// fetch; any of indicador, comprimento and retorno may be null and is then skipped.
struct Definicao {
  void* valor = nullptr;
  sb8 tamanho = 0;
  ub2 tipo = 0;
  sb2* indicador = nullptr;
  ub4* comprimento = nullptr;
  ub2* retorno = nullptr;
};

// The descriptor OCIParamGet hands out, holding a copy of its column. It is owned by the
// statement, so OCIDescriptorFree does not delete it.
struct Parametro {
  Coluna coluna;
};

// A prepared statement. tipoInstrucao is worked out from the SQL at prepare time; resultado and
// parametros are filled when a SELECT executes; proxima is the index of the next row a fetch hands
// out.
struct Instrucao : Handle {
  Instrucao() : Handle(kStmt) {}
  Sessao* sessao = nullptr;
  std::string sql;
  ub2 tipoInstrucao = 0;
  bool executada = false;
  Resultado resultado;
  std::size_t proxima = 0;
  // Keyed by 1-based position, so entrega() fills the defines in column order. Map nodes do not
  // move, so the pointer OCIDefineByPos2 returns stays valid while the statement lives.
  std::map<ub4, Definicao> definicoes;
  std::vector<std::unique_ptr<Parametro>> parametros;
};

// One scripted outcome. `aviso` chooses OCI_SUCCESS_WITH_INFO over OCI_ERROR.
struct Falha {
  bool aviso;
  int codigo;
  std::string texto;
};

// State of the whole library, shared by every handle and thread. Each exported entry point takes
// `m` first, and the helpers below assume it is already held.
struct Estado {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> registro;
  // Per OCI function name, queues consumed one entry per call: falhas by roteiro(), travas by
  // trava().
  std::map<std::string, std::deque<Falha>> falhas;
  std::map<std::string, std::deque<bool>> travas;
  std::deque<Resultado> resultados;
  int versao = 19;
  // Every handle allocated and not yet freed. como() uses it to validate pointers, and
  // norva_oci_handles_vivos reports its size.
  std::set<Handle*> vivos;
  // The call blocked now, if any.
  bool travada = false;
  // These flags describe a single blocked call: whether it ignores breaks (congelada) and whether
  // OCIBreak has reached it (quebrada).
  bool congelada = false;
  bool quebrada = false;
  std::uint64_t geracao = 0;  // a restart releases whatever waits
  // Keeps the text norva_oci_registro returns alive until that entry point is called again.
  std::string textoRegistro;
};

// A function-local static, built on first use, so the state exists before any entry point runs
// however the library is loaded.
Estado& estado() {
  static Estado e;
  return e;
}

using Trava = std::unique_lock<std::mutex>;

// Appends to the call record; the caller holds the lock.
void anota(const std::string& linha) { estado().registro.push_back(linha); }

// Returns the handle as T only when it is non-null, still live and of the type asked for;
// otherwise it returns null, which callers turn into OCI_INVALID_HANDLE.
template <typename T>
T* como(void* h, ub4 tipo) {
  Estado& e = estado();
  auto* base = static_cast<Handle*>(h);
  if (base == nullptr || !e.vivos.count(base) || base->tipo != tipo) return nullptr;
  return static_cast<T*>(base);
}

// Adds a record to the error handle, if there is one, and returns the status `r`. The default
// status is OCI_ERROR; entrega() and roteiro() pass OCI_SUCCESS_WITH_INFO for warnings.
sword falhaCom(Handle* err, int codigo, const std::string& texto, sword r = kErro) {
  if (err != nullptr) err->registros.push_back({codigo, texto});
  return r;
}

// The scripted failure or warning of the next call of `chamada`, if any:
// kSucesso when none.
sword roteiro(const std::string& chamada, Handle* err) {
  Estado& e = estado();
  auto it = e.falhas.find(chamada);
  // A call with nothing queued for it goes through unchanged.
  if (it == e.falhas.end() || it->second.empty()) return kSucesso;
  // Copied before pop_front, because the reference would not survive the pop.
  const Falha f = it->second.front();
  it->second.pop_front();
  return falhaCom(err, f.codigo, f.texto, f.aviso ? kComAviso : kErro);
}

// Blocks the call when the script says so; kSucesso once released with
// nothing to say (never), the failure otherwise.
sword trava(Trava& lk, const std::string& chamada, Sessao* sessao, Handle* err) {
  Estado& e = estado();
  auto it = e.travas.find(chamada);
  if (it == e.travas.end() || it->second.empty()) return kSucesso;
  const bool congelada = it->second.front();
  it->second.pop_front();
  // Only calls that have a session get its call time-out. OCILogon2 passes null, so a blocked
  // logon always waits for kTravaMaxima and ends with ORA-03113.
  const ub4 limite = sessao != nullptr ? sessao->tempoDeChamada : 0;
  const auto prazo = std::chrono::steady_clock::now() +
                     (limite > 0 ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::milliseconds(limite))
                                 : std::chrono::duration_cast<std::chrono::steady_clock::duration>(kTravaMaxima));
  // Remembering the generation lets a restart (norva_oci_reinicia) end this wait even though it
  // never touches this call's own flags.
  const std::uint64_t geracao = e.geracao;
  e.travada = true;
  e.congelada = congelada;
  e.quebrada = false;
  sword r = kSucesso;
  // wait_until releases the lock while it waits, so OCIBreak and the control entry points can run
  // meanwhile. Each wake-up checks again, in order: restart, break (ignored when frozen), then
  // deadline.
  for (;;) {
    if (e.geracao != geracao) {
      r = falhaCom(err, 3113, "end-of-file on communication channel");
      break;
    }
    if (!congelada && e.quebrada) {
      r = falhaCom(err, 1013, "user requested cancel of current operation");
      break;
    }
    if (std::chrono::steady_clock::now() >= prazo) {
      r = limite > 0 ? falhaCom(err, 3156, "OCI call timed out")
                     : falhaCom(err, 3113, "end-of-file on communication channel");
      break;
    }
    e.cv.wait_until(lk, prazo);
  }
  // After a restart the flags may already describe a newer blocked call, so they are cleared only
  // when the generation is still the one this call started in.
  if (e.geracao == geracao) {
    e.travada = false;
    e.quebrada = false;
  }
  // Wakes an OCIBreak waiting on a frozen call, which is waiting for travada to drop.
  e.cv.notify_all();
  return r;
}

std::string maiusculas(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Skips leading white space, reads the first alphabetic word and looks it up without regard to
// case: "  select 1" gives the SELECT code and "(select 1)" gives 0. Only code 1 is treated as a
// query, and only code 7 triggers the ALTER SESSION parse.
ub2 tipoDaInstrucao(const std::string& sql) {
  std::size_t i = 0;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  std::size_t j = i;
  while (j < sql.size() && std::isalpha(static_cast<unsigned char>(sql[j]))) ++j;
  const std::string p = maiusculas(sql.substr(i, j - i));
  static const std::map<std::string, ub2> tipos = {{"SELECT", 1}, {"WITH", 1},   {"UPDATE", 2}, {"DELETE", 3},
                                                   {"INSERT", 4}, {"CREATE", 5}, {"DROP", 6},   {"ALTER", 7},
                                                   {"BEGIN", 8},  {"DECLARE", 9}, {"CALL", 10}, {"MERGE", 16}};
  const auto it = tipos.find(p);
  return it == tipos.end() ? 0 : it->second;
}

// ---- dates and times ------------------------------------------------------

struct Momento {
  // The fields not found in the text keep these defaults; comZona is true only when a " +hh:mm"
  // part was parsed.
  int ano = 0, mes = 1, dia = 1, hora = 0, minuto = 0, segundo = 0;
  long nanos = 0;
  bool comZona = false;
  int zonaMinutos = 0;
};

// "yyyy-mm-dd hh:mm:ss[.f...][ +hh:mm]", as the script gives them.
Momento leMomento(const std::string& s) {
  Momento m;
  char fr[16] = {};
  // The fraction is read only after a "."; n is 7 only when it is present.
  int n = std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d.%9[0-9]", &m.ano, &m.mes, &m.dia, &m.hora, &m.minuto,
                      &m.segundo, fr);
  if (n == 7) {
    // The fraction is padded on the right to nanoseconds: ".5" becomes "500000000", so nanos is
    // 500000000.
    std::string f = fr;
    while (f.size() < 9) f += '0';
    m.nanos = std::stol(f);
  }
  // Only a sign past index 10 can start a zone, which leaves out the date's own dashes at indexes
  // 4 and 7.
  const auto zona = s.find_last_of("+-");
  if (zona != std::string::npos && zona > 10) {
    int h = 0, mi = 0;
    if (std::sscanf(s.c_str() + zona + 1, "%d:%d", &h, &mi) == 2) {
      m.comZona = true;
      m.zonaMinutos = (s[zona] == '-' ? -1 : 1) * (h * 60 + mi);
    }
  }
  return m;
}

// The month abbreviations, where index mes-1 gives the month. formata writes them and converte
// reads them.
const char* const kMeses[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Case-insensitive test that format `f` holds element `t` at index i, so "dd" in a format acts as
// "DD".
bool comeca(const std::string& f, std::size_t i, const char* t) { return maiusculas(f.substr(i, std::strlen(t))) == t; }

// Writes `m` in the Oracle format `f` (the elements the sessions here use).
std::string formata(const Momento& m, const std::string& f, char decimal) {
  std::string out;
  char b[32];
  // Elements are tried in a fixed order, so a longer element is tested before any shorter one it
  // starts with: YYYY before RR and HH24 before HH. Any character that matches no element is
  // copied as it is.
  for (std::size_t i = 0; i < f.size();) {
    // A double-quoted run is copied without its quotes. With no closing quote, the rest of the
    // format is copied and the loop ends.
    if (f[i] == '"') {
      const auto fim = f.find('"', i + 1);
      out += f.substr(i + 1, fim - i - 1);
      i = fim == std::string::npos ? f.size() : fim + 1;
    } else if (comeca(f, i, "YYYY")) {
      std::snprintf(b, sizeof b, "%04d", m.ano), out += b, i += 4;
    } else if (comeca(f, i, "RR")) {
      std::snprintf(b, sizeof b, "%02d", m.ano % 100), out += b, i += 2;
    } else if (comeca(f, i, "MON")) {
      out += kMeses[m.mes - 1], i += 3;
    } else if (comeca(f, i, "MM")) {
      std::snprintf(b, sizeof b, "%02d", m.mes), out += b, i += 2;
    } else if (comeca(f, i, "DD")) {
      std::snprintf(b, sizeof b, "%02d", m.dia), out += b, i += 2;
    } else if (comeca(f, i, "HH24")) {
      std::snprintf(b, sizeof b, "%02d", m.hora), out += b, i += 4;
    } else if (comeca(f, i, "HH")) {
      // The 12-hour clock: hour 0 prints "12" and hour 13 prints "01".
      std::snprintf(b, sizeof b, "%02d", m.hora % 12 == 0 ? 12 : m.hora % 12), out += b, i += 2;
    } else if (comeca(f, i, "MI")) {
      std::snprintf(b, sizeof b, "%02d", m.minuto), out += b, i += 2;
    } else if (comeca(f, i, "SS")) {
      std::snprintf(b, sizeof b, "%02d", m.segundo), out += b, i += 2;
    } else if (comeca(f, i, "FF")) {
      i += 2;
      int digitos = 6;
      if (i < f.size() && f[i] >= '1' && f[i] <= '9') digitos = f[i++] - '0';
      std::snprintf(b, sizeof b, "%09ld", m.nanos);
      out += std::string(b, static_cast<std::size_t>(digitos));
    } else if (comeca(f, i, "X")) {
      out += decimal, i += 1;
    } else if (comeca(f, i, "AM") || comeca(f, i, "PM")) {
      out += m.hora < 12 ? "AM" : "PM", i += 2;
    } else if (comeca(f, i, "TZH")) {
      std::snprintf(b, sizeof b, "%c%02d", m.zonaMinutos < 0 ? '-' : '+', std::abs(m.zonaMinutos) / 60), out += b;
      i += 3;
    } else if (comeca(f, i, "TZM")) {
      std::snprintf(b, sizeof b, "%02d", std::abs(m.zonaMinutos) % 60), out += b, i += 3;
    } else if (comeca(f, i, "TZR")) {
      std::snprintf(b, sizeof b, "%c%02d:%02d", m.zonaMinutos < 0 ? '-' : '+', std::abs(m.zonaMinutos) / 60,
                    std::abs(m.zonaMinutos) % 60);
      out += b, i += 3;
    } else {
      out += f[i++];
    }
  }
  return out;
}

// The Gregorian leap rule: 2000 gives February 29 days, 1900 gives 28.
int diasNoMes(int ano, int mes) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mes == 2 && ((ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0)) return 29;
  return d[mes - 1];
}

// Reads `s` as the server reads a literal under the format `f`; 0 when it
// converts, the ORA code of the failure otherwise.
int converte(const std::string& s, const std::string& f) {
  Momento m;
  std::size_t p = 0;
  // Skips spaces, then reads at most `maximo` digits into v; it fails only when no digit follows.
  const auto numero = [&](std::size_t maximo, int& v) {
    while (p < s.size() && s[p] == ' ') ++p;
    std::size_t n = 0;
    v = 0;
    while (p < s.size() && n < maximo && std::isdigit(static_cast<unsigned char>(s[p]))) v = v * 10 + (s[p++] - '0'), ++n;
    return n > 0;
  };
  for (std::size_t i = 0; i < f.size();) {
    // When the input runs out, the fields not yet read keep Momento's defaults, so the literal
    // "15" under "DD-MON-RR" converts as day 15.
    if (p >= s.size()) break;  // shorter input: the rest takes its defaults
    int v = 0;
    if (comeca(f, i, "YYYY")) {
      if (!numero(4, v)) return 1858;
      m.ano = v, i += 4;
    } else if (comeca(f, i, "RR")) {
      if (!numero(2, v)) return 1858;
      // Two-digit years pivot at 50: "49" gives 2049 and "50" gives 1950.
      m.ano = v < 50 ? 2000 + v : 1900 + v, i += 2;
    } else if (comeca(f, i, "MON")) {
      // Example under "DD-MON-RR": "15/13/20" reads day 15, its "/" stands for the "-", and then
      // "13/" is no month name, so the result is 1843.
      const std::string t = maiusculas(s.substr(p, 3));
      const auto it = std::find(std::begin(kMeses), std::end(kMeses), t);
      if (it == std::end(kMeses)) return 1843;
      m.mes = static_cast<int>(it - std::begin(kMeses)) + 1, p += 3, i += 3;
    } else if (comeca(f, i, "MM")) {
      if (!numero(2, v)) return 1858;
      if (v < 1 || v > 12) return 1843;
      m.mes = v, i += 2;
    } else if (comeca(f, i, "DD")) {
      if (!numero(2, v)) return 1858;
      m.dia = v, i += 2;
    } else if (comeca(f, i, "HH24")) {
      if (!numero(2, v)) return 1858;
      if (v > 23) return 1850;
      m.hora = v, i += 4;
    } else if (comeca(f, i, "MI")) {
      if (!numero(2, v)) return 1858;
      if (v > 59) return 1851;
      m.minuto = v, i += 2;
    } else if (comeca(f, i, "SS")) {
      if (!numero(2, v)) return 1858;
      if (v > 59) return 1852;
      m.segundo = v, i += 2;
    } else if (std::isalnum(static_cast<unsigned char>(f[i]))) {
      return 1821;  // an element this stand-in does not read
    } else {
      // Punctuation in the format matches any punctuation in the input.
      ++i;
      // One punctuation character in the format consumes at most one non-alphanumeric input
      // character. When a digit stands there instead, nothing is consumed and the next element
      // reads it.
      if (p < s.size() && !std::isalnum(static_cast<unsigned char>(s[p]))) ++p;
    }
  }
  while (p < s.size() && s[p] == ' ') ++p;
  // Anything left besides trailing spaces means the format ended before the input did.
  if (p < s.size()) return 1830;
  // The day is checked only at the end, against the month and year read: under "DD/MM/YYYY",
  // "31/04/2021" fails with 1847.
  if (m.dia < 1 || m.dia > diasNoMes(m.ano, m.mes)) return 1847;
  return 0;
}

// ORA message text for the codes converte() can return; any other code, 1821 among them, gets the
// generic text.
const char* textoDoCodigo(int codigo) {
  switch (codigo) {
    case 1830: return "date format picture ends before converting entire input string";
    case 1843: return "not a valid month";
    case 1847: return "day of month must be between 1 and last day of month";
    case 1850: return "hour must be between 0 and 23";
    case 1851: return "minutes must be between 0 and 59";
    case 1852: return "seconds must be between 0 and 59";
    case 1858: return "a non-numeric character was found where a numeric was expected";
    default: return "literal does not match format string";
  }
}

// ALTER SESSION SET NAME = 'value' ...: the session's NLS settings.
void alteraSessao(Sessao& s, const std::string& sql) {
  // The upper-cased copy has the same length as the original, so one index serves both. Names come
  // from the upper-cased copy, while values are cut from the original so their case is kept.
  const std::string u = maiusculas(sql);
  std::size_t i = u.find(" SET ");
  if (i == std::string::npos) return;
  i += 5;
  // Reads pairs of NAME = 'value' until no "=" or no closing quote remains. For example, "ALTER
  // SESSION SET NLS_DATE_FORMAT = 'YYYY-MM-DD' NLS_NUMERIC_CHARACTERS = '.,'" sets both settings.
  while (i < sql.size()) {
    while (i < sql.size() && sql[i] == ' ') ++i;
    const auto igual = sql.find('=', i);
    if (igual == std::string::npos) return;
    std::string nome = u.substr(i, igual - i);
    while (!nome.empty() && nome.back() == ' ') nome.pop_back();
    const auto abre = sql.find('\'', igual);
    const auto fecha = sql.find('\'', abre + 1);
    if (abre == std::string::npos || fecha == std::string::npos) return;
    // A name the session did not have before is added, and later reads of it use the value given.
    s.nls[nome] = sql.substr(abre + 1, fecha - abre - 1);
    i = fecha + 1;
  }
}

// The literals with a "/" in `sql`, met with the session's date format.
sword confereLiterais(const Sessao& s, const std::string& sql, Handle* err) {
  // Steps through quoted literals in pairs: once the closing quote is found, i moves to it, so the
  // next find starts past it and lands on the next opening quote.
  for (std::size_t i = sql.find('\''); i != std::string::npos; i = sql.find('\'', i + 1)) {
    const auto fim = sql.find('\'', i + 1);
    if (fim == std::string::npos) break;
    const std::string lit = sql.substr(i + 1, fim - i - 1);
    i = fim;
    // Only literals made solely of digits, "/", ":", spaces and "." and holding at least one "/"
    // are checked. The first one that fails to convert fails the whole execute with that literal's
    // ORA code.
    if (lit.find('/') == std::string::npos ||
        lit.find_first_not_of("0123456789/: .") != std::string::npos)
      continue;
    if (const int c = converte(lit, s.nls.at("NLS_DATE_FORMAT")); c != 0) return falhaCom(err, c, textoDoCodigo(c));
  }
  return kSucesso;
}

// ---- results ----------------------------------------------------------------

std::vector<std::string> divide(const std::string& s, char sep) {
  std::vector<std::string> partes;
  std::string atual;
  for (char c : s) {
    if (c == sep) {
      partes.push_back(atual);
      atual.clear();
    } else {
      atual += c;
    }
  }
  partes.push_back(atual);
  return partes;
}

Resultado leResultado(const std::string& colunas, const std::string& linhas) {
  static const std::map<std::string, ub2> tipos = {{"VARCHAR2", kChr},      {"NUMBER", kNum},
                                                   {"DATE", kDat},          {"TIMESTAMP", kTimestamp},
                                                   {"TIMESTAMP_TZ", kTimestampTz}, {"BINARY_DOUBLE", kIbDouble},
                                                   {"CLOB", kClob},         {"BLOB", kBlob}};
  Resultado r;
  for (const auto& c : divide(colunas, ',')) {
    const auto p = divide(c, ':');
    Coluna col;
    col.nome = p[0];
    // An unknown or missing TIPO makes std::map::at throw std::out_of_range from
    // norva_oci_resultado.
    col.tipo = tipos.at(p.at(1));
    // With no size given, DATE columns report 7 and every other type reports 22.
    col.tamanho = static_cast<ub2>(p.size() > 2 ? std::stoi(p[2]) : (col.tipo == kDat ? 7 : 22));
    col.precisao = static_cast<sb2>(p.size() > 3 ? std::stoi(p[3]) : 0);
    col.escala = static_cast<sb1>(p.size() > 4 ? std::stoi(p[4]) : 0);
    r.colunas.push_back(col);
  }
  // An empty `linhas` means no rows, which divide() alone would turn into one row holding a single
  // empty cell.
  if (!linhas.empty())
    for (const auto& l : divide(linhas, '\n')) r.linhas.push_back(divide(l, '|'));
  return r;
}

// The cell as the define's type wants it: bytes, and whether they are the
// text form (which SQLT_STR ends with a terminator).
std::string comoDefinido(const Sessao& s, const Coluna& c, const std::string& celula, ub2 tipo) {
  // A new session's decimal character is ",", so NUMBER and BINARY_DOUBLE text such as "3.5" is
  // given out as "3,5".
  const char decimal = s.nls.at("NLS_NUMERIC_CHARACTERS")[0];
  switch (c.tipo) {
    case kDat: {
      const Momento m = leMomento(celula);
      // Oracle's 7-byte DATE: century+100, year-of-century+100, month, day, then hour, minute and
      // second each plus 1. The year 2005 becomes bytes 120 and 105.
      if (tipo == kDat) {
        const char b[7] = {static_cast<char>(m.ano / 100 + 100), static_cast<char>(m.ano % 100 + 100),
                           static_cast<char>(m.mes),           static_cast<char>(m.dia),
                           static_cast<char>(m.hora + 1),      static_cast<char>(m.minuto + 1),
                           static_cast<char>(m.segundo + 1)};
        return std::string(b, 7);
      }
      return formata(m, s.nls.at("NLS_DATE_FORMAT"), decimal);
    }
    // Time stamps are always given out as text in the session's format, whatever type the define
    // asks for.
    case kTimestamp: return formata(leMomento(celula), s.nls.at("NLS_TIMESTAMP_FORMAT"), decimal);
    case kTimestampTz: return formata(leMomento(celula), s.nls.at("NLS_TIMESTAMP_TZ_FORMAT"), decimal);
    case kNum:
    case kIbDouble: {
      std::string t = celula;
      std::replace(t.begin(), t.end(), '.', decimal);
      return t;
    }
    // VARCHAR2, CLOB and BLOB cells are handed over exactly as scripted.
    default: return celula;
  }
}

// Hands out one row to every define. A fetch always delivers a single row, whatever row count it
// was asked for.
sword entrega(Instrucao& st, Handle* err) {
  // The row is counted as delivered before any define is filled, so a failure below still moves
  // the fetch on to the next row.
  const auto& linha = st.resultado.linhas[st.proxima++];
  bool truncou = false;
  for (auto& [pos, d] : st.definicoes) {
    const Coluna& c = st.resultado.colunas.at(pos - 1);
    const std::string& celula = linha.at(pos - 1);
    // For NULL the caller's buffer is left untouched. NULL alone raises no warning; only
    // truncation does.
    if (celula == "\\N") {
      if (d.indicador) *d.indicador = -1;
      if (d.retorno) *d.retorno = 1405;
      if (d.comprimento) *d.comprimento = 0;
      continue;
    }
    // The 7-byte DATE form is only produced from DATE columns. Asking for it on another column
    // fails with ORA-00932, and the defines before it in this row are already filled.
    if (d.tipo == kDat && c.tipo != kDat) return falhaCom(err, 932, "inconsistent datatypes");
    const std::string dados = comoDefinido(*st.sessao, c, celula, d.tipo);
    // SQLT_STR needs a byte more than the data for its terminator.
    const std::size_t precisa = dados.size() + (d.tipo == kStr ? 1 : 0);
    const std::size_t cabe = static_cast<std::size_t>(d.tamanho);
    char* destino = static_cast<char*>(d.valor);
    if (precisa <= cabe) {
      std::memcpy(destino, dados.data(), dados.size());
      if (d.tipo == kStr) destino[dados.size()] = '\0';
      if (d.indicador) *d.indicador = 0;
      if (d.retorno) *d.retorno = 0;
      if (d.comprimento) *d.comprimento = static_cast<ub4>(dados.size());
    } else {
      const std::size_t copia = d.tipo == kStr ? cabe - 1 : cabe;
      std::memcpy(destino, dados.data(), copia);
      if (d.tipo == kStr) destino[copia] = '\0';
      // The indicator keeps the untruncated length, or -2 when that length does not fit in an sb2.
      if (d.indicador) *d.indicador = dados.size() > 32767 ? -2 : static_cast<sb2>(dados.size());
      if (d.retorno) *d.retorno = 1406;
      if (d.comprimento) *d.comprimento = static_cast<ub4>(copia);
      truncou = true;
    }
  }
  // The warning is raised once, after every define in the row has been filled.
  if (truncou) return falhaCom(err, 24345, "A Truncation or null fetch error occurred", kComAviso);
  return kSucesso;
}

// Starts a call: its error handle's records are those of this call alone.
Handle* comeca(void* err) {
  auto* h = como<Handle>(err, kErrorH);
  if (h != nullptr) h->registros.clear();
  return h;
}

// Takes the handle out of its unique_ptr and registers it as live; only libera() deletes it.
Handle* novo(std::unique_ptr<Handle> h) {
  Handle* p = h.release();
  estado().vivos.insert(p);
  return p;
}

void libera(Handle* h) {
  estado().vivos.erase(h);
  delete h;
}

const char* nomeDoHandle(ub4 tipo) {
  switch (tipo) {
    case kEnv: return "ENV";
    case kErrorH: return "ERROR";
    case kSvcCtx: return "SVCCTX";
    case kStmt: return "STMT";
    default: return "?";
  }
}

}  // namespace

// ---- OCI ------------------------------------------------------------------

EXPORTA sword OCIEnvNlsCreate(void** envp, ub4, void*, void* (*)(void*, std::size_t),
                              void* (*)(void*, void*, std::size_t), void (*)(void*, void*), std::size_t, void**, ub2,
                              ub2) {
  Trava lk(estado().m);
  anota("OCIEnvNlsCreate");
  // The environment is created and returned even when the script fails this call, so the caller
  // can read the records from it as an OCI_HTYPE_ENV handle and must still free it.
  Handle* env = novo(std::make_unique<Handle>(kEnv));
  *envp = env;
  return roteiro("OCIEnvNlsCreate", env);
}

EXPORTA sword OCIHandleAlloc(const void* pai, void** h, ub4 tipo, std::size_t, void**) {
  Trava lk(estado().m);
  // The parent may be any live handle; only error handles can be allocated this way, and every
  // other type is refused as an invalid handle.
  if (!estado().vivos.count(static_cast<Handle*>(const_cast<void*>(pai)))) return kHandleInvalido;
  if (tipo != kErrorH) return kHandleInvalido;
  *h = novo(std::make_unique<Handle>(tipo));
  return kSucesso;
}

EXPORTA sword OCIHandleFree(void* h, ub4 tipo) {
  Trava lk(estado().m);
  // The type passed must match the handle's own, so freeing a statement as an error handle is
  // refused.
  auto* handle = como<Handle>(h, tipo);
  if (handle == nullptr) return kHandleInvalido;
  libera(handle);
  return kSucesso;
}

EXPORTA sword OCILogon2(void* env, void* errh, void** svc, const OraText* usuario, ub4 tu, const OraText*, ub4,
                        const OraText* banco, ub4 tb, ub4) {
  Trava lk(estado().m);
  Handle* err = comeca(errh);
  if (como<Handle>(env, kEnv) == nullptr || err == nullptr) return kHandleInvalido;
  anota("OCILogon2 " + std::string(reinterpret_cast<const char*>(usuario), tu) + " " +
        std::string(reinterpret_cast<const char*>(banco), tb));
  // A blocked logon ends in failure without creating a session; no session means no call time-out
  // for it.
  if (const sword r = trava(lk, "OCILogon2", nullptr, err); r != kSucesso) return r;
  const sword r = roteiro("OCILogon2", err);
  // A scripted warning still creates the session and returns OCI_SUCCESS_WITH_INFO.
  if (r == kErro) return r;
  *svc = novo(std::make_unique<Sessao>());
  return r;
}

EXPORTA sword OCILogoff(void* svch, void* errh) {
  Trava lk(estado().m);
  Handle* err = comeca(errh);
  auto* s = como<Sessao>(svch, kSvcCtx);
  if (s == nullptr) return kHandleInvalido;
  anota("OCILogoff");
  const sword r = trava(lk, "OCILogoff", s, err);
  // The session is freed even when a blocked logoff fails; the scripted outcome applies only when
  // the logoff was not blocked.
  libera(s);
  return r != kSucesso ? r : roteiro("OCILogoff", err);
}

EXPORTA sword OCIAttrSet(void* h, ub4 tipo, void* valor, ub4, ub4 atributo, void* errh) {
  Trava lk(estado().m);
  Handle* err = comeca(errh);
  auto* handle = como<Handle>(h, tipo);
  if (handle == nullptr) return kHandleInvalido;
  // Every attribute value is read as a ub4, since all three accepted attributes are of that size.
  const ub4 v = *static_cast<ub4*>(valor);
  const char* nome = atributo == kAttrCallTimeout     ? "CALL_TIMEOUT"
                     : atributo == kAttrPrefetchRows   ? "PREFETCH_ROWS"
                     : atributo == kAttrPrefetchMemory ? "PREFETCH_MEMORY"
                                                       : nullptr;
  // Accepted are the call time-out, on a service context and only with a client version of 18 or
  // later, and the two prefetch settings, on statements only. Anything else is recorded with "
  // refused" and fails with ORA-24315.
  const bool aceito = nome != nullptr && (atributo == kAttrCallTimeout ? tipo == kSvcCtx && estado().versao >= 18
                                                                       : tipo == kStmt);
  anota("OCIAttrSet " + std::string(nomeDoHandle(tipo)) + " " + (nome ? nome : std::to_string(atributo)) + "=" +
        std::to_string(v) + (aceito ? "" : " refused"));
  if (!aceito) return falhaCom(err, 24315, "illegal attribute type");
  // Only the call time-out is kept; the prefetch settings are recorded and otherwise have no
  // effect.
  if (atributo == kAttrCallTimeout) static_cast<Sessao*>(handle)->tempoDeChamada = v;
  return kSucesso;
}

EXPORTA sword OCIAttrGet(const void* h, ub4 tipo, void* valor, ub4* tamanho, ub4 atributo, void* errh) {
  Trava lk(estado().m);
  Handle* err = comeca(errh);
  // Parameter descriptors are not in the live-handle set, so this branch uses the pointer without
  // looking it up.
  if (tipo == kParam) {
    const auto* p = static_cast<const Parametro*>(h);
    switch (atributo) {
      case kAttrDataType: *static_cast<ub2*>(valor) = p->coluna.tipo; return kSucesso;
      case kAttrDataSize: *static_cast<ub2*>(valor) = p->coluna.tamanho; return kSucesso;
      case kAttrPrecision: *static_cast<sb2*>(valor) = p->coluna.precisao; return kSucesso;
      case kAttrScale: *static_cast<sb1*>(valor) = p->coluna.escala; return kSucesso;
      case kAttrName:
        *static_cast<const OraText**>(valor) = reinterpret_cast<const OraText*>(p->coluna.nome.data());
        if (tamanho) *tamanho = static_cast<ub4>(p->coluna.nome.size());
        return kSucesso;
      default: return falhaCom(err, 24315, "illegal attribute type");
    }
  }
  auto* st = como<Instrucao>(const_cast<void*>(h), kStmt);
  if (st == nullptr) return kHandleInvalido;
  switch (atributo) {
    case kAttrStmtType: *static_cast<ub2*>(valor) = st->tipoInstrucao; return kSucesso;
    case kAttrParamCount:
      *static_cast<ub4*>(valor) = st->executada ? static_cast<ub4>(st->resultado.colunas.size()) : 0;
      return kSucesso;
    default: return falhaCom(err, 24315, "illegal attribute type");
  }
}

EXPORTA sword OCIStmtPrepare2(void* svch, void** sth, void* errh, const OraText* texto, ub4 tamanho, const OraText*,
                              ub4, ub4, ub4) {
  Trava lk(estado().m);
  Handle* err = comeca(errh);
  auto* s = como<Sessao>(svch, kSvcCtx);
  if (s == nullptr || err == nullptr) return kHandleInvalido;
  const std::string sql(reinterpret_cast<const char*>(texto), tamanho);
  anota("OCIStmtPrepare2 " + sql);
  // A scripted warning is left in the error handle's records, while the call itself still returns
  // OCI_SUCCESS.
  if (const sword r = roteiro("OCIStmtPrepare2", err); r == kErro) return r;
  auto st = std::make_unique<Instrucao>();
  st->sessao = s;
  st->sql = sql;
  // The session is remembered for the NLS settings and call time-out that the statement's fetches
  // use.
  st->tipoInstrucao = tipoDaInstrucao(sql);
  *sth = novo(std::move(st));
  return kSucesso;
}

EXPORTA sword OCIStmtRelease(void* sth, void* errh, const OraText*, ub4, ub4) {
  Trava lk(estado().m);
  comeca(errh);
  auto* st = como<Instrucao>(sth, kStmt);
  if (st == nullptr) return kHandleInvalido;
  libera(st);
  return kSucesso;
}

EXPORTA sword OCIStmtExecute(void* svch, void* sth, void* errh, ub4 iteracoes, ub4, const void*, void*, ub4) {
  Trava lk(estado().m);
  Handle* err = comeca(errh);
  auto* s = como<Sessao>(svch, kSvcCtx);
  auto* st = como<Instrucao>(sth, kStmt);
  if (s == nullptr || st == nullptr || err == nullptr) return kHandleInvalido;
  anota("OCIStmtExecute " + std::to_string(iteracoes) + " " + st->sql);
  // Order matters: block, then the script, then OCI's own checks, so a scripted outcome takes
  // effect before the SQL is examined. A scripted warning is returned only when everything after
  // it succeeds.
  if (const sword r = trava(lk, "OCIStmtExecute", s, err); r != kSucesso) return r;
  const sword roteirizado = roteiro("OCIStmtExecute", err);
  if (roteirizado == kErro) return roteirizado;
  // Queries may run with zero iterations; any other statement fails with ORA-24333.
  if (st->tipoInstrucao != 1 && iteracoes == 0) return falhaCom(err, 24333, "zero iteration count");
  if (const sword r = confereLiterais(*s, st->sql, err); r != kSucesso) return r;
  // The prefix test needs "ALTER SESSION" at the very start of the SQL, with no leading white
  // space.
  if (st->tipoInstrucao == 7 && maiusculas(st->sql).find("ALTER SESSION") == 0) alteraSessao(*s, st->sql);
  if (st->tipoInstrucao == 1) {
    Estado& e = estado();
    if (!e.resultados.empty()) {
      st->resultado = e.resultados.front();
      e.resultados.pop_front();
    } else {
      // A query with no result queued gets one VARCHAR2(1) column named DUMMY and a single row
      // "X".
      st->resultado = leResultado("DUMMY:VARCHAR2:1", "X");
    }
    // Descriptors are rebuilt at each SELECT execution, one for each column of the new result.
    st->parametros.clear();
    for (const auto& c : st->resultado.colunas) st->parametros.push_back(std::make_unique<Parametro>(Parametro{c}));
  }
  st->executada = true;
  return roteirizado;
}

EXPORTA sword OCIParamGet(const void* h, ub4 tipo, void* errh, void** param, ub4 posicao) {
  Trava lk(estado().m);
  Handle* err = comeca(errh);
  auto* st = como<Instrucao>(const_cast<void*>(h), tipo);
  if (st == nullptr || tipo != kStmt) return kHandleInvalido;
  // Positions start at 1. Before a SELECT has executed the statement has no descriptors, so every
  // position fails with ORA-24334.
  if (posicao < 1 || posicao > st->parametros.size()) return falhaCom(err, 24334, "no descriptor for this position");
  *param = st->parametros[posicao - 1].get();
  return kSucesso;
}

// Select-list descriptors belong to their statement: freeing one is allowed
// and changes nothing.
EXPORTA sword OCIDescriptorFree(void*, ub4 tipo) { return tipo == kParam ? kSucesso : kHandleInvalido; }

EXPORTA sword OCIDefineByPos2(void* sth, void** def, void* errh, ub4 posicao, void* valor, sb8 tamanho, ub2 tipo,
                              void* indicador, ub4* comprimento, ub2* retorno, ub4) {
  Trava lk(estado().m);
  Handle* err = comeca(errh);
  auto* st = como<Instrucao>(sth, kStmt);
  if (st == nullptr) return kHandleInvalido;
  anota("OCIDefineByPos2 " + std::to_string(posicao) + " " + std::to_string(tipo) + " " + std::to_string(tamanho));
  // Positions are checked against the result of the last execution, so a define made before the
  // statement executes fails with ORA-01007.
  if (posicao < 1 || posicao > st->resultado.colunas.size()) return falhaCom(err, 1007, "variable not in select list");
  // Defining a position again replaces its earlier define.
  Definicao& d = st->definicoes[posicao];
  d = Definicao{valor, tamanho, tipo, static_cast<sb2*>(indicador), comprimento, retorno};
  *def = &d;
  return kSucesso;
}

EXPORTA sword OCIStmtFetch2(void* sth, void* errh, ub4, ub2, sb4, ub4) {
  Trava lk(estado().m);
  Handle* err = comeca(errh);
  auto* st = como<Instrucao>(sth, kStmt);
  if (st == nullptr || err == nullptr) return kHandleInvalido;
  anota("OCIStmtFetch2");
  // A blocked fetch uses the call time-out of its statement's session.
  if (const sword r = trava(lk, "OCIStmtFetch2", st->sessao, err); r != kSucesso) return r;
  const sword roteirizado = roteiro("OCIStmtFetch2", err);
  if (roteirizado == kErro) return roteirizado;
  // Only an executed SELECT can be fetched; anything else fails with ORA-24374.
  if (!st->executada || st->tipoInstrucao != 1) return falhaCom(err, 24374, "define not done before fetch or execute and fetch");
  // The end of the rows returns OCI_NO_DATA and adds no record.
  if (st->proxima >= st->resultado.linhas.size()) return kSemDados;
  const sword r = entrega(*st, err);
  return r != kSucesso ? r : roteirizado;
}

EXPORTA sword OCIErrorGet(void* h, ub4 numero, OraText*, sb4* codigo, OraText* texto, ub4 tamanho, ub4 tipo) {
  Trava lk(estado().m);
  auto* handle = como<Handle>(h, tipo);
  // Records are read only from error and environment handles; reading leaves them in place until
  // the next call that clears that handle.
  if (handle == nullptr || (tipo != kErrorH && tipo != kEnv)) return kHandleInvalido;
  if (numero < 1 || numero > handle->registros.size()) return kSemDados;
  const Registro& r = handle->registros[numero - 1];
  char b[16];
  std::snprintf(b, sizeof b, "ORA-%05d: ", r.codigo);
  // Code 1013 is printed as "ORA-01013: user requested cancel of current operation" followed by a
  // newline.
  const std::string m = b + r.texto + "\n";
  if (codigo) *codigo = r.codigo;
  if (texto != nullptr && tamanho > 0) {
    // The text is cut to fit the buffer with its terminator. A zero-sized or null buffer gets
    // nothing, while the code is still stored.
    const std::size_t n = std::min<std::size_t>(m.size(), tamanho - 1);
    std::memcpy(texto, m.data(), n);
    texto[n] = '\0';
  }
  return kSucesso;
}

namespace {

// Shared by commit and rollback: the function's name is the key for its record line, its blocking
// and its scripted outcome alike.
sword transacao(const char* nome, void* svch, void* errh) {
  Trava lk(estado().m);
  Handle* err = comeca(errh);
  auto* s = como<Sessao>(svch, kSvcCtx);
  if (s == nullptr || err == nullptr) return kHandleInvalido;
  anota(nome);
  if (const sword r = trava(lk, nome, s, err); r != kSucesso) return r;
  return roteiro(nome, err);
}

}  // namespace

EXPORTA sword OCITransCommit(void* svc, void* err, ub4) { return transacao("OCITransCommit", svc, err); }
EXPORTA sword OCITransRollback(void* svc, void* err, ub4) { return transacao("OCITransRollback", svc, err); }

EXPORTA sword OCIBreak(void* h, void* errh) {
  Trava lk(estado().m);
  comeca(errh);
  if (como<Sessao>(h, kSvcCtx) == nullptr) return kHandleInvalido;
  anota("OCIBreak");
  Estado& e = estado();
  // With nothing blocked the break succeeds at once. The flags are global, so a break on any live
  // session reaches the blocked call.
  if (!e.travada) return kSucesso;
  if (!e.congelada) {
    // The blocked call sees the flag when it wakes and fails with ORA-01013.
    e.quebrada = true;
    e.cv.notify_all();
    return kSucesso;
  }
  // The break travels on the frozen link too: it returns only when the
  // blocked call itself gives up.
  const std::uint64_t geracao = e.geracao;
  // Waits until the frozen call ends by its deadline, or until a restart ends it, whichever comes
  // first.
  e.cv.wait(lk, [&] { return !e.travada || e.geracao != geracao; });
  return kSucesso;
}

EXPORTA sword OCIReset(void* h, void* errh) {
  Trava lk(estado().m);
  comeca(errh);
  if (como<Sessao>(h, kSvcCtx) == nullptr) return kHandleInvalido;
  // A reset is only recorded; it changes no state.
  anota("OCIReset");
  return kSucesso;
}

// ---- the test's controls ------------------------------------------------------

EXPORTA void norva_oci_reinicia() {
  // Clears the script and the record and restores version 19, but frees no handle, so the count of
  // live handles survives a restart.
  Estado& e = estado();
  Trava lk(e.m);
  e.registro.clear();
  e.falhas.clear();
  e.travas.clear();
  e.resultados.clear();
  e.versao = 19;
  e.travada = false;
  // A new generation makes every blocked call fail with ORA-03113 and wakes any OCIBreak waiting
  // on a frozen one.
  ++e.geracao;
  e.cv.notify_all();
}

EXPORTA void norva_oci_falha(const char* chamada, int aviso, int codigo, const char* texto) {
  Trava lk(estado().m);
  // The strings are copied, so the caller's buffers need not outlive this call.
  estado().falhas[chamada].push_back({aviso != 0, codigo, texto});
}

EXPORTA void norva_oci_trava(const char* chamada, int congelada) {
  Trava lk(estado().m);
  estado().travas[chamada].push_back(congelada != 0);
}

EXPORTA void norva_oci_resultado(const char* colunas, const char* linhas) {
  Trava lk(estado().m);
  estado().resultados.push_back(leResultado(colunas, linhas));
}

EXPORTA void norva_oci_versao(int principal) {
  Trava lk(estado().m);
  estado().versao = principal;
}

// Builds one line for each event; the pointer returned stays valid until this entry point is
// called again.
EXPORTA const char* norva_oci_registro() {
  Estado& e = estado();
  Trava lk(e.m);
  std::ostringstream out;
  for (const auto& l : e.registro) out << l << '\n';
  e.textoRegistro = out.str();
  return e.textoRegistro.c_str();
}

EXPORTA int norva_oci_handles_vivos() {
  Trava lk(estado().m);
  return static_cast<int>(estado().vivos.size());
}
