#include "host/refusal_note.h"

namespace host {

void RefusalNote::update(std::uint32_t now_ms, long refused, const char* lastPeer, std::FILE* out) {
    if (nextNote_ms(now_ms, refused) != 0) {
        return;
    }
    const long fresh = refused - noted;
    if (out != nullptr) {
        if (fresh == 1) {
            std::fprintf(out, "talvor: refused a connection from %s: not in --allow-from\n",
                         lastPeer);
        } else {
            std::fprintf(out,
                         "talvor: refused %ld connections, the last from %s: not in "
                         "--allow-from\n",
                         fresh, lastPeer);
        }
        std::fflush(out);
    }
    if (refused == 1) {
        std::snprintf(status, sizeof status, "refused %s", lastPeer);
    } else {
        std::snprintf(status, sizeof status, "refused %ld, the last %s", refused, lastPeer);
    }
    noted = refused;
    lastNote_ms = now_ms;
}

int RefusalNote::nextNote_ms(std::uint32_t now_ms, long refused) const {
    if (refused == noted) {
        return -1;
    }
    const std::uint32_t since_ms = now_ms - lastNote_ms;
    if (noted == 0 || since_ms >= interval_ms) {
        return 0;
    }
    return static_cast<int>(interval_ms - since_ms);
}

}  // namespace host
