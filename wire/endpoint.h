// A loop endpoint as the user writes it: "[HOST:]PORT", split at the last
// ':' so that "[::1]:60001" works; brackets around the host are dropped. And
// how long the loop's programs wait for the loop, as --timeout=S gives it.
#pragma once

#include <cstdint>

namespace wire {

enum class EndpointError { none, badPort, hostMissing, emptyHost, hostTooLong };

// Without a ':' the whole text is the port when `hostOptional`, and `host`
// is left as it is. `host` holds `hostSize` bytes.
EndpointError parseEndpoint(const char* text, bool hostOptional, char* host, int hostSize,
                            std::uint16_t& port);

// "port must be 1 to 65535", "expected HOST:PORT", ...
const char* endpointErrorText(EndpointError error);

// Whole seconds, 1 to a day (86400).
constexpr int defaultTimeout_s = 30;
bool parseTimeout(const char* text, int& seconds);

}  // namespace wire
