#pragma once
// The start shared by the support commands that reach the ERP without the
// service's pass (history, requeue, the dry run): Config.ini must be there,
// the company code comes from it, and the data module connects without the
// schema upgrade and without a log line.
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "erp/TDM.h"

namespace norva::service {

struct ConexaoSuporte {
  std::string empresa;
  std::unique_ptr<erp::TDM> dm;
};

// nullopt after writing the reason on `err`, after `prefixo`. `somenteLeitura`:
// the transaction is read-only, so the server refuses any write. Errors of
// the settings files are raised as they are.
std::optional<ConexaoSuporte> conectaParaSuporte(const std::string& prefixo, bool somenteLeitura, std::ostream& err);

}  // namespace norva::service
