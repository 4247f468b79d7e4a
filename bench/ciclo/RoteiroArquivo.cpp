/*
 * Stores captured connections in a file as a flat run of length-prefixed texts, with counts
 * written as texts too, and reads them back in the same order. One connection with no PG
 * parameters, empty Firebird fields and the selection "SELECT 1" becomes "1 11 00 0 1 18 SELECT
 * 1".
 */
#include "bench/ciclo/RoteiroArquivo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace norva::bench {
namespace {

// Every text as its length, a blank and its bytes (the Firebird parameter
// block is binary).
void poe(std::string& s, const std::string& v) {
  // The length prefix lets any byte, blanks and zero bytes included, sit inside the value.
  s += std::to_string(v.size());
  s += ' ';
  s += v;
}

class Leitor {
 public:
  explicit Leitor(std::string s) : s_(std::move(s)) {}
  std::string texto() {
    // Reads up to the next blank as the length, then takes exactly that many bytes.
    const auto espaco = s_.find(' ', i_);
    if (espaco == std::string::npos) throw std::runtime_error("roteiro truncado");
    const std::size_t n = std::stoul(s_.substr(i_, espaco - i_));
    // A length that runs past the end means the file was cut short.
    if (espaco + 1 + n > s_.size()) throw std::runtime_error("roteiro truncado");
    std::string v = s_.substr(espaco + 1, n);
    i_ = espaco + 1 + n;
    return v;
  }
  std::size_t numero() { return std::stoul(texto()); }
  // True only when every byte has been consumed.
  bool fim() const { return i_ == s_.size(); }

 private:
  std::string s_;
  std::size_t i_ = 0;
};

}  // namespace

void gravaRoteiro(const std::filesystem::path& arquivo, const std::vector<ConexaoCapturada>& roteiro) {
  std::string s;
  poe(s, std::to_string(roteiro.size()));
  for (const auto& c : roteiro) {
    poe(s, std::to_string(c.parametrosPG.size()));
    for (const auto& [k, v] : c.parametrosPG) {
      poe(s, k);
      poe(s, v);
    }
    poe(s, c.enderecoFB);
    poe(s, c.dpbFB);
    poe(s, std::to_string(c.selecoes.size()));
    for (const auto& sql : c.selecoes) poe(s, sql);
  }
  const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("não gravou " + arquivo.string());
  // fchmod is needed because open's mode applies only to a newly created file, and an existing one
  // keeps its own. A short write also counts as failure.
  const bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
  ::close(fd);
  if (!ok) throw std::runtime_error("não gravou " + arquivo.string());
}

std::vector<ConexaoCapturada> leRoteiro(const std::filesystem::path& arquivo) {
  const int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("não leu " + arquivo.string());
  std::string bytes;
  char bloco[65536];
  for (ssize_t n; (n = ::read(fd, bloco, sizeof bloco)) > 0;) bytes.append(bloco, static_cast<std::size_t>(n));
  ::close(fd);
  Leitor l(std::move(bytes));
  // Fields are read in the order gravaRoteiro wrote them, and each count sizes its vector before
  // its items are read.
  std::vector<ConexaoCapturada> r(l.numero());
  for (auto& c : r) {
    c.parametrosPG.resize(l.numero());
    for (auto& [k, v] : c.parametrosPG) {
      k = l.texto();
      v = l.texto();
    }
    c.enderecoFB = l.texto();
    c.dpbFB = l.texto();
    c.selecoes.resize(l.numero());
    for (auto& sql : c.selecoes) sql = l.texto();
  }
  // Bytes left over after the last connection mean the file is not one gravaRoteiro wrote.
  if (!l.fim()) throw std::runtime_error("roteiro com sobra: " + arquivo.string());
  return r;
}

}  // namespace norva::bench
