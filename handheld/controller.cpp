// The simulated handheld, the loop's controller. It originates one frame at a
// time and goes on when the frame, or the talker's answer to it, has come
// round the loop:
//
//   set-up     IFC (left out when the loop is only addressed again); AAU;
//              AAD 1: each device takes an address and passes
//              AAD n+1 on, so the AAD that returns counts the devices. Then
//              TAD n, SDI (the device's ID text until ETO), UNT for each. The
//              PC is the first device whose ID starts with "PC".
//   polling    an IDY on every idle tick; a service-request bit on it, or on
//              a data frame that comes back, starts a serial poll: TAD n,
//              SST (a status byte, ETO); with 0x40 set: SDA and the keys
//              until ETO; UNT. The PC's status is also asked every
//              `Timing::presenceCheck` ticks; its link mode shows a set-up
//              offer, which the handheld follows on the built-in loop.
//   display    LAD pc, the text as data frames, UNL. Not while the PC is held
//              in remote state: it would take the text for a file.
//   talkers    a talker's data frames are recorded and passed on; its ETO or
//              ETE ends the transfer, and the ready frame coming back as it
//              was sent means that nobody talked.
//   commands   keys are edited and echoed (line_editor.cpp); Enter runs the
//              line, see the table in command_shell.cpp.
//
// A device that holds a frame is waited for: see `Timing` and
// LoopProcedures::tick() for when the loop is taken as gone and set up again.
//
// Not modelled: parallel poll, more than one loop (a loop number in a copy
// command is accepted and means this loop), the END bit of data frames, and
// the real loop's timing.
#include "handheld/controller.h"

namespace handheld {

Controller::Controller() : Controller(Timing{}) {}

Controller::Controller(const Timing& timing) : loop(timing, files, displayOut, *this) {
    reset();
}

void Controller::reset() {
    files.reset();
    displayOut.reset();
    loop.reset();
    shell.reset();
    started = false;
    pollDue = false;
    offerFollowed = false;
    if (script != nullptr) {
        script->abandoned();
    }
}

void Controller::setObserver(Observer* newObserver) {
    observer = newObserver;
    displayOut.setObserver(newObserver);
    shell.setObserver(newObserver);
}

void Controller::frameArrived(wire::Frame frame) {
    frame &= wire::frameMask;
    const StepEngine& engine = loop.engine();
    if (script != nullptr) {
        script->frameArrived(frame, engine.awaiting() && engine.current().scripted);
    }
    loop.engine().frameArrived(frame);
    schedule();
}

bool Controller::nextFrame(wire::Frame& frame) {
    return loop.engine().nextFrame(frame);
}

void Controller::idle() {
    started = true;
    loop.tick();
    pollDue = true;
    schedule();
}

void Controller::linkLost() {
    if (!started) {
        return;
    }
    loop.lose("a link of the loop was lost");
    loop.setUpAfterLoss();
    schedule();
}

void Controller::typeKeys(const char* keys) {
    shell.queueKeys(keys);
    schedule();
}

void Controller::typeLine(const char* line) {
    shell.queueKeys(line);
    shell.queueKey('\r');
    schedule();
}

bool Controller::busy() const {
    const StepEngine& engine = loop.engine();
    return !engine.idle() || (script != nullptr && script->pending()) || shell.keysPending() ||
           (displayOut.pending() && displayOut.open());
}

void Controller::schedule() {
    StepEngine& engine = loop.engine();
    while (!engine.underWay()) {
        if (!engine.planned()) {
            planNext();
            if (!engine.planned()) {
                return;
            }
        }
        engine.startPlanned();
    }
}

// What to do next when nothing is under way, most urgent first.
void Controller::planNext() {
    if (!started) {
        return;
    }
    if (script != nullptr && script->plan(loop.engine())) {
        return;
    }
    if (loop.setUpDue()) {
        loop.planSetUp();
        return;
    }
    followSetUpOffer();
    for (;;) {
        if (displayOut.pending()) {
            if (displayOut.open()) {
                loop.planDisplay();
                return;
            }
            displayOut.drop();
        }
        if (!shell.keysPending()) {
            break;
        }
        shell.processKeys();
        if (loop.engine().planned()) {
            return;
        }
    }
    if (!loop.state().setUp) {
        return;
    }
    if (loop.servicePollDue()) {
        loop.planServicePoll();
        return;
    }
    if (pollDue) {
        pollDue = false;
        loop.planIdentify();
    }
}

// What the PC asks its user to type when it offers its set-up file.
void Controller::followSetUpOffer() {
    const bool offered = loop.state().setUp && loop.state().pcLinkMode == linkModeSetUpOffer;
    if (!offered) {
        offerFollowed = false;
        return;
    }
    if (!loop.pace().followSetUpOffer || offerFollowed || shell.commandRunning() ||
        shell.keysPending()) {
        return;
    }
    offerFollowed = true;
    note("the PC offers its set-up: typing RESET SIRAL @ RUN BOOT:PC");
    shell.typeOnFreshLine("RESET SIRAL @ RUN BOOT:PC\r");
}

void Controller::note(const char* text) {
    if (observer != nullptr) {
        observer->note(text);
    }
}

void Controller::lost() {
    if (script != nullptr) {
        script->abandoned();
    }
}

bool Controller::keyRead(std::uint8_t key) {
    if (script != nullptr) {
        script->keyRead(key);
    }
    return shell.queueKey(key);
}

void Controller::keysRead(int address, const std::uint8_t* keys, int count) {
    shell.keysRead(keys, count);
    if (observer != nullptr) {
        observer->keysRead(address, keys, count);
    }
}

}  // namespace handheld
