#include "db/translate/Datas.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/DateTime.h"
#include "base/Texto.h"
#include "db/translate/TextoSql.h"
#include "db/translate/TrocaRegioes.h"

namespace norva::db::traducao {

using namespace txt;

namespace {

struct DataHora {
  int ano = 0, mes = 0, dia = 0;
  bool comHora = false;
  int hora = 0, minuto = 0, segundo = 0;
};

// The literal as 16-bit units, for the character counts and positions of the
// date parts.
std::vector<char32_t> unidades(std::string_view l) {
  std::vector<char32_t> u;
  u.reserve(l.size());
  base::forEachCodePoint(l, [&](char32_t c, bool) {
    if (c >= 0x10000) {
      u.push_back(0xD800);
      u.push_back(0xDC00);
    } else {
      u.push_back(c);
    }
  });
  return u;
}

// One part, trimmed and read as an unsigned decimal number; empty reads as 0.
std::optional<int> parte(const std::vector<char32_t>& u, std::size_t de, std::size_t ate) {
  while (de < ate && u[de] <= ' ') ++de;
  while (ate > de && u[ate - 1] <= ' ') --ate;
  int v = 0;
  for (std::size_t i = de; i < ate; ++i) {
    if (u[i] < '0' || u[i] > '9') return std::nullopt;
    v = v * 10 + static_cast<int>(u[i] - '0');
  }
  return v;
}

int diasDoMes(int mes, int ano) {
  static constexpr int kDias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
  return mes == 2 && bissexto ? 29 : kDias[mes - 1];
}

std::optional<DataHora> leData(std::string_view l) {
  const std::vector<char32_t> u = unidades(l);
  if (u.size() != 10 && u.size() != 19) return std::nullopt;
  std::size_t barras = 0;
  std::size_t doisPontos = 0;
  for (char32_t c : u) {
    barras += c == '/';
    doisPontos += c == ':';
  }
  if (barras != 2) return std::nullopt;
  const bool comHora = u.size() == 19;
  if (comHora && doisPontos == 0) return std::nullopt;
  const auto mes = parte(u, 0, 2);
  const auto dia = parte(u, 3, 5);
  const auto ano = parte(u, 6, 10);
  if (!mes || !dia || !ano) return std::nullopt;
  if (*mes < 1 || *mes > 12 || *ano < 1 || *ano > 9999 || *dia < 1 || *dia > diasDoMes(*mes, *ano)) return std::nullopt;
  DataHora d{*ano, *mes, *dia};
  if (comHora) {
    const auto h = parte(u, 11, 13);
    const auto m = parte(u, 14, 16);
    const auto s = parte(u, 17, 19);
    if (!h || !m || !s) return std::nullopt;
    const bool meiaNoite = *h == 24 && *m == 0 && *s == 0;
    if (!meiaNoite && (*h > 23 || *m > 59 || *s > 59)) return std::nullopt;
    d.comHora = true;
    d.hora = *h;
    d.minuto = *m;
    d.segundo = *s;
  }
  return d;
}

// How the kind reads a date literal of the base dialect.
enum class OrdemData {
  ComoEscrita,  // as written, month first: Firebird reads the base dialect's dates
  DiaPrimeiro,  // Oracle
  Iso,          // PostgreSQL
};

OrdemData ordemData(TipoBanco tipo) {
  switch (tipo) {
    case TipoBanco::Firebird: return OrdemData::ComoEscrita;
    case TipoBanco::Oracle: return OrdemData::DiaPrimeiro;
    case TipoBanco::PostgreSQL: return OrdemData::Iso;
  }
  tipoBancoInvalido();
}

std::optional<std::string> reescreveLiteral(std::string_view l, TipoBanco tipo, std::string_view marca) {
  const OrdemData ordem = ordemData(tipo);
  if (ordem == OrdemData::ComoEscrita) return std::nullopt;
  const auto d = leData(l);
  if (!d) return std::nullopt;
  std::string novo;
  if (ordem == OrdemData::DiaPrimeiro) {
    novo = base::twoDigits(d->dia) + std::string(marca) + base::twoDigits(d->mes) + "/" + std::to_string(d->ano);
  } else {
    novo = std::to_string(d->ano) + "-" + std::to_string(d->mes) + "-" + std::to_string(d->dia);
  }
  if (d->comHora) {
    novo += " " + std::to_string(d->hora) + ":" + std::to_string(d->minuto) + ":" + std::to_string(d->segundo);
  }
  return novo;
}

// The text of the next literal of t without its leading blanks: after the
// first quote, trimmed, up to the next quote (empty when there is none).
std::string_view proximoLiteral(std::string_view t) { return ate(apara(depois(t, "'")), "'"); }

// A placeholder for the "/" after the day that no text of the statement holds.
std::string marcaAusente(std::string_view s) {
  std::size_t maior = 0;
  std::size_t atual = 0;
  for (char c : s) {
    atual = c == '\xFD' ? atual + 1 : 0;
    if (atual > maior) maior = atual;
  }
  return std::string(maior + 1, '\xFD');
}

// The translation of one call: `fazX` takes the name and the parentheses
// away, every quoted value becomes CAST('v' AS DATE), `resultado` wraps it.
template <class FazResultado>
std::string traducaoDaChamada(std::string_view chamada, const FazResultado& resultado) {
  std::string x = resultado.fazX(chamada);
  const std::string copiaX = x;
  std::string_view u(copiaX);
  Guarda guardaU(x.size(), u.size() + 1);
  while (u.find('\'') != npos && guardaU.continua(x.size())) {
    const std::string v(proximoLiteral(u));
    x = trocaTodasCI(x, "'" + v + "'", "CAST('" + v + "' AS DATE)");
    u = apara(depois(u, "'"));
    u = apara(depois(u, "'"));
  }
  return resultado.resultado(x);
}

// Every call replaced where it stands, when the statement allows it (see TrocaRegioes).
template <class FazResultado>
std::optional<std::string> chamadasDeUmaVez(const std::string& s, std::string_view nome, const FazResultado& resultado) {
  TrocaRegioes chamadas(s, nome, true);
  std::string_view t(s);
  for (std::size_t i = t.find(nome); i != npos; i = t.find(nome)) {
    const std::string_view c = apara(t.substr(i));
    const std::size_t fecha = c.find(')');
    if (fecha != npos) {
      const auto de = static_cast<std::size_t>(c.data() - s.data());
      chamadas.adiciona(de, de + fecha + 1);
    }
    t = apara(depois(apara(t.substr(i)), ")"));
  }
  const std::size_t ultimoFecha = s.rfind(')');
  if (!chamadas.confere(ultimoFecha == npos ? 0 : ultimoFecha)) return std::nullopt;
  Guarda guarda(s.size(), s.size() + 1);
  for (std::size_t k = 0; k < chamadas.quantas(); ++k) {
    if (!guarda.continua(chamadas.tamanho())) break;
    if (!chamadas.aplicada(k) && !chamadas.aplica(k, traducaoDaChamada(chamadas.texto(k), resultado))) {
      return std::nullopt;
    }
  }
  return chamadas.resultado();
}

template <class FazResultado>
std::string reescreveChamadas(std::string s, std::string_view nome, FazResultado resultado) {
  if (s.find(nome) == npos) return s;
  if (std::optional<std::string> novo = chamadasDeUmaVez(s, nome, resultado)) return std::move(*novo);
  // The scan walks a copy; each call is replaced over the whole text.
  const std::string copiaInicial = s;
  std::string_view t(copiaInicial);
  Guarda guarda(s.size(), t.size() + 1);
  for (std::size_t i = t.find(nome); i != npos && guarda.continua(s.size()); i = t.find(nome)) {
    const std::string_view c = apara(t.substr(i));
    const std::size_t fecha = c.find(')');
    if (fecha != npos) {
      const std::string_view chamada = c.substr(0, fecha + 1);
      s = trocaTodasCI(s, chamada, traducaoDaChamada(chamada, resultado));
    }
    t = apara(depois(apara(t.substr(i)), ")"));
  }
  return s;
}

struct DiferencaEntreDatas {
  static std::string fazX(std::string_view chamada) {
    std::string x = trocaTodasCI(chamada, "DIFERENCAENTREDATAS", "");
    x = trocaTodas(x, ")", "");
    x = trocaTodas(x, "(", "");
    return trocaTodas(x, ",", "-");
  }
  static std::string resultado(const std::string& x) { return "CAST(" + x + " AS INTEGER)"; }
};

struct DiaDaSemana {
  static std::string fazX(std::string_view chamada) {
    std::string x = trocaTodasCI(chamada, "UDF_WEEKDAY", "");
    x = trocaTodas(x, ")", "");
    return trocaTodas(x, "(", "");
  }
  static std::string resultado(const std::string& x) { return "CAST(TO_CHAR(" + x + ", 'D') AS INTEGER)-1"; }
};

bool digito(char c) { return c >= '0' && c <= '9'; }

// Where (\d{2})/(\d{2})/(\d{4}) matches at i.
bool dataEm(std::string_view s, std::size_t i) {
  if (i + 10 > s.size()) return false;
  return digito(s[i]) && digito(s[i + 1]) && s[i + 2] == '/' && digito(s[i + 3]) && digito(s[i + 4]) &&
         s[i + 5] == '/' && digito(s[i + 6]) && digito(s[i + 7]) && digito(s[i + 8]) && digito(s[i + 9]);
}

std::string trocaDatasPorCast(std::string_view item) {
  std::string out;
  out.reserve(item.size() + 32);
  std::size_t i = 0;
  while (i < item.size()) {
    if (dataEm(item, i)) {
      out.append("CAST('").append(item.substr(i + 6, 4)).append("-").append(item.substr(i, 2)).append("-");
      out.append(item.substr(i + 3, 2)).append("' AS DATE)");
      i += 10;
    } else {
      out.push_back(item[i++]);
    }
  }
  return out;
}

// The date literals rewritten where they stand, in one pass. The rounds
// replace the first occurrence of each literal's text anywhere in the
// statement; that is the literal itself unless the same text also stands
// before it (in a comment, a name, or formed by an earlier replacement with
// its neighbours). Nothing is returned when that could happen, and the
// rounds run one by one.
struct TrocaData {
  std::size_t de, tamanho;
  std::string novo;
};

std::string maiusculas(std::string_view t) {
  std::string u(t);
  for (char& c : u) c = maiuscula(c);
  return u;
}

std::optional<std::string> datasDeUmaVez(const std::string& s, const std::vector<TrocaData>& trocas) {
  // The texts looked for, with the last literal that looks for each; and the
  // shapes (offset of the first "/", length) a window must have to be one.
  std::unordered_map<std::string, std::size_t> ultimo;
  std::vector<std::pair<std::size_t, std::size_t>> formas;
  std::size_t maior = 0;
  for (std::size_t k = 0; k < trocas.size(); ++k) {
    const std::string_view l = std::string_view(s).substr(trocas[k].de, trocas[k].tamanho);
    ultimo[maiusculas(l)] = k;
    const std::pair<std::size_t, std::size_t> forma{l.find('/'), l.size()};
    if (std::find(formas.begin(), formas.end(), forma) == formas.end()) formas.push_back(forma);
    maior = std::max(maior, l.size());
  }
  // Whether a window of `w` over [de, ate) holding a "/" at q is a text looked
  // for by a literal after `depoisDe` (any literal when npos).
  const auto procurado = [&](std::string_view w, std::size_t q, std::size_t de, std::size_t ate, std::size_t depoisDe) {
    for (const auto& [f, n] : formas) {
      if (q < f || q - f < de || q - f + n > ate) continue;
      const auto it = ultimo.find(maiusculas(w.substr(q - f, n)));
      if (it != ultimo.end() && (depoisDe == npos || it->second > depoisDe)) return true;
    }
    return false;
  };
  std::string out;
  out.reserve(s.size() + 16);
  std::size_t fim = 0;  // end of the last literal rewritten
  for (std::size_t k = 0; k < trocas.size(); ++k) {
    const TrocaData& t = trocas[k];
    const std::string_view l = std::string_view(s).substr(t.de, t.tamanho);
    // Before it in the untouched text since the last one: only itself.
    if (achaCI(std::string_view(s).substr(0, t.de + t.tamanho), l, fim) != t.de) return std::nullopt;
    // Wholly inside that stretch: no text a later literal looks for.
    for (std::size_t q = s.find('/', fim); q < t.de; q = s.find('/', q + 1)) {
      if (procurado(s, q, fim, t.de, k)) return std::nullopt;
    }
    out.append(s, fim, t.de - fim);
    const std::size_t inicioNovo = out.size();
    out.append(t.novo);
    fim = t.de + t.tamanho;
    // Across the new text and its neighbours: no text looked for at all.
    const std::size_t esquerda = std::min(inicioNovo, maior);
    std::string w = out.substr(inicioNovo - esquerda);
    w.append(s, fim, maior);
    for (std::size_t q = w.find('/'); q != npos; q = w.find('/', q + 1)) {
      for (const auto& [f, n] : formas) {
        if (q < f) continue;
        const std::size_t st = q - f;
        if (st + n <= esquerda || st >= esquerda + t.novo.size() || st + n > w.size()) continue;
        if (ultimo.count(maiusculas(std::string_view(w).substr(st, n))) != 0) return std::nullopt;
      }
    }
  }
  out.append(s, fim, npos);
  return out;
}

}  // namespace

bool LiteralDeDataConvertido(std::string_view conteudo, TipoBanco tipo) {
  const std::string_view l = aparaInicio(conteudo);
  return reescreveLiteral(l.substr(0, l.find('\'')), tipo, "/").has_value();
}

bool ContemDataDateDiff(std::string_view s) {
  for (std::size_t i = 0; i + 10 <= s.size(); ++i) {
    if (dataEm(s, i)) return true;
  }
  return false;
}

std::string AjustaDatas(std::string_view entrada, TipoBanco tipo) {
  if (ordemData(tipo) == OrdemData::ComoEscrita) return std::string(entrada);
  std::string s(entrada);

  // A. Date literals. The scan reads the text as it came; each literal found
  // replaces the first occurrence of its text in s, and the mark keeps a
  // literal already turned day first from being taken again by a later
  // literal of the same text.
  const std::string marca = marcaAusente(s);
  std::vector<TrocaData> trocas;
  for (std::string_view t(s); t.find('\'') != npos;) {
    const std::string_view l = proximoLiteral(t);
    if (auto novo = reescreveLiteral(l, tipo, marca)) {
      trocas.push_back({static_cast<std::size_t>(l.data() - s.data()), l.size(), std::move(*novo)});
    }
    t = apara(depois(t, "'"));
    t = apara(depois(t, "'"));
  }
  const bool marcou = !trocas.empty();
  if (std::optional<std::string> novo = marcou ? datasDeUmaVez(s, trocas) : std::nullopt) {
    s = std::move(*novo);
  } else {
    const std::string copiaInicial = s;
    for (const TrocaData& t : trocas) s = trocaPrimeiraCI(s, std::string_view(copiaInicial).substr(t.de, t.tamanho), t.novo);
  }
  // B. The marks become "/".
  if (marcou && ordemData(tipo) == OrdemData::DiaPrimeiro) s = trocaTodas(s, marca, "/");

  // C. Day differences and weekdays.
  if (achaCI(s, "UDF_") != npos) {
    if (achaCI(s, "UDF_DAYSPAN") != npos) s = trocaTodasCI(s, "UDF_DAYSPAN", "DIFERENCAENTREDATAS");
    if (achaCI(s, "UDF_DAYSBETWEEN") != npos) s = trocaTodasCI(s, "UDF_DAYSBETWEEN", "DIFERENCAENTREDATAS");
    s = reescreveChamadas(std::move(s), "DIFERENCAENTREDATAS", DiferencaEntreDatas{});
    s = reescreveChamadas(std::move(s), "UDF_WEEKDAY", DiaDaSemana{});
  }
  return s;
}

namespace {

constexpr std::string_view kInicioDateDiff = "DATEDIFF(DAY,";

std::string novoDateDiff(std::string_view item, FormaDateDiff forma) {
  std::string fixo = trocaDatasPorCast(item);
  fixo = trocaTodasCI(fixo, "'CAST", "CAST");
  fixo = trocaTodasCI(fixo, "DATE)'", "DATE)");
  return forma == FormaDateDiff::Simples ? "ABS(" + fixo + ")" : "CAST(ABS(" + fixo + ") AS DOUBLE PRECISION)";
}

// Whether the parentheses of `t` after its first `de` characters close
// exactly at its end.
bool fechaNoFim(std::string_view t, std::size_t de) {
  int profundidade = 1;
  for (std::size_t k = de; k < t.size(); ++k) {
    if (t[k] == '(') ++profundidade;
    else if (t[k] == ')' && --profundidade == 0) return k + 1 == t.size();
  }
  return false;
}

// Every item replaced where it stands, when the statement allows it (see
// TrocaRegioes). The new text holds the item's own DATEDIFF(DAY, again: a
// later round whose item is that text would wrap it once more (as a second
// round of the same item does when no date in it changed), so then the
// rounds run one by one.
std::optional<std::string> dateDiffDeUmaVez(const std::string& s, const std::vector<std::pair<std::size_t, std::size_t>>& itens,
                                            FormaDateDiff forma) {
  TrocaRegioes regioes(s, kInicioDateDiff, true);
  for (const auto& [de, ate] : itens) regioes.adiciona(de, ate);
  if (!regioes.confere()) return std::nullopt;
  const std::size_t dentro = forma == FormaDateDiff::Simples ? 4 : 9;
  Guarda guarda(s.size(), itens.size());
  for (std::size_t k = 0; k < regioes.quantas(); ++k) {
    if (!guarda.continua(regioes.tamanho())) break;
    if (regioes.aplicada(k)) continue;
    std::string novo = novoDateDiff(regioes.texto(k), forma);
    const std::string_view fixo = std::string_view(novo).substr(dentro, novo.size() - dentro - (forma == FormaDateDiff::Simples ? 1 : 22));
    const std::size_t mesmoTexto = regioes.ultimaComTexto(fixo);
    if (!fechaNoFim(fixo, kInicioDateDiff.size()) || (mesmoTexto != npos && mesmoTexto > k)) return std::nullopt;
    if (!regioes.aplica(k, std::move(novo), dentro)) return std::nullopt;
  }
  return regioes.resultado();
}

}  // namespace

std::string AjustaDateDiff(std::string_view entrada, FormaDateDiff forma) {
  std::string s(entrada);
  // 1. Every item is collected before anything is replaced.
  std::vector<std::pair<std::size_t, std::size_t>> itens;
  for (std::size_t i = s.find(kInicioDateDiff); i != npos; i = s.find(kInicioDateDiff, i)) {
    std::size_t k = i + kInicioDateDiff.size();
    int profundidade = 1;
    while (k < s.size() && profundidade > 0) {
      if (s[k] == '(') ++profundidade;
      else if (s[k] == ')') --profundidade;
      ++k;
    }
    itens.emplace_back(i, k);
    i = k;
  }
  if (itens.empty()) return s;
  if (std::optional<std::string> novo = dateDiffDeUmaVez(s, itens, forma)) return std::move(*novo);
  // 2. Each item in turn, every occurrence at once.
  std::vector<std::string> textos;
  for (const auto& [de, ate] : itens) textos.push_back(s.substr(de, ate - de));
  Guarda guarda(s.size(), itens.size());
  for (const std::string& item : textos) {
    if (!guarda.continua(s.size())) break;
    s = trocaTodasCI(s, item, novoDateDiff(item, forma));
  }
  return s;
}

}  // namespace norva::db::traducao
