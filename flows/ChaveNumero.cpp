#include "flows/ChaveNumero.h"

#include "base/TextHelpers.h"
#include "erp/LeTagXML.h"

#include <exception>

namespace norva::flows {

std::string ChaveNumero(const std::string& xml, const std::string& serie) {
  std::string k;
  try {
    k = erp::LeTagXML(xml, "<nNF", "");
    if (k.empty()) k = erp::LeTagXML(xml, "<nCT", "");
    // The series alone would pass for a number.
    if (!k.empty() && serie == "S") k += erp::LeTagXML(xml, "<serie", "");
    k = base::ZeroE(k, 6);
  } catch (const std::exception&) {
  }
  return k;
}

}  // namespace norva::flows
