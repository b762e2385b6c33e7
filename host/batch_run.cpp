/*
 * Works through the list of transfers as a state machine that attend() moves on with each call.
 * settling waits for quiet and then presses the next item's keys, pressed waits for the shared
 * transfer::progress to show a new serial, and running follows its outcome and byte count.
 * since_ms is the start of the stretch the timeout measures, while busy_ms is the last moment
 * something was in hand. messageShown() comes in from the console between those calls and keeps
 * the text that watch() prints on a failure.
 */
#include "host/batch_run.h"

#include <cstdio>

#include "core/link_mode.h"
#include "core/program_state.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "program/main_loop.h"
#include "transfer/transfer_progress.h"

namespace host {

namespace {

constexpr std::uint32_t millisecondsPerSecond = 1000;

const char* directionName(BatchDirection direction) {
    return direction == BatchDirection::upload ? "upload" : "download";
}

}  // namespace

// The items are copied without a check here, so options.batchCount must not exceed maxBatchItems.
// A timeout of 30 s is kept as 30000.
BatchRun::BatchRun(const HostOptions& options)
    : itemCount(options.batchCount),
      timeout_ms(static_cast<std::uint32_t>(options.timeout_s) * millisecondsPerSecond) {
    for (int i = 0; i < itemCount; ++i) {
        items[i] = options.batch[i];
    }
}

// Nothing in hand: no key waits, no transfer or service runs, and what the
// PC sent has left its queue.
bool BatchRun::quiet(const machine::Devices& devices) const {
    return devices.keyboard.keysPending() == 0 && !transfer::transferRunning() &&
           core::state.linkMode == core::idleLinkMode(loop::device.remote != 0) &&
           loop::sendQueue.isEmpty();
}

void BatchRun::press(machine::Devices& devices, const BatchItem& item) {
    using machine::HostKey;
    devices.keyboard.press(
        HostKey{item.direction == BatchDirection::upload ? HostKey::f1 : HostKey::f2, 0});
    for (const char* c = item.name; *c != '\0'; ++c) {
        devices.keyboard.press(HostKey{HostKey::character, static_cast<std::uint8_t>(*c)});
    }
    devices.keyboard.press(HostKey{HostKey::character, '\r'});
    // The serial before the transfer starts is the mark for the new one: until it changes, the
    // outcome in transfer::progress still belongs to an earlier transfer.
    serialPressed = transfer::progress.serial;
    explained = false;
    failureText[0] = '\0';
}

void BatchRun::end(int exitStatus) {
    status = exitStatus;
    phase = Phase::over;
    core::state.exitFlag = 1;
}

void BatchRun::timeOut(const char* what) {
    std::fprintf(stderr, "talvor: timed out after %u s waiting for %s\n",
                 static_cast<unsigned>(timeout_ms / millisecondsPerSecond), what);
    // Status, phase and exit flag are set before the abort, so they hold even if control does not
    // return here. With the phase over, messageShown() also ignores whatever the abort shows.
    end(1);
    if (transfer::transferRunning()) {
        core::abortToMainLoop(core::abortTransfer);
    }
}

void BatchRun::messageShown(const char* text) {
    const bool failed = transfer::progress.serial != serialPressed &&
                        transfer::progress.outcome == transfer::Outcome::failed;
    // The phase may still be pressed here, because a transfer can start and fail before watch()
    // next looks.
    if ((phase == Phase::pressed || phase == Phase::running) && failed && !explained) {
        explained = true;
        std::snprintf(failureText, sizeof failureText, "%s", text);
    }
}

void BatchRun::watch(std::uint32_t now_ms) {
    const transfer::Progress& progress = transfer::progress;
    const BatchItem& item = items[next];
    char what[160];
    if (phase == Phase::pressed) {
        if (progress.serial == serialPressed) {
            // Unsigned subtraction keeps the elapsed time right when the clock wraps: from
            // 4294967290 to 10 is 16 ms.
            if (now_ms - since_ms > timeout_ms) {
                std::snprintf(what, sizeof what, "the %s of %s to start",
                              directionName(item.direction), item.name);
                timeOut(what);
            }
            return;
        }
        // Control goes on to the outcome below in the same call, so a transfer that began and
        // ended between two calls is still noticed.
        phase = Phase::running;
        since_ms = now_ms;
        bytesSeen = progress.bytesDone;
    }
    switch (progress.outcome) {
        case transfer::Outcome::completed:
            // Moved on before settling, which is why attend() names items[next - 1] when that wait
            // runs out.
            ++next;
            phase = Phase::settling;
            since_ms = now_ms;
            busy_ms = now_ms;
            return;
        case transfer::Outcome::failed:
            if (failureText[0] != '\0') {
                std::fprintf(stderr, "%s\n", failureText);
            } else {
                std::fprintf(stderr, "talvor: %s of %s failed\n", directionName(item.direction),
                             item.name);
            }
            phase = Phase::failing;
            since_ms = now_ms;
            busy_ms = now_ms;
            return;
        case transfer::Outcome::none:
        case transfer::Outcome::running:
            break;
    }
    // Any change in the byte count restarts the timeout, so it limits a stall and not the whole
    // transfer: with 30 s, a transfer of ten minutes passes if bytes keep coming.
    if (progress.bytesDone != bytesSeen) {
        bytesSeen = progress.bytesDone;
        since_ms = now_ms;
    } else if (now_ms - since_ms > timeout_ms) {
        std::snprintf(what, sizeof what,
                      item.direction == BatchDirection::upload ? "the handheld to send %s"
                                                               : "the handheld to take %s",
                      item.name);
        timeOut(what);
    }
}

bool BatchRun::settled(const machine::Devices& devices, std::uint32_t now_ms, const char* what) {
    if (!quiet(devices)) {
        // Each busy look restarts the quiet stretch but leaves since_ms alone, so activity that
        // never stops still times out. Last busy at 1000, the answer turns true at 1250.
        busy_ms = now_ms;
        if (now_ms - since_ms > timeout_ms) {
            timeOut(what);
        }
        return false;
    }
    return now_ms - busy_ms >= settle_ms;
}

void BatchRun::attend(machine::Devices& devices, bool loopUp, std::uint32_t now_ms) {
    if (!active() || over()) {
        return;
    }
    if (!started) {
        started = true;
        // The wait for the loop counts from the first call, whatever the clock reads by then.
        since_ms = now_ms;
    }
    switch (phase) {
        case Phase::awaitingLoop:
            if (loopUp) {
                phase = Phase::settling;
                since_ms = now_ms;
                busy_ms = now_ms;
            } else if (now_ms - since_ms > timeout_ms) {
                timeOut("the loop to come up");
            }
            return;
        case Phase::settling: {
            char what[96] = "the program to be idle";
            if (next > 0) {
                std::snprintf(what, sizeof what, "the handheld to take the rest of %s",
                              items[next - 1].name);
            }
            if (!settled(devices, now_ms, what)) {
                return;
            }
            // Checked only after settling, so the last item's data has left the queue before the
            // program ends with 0.
            if (next == itemCount) {
                end(0);
                return;
            }
            press(devices, items[next]);
            phase = Phase::pressed;
            since_ms = now_ms;
            return;
        }
        case Phase::failing:
            if (settled(devices, now_ms, "the program to be idle after the failure")) {
                end(1);
            }
            return;
        case Phase::pressed:
        case Phase::running:
            watch(now_ms);
            return;
        case Phase::over:
            return;
    }
}

}  // namespace host
