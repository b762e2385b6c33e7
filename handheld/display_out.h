// The handheld's display: every byte written to it is told to the observer,
// and, while a PC can show it, queued to be sent to that PC.
#pragma once

#include <cstdint>

#include "handheld/line_editor.h"
#include "handheld/ring.h"

namespace handheld {

class Observer;

class DisplayOut : public Display {
  public:
    static constexpr int capacity = 4096;

    void reset();
    void setObserver(Observer* newObserver) { observer = newObserver; }
    // Whether a PC can show the text now; text written while none can is
    // seen by the observer only.
    void setOpen(bool canShow);
    bool open() const { return shown; }

    void show(std::uint8_t byte) override;
    using Display::show;
    void showf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Ends the line unless the cursor is at its start.
    void newLine();

    bool atLineStart() const { return lineStart; }
    bool pending() const { return !text.empty(); }
    // The next byte to send, -1 when none waits.
    int take() { return text.empty() ? -1 : text.pop(); }
    void drop() { text.clear(); }

  private:
    Observer* observer = nullptr;
    Ring<std::uint8_t, capacity> text;
    bool shown = false;
    bool lineStart = true;
    bool escapePending = false;
};

}  // namespace handheld
