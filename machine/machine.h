// The whole machine the program runs on, created once at start-up from the
// host options: the I/O bus with the chip and its link, the two screens, the
// keyboard, the user's front end and the idle wait.
#pragma once

#include <memory>

#include "machine/chip.h"
#include "machine/frontend.h"
#include "machine/host_options.h"
#include "machine/keyboard.h"
#include "machine/loop_link.h"
#include "machine/port_bus.h"
#include "machine/screen.h"
#include "machine/terminal.h"

namespace handheld {
class Controller;
}

namespace machine {

class Machine {
  public:
    // A null `frontend` chooses one from the options: ncurses on a terminal,
    // else headless.
    explicit Machine(const HostOptions& options, std::unique_ptr<Frontend> frontend = nullptr);
    ~Machine();

    const HostOptions& options() const { return hostOptions; }
    PortBus& bus() { return *portBus; }
    Chip* chip() { return loopChip.get(); }      // null without a card
    LoopLink* link() { return loopLink.get(); }  // null without a card
    Screen& screen() { return biosScreen; }
    Terminal& terminal() { return terminalScreen; }
    Keyboard& keyboard() { return machineKeyboard; }
    Frontend& frontend() { return *userFrontend; }
    // The in-process handheld of the simulated loop, else null.
    handheld::Controller* simulatedHandheld() { return handheld.get(); }

    bool terminalScreenActive() const { return terminalActive; }
    void useTerminalScreen(bool terminal);

    // Waits a few milliseconds at most for key or link input.
    void waitForInput(int timeout_ms);

  private:
    HostOptions hostOptions;
    Screen biosScreen;
    Terminal terminalScreen;
    Keyboard machineKeyboard{terminalScreen};
    std::unique_ptr<handheld::Controller> handheld;
    std::unique_ptr<LoopLink> tracedLink;  // the link under a trace
    std::unique_ptr<LoopLink> loopLink;
    std::unique_ptr<Chip> loopChip;
    std::unique_ptr<PortBus> portBus;
    std::unique_ptr<Frontend> userFrontend;
    std::unique_ptr<IdleHandler> idleWait;
    bool terminalActive = false;
};

}  // namespace machine
