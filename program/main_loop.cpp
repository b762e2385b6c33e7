#include "program/main_loop.h"

#include <cstdio>

#include "console/console_driver.h"
#include "core/link_mode.h"
#include "core/options.h"
#include "core/program_state.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "loop/loop_port.h"
#include "platform/dos_console.h"
#include "platform/dos_process.h"
#include "program/machine_profile.h"
#include "services/remote_services.h"
#include "transfer/download.h"
#include "transfer/transfer_progress.h"
#include "transfer/upload.h"

namespace program {

namespace {

constexpr char versionText[] = "Ver. 1.1";

const char* abortMessage(core::AbortCode code) {
    switch (code) {
        case core::abortTransfer:
            return "ERROR: Transfer Aborted";
        case core::abortDiskWrite:
            return "ERROR: Write to disk was not successful";
        case core::abortDeviceClear:
            break;
    }
    return nullptr;
}

void closeHandle(platform::FileHandle& handle) {
    if (handle != platform::noFile) {
        platform::closeFile(handle);
        handle = platform::noFile;
    }
}

// Repairs exactly what an abandoned operation can leave behind. The reply
// queue, the device's addressing, the remote and REN-seen flags and the
// service-request flag stay as they are.
void recover(core::AbortCode code) {
    transfer::endProgress(transfer::Outcome::failed);
    if (const char* message = abortMessage(code)) {
        console::driver->message(1, "%s", message);
    }
    core::linkRecover(code, loop::device.remote != 0);
    closeHandle(core::state.printer);
    closeHandle(core::state.openFile);
    core::state.logState = core::logOff;
    core::state.logNameFromUser = 0;
    loop::receiveQueue.reset();
    loop::sendQueue.reset();
}

void printBanner() {
    // Room for the banner with a device ID of at most 8 characters.
    char banner[48];
    std::snprintf(banner, sizeof banner, "TALVOR (on %s) %s \n", core::identity.deviceId,
                  versionText);
    platform::writeText(banner);
    platform::writeText("\nPress the F4 key for help. Press the F8 key to exit.\n");
}

// The -f option hands its name to the display log as if the handheld had
// sent it; the queue is not checked, as for any injected line.
void injectLogFileName() {
    for (const char* c = core::settings.logFileName; *c != '\0'; ++c) {
        loop::receiveQueue.put(static_cast<std::uint8_t>(*c));
    }
    loop::receiveQueue.put('\n');
    core::state.logNameFromUser = 1;
}

}  // namespace

void dispatchLinkMode() {
    if (loop::receiveQueue.isEmpty()) {
        return;
    }
    if (core::state.logState == core::logNameAwaited) {
        services::openDisplayLog();
        return;
    }
    switch (core::state.linkMode) {
        case core::linkRemoteReceive:
        case core::linkUploadNamed:
            transfer::uploadFile();
            break;
        case core::linkDownload:
        case core::linkDownloadBuiltIn:
            transfer::downloadFile();
            break;
        case core::linkHostCommand:
            services::runHostCommand();
            break;
        case core::linkSelectLoop:
            services::selectLoop();
            break;
        default:
            break;
    }
}

void startProgram(int argc, const char* const* argv) {
    core::parseOptions(argc, argv);
    findComspec();
    core::linkStart();
    core::state.exitFlag = 0;
    loop::device.renSeen = 0;
    loop::device.remote = 0;
    detectMachine();
    loop::startChip();
    loop::device.listener = 0;
    loop::device.talkerState = loop::notTalker;
    loop::receiveQueue.reset();
    loop::sendQueue.reset();
    loop::replyQueue.reset();
    if (!loop::cardPresent()) {
        loop::reportMissingCard();
    }
    console::clearScreen();
    printBanner();
    loop::releaseChip();
    if (core::state.logState == core::logNameAwaited) {
        injectLogFileName();
    }
}

bool mainLoopPass() {
    try {
        console::driver->poll();
        if (!loop::receiveQueue.isFull()) {
            loop::servicePoll();
        }
    } catch (const core::Abort& abort) {
        recover(abort.code);
    }
    return core::state.exitFlag == 0;
}

int finishProgram() {
    console::driver->shutdown();
    closeHandle(core::state.openFile);
    closeHandle(core::state.printer);
    return 0;
}

int talvorMain(int argc, const char* const* argv) {
    try {
        startProgram(argc, argv);
        while (mainLoopPass()) {
        }
        return finishProgram();
    } catch (const platform::InputEnded&) {
        // A prompt waited for an answer that can never come: the program ends
        // as the exit key ends it.
        return finishProgram();
    } catch (const platform::ProgramExit& exit) {
        return exit.status;
    }
}

}  // namespace program
