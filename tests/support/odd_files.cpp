/*
 * Creates file system entries that are not regular files, and lowers the process's file-size limit
 * for the life of an object. FileSizeLimit saves the old limit first and puts it back when
 * destroyed.
 */
#include "tests/support/odd_files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace testsupport {

namespace {

void makeSocket(const char* name) {
    const int unixSocket = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(unixSocket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The name must be shorter than sun_path, as strcpy also writes the closing null.
    ASSERT_LT(std::strlen(name), sizeof address.sun_path);
    std::strcpy(address.sun_path, name);
    EXPECT_EQ(bind(unixSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing does not remove the name, so the socket file stays behind.
    close(unixSocket);
}

}  // namespace

void makeOddFile(OddFile kind, const char* name) {
    switch (kind) {
        case OddFile::fifo:
            ASSERT_EQ(mkfifo(name, 0600), 0);
            break;
        case OddFile::directory:
            std::filesystem::create_directory(name);
            break;
        case OddFile::device:
            std::filesystem::create_symlink("/dev/zero", name);
            break;
        case OddFile::socket:
            makeSocket(name);
            break;
    }
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // Only the soft limit moves; the hard limit stays, so it can be raised again.
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
}

}  // namespace testsupport
