#include "platform/open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr std::size_t componentSize = 256;

int openWithKernel(const char* path, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<unsigned>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int descriptor = -1;
    do {
        descriptor = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
    } while (descriptor < 0 && (errno == EINTR || errno == EAGAIN));
    return descriptor;
}

int openComponentWise(const char* path, int flags, mode_t mode) {
    int directory = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const char* component = path;
    while (directory >= 0) {
        while (*component == '/') {
            ++component;
        }
        const char* stop = std::strchr(component, '/');
        const std::size_t length =
            stop ? static_cast<std::size_t>(stop - component) : std::strlen(component);
        char name[componentSize];
        if (length >= sizeof name) {
            ::close(directory);
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(name, component, length);
        name[length] = '\0';
        if (std::strcmp(name, "..") == 0) {
            // Names from the loop have their ".." taken out before; one
            // here could climb out.
            ::close(directory);
            errno = EXDEV;
            return -1;
        }
        if (stop == nullptr) {
            const int descriptor =
                ::openat(directory, length == 0 ? "." : name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
            const int error = errno;
            ::close(directory);
            errno = error;
            return descriptor;
        }
        const int next = ::openat(directory, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(directory);
        errno = error;
        directory = next;
        component = stop;
    }
    return -1;
}

}  // namespace

int openBeneath(const char* path, int flags, mode_t mode, Resolution resolution) {
    if (resolution == Resolution::kernel) {
        const int descriptor = openWithKernel(path, flags, mode);
        // Without openat2 (ENOSYS), or without this form of it (E2BIG).
        if (descriptor >= 0 || (errno != ENOSYS && errno != E2BIG)) {
            return descriptor;
        }
    }
    return openComponentWise(path, flags, mode);
}

}  // namespace platform
