#include "host/refusal_note.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using host::RefusalNote;

// What a note wrote, read back from a stream in memory.
class Written {
  public:
    Written() : stream(open_memstream(&buffer, &size)) {}
    ~Written() {
        std::fclose(stream);
        std::free(buffer);
    }
    Written(const Written&) = delete;
    Written& operator=(const Written&) = delete;

    std::FILE* out() { return stream; }
    // What came since the last call.
    std::string fresh() {
        std::fflush(stream);
        const std::string all(buffer, size);
        const std::string text = all.substr(seen);
        seen = all.size();
        return text;
    }

  private:
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream;
    std::size_t seen = 0;
};

struct Step {
    std::uint32_t at_ms;
    long refused;
    const char* lastPeer;
    const char* line;  // written at this step
    const char* status;
    int next_ms;  // nextNote_ms after the step
};

// A scan of the port: the first refusal is said at once, those of the next
// second together when it has passed, and a refusal after a quiet spell at
// once again.
TEST(RefusalNote, SaysRefusalsAtMostOnceASecond) {
    const std::vector<Step> steps = {
        {.at_ms = 0, .refused = 0, .lastPeer = "", .line = "", .status = "", .next_ms = -1},
        {.at_ms = 10,
         .refused = 1,
         .lastPeer = "192.0.2.7",
         .line = "talvor: refused a connection from 192.0.2.7: not in --allow-from\n",
         .status = "refused 192.0.2.7",
         .next_ms = -1},
        {.at_ms = 300,
         .refused = 4,
         .lastPeer = "192.0.2.9",
         .line = "",
         .status = "refused 192.0.2.7",
         .next_ms = 710},
        {.at_ms = 1009,
         .refused = 4,
         .lastPeer = "192.0.2.9",
         .line = "",
         .status = "refused 192.0.2.7",
         .next_ms = 1},
        {.at_ms = 1010,
         .refused = 4,
         .lastPeer = "192.0.2.9",
         .line = "talvor: refused 3 connections, the last from 192.0.2.9: not in --allow-from\n",
         .status = "refused 4, the last 192.0.2.9",
         .next_ms = -1},
        {.at_ms = 5000,
         .refused = 5,
         .lastPeer = "2001:db8::5",
         .line = "talvor: refused a connection from 2001:db8::5: not in --allow-from\n",
         .status = "refused 5, the last 2001:db8::5",
         .next_ms = -1},
    };
    RefusalNote note;
    Written written;
    for (const Step& step : steps) {
        note.update(step.at_ms, step.refused, step.lastPeer, written.out());
        EXPECT_EQ(written.fresh(), step.line) << step.at_ms;
        EXPECT_STREQ(note.statusText(), step.status) << step.at_ms;
        EXPECT_EQ(note.nextNote_ms(step.at_ms, step.refused), step.next_ms) << step.at_ms;
    }
}

// The millisecond clock wraps round after 49 days; a second is still one.
TEST(RefusalNote, ASecondAcrossTheClocksWrapIsASecond) {
    constexpr std::uint32_t beforeWrap_ms = 0xFFFFFF00u;
    RefusalNote note;
    Written written;
    note.update(beforeWrap_ms, 1, "192.0.2.7", written.out());
    EXPECT_NE(written.fresh(), "");
    EXPECT_EQ(note.nextNote_ms(beforeWrap_ms + 200, 2), 800);
    note.update(beforeWrap_ms + 1000, 2, "192.0.2.8", written.out());
    EXPECT_EQ(written.fresh(),
              "talvor: refused a connection from 192.0.2.8: not in --allow-from\n");
}

// With the screen on standard error, the status line alone says it.
TEST(RefusalNote, WithoutAStreamTheStatusLineStillSaysIt) {
    RefusalNote note;
    note.update(0, 2, "192.0.2.7", nullptr);
    EXPECT_STREQ(note.statusText(), "refused 2, the last 192.0.2.7");
    EXPECT_EQ(note.nextNote_ms(1, 2), -1);
}

}  // namespace
