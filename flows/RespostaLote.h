#pragma once
// The platform's answer about one batch, as the confirmation flows read it:
// the status code and message of the first file of "filesExpanded". Member
// names are matched exactly; "code" and "message" are a string's content or a
// number's text. An answer without them is no verdict (a gateway's own
// answer, a batch not expanded yet): the flow asks again in a later pass.
#include <string>
#include <string_view>

namespace norva::flows {

struct StatusLote {
  std::string codigo;
  std::string mensagem;

  // "SA2", exactly: no blanks removed, case distinct.
  bool confirmado() const { return codigo == "SA2"; }
  // The code the platform gives a file it has not finished with, the one its
  // upload answer gives a batch just received: no verdict yet.
  bool emProcessamento() const { return codigo == kCodigoEmProcessamento; }
  // The status text of the log lines: "Codigo:<code> Mensagem: <message>",
  // re-decoded from UTF-8 and stripped of accents.
  std::string texto() const;

  static constexpr const char* kCodigoEmProcessamento = "PROCESSING";
};

// Raises ErroFluxo when the answer gives no verdict for its first file: it is
// not a JSON object, "filesExpanded" is missing, no array or empty, its first
// element is no object, or that element's "apiStatus" is missing, no object,
// or lacks "code" or "message" as text. Messages never quote the answer.
StatusLote LeStatusLote(std::string_view resposta);

}  // namespace norva::flows
