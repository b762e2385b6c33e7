// The user's side of the machine: the real terminal (ncurses) or a headless
// stand-in for tests and runs without a terminal. A front end reads the
// devices and feeds the keyboard; host/ decides when it is called.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "machine/devices.h"

namespace frontend {

class Frontend {
  public:
    virtual ~Frontend() = default;
    // Takes keys the user pressed into the keyboard, without waiting.
    virtual void pollInput(machine::Devices& devices) = 0;
    // The host handle on which key input arrives, or -1.
    virtual int inputHandle() const = 0;
    // Whether pollInput() would read the handle now; while it would not (the
    // keyboard has no room), a wait must not watch it, or input that stays
    // readable wakes the wait at once, over and over.
    virtual bool takesInput() const { return true; }
    // Milliseconds until pollInput() has something to do although no input
    // arrives (a lone Esc becomes a key); -1: not until input arrives.
    virtual int nextLook_ms() const { return -1; }
    // A read must wait for a key, none is pending and none can come
    // (inputHandle() is -1). A front end whose user input has ended returns,
    // and the read ends its line or the program; by default the keys were to
    // come from a test's script, which has run out: that is a fault.
    virtual void keysExhausted() {
        throw std::logic_error("a key was awaited, but none was scripted and none can come");
    }
    // The user's input has ended for good and every key of it is pressed.
    virtual bool inputEnded() const { return false; }
    // Keys wait while a transfer runs instead of aborting it: they come from
    // a script, which types ahead.
    virtual bool keysWaitForTransfers() const { return false; }
    // Every byte of DOS console output, after the screen has taken it, with
    // what it became there.
    virtual void consoleOutput(std::uint8_t byte, machine::ShownAs shown) {
        (void)byte;
        (void)shown;
    }
    // The text of each message the console shows on its message line.
    virtual void messageShown(const char* text) { (void)text; }
    // A line about the transfer in hand, for a front end that shows it apart
    // from the status line.
    virtual void progressLine(const char* text) { (void)text; }
    // Draws the active screen, and `loopStatus` (the loop, the PC's address,
    // remote or local) on the status line, when they changed.
    virtual void present(machine::Devices& devices, const char* loopStatus) = 0;
    // Whether it shows the loop status given to present(); when not, the
    // host does not compose it.
    virtual bool showsStatus() const { return true; }
    // Whether present() would draw anything: the host draws only then.
    virtual bool outdated(machine::Devices& devices, const char* loopStatus) {
        (void)devices;
        (void)loopStatus;
        return true;
    }
    // Hands the real terminal to a program run by DOS, and takes it back.
    virtual void suspend() = 0;
    virtual void resume(machine::Devices& devices, const char* loopStatus) = 0;
    // The program ends: its last screen stays visible.
    virtual void finish(machine::Devices& devices) = 0;
};

}  // namespace frontend
