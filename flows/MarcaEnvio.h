#pragma once
// The mark of an upload the platform accepted: the UPDATE that writes its
// batch id into PROTOCOLO_DOMINIO with the letter "I". Until that mark is
// committed the next pass uploads the row again and the first batch is left
// behind on the platform. So the id is checked before it reaches SQL (a value
// the column cannot hold would fail the mark every time), and a mark that
// fails (a row an ERP user holds locked, say) is tried again before the walk
// goes on.
#include <cstddef>
#include <string>
#include <string_view>

#include "flows/ComandosFluxos.h"

namespace norva::db {
class TTIQuery;
}
namespace norva::erp {
class TDM;
}

namespace norva::flows {

// What PROTOCOLO_DOMINIO holds when the catalogue tells nothing: the length
// the schema upgrade gives the column.
inline constexpr std::size_t kTamanhoProtocoloPadrao = 50;

// The length of PROTOCOLO_DOMINIO in `tabela`, in characters, as the
// catalogue gives it (kTamanhoProtocoloPadrao when it gives none).
std::size_t TamanhoProtocolo(erp::TDM& dm, const std::string& tabela);

// Why a column of `tamanho` characters cannot take the batch id `protocolo`
// as it stands, in the words of the log line; empty when it can. A batch id
// is text of printable characters: a NUL, a control character (C0, DEL, C1)
// or bytes that are no UTF-8 make it no id, and so does a length past the
// column's, which the server would refuse or cut.
std::string ProblemaProtocolo(std::string_view protocolo, std::size_t tamanho);

// Runs `comando`, the mark of the row `identificacao` names in the log
// ("XML(NOTAS SAIDA) CHAVE=..."). A database error is logged with its try
// and the mark tried again a second later, up to kTentativasMarca tries in
// all; the error of the last one is raised, and the row is then uploaded
// again by a later pass, as before. The walk does not go on to the next row
// meanwhile: on a link that is lost every later upload would be accepted
// with no way left to mark it.
inline constexpr int kTentativasMarca = 3;
void GravaMarca(db::TTIQuery& atualiza, const Linhas& comando, const std::string& identificacao);

}  // namespace norva::flows
