// The interpreter's DIR command on the host: a DOS-like listing of a
// directory, written through the DOS console.
#pragma once

namespace platform {

// `arguments` is what follows DIR: an optional DOS-style path, which may end
// in a pattern with '*' and '?', and switches. /W lists names only, several
// to a line; /P pauses after each screenful until a key is pressed; other
// switches are accepted and ignored.
void listDirectory(const char* arguments);

}  // namespace platform
