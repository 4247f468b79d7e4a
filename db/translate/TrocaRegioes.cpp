/*
 * Implements the single-pass form of the replace-every-occurrence rounds. Constructs are
 * registered in text order with adiciona, which groups equal texts (letter case ignored when ci_)
 * through an open-addressed hash table; confere then checks that every key word starts a
 * registered construct. Each aplica gives a whole group its new text once, after vizinhancaLimpa
 * shows that no member's new surroundings can form a stray key word. resultado copies the original
 * with the applied regions replaced. s_ is a view, so the text behind it must outlive the object.
 */
#include "db/translate/TrocaRegioes.h"

#include <algorithm>
#include <cstdint>

#include "db/translate/TextoSql.h"

namespace norva::db::traducao::txt {

TrocaRegioes::TrocaRegioes(std::string_view s, std::string_view chave, bool ci)
    : s_(s), chave_(chave), ci_(ci), tamanho_(s.size()) {
  // The key is folded once here so that window bytes, folded in vizinhancaLimpa, compare against
  // it directly.
  if (ci_) {
    for (char& c : chave_) c = maiuscula(c);
  }
}

// Texts compared, and spread over the table, ignoring letter case when ci_.
std::uint32_t TrocaRegioes::espalha(std::string_view chave) const {
  // FNV-1a over the bytes (folded when ci_), with the 64 bits then folded to 32 by xoring the high
  // half into the low one.
  std::uint64_t h = 1469598103934665603ULL;
  for (char c : chave) h = (h ^ static_cast<unsigned char>(ci_ ? maiuscula(c) : c)) * 1099511628211ULL;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

bool TrocaRegioes::iguais(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  if (!ci_) return a == b;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (maiuscula(a[i]) != maiuscula(b[i])) return false;
  }
  return true;
}

std::string_view TrocaRegioes::chaveDoGrupo(std::size_t g) const {
  const Regiao& r = regioes_[grupos_[g].primeira];
  return s_.substr(r.de, r.ate - r.de);
}

std::size_t TrocaRegioes::procura(std::string_view chave, std::uint32_t hash) const {
  const std::size_t mascara = tabela_.size() - 1;
  // Linear probing; the loop always ends because grupoDe keeps at least half of the slots free.
  for (std::size_t i = hash & mascara;; i = (i + 1) & mascara) {
    const std::uint64_t e = tabela_[i];
    if (e == 0) return i;
    // The stored hash is compared first, so the text comparison runs only on hash matches; the low
    // half of the slot holds group + 1.
    if (static_cast<std::uint32_t>(e >> 32) == hash && iguais(chaveDoGrupo(static_cast<Indice>(e) - 1), chave)) return i;
  }
}

std::size_t TrocaRegioes::grupoDe(std::string_view chave) {
  // Grows before adding whenever one more group would take more than half of the slots: 32 groups
  // fit in 64 slots, and the 33rd doubles the table to 128.
  if (2 * (grupos_.size() + 1) > tabela_.size()) {
    // Grown to keep at most half the slots taken; the slots carry their hash.
    std::vector<std::uint64_t> antiga(tabela_.empty() ? 64 : 2 * tabela_.size(), 0);
    antiga.swap(tabela_);
    const std::size_t mascara = tabela_.size() - 1;
    for (const std::uint64_t e : antiga) {
      if (e == 0) continue;
      // Reinsertion uses the hash kept in each slot, so no text is hashed again.
      std::size_t i = static_cast<std::uint32_t>(e >> 32) & mascara;
      while (tabela_[i] != 0) i = (i + 1) & mascara;
      tabela_[i] = e;
    }
  }
  const std::uint32_t hash = espalha(chave);
  const std::size_t i = procura(chave, hash);
  if (tabela_[i] != 0) return static_cast<Indice>(tabela_[i]) - 1;
  grupos_.emplace_back();
  // The slot stores group + 1, which equals the new grupos_.size(), so a taken slot is never zero.
  tabela_[i] = (static_cast<std::uint64_t>(hash) << 32) | grupos_.size();
  return grupos_.size() - 1;
}

void TrocaRegioes::adiciona(std::size_t de, std::size_t ate) {
  // The first call reserves about one region per key length of text, capped at 65536.
  if (regioes_.empty()) regioes_.reserve(std::min<std::size_t>(s_.size() / (chave_.size() + 1) + 1, 1 << 16));
  const auto k = static_cast<Indice>(regioes_.size());
  const std::size_t grupo = grupoDe(s_.substr(de, ate - de));
  Grupo& g = grupos_[grupo];
  if (g.primeira == kNenhuma) g.primeira = k;
  regioes_.push_back({static_cast<Indice>(de), static_cast<Indice>(ate), static_cast<Indice>(grupo)});
  // The regions of a group are chained through proxima in text order, from primeira to ultima.
  if (g.ultima != kNenhuma) regioes_[g.ultima].proxima = k;
  g.ultima = k;
  ++g.quantas;
}

bool TrocaRegioes::confere(std::size_t limite) {
  // Positions are stored as 32-bit Indice and kNenhuma marks none, so longer texts refuse the
  // shortcut.
  if (s_.size() >= kNenhuma) return false;  // beyond the 32-bit positions
  std::size_t k = 0;
  const auto acha = [&](std::size_t de) { return ci_ ? achaCI(s_, chave_, de) : s_.find(chave_, de); };
  // Searches advance by one byte, so overlapping key words are checked too; regions are in text
  // order, so k only moves forward.
  for (std::size_t p = acha(0); p != npos && p < limite; p = acha(p + 1)) {
    while (k < regioes_.size() && regioes_[k].de < p) ++k;
    // A key word that falls inside a construct rather than at its start also fails the check.
    if (k == regioes_.size() || regioes_[k].de != p) return false;
  }
  return true;
}

std::size_t TrocaRegioes::ultimaComTexto(std::string_view t) const {
  if (tabela_.empty()) return npos;
  const std::size_t i = procura(t, espalha(t));
  return tabela_[i] == 0 ? npos : grupos_[static_cast<Indice>(tabela_[i]) - 1].ultima;
}

// Whether `novo` in place of construct k can show the key word anywhere but
// at `chaveEm`, whatever state its neighbouring constructs are in. The
// characters next to it are known up to the neighbouring constructs; beyond
// them anything is assumed to match.
bool TrocaRegioes::vizinhancaLimpa(std::size_t k, std::string_view novo, std::size_t chaveEm) {
  const std::size_t n = chave_.size();
  const Regiao& r = regioes_[k];
  // Only the free stretch between the previous and the next construct is read, because the text of
  // those neighbours may still change.
  const std::size_t inicioLivre = k == 0 ? 0 : regioes_[k - 1].ate;
  const std::size_t fimLivre = k + 1 == regioes_.size() ? s_.size() : regioes_[k + 1].de;
  const std::size_t esq = std::min(n - 1, r.de - inicioLivre);
  const std::size_t dir = std::min(n - 1, fimLivre - r.ate);
  // Unknown beyond a short gap to a neighbour; nothing beyond the ends of the text.
  const bool esqAberta = esq < n - 1 && k > 0;
  const bool dirAberta = dir < n - 1 && k + 1 < regioes_.size();
  // The window: up to n-1 characters each side of `novo`.
  std::string& w = janela_;
  w.clear();
  w.append(s_.substr(r.de - esq, esq)).append(novo).append(s_.substr(r.ate, dir));
  const auto w0 = static_cast<long long>(esq);
  const auto w1 = static_cast<long long>(esq + novo.size());
  const auto tam = static_cast<long long>(w.size());
  const auto nn = static_cast<long long>(n);
  // Candidate starts run from n - 1 before novo to its end; when novo is empty, only the starts
  // whose key word would straddle the joint at w0 count.
  for (long long st = w0 - nn + 1; st < w1 || (novo.empty() && st < w0); ++st) {
    // The occurrence must take in part of `novo`, or the joint when it is empty.
    if (novo.empty() ? !(st < w0 && st + nn > w0) : st + nn <= w0) continue;
    // The key word that novo holds on purpose at chaveEm is not a stray one.
    if (chaveEm != npos && st == w0 + static_cast<long long>(chaveEm)) continue;
    bool casa = true;
    for (long long j = 0; j < nn && casa; ++j) {
      const long long p = st + j;
      // Positions outside the window match only when a neighbouring construct lies within reach
      // and may change; beyond the ends of the text they never match.
      if (p < 0) casa = esqAberta;
      else if (p >= tam) casa = dirAberta;
      else casa = (ci_ ? maiuscula(w[static_cast<std::size_t>(p)]) : w[static_cast<std::size_t>(p)]) == chave_[static_cast<std::size_t>(j)];
    }
    if (casa) return false;
  }
  return true;
}

bool TrocaRegioes::aplica(std::size_t k, std::string novo, std::size_t chaveEm) {
  Grupo& g = grupos_[regioes_[k].grupo];
  // Each group is replaced at most once: a later round for another member answers true and changes
  // nothing.
  if (g.aplicado) return true;
  // Every member is checked before anything changes, so a false answer leaves the groups and sizes
  // as they were.
  for (Indice j = g.primeira; j != kNenhuma; j = regioes_[j].proxima) {
    if (!vizinhancaLimpa(j, novo, chaveEm)) return false;
  }
  const std::size_t antes = regioes_[k].ate - regioes_[k].de;
  // iguais requires equal lengths, so every member shares one length: 3 members of 6 bytes
  // replaced by 10 bytes add 12.
  tamanho_ = tamanho_ - g.quantas * antes + g.quantas * novo.size();
  g.novoDe = novos_.size();
  g.novoTamanho = novo.size();
  novos_.append(novo);
  g.aplicado = true;
  return true;
}

std::string TrocaRegioes::resultado() const {
  std::string out;
  out.reserve(tamanho_);
  std::size_t pos = 0;
  for (const Regiao& r : regioes_) {
    const Grupo& g = grupos_[r.grupo];
    // Regions of groups not yet applied keep their original text, which is copied with the
    // following stretch.
    if (!g.aplicado) continue;
    out.append(s_, pos, r.de - pos).append(novos_, g.novoDe, g.novoTamanho);
    pos = r.ate;
  }
  out.append(s_, pos, npos);
  return out;
}

}  // namespace norva::db::traducao::txt
