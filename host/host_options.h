// Options for the host machine, taken out of the arguments before the
// program's own option parsing sees them.
#pragma once

#include <cstdint>

#include "platform/dos_files.h"
#include "wire/endpoint.h"

namespace host {

enum class LoopKind { simulated, tcp, serial, none };
enum class MachineKind { pcIbm, pcTerm, pcMini };
enum class FrontendKind { automatic, headless };
enum class BatchDirection { upload, download };

constexpr int hostTextSize = 256;

// How the machine's waits pass time.
enum class Time {
    // Waits sleep until input or the next timer; the link's turns follow
    // the clock. The program entry uses it.
    real,
    // Waits never sleep, and every idle turn is one turn of the link, so a
    // run is repeatable (tests).
    stepped,
};

// A transfer to run without a person: the answer F1 or F2 would be given.
struct BatchItem {
    // Longer answers do not fit the prompts.
    static constexpr int uploadNameLimit = 31;
    static constexpr int downloadNameLimit = 50;

    BatchDirection direction = BatchDirection::upload;
    char name[downloadNameLimit + 1] = "";
};
constexpr int maxBatchItems = 32;
constexpr int defaultTimeout_s = wire::defaultTimeout_s;

struct HostOptions {
    LoopKind loop = LoopKind::simulated;
    MachineKind machine = MachineKind::pcIbm;
    int cardBase = -1;  // -1: the profile's own base
    char inAddress[hostTextSize] = "127.0.0.1";
    std::uint16_t inPort = 60001;
    char outHost[hostTextSize] = "127.0.0.1";
    std::uint16_t outPort = 60000;
    char serialDevice[hostTextSize] = "";
    int baud = 0;                       // 0: found by trying the bridge's rates
    char printer[hostTextSize] = "";    // "": "|lp" where lp exists
    char tracePath[hostTextSize] = "";  // "": no trace
    FrontendKind frontend = FrontendKind::automatic;
    BatchItem batch[maxBatchItems];
    int batchCount = 0;
    // Bounds the wait for the loop and a transfer's stretch without progress.
    int timeout_s = defaultTimeout_s;
    bool noCommands = false;  // the loop's DOS-command service is refused
    // A TCP loop beyond loopback runs the loop's commands too.
    bool allowCommands = false;
    // The addresses the previous device may connect from, as the user wrote
    // them; "": any.
    char allowFrom[hostTextSize] = "";
    platform::TextForm text = platform::TextForm::dosLines;
    Time time = Time::stepped;
};

enum class HostOptionResult { run, exitSuccess, exitUsage };

// The environment that places the configuration file; null: unset.
struct ConfigEnvironment {
    const char* xdgConfigHome = nullptr;
    const char* home = nullptr;
};

// Removes the long options (--name[=value]) from argv, leaving argv[0] and
// the program's own arguments in order, and updates argc. The configuration
// file is read first, so that the command line wins: the one --config
// names, none with --no-config, else the default file that `environment`
// places, when it exists. --help and --version print their answer without
// reading it; an unknown or malformed option, in the file or on the command
// line, prints an error. Both give a result other than `run`.
HostOptionResult takeHostOptions(int& argc, char** argv, HostOptions& options,
                                 const ConfigEnvironment& environment = {});

// The loop's DOS-command service is refused: with --no-commands, and on a
// loop that whoever reaches the port beyond loopback may join, unless
// --allow-commands asks for it.
bool loopCommandsRefused(const HostOptions& options, bool listensBeyondLoopback);

// Where a setting of a configuration file stands, for its error.
struct SettingPlace {
    const char* file;
    int line;
};

// Takes one setting of a configuration file: a host option as on the
// command line without its leading dashes ("loop=tcp", "headless"). Options
// that act rather than set (--help, --upload, --config, ...) stay on the
// command line. False, with an error naming the place, for anything else or
// a bad value.
bool takeSetting(const char* setting, const SettingPlace& place, HostOptions& options);

}  // namespace host
