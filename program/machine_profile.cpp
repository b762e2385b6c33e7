#include "program/machine_profile.h"

#include <cstring>

#include "console/bios_display.h"
#include "console/console_driver.h"
#include "console/terminal_display.h"
#include "core/program_state.h"
#include "loop/loop_port.h"
#include "platform/dos_process.h"
#include "platform/ports.h"

namespace program {

namespace {

constexpr platform::PortAddress identificationPort = 0x8006;
constexpr std::uint8_t pcMiniIdentity = 0x34;
constexpr std::uint8_t pcMiniSecondIdentity = 0x48;
// The interrupt-table entry of the video BIOS (interrupt 10h).
constexpr std::uint32_t videoVectorAddress = 0x40;
constexpr int videoVectorSize = 4;

constexpr std::uint16_t pcMiniBasePort = 0x21;
constexpr std::uint16_t pcTermBasePort = 0x98;
constexpr std::uint16_t pcIbmBasePort = 0x1700;

bool hasVideoBios() {
    for (int i = 0; i < videoVectorSize; ++i) {
        if (platform::readFarByte(videoVectorAddress + static_cast<std::uint32_t>(i)) != 0xFF) {
            return true;
        }
    }
    return false;
}

void mapRegisters(std::uint16_t base, int spacing) {
    loop::PortMap& map = loop::port.portMap;
    auto at = [base, spacing](int n) {
        return static_cast<platform::PortAddress>(base + n * spacing);
    };
    map.r0 = at(0);
    map.r1 = at(1);
    map.r2 = at(2);
    map.r3 = at(3);
    map.r4 = at(4);
    map.r7 = at(7);
}

bool isPcMini() {
    return platform::inPort(identificationPort) == pcMiniIdentity ||
           platform::inPort(identificationPort) == pcMiniSecondIdentity;
}

}  // namespace

void detectMachine() {
    console::installTerminalConsole();
    if (isPcMini()) {
        profile = MachineProfile::pcMini;
        core::settings.basePort = pcMiniBasePort;
        mapRegisters(pcMiniBasePort, 2);
        std::strcpy(core::identity.deviceId, "PCMINI");
        console::setProgramSoftKeys();
        return;
    }
    if (core::settings.terminalFlag || !hasVideoBios()) {
        profile = MachineProfile::pcTerm;
        core::settings.terminalFlag = 1;
        if (core::settings.basePort == 0) {
            core::settings.basePort = pcTermBasePort;
        }
        std::strcpy(core::identity.deviceId, "PCTERM");
        console::setProgramSoftKeys();
    } else {
        profile = MachineProfile::pcIbm;
        if (core::settings.basePort == 0) {
            core::settings.basePort = pcIbmBasePort;
        }
        std::strcpy(core::identity.deviceId, "PCIBM");
        console::installBiosConsole();
        console::checkVideoMode();
    }
    mapRegisters(core::settings.basePort, 1);
}

namespace {

constexpr int environmentPieceLimit = 80;
constexpr int comspecValueLimit = 71;
constexpr char comspecName[] = "COMSPEC=";
constexpr int comspecNameLength = 8;

char toUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

void findComspec() {
    findComspecIn(platform::environmentBlock());
}

void findComspecIn(const char* environment) {
    char* path = core::identity.comspecPath;
    const char* block = environment;
    while (block[0] != '\0') {
        // Copy one piece, at most 80 bytes of it, then step past its end: the
        // part of an over-long text beyond the limit is never read as a text
        // of its own, so no value can pass itself off as a variable.
        int length = 0;
        while (length < environmentPieceLimit && block[length] != '\0') {
            path[length] = block[length];
            ++length;
        }
        path[length] = '\0';
        while (block[length] != '\0') {
            ++length;
        }
        block += length + 1;
        if (std::strncmp(path, comspecName, comspecNameLength) == 0) {
            int i = 0;
            for (; i < comspecValueLimit && path[comspecNameLength + i] != '\0'; ++i) {
                path[i] = toUpper(path[comspecNameLength + i]);
            }
            path[i] = '\0';
            return;
        }
    }
    std::strcpy(path, "\\COMMAND.COM");
}

}  // namespace program
