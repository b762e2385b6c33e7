// Connections the TCP loop refused for their address, said on the status
// line and on standard error at most once a second, so that a scan of the
// port cannot flood the terminal: those that come meanwhile are counted and
// said with the next note.
#pragma once

#include <cstdint>
#include <cstdio>

namespace host {

class RefusalNote {
  public:
    static constexpr std::uint32_t interval_ms = 1000;

    // `refused` connections so far, the last from `lastPeer`: those not yet
    // noted are, once the last note is old enough; to `out` unless null.
    void update(std::uint32_t now_ms, long refused, const char* lastPeer, std::FILE* out);
    // Milliseconds until refusals not yet noted may be; -1: none wait.
    int nextNote_ms(std::uint32_t now_ms, long refused) const;
    // For the status line; "" until a connection was refused.
    const char* statusText() const { return status; }

  private:
    long noted = 0;
    std::uint32_t lastNote_ms = 0;
    char status[96] = "";
};

}  // namespace host
