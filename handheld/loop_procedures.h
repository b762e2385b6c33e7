// The handheld's loop procedures, each a plan of steps for the step engine:
// set-up, the service poll, showing display text, reading a file from a
// talker, sending a file to a listener, and asking the PC for a service.
#pragma once

#include <cstdint>

#include "handheld/display_out.h"
#include "handheld/file_store.h"
#include "handheld/step_engine.h"

namespace handheld {

// The length of an idle tick as the hosts pace them.
constexpr int tickLength_ms = 10;

// Counts of idle ticks (idle() calls) that pace the controller, and how long
// it waits for a file.
//
// The handheld waits as a real one does: a device that holds a frame (a PC
// with a prompt open or a program running) is waited for. The loop is set up
// again only when it is really gone: a link lost (Controller::linkLost), a
// set-up that nothing answers, or a long silence while nothing is asked of
// the PC.
struct Timing {
    // A set-up frame that stays away this long: nothing answers the set-up.
    int answerTimeout = 200;
    // A set-up that failed, or found no PC, is tried again after this.
    int setUpRetry = 20;
    // Once the loop is set up, a frame that stays away this long while no
    // command waits for an answer: the loop is gone (see tick() for how it
    // is set up again). 0: never. While a command's procedure runs, its
    // frames are waited for however long.
    int silence = 3000;
    // A file read gives up when its talker has answered SDA with nothing
    // for this long (a few asked in each tick): a PC reading a big file
    // before it sends takes a while.
    int fileWait_ms = 30000;
    // The clock that measures it, milliseconds that may wrap; null: the
    // idle ticks, tickLength_ms each, so that a stepped run repeats.
    std::uint32_t (*clock_ms)() = nullptr;
    // The PC's status is asked this often, to notice a PC that lost its
    // address; 0: only on a service request.
    int presenceCheck = 100;
    // On the built-in loop the simulated handheld is its own user too: when
    // the PC's status shows it offering its set-up file (F3 there), it types
    // what the PC asks for.
    bool followSetUpOffer = true;
};

// What the procedures tell the command shell.
class LoopReport {
  public:
    virtual ~LoopReport() = default;
    virtual void note(const char* text) = 0;
    // A key read from the PC at `address`; false when there is no room.
    virtual bool keyRead(std::uint8_t key) = 0;
    virtual void keysRead(int address, const std::uint8_t* keys, int count) = 0;
    // Set-up found a PC.
    virtual void loopReady() = 0;
    // A procedure that a command started has ended; `error` is null when it
    // succeeded.
    virtual void finished(const char* error) = 0;
    // What was under way and planned is given up.
    virtual void lost() = 0;
};

struct LoopState {
    static constexpr int maxDevices = 30;
    static constexpr int deviceIdSize = 16;

    bool setUp = false;
    bool setUpWanted = true;
    bool clearWithSetUp = true;
    int retryCountdown = 0;
    int devices = 0;
    char deviceIds[maxDevices][deviceIdSize] = {};
    int pc = -1;
    int displayAddress = -1;  // the PC whose keys were read last
    bool remoteHeld = false;
    bool serviceRequested = false;
    int presenceTicks = 0;
    std::uint8_t statusByte = 0;
    // The PC's link mode, from its last status byte.
    std::uint8_t pcLinkMode = 0;
};

// The PC's link mode while it offers its set-up file.
constexpr std::uint8_t linkModeSetUpOffer = 4;

// The PC's services, by the secondary address of the DDL or DDT that asks.
namespace service {
constexpr std::uint8_t upload = 0;
constexpr std::uint8_t printerOn = 1;
constexpr std::uint8_t printerOff = 2;
constexpr std::uint8_t hostCommand = 3;
constexpr std::uint8_t selectLoop = 4;
constexpr std::uint8_t displayLog = 5;
constexpr std::uint8_t download = 0;
}  // namespace service

class LoopProcedures : public StepPlanner {
  public:
    LoopProcedures(const Timing& timing, FileStore& files, DisplayOut& display, LoopReport& report);

    void reset();
    StepEngine& engine() { return steps; }
    const StepEngine& engine() const { return steps; }
    const LoopState& state() const { return loop; }
    const Timing& pace() const { return timing; }

    // An idle tick: time-outs, the retry count-down and the presence check.
    void tick();
    // Gives up what is under way and sets the loop up again.
    void lose(const char* reason);
    // A command's procedure is under way: something is asked of a device.
    bool asking() const { return commandUnderWay; }

    // The loop's own work.
    void setUpAgain();
    // Sets the loop up again without the interface clear, which would end a
    // transfer that a PC holds ready.
    void addressAgain();
    // A link was lost: whatever the devices were doing is cleared.
    void setUpAfterLoss() {
        setUpAgain();
        loop.clearWithSetUp = true;
    }
    bool setUpDue() const { return loop.setUpWanted && loop.retryCountdown == 0; }
    void planSetUp();
    bool servicePollDue() const { return loop.serviceRequested; }
    void planServicePoll();
    void planIdentify();
    void planDisplay();

    // Files: a read from a talker, `request` naming it in messages; a file
    // of the store sent to a listener.
    void planFileRead(int address, const char* request);
    void planFileSend(int address, int fileIndex);
    // A pause of `ticks` idle ticks (at most 255) within a command.
    void planPause(int ticks) { add(StepKind::wait, plain, 0, ticks); }

    // The PC's services, asked of the PC at `pc`.
    void planUpload(int pc, int fileIndex, const char* dosName);
    void planDownload(int pc, const char* dosName);
    void planServiceLine(int pc, std::uint8_t which, const char* line);
    void planPrinter(int pc, bool on);
    void planDeviceClear();
    void planSelectedDeviceClear(int pc);
    void planRemote(int pc);
    void planLocal();

    // StepPlanner.
    void sent(const Step& step, wire::Frame returned) override;
    void talkByte(const Step& step, std::uint8_t byte, int index) override;
    void talked(const Step& step, bool answered, int count) override;
    int streamByte(const Step& step, int index) override;
    void decide(const Step& step) override;
    void serviceRequested() override { loop.serviceRequested = true; }
    void frameLost() override;

  private:
    enum Purpose : std::uint8_t {
        plain,
        addressing,   // send: AAD, the device count comes back
        poll,         // send: IDY, the service request comes back
        identity,     // talk: SDI
        status,       // talk: SST
        keys,         // talk: SDA, the PC's keys
        fileIn,       // talk: SDA, a file
        displayText,  // stream
        lineText,
        fileOut,
        setUpDone,  // decide
        fileDone,
        commandDone,
        localDone,
    };
    struct FileRead {
        std::uint8_t header[headerSize] = {};
        std::int32_t received = 0;
        std::int32_t expected = 0;
        bool storing = false;
        bool notFound = false;
        bool answered = true;
        int address = 0;
        int emptyRounds = 0;
        std::uint32_t quietSince_ms = 0;  // the first empty answer since data came
        char request[96] = "";            // the name asked for, for messages
    };

    // A command's procedure starts; its end is reported once.
    void begin() { commandUnderWay = true; }
    void end(const char* error);
    void add(StepKind kind, Purpose purpose = plain, wire::Frame frame = 0, int address = 0) {
        steps.add(kind, purpose, frame, address);
    }
    void addCommand(std::uint8_t byte) { steps.addCommand(byte); }
    void planLine(const char* text);
    void retrySetUp();
    void gateDisplay();
    void addressed(wire::Frame returned);
    void setUpFinished();
    void planStatus(int address);
    void statusRead(int address, bool answered);
    void fileByte(std::uint8_t byte);
    bool fileComplete() const;
    void fileRound(bool answered, int count);
    void fileFinished();
    void note(const char* format, ...) __attribute__((format(printf, 2, 3)));
    std::uint32_t now_ms() const;

    Timing timing;
    FileStore& files;
    DisplayOut& display;
    LoopReport& report;
    StepEngine steps{*this};
    LoopState loop;
    FileRead read;
    char lineOut[96] = "";
    int sendIndex = -1;  // the store's file being sent
    bool commandUnderWay = false;
    std::uint32_t ticksSoFar = 0;
    std::uint8_t roundKeys[256] = {};
};

}  // namespace handheld
