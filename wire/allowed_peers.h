// The addresses from which a TCP loop takes its previous device, as the user
// lists them: "HOST[,HOST...]", each an IPv4 or IPv6 address, a network by
// its prefix ("192.168.1.0/24", "fd00::/8") or a host name, looked up once
// when the list is read. An empty list lets every address in.
#pragma once

#include <sys/socket.h>

#include <cstdint>

namespace wire {

enum class AllowListError {
    none,
    emptyEntry,
    badPrefix,
    hostBitsSet,
    prefixNeedsAddress,
    unknownHost,
    tooMany,
};

// "prefix must be 0 to 32 bits for IPv4, 0 to 128 for IPv6", ...
const char* allowListErrorText(AllowListError error);

// One network, every address in the IPv6 form: an IPv4 network is its
// IPv4-mapped range (::ffff:a.b.c.d, 96 more prefix bits), so that a peer on
// a dual-stack socket is matched as the IPv4 host it is.
struct AllowedNetwork {
    std::uint8_t address[16] = {};
    int prefixBits = 0;
};

class AllowedPeers {
  public:
    static constexpr int capacity = 32;
    static constexpr int entrySize = 256;

    // Reads the whole list, replacing what was read before. Names are
    // looked up when `lookUpNames`; otherwise only the form of each entry is
    // checked and names add nothing. On an error `failedEntry` holds the
    // entry that caused it.
    AllowListError read(const char* list, bool lookUpNames, char (&failedEntry)[entrySize]);

    // Some addresses are named: the others are refused.
    bool restricts() const { return count > 0; }
    bool allows(const sockaddr_storage& peer) const;

  private:
    AllowListError readEntry(const char* entry, bool lookUpNames);
    AllowListError add(const AllowedNetwork& network);

    AllowedNetwork networks[capacity];
    int count = 0;
};

// The peer's address as text, an IPv4-mapped IPv6 one as plain IPv4.
constexpr int peerTextSize = 64;
void peerAddressText(const sockaddr_storage& peer, char (&text)[peerTextSize]);

}  // namespace wire
