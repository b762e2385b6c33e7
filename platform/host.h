// What the platform services need of the program's host: the devices, and
// the user's terminal behind them. host/ implements it and attaches it for
// the program's run; a test attaches its own.
#pragma once

#include <cstdint>

#include "machine/devices.h"
#include "machine/port_space.h"
#include "platform/attachment.h"
#include "platform/dos_files.h"

namespace platform {

class Host {
  public:
    virtual ~Host() = default;

    virtual machine::Devices& devices() = 0;
    virtual machine::PortSpace& ports() = 0;
    // The printer setting: a path, "|COMMAND", or "" for the default.
    virtual const char* printerSetting() const = 0;
    // Programs are not run for the loop's command service.
    virtual bool refusesLoopCommands() const { return false; }
    // The form of the text files written from the handheld's.
    virtual TextForm textForm() const { return TextForm::dosLines; }

    // Keys the user pressed so far go into the keyboard, without waiting.
    virtual void takeKeys() = 0;
    // Waits until a key may have come. False when none can come any more.
    virtual bool waitForKeys() = 0;
    // Waits until `handle` (a child's output) has input or is closed,
    // serving the machine meanwhile.
    virtual void waitForInput(int handle) = 0;
    // A wait of the program gives up at `deadline_ms` (on the clock of
    // platform::elapsedMilliseconds): the host does not sleep past it.
    virtual void giveUpBy(std::uint32_t deadline_ms) = 0;
    // Every byte of DOS console output, after the screen has taken it.
    virtual void consoleOutput(std::uint8_t byte) = 0;
    // The text of a message the console put on its message line.
    virtual void messageShown(std::int16_t level, const char* text) {
        (void)level;
        (void)text;
    }
    // The user's terminal shows the screen as it is now.
    virtual void present() = 0;
    // The real terminal goes to a program run by DOS, and comes back.
    virtual void suspendTerminal() = 0;
    virtual void resumeTerminal() = 0;
};

Host& attachedHost();

// Attaches a host, and its port space, for this object's lifetime.
class HostAttachment {
  public:
    explicit HostAttachment(Host& host) : hostAttachment(host), portAttachment(host.ports()) {}

  private:
    Attachment<Host> hostAttachment;
    Attachment<machine::PortSpace> portAttachment;
};

}  // namespace platform
