// What every fuzz target stands on: a fresh directory for the run's files,
// a machine without a card whose console output is recorded, attached to the
// platform, and a peer behind the card's ports that plays the handheld's part
// of the byte queues. Made once per process; each input starts from the
// program's state as at load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ports.h"

namespace fuzzsupport {

constexpr platform::PortAddress peerBase = 0x1700;

// The handheld's side of the queues: every R1 read the program makes hands
// it what the send queue holds and gives the receive queue what it still
// has to send.
class QueuePeer : public platform::PortSpace {
  public:
    void send(const std::uint8_t* bytes, std::size_t count);
    const std::vector<std::uint8_t>& taken() const { return received; }
    bool allSent() const { return next == incoming.size(); }

    std::uint8_t in(platform::PortAddress address) override;
    void out(platform::PortAddress, std::uint8_t) override {}
    std::uint8_t readMemory(std::uint32_t) override { return 0; }

  private:
    std::vector<std::uint8_t> incoming;
    std::size_t next = 0;
    std::vector<std::uint8_t> received;
};

// One input's run: sets the world up on first use, resets the program's
// state, the recorded console and the keyboard, and works in the world's
// directory until it ends, so that the fuzzer's own paths keep their meaning.
class Input {
  public:
    Input();
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
};

// Removes what earlier inputs left in the world's directory.
void clearWorkingDirectory();

// Aborts the run with a finding that no sanitizer would see.
[[noreturn]] void finding(const char* what);

}  // namespace fuzzsupport
