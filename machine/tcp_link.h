// The virtual loop over TCP: frames from the previous device arrive on the one
// connection accepted at the listening address, frames for the next device go
// out on a connection made lazily, and made again after a loss. Each frame is
// two bytes, high byte first. Never blocks.
#pragma once

#include <cstdint>

#include "machine/loop_link.h"

namespace machine {

class TcpLink : public LoopLink {
public:
    // Listens at once; connects out when the first frame is sent.
    TcpLink(const char* listenAddress, std::uint16_t listenPort, const char* outHost,
            std::uint16_t outPort);
    ~TcpLink() override;

    bool receive(Frame& frame) override;
    void send(Frame frame) override;
    void idle() override;
    int waitHandles(int* handles, int capacity) const override;
    void describe(char* text, int size) const override;
};

}  // namespace machine
