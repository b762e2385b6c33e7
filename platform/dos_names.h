// DOS names on the host file system: '\' and '/' separate, a drive prefix
// ("A:") stands for the current directory, a trailing ':' is dropped, and
// each component is found case-insensitively, an exact match first.
#pragma once

#include <cstddef>

#include "platform/dos_files.h"

namespace platform {

// What a DOS name refers to after the drive and the trailing ':' are gone.
enum class DosNameKind { file, printer };

// Writes the host path for `name` into `path`. Components that exist are
// matched case-insensitively; the first one that does not is kept as written,
// and so is everything after it. With `matchLast` false the last component is
// kept as written too (a file about to be created keeps the caller's name).
// In the working-directory scope a leading separator means the working
// directory, ".." stops there and "prn" is a plain file name. False when the
// name is empty or the path does not fit.
bool hostPathOf(const char* name, bool matchLast, char* path, std::size_t size,
                DosNameKind* kind = nullptr, NameScope scope = NameScope::host);

// The component after the last '/' of a host path.
const char* lastComponent(const char* path);

bool sameIgnoringCase(const char* a, const char* b);

}  // namespace platform
