#pragma once
// The systemd service unit a process runs in, read from its control group
// (/proc/self/cgroup): a service's processes live in a group named after the
// unit, e.g. "0::/system.slice/system-norva\x2dintegra.slice/norva-integra@empresa01.service".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norva::service {

// The unit named by the text of a cgroup file (unified hierarchy, or the
// name=systemd line of the legacy one); nothing when the process is not in a
// service of its own (a login session, a scope, a container's root group) or
// the name is not one systemd would give.
std::optional<std::string> unidadeDoCgroup(std::string_view cgroup);

// The same, read from a file; nothing when it cannot be read.
std::optional<std::string> unidadeDoCgroupEm(const std::filesystem::path& arquivoCgroup);

}  // namespace norva::service
