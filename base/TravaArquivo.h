#pragma once
// An exclusive lock on a file, held by the object: asked once without
// waiting, let go when the object goes (and by the system when the process
// ends, however it ends). Between processes, and between two takers in one
// process alike. The file is made when missing and never removed: removing
// it would let a later taker lock a new file while an older one still holds
// the unlinked one.
#include "base/Descritor.h"

#include <filesystem>
#include <memory>

namespace norva::base {

class TravaArquivo {
 public:
  enum class Estado { Obtida, Ocupada, Falhou };

  // `modo`: of the file, when this makes it.
  static TravaArquivo tenta(const std::filesystem::path& caminho, unsigned modo = 0640);

  Estado estado() const { return estado_; }
  bool obtida() const { return estado_ == Estado::Obtida; }
  // Falhou: the error number of the open or of the lock.
  int erro() const { return erro_; }
  const std::filesystem::path& caminho() const { return caminho_; }

 private:
  struct Libera {
    using pointer = Descritor;
    void operator()(Descritor d) const noexcept;
  };
  TravaArquivo(std::filesystem::path caminho, Estado estado, int erro, DescritorUnico fd);

  std::filesystem::path caminho_;
  Estado estado_;
  int erro_;
  std::unique_ptr<Descritor, Libera> fd_;  // held while Obtida
};

}  // namespace norva::base
