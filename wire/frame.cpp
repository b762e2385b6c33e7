/*
 * Turns a loop frame into a short text such as "DATA 41 'A'". describeFrame sorts the frame by
 * class. Commands and ready frames are then looked up by their whole byte, next by the groups that
 * carry a number, and last shown as plain hex.
 */
#include "wire/frame.h"

#include <cstdio>

namespace wire {

namespace {

struct Name {
    std::uint8_t byte;
    const char* mnemonic;
};

constexpr Name commandNames[] = {
    {0x00, "NUL"},        {frames::GTL, "GTL"}, {frames::SDC, "SDC"}, {frames::PPD, "PPD"},
    {0x08, "GET"},        {0x0F, "ELN"},        {0x10, "NOP"},        {0x11, "LLO"},
    {frames::DCL, "DCL"}, {frames::PPU, "PPU"}, {0x18, "EAR"},        {frames::IFC, "IFC"},
    {frames::REN, "REN"}, {frames::NRE, "NRE"}, {frames::AAU, "AAU"}, {frames::LPD, "LPD"},
    {frames::UNL, "UNL"}, {frames::UNT, "UNT"},
};

constexpr Name readyNames[] = {
    {frames::RFC, "RFC"}, {frames::ETO, "ETO"}, {frames::ETE, "ETE"},
    {frames::NRD, "NRD"}, {frames::SDA, "SDA"}, {frames::SST, "SST"},
    {frames::SDI, "SDI"}, {frames::SAI, "SAI"}, {0x64, "TCT"},
};

// Compares the whole byte; nullptr sends the caller on to the group test.
const char* lookUp(const Name* names, int count, std::uint8_t byte) {
    for (int i = 0; i < count; ++i) {
        if (names[i].byte == byte) {
            return names[i].mnemonic;
        }
    }
    return nullptr;
}

// The addressing commands carry a number in their low five bits.
const char* commandGroup(std::uint8_t byte) {
    // The top three bits choose the group and the low five are the number: 0x65 is 0x60 plus 5 and
    // reads "CMD SAD 5".
    switch (byte & 0xE0) {
        case frames::LAD:
            return "LAD";
        case frames::TAD:
            return "TAD";
        case 0x60:
            return "SAD";
        case frames::DDL:
            return "DDL";
        case frames::DDT:
            return "DDT";
        default:
            return nullptr;
    }
}

void describeCommand(std::uint8_t byte, char* text, int size) {
    const int count = static_cast<int>(sizeof commandNames / sizeof commandNames[0]);
    const auto length = static_cast<std::size_t>(size);
    // The exact names have to come before the groups: UNL and UNT share their top bits with LAD
    // and TAD and would otherwise read as address 31.
    if (const char* name = lookUp(commandNames, count, byte)) {
        std::snprintf(text, length, "CMD %s", name);
    } else if (const char* group = commandGroup(byte)) {
        std::snprintf(text, length, "CMD %s %d", group, byte & 0x1F);
    } else if ((byte & 0xF0) == frames::PPE) {
        // A parallel poll enable carries its sense and bit in the low four.
        std::snprintf(text, length, "CMD PPE %d", byte & 0x0F);
    } else {
        // Bytes without a name still show their value, so an unexpected command stays visible.
        std::snprintf(text, length, "CMD %02X", byte);
    }
}

// The addressing ready frames carry a number in their low five bits.
const char* readyGroup(std::uint8_t byte) {
    // Split as for the commands: 0xA3 is group 0xA0 with number 3 and reads "RDY AEP 3".
    switch (byte & 0xE0) {
        case frames::AAD:
            return "AAD";
        case 0xA0:
            return "AEP";
        case 0xC0:
            return "AES";
        case 0xE0:
            return "AMP";
        default:
            return nullptr;
    }
}

void describeReady(std::uint8_t byte, char* text, int size) {
    const int count = static_cast<int>(sizeof readyNames / sizeof readyNames[0]);
    if (const char* name = lookUp(readyNames, count, byte)) {
        std::snprintf(text, static_cast<std::size_t>(size), "RDY %s", name);
    } else if (const char* group = readyGroup(byte)) {
        std::snprintf(text, static_cast<std::size_t>(size), "RDY %s %d", group, byte & 0x1F);
    } else {
        std::snprintf(text, static_cast<std::size_t>(size), "RDY %02X", byte);
    }
}

}  // namespace

// The longest text, such as "DATA 0D '.' END SRQ", has 19 characters, so 20 bytes hold every
// result; in a smaller buffer snprintf cuts it.
void describeFrame(Frame frame, char* text, int size) {
    const std::uint8_t byte = frameByte(frame);
    if (isData(frame)) {
        // Bytes outside 0x20 to 0x7E show as a dot, so that a carriage return or an escape does
        // not disturb the line it is printed on.
        const char shown = (byte >= 0x20 && byte < 0x7F) ? static_cast<char>(byte) : '.';
        std::snprintf(text, static_cast<std::size_t>(size), "DATA %02X '%c'%s%s", byte, shown,
                      (frame & endBit) ? " END" : "", (frame & serviceRequestBit) ? " SRQ" : "");
    } else if (isCommand(frame)) {
        describeCommand(byte, text, size);
    } else if (isReady(frame)) {
        describeReady(byte, text, size);
    } else {
        // Reached when the three tests above have failed, so a frame that is not data, command or
        // ready is shown as IDY.
        std::snprintf(text, static_cast<std::size_t>(size), "IDY %02X%s", byte,
                      (frame & serviceRequestBit) ? " SRQ" : "");
    }
}

}  // namespace wire
