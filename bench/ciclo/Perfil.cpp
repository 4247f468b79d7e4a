/*
 * Keeps one process-wide table of call timings keyed by statement shape, guarded by a mutex. The
 * table exists only while a Perfil object lives; perfilSoma adds to it and linhas reads it. An
 * atomic flag, switched by liga and desliga, is what perfilAtivo reports, and formaDe turns a
 * statement into its key.
 */
#include "bench/ciclo/Perfil.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>

namespace norva::bench {
namespace {

std::mutex guarda;
// Non-null exactly while a Perfil exists, and its presence is what limits Perfil to one at a time.
std::unique_ptr<std::map<std::string, LinhaPerfil>> somas;  // guarded by `guarda`
std::atomic<bool> ativo{false};

}  // namespace

Perfil::Perfil() {
  std::lock_guard lock(guarda);
  if (somas) throw std::logic_error("perfil: já há um em curso");
  somas = std::make_unique<std::map<std::string, LinhaPerfil>>();
}

void Perfil::liga() { ativo = true; }
void Perfil::desliga() { ativo = false; }

Perfil::~Perfil() {
  std::lock_guard lock(guarda);
  ativo = false;
  // Clearing the table under the lock makes any later perfilSoma find no table and do nothing.
  somas.reset();
}

std::vector<LinhaPerfil> Perfil::linhas() const {
  std::vector<LinhaPerfil> r;
  {
    std::lock_guard lock(guarda);
    for (const auto& [forma, l] : *somas) r.push_back(l);
  }
  // Copied under the lock and sorted outside it, highest total ms first.
  std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.ms > b.ms; });
  return r;
}

bool perfilAtivo() { return ativo; }

std::string formaDe(std::string_view sql) {
  constexpr std::size_t kLargura = 100;
  std::string f;
  bool literal = false;
  for (char c : sql) {
    if (f.size() >= kLargura) break;
    if (c == '\'') {
      if (!literal) f += '?';
      literal = !literal;
    } else if (literal || (c >= '0' && c <= '9')) {
      continue;
    } else if (c == '\n' || c == '\r' || c == '\t') {
      if (!f.empty() && f.back() != ' ') f += ' ';
    } else if (c != ' ' || (!f.empty() && f.back() != ' ')) {
      f += c;
    }
  }
  return f;
}

void perfilSoma(const std::string& forma, double ms) {
  std::lock_guard lock(guarda);
  if (!somas) return;
  // operator[] creates a zeroed line for a new shape.
  auto& l = (*somas)[forma];
  l.forma = forma;
  ++l.vezes;
  l.ms += ms;
}

void imprimePerfil(std::ostream& out, const std::string& titulo, const std::vector<LinhaPerfil>& linhas, double totalMs,
                   double unidades, const std::string& nome) {
  out << titulo << ": ms por " << nome << " (" << unidades << " " << nome << "s, " << totalMs << " ms)\n";
  double medido = 0;
  char buf[64];
  for (const auto& l : linhas) {
    medido += l.ms;
    std::snprintf(buf, sizeof buf, "  %8.3f %9.1fx  ", l.ms / unidades, static_cast<double>(l.vezes) / unidades);
    out << buf << l.forma << "\n";
  }
  // The rest is what the listed calls leave of totalMs, per unit: 30 and 10 ms listed out of 100
  // ms over 4 units prints 15.000.
  std::snprintf(buf, sizeof buf, "  %8.3f             ", (totalMs - medido) / unidades);
  out << buf << "(o resto: a camada, arquivos, espera pelo processador)\n";
}

}  // namespace norva::bench
