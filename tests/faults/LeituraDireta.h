#pragma once
// A test's own reads of the ERP database on one connection kept open: a new
// connection per read would cost more than the passes under test. Each read
// ends its transaction, so it holds nothing the service would wait for, and
// it sees only what the service has committed.
#include "db/TIDatabase.h"
#include "db/TIQuery.h"
#include "tests/db/Backends.h"

#include <memory>
#include <string>
#include <vector>

namespace norva::testing {

class LeituraDireta {
 public:
  explicit LeituraDireta(const BaseDeTeste& base) : base_(base) {}

  // Every column as text, "<null>" for NULL (as CicloTest::consulta).
  std::vector<std::vector<std::string>> operator()(const std::string& sql) {
    if (!banco_) {
      banco_ = std::make_unique<db::TTIDatabase>();
      base_.configura(*banco_);
      banco_->SetConnected(true);
    }
    std::vector<std::vector<std::string>> linhas;
    {
      db::TTIQuery q;
      q.SetDatabase(banco_.get());
      q.SQL().Add(sql);
      q.Open();
      for (; !q.Eof(); q.Next()) {
        std::vector<std::string> linha;
        for (std::size_t i = 0; i < q.FieldCount(); ++i) {
          linha.push_back(q.Fields(i).IsNull() ? "<null>" : q.Fields(i).AsString());
        }
        linhas.push_back(std::move(linha));
      }
    }
    if (banco_->InTransaction()) banco_->Commit();
    return linhas;
  }

 private:
  const BaseDeTeste& base_;
  std::unique_ptr<db::TTIDatabase> banco_;
};

}  // namespace norva::testing
