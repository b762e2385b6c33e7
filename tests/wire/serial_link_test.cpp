// The serial link against a scripted bridge on the other end of a
// pseudo-terminal: every byte the link writes is seen, every byte the bridge
// would send is written by the test.
#include "wire/serial_link.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/link_pump.h"
#include "tests/support/temp_directory.h"

namespace {

using wire::Frame;
using wire::SerialLink;
using Bytes = std::vector<std::uint8_t>;

// The bridge's own answer wait: a pseudo-terminal hands bytes on
// asynchronously, and under load a shorter wait can pass before an answer
// written at once is seen. A lost line is tried again sooner.
constexpr int answerWait_ms = 1000;
constexpr int retry_ms = 100;

constexpr std::uint8_t startHigh = 0x32;
constexpr std::uint8_t startLow = 0x57;     // 0x497, seven-bit
constexpr std::uint8_t identifyLow = 0x55;  // 0x495, its high byte left out
constexpr std::uint8_t startAnswer = 0x17;
constexpr std::uint8_t identifyAnswer = 0x15;

// The bridge's end of a line, and a stable name for the link's end.
class Line {
  public:
    explicit Line(const std::filesystem::path& name) : linkName(name) { open(); }
    ~Line() { close(); }

    void open() {
        char slavePath[256];
        ASSERT_EQ(openpty(&master, &slave, slavePath, nullptr, nullptr), 0);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        std::filesystem::remove(linkName);
        std::filesystem::create_symlink(slavePath, linkName);
    }
    void close() {
        if (master >= 0) {
            ::close(master);
            ::close(slave);
            master = slave = -1;
        }
    }

    Bytes read() {
        Bytes bytes;
        std::uint8_t buffer[256];
        for (;;) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0) {
                return bytes;
            }
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
    }
    // Writes what the line takes now of `bytes` from `from` on; returns the
    // new `from`.
    std::size_t writeSome(const Bytes& bytes, std::size_t from) {
        const ssize_t put = ::write(master, bytes.data() + from, bytes.size() - from);
        return put > 0 ? from + static_cast<std::size_t>(put) : from;
    }
    void write(const Bytes& bytes) {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    speed_t speed() const {
        termios settings = {};
        tcgetattr(slave, &settings);
        return cfgetospeed(&settings);
    }
    std::string name() const { return linkName.string(); }

  private:
    std::filesystem::path linkName;
    int master = -1;
    int slave = -1;
};

SerialLink::Settings settingsFor(const std::string& device, int baud) {
    SerialLink::Settings settings;
    settings.device = device.c_str();
    settings.baud = baud;
    settings.answerWait_ms = answerWait_ms;
    settings.retry_ms = retry_ms;
    return settings;
}

// Collects what the link writes until it holds `count` bytes.
Bytes readBytes(SerialLink& link, Line& line, std::size_t count) {
    Bytes bytes;
    testsupport::pumpLink(link, [&] {
        const Bytes more = line.read();
        bytes.insert(bytes.end(), more.begin(), more.end());
        return bytes.size() >= count;
    });
    return bytes;
}

Frame receiveOne(SerialLink& link) {
    Frame frame = 0xFFFF;
    testsupport::pumpLink(link, [&] { return link.receive(frame); });
    return frame;
}

std::string describe(const SerialLink& link) {
    char text[300];
    link.describe(text, sizeof text);
    return text;
}

class SerialLinkTest : public testing::Test {
  protected:
    testsupport::TempDirectory directory{testsupport::StayPut{}};
    Line line{directory.path / "ttyBRIDGE"};
    std::string device = line.name();

    // Answers both start commands, as the bridge does.
    void bringUp(SerialLink& link) {
        ASSERT_EQ(readBytes(link, line, 2), (Bytes{startHigh, startLow}));
        line.write({startAnswer});
        ASSERT_EQ(readBytes(link, line, 1), (Bytes{identifyLow}));
        line.write({identifyAnswer});
        ASSERT_TRUE(testsupport::pumpLink(link, [&] { return link.up(); })) << describe(link);
    }
};

TEST_F(SerialLinkTest, TheStartCommandsAreSentAndTheirAnswersBringTheLoopUp) {
    SerialLink link(settingsFor(device, 230400));
    EXPECT_FALSE(link.up());
    EXPECT_EQ(describe(link), "serial: calling at 230400");
    bringUp(link);
    EXPECT_EQ(line.speed(), B230400);
    EXPECT_EQ(describe(link), "serial: 230400 baud");
}

TEST_F(SerialLinkTest, UnansweredTheStartCommandIsSentAgainAtTheSameRate) {
    SerialLink link(settingsFor(device, 115200));
    ASSERT_EQ(readBytes(link, line, 2), (Bytes{startHigh, startLow}));
    EXPECT_EQ(readBytes(link, line, 2), (Bytes{startHigh, startLow}));
    EXPECT_EQ(line.speed(), B115200);
    EXPECT_FALSE(link.up());
}

TEST_F(SerialLinkTest, WithoutARateTheBridgesRatesAreTriedUntilOneIsAnswered) {
    SerialLink link(settingsFor(device, 0));
    std::vector<speed_t> tried;
    ASSERT_TRUE(testsupport::pumpLink(link, [&] {
        const Bytes bytes = line.read();
        if (bytes.empty()) {
            return false;
        }
        tried.push_back(line.speed());
        if (line.speed() != B9600) {
            return false;
        }
        line.write({startAnswer});
        return true;
    }));
    EXPECT_EQ(tried, (std::vector<speed_t>{B230400, B115200, B9600}));
    ASSERT_EQ(readBytes(link, line, 1), (Bytes{identifyLow}));
    line.write({identifyAnswer});
    EXPECT_TRUE(testsupport::pumpLink(link, [&] { return link.up(); }));
    EXPECT_EQ(link.baud(), 9600);
}

TEST_F(SerialLinkTest, TheAnswerTakesTheFormOfTheLastFrameReceivedAndLeavesOutARepeatedHigh) {
    SerialLink link(settingsFor(device, 230400));
    bringUp(link);

    // Eight-bit DATA 0xC1: high 0x22, low 0xC1.
    line.write({0x22, 0xC1});
    EXPECT_EQ(receiveOne(link), 0x0C1);
    link.send(0x0C1);
    EXPECT_EQ(readBytes(link, line, 2), (Bytes{0x22, 0xC1}));

    // Seven-bit DATA 0xC2, its high byte left out by the bridge: the high
    // byte last received was 0x22, so the frame is 0x082 | 0x02.
    line.write({0x23, 0x42});
    EXPECT_EQ(receiveOne(link), 0x0C2);
    link.send(0x0C2);
    EXPECT_EQ(readBytes(link, line, 2), (Bytes{0x23, 0x42}));
    line.write({0x43});
    EXPECT_EQ(receiveOne(link), 0x0C3);
    link.send(0x0C3);
    EXPECT_EQ(readBytes(link, line, 1), (Bytes{0x43}));
}

TEST_F(SerialLinkTest, At9600EveryHighByteIsAcknowledged) {
    SerialLink link(settingsFor(device, 9600));
    bringUp(link);
    line.write({0x23});
    Frame frame = 0;
    for (int turn = 0; turn < 20; ++turn) {
        link.idle();
        EXPECT_FALSE(link.receive(frame)) << "a high byte is no frame";
        poll(nullptr, 0, 1);
    }
    EXPECT_EQ(line.read(), (Bytes{0x0D}));
    line.write({0x42, 0x0D});
    EXPECT_EQ(receiveOne(link), 0x0C2);
}

TEST_F(SerialLinkTest, AboveTheSlowestRateNoHighByteIsAcknowledged) {
    SerialLink link(settingsFor(device, 115200));
    bringUp(link);
    line.write({0x23, 0x42});
    EXPECT_EQ(receiveOne(link), 0x0C2);
    EXPECT_TRUE(line.read().empty());
}

TEST_F(SerialLinkTest, ACommandIsFollowedByAnRfcWhoseAnswerStaysHome) {
    SerialLink link(settingsFor(device, 230400));
    bringUp(link);
    // LAD 1: frame 0x421, seven-bit 0x30 0x61.
    line.write({0x30, 0x61});
    EXPECT_EQ(receiveOne(link), 0x421);
    Frame frame = 0;
    EXPECT_FALSE(link.receive(frame)) << "no RFC before the command is answered";
    link.send(0x421);
    EXPECT_EQ(readBytes(link, line, 2), (Bytes{0x30, 0x61}));

    EXPECT_EQ(receiveOne(link), wire::readyFrame(wire::frames::RFC));
    link.send(wire::readyFrame(wire::frames::RFC));
    // The next frame of the loop is answered as usual.
    line.write({0x20, 0x41});
    EXPECT_EQ(receiveOne(link), 0x001);
    link.send(0x001);
    EXPECT_EQ(readBytes(link, line, 2), (Bytes{0x20, 0x41})) << "the RFC's answer went out";
}

// A bridge that stops reading fills the line and then the link's buffer;
// the loop then waits, and once the bridge reads again every answer comes,
// in order. The frames come one byte each (their high byte left out) and
// most answers take two, so that a buffer that took frames regardless
// would overflow.
TEST_F(SerialLinkTest, ABridgeThatStopsReadingHoldsTheLoopBackAndLosesNoFrame) {
    SerialLink link(settingsFor(device, 230400));
    bringUp(link);
    // More answers than the line and the link's buffer hold together.
    constexpr int frameCount = 40000;
    // Eight-bit DATA frames 0x000 to 0x07F in turn, all with high byte 0x20.
    Bytes sent = {0x20};
    for (int i = 0; i < frameCount; ++i) {
        sent.push_back(static_cast<std::uint8_t>(0x80 | (i & 0x7F)));
    }
    // The first answers with the frames' high byte, one byte each, so that
    // the line fills in the middle of what the link read; then each a DATA
    // frame whose high byte differs from the last one's.
    constexpr int shortAnswers = 3000;
    auto answerTo = [](int i) {
        return static_cast<Frame>(i < shortAnswers ? i & 0x7F : (i & 1) << 7 | ((i >> 1) & 0x7F));
    };
    std::size_t written = 0;
    int received = 0;
    auto serve = [&] {
        written = line.writeSome(sent, written);
        link.idle();
        Frame frame = 0;
        while (link.receive(frame)) {
            EXPECT_EQ(frame, static_cast<Frame>(received & 0x7F));
            link.send(answerTo(received++));
        }
    };
    // Not read: the loop stops short of the frames sent.
    int steady = 0;
    for (int lastReceived = -1; steady < 200 && received < frameCount; ++steady) {
        serve();
        if (received != lastReceived) {
            lastReceived = received;
            steady = 0;
        }
        poll(nullptr, 0, 1);
    }
    ASSERT_LT(received, frameCount) << "the line held every answer; the test proves nothing";

    // Read again: every answer arrives, in order.
    std::vector<Frame> answers;
    wire::bridge::Decoder decoder;
    ASSERT_TRUE(testsupport::pumpLink(
        link,
        [&] {
            serve();
            for (const std::uint8_t byte : line.read()) {
                Frame answer = 0;
                wire::bridge::ByteForm form = wire::bridge::ByteForm::sevenBit;
                if (decoder.take(byte, answer, form) == wire::bridge::ByteKind::frame) {
                    answers.push_back(answer);
                }
            }
            return answers.size() >= static_cast<std::size_t>(frameCount);
        }))
        << answers.size() << " answers of " << frameCount;
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(frameCount));
    for (int i = 0; i < frameCount; ++i) {
        ASSERT_EQ(answers[static_cast<std::size_t>(i)], answerTo(i)) << "answer " << i;
    }
}

TEST_F(SerialLinkTest, ALostLineShowsAndIsOpenedAgain) {
    SerialLink link(settingsFor(device, 230400));
    bringUp(link);
    line.close();
    ASSERT_TRUE(testsupport::pumpLink(link, [&] { return !link.up(); }));
    EXPECT_EQ(describe(link), "serial: Input/output error");

    line.open();
    bringUp(link);
    line.write({0x20, 0x41});
    EXPECT_EQ(receiveOne(link), 0x001);
}

TEST_F(SerialLinkTest, ADeviceThatIsNoLineIsRefusedAndRetried) {
    const std::string plainFile = (directory.path / "plain").string();
    {
        std::FILE* file = std::fopen(plainFile.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    SerialLink link(settingsFor(plainFile, 230400));
    EXPECT_EQ(describe(link), "serial: not a serial line");
    int handles[2];
    EXPECT_EQ(link.waitHandles(handles, 2), 0);
    EXPECT_GE(link.nextTurn_ms(), 0);
}

TEST_F(SerialLinkTest, ClosingSaysGoodbyeToTheBridge) {
    {
        SerialLink link(settingsFor(device, 230400));
        bringUp(link);
    }
    EXPECT_EQ(line.read(), (Bytes{0x54}));  // 0x494, its high byte left out
}

}  // namespace
