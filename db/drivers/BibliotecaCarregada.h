#pragma once
// A client library loaded once per process, its entry points resolved into
// one struct. A failed load, or a library without one of the entry points,
// is tried again at the next connection, so installing or upgrading the
// client needs no restart of the service; until then every connection to
// that database fails with kCodigoBiblioteca, naming the library or the
// missing function.
#include "db/EDatabaseError.h"
#include "db/drivers/Biblioteca.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace norva::db::drivers {

// Resolves entry points of one loaded library, by name, into the struct's
// members; the first missing name is the one reported.
class Resolucao {
 public:
  Resolucao(void* biblioteca, std::string rotulo, std::string& falha)
      : biblioteca_(biblioteca), rotulo_(std::move(rotulo)), falha_(falha) {}

  template <typename F>
  void operator()(const char* nome, F& f) {
    resolve(biblioteca_, rotulo_.c_str(), nome, f, falha_);
  }

 private:
  void* biblioteca_;
  std::string rotulo_;
  std::string& falha_;
};

// "Biblioteca cliente do <banco> não encontrada: <nome> (<motivo>). Instale ...";
// when the file was found and a DLL it needs was not, says so, with where
// the file is.
std::string mensagemSemBiblioteca(const std::string& banco, const std::string& nome, const FalhaCarga& falha,
                                  const std::string& comoInstalar);
// How a missing function names the library: "a biblioteca cliente do <banco> <nome>".
std::string rotuloBiblioteca(const std::string& banco, const std::string& nome);

template <typename Api>
class BibliotecaCarregada {
 public:
  using Resolvedor = std::function<void(Resolucao&, Api&)>;

  // `nome`: the file the loader looks for; `banco`: the database, for the
  // messages; `comoInstalar`: what the administrator installs ("o cliente
  // do PostgreSQL"); `resolvedor` resolves every entry point into Api;
  // `alternativas`: other names of the same library, tried in order when
  // `nome` does not load (a missing library is still reported by `nome`).
  BibliotecaCarregada(std::string nome, std::string banco, std::string comoInstalar, Resolvedor resolvedor,
                      std::vector<std::string> alternativas = {})
      : nome_(std::move(nome)),
        banco_(std::move(banco)),
        comoInstalar_(std::move(comoInstalar)),
        resolvedor_(std::move(resolvedor)),
        alternativas_(std::move(alternativas)) {}

  // The resolved entry points; loads on the first call and after a failure.
  // Once loaded, the struct never changes, so the later calls (one per
  // client call in the drivers) take no lock.
  const Api& api() {
    if (pronta_.load(std::memory_order_acquire)) return api_;
    std::lock_guard lk(m_);
    if (!pronta_.load(std::memory_order_relaxed)) carrega();
    return api_;
  }

 private:
  void carrega() {
    FalhaCarga falhaCarga;
    std::string carregada = nome_;
    BibliotecaPtr b = carregaBiblioteca(nome_.c_str(), falhaCarga);
    for (const auto& outro : alternativas_) {
      if (b) break;
      FalhaCarga ignorada;
      b = carregaBiblioteca(outro.c_str(), ignorada);
      carregada = outro;
    }
    if (!b) throw EDatabaseError(mensagemSemBiblioteca(banco_, nome_, falhaCarga, comoInstalar_), kCodigoBiblioteca);
    Api api{};
    std::string falha;
    Resolucao r(b.get(), rotuloBiblioteca(banco_, carregada), falha);
    resolvedor_(r, api);
    // A library without one of the functions is let go: a newer one may be
    // installed in its place before the next connection.
    if (!falha.empty()) throw EDatabaseError(falha, kCodigoBiblioteca);
    biblioteca_ = std::move(b);
    api_ = api;
    pronta_.store(true, std::memory_order_release);
  }

  const std::string nome_;
  const std::string banco_;
  const std::string comoInstalar_;
  const Resolvedor resolvedor_;
  const std::vector<std::string> alternativas_;
  std::mutex m_;
  std::atomic<bool> pronta_{false};
  BibliotecaPtr biblioteca_;  // kept for the process: the entry points live in it
  Api api_{};
};

}  // namespace norva::db::drivers
