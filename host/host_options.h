// Options for the host machine, taken out of the arguments before the
// program's own option parsing sees them.
#pragma once

#include <cstdint>

namespace host {

enum class LoopKind { simulated, tcp, serial, none };
enum class MachineKind { pcIbm, pcTerm, pcMini };
enum class FrontendKind { automatic, headless };

constexpr int hostTextSize = 256;
// How long the machine waits for key or link input once the program has
// polled idly for a while. The program entry uses it; tests keep 0, which
// never sleeps.
constexpr int programIdleWait_ms = 4;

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
    int idleWait_ms = 0;
};

enum class HostOptionResult { run, exitSuccess, exitUsage };

// Removes the long options (--name[=value]) from argv, leaving argv[0] and
// the program's own arguments in order, and updates argc. --help and
// --version print their answer; an unknown or malformed option prints an
// error. Both give a result other than `run`.
HostOptionResult takeHostOptions(int& argc, char** argv, HostOptions& options);

}  // namespace host
