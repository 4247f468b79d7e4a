#pragma once
// The Oracle driver against the stand-in client (tests/fakes/oci): a
// connection as the layer opens one, and what the client was asked, in
// order.
#include "db/drivers/Driver.h"
#include "tests/fakes/oci/ControleOci.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace norva::db::drivers {

class OraTest : public ::testing::Test {
 protected:
  std::unique_ptr<Conexao> conectaOra(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> p = {"DriverID=Ora", "Server=db.exemplo", "Port=1521", "Database=ERP",
                                  "User_name=norva", "Password=segredo"};
    for (const auto& e : extra) {
      const auto nome = e.substr(0, e.find('=') + 1);
      std::erase_if(p, [&](const std::string& l) { return l.starts_with(nome); });
      p.push_back(e);
    }
    return conecta(p);
  }

  // The record from `desde` on.
  std::vector<std::string> registro(std::size_t desde = 0) {
    auto r = oci_.registro();
    r.erase(r.begin(), r.begin() + static_cast<long>(std::min(desde, r.size())));
    return r;
  }
  // Where the first event starting with `inicio` is (at or after `desde`);
  // npos when none.
  std::size_t onde(const std::string& inicio, std::size_t desde = 0) {
    const auto r = oci_.registro();
    for (std::size_t i = desde; i < r.size(); ++i)
      if (r[i].starts_with(inicio)) return i;
    return std::string::npos;
  }
  // The call time-out in force at event `i`: the last one set before it
  // ("" when none was).
  std::string tempoDeChamadaEm(std::size_t i) {
    const auto r = oci_.registro();
    std::string v;
    for (std::size_t j = 0; j < i && j < r.size(); ++j)
      if (r[j].starts_with("OCIAttrSet SVCCTX CALL_TIMEOUT=") && !r[j].ends_with("refused"))
        v = r[j].substr(std::string("OCIAttrSet SVCCTX CALL_TIMEOUT=").size());
    return v;
  }

  testes::ControleOci oci_;
};

// The record as one text, for failure messages.
inline std::string junta(const std::vector<std::string>& r) {
  std::string s;
  for (const auto& l : r) s += l + "\n";
  return s;
}

}  // namespace norva::db::drivers
