// The trace is line buffered, so a crash or a kill leaves every frame that
// was handled readable.
#include "wire/frame_trace.h"

#include <cerrno>
#include <cstring>

namespace wire {

TracedLink::TracedLink(LoopLink& innerLink, const char* path) : inner(innerLink) {
    file = std::fopen(path, "w");
    if (file == nullptr) {
        error = errno;
        return;
    }
    std::setvbuf(file, nullptr, _IOLBF, BUFSIZ);
}

TracedLink::~TracedLink() {
    if (file != nullptr) {
        std::fclose(file);
    }
}

void TracedLink::formatLine(const char* direction, Frame frame, char* text, int size) {
    char mnemonic[64];
    describeFrame(frame, mnemonic, sizeof mnemonic);
    std::snprintf(text, static_cast<std::size_t>(size), "%-3s %03X %s", direction,
                  static_cast<unsigned>(frame & frameMask), mnemonic);
}

void TracedLink::trace(const char* direction, Frame frame) {
    if (file == nullptr) {
        return;
    }
    char line[96];
    formatLine(direction, frame, line, sizeof line);
    std::fprintf(file, "%s\n", line);
}

bool TracedLink::receive(Frame& frame) {
    if (!inner.receive(frame)) {
        return false;
    }
    trace("in", frame);
    return true;
}

void TracedLink::send(Frame frame) {
    trace("out", frame);
    inner.send(frame);
}

void TracedLink::idle() {
    inner.idle();
}

int TracedLink::waitHandles(int* handles, int capacity) const {
    return inner.waitHandles(handles, capacity);
}

void TracedLink::describe(char* text, int size) const {
    inner.describe(text, size);
    if (file == nullptr) {
        const std::size_t used = std::strlen(text);
        const char suffix[] = ", trace: cannot write";
        if (used + sizeof suffix <= static_cast<std::size_t>(size)) {
            std::memcpy(text + used, suffix, sizeof suffix);
        }
    }
}

}  // namespace wire
