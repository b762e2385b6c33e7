/*
 * Turns the user's text for a loop endpoint or a timeout into checked values. Both go through one
 * strict decimal parser, which takes digits only and enforces an upper limit. An endpoint's port
 * is checked before its host, so a bad port is the error reported when both are wrong. Results are
 * error codes or a bool, and endpointErrorText gives the words for the codes.
 */
#include "wire/endpoint.h"

#include <cstring>

namespace wire {

namespace {

constexpr long highestPort = 65535;
constexpr long longestTimeout_s = 24L * 60 * 60;

// Decimal 1 to `most`, nothing else.
bool parseCount(const char* text, long most, long& count) {
    long value = 0;
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
        value = value * 10 + (*text - '0');
        // Checked after each digit, so a long string of digits is refused before `value` can
        // overflow.
        if (value > most) {
            return false;
        }
    }
    if (value == 0) {
        return false;
    }
    count = value;
    return true;
}

bool parsePort(const char* text, std::uint16_t& port) {
    long value = 0;
    if (!parseCount(text, highestPort, value)) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

EndpointError parseEndpoint(const char* text, bool hostOptional, char* host, int hostSize,
                            std::uint16_t& port) {
    const char* colon = std::strrchr(text, ':');
    const char* portText = colon ? colon + 1 : text;
    // `port` is stored here, so it is already set when a host error is returned below.
    if (!parsePort(portText, port)) {
        return EndpointError::badPort;
    }
    if (colon == nullptr) {
        return hostOptional ? EndpointError::none : EndpointError::hostMissing;
    }
    const char* start = text;
    const char* end = colon;
    // "[::1]" becomes "::1". The length test keeps a lone bracket from counting as both ends, and
    // "[]" ends up as an empty host.
    if (end - start >= 2 && *start == '[' && end[-1] == ']') {
        ++start;
        --end;
    }
    const auto length = static_cast<std::size_t>(end - start);
    if (length == 0) {
        return EndpointError::emptyHost;
    }
    // Equal is too long as well, since the NUL needs a byte: "::1" needs a `hostSize` of 4.
    if (length >= static_cast<std::size_t>(hostSize)) {
        return EndpointError::hostTooLong;
    }
    std::memcpy(host, start, length);
    host[length] = '\0';
    return EndpointError::none;
}

const char* endpointErrorText(EndpointError error) {
    switch (error) {
        case EndpointError::none:
            return "";
        case EndpointError::badPort:
            return "port must be 1 to 65535";
        case EndpointError::hostMissing:
            return "expected HOST:PORT";
        case EndpointError::emptyHost:
            return "empty address";
        case EndpointError::hostTooLong:
            return "address too long";
    }
    return "";
}

bool parseTimeout(const char* text, int& seconds) {
    long value = 0;
    if (!parseCount(text, longestTimeout_s, value)) {
        return false;
    }
    seconds = static_cast<int>(value);
    return true;
}

}  // namespace wire
