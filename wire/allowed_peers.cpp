// The allow list of the TCP loop. A network whose address has bits set
// beyond its prefix is refused rather than masked: "192.168.1.5/2" is more
// likely a mistyped /24 than a wish to admit a quarter of all addresses.
#include "wire/allowed_peers.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace wire {

namespace {

constexpr int ipv4Bits = 32;
constexpr int ipv6Bits = 128;
// Where the IPv4 address sits in its IPv4-mapped IPv6 form.
constexpr int mappedOffset = 12;

void mapIpv4(const in_addr& ipv4, std::uint8_t (&address)[16]) {
    std::memset(address, 0, sizeof address);
    address[10] = 0xFF;
    address[11] = 0xFF;
    std::memcpy(address + mappedOffset, &ipv4, sizeof ipv4);
}

// The address in its IPv6 form, and how many of its bits are its own.
bool parseLiteral(const char* text, std::uint8_t (&address)[16], int& bits) {
    in_addr ipv4 = {};
    // IPv4 is tried first. inet_pton takes only the full four-part form here, so "10.1" is no
    // literal and goes on to be treated as a name.
    if (::inet_pton(AF_INET, text, &ipv4) == 1) {
        mapIpv4(ipv4, address);
        bits = ipv4Bits;
        return true;
    }
    in6_addr ipv6 = {};
    if (::inet_pton(AF_INET6, text, &ipv6) == 1) {
        std::memcpy(address, &ipv6, sizeof address);
        bits = ipv6Bits;
        return true;
    }
    return false;
}

// Decimal, no sign, at most `most`.
bool parsePrefix(const char* text, int most, int& prefix) {
    // Three digits are enough for 128 and keep the value at 999 or less, so the sum below cannot
    // overflow. "024" is still read as 24, while "0024" is refused.
    constexpr int longestDigits = 3;
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > longestDigits) {
        return false;
    }
    int value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        value = value * 10 + (*c - '0');
    }
    if (value > most) {
        return false;
    }
    prefix = value;
    return true;
}

// Bit 0 is the top bit of the first byte, the order in which prefixes count. Bit 10 is thus in
// byte 1 under the mask 0x20.
bool bitSet(const std::uint8_t (&address)[16], int bit) {
    return (address[bit / 8] & (0x80u >> (bit % 8))) != 0;
}

// Compares whole bytes first, then the leading bits of the next one. An IPv4 /20 has 116 bits
// here: 14 whole bytes and 4 bits of byte 14, under the mask 0xF0.
bool samePrefix(const std::uint8_t (&a)[16], const std::uint8_t (&b)[16], int bits) {
    const int whole = bits / 8;
    if (std::memcmp(a, b, static_cast<std::size_t>(whole)) != 0) {
        return false;
    }
    const int rest = bits % 8;
    // With all 128 bits, `whole` is 16, one past the end of the arrays, so this return must come
    // before the masked comparison.
    if (rest == 0) {
        return true;
    }
    const auto mask = static_cast<std::uint8_t>(0xFFu << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

// Brings a socket address into the form in which networks are stored. It fails for a family other
// than IPv4 and IPv6: `allows` then refuses the peer, and a name lookup passes over that result.
bool toIpv6Form(const sockaddr_storage& peer, std::uint8_t (&address)[16]) {
    if (peer.ss_family == AF_INET) {
        mapIpv4(reinterpret_cast<const sockaddr_in&>(peer).sin_addr, address);
        return true;
    }
    if (peer.ss_family == AF_INET6) {
        std::memcpy(address, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr,
                    sizeof address);
        return true;
    }
    return false;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

const char* allowListErrorText(AllowListError error) {
    switch (error) {
        case AllowListError::none:
            return "";
        case AllowListError::emptyEntry:
            return "empty entry";
        case AllowListError::badPrefix:
            return "prefix must be 0 to 32 bits for IPv4, 0 to 128 for IPv6";
        case AllowListError::hostBitsSet:
            return "address has bits set beyond its prefix";
        case AllowListError::prefixNeedsAddress:
            return "a prefix follows an IPv4 or IPv6 address, not a name";
        case AllowListError::unknownHost:
            return "unknown host";
        case AllowListError::tooMany:
            return "more than 32 addresses";
    }
    return "";
}

// Splits at commas, trims blanks around each entry and stops at the first error. A trailing comma
// leaves one more entry, an empty one, and is therefore an error.
AllowListError AllowedPeers::read(const char* list, bool lookUpNames,
                                  char (&failedEntry)[entrySize]) {
    count = 0;
    failedEntry[0] = '\0';
    const char* start = list;
    for (;;) {
        const char* end = std::strchr(start, ',');
        if (end == nullptr) {
            end = start + std::strlen(start);
        }
        const char* first = start;
        const char* last = end;
        while (first < last && isBlank(*first)) {
            ++first;
        }
        while (last > first && isBlank(last[-1])) {
            --last;
        }
        const auto length = static_cast<std::size_t>(last - first);
        // The entry is copied before it is checked, so on an error the caller already has it to
        // show. One that does not fit is cut to its first 255 characters.
        const std::size_t kept = length < entrySize ? length : entrySize - 1;
        std::memcpy(failedEntry, first, kept);
        failedEntry[kept] = '\0';
        AllowListError error = AllowListError::none;
        if (length == 0) {
            error = AllowListError::emptyEntry;
        } else if (length >= entrySize) {
            // No name or address is that long.
            error = AllowListError::unknownHost;
        } else {
            error = readEntry(failedEntry, lookUpNames);
        }
        if (error != AllowListError::none) {
            return error;
        }
        if (*end == '\0') {
            failedEntry[0] = '\0';
            return AllowListError::none;
        }
        start = end + 1;
    }
}

// Tries the forms in turn: an address with a prefix, a plain address, then a name. A slash settles
// the first, so "myhost/24" is refused and not looked up.
AllowListError AllowedPeers::readEntry(const char* entry, bool lookUpNames) {
    AllowedNetwork network;
    int bits = 0;
    const char* slash = std::strchr(entry, '/');
    if (slash != nullptr) {
        char address[entrySize];
        const auto length = static_cast<std::size_t>(slash - entry);
        // `entry` is itself shorter than `entrySize`, so the part before the slash and its NUL
        // fit.
        std::memcpy(address, entry, length);
        address[length] = '\0';
        if (!parseLiteral(address, network.address, bits)) {
            return AllowListError::prefixNeedsAddress;
        }
        int prefix = 0;
        if (!parsePrefix(slash + 1, bits, prefix)) {
            return AllowListError::badPrefix;
        }
        network.prefixBits = ipv6Bits - bits + prefix;
        for (int bit = network.prefixBits; bit < ipv6Bits; ++bit) {
            if (bitSet(network.address, bit)) {
                return AllowListError::hostBitsSet;
            }
        }
        return add(network);
    }
    if (parseLiteral(entry, network.address, bits)) {
        network.prefixBits = ipv6Bits;
        return add(network);
    }
    if (!lookUpNames) {
        return AllowListError::none;
    }
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may give the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(entry, nullptr, &hints, &found) != 0 || found == nullptr) {
        return AllowListError::unknownHost;
    }
    AllowListError error = AllowListError::none;
    // A name may stand for several addresses, and each one takes a place in the list. The loop
    // ends at the first that cannot be added, and the results are freed in either case.
    for (const addrinfo* each = found; each != nullptr && error == AllowListError::none;
         each = each->ai_next) {
        sockaddr_storage address = {};
        std::memcpy(&address, each->ai_addr, each->ai_addrlen);
        if (toIpv6Form(address, network.address)) {
            network.prefixBits = ipv6Bits;
            error = add(network);
        }
    }
    ::freeaddrinfo(found);
    return error;
}

// A network already in the list counts as added and takes no second place. This is checked before
// the capacity, so a duplicate is accepted even when the list is full. Overlapping networks with
// different prefixes are kept side by side.
AllowListError AllowedPeers::add(const AllowedNetwork& network) {
    for (int i = 0; i < count; ++i) {
        if (networks[i].prefixBits == network.prefixBits &&
            samePrefix(networks[i].address, network.address, network.prefixBits)) {
            return AllowListError::none;
        }
    }
    if (count == capacity) {
        return AllowListError::tooMany;
    }
    networks[count++] = network;
    return AllowListError::none;
}

// With no networks stored, every peer is let in, even one of another address family. Otherwise one
// matching network is enough, and their order does not matter.
bool AllowedPeers::allows(const sockaddr_storage& peer) const {
    if (count == 0) {
        return true;
    }
    std::uint8_t address[16];
    if (!toIpv6Form(peer, address)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (samePrefix(networks[i].address, address, networks[i].prefixBits)) {
            return true;
        }
    }
    return false;
}

void peerAddressText(const sockaddr_storage& peer, char (&text)[peerTextSize]) {
    std::uint8_t address[16];
    const char* shown = nullptr;
    if (toIpv6Form(peer, address)) {
        in6_addr ipv6 = {};
        std::memcpy(&ipv6, address, sizeof ipv6);
        // A mapped address is printed from its last four bytes, so an IPv4 peer reads the same
        // whether it came through an IPv4 or a dual-stack socket.
        shown = IN6_IS_ADDR_V4MAPPED(&ipv6)
                    ? ::inet_ntop(AF_INET, address + mappedOffset, text, peerTextSize)
                    : ::inet_ntop(AF_INET6, address, text, peerTextSize);
    }
    // Reached for another address family or when inet_ntop fails, so `text` holds a string in
    // every case.
    if (shown == nullptr) {
        std::strcpy(text, "an unknown address");
    }
}

}  // namespace wire
