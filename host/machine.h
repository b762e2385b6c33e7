// The whole machine the program runs on, created once at start-up from the
// host options: the devices, the I/O bus with the chip and its link, the
// simulated handheld on the built-in loop, the user's front end and the idle
// wait. It is the host the platform services act on.
#pragma once

#include <memory>
#include <stdexcept>

#include "frontend/frontend.h"
#include "host/batch_run.h"
#include "host/host_options.h"
#include "host/idle_wait.h"
#include "host/refusal_note.h"
#include "host/transfer_report.h"
#include "machine/devices.h"
#include "machine/port_bus.h"
#include "platform/host.h"
#include "wire/loop_link.h"

namespace handheld {
class Controller;
}

namespace wire {
class TcpLink;
}

namespace host {

// A host option whose value cannot be used, found while the machine is
// built: the program ends with the usage status.
struct SettingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The I/O space of the machine the options ask for: what the profile decides
// and where the card sits.
machine::BusLayout layoutFor(const HostOptions& options);

class Machine : public platform::Host, private IdleParts {
  public:
    // A null `frontend` chooses one from the options: ncurses on a terminal,
    // else headless. Throws SettingError for a trace file it cannot write
    // and for an --allow-from name that cannot be looked up.
    explicit Machine(const HostOptions& options,
                     std::unique_ptr<frontend::Frontend> frontend = nullptr);
    ~Machine() override;

    const HostOptions& options() const { return hostOptions; }
    machine::PortBus& bus() { return *portBus; }
    machine::Chip* chip() { return loopChip.get(); }          // null without a card
    wire::LoopLink* link() { return loopLink.get(); }         // null without a card
    const wire::TcpLink* tcpLoop() const { return tcpLink; }  // null unless the loop is TCP
    machine::Screen& screen() { return machineDevices.screen; }
    machine::Terminal& terminal() { return machineDevices.terminal; }
    machine::Keyboard& keyboard() { return machineDevices.keyboard; }
    frontend::Frontend& frontend() { return *userFrontend; }
    // The in-process handheld of the simulated loop, else null.
    handheld::Controller* simulatedHandheld() { return handheld.get(); }

    bool terminalScreenActive() const { return machineDevices.terminalScreenActive; }
    void useTerminalScreen(bool terminal) { machineDevices.useTerminalScreen(terminal); }

    // The event loop: its idle turns and timers.
    IdleWait& idle() { return *idleWait; }
    // The loop, the PC's address and remote or local, for the status line.
    void describeLoop(char* text, int size) const;
    // The program ends: the last screen stays on the user's terminal.
    void finish();
    // The PC has its loop address.
    bool loopUp() const;
    // The status the process ends with: a batch run's or an end at the end
    // of input's when they decided it, else the program's own.
    int exitStatus(int programStatus) const;

    machine::Devices& devices() override { return machineDevices; }
    machine::PortSpace& ports() override { return *restingPorts; }
    const char* printerSetting() const override { return hostOptions.printer; }
    // With --no-commands, and beyond loopback without --allow-commands.
    bool refusesLoopCommands() const override { return commandsRefused; }
    platform::TextForm textForm() const override { return hostOptions.text; }
    void takeKeys() override;
    bool waitForKeys() override;
    void waitForInput(int handle) override;
    void giveUpBy(std::uint32_t deadline_ms) override;
    void consoleOutput(std::uint8_t byte) override;
    void messageShown(std::int16_t level, const char* text) override;
    void present() override;
    void suspendTerminal() override;
    void resumeTerminal() override;

  private:
    // What the host does between the program's steps: the transfer report,
    // the keys a script typed ahead, the batch run (only at a key read, where
    // it may abort a transfer) and the end at the end of input.
    void attend(bool atKeyRead);
    void endAtEndOfInput(std::uint32_t now_ms, bool up);
    // A transfer a script's keys started that makes no progress for the
    // timeout ends the run, as a batch transfer does.
    void watchScriptedTransfer(std::uint32_t now_ms, bool atKeyRead);
    void noteRefusals(std::uint32_t now_ms);
    frontend::Frontend& waitingFrontend() override { return *userFrontend; }
    machine::Devices& waitingDevices() override { return machineDevices; }
    wire::LoopLink* waitingLink() override { return loopLink.get(); }
    // The transfer in hand, then the loop.
    void statusLine(char* text, int size) const override;
    bool keysWaiting() const override;
    int nextLook_ms() const override;
    int endHandle() const override;
    void endRequested() override;

    HostOptions hostOptions;
    machine::Devices machineDevices;
    std::unique_ptr<handheld::Controller> handheld;
    std::unique_ptr<wire::LoopLink> tracedLink;  // the link under a trace
    std::unique_ptr<wire::LoopLink> loopLink;
    wire::TcpLink* tcpLink = nullptr;  // the TCP loop inside loopLink
    bool commandsRefused = false;
    RefusalNote refusalNote;
    std::FILE* refusalOut = nullptr;  // null while the screen is on standard error
    std::unique_ptr<machine::Chip> loopChip;
    std::unique_ptr<machine::PortBus> portBus;
    std::unique_ptr<frontend::Frontend> userFrontend;
    std::unique_ptr<IdleWait> idleWait;
    TransferReport transferReport;
    BatchRun batchRun;
    std::uint32_t start_ms;
    std::uint32_t busy_ms;
    int endStatus = -1;
    std::uint32_t watchedSerial = 0;
    std::int32_t watchedBytes = 0;
    std::uint32_t progress_ms = 0;
    std::unique_ptr<RestingPorts> restingPorts;
};

}  // namespace host
