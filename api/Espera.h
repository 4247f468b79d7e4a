#pragma once
// How long the platform asks to be left alone after a 429 or 503: its
// Retry-After, in seconds or as an HTTP date, bounded. Pure: the times come in.
#include <chrono>
#include <optional>
#include <string_view>

namespace norva::api {

// Without a Retry-After that can be read the pause is a minute; any pause is
// at least a second, so the walk that met it ends, and at most an hour, so a
// wrong value cannot stop the service for days.
inline constexpr std::chrono::seconds kEsperaPadrao{60};
inline constexpr std::chrono::seconds kEsperaMinima{1};
inline constexpr std::chrono::seconds kEsperaMaxima{3600};

// `retryAfter` and `data` are the answer's Retry-After and Date headers ("" when
// absent); `agoraUnix` the clock's now in Unix seconds. An HTTP date counts
// from the answer's own Date when it has one (the server's clock against the
// server's clock), else from `agoraUnix`.
std::chrono::seconds esperaPedida(std::string_view retryAfter, std::string_view data, double agoraUnix);

// An HTTP date in the IMF-fixdate form ("Sun, 06 Nov 1994 08:49:37 GMT") as
// Unix seconds; nullopt for any other text.
std::optional<double> leDataHttp(std::string_view texto);

}  // namespace norva::api
