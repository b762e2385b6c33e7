// The machine's event loop. Whenever the program waits (it has polled the
// chip quietly for a while, it awaits a key, a program it runs has not
// written yet) the host takes one idle turn: it draws the screen if a drawing
// is due, waits in one poll(2) on every handle that can bring work until one
// has input or the next timer is due, and gives the link (the simulated
// handheld, a socket) its turn. Nothing wakes it periodically.
#pragma once

#include <chrono>
#include <cstdint>

#include "frontend/frontend.h"
#include "host/host_options.h"
#include "machine/devices.h"
#include "machine/port_bus.h"
#include "machine/port_space.h"
#include "wire/loop_link.h"

namespace host {

// What an idle turn needs of its machine.
class IdleParts {
  public:
    virtual ~IdleParts() = default;
    virtual frontend::Frontend& waitingFrontend() = 0;
    virtual machine::Devices& waitingDevices() = 0;
    virtual wire::LoopLink* waitingLink() = 0;  // null without a card
    // The status line text.
    virtual void statusLine(char* text, int size) const = 0;
    // Milliseconds until the machine has something of its own to look at
    // (a timeout, a progress line); -1: nothing.
    virtual int nextLook_ms() const { return -1; }
    // The machine holds keys that a read of the program would take (held
    // keys do not count): work, like a frame that arrived.
    virtual bool keysWaiting() const { return false; }
    // A handle that becomes readable when the program is to end (a signal
    // came), or -1; endRequested() is called when a wait finds it so.
    virtual int endHandle() const { return -1; }
    virtual void endRequested() {}
};

class IdleWait {
  public:
    using Clock = std::chrono::steady_clock;

    // Quiet R1 reads in a row (no frame moved, no work done) after which
    // the program is taken to wait for the loop. A pass of the program reads
    // R1 twice, so a pass that found nothing and the start of the next end
    // in a wait: every pass more is work on every frame.
    static constexpr int quietReadsPerTurn = 3;
    // A program at work gets a turn that does not wait after this many port
    // reads (stepped time) or this long (real time, the clock read once in
    // busyClockReads reads), so that keys, sockets and the simulated
    // handheld are still served.
    static constexpr int busyReadsPerTurn = 256;
    static constexpr auto busyInterval = std::chrono::milliseconds(2);
    static constexpr int busyClockReads = 64;
    // While changes stream, the terminal is drawn at most this often.
    static constexpr auto drawInterval = std::chrono::milliseconds(20);
    // Keys are looked for this often while the program is too busy to wait.
    static constexpr auto keyLookInterval = std::chrono::milliseconds(5);
    // Keys waiting in the machine keep the turns from sleeping while the
    // program reads the keyboard: it looks at it at least every 200 passes
    // of a transfer's wait, two chip reads a pass, and a turn comes every
    // quietReadsPerTurn of them. A program that has not looked for twice
    // that long (a key code waiting for room in the send queue, a DOS
    // program running) leaves its keys waiting, and the turns may sleep.
    static constexpr int keyLookReads = 200 * 2;
    static constexpr int keyLookTurns = 2 * keyLookReads / quietReadsPerTurn;

    IdleWait(IdleParts& parts, Time time);

    // One idle turn. With `handle` (a child's output) it also wakes when that
    // has input, and tells so.
    bool turn(int handle = -1);
    // After each port read: a turn once the chip has read quiet long enough
    // (true then: what the wait brought is for a read of R1 to show), and
    // now and then one that does not wait while the program is at work.
    bool afterPortRead();
    // Draws now if something changed and the last drawing is old enough,
    // else leaves it to a timer.
    void drawIfDue();
    // A wait of the program gives up at `deadline`: no idle turn sleeps past
    // it.
    void wakeBy(Clock::time_point deadline);
    // The user's terminal may have keys: a turn found input on it, or the
    // program has gone without turns for a while. Cleared by asking.
    bool keysMayWait();
    // The program looked at the keyboard.
    void keysLookedAt() { turnsSinceKeyLook = 0; }

    // Idle turns taken so far.
    long turns() const { return turnCount; }
    Time time() const { return timeKind; }

  private:
    // A turn; it waits only when `mayWait`.
    bool serve(bool mayWait, int handle);
    int waitTimeout_ms(Clock::time_point now) const;
    // Keys wait in the machine for a program that reads them.
    bool keysUnread() const;
    void serveLink(Clock::time_point now);
    void scheduleLink(Clock::time_point now);

    IdleParts& parts;
    machine::Devices& devices;
    Time timeKind;
    long turnCount = 0;
    int quietMark = 0;  // the chip's quiet reads when the count began
    long workMark = 0;  // the work done then
    int readsSinceTurn = 0;
    Clock::time_point lastTurn = {};
    Clock::time_point lastDraw = {};
    bool drawPending = false;
    bool linkTimer = false;
    Clock::time_point linkDue = {};
    bool deadlineSet = false;
    Clock::time_point deadline = {};
    bool keyInput = false;
    Clock::time_point lastKeyLook = {};
    int turnsSinceKeyLook = 0;
};

// The machine's port space: the bus, and an idle turn once the program has
// polled the chip quietly for a while.
class RestingPorts : public machine::PortSpace {
  public:
    RestingPorts(machine::PortBus& portBus, IdleWait& idleWait) : bus(portBus), idle(idleWait) {}

    std::uint8_t in(machine::PortAddress address) override {
        const std::uint8_t value = bus.in(address);
        // After a wait the poll is answered with what the wait brought.
        return idle.afterPortRead() ? bus.in(address) : value;
    }
    void out(machine::PortAddress address, std::uint8_t value) override { bus.out(address, value); }
    std::uint8_t readMemory(std::uint32_t linearAddress) override {
        return bus.readMemory(linearAddress);
    }

  private:
    machine::PortBus& bus;  // the bus itself: its reads are direct calls
    IdleWait& idle;
};

}  // namespace host
