// The translation sequence: which passes run, in which order, for each kind
// of database. Every pass is a pure function of the statement text; between
// two passes the text is written back and read again, which makes every line
// break CR LF and ends the text with CR LF.
#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "db/translate/Datas.h"
#include "db/translate/Literais.h"
#include "db/translate/Macros.h"
#include "db/translate/Oracle.h"
#include "db/translate/PalavrasChave.h"
#include "db/translate/Renomeacoes.h"
#include "db/translate/TextoSql.h"
#include "db/translate/Traducao.h"

namespace norva::db::traducao {

using namespace txt;

namespace {

// Catalogue names go into the protected text: table names asked for are the
// real ones, column names coming back keep their bytes.
class CatalogoProtegido : public Catalogo {
 public:
  CatalogoProtegido(Catalogo& real, std::vector<std::string>& conteudos) : real_(real), conteudos_(conteudos) {}
  std::vector<std::string> colunas(const std::string& tabela) override {
    std::vector<std::string> nomes = real_.colunas(restaura(tabela, conteudos_));
    for (std::string& n : nomes) n = escapa(n, conteudos_);
    return nomes;
  }

 private:
  Catalogo& real_;
  std::vector<std::string>& conteudos_;
};

struct Regiao {
  std::size_t de, ate;
};

// Stretches of the text, asked whether they hold a position: kept as their
// union, in order, so that a statement with many of them and many literals
// costs a search per literal, not a walk over every stretch.
class Regioes {
 public:
  explicit Regioes(std::vector<Regiao> r) {
    std::sort(r.begin(), r.end(), [](const Regiao& a, const Regiao& b) { return a.de < b.de; });
    for (const Regiao& x : r) {
      if (x.de >= x.ate) continue;
      if (!uniao_.empty() && x.de <= uniao_.back().ate) uniao_.back().ate = std::max(uniao_.back().ate, x.ate);
      else uniao_.push_back(x);
    }
  }
  bool vazia() const { return uniao_.empty(); }
  bool dentro(std::size_t p) const {
    auto it = std::upper_bound(uniao_.begin(), uniao_.end(), p, [](std::size_t v, const Regiao& r) { return v < r.de; });
    return it != uniao_.begin() && p < std::prev(it)->ate;
  }

 private:
  std::vector<Regiao> uniao_;
};

class Execucao {
 public:
  Execucao(const std::string& sql, TipoBanco tipo, Catalogo* catalogo) : tipo_(tipo) {
    TextoProtegido p = protege(sql);
    s_ = normalizaQuebras(std::move(p.texto));
    conteudos_ = std::move(p.conteudos);
    if (catalogo != nullptr) catalogo_.emplace(*catalogo, conteudos_);
  }

  std::string executa() {
    passo1();
    passo2();
    switch (tipo_) {
      case TipoBanco::Firebird: break;
      case TipoBanco::Oracle: passo3Oracle(); break;
      case TipoBanco::PostgreSQL: passo4PostgreSQL(); break;
    }
    passo5Macros();
    switch (tipo_) {
      case TipoBanco::Firebird: break;  // Firebird reads the base dialect's dates as written
      case TipoBanco::Oracle:
      case TipoBanco::PostgreSQL: passo6Datas(); break;
    }
    if (tem("TI_BLOB") || tem("DBMS_LOB.SUBSTR")) grava(ExpandeTiBlob(s_, tipo_));
    return restaura(s_, conteudos_);
  }

 private:
  // Most passes find nothing to do: an unchanged text needs no new reading.
  void grava(std::string novo) {
    if (novo == s_) return;
    s_ = normalizaQuebras(std::move(novo));
    palavras_.reset();
  }

  // Whether the text holds `agulha` (in capitals), letter case ignored. Most
  // passes have nothing to do on a given statement; this keeps them from
  // being run at all.
  bool tem(std::string_view agulha) {
    if (!palavras_) palavras_.emplace(s_);
    return palavras_->tem(agulha);
  }

  // Runs a pass with the chosen literals shown to it.
  template <class Passo>
  // The literals are shown in the text itself (it is rewritten whole only
  // when one is): a long statement is not copied once more for nothing.
  void comLiterais(const EscolheLiteral& escolhe, Passo&& passo, bool algumCandidato = true) {
    if (algumCandidato && revela(s_, conteudos_, escolhe)) {
      std::string novo = passo(s_);
      reprotege(novo, conteudos_);
      s_ = normalizaQuebras(std::move(novo));
      palavras_.reset();
      return;
    }
    grava(passo(s_));
  }

  void passo1() {
    if (tem("DESCENDING")) grava(trocaTodasCI(s_, "DESCENDING", "DESC"));
  }

  void passo2() {
    if (!tem("UDF_")) return;
    grava(RenomeiaComuns(s_));
    switch (tipo_) {
      case TipoBanco::Firebird: break;
      case TipoBanco::Oracle:
      case TipoBanco::PostgreSQL: return;  // their UDF_ calls are rewritten in their own blocks
    }
    grava(RenomeiaFirebird(s_));
    if (contem(s_, "UDF_DAYSBETWEEN")) {
      grava(trocaTodasCI(s_, "UDF_DAYSBETWEEN(", "DATEDIFF(DAY, "));
      dateDiff(FormaDateDiff::Simples);
    }
    if (contem(s_, "UDF_DAYSPAN")) {
      grava(trocaTodasCI(s_, "UDF_DAYSPAN(", "DATEDIFF(DAY, "));
      dateDiff(FormaDateDiff::Fracionaria);
    }
  }

  // The dates written inside the DATEDIFF(DAY, ...) calls are shown to the pass.
  void dateDiff(FormaDateDiff forma) {
    std::vector<Regiao> itens;
    static constexpr std::string_view kInicio = "DATEDIFF(DAY,";
    for (std::size_t i = s_.find(kInicio); i != npos;) {
      std::size_t k = i + kInicio.size();
      int profundidade = 1;
      while (k < s_.size() && profundidade > 0) {
        if (s_[k] == '(') ++profundidade;
        else if (s_[k] == ')') --profundidade;
        ++k;
      }
      itens.push_back({i, k});
      i = s_.find(kInicio, k);
    }
    const bool algum = !itens.empty();
    const Regioes regioes(std::move(itens));
    comLiterais(
        [&](std::size_t p, const std::string& c) {
          return regioes.dentro(p) && ContemDataDateDiff(c) && c.find_first_of("()") == std::string::npos;
        },
        [&](const std::string& s) { return AjustaDateDiff(s, forma); }, algum);
  }

  void udfOracleOuPostgreSQL(std::string_view prefixoNvl, std::string_view copy) {
    if (!tem("UDF_")) return;
    if (tem("UDF_STRIP")) grava(trocaTodasCI(s_, "UDF_STRIP", "REPLACE"));
    if (tem("UDF_ROUNDDEC")) grava(trocaTodasCI(s_, "UDF_ROUNDDEC", "ROUND"));
    if (tem("UDF_MINUTESBETWEEN")) grava(ReescreveMinutosEntre(s_));
    if (tem("UDF_NVL")) grava(ReescreveNvl(s_, prefixoNvl));
    if (tem("UDF_HOUR")) grava(ConverteToChar(s_, "UDF_HOUR", "HH24"));
    if (tem("UDF_MINUTE")) grava(ConverteToChar(s_, "UDF_MINUTE", "MI"));
    if (tem("UDF_DAYNAME")) grava(ConverteToChar(s_, "UDF_DAYNAME", "DAY"));
    if (tem("UDF_DAYNAME")) grava(ConverteToChar(s_, "UDF_DAYNAME", "DAY"));
    if (tem("UDF_COPY")) grava(trocaTodasCI(s_, "udf_copy", copy));
  }

  void passo3Oracle() {
    if (s_.find("''") != npos) grava(AjustaVazioOracle(s_));
    if (tem("CURRENT_") || tem("CHAR_LENGTH") || tem("COALESCE") || tem("ASCII_CHAR")) grava(RenomeiaOracle(s_));
    if (tem("SUBSTRING")) grava(ConverteSubstring(s_));
    udfOracleOuPostgreSQL("NVL(", "substr");
    if (tem("SELECT")) {
      if (tem("AS")) grava(RemoveAsOracle(s_));
      if (tem("DISTINCT") || tem("GROUP BY")) grava(ExpandeColunas(s_, catalogo_ ? &*catalogo_ : nullptr));
    }
    if (tem("POSITION")) grava(ReescrevePosition(s_, FormaPosition::Oracle));
  }

  void passo4PostgreSQL() {
    if (tem("ASCII_CHAR")) grava(trocaTodasCI(s_, "ASCII_CHAR", "CHR"));
    if (tem("SUBSTRING")) grava(ConverteSubstring(s_));
    if (tem("CURRENT_TIMESTAMP")) grava(trocaTodasCI(s_, "CURRENT_TIMESTAMP", "clock_timestamp()"));
    udfOracleOuPostgreSQL("COALESCE(", "SUBSTRING");
    if (tem("POSITION")) grava(ReescrevePosition(s_, FormaPosition::PostgreSQL));
  }

  void passo5Macros() {
    // HORA is the macro whose rule looks inside literals: a HORA[...] written
    // in a literal, alone ('HORA[...]') or amid other text, is expanded there
    // too, and its "]" is the first one after it wherever that stands. So
    // when the statement holds the name at all, the pass sees every literal.
    const bool hora = s_.find("HORA[") != npos ||
                      algumConteudo([](std::size_t, const std::string& c) { return c.find("HORA[") != npos; });
    if (s_.find('[') == npos && !hora) return;
    // A pass whose macro is absent gives the text back as it is.
    if (s_.find("LIST[") != npos) grava(ExpandeList(s_, tipo_));
    if (hora) {
      try {
        comLiterais([](std::size_t, const std::string&) { return true; },
                    [&](const std::string& s) { return ExpandeHora(s, tipo_); });
      } catch (const ErroTraducao& e) {
        throw ErroTraducao(paraMensagem(restaura(e.what(), conteudos_), 600));
      }
    }
    if (s_.find("WEEK_NUMBER[") != npos) grava(ExpandeWeekNumber(s_, tipo_));
    // The kind mark of FIRST ('E' or 'I') is a literal after the select.
    std::vector<Regiao> argumentos;
    // The last ")" before each macro's "]": the "]" only move forwards.
    std::size_t lido = 0;
    std::size_t fecha = npos;
    for (std::size_t i = s_.find("FIRST["); i != npos; i = s_.find("FIRST[", i + 6)) {
      const std::size_t j = s_.find(']', i);
      if (j == npos) break;
      for (; lido < j; ++lido) {
        if (s_[lido] == ')') fecha = lido;
      }
      argumentos.push_back({fecha == npos || fecha < i + 6 ? i : fecha, j});
    }
    const bool algum = !argumentos.empty();
    const Regioes regioes(std::move(argumentos));
    // Without a FIRST[ closed by "]" the pass changes nothing.
    if (algum) {
      comLiterais([&](std::size_t p, const std::string&) { return regioes.dentro(p); },
                  [&](const std::string& s) { return ExpandeFirst(s, tipo_); });
    }
  }

  void passo6Datas() {
    // A date needs a "/", which no hidden literal shows.
    const bool datas = algumConteudo(literaisDeData());
    if (datas || tem("UDF_") || s_.find('/') != npos) {
      comLiterais(literaisDeData(), [&](const std::string& s) { return AjustaDatas(s, tipo_); }, datas);
    }
  }

  // Whether any literal's content satisfies a choice that looks at the content only.
  bool algumConteudo(const EscolheLiteral& escolhe) const {
    for (const std::string& c : conteudos_) {
      if (escolhe(0, c)) return true;
    }
    return false;
  }

  EscolheLiteral literaisDeData() const {
    return [this](std::size_t, const std::string& c) { return LiteralDeDataConvertido(c, tipo_); };
  }

  std::string s_;
  std::vector<std::string> conteudos_;
  TipoBanco tipo_;
  std::optional<CatalogoProtegido> catalogo_;
  std::optional<PalavrasChave> palavras_;
};

}  // namespace

std::string traduz(const std::string& sql, TipoBanco tipo, Catalogo* catalogo) {
  return Execucao(sql, tipo, catalogo).executa();
}

}  // namespace norva::db::traducao
