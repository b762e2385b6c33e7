// Opening a name from the loop without leaving the working directory, the
// root of the handheld's drive: a symbolic link that leads out of it is
// never followed.
#pragma once

#include <sys/types.h>

namespace platform {

// How a name is resolved beneath the working directory.
enum class Resolution {
    // The kernel's openat2 with RESOLVE_BENEATH, where it has it: links that
    // stay inside are followed. Falls back to componentWise without it.
    kernel,
    // Component by component with O_NOFOLLOW: no link is followed at all.
    componentWise,
};

// Opens `path`, relative to the working directory, as openat(2) would with
// `flags` and `mode`, failing instead when the name would lead out of it or,
// componentWise, through any link. A descriptor, or -1 with errno set (EXDEV
// or ELOOP for a name that would leave).
int openBeneath(const char* path, int flags, mode_t mode = 0,
                Resolution resolution = Resolution::kernel);

}  // namespace platform
