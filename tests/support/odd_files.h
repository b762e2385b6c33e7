// Host files that are not regular files, and the host's file-size limit, for
// the tests of what the program must refuse or survive.
#pragma once

#include <sys/resource.h>

namespace testsupport {

enum class OddFile { fifo, directory, device, socket };

// Makes `name` in the current directory: a device is a link to /dev/zero, a
// socket one bound and closed again.
void makeOddFile(OddFile kind, const char* name);

// The host's file-size limit for one test, with nothing else changed: the
// program itself must keep SIGXFSZ from ending it.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved{};
};

}  // namespace testsupport
