// The program's settings and core state: set by the options and start-up,
// read across the program. Created once, in program/program_load.cpp, with
// the state of every other subsystem. And the abort that unwinds from any
// depth to the main loop's recovery point.
#pragma once

#include <cstdint>

#include "platform/dos_files.h"

namespace core {

// Which service the handheld (or the user) has asked for.
enum LinkModeValue : std::uint8_t {
    linkIdleLocal = 0,
    linkRemoteReceive = 1,
    linkUploadNamed = 2,
    linkDownload = 3,
    linkDownloadBuiltIn = 4,
    linkRemoteWaiting = 5,
    linkHostCommand = 6,
    linkSelectLoop = 7,
};

enum LogStateValue : std::uint8_t {
    logOff = 0,
    logNameAwaited = 1,
    logActive = 2,
};

enum AbortCode : int {
    abortTransfer = 1,
    abortDiskWrite = 2,
    abortDeviceClear = 3,
};

// Carried from the place of an abort to the recovery point.
struct Abort {
    AbortCode code;
};

// Abandons every operation in progress and resumes at the main loop's
// recovery point.
[[noreturn]] inline void abortToMainLoop(AbortCode code) {
    throw Abort{code};
}

constexpr int logFileNameSize = 128;

struct Settings {
    std::uint16_t basePort = 0;  // 0: not given, the profile's default applies
    char loopSuffix[3] = "";     // "", ":2" or ":3"
    int conversionFlag = 0;
    int terminalFlag = 0;
    char logFileName[logFileNameSize] = "";
};

struct CoreState {
    std::uint8_t linkMode = linkIdleLocal;
    std::uint8_t logState = logOff;
    // The log file name awaited is the one given with -f, not one from the
    // loop.
    int logNameFromUser = 0;
    int exitFlag = 0;
    // The one DOS file open at a time: a transfer's file or the display log.
    platform::FileHandle openFile = platform::noFile;
    // The printer device while printer mode is on.
    platform::FileHandle printer = platform::noFile;
};

constexpr int deviceIdSize = 9;      // at most 8 characters
constexpr int comspecPathSize = 81;  // path of at most 71 characters, room for a piece of 80

struct MachineIdentity {
    char deviceId[deviceIdSize] = "";
    char comspecPath[comspecPathSize] = "";
};

extern Settings settings;
extern CoreState state;
extern MachineIdentity identity;

}  // namespace core
