// The event loop. A turn looks at the clock once; every timer is a point on
// it (the next drawing, the link's next turn, the program's own deadline), and
// the wait ends at the earliest. Readiness found by the wait goes to the
// handle's owner, which reads or writes it without blocking: a link is never
// asked to read a handle that has nothing.
#include "host/idle_wait.h"

#include <poll.h>

#include <algorithm>

#include "machine/chip.h"
#include "platform/work_count.h"

namespace host {

namespace {

constexpr int statusTextSize = 256;
constexpr int handleCapacity = 16;

int millisecondsUntil(IdleWait::Clock::time_point now, IdleWait::Clock::time_point then) {
    if (then <= now) {
        return 0;
    }
    // Rounded up: a wait that ends just before its timer would turn again
    // for nothing.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(then - now).count();
    constexpr long long longestWait_ms = 60 * 60 * 1000;
    return static_cast<int>(std::min<long long>(left, longestWait_ms));
}

}  // namespace

IdleWait::IdleWait(IdleParts& idleParts, Time time)
    : parts(idleParts),
      devices(idleParts.waitingDevices()),
      timeKind(time),
      workMark(platform::workCount) {}

bool IdleWait::afterPortRead() {
    const machine::Chip* chip = devices.chip;
    if (chip == nullptr) {
        return false;
    }
    const int quiet = chip->quietReads();
    const long work = platform::workCount;
    if (quiet < quietMark || work != workMark) {
        // A frame moved, or the program did something: reads of the chip
        // around its work are not quiet: count afresh.
        quietMark = quiet;
        workMark = work;
    }
    if (quiet - quietMark >= quietReadsPerTurn || quiet == machine::Chip::maxQuietReads) {
        // The poll is read again after the wait: that read answers this one
        // and is not another quiet read.
        quietMark = quiet + 1;
        turn();
        return true;
    }
    // A program at work still lets the machine see to its handles and the
    // link now and then, without waiting.
    ++readsSinceTurn;
    if (timeKind == Time::stepped) {
        if (readsSinceTurn >= busyReadsPerTurn) {
            serve(false, -1);
        }
    } else if (readsSinceTurn % busyClockReads == 0 && Clock::now() - lastTurn >= busyInterval) {
        serve(false, -1);
    }
    return false;
}

void IdleWait::drawIfDue() {
    frontend::Frontend& frontend = parts.waitingFrontend();
    char status[statusTextSize];
    status[0] = '\0';
    if (frontend.showsStatus()) {
        parts.statusLine(status, statusTextSize);
    }
    if (!frontend.outdated(devices, status)) {
        drawPending = false;
        return;
    }
    const Clock::time_point now = Clock::now();
    if (timeKind == Time::real && now - lastDraw < drawInterval) {
        drawPending = true;
        return;
    }
    frontend.present(devices, status);
    lastDraw = now;
    drawPending = false;
}

void IdleWait::wakeBy(Clock::time_point when) {
    if (!deadlineSet || when < deadline) {
        deadline = when;
        deadlineSet = true;
    }
}

bool IdleWait::keysMayWait() {
    if (timeKind == Time::stepped || keyInput) {
        keyInput = false;
        return true;
    }
    // Every turn watches the keys: only a program that has been too busy
    // for turns a while has to ask.
    const Clock::time_point now = Clock::now();
    if (now - lastTurn >= keyLookInterval && now - lastKeyLook >= keyLookInterval) {
        lastKeyLook = now;
        return true;
    }
    return false;
}

int IdleWait::waitTimeout_ms(Clock::time_point now) const {
    if (timeKind == Time::stepped || keysUnread()) {
        return 0;
    }
    bool any = false;
    Clock::time_point first = {};
    const auto consider = [&](bool set, Clock::time_point when) {
        if (set && (!any || when < first)) {
            first = when;
            any = true;
        }
    };
    consider(drawPending, lastDraw + drawInterval);
    consider(linkTimer, linkDue);
    consider(deadlineSet, deadline);
    const int look_ms = parts.waitingFrontend().nextLook_ms();
    consider(look_ms >= 0, now + std::chrono::milliseconds(look_ms));
    const int attend_ms = parts.nextLook_ms();
    consider(attend_ms >= 0, now + std::chrono::milliseconds(attend_ms));
    return any ? millisecondsUntil(now, first) : -1;
}

bool IdleWait::keysUnread() const {
    return turnsSinceKeyLook <= keyLookTurns && parts.keysWaiting();
}

bool IdleWait::turn(int handle) {
    return serve(true, handle);
}

bool IdleWait::serve(bool mayWait, int handle) {
    ++turnCount;
    // Counted only as far as it matters, so that a long run never overflows it.
    if (turnsSinceKeyLook <= keyLookTurns) {
        ++turnsSinceKeyLook;
    }
    readsSinceTurn = 0;
    drawIfDue();
    frontend::Frontend& frontend = parts.waitingFrontend();
    wire::LoopLink* link = parts.waitingLink();

    pollfd waits[handleCapacity];
    int count = 0;
    int keysAt = -1;
    if (frontend.inputHandle() >= 0 && frontend.takesInput()) {
        keysAt = count;
        waits[count++] = pollfd{frontend.inputHandle(), POLLIN, 0};
    }
    if (handle >= 0) {
        waits[count++] = pollfd{handle, POLLIN, 0};
    }
    int endAt = -1;
    if (parts.endHandle() >= 0) {
        endAt = count;
        waits[count++] = pollfd{parts.endHandle(), POLLIN, 0};
    }
    const int linkFirst = count;
    if (link != nullptr) {
        int found[handleCapacity];
        const int reading = link->waitHandles(found, handleCapacity - count);
        for (int i = 0; i < reading; ++i) {
            waits[count++] = pollfd{found[i], POLLIN, 0};
        }
        const int writing = link->writeHandles(found, handleCapacity - count);
        for (int i = 0; i < writing; ++i) {
            waits[count++] = pollfd{found[i], POLLOUT, 0};
        }
    }
    Clock::time_point now = Clock::now();
    // What happened since the last turn may have changed the link's wish.
    scheduleLink(now);
    const int timeout = mayWait ? waitTimeout_ms(now) : 0;
    int ready = 0;
    if (count > 0 || timeout >= 0) {
        ready = ::poll(waits, static_cast<nfds_t>(count), timeout);
        if (timeout != 0) {
            now = Clock::now();
        }
    }
    bool handleReady = false;
    for (int i = 0; ready > 0 && i < count; ++i) {
        const short found = waits[i].revents;
        if (found == 0) {
            continue;
        }
        --ready;
        if (i == keysAt) {
            keyInput = true;
        } else if (i == endAt) {
            parts.endRequested();
        } else if (i < linkFirst) {
            handleReady = true;
        } else {
            const bool input = (found & (POLLIN | POLLHUP | POLLERR)) != 0;
            link->handleReady(waits[i].fd, input, (found & (POLLOUT | POLLHUP | POLLERR)) != 0);
        }
    }
    if (deadlineSet && now >= deadline) {
        deadlineSet = false;
    }
    if (frontend.nextLook_ms() == 0) {
        keyInput = true;
    }
    serveLink(now);
    if (drawPending && now - lastDraw >= drawInterval) {
        drawIfDue();
    }
    lastTurn = now;
    return handleReady;
}

void IdleWait::serveLink(Clock::time_point now) {
    wire::LoopLink* link = parts.waitingLink();
    if (link == nullptr) {
        return;
    }
    if (timeKind == Time::stepped || (linkTimer && now >= linkDue)) {
        linkTimer = false;
        link->idle();
    }
    scheduleLink(now);
}

void IdleWait::scheduleLink(Clock::time_point now) {
    wire::LoopLink* link = parts.waitingLink();
    if (link == nullptr) {
        return;
    }
    const int next_ms = link->nextTurn_ms();
    if (next_ms >= 0) {
        const Clock::time_point due = now + std::chrono::milliseconds(next_ms);
        if (!linkTimer || due < linkDue) {
            linkDue = due;
            linkTimer = true;
        }
    }
}

}  // namespace host
