// A link that writes every frame in and out of another link to a text file,
// with its direction, class, byte and mnemonic.
#pragma once

#include <cstdio>

#include "wire/loop_link.h"

namespace wire {

class TracedLink : public LoopLink {
  public:
    // When the file cannot be written, says so on standard error and passes
    // frames on untraced.
    TracedLink(LoopLink& inner, const char* path);
    ~TracedLink() override;

    TracedLink(const TracedLink&) = delete;
    TracedLink& operator=(const TracedLink&) = delete;

    bool receive(Frame& frame) override;
    void send(Frame frame) override;
    void idle() override;
    int waitHandles(int* handles, int capacity) const override;
    void describe(char* text, int size) const override;

    // One trace line, without its line end: "in  421 CMD LAD 1".
    static void formatLine(const char* direction, Frame frame, char* text, int size);

  private:
    void trace(const char* direction, Frame frame);

    LoopLink& inner;
    std::FILE* file = nullptr;
};

}  // namespace wire
