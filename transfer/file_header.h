// The handheld file header, its type table, name conversions and the
// not-found header.
#pragma once

#include <cstdint>

namespace transfer {

constexpr int headerSize = 32;
constexpr int blockSize = 256;

const char* fileTypeName(std::uint16_t type);
// Builds the DOS name of an uploaded file into `dosName` (at least 16 bytes).
void dosNameForUpload(const std::uint8_t* header, int convertData, char* dosName);
// Turns a DOS path into the handheld name in place; returns its start.
char* makeHandheldName(char* path);
void sendNotFoundHeader();

}  // namespace transfer
