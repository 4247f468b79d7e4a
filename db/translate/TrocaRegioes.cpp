#include "db/translate/TrocaRegioes.h"

#include "db/translate/TextoSql.h"

namespace norva::db::traducao::txt {

TrocaRegioes::TrocaRegioes(std::string_view s, std::string_view chave, bool ci)
    : s_(s), chave_(chave), ci_(ci), tamanho_(s.size()) {
  if (ci_) {
    for (char& c : chave_) c = maiuscula(c);
    maiusculo_.assign(s);
    for (char& c : maiusculo_) c = maiuscula(c);
  }
}

std::string_view TrocaRegioes::chaveDe(std::size_t de, std::size_t tamanho) const {
  return (ci_ ? std::string_view(maiusculo_) : s_).substr(de, tamanho);
}

void TrocaRegioes::adiciona(std::size_t de, std::size_t ate) {
  const auto [it, novo] = porTexto_.try_emplace(chaveDe(de, ate - de), grupos_.size());
  if (novo) grupos_.emplace_back();
  Grupo& g = grupos_[it->second];
  const std::size_t k = regioes_.size();
  regioes_.push_back({de, ate, it->second});
  if (g.ultima == kNenhuma) g.primeira = k;
  else regioes_[g.ultima].proxima = k;
  g.ultima = k;
  ++g.quantas;
}

bool TrocaRegioes::confere(std::size_t limite) {
  std::size_t k = 0;
  const std::string_view texto = ci_ ? std::string_view(maiusculo_) : s_;
  const auto acha = [&](std::size_t de) { return texto.find(chave_, de); };
  for (std::size_t p = acha(0); p != npos && p < limite; p = acha(p + 1)) {
    while (k < regioes_.size() && regioes_[k].de < p) ++k;
    if (k == regioes_.size() || regioes_[k].de != p) return false;
  }
  return true;
}

std::size_t TrocaRegioes::ultimaComTexto(std::string_view t) const {
  std::string k(t);
  if (ci_) {
    for (char& c : k) c = maiuscula(c);
  }
  const auto it = porTexto_.find(k);
  return it == porTexto_.end() ? npos : grupos_[it->second].ultima;
}

// Whether `novo` in place of construct k can show the key word anywhere but
// at `chaveEm`, whatever state its neighbouring constructs are in. The
// characters next to it are known up to the neighbouring constructs; beyond
// them anything is assumed to match.
bool TrocaRegioes::vizinhancaLimpa(std::size_t k, std::string_view novo, std::size_t chaveEm) const {
  const std::size_t n = chave_.size();
  const Regiao& r = regioes_[k];
  const std::size_t inicioLivre = k == 0 ? 0 : regioes_[k - 1].ate;
  const std::size_t fimLivre = k + 1 == regioes_.size() ? s_.size() : regioes_[k + 1].de;
  const std::size_t esq = std::min(n - 1, r.de - inicioLivre);
  const std::size_t dir = std::min(n - 1, fimLivre - r.ate);
  // Unknown beyond a short gap to a neighbour; nothing beyond the ends of the text.
  const bool esqAberta = esq < n - 1 && k > 0;
  const bool dirAberta = dir < n - 1 && k + 1 < regioes_.size();
  std::string w;
  w.append(s_.substr(r.de - esq, esq)).append(novo).append(s_.substr(r.ate, dir));
  const auto w0 = static_cast<long long>(esq);
  const auto w1 = static_cast<long long>(esq + novo.size());
  const auto tam = static_cast<long long>(w.size());
  const auto nn = static_cast<long long>(n);
  for (long long st = w0 - nn + 1; st < w1 || (novo.empty() && st < w0); ++st) {
    // The occurrence must take in part of `novo`, or the joint when it is empty.
    if (novo.empty() ? !(st < w0 && st + nn > w0) : st + nn <= w0) continue;
    if (chaveEm != npos && st == w0 + static_cast<long long>(chaveEm)) continue;
    bool casa = true;
    for (long long j = 0; j < nn && casa; ++j) {
      const long long p = st + j;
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
  if (g.aplicado) return true;
  for (std::size_t j = g.primeira; j != kNenhuma; j = regioes_[j].proxima) {
    if (!vizinhancaLimpa(j, novo, chaveEm)) return false;
  }
  const std::size_t antes = regioes_[k].ate - regioes_[k].de;
  tamanho_ = tamanho_ - g.quantas * antes + g.quantas * novo.size();
  g.novo = std::move(novo);
  g.aplicado = true;
  return true;
}

std::string TrocaRegioes::resultado() const {
  std::string out;
  out.reserve(tamanho_);
  std::size_t pos = 0;
  for (const Regiao& r : regioes_) {
    const Grupo& g = grupos_[r.grupo];
    if (!g.aplicado) continue;
    out.append(s_, pos, r.de - pos).append(g.novo);
    pos = r.ate;
  }
  out.append(s_, pos, npos);
  return out;
}

}  // namespace norva::db::traducao::txt
