#pragma once
// A file replaced whole: the bytes go to a new file beside it, which is then
// renamed over it, so a reader (a monitoring check, node_exporter) sees the
// old contents or the new ones, never half a file.
#include <filesystem>
#include <string_view>

namespace norva::service {

// Writes `conteudo` to `destino` as described, with the operation log's mode
// (owner and group may read, 0640, whatever the umask), creating the folder
// when missing as the log does (0750). Raises std::system_error naming the file on any failure, after
// removing the new file.
void gravaAtomico(const std::filesystem::path& destino, std::string_view conteudo);

}  // namespace norva::service
