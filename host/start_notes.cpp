// The program's own option parsing and card check stay as they are; these
// notes only say on standard error what they leave unsaid.
#include "host/start_notes.h"

#include <cstring>

#include "host/machine.h"

namespace host {

namespace {

// Where the program looks on the terminal machine when -a is absent.
constexpr unsigned terminalDefaultBase = 0x98;
// The small machine's built-in interface is always here.
constexpr unsigned miniBase = 0x21;

// Plain ranges keep the test independent of the locale and valid for negative char values, which
// isxdigit does not accept.
bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// `letter` is written only together with valueLeftOut; the other two results leave the caller's
// value as it was.
enum class Letters { taken, valueLeftOut, illFormed };

// Walks the option letters as the program reads them; tells whether the
// argument ends on -a or -f without its value.
Letters readLetters(const char* letters, char& letter) {
    // Flags without a value may be chained, so "-1ct" is walked letter by letter. A lone "-" has
    // no letters and counts as taken.
    for (const char* c = letters; *c != '\0'; ++c) {
        switch (*c) {
            case '1':
            case '2':
            case 'c':
            case 'C':
            case 't':
            case 'T':
                break;
            case 'a':
            case 'A':
                // One hex digit is enough to make the rest of the argument the value, so nothing
                // after it is checked as a letter. In "-ac" the c is therefore a digit of the
                // port, not the flag c.
                if (isHexDigit(c[1])) {
                    return Letters::taken;
                }
                if (c[1] == '\0') {
                    letter = 'a';
                    return Letters::valueLeftOut;
                }
                // Any other character after a is read as the next option letter: "-at" goes on to
                // t and ends as taken.
                break;
            case 'f':
            case 'F':
                // Whatever follows f belongs to the name, even characters that are option letters:
                // "-tfcat" is t, then the name "cat".
                if (c[1] != '\0') {
                    return Letters::taken;
                }
                letter = 'f';
                return Letters::valueLeftOut;
            default:
                return Letters::illFormed;
        }
    }
    return Letters::taken;
}

}  // namespace

// Works in two passes: the first skips the leading option arguments and remembers whether the last
// of them lacked its value, the second reports everything from the first plain argument on.
void noteIgnoredArguments(int argc, const char* const* argv, std::FILE* out) {
    char leftOut = '\0';
    int first = 1;
    for (; first < argc; ++first) {
        const char* argument = argv[first];
        if (argument[0] != '-' && argument[0] != '/') {
            break;
        }
        // Cleared for each argument, so that only the option directly before the first plain
        // argument can earn a hint. With "-f -t NAME" the f is forgotten at "-t", and NAME gets
        // the general message.
        leftOut = '\0';
        if (readLetters(argument + 1, leftOut) == Letters::illFormed) {
            return;  // the program ends on it with its own message
        }
    }
    // Later arguments are reported even when they begin with a dash: for "-t NAME -c" both NAME
    // and -c are listed.
    for (int i = first; i < argc; ++i) {
        // Only the first plain argument can be the missing value. For "-f LOG" the hint reads
        // -fLOG; a further argument gets the general message.
        if (i == first && leftOut == 'f') {
            std::fprintf(out,
                         "talvor: ignoring argument '%s' (-f takes the name in the same "
                         "argument: -f%s)\n",
                         argv[i], argv[i]);
        } else if (i == first && leftOut == 'a') {
            std::fprintf(out,
                         "talvor: ignoring argument '%s' (-a takes the port in the same "
                         "argument: -a%s)\n",
                         argv[i], argv[i]);
        } else {
            std::fprintf(out, "talvor: ignoring argument '%s'\n", argv[i]);
        }
    }
}

void noteMissingCard(const HostOptions& options, const CardSearch& search, std::FILE* out) {
    if (options.loop == LoopKind::none) {
        std::fputs("talvor: --loop=none runs without a card; --loop=sim or --loop=tcp has one\n",
                   out);
        return;
    }
    // The same function laid out the machine's bus, so this is the base in use, with any --card
    // value already applied.
    const unsigned card = layoutFor(options).cardBase;
    const unsigned looked = search.programBase;
    // When both bases agree the address explains nothing, so no advice is given.
    if (card == looked) {
        return;
    }
    std::fprintf(out, "talvor: the simulated card sits at %X, not at %X\n", card, looked);
    // A negative cardBase means --card was not given. With -t on the pcIbm profile the card is at
    // 1700 and the program looked at 98, so the advice is -t -a1700. With --card given, the
    // general advice below applies instead.
    if (search.terminalForced && looked == terminalDefaultBase && options.cardBase < 0) {
        std::fprintf(out,
                     "talvor: -t looks for the card at %X unless -a names the port: type -t -a%X, "
                     "or --machine=pcterm for the terminal machine with its card at %X\n",
                     terminalDefaultBase, card, terminalDefaultBase);
    } else if (options.machine == MachineKind::pcMini) {
        // The profile itself puts the card at this base, so leaving --card out is enough to bring
        // the two together.
        std::fprintf(out,
                     "talvor: on pcmini the program always looks at %X: leave --card out, or "
                     "type --card=%X\n",
                     miniBase, miniBase);
    } else {
        // Either side can move: with the card at 300 and the program looking at 1700, the advice
        // is --card=1700 or -a300.
        std::fprintf(out, "talvor: --card=%X moves the card there, or -a%X looks where it sits\n",
                     looked, card);
    }
}

void noteCommandOptions(const HostOptions& options, std::FILE* out) {
    if (options.noCommands && options.allowCommands) {
        std::fputs(
            "talvor: --no-commands wins over --allow-commands: the loop's commands are "
            "refused\n",
            out);
    }
}

const char* openPortStatus(const HostOptions& options) {
    const bool refused = loopCommandsRefused(options, true);
    if (options.allowFrom[0] != '\0') {
        return refused ? "OPEN PORT (--allow-from): files, no commands"
                       : "OPEN PORT (--allow-from): files and commands";
    }
    return refused ? "OPEN PORT: files, no commands" : "OPEN PORT: files and commands";
}

void noteLoopPort(const HostOptions& options, const wire::TcpLink& link, bool headless,
                  std::FILE* out) {
    if (link.listensBeyondLoopback()) {
        const char* peer = options.allowFrom[0] != '\0'
                               ? "any peer at an address that --allow-from names"
                               : "any peer that can reach it";
        const bool refused = loopCommandsRefused(options, true);
        const char* commands = "";
        if (refused) {
            commands = options.noCommands
                           ? "; its commands are refused (--no-commands)"
                           : "; its commands are refused (--allow-commands runs them)";
        }
        std::fprintf(out,
                     "talvor: warning: the loop listens on %s:%u, beyond loopback: %s can %sread "
                     "and write files in the working directory%s\n",
                     options.inAddress, static_cast<unsigned>(options.inPort), peer,
                     refused ? "" : "run commands and ", commands);
    }
    if (headless && link.listenFailure() != 0) {
        std::fprintf(out,
                     "talvor: cannot listen for the loop on %s:%u (%s); --in=PORT picks another\n",
                     options.inAddress, static_cast<unsigned>(options.inPort),
                     std::strerror(link.listenFailure()));
    }
}

}  // namespace host
