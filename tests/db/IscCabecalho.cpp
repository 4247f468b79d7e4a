// The only file of the tests that includes the client's header: its macros
// would rewrite our declarations' names in any file that also has those.
#include "tests/db/IscCabecalho.h"

#include "tests/db/IscListas.h"

#include <ibase.h>

#include <cstddef>
#include <type_traits>

namespace norva::testing {

#define NORVA_ISC_FUNCAO(n) f[#n] = reinterpret_cast<void*>(&::n);

DescricaoIsc descricaoDoCabecalho() {
  DescricaoIsc d;
  NORVA_ISC_DESCREVE(d);
  return d;
}

}  // namespace norva::testing
