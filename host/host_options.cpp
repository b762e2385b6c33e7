// The host's long options. They are taken out of the arguments wherever they
// stand, so the program's own options ("-a300", "/T") and its other
// arguments reach its parser unchanged and in order.
#include "host/host_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config_file.h"
#include "wire/allowed_peers.h"
#include "wire/endpoint.h"
#include "wire/serial_link.h"

namespace host {

namespace {

constexpr char helpText[] =
    "usage: talvor [host options] [program options]\n"
    "  --help                          show this list and exit\n"
    "  --version                       show the version and exit\n"
    "  --loop=sim|tcp|none             simulated handheld (default), TCP, no card\n"
    "  --loop=serial:DEVICE            a real loop through the USB serial bridge\n"
    "  --baud=9600|115200|230400       the bridge's rate (default: found by trying)\n"
    "  --machine=pcibm|pcterm|pcmini   the machine to be (default pcibm)\n"
    "  --card=HEX                      the card's base port (default: the machine's)\n"
    "  --in=[ADDR:]PORT                listen for the loop (default 127.0.0.1:60001)\n"
    "  --out=HOST:PORT                 the next device (default 127.0.0.1:60000)\n"
    "  --printer=PATH|'|COMMAND'       append printer output to a file, or pipe it\n"
    "                                  to a command (default '|lp' where lp exists)\n"
    "  --trace=FILE                    write every loop frame in and out to FILE\n"
    "  --headless                      no terminal front end, even on a terminal\n"
    "  --upload=NAME                   upload handheld file NAME as F1 would, then\n"
    "                                  exit (0: all done, 1: one failed); repeats\n"
    "  --download=FILE                 download FILE as F2 would, then exit; repeats\n"
    "  --timeout=S                     give up waiting for the loop, or for a\n"
    "                                  transfer that stalls, after S s (default 30)\n"
    "  --no-commands                   refuse the loop's DOS-command service\n"
    "  --allow-commands                run the loop's commands on a TCP loop that\n"
    "                                  listens beyond loopback (refused there)\n"
    "  --allow-from=HOST[,HOST...]     take the TCP loop's previous device only from\n"
    "                                  these addresses, networks (ADDR/BITS), names\n"
    "  --text=dos|unix                 text files written with CR LF and a closing\n"
    "                                  Ctrl-Z (default), or with LF alone\n"
    "  --config=FILE                   read host options from FILE, not from\n"
    "                                  $XDG_CONFIG_HOME/talvor/talvor.conf\n"
    "                                  (default ~/.config/talvor/talvor.conf)\n"
    "  --no-config                     read no configuration file\n"
    "program options: -1 -2 -aHEX -c -t -fNAME, as talvor(1) and the README describe\n";

// Its length also marks where the device name begins: "serial:/dev/ttyUSB0" leaves "/dev/ttyUSB0".
// It is matched with its case, unlike sim, tcp and none.
constexpr char serialPrefix[] = "serial:";

// TALVOR_VERSION must be a string literal, since it is joined to its neighbours at compile time.
constexpr char versionText[] = "talvor " TALVOR_VERSION "\n";

// Folds only `a`, and only A to Z, so `b` must be given in lower case: "PCIBM" equals "pcibm", but
// a capital in `b` would match nothing.
bool equalsIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        if (ca != *b) {
            return false;
        }
    }
    // The loop stops at the end of the shorter text, so they are equal only if both end here:
    // "tcp" against "tcpx" compares the terminator with 'x' and fails.
    return *a == *b;
}

// The configuration line being taken, if any: its errors name it.
const SettingPlace* settingPlace = nullptr;

// Prints the error and tells where the list of options is. A setting's
// argument is the line behind the dashes it was given.
bool fail(const char* what, const char* argument) {
    if (settingPlace != nullptr) {
        std::fprintf(stderr, "talvor: %s:%d: %s: %s\n", settingPlace->file, settingPlace->line,
                     what, argument + 2);
    } else {
        std::fprintf(stderr, "talvor: %s: %s\n", what, argument);
    }
    std::fputs("talvor: --help lists the host options\n", stderr);
    return false;
}

// `destination` must hold hostTextSize bytes. A refused value leaves it as it was, with its
// default or an earlier option's text.
bool copyText(const char* value, char* destination, const char* argument) {
    const std::size_t length = std::strlen(value);
    if (length == 0) {
        return fail("empty value", argument);
    }
    // The terminator needs a byte too, so 255 characters is the longest value taken.
    if (length >= static_cast<std::size_t>(hostTextSize)) {
        return fail("value too long", argument);
    }
    std::memcpy(destination, value, length + 1);
    return true;
}

// `hostOptional` is what sets --in, where a port alone will do, apart from --out, which must name
// a host. `host` must hold hostTextSize bytes.
bool parseEndpoint(const char* value, bool hostOptional, char* host, std::uint16_t& port,
                   const char* argument) {
    const wire::EndpointError error =
        wire::parseEndpoint(value, hostOptional, host, hostTextSize, port);
    return error == wire::EndpointError::none || fail(wire::endpointErrorText(error), argument);
}

// Takes 1 to FFFF and also 0, with or without 0x, in either case; the caller rules out 0. `number`
// is written only on success.
bool parseHex(const char* text, int& number) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
    }
    // Tested after the prefix is skipped, so a bare "0x" is refused as well as an empty text.
    if (*text == '\0') {
        return false;
    }
    long value = 0;
    for (; *text != '\0'; ++text) {
        int digit = 0;
        if (*text >= '0' && *text <= '9') {
            digit = *text - '0';
        } else if (*text >= 'a' && *text <= 'f') {
            digit = *text - 'a' + 10;
        } else if (*text >= 'A' && *text <= 'F') {
            digit = *text - 'A' + 10;
        } else {
            return false;
        }
        value = value * 16 + digit;
        // Checked after each digit, so `value` cannot overflow however long the text is. "10000"
        // reaches 0x10000 at its fifth digit and is refused, while leading zeros do no harm.
        if (value > 0xFFFF) {
            return false;
        }
    }
    number = static_cast<int>(value);
    return true;
}

// A batch answer is typed at a prompt: printable, and short enough for it.
bool addBatchItem(BatchDirection direction, const char* value, HostOptions& options,
                  const char* argument) {
    // The two messages below spell these limits out as 31 and 50, so they must change together.
    const std::size_t limit = direction == BatchDirection::upload ? BatchItem::uploadNameLimit
                                                                  : BatchItem::downloadNameLimit;
    const std::size_t length = std::strlen(value);
    if (length == 0) {
        return fail("empty value", argument);
    }
    if (length > limit) {
        return fail(direction == BatchDirection::upload ? "name longer than 31 characters"
                                                        : "name longer than 50 characters",
                    argument);
    }
    // Bytes outside ASCII are refused whether char is signed or not: they are either negative, and
    // so below the blank, or above '~'.
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c <= ' ' || *c > '~') {
            return fail("name must be printable, without blanks", argument);
        }
    }
    // Tested before the count grows, so the index below stays within the array. The message
    // repeats maxBatchItems as a literal.
    if (options.batchCount == maxBatchItems) {
        return fail("too many transfers (at most 32)", argument);
    }
    // The slot is claimed after all the checks, so a refused name leaves no half-filled item.
    // Items keep the order of the command line, uploads and downloads mixed.
    BatchItem& item = options.batch[options.batchCount++];
    item.direction = direction;
    std::memcpy(item.name, value, length + 1);
    return true;
}

// Names are looked up only when the TCP loop is built; here each entry's
// form is checked, so that a bad prefix is an error even without that loop.
bool allowListForm(const char* list, const char* argument) {
    wire::AllowedPeers peers;
    char entry[wire::AllowedPeers::entrySize];
    const wire::AllowListError error = peers.read(list, false, entry);
    if (error == wire::AllowListError::none) {
        return true;
    }
    char what[wire::AllowedPeers::entrySize + 96];
    std::snprintf(what, sizeof what, entry[0] != '\0' ? "%s (%s)" : "%s",
                  wire::allowListErrorText(error), entry);
    return fail(what, argument);
}

// `error` means the message has already been printed; `help` and `version` leave the printing to
// takeHostOptions.
enum class Taken { option, error, help, version };

Taken takeOne(const char* argument, HostOptions& options) {
    const char* name = argument + 2;
    const char* equals = std::strchr(name, '=');
    const std::size_t nameLength =
        equals ? static_cast<std::size_t>(equals - name) : std::strlen(name);
    const char* value = equals ? equals + 1 : nullptr;
    auto is = [&](const char* candidate) {
        return std::strlen(candidate) == nameLength &&
               std::strncmp(name, candidate, nameLength) == 0;
    };
    const bool flag = is("help") || is("version") || is("headless") || is("no-commands") ||
                      is("no-config") || is("allow-commands");
    if (flag && value != nullptr) {
        fail("option takes no value", argument);
        return Taken::error;
    }
    if (!flag && value == nullptr) {
        if (is("loop") || is("baud") || is("machine") || is("card") || is("in") || is("out") ||
            is("printer") || is("trace") || is("upload") || is("download") || is("timeout") ||
            is("text") || is("allow-from")) {
            fail("option needs a value", argument);
        } else {
            fail("unknown option", argument);
        }
        return Taken::error;
    }
    bool ok = true;
    if (is("help")) {
        return Taken::help;
    } else if (is("version")) {
        return Taken::version;
    } else if (is("headless")) {
        options.frontend = FrontendKind::headless;
    } else if (is("no-commands")) {
        options.noCommands = true;
    } else if (is("allow-commands")) {
        options.allowCommands = true;
    } else if (is("allow-from")) {
        ok = copyText(value, options.allowFrom, argument) && allowListForm(value, argument);
    } else if (is("loop")) {
        if (equalsIgnoringCase(value, "sim")) {
            options.loop = LoopKind::simulated;
        } else if (equalsIgnoringCase(value, "tcp")) {
            options.loop = LoopKind::tcp;
        } else if (equalsIgnoringCase(value, "none")) {
            options.loop = LoopKind::none;
        } else if (std::strncmp(value, serialPrefix, std::strlen(serialPrefix)) == 0) {
            options.loop = LoopKind::serial;
            ok = copyText(value + std::strlen(serialPrefix), options.serialDevice, argument);
        } else {
            ok = fail("loop must be sim, tcp, serial:DEVICE or none", argument);
        }
    } else if (is("baud")) {
        char* end = nullptr;
        const long baud = std::strtol(value, &end, 10);
        if (*value == '\0' || *end != '\0' ||
            !wire::SerialLink::baudSupported(static_cast<int>(baud))) {
            ok = fail("baud must be 9600, 115200 or 230400", argument);
        } else {
            options.baud = static_cast<int>(baud);
        }
    } else if (is("machine")) {
        if (equalsIgnoringCase(value, "pcibm")) {
            options.machine = MachineKind::pcIbm;
        } else if (equalsIgnoringCase(value, "pcterm")) {
            options.machine = MachineKind::pcTerm;
        } else if (equalsIgnoringCase(value, "pcmini")) {
            options.machine = MachineKind::pcMini;
        } else {
            ok = fail("machine must be pcibm, pcterm or pcmini", argument);
        }
    } else if (is("card")) {
        // Base port 0 is the program's "no -a given", so no card can sit there.
        if (!parseHex(value, options.cardBase) || options.cardBase == 0) {
            ok = fail("card base must be hexadecimal, 1 to FFFF", argument);
        }
    } else if (is("in")) {
        ok = parseEndpoint(value, true, options.inAddress, options.inPort, argument);
    } else if (is("out")) {
        ok = parseEndpoint(value, false, options.outHost, options.outPort, argument);
    } else if (is("printer")) {
        ok = copyText(value, options.printer, argument);
    } else if (is("trace")) {
        ok = copyText(value, options.tracePath, argument);
    } else if (is("upload")) {
        ok = addBatchItem(BatchDirection::upload, value, options, argument);
    } else if (is("download")) {
        ok = addBatchItem(BatchDirection::download, value, options, argument);
    } else if (is("timeout")) {
        if (!wire::parseTimeout(value, options.timeout_s)) {
            ok = fail("timeout must be whole seconds, 1 to 86400", argument);
        }
    } else if (is("config") || is("no-config")) {
        // The file was chosen and read before the other options.
        ok = value == nullptr || *value != '\0' || fail("empty value", argument);
    } else if (is("text")) {
        if (equalsIgnoringCase(value, "dos")) {
            options.text = platform::TextForm::dosLines;
        } else if (equalsIgnoringCase(value, "unix")) {
            options.text = platform::TextForm::unixLines;
        } else {
            ok = fail("text must be dos or unix", argument);
        }
    } else {
        ok = fail("unknown option", argument);
    }
    return ok ? Taken::option : Taken::error;
}

// The card's registers must all lie in the 16-bit port space.
bool cardFits(const HostOptions& options) {
    // Negative means no --card was given, and the machine's own base is not checked here.
    if (options.cardBase < 0) {
        return true;
    }
    // The offset of the last register from the base. FFF8 + 7 is just FFFF, so FFF8 is the highest
    // base for pcibm and pcterm; for pcmini it is FFF1.
    const int lastRegister = options.machine == MachineKind::pcMini ? 14 : 7;
    if (options.cardBase + lastRegister > 0xFFFF) {
        // The argument itself is no longer at hand, so it is rebuilt for the message;
        // "--card=FFFF" is the longest, 11 characters and the terminator.
        char text[16];
        std::snprintf(text, sizeof text, "--card=%X", static_cast<unsigned>(options.cardBase));
        return fail("card registers would lie beyond port FFFF", text);
    }
    return true;
}

// What the command line says of the configuration file, found before the
// options are taken; the last --config or --no-config counts.
struct ConfigChoice {
    bool read = true;
    const char* path = nullptr;  // null: the default file
    bool answersOnly = false;    // --help or --version: nothing is read
};

ConfigChoice configChoice(int argc, char** argv) {
    ConfigChoice choice;
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--no-config") == 0) {
            choice.read = false;
        } else if (std::strncmp(argument, "--config=", 9) == 0) {
            // An empty name is the command line's error, reported there.
            choice.read = argument[9] != '\0';
            choice.path = argument + 9;
        } else if (std::strcmp(argument, "--help") == 0 ||
                   std::strcmp(argument, "--version") == 0) {
            choice.answersOnly = true;
        }
    }
    return choice;
}

// Options that act once, or choose the file itself, are no settings.
bool commandLineOnly(const char* setting) {
    constexpr const char* names[] = {"help",      "version", "config",
                                     "no-config", "upload",  "download"};
    const std::size_t length = std::strcspn(setting, "=");
    for (const char* name : names) {
        if (std::strlen(name) == length && std::strncmp(setting, name, length) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool loopCommandsRefused(const HostOptions& options, bool listensBeyondLoopback) {
    return options.noCommands || (listensBeyondLoopback && !options.allowCommands);
}

bool takeSetting(const char* setting, const SettingPlace& place, HostOptions& options) {
    char argument[2 + configLineSize] = "--";
    std::snprintf(argument + 2, sizeof argument - 2, "%s", setting);
    settingPlace = &place;
    bool ok = false;
    if (commandLineOnly(setting)) {
        fail("only on the command line", argument);
    } else {
        ok = takeOne(argument, options) == Taken::option;
    }
    settingPlace = nullptr;
    return ok;
}

HostOptionResult takeHostOptions(int& argc, char** argv, HostOptions& options,
                                 const ConfigEnvironment& environment) {
    const ConfigChoice config = configChoice(argc, argv);
    if (config.read && !config.answersOnly && !readConfigFile(config.path, environment, options)) {
        return HostOptionResult::exitUsage;
    }
    int kept = argc > 0 ? 1 : 0;
    bool hostOptionsEnded = false;
    for (int i = kept; i < argc; ++i) {
        const char* argument = argv[i];
        if (hostOptionsEnded || std::strncmp(argument, "--", 2) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        if (argument[2] == '\0') {
            // "--" ends the host options; what follows is the program's.
            hostOptionsEnded = true;
            continue;
        }
        switch (takeOne(argument, options)) {
            case Taken::option:
                break;
            case Taken::error:
                return HostOptionResult::exitUsage;
            case Taken::help:
                std::fputs(helpText, stdout);
                return HostOptionResult::exitSuccess;
            case Taken::version:
                std::fputs(versionText, stdout);
                return HostOptionResult::exitSuccess;
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return cardFits(options) ? HostOptionResult::run : HostOptionResult::exitUsage;
}

}  // namespace host
