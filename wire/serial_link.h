// A real loop through the USB serial bridge: the handheld stays the loop's
// controller, the bridge hands every frame of the loop to the PC, and the PC
// sends back one frame for each, as on the TCP loop. The line is raw 8N1
// without flow control; the rate is given or found by trying the bridge's
// rates until the start command is answered. A lost line is opened again
// every second. No frame is dropped for a bridge that stops reading: the
// loop's next frame waits in the line, as on TCP. Never blocks, except for
// the goodbye to the bridge on close.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>

#include "wire/bridge_bytes.h"
#include "wire/loop_link.h"

namespace wire {

class SerialLink : public LoopLink {
  public:
    static constexpr int supportedBauds[] = {230400, 115200, 9600};
    static constexpr int deviceNameSize = 256;

    struct Settings {
        const char* device = "";
        int baud = 0;  // 0: try the supported rates in turn
        // How long the bridge may take to answer a command.
        int answerWait_ms = 1000;
        // How often a line that cannot be opened, or was lost, is tried.
        int retry_ms = 1000;
    };

    static bool baudSupported(int baud);
    // The line speed of a supported rate.
    static speed_t speedOf(int baud);

    explicit SerialLink(const Settings& settings);
    ~SerialLink() override;

    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    bool receive(Frame& frame) override;
    void send(Frame frame) override;
    void idle() override;
    int nextTurn_ms() const override;
    int waitHandles(int* handles, int capacity) const override;
    int writeHandles(int* handles, int capacity) const override;
    void describe(char* text, int size) const override;

    // The bridge answered both start commands: the loop's frames flow.
    bool up() const { return state == State::up; }
    int baud() const { return supportedBauds[rateIndex]; }

  private:
    enum class State { closed, starting, identifying, up };
    using Clock = std::chrono::steady_clock;

    void tryOpen();
    bool setRate();
    void sendCommand(Frame command, State next);
    bool takeAnswer(Frame command);
    void nextRate();
    void readInput();
    bool outputHeld() const;
    bool readPaused() const;
    void write(const std::uint8_t* bytes, int count);
    void flush();
    void lose(int error);
    void disconnect();

    char device[deviceNameSize] = {};
    int fixedBaud = 0;
    std::chrono::milliseconds answerWait;
    std::chrono::milliseconds retryInterval;

    int line = -1;
    termios savedLine = {};
    State state = State::closed;
    int rateIndex = 0;
    Clock::time_point deadline = {};
    int lastError = 0;

    bridge::Encoder encoder;
    bridge::Decoder decoder;
    bridge::ByteForm answerForm = bridge::ByteForm::sevenBit;
    // After a command from the loop the bridge answers the RFC that follows
    // it; the PC's device still sees an RFC, and its answer stays home.
    bool commandOut = false;
    bool rfcDue = false;
    bool rfcAnswerDue = false;

    std::uint8_t inBuffer[4096] = {};
    int inStart = 0;
    int inEnd = 0;
    std::uint8_t outBuffer[4096] = {};
    int outStart = 0;
    int outEnd = 0;
};

}  // namespace wire
