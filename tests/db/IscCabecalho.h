#pragma once
// What the Firebird client's own header says of the names in IscListas.h,
// and what our declarations say, side by side for the test to compare.
#include <map>
#include <string>

namespace norva::testing {

struct DescricaoIsc {
  std::map<std::string, long long> valores;
  std::map<std::string, void*> funcoes;
};

// From <ibase.h> and the linked client library.
DescricaoIsc descricaoDoCabecalho();

}  // namespace norva::testing
