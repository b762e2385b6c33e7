#include "core/options.h"

#include <cstdio>
#include <cstring>

#include "core/program_state.h"
#include "platform/dos_console.h"
#include "platform/dos_process.h"

namespace core {

namespace {

// Where the options end the program: they have touched nothing yet.
constexpr int illFormedOptionStatus = 1;

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

char toLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

[[noreturn]] void reportIllFormed(const char* rest) {
    platform::writeText("Ill-formed option: ");
    platform::writeText(rest);
    platform::writeText("\n");
    platform::exitProgram(illFormedOptionStatus);
}

// Reads the hexadecimal number at `text`; returns the characters taken, 0
// when none. The port is 16 bits wide, so longer numbers keep their low bits.
int readBasePort(const char* text) {
    int taken = 0;
    std::uint16_t value = 0;
    for (int digit = hexDigitValue(text[0]); digit >= 0; digit = hexDigitValue(text[taken])) {
        value = static_cast<std::uint16_t>(value * 16 + digit);
        ++taken;
    }
    if (taken > 0) {
        settings.basePort = value;
    }
    return taken;
}

// Takes the option letters of one argument after its lead-in character.
void parseOptionLetters(const char* letters) {
    for (const char* c = letters; *c != '\0'; ++c) {
        switch (toLower(*c)) {
            case '1':
                std::strcpy(settings.loopSuffix, "");
                break;
            case '2':
                std::strcpy(settings.loopSuffix, ":2");
                break;
            case 'a':
                if (readBasePort(c + 1) > 0) {
                    return;  // the rest of the argument is consumed
                }
                break;
            case 'c':
                settings.conversionFlag = 1;
                break;
            case 't':
                settings.terminalFlag = 1;
                break;
            case 'f':
                state.logState = logNameAwaited;
                std::snprintf(settings.logFileName, sizeof settings.logFileName, "%s", c + 1);
                return;
            default:
                reportIllFormed(c);
        }
    }
}

}  // namespace

void parseOptions(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-' && argument[0] != '/') {
            return;
        }
        parseOptionLetters(argument + 1);
    }
}

}  // namespace core
