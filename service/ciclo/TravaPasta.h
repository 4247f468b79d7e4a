#pragma once
// One process at a time works on a home folder: each tick of `run`, the
// whole of `once`, and the writing part of the support commands that change
// ERP rows (`requeue`) or its schema (`check`, `status`) hold an exclusive
// lock on a file in the home folder. Two processes on one home would
// otherwise both take the same pending rows and upload each document twice.
// Commands that only read (`status`'s counts, `check`'s report, `history`,
// `health`, `translate`, `once --dry-run`) never wait for it.
#include "base/TravaArquivo.h"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace norva::service {

inline constexpr const char* kArquivoTrava = "norva_integra.lock";

// The lock file of the home folder in use (base::homeFolder()).
std::filesystem::path caminhoTravaPasta();
// Asked once, without waiting.
base::TravaArquivo travaPasta();

// Why `trava` was not obtained, for a command's message on standard error
// (English, after the command's prefix): the home folder, and that another
// process of the service holds it, or the error of the lock file.
std::string motivoPastaNaoTravada(const base::TravaArquivo& trava);

// Exit status of a command refused because another process holds the home
// folder: try again later (EX_TEMPFAIL).
inline constexpr int kStatusPastaOcupada = 75;

// A command refused for `trava`: the reason, that nothing was done, and
// when to try again; and its exit status (kStatusPastaOcupada, or 1 when
// the lock file cannot be used).
std::string recusaDeComando(const base::TravaArquivo& trava);
int statusDeRecusa(const base::TravaArquivo& trava);
// The same for the operation log, for a tick that did not start.
std::string linhaTickNaoIniciado(const base::TravaArquivo& trava);

// The lock for a command that writes: nullopt after writing `prefixo` and
// recusaDeComando to `err`, with statusDeRecusa in `status`.
std::optional<base::TravaArquivo> travaParaComando(const std::string& prefixo, std::ostream& err, int& status);

}  // namespace norva::service
