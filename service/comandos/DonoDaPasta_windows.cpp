/*
 * On Windows no command is ever refused over folder ownership.
 */
#include "service/comandos/DonoDaPasta.h"

namespace norva::service {

std::optional<DonoDaPasta> donoAlheioDaPasta(const std::filesystem::path&) { return std::nullopt; }

}  // namespace norva::service
