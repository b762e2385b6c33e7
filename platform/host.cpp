#include "platform/host.h"

#include <cstdio>
#include <cstdlib>

#include "platform/message_record.h"

namespace platform {

Host& attachedHost() {
    Host* host = Attachment<Host>::current();
    if (host == nullptr) {
        // A platform service before the program entry built the machine.
        std::fputs("talvor: no machine attached\n", stderr);
        std::abort();
    }
    return *host;
}

void recordMessage(std::int16_t level, const char* text) {
    attachedHost().messageShown(level, text);
}

}  // namespace platform
