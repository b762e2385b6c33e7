// Notes on standard error for what the program's own messages leave unsaid:
// the arguments its option parsing never reads, and where the simulated card
// sits when the program looked for it elsewhere.
#pragma once

#include <cstdint>
#include <cstdio>

#include "host/host_options.h"
#include "wire/tcp_link.h"

namespace host {

// Names each argument that the program's option parsing leaves unread (from
// the first one that begins with neither '-' nor '/' on), with a hint when
// the option before it wanted its value in its own argument (-f NAME, -a 300).
void noteIgnoredArguments(int argc, const char* const* argv, std::FILE* out);

// Where the program looked for its card, as start-up left it.
struct CardSearch {
    std::uint16_t programBase;  // the base port the program looked at
    bool terminalForced;        // -t chose the terminal machine on one with a BIOS screen
};

// After the program reported its card missing: where the simulated card
// sits (or that there is none), and what to type instead.
void noteMissingCard(const HostOptions& options, const CardSearch& search, std::FILE* out);

// --no-commands wins over --allow-commands: says so when both are given.
void noteCommandOptions(const HostOptions& options, std::FILE* out);

// The status line's warning for a loop port that other hosts can reach:
// who may connect, and whether their commands run.
const char* openPortStatus(const HostOptions& options);

// A TCP loop listening where other hosts can reach it is a warning that says
// what a peer can do there; one that could not listen is noted when
// `headless`, as no status line shows it.
void noteLoopPort(const HostOptions& options, const wire::TcpLink& link, bool headless,
                  std::FILE* out);

}  // namespace host
