// The simulated handheld: a loop controller that behaves on the loop as the
// handheld does. Its behaviour is laid out at the top of controller.cpp.
#pragma once

#include <cstdint>

#include "handheld/file_store.h"
#include "handheld/line_editor.h"
#include "handheld/ring.h"
#include "wire/loop_link.h"

namespace handheld {

// What the controller tells its user besides the display; the standalone
// program prints it.
class Observer {
  public:
    virtual ~Observer() = default;
    // The keys read from the device at `address` in one read.
    virtual void keysRead(int address, const std::uint8_t* keys, int count) = 0;
    // Every byte of display output, also while no PC can show it.
    virtual void displayed(std::uint8_t byte) = 0;
    // A line about the loop: set-up, transfers, failures.
    virtual void note(const char* text) = 0;
};

// Counts of idle ticks (idle() calls) that pace the controller.
struct Timing {
    // Without any frame for this long, the frame out is taken as lost and
    // the loop is set up again.
    int answerTimeout = 200;
    // A set-up that failed, or found no PC, is tried again after this.
    int setUpRetry = 20;
    // A file read gives up after this many empty answers to SDA in a row
    // (one per tick).
    int emptyReads = 50;
    // The PC's status is asked this often, to notice a PC that lost its
    // address; 0: only on a service request.
    int presenceCheck = 0;
};

class Controller : public wire::LoopPeer {
  public:
    static constexpr int maxDevices = 30;
    static constexpr int deviceIdSize = 16;

    Controller();
    explicit Controller(const Timing& timing);

    // As constructed: nothing sent, the sample files in the store.
    void reset();
    void setObserver(Observer* newObserver) { observer = newObserver; }

    void frameArrived(wire::Frame frame) override;
    bool nextFrame(wire::Frame& frame) override;
    void idle() override;
    // Paced by its idle turns, about one each tick.
    int nextTurn_ms() const override { return idleTick_ms; }
    static constexpr int idleTick_ms = 10;

    // Its own keyboard: keys as the PC sends them (0x0D is Enter), and a
    // whole line followed by Enter.
    void typeKeys(const char* keys);
    void typeLine(const char* line);

    // Scripting for tests: display text for the PC (sent as LAD, data,
    // UNL), and any frames, each sent when the one before has come back or,
    // for SDA, SST, SDI and SAI, when the talker has ended with ETO or ETE.
    // Script frames go before anything else the controller has to do.
    void showText(const char* text);
    void sendFrames(const wire::Frame* frames, int count);
    // Something is being sent, or waits to be.
    bool busy() const;

    // Every frame that reached the controller; the frames that reached it
    // while a script frame was out; the keys read from the PC.
    const Log<wire::Frame, 4096>& framesReceived() const { return frameLog; }
    const Log<wire::Frame, 1024>& scriptAnswers() const { return scriptLog; }
    const Log<std::uint8_t, 2048>& keysRead() const { return keyLog; }
    void clearLogs();

    // The state of set-up.
    bool setUpComplete() const { return state.setUp; }
    bool pcFound() const { return state.pc > 0; }
    int pcAddress() const { return state.pc; }
    int deviceCount() const { return state.devices; }
    const char* deviceId(int address) const { return state.deviceIds[address - 1]; }
    bool holdsRemote() const { return state.remoteHeld; }

    FileStore& store() { return files; }
    const FileStore& store() const { return files; }
    const LineEditor& editor() const { return lineEditor; }

  private:
    enum class Kind : std::uint8_t {
        send,     // one frame, done when it is back
        talk,     // a ready frame to the talker; its data until ETO or ETE
        display,  // the display text as data frames
        line,     // the line text as data frames
        file,     // the file being sent, as data frames
        wait,     // until the next idle tick
        decide,   // a decision once the steps before are done
    };
    enum Tag : std::uint8_t {
        plain,
        addressing,  // send: AAD, the device count comes back
        poll,        // send: IDY, the service request comes back
        script,      // send or talk for a test script
        identity,    // talk: SDI
        status,      // talk: SST
        keys,        // talk: SDA, the PC's keys
        fileIn,      // talk: SDA, a file
        setUpDone,   // decide
        fileDone,
        commandDone,
        localDone,
    };
    struct Step {
        Kind kind = Kind::send;
        Tag tag = plain;
        std::uint8_t address = 0;
        wire::Frame frame = 0;
    };

    class DisplayOut : public Display {
      public:
        explicit DisplayOut(Controller& owner) : controller(owner) {}
        void show(std::uint8_t byte) override;
        using Display::show;
        void reset() { escapePending = false; }

      private:
        Controller& controller;
        bool escapePending = false;
    };

    // The engine: steps in plan order, one frame out at a time.
    void schedule();
    void planNext();
    void start(const Step& step);
    void finish();
    void emit(wire::Frame frame);
    void stray(wire::Frame frame);
    void noticeRequest(wire::Frame frame);
    void abandon(const char* reason);
    void retrySetUp();
    void sent(wire::Frame returned);
    void talked(wire::Frame end);
    void talkByte(std::uint8_t byte);
    void streamed();
    void sendStreamByte();
    void decide(Tag tag);
    void add(Kind kind, Tag tag = plain, wire::Frame frame = 0, int address = 0);
    void addCommand(std::uint8_t byte) { add(Kind::send, plain, wire::commandFrame(byte)); }

    // The loop's own work.
    void planSetUp();
    void addressed(wire::Frame returned);
    void setUpFinished();
    void planServicePoll();
    void planStatus(int address);
    void statusRead(int address, bool answered);
    void planFileRead(int address);
    void fileByte(std::uint8_t byte);
    bool fileComplete() const;
    void fileRound(bool answered);
    void fileFinished();

    // The command line.
    void queueKeys(const char* text);
    void processKeys();
    void runCommand(const char* line);
    bool runLoopCommand(const char* word, const char* argument);
    void putCommand(int pc, const char* argument);
    void getCommand(int pc, const char* argument);
    void dosCommand(int pc, const char* argument);
    void loopCommand(int pc, const char* argument);
    void logCommand(int pc, const char* argument);
    void planServiceLine(int pc, std::uint8_t service, const char* line);
    void printerCommand(int pc, const char* argument);
    void deviceClear(int pc, const char* argument);
    void selectedDeviceClear(int pc, const char* argument);
    void remoteCommand(int pc, const char* argument);
    void localCommand(int pc, const char* argument);
    void copyCommand(const char* text);
    void copyTo(const char* name, int address);
    void listCommands();
    void listStore();
    void listDevices();
    bool needPc();
    bool validDevice(int address);
    void planLine(const char* text);
    void planDisplayFlush();
    void show(const char* text) { displayOut.show(text); }
    void showf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void prompt();
    void note(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool displayReachable() const { return state.setUp && !state.remoteHeld; }

    Timing timing;
    Observer* observer = nullptr;
    FileStore files;
    LineEditor lineEditor;
    DisplayOut displayOut{*this};

    Ring<wire::Frame, 64> out;
    Ring<Step, 96> plan;
    Ring<wire::Frame, 512> scriptFrames;
    Ring<std::uint8_t, 4096> displayText;
    Ring<std::uint8_t, 512> pendingKeys;
    Log<wire::Frame, 4096> frameLog;
    Log<wire::Frame, 1024> scriptLog;
    Log<std::uint8_t, 2048> keyLog;
    std::uint8_t roundKeys[256] = {};

    // Everything reset() puts back, besides the queues, logs and store.
    struct State {
        // The step in progress.
        Step current;
        bool active = false;
        bool awaiting = false;  // a frame of the step is out
        int quietTicks = 0;
        int streamIndex = 0;
        int talkCount = 0;
        bool talkerAbandoned = false;  // its frames are still passed on

        // The loop.
        bool started = false;
        bool setUp = false;
        bool setUpWanted = true;
        int retryCountdown = 0;
        int devices = 0;
        char deviceIds[maxDevices][deviceIdSize] = {};
        int pc = -1;
        int displayAddress = -1;  // the PC whose keys were read last
        bool remoteHeld = false;
        bool serviceRequested = false;
        bool pollDue = false;
        int presenceTicks = 0;
        bool atLineStart = true;
        std::uint8_t statusByte = 0;

        // Transfers.
        char lineOut[96] = "";
        int sendIndex = -1;  // the store's file being sent
        std::uint8_t header[headerSize] = {};
        std::int32_t fileReceived = 0;
        std::int32_t fileExpected = 0;
        bool fileStoring = false;
        bool fileNotFound = false;
        bool fileAnswered = true;
        int fileAddress = 0;
        int emptyRounds = 0;
        char fileRequest[96] = "";  // the name asked for, for messages
    };
    State state;
};

}  // namespace handheld
