#pragma once
// A query's statement set to the lines a statement builder made.
#include "db/TIQuery.h"
#include "flows/ComandosFluxos.h"

namespace norva::flows {

inline void DefineSQL(db::TTIQuery& q, const Linhas& linhas) {
  q.SQL().Clear();
  for (const auto& l : linhas) q.SQL().Add(l);
}

}  // namespace norva::flows
