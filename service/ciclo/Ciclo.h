#pragma once
#include <string>

namespace norva::service {

// One pass of the integration cycle for one type code ("0" outgoing NF-e,
// "1" incoming NF-e, "2" CT-e, "3" NFC-e). A pass never lets an error out.
class Ciclo {
 public:
  virtual ~Ciclo() = default;
  virtual void CriaCiclo(const std::string& psTipoEmissao) = 0;
};

}  // namespace norva::service
