// Setting up the handheld, and the three handheld files held in the program.
#pragma once

#include <cstdint>

namespace services {

struct BuiltInFile {
    const char* dosName;
    // The 32-byte header followed by the content; what is sent is the header
    // and `blocks` whole blocks of 256 bytes.
    const std::uint8_t* bytes;
    int byteCount;
};

void setupHandheld();
// The built-in file of exactly this (upper-case) DOS name, or nullptr.
const BuiltInFile* findBuiltInFile(const char* name);
void sendBuiltInFile(const BuiltInFile& file);

}  // namespace services
