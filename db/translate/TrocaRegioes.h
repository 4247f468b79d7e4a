#pragma once
// The loop shared by several passes: rounds that each take one construct of
// the statement (a call, a macro) and replace every occurrence of its text
// in the whole statement by its translation. Run literally, every round
// reads and copies the whole statement. Here the constructs are found once
// and the text is written once, with the same result, when the statement
// allows the shortcut: every occurrence of the construct's key word (in any
// letter case) starts a construct, and no translation can form a new key
// word with its neighbours. When it does not, `aplica` answers false and the
// pass runs its rounds literally.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norva::db::traducao::txt {

class TrocaRegioes {
 public:
  // `ci`: the rounds find the construct texts ignoring letter case.
  TrocaRegioes(std::string_view s, std::string_view chave, bool ci);

  // The constructs, in the order of the text, not overlapping. Each starts
  // with the key word and its text must end where its own rules end it, so
  // that a construct text found at the start of another construct is that
  // construct's whole text.
  void adiciona(std::size_t de, std::size_t ate);
  // Whether every key word before `limite` (in any letter case when the
  // rounds ignore it) starts a construct.
  bool confere(std::size_t limite = std::string_view::npos);

  std::size_t quantas() const { return regioes_.size(); }
  std::string_view texto(std::size_t k) const { return s_.substr(regioes_[k].de, regioes_[k].ate - regioes_[k].de); }
  bool aplicada(std::size_t k) const { return grupos_[regioes_[k].grupo].aplicado; }
  // The length of the text after the rounds applied so far.
  std::size_t tamanho() const { return tamanho_; }
  // The last construct whose text is `t`; npos when there is none.
  std::size_t ultimaComTexto(std::string_view t) const;

  // The round of construct k: it and every construct with the same text get
  // `novo`. `chaveEm` is where `novo` holds the key word on purpose (npos:
  // nowhere). False when the shortcut does not hold.
  bool aplica(std::size_t k, std::string novo, std::size_t chaveEm = std::string_view::npos);

  std::string resultado() const;

 private:
  static constexpr std::size_t kNenhuma = static_cast<std::size_t>(-1);
  struct Regiao {
    std::size_t de, ate, grupo;
    std::size_t proxima = kNenhuma;  // the next construct of the same text
  };
  struct Grupo {
    bool aplicado = false;
    std::size_t quantas = 0;
    std::size_t primeira = kNenhuma, ultima = kNenhuma;
    std::string novo;
  };
  std::string_view chaveDe(std::size_t de, std::size_t tamanho) const;
  bool vizinhancaLimpa(std::size_t k, std::string_view novo, std::size_t chaveEm) const;

  std::string_view s_;
  std::string maiusculo_;  // s_ upper-cased, when ci_
  std::string chave_;      // upper case when ci_
  bool ci_;
  std::vector<Regiao> regioes_;
  std::vector<Grupo> grupos_;
  std::unordered_map<std::string_view, std::size_t> porTexto_;
  std::size_t tamanho_;
};

}  // namespace norva::db::traducao::txt
