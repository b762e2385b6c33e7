// The front end without a terminal: keys come from the machine's keyboard as
// a test or script puts them there, or from a host handle (standard input)
// that carries what a terminal's keys send; the screen is read from the
// model. With `mirrorOutput` the console output also goes to standard output
// as plain text, for a script to read: the characters and line ends the
// screen shows, without its control sequences, line ends as plain line
// feeds; each message and each dialogue line that the console places over
// the screen stands once on a line of its own.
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
    void consoleOutput(std::uint8_t byte, machine::ShownAs shown) override;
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
    void endLine();
    void releasePlaced();
    void takePlaced(std::uint8_t byte);
    bool placedIs(const char* text) const;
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
    bool lineEndHeld = false;
    bool placing = false;  // the text comes from placed output
    // Placed text ended, and the running output has shown nothing since.
    bool afterPlaced = false;
    // Placed text held back, so that a message placed in the output is
    // mirrored once, as every message is.
    static constexpr int placedSize = 256;
    bool placedHeld = false;
    char placedText[placedSize] = {};
    int placedLength = 0;
    std::FILE* progressStream = nullptr;
    bool unflushed = false;  // mirrored output not yet flushed
};

}  // namespace frontend
