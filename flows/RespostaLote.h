#pragma once
// The platform's answer about one batch, as the confirmation flows read it:
// the status code and message of the first file of "filesExpanded". Member
// names are matched exactly; "code" and "message" are a string's content or a
// number's text.
#include <string>
#include <string_view>

namespace norva::flows {

struct StatusLote {
  bool temArquivo = false;  // "filesExpanded" had a first element
  std::string codigo;
  std::string mensagem;

  // "SA2", exactly: no blanks removed, case distinct.
  bool confirmado() const { return codigo == "SA2"; }
  // The status text of the log lines: "Codigo:<code> Mensagem: <message>",
  // re-decoded from UTF-8 and stripped of accents; empty without a first file.
  std::string texto() const;
};

// Raises ErroFluxo when the answer is not a JSON object, "filesExpanded" is
// there but no array, its first element is no object, or that element's
// "apiStatus" is missing, no object, or lacks "code" or "message" as text.
// A missing or empty "filesExpanded" is no error: the batch counts as
// rejected with an empty text. Messages never quote the answer.
StatusLote LeStatusLote(std::string_view resposta);

}  // namespace norva::flows
