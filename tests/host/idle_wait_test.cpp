#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "host/idle_wait.h"
#include "host/machine.h"
#include "tests/support/recording_frontend.h"
#include "wire/tcp_link.h"

namespace {

class CountingFrontend : public testsupport::RecordingFrontend {
  public:
    void present(machine::Devices&, const char*) override { ++presented; }
    int presented = 0;
};

// A machine on the TCP loop, listening on any free port. Its next device is
// a port held here without listening, so its connections are refused
// whatever else runs on this host.
class IdleWaitTest : public testing::Test {
  protected:
    IdleWaitTest() {
        refusing = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(refusing, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &size);

        host::HostOptions options;
        options.loop = host::LoopKind::tcp;
        options.inPort = 0;
        options.outPort = ntohs(address.sin_port);
        auto frontend = std::make_unique<CountingFrontend>();
        counting = frontend.get();
        host = std::make_unique<host::Machine>(options, std::move(frontend));
    }

    ~IdleWaitTest() override { close(refusing); }

    int refusing = -1;
    CountingFrontend* counting = nullptr;
    std::unique_ptr<host::Machine> host;
};

TEST_F(IdleWaitTest, PresentsTheScreenThenGivesTheLinkItsTurn) {
    auto* link = dynamic_cast<wire::TcpLink*>(host->link());
    ASSERT_NE(link, nullptr);

    // A previous device connects; only the link's idle turn accepts it.
    const int previous = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(link->listeningPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(previous, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(link->inConnected());

    host::IdleWait wait(*host, 0);
    wait.onIdle();
    EXPECT_EQ(counting->presented, 1);
    EXPECT_TRUE(link->inConnected());
    close(previous);
}

TEST_F(IdleWaitTest, TheChipCallsItAfterManyQuietPolls) {
    machine::Chip* chip = host->chip();
    ASSERT_NE(chip, nullptr);
    chip->write(0, 0x00);
    for (int i = 0; i < machine::Chip::idleReadThreshold * 3; ++i) {
        chip->read(1);
    }
    EXPECT_EQ(counting->presented, 3);
}

}  // namespace
