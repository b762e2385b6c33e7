#pragma once

#include <cstdint>

#include "platform/dos_files.h"

namespace transfer {

// One of the handheld files held in the program, which a download sends when
// no DOS file of its name can be opened.
struct BuiltInFile {
    const char* dosName;
    // The 32-byte header followed by the content; what is sent is the header
    // and `blocks` whole blocks of 256 bytes.
    const std::uint8_t* bytes;
    int byteCount;
};

// The built-in files' lookup and sending. Their owner, a layer above, fills
// this once at start-up, so that transfers never include its headers.
struct BuiltInFiles {
    // The built-in file of exactly this (upper-case) DOS name, or nullptr.
    const BuiltInFile* (*findBuiltInFile)(const char* name);
    void (*sendBuiltInFile)(const BuiltInFile& file);
};

extern const BuiltInFiles* builtInFiles;

// Sends one file to the handheld.
void downloadFile();
// The size of a file just opened; 64-bit, since host files may not fit the
// header at all.
std::int64_t dosFileSize(const char* name, platform::NameScope scope);

}  // namespace transfer
