// A link that writes every frame in and out of another link to a text file,
// with its direction, class, byte and mnemonic.
#pragma once

#include "machine/loop_link.h"

namespace machine {

class TracedLink : public LoopLink {
public:
    TracedLink(LoopLink& inner, const char* path);
    ~TracedLink() override;

    bool receive(Frame& frame) override;
    void send(Frame frame) override;
    void idle() override;
    int waitHandles(int* handles, int capacity) const override;
    void describe(char* text, int size) const override;
};

}  // namespace machine
