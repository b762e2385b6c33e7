// The simulated handheld: a loop controller that behaves on the loop as the
// handheld does. Its layers: the step engine (step_engine.h), the loop
// procedures that plan steps (loop_procedures.h), the command shell
// (command_shell.h) and the display (display_out.h). The controller joins
// them and decides what comes next; see the top of controller.cpp.
#pragma once

#include <cstdint>

#include "handheld/command_shell.h"
#include "handheld/display_out.h"
#include "handheld/file_store.h"
#include "handheld/line_editor.h"
#include "handheld/loop_procedures.h"
#include "handheld/observer.h"
#include "handheld/step_engine.h"
#include "wire/loop_link.h"

namespace handheld {

// Work given to the handheld from outside its keyboard, such as a test's
// script of frames.
class Script {
  public:
    virtual ~Script() = default;
    // Asked whenever nothing is under way, before the handheld's own work:
    // adds steps marked `scripted`, false when it has none.
    virtual bool plan(StepEngine& engine) = 0;
    // Some of its work waits to be planned.
    virtual bool pending() const = 0;
    // Every frame that reaches the handheld; `answer`: it came while a
    // scripted step's frame was out.
    virtual void frameArrived(wire::Frame frame, bool answer) = 0;
    // Every key read from a PC.
    virtual void keyRead(std::uint8_t key) = 0;
    // The loop was given up or the handheld reset: planned work is gone.
    virtual void abandoned() = 0;
};

class Controller : public wire::LoopPeer, private LoopReport {
  public:
    static constexpr int maxDevices = LoopState::maxDevices;
    static constexpr int deviceIdSize = LoopState::deviceIdSize;

    Controller();
    explicit Controller(const Timing& timing);

    // As constructed: nothing sent, the sample files in the store.
    void reset();
    void setObserver(Observer* newObserver);
    void setScript(Script* newScript) { script = newScript; }

    void frameArrived(wire::Frame frame) override;
    bool nextFrame(wire::Frame& frame) override;
    void idle() override;
    // Paced by its idle turns, about one each tick.
    int nextTurn_ms() const override { return idleTick_ms; }
    static constexpr int idleTick_ms = tickLength_ms;

    // Its own keyboard: keys as the PC sends them (0x0D is Enter), and a
    // whole line followed by Enter.
    void typeKeys(const char* keys);
    void typeLine(const char* line);
    // A link of the loop went down: what was under way is lost, and the loop
    // is set up again as soon as frames can go round.
    void linkLost();
    // Starts what is due now, after work was given from outside.
    void proceed() { schedule(); }
    // Something is being sent, or waits to be.
    bool busy() const;
    // Command lines that ended with an error.
    int failedCommands() const { return shell.failures(); }

    // The state of set-up.
    bool setUpComplete() const { return loop.state().setUp; }
    bool pcFound() const { return loop.state().pc > 0; }
    int pcAddress() const { return loop.state().pc; }
    int deviceCount() const { return loop.state().devices; }
    const char* deviceId(int address) const { return loop.state().deviceIds[address - 1]; }
    bool holdsRemote() const { return loop.state().remoteHeld; }

    FileStore& store() { return files; }
    const FileStore& store() const { return files; }
    const LineEditor& editor() const { return shell.editor(); }
    DisplayOut& display() { return displayOut; }

  private:
    void schedule();
    void planNext();
    void followSetUpOffer();

    // LoopReport.
    void note(const char* text) override;
    bool keyRead(std::uint8_t key) override;
    void keysRead(int address, const std::uint8_t* keys, int count) override;
    void loopReady() override { shell.loopReady(); }
    void finished(const char* error) override { shell.finished(error); }
    void lost() override;

    Observer* observer = nullptr;
    Script* script = nullptr;
    FileStore files;
    DisplayOut displayOut;
    LoopProcedures loop;
    CommandShell shell{loop, files, displayOut};
    // The first idle turn starts the handheld; each one polls once.
    bool started = false;
    bool pollDue = false;
    bool offerFollowed = false;
};

}  // namespace handheld
