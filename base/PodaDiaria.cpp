/*
 * Prunes a folder of per-day log files and reads dates from digit runs for name readers. The
 * pruning turns today and each recognised name into day numbers, gathers the regular files below
 * the limit, sorts them by day and removes them one by one, returning what went and what failed.
 */
#include "base/PodaDiaria.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

namespace norva::base {
namespace {

constexpr std::int64_t kMsPorDia = 86'400'000;

// Days since 30/12/1899, rounded down also before it.
std::int64_t numeroDoDia(const DateTime& d) {
  const std::int64_t ms = DateTime{d.year, d.month, d.day}.toMillis();
  // Integer division truncates toward zero, so negative millis are floored by hand: -1 ms gives
  // -((1 + 86399999) / 86400000) = -1, the day before, not day 0.
  return ms >= 0 ? ms / kMsPorDia : -((-ms + kMsPorDia - 1) / kMsPorDia);
}

}  // namespace

std::optional<DateTime> dataDosDigitos(std::string_view digitos) {
  if (digitos.size() != 6 && digitos.size() != 8) return std::nullopt;
  if (!std::all_of(digitos.begin(), digitos.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  auto numero = [&](std::size_t de, std::size_t n) {
    int v = 0;
    for (std::size_t i = de; i < de + n; ++i) v = v * 10 + (digitos[i] - '0');
    return v;
  };
  // Six digits give ano 2, so the year is digits 0-1 and gets 2000 added; eight give ano 4.
  const std::size_t ano = digitos.size() - 4;
  DateTime d{numero(0, ano), numero(ano, 2), numero(ano + 2, 2)};
  if (ano == 2) d.year += 2000;
  if (!d.isValid()) return std::nullopt;
  return d;
}

ResultadoPoda podaArquivosDiarios(const std::filesystem::path& pasta, const DiaDoNome& diaDoNome,
                                  const DateTime& hoje, int diasGuardados) noexcept {
  ResultadoPoda r;
  try {
    // With diasGuardados 7 and today as day N, a file of day N-7 stays and one of day N-8 goes.
    const std::int64_t limite = numeroDoDia(hoje) - diasGuardados;
    std::vector<std::pair<std::int64_t, std::filesystem::path>> velhos;
    std::error_code ec;
    // A missing or unreadable folder sets ec, so the loop never runs; an error mid-way stops it
    // with what was gathered.
    for (std::filesystem::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
      const auto nome = it->path().filename().string();
      const std::optional<DateTime> dia = diaDoNome(nome);
      if (!dia || numeroDoDia(*dia) >= limite) continue;
      std::error_code ecTipo;
      // The entry itself, not what a link points to.
      if (!it->is_regular_file(ecTipo) || it->is_symlink(ecTipo)) continue;
      velhos.emplace_back(numeroDoDia(*dia), it->path());
    }
    // Pairs sort by day, then path, which gives removidos its oldest-first order.
    std::sort(velhos.begin(), velhos.end());
    for (const auto& [dia, caminho] : velhos) {
      std::error_code ecRemove;
      // remove returns false without an error when the file is already gone; such a file is listed
      // nowhere.
      if (std::filesystem::remove(caminho, ecRemove)) {
        r.removidos.push_back(caminho.filename().string());
      } else if (ecRemove) {
        r.falhas.push_back(caminho.filename().string() + " (" + ecRemove.message() + ")");
      }
    }
  } catch (...) {
    // Pruning is housekeeping: what it could not do waits for the next day.
  }
  return r;
}

}  // namespace norva::base
