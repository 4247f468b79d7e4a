#pragma once
// The status page: one HTML document, no script, no external asset; the
// chart of the last 24 hours is inline SVG. Written in the operation log's
// language. Every text is escaped; error lines and the platform's words are
// masked as the state file masks them.
#include "service/ciclo/EstadoProcesso.h"

#include <string>
#include <string_view>

namespace norva::painel {

// `servico`: the name and display name of this copy, as the start line
// gives them. Before the first tick, the page says so.
std::string TextoPagina(const service::EstadoProcesso& estado, const std::string& servico);

// `texto` fit for HTML text and attribute values.
std::string escapaHtml(std::string_view texto);

}  // namespace norva::painel
