// The USB serial bridge, emulated: the PC's side of its line is a
// pseudo-terminal, and the loop's frames come from, and go on to, a loop link
// (a TCP loop whose controller is any handheld). It speaks the bridge's side
// of the line: the start commands and their answers, the byte forms, the
// acknowledgement of high bytes at 9600 baud, and the RFC it answers itself
// after each command. It hears the PC only at its own rate, as a real line
// does, and hands it the loop's frames once both start commands are in.
#pragma once

#include <cstdint>

#include "wire/bridge_bytes.h"
#include "wire/loop_link.h"

namespace bridge {

class BridgeEmulator {
  public:
    static constexpr int pathSize = 256;

    struct Settings {
        int baud = 230400;
        wire::bridge::ByteForm form = wire::bridge::ByteForm::sevenBit;
        // When set, a symbolic link by this name points at the line, and is
        // moved to a new line by reopen().
        const char* linkPath = "";
    };

    BridgeEmulator(wire::LoopLink& loop, const Settings& settings);
    ~BridgeEmulator();

    BridgeEmulator(const BridgeEmulator&) = delete;
    BridgeEmulator& operator=(const BridgeEmulator&) = delete;

    // The line could be made; linePath() names the PC's end of it.
    bool opened() const { return master >= 0; }
    const char* linePath() const;
    // Moves what can move: bytes from the PC, frames from the loop. True when
    // something moved.
    bool step();
    // The host handles that bring work: the line and the loop link's own.
    int waitHandles(int* handles, int capacity) const;

    // The line unplugged, and a new one in its place.
    void hangUp();
    bool reopen();

    bool started() const { return pcStarted; }
    bool identifyPassed() const { return passIdentify; }
    long framesRelayed() const { return relayed; }

  private:
    bool openLine();
    bool atOurRate() const;
    void fromPc(const std::uint8_t* bytes, int count);
    void command(wire::Frame frame);
    void toPc(wire::Frame frame);
    void writeLine(const std::uint8_t* bytes, int count);

    wire::LoopLink& loop;
    Settings settings;
    char slavePath[pathSize] = {};
    char linkName[pathSize] = {};
    int master = -1;
    // Held open so the line's settings can be read and the PC may close and
    // open it again without hanging it up.
    int slave = -1;

    wire::bridge::Encoder encoder;
    wire::bridge::Decoder decoder;
    bool pcStarted = false;
    bool passIdentify = false;
    bool awaitingAnswer = false;
    bool afterCommand = false;
    long relayed = 0;
};

}  // namespace bridge
