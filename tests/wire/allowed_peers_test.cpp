/*
 * Checks how an allow list is read from text and how peers are then matched against it. One table
 * feeds texts to read() and compares the error and the entry handed back; the other reads a list
 * that must succeed and asks allows() about a peer that peerAt() builds from text, so no
 * connection is made. The single tests after them cover an object with no list, a check of the
 * form alone, a second read and the text shown for a peer. Some cases look up localhost and a name
 * that must not resolve, so the host's resolver affects the results.
 */
#include "wire/allowed_peers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

#include "tests/support/case_names.h"

namespace {

using testsupport::PrintTo;

using wire::AllowedPeers;
using wire::AllowListError;

// A peer as accept() gives it: IPv4 for dotted quads, else IPv6.
sockaddr_storage peerAt(const char* text) {
    // Zeroed so that the port and the other fields not set below stay 0. Both references view this
    // one storage, and the family set last tells a reader which view holds.
    sockaddr_storage peer = {};
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(peer);
    auto& ipv6 = reinterpret_cast<sockaddr_in6&>(peer);
    if (inet_pton(AF_INET, text, &ipv4.sin_addr) == 1) {
        ipv4.sin_family = AF_INET;
    } else {
        EXPECT_EQ(inet_pton(AF_INET6, text, &ipv6.sin6_addr), 1) << text;
        ipv6.sin6_family = AF_INET6;
    }
    return peer;
}

std::string manyAddresses(int count) {
    std::string list;
    for (int i = 1; i <= count; ++i) {
        // Appended piece by piece: GCC 12 optimising takes the sum of the
        // pieces for an overlapping copy (-Wrestrict).
        list += i > 1 ? ",10.0.0." : "10.0.0.";
        list += std::to_string(i);
    }
    return list;
}

// One list text and what read() must make of it. An empty failedEntry stands both for success and
// for an entry with nothing in it, so the error has to be compared as well.
struct ReadCase {
    const char* name;
    std::string list;
    AllowListError error;
    std::string failedEntry;
};

class AllowListRead : public testing::TestWithParam<ReadCase> {};

TEST_P(AllowListRead, TakesTheListOrNamesTheEntryAtFault) {
    const ReadCase& c = GetParam();
    AllowedPeers peers;
    // Left unset on purpose of the check below: the comparison with "" holds on success only if
    // read() ends the string there too.
    char failed[AllowedPeers::entrySize];
    EXPECT_EQ(peers.read(c.list.c_str(), true, failed), c.error);
    EXPECT_EQ(failed, c.failedEntry);
    if (c.error == AllowListError::none) {
        EXPECT_TRUE(peers.restricts());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, AllowListRead,
    testing::Values(
        ReadCase{.name = "Ipv4",
                 .list = "192.168.1.7",
                 .error = AllowListError::none,
                 .failedEntry = ""},
        ReadCase{.name = "Ipv6", .list = "::1", .error = AllowListError::none, .failedEntry = ""},
        ReadCase{.name = "Networks",
                 .list = "10.0.0.0/8,fd00::/8,0.0.0.0/0,::ffff:10.0.0.0/104",
                 .error = AllowListError::none,
                 .failedEntry = ""},
        ReadCase{.name = "BlanksAroundEntries",
                 .list = " 10.0.0.1 ,\t::1 ",
                 .error = AllowListError::none,
                 .failedEntry = ""},
        ReadCase{
            .name = "AName", .list = "localhost", .error = AllowListError::none, .failedEntry = ""},
        ReadCase{.name = "Ipv4PrefixTooLong",
                 .list = "10.0.0.0/33",
                 .error = AllowListError::badPrefix,
                 .failedEntry = "10.0.0.0/33"},
        ReadCase{.name = "Ipv6PrefixTooLong",
                 .list = "::1,fd00::/129",
                 .error = AllowListError::badPrefix,
                 .failedEntry = "fd00::/129"},
        ReadCase{.name = "PrefixMissing",
                 .list = "10.0.0.0/",
                 .error = AllowListError::badPrefix,
                 .failedEntry = "10.0.0.0/"},
        ReadCase{.name = "PrefixSigned",
                 .list = "10.0.0.0/+8",
                 .error = AllowListError::badPrefix,
                 .failedEntry = "10.0.0.0/+8"},
        ReadCase{.name = "PrefixWithMoreAfterIt",
                 .list = "10.0.0.0/8x",
                 .error = AllowListError::badPrefix,
                 .failedEntry = "10.0.0.0/8x"},
        ReadCase{.name = "PrefixOfFourDigits",
                 .list = "10.0.0.0/0008",
                 .error = AllowListError::badPrefix,
                 .failedEntry = "10.0.0.0/0008"},
        ReadCase{.name = "Ipv4HostBitsBeyondThePrefix",
                 .list = "192.168.1.5/24",
                 .error = AllowListError::hostBitsSet,
                 .failedEntry = "192.168.1.5/24"},
        ReadCase{.name = "Ipv6HostBitsBeyondThePrefix",
                 .list = "fd00::1/8",
                 .error = AllowListError::hostBitsSet,
                 .failedEntry = "fd00::1/8"},
        ReadCase{.name = "PrefixOnAName",
                 .list = "localhost/8",
                 .error = AllowListError::prefixNeedsAddress,
                 .failedEntry = "localhost/8"},
        ReadCase{.name = "EmptyEntryAtTheEnd",
                 .list = "10.0.0.1,",
                 .error = AllowListError::emptyEntry,
                 .failedEntry = ""},
        ReadCase{.name = "BlankEntryAtTheStart",
                 .list = " ,10.0.0.1",
                 .error = AllowListError::emptyEntry,
                 .failedEntry = ""},
        ReadCase{.name = "UnknownHost",
                 .list = "127.0.0.1,no-such-host.invalid",
                 .error = AllowListError::unknownHost,
                 .failedEntry = "no-such-host.invalid"},
        ReadCase{.name = "EntryLongerThanAnyName",
                 .list = std::string(AllowedPeers::entrySize, 'h'),
                 .error = AllowListError::unknownHost,
                 .failedEntry = std::string(AllowedPeers::entrySize - 1, 'h')},
        ReadCase{.name = "AsManyAsItHolds",
                 .list = manyAddresses(AllowedPeers::capacity),
                 .error = AllowListError::none,
                 .failedEntry = ""},
        ReadCase{.name = "OneMoreThanItHolds",
                 .list = manyAddresses(AllowedPeers::capacity + 1),
                 .error = AllowListError::tooMany,
                 .failedEntry = "10.0.0.33"},
        ReadCase{.name = "RepeatsTakeNoRoom",
                 .list = manyAddresses(AllowedPeers::capacity) + ",10.0.0.1,10.0.0.2",
                 .error = AllowListError::none,
                 .failedEntry = ""}),
    testsupport::ByName());

// One list, one peer and the verdict. The list must be readable, since the test stops at a list
// that read() refuses.
struct MatchCase {
    const char* name;
    const char* list;
    const char* peer;
    bool allowed;
};

class AllowListMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(AllowListMatch, AllowsThePeersItNames) {
    const MatchCase& c = GetParam();
    AllowedPeers peers;
    char failed[AllowedPeers::entrySize];
    // An assertion, because a verdict from a list that was not taken would say nothing about
    // matching. The entry at fault is printed with the failure.
    ASSERT_EQ(peers.read(c.list, true, failed), AllowListError::none) << failed;
    EXPECT_EQ(peers.allows(peerAt(c.peer)), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, AllowListMatch,
    testing::Values(
        MatchCase{.name = "TheAddress", .list = "10.1.2.3", .peer = "10.1.2.3", .allowed = true},
        MatchCase{
            .name = "AnotherAddress", .list = "10.1.2.3", .peer = "10.1.2.4", .allowed = false},
        MatchCase{.name = "InTheNetwork",
                  .list = "192.168.1.0/24",
                  .peer = "192.168.1.200",
                  .allowed = true},
        MatchCase{.name = "BesideTheNetwork",
                  .list = "192.168.1.0/24",
                  .peer = "192.168.2.1",
                  .allowed = false},
        MatchCase{.name = "LastOfAnOddPrefix",
                  .list = "10.0.0.0/9",
                  .peer = "10.127.255.255",
                  .allowed = true},
        MatchCase{.name = "FirstPastAnOddPrefix",
                  .list = "10.0.0.0/9",
                  .peer = "10.128.0.0",
                  .allowed = false},
        MatchCase{.name = "Ipv4OnADualStackSocket",
                  .list = "192.168.1.0/24",
                  .peer = "::ffff:192.168.1.9",
                  .allowed = true},
        MatchCase{.name = "Ipv6Address", .list = "::1", .peer = "::1", .allowed = true},
        MatchCase{.name = "Ipv6LoopbackIsNotIpv4Loopback",
                  .list = "::1",
                  .peer = "127.0.0.1",
                  .allowed = false},
        MatchCase{
            .name = "Ipv6Network", .list = "fd00::/8", .peer = "fd12:3456::5", .allowed = true},
        MatchCase{.name = "BesideTheIpv6Network",
                  .list = "fd00::/8",
                  .peer = "fe80::1",
                  .allowed = false},
        MatchCase{.name = "EveryIpv4Address",
                  .list = "0.0.0.0/0",
                  .peer = "198.51.100.1",
                  .allowed = true},
        MatchCase{.name = "EveryIpv4AddressIsNoIpv6One",
                  .list = "0.0.0.0/0",
                  .peer = "2001:db8::1",
                  .allowed = false},
        MatchCase{.name = "EveryIpv6AddressHoldsIpv4",
                  .list = "::/0",
                  .peer = "198.51.100.1",
                  .allowed = true},
        MatchCase{
            .name = "ANameByItsAddress", .list = "localhost", .peer = "127.0.0.1", .allowed = true},
        MatchCase{
            .name = "ANameNotOthers", .list = "localhost", .peer = "127.0.0.2", .allowed = false},
        MatchCase{.name = "AnyEntryOfTheList",
                  .list = "10.1.2.3, 192.168.0.0/16",
                  .peer = "192.168.77.1",
                  .allowed = true}),
    testsupport::ByName());

TEST(AllowedPeers, WithoutAListEveryAddressIsAllowed) {
    // No read() comes first, so this pins the default: an object without entries lets both
    // families through instead of shutting everyone out.
    const AllowedPeers peers;
    EXPECT_FALSE(peers.restricts());
    for (const char* peer : {"127.0.0.1", "198.51.100.1", "2001:db8::1"}) {
        EXPECT_TRUE(peers.allows(peerAt(peer))) << peer;
    }
}

// Checking the form only: a name is taken as it stands and adds nothing.
TEST(AllowedPeers, ACheckOfTheFormLooksNoNameUp) {
    AllowedPeers peers;
    char failed[AllowedPeers::entrySize];
    EXPECT_EQ(peers.read("no-such-host.invalid", false, failed), AllowListError::none);
    // The text was accepted, yet no entry was stored, so restricts() stays false. A successful
    // check of the form therefore tells that the text is well formed, not that the object now
    // limits anyone.
    EXPECT_FALSE(peers.restricts());
    EXPECT_EQ(peers.read("no-such-host.invalid,10.0.0.1", false, failed), AllowListError::none);
    EXPECT_TRUE(peers.restricts());
    // A prefix on a name is an error of form, so it is found without a lookup; the name itself
    // would not have resolved.
    EXPECT_EQ(peers.read("no-such-host.invalid/8", false, failed),
              AllowListError::prefixNeedsAddress);
}

TEST(AllowedPeers, ReadingAgainReplacesTheList) {
    AllowedPeers peers;
    char failed[AllowedPeers::entrySize];
    ASSERT_EQ(peers.read("10.0.0.1", true, failed), AllowListError::none);
    ASSERT_EQ(peers.read("10.0.0.2", true, failed), AllowListError::none);
    EXPECT_FALSE(peers.allows(peerAt("10.0.0.1")));
    EXPECT_TRUE(peers.allows(peerAt("10.0.0.2")));
}

TEST(AllowedPeers, APeerIsNamedAsTheHostItIs) {
    // The middle pair is the one that changes: a mapped address is shown as the plain dotted quad,
    // so a host reads the same whichever kind of socket took its connection.
    for (const auto& [peer, text] :
         {std::pair{"192.0.2.7", "192.0.2.7"}, std::pair{"::ffff:192.0.2.7", "192.0.2.7"},
          std::pair{"2001:db8::7", "2001:db8::7"}}) {
        char shown[wire::peerTextSize];
        wire::peerAddressText(peerAt(peer), shown);
        EXPECT_STREQ(shown, text) << peer;
    }
}

}  // namespace
