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
#include <cstdint>
#include <string>
#include <string_view>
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
  // Positions and counts in 32 bits: a statement of tens of thousands of
  // constructs keeps its tables small enough for the processor's caches.
  using Indice = std::uint32_t;
  static constexpr Indice kNenhuma = static_cast<Indice>(-1);
  struct Regiao {
    Indice de, ate, grupo;
    Indice proxima = kNenhuma;  // the next construct of the same text
  };
  struct Grupo {
    Indice quantas = 0;
    Indice primeira = kNenhuma, ultima = kNenhuma;
    bool aplicado = false;
    std::size_t novoDe = 0, novoTamanho = 0;  // in novos_
  };
  std::string_view chaveDoGrupo(std::size_t g) const;
  std::uint32_t espalha(std::string_view chave) const;
  bool iguais(std::string_view a, std::string_view b) const;
  // The group of a construct text, made when new. The texts are kept in an
  // open-addressed table (hash and group number per slot): a statement may
  // hold tens of thousands of constructs, and a node per text would scatter
  // them.
  std::size_t grupoDe(std::string_view chave);
  std::size_t procura(std::string_view chave, std::uint32_t hash) const;
  bool vizinhancaLimpa(std::size_t k, std::string_view novo, std::size_t chaveEm);

  std::string_view s_;
  std::string chave_;  // upper case when ci_
  bool ci_;
  std::vector<Regiao> regioes_;
  std::vector<Grupo> grupos_;
  std::vector<std::uint64_t> tabela_;  // hash << 32 | (group + 1) per slot, 0 when free
  std::string novos_;                   // the new texts of the groups applied, one after the other
  std::size_t tamanho_;
  std::string janela_;  // scratch for vizinhancaLimpa
};

}  // namespace norva::db::traducao::txt
