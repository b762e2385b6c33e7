// The handheld file header, its type table, name conversions and the
// not-found header.
#pragma once

#include <cstdint>

namespace transfer {

constexpr int headerSize = 32;
constexpr int blockSize = 256;

// Header fields, by offset from the first header byte.
constexpr int nameLength = 10;
constexpr int typeOffset = 10;          // 16 bits, big-endian
constexpr int blocksOffset = 16;        // 32 bits, big-endian
constexpr int blocksLowOffset = 18;     // the low 16 bits the PC uses
constexpr int markerOffset = 26;        // 0x80 0x01
constexpr int recordCountOffset = 28;   // 16 bits, little-endian (DATA)
constexpr int recordLengthOffset = 30;  // 16 bits, little-endian (DATA)
constexpr std::uint8_t markerHigh = 0x80;
constexpr std::uint8_t markerLow = 0x01;

constexpr std::uint16_t textType = 0x0001;
constexpr std::uint16_t dataType = 0xE0F0;

const char* fileTypeName(std::uint16_t type);
// Builds the DOS name of an uploaded file into `dosName` (at least 16 bytes).
void dosNameForUpload(const std::uint8_t* header, int convertData, char* dosName);
// Turns a DOS path into the handheld name in place; returns its start. The
// buffer holds at least two bytes.
char* makeHandheldName(char* path);
void sendNotFoundHeader();
// Puts `count` fill bytes (zeros) into the send queue.
void sendFillBytes(int count);

std::uint16_t headerType(const std::uint8_t* header);
// The block count as the PC uses it: bytes 18-19, as an unsigned 16-bit count.
std::uint16_t headerBlocks(const std::uint8_t* header);
// Whether a download of a DOS file with this extension sends it raw.
bool isRawDownloadExtension(const char* extension);

}  // namespace transfer
