#include "base/AvisoDeFalha.h"

#include "base/Texto.h"

#include <cstdio>

namespace norva::base {
namespace {

// One line, with no control character a path could bring (the journal shows
// it as it is). No message the file was to hold ever reaches it: those may
// quote what the platform or the database said.
void escreve(const std::string& texto) noexcept {
  try {
    const std::string linha = "norva-integra: " + semControles(texto) + "\n";
    std::fwrite(linha.data(), 1, linha.size(), stderr);
    std::fflush(stderr);
  } catch (...) {
    // Out of memory: nothing more can be said.
  }
}

}  // namespace

void AvisoDeFalha::falhou(const std::filesystem::path& arquivo, const std::string& motivo) noexcept {
  try {
    std::string texto = "cannot write " + oQue_ + " " + arquivo.string() + ": " + motivo;
    std::lock_guard lock(m_);
    const bool novo = falha_.empty();
    falha_ = std::move(texto);
    if (novo) escreve(falha_);
  } catch (...) {
  }
}

void AvisoDeFalha::gravou(const std::filesystem::path& arquivo) noexcept {
  try {
    std::lock_guard lock(m_);
    if (falha_.empty()) return;
    falha_.clear();
    escreve(oQue_ + " " + arquivo.string() + " is written again");
  } catch (...) {
  }
}

std::string AvisoDeFalha::falha() const {
  std::lock_guard lock(m_);
  return falha_;
}

}  // namespace norva::base
