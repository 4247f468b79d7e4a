#pragma once
// Readiness and stopping told to systemd (the unit is Type=notify): one
// datagram, "READY=1" or "STOPPING=1", to the socket systemd names in
// NOTIFY_SOCKET. The protocol is systemd's documented one, sent here
// directly: libsystemd, and the compression and crypto libraries it brings,
// would be loaded into every process for this one datagram.
#include <string_view>

namespace norva::service {

// Sends `estado` to the socket at `endereco`: a path, or an abstract socket
// name written with a leading '@'. False when nothing was sent: an empty
// address (not started by systemd), one of another kind, or a failed send.
bool notificaGerente(std::string_view endereco, std::string_view estado) noexcept;

}  // namespace norva::service
