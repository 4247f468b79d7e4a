#pragma once
// The soak's own connection to the ERP database: it counts the service's
// sessions and the rows sent and confirmed, adds new pending documents, and
// answers the selections of the check that nothing was lost. Each look ends its transaction, so the
// next one sees the server anew (both servers keep their session lists
// still for the length of a transaction).
#include "bench/soak/Veredito.h"
#include "db/TIDatabase.h"
#include "tests/db/Backends.h"

#include <cstddef>
#include <string>
#include <vector>

namespace norva::bench::soak {

class MonitorBanco {
 public:
  MonitorBanco(const testing::BaseDeTeste& base, const testing::Backend& backend);
  ~MonitorBanco();
  MonitorBanco(const MonitorBanco&) = delete;
  MonitorBanco& operator=(const MonitorBanco&) = delete;

  // Statements committed every `porCommit`, and once at the end.
  void executa(const std::vector<std::string>& comandos, std::size_t porCommit = 200);
  // The sessions on the database other than this one, and the counts of
  // documents and settlements sent and confirmed, into `a`.
  void olha(Amostra& a);
  // `quantos` new pending documents of type code `tipo`, numbered on from
  // the last one this monitor added.
  void insereDocumentos(int quantos, const std::string& tipo);
  // The rows of a select, every column as text, "<null>" for NULL.
  std::vector<std::vector<std::string>> consulta(const std::string& sql);

 private:
  long numero(const std::string& sql);
  const testing::Backend& backend_;
  db::TTIDatabase banco_;
  int inseridos_ = 0;
};

}  // namespace norva::bench::soak
