// The front end without a terminal: keys come from the machine's keyboard as
// a test or script puts them there, or from a host handle (standard input)
// that carries what a terminal's keys send; the screen is read from the
// model. With `mirrorOutput` every byte of DOS console output also goes to
// standard output, line ends as plain line feeds, and so does each message
// line, on a line of its own.
#pragma once

#include <cstdio>

#include "frontend/frontend.h"
#include "frontend/key_sequences.h"

namespace frontend {

class HeadlessFrontend : public Frontend {
  public:
    // Keys only as a test puts them into the keyboard.
    explicit HeadlessFrontend(bool mirrorOutput);
    // Also the keys read from `keyHandle`, decoded as a terminal sends them;
    // they wait while a transfer runs, as a person's typing would. At its end
    // a waiting read ends the program.
    HeadlessFrontend(bool mirrorOutput, int keyHandle);

    // Progress lines go to `stream` (standard error for the program).
    void reportProgressTo(std::FILE* stream) { progressStream = stream; }

    void pollInput(machine::Devices& devices) override;
    int inputHandle() const override;
    bool takesInput() const override;
    int nextLook_ms() const override;
    void keysExhausted() override;
    bool inputEnded() const override;
    bool keysWaitForTransfers() const override { return typedFromHandle; }
    void consoleOutput(std::uint8_t byte) override;
    void messageShown(const char* text) override;
    void progressLine(const char* text) override;
    void present(machine::Devices& devices, const char* loopStatus) override;
    bool showsStatus() const override { return false; }
    bool outdated(machine::Devices& devices, const char* loopStatus) override;
    void suspend() override;
    void resume(machine::Devices& devices, const char* loopStatus) override;
    void finish(machine::Devices& devices) override;

  private:
    void mirror(std::uint8_t byte);
    void press(machine::Devices& devices, const machine::HostKey* keys, int count);

    bool mirrorOutput;
    bool typedFromHandle = false;
    int keyHandle = -1;
    bool hostInputEnded = false;
    // The keyboard pollInput() fills, to tell whether it has room.
    const machine::Keyboard* keyboardFilled = nullptr;
    KeySequences sequences;
    // When the last byte came, so that an Esc alone is a key after a while.
    std::uint32_t lastByte_ms = 0;
    bool carriageReturnHeld = false;
    bool lineOpen = false;  // the mirror's last byte was not a line feed
    std::FILE* progressStream = nullptr;
    bool unflushed = false;  // mirrored output not yet flushed
};

}  // namespace frontend
