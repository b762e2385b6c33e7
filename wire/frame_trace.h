// A link that writes every frame in and out of another link to a text file,
// with its direction, class, byte and mnemonic.
#pragma once

#include <cstdio>

#include "wire/loop_link.h"

namespace wire {

class TracedLink : public LoopLink {
  public:
    // When the file cannot be written, passes frames on untraced and says so
    // in its description; `writing` and `openError` tell the owner.
    TracedLink(LoopLink& inner, const char* path);
    ~TracedLink() override;

    TracedLink(const TracedLink&) = delete;
    TracedLink& operator=(const TracedLink&) = delete;

    bool receive(Frame& frame) override;
    void send(Frame frame) override;
    void idle() override;
    int waitHandles(int* handles, int capacity) const override;
    void describe(char* text, int size) const override;

    bool writing() const { return file != nullptr; }
    // The errno of the failed open, 0 while writing.
    int openError() const { return error; }

    // One trace line, without its line end: "in  421 CMD LAD 1".
    static void formatLine(const char* direction, Frame frame, char* text, int size);

  private:
    void trace(const char* direction, Frame frame);

    LoopLink& inner;
    std::FILE* file = nullptr;
    int error = 0;
};

}  // namespace wire
