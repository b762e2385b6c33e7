/*
 * Checks the file store with files built byte by byte: a 32-byte header followed by blocks of 256
 * bytes. makeFile composes such a file, add hands it to the store and stored reads it back, so
 * that several tests can compare whole contents. The Store fixture resets the store before each
 * test, which brings in the sample files; the tests that fill it up until it refuses call clear
 * first. The last test needs no store and looks at the header helpers alone.
 */
#include "handheld/file_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/system_fixture.h"

namespace {

using handheld::FileStore;

// The name may have at most 10 characters and is padded with blanks; a longer one would run into
// the type field. The fill value goes into the blocks, not the header. Two blocks give 32 + 512 =
// 544 bytes.
std::vector<std::uint8_t> makeFile(const char* name, std::uint16_t type, int blocks,
                                   std::uint8_t fill) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(32 + 256 * blocks), fill);
    for (int i = 0; i < 32; ++i) {
        bytes[static_cast<std::size_t>(i)] = 0;
    }
    for (int i = 0; i < 10; ++i) {
        bytes[static_cast<std::size_t>(i)] = ' ';
    }
    for (int i = 0; name[i] != '\0'; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(name[i]);
    }
    // Type and block count are written high byte first: type 0xE214 becomes 0xE2, 0x14.
    bytes[10] = static_cast<std::uint8_t>(type >> 8);
    bytes[11] = static_cast<std::uint8_t>(type & 0xFF);
    bytes[18] = static_cast<std::uint8_t>(blocks >> 8);
    bytes[19] = static_cast<std::uint8_t>(blocks & 0xFF);
    bytes[26] = 0x80;
    bytes[27] = 0x01;
    return bytes;
}

bool add(FileStore& store, const std::vector<std::uint8_t>& file) {
    return store.add(file.data(), static_cast<std::int32_t>(file.size()));
}

std::string stored(const FileStore& store, const char* name) {
    return testsupport::storedFile(store, name);
}

std::string asText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class Store : public testing::Test {
  protected:
    void SetUp() override { store->reset(); }
    std::unique_ptr<FileStore> store = std::make_unique<FileStore>();
};

TEST_F(Store, StartsWithTheThreeSampleFiles) {
    ASSERT_EQ(store->count(), 3);
    struct Sample {
        const char* name;
        std::uint16_t type;
    };
    for (const Sample& sample :
         {Sample{"README", handheld::textType}, Sample{"SCORES", handheld::dataType},
          Sample{"HELLO", handheld::basicType}}) {
        const std::string file = stored(*store, sample.name);
        // The assertion leaves the test when the file is missing, so the header helpers below do
        // not read from an empty string.
        ASSERT_FALSE(file.empty()) << sample.name;
        const auto* header = reinterpret_cast<const std::uint8_t*>(file.data());
        EXPECT_EQ(handheld::headerType(header), sample.type) << sample.name;
        EXPECT_EQ(file.size(), 32 + 256 * handheld::headerBlocks(header)) << sample.name;
        EXPECT_EQ(file.substr(26, 2), "\x80\x01") << sample.name;
    }
}

TEST_F(Store, TheTextSampleIsRecordsWithAnEndMark) {
    const std::vector<std::string> lines = testsupport::textLines(stored(*store, "README"));
    // Asserted rather than expected, because lines[3] below needs four lines.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Files of the simulated handheld:");
    EXPECT_EQ(lines[3], "HELLO   a BASIC program");
}

TEST_F(Store, TheDataSampleHasRecordsOfStringsAndNumbers) {
    const std::string text = stored(*store, "SCORES");
    const std::vector<std::uint8_t> file(text.begin(), text.end());
    // These two fields have the low byte first, unlike the type and the block count in the same
    // header.
    const int recordCount = file[28] | (file[29] << 8);
    const int recordLength = file[30] | (file[31] << 8);
    // The last check of this test builds on both values: offset 32 + 2 * 32 + 13 = 109 is byte 13
    // of the third record.
    EXPECT_EQ(recordCount, 3);
    EXPECT_EQ(recordLength, 32);
    // The first record: a string ALICE on a new line, then the number 12.5.
    const std::vector<std::uint8_t> first(file.begin() + 32, file.begin() + 32 + 16);
    const std::vector<std::uint8_t> expected{0xDF, 5,    0,    'A',  'L',  'I',  'C',  'E',
                                             0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50, 0x12};
    EXPECT_EQ(first, expected);
    // The last record ends the data.
    EXPECT_EQ(file[32 + 2 * 32 + 13], 0xFF);
}

TEST_F(Store, FindsNamesWithoutRegardToCase) {
    const int readme = store->find("README");
    const int hello = store->find("HELLO");
    ASSERT_GE(readme, 0);
    ASSERT_GE(hello, 0);
    EXPECT_NE(readme, hello);
    EXPECT_EQ(store->find("readme"), readme);
    EXPECT_EQ(store->find("Hello"), hello);
    // The whole name has to match: neither a shortened nor a lengthened HELLO finds the file.
    EXPECT_EQ(store->find("HELL"), -1);
    EXPECT_EQ(store->find("HELLOX"), -1);
}

TEST_F(Store, AddingAFileOfTheSameNameReplacesIt) {
    const int before = store->count();
    ASSERT_TRUE(add(*store, makeFile("HELLO", handheld::basicType, 2, 0xAB)));
    // A second entry beside the old one would raise the count by one.
    EXPECT_EQ(store->count(), before);
    EXPECT_EQ(stored(*store, "HELLO"), asText(makeFile("HELLO", handheld::basicType, 2, 0xAB)));
    // The files stored after the replaced one are intact.
    EXPECT_EQ(testsupport::textLines(stored(*store, "README")).size(), 4u);
}

TEST_F(Store, RemovingAFileKeepsTheOthersAndFreesItsRoom) {
    const std::string scores = stored(*store, "SCORES");
    const std::string hello = stored(*store, "HELLO");
    // Read before the removal, as the reference for the room gained.
    const std::int32_t free = store->freeBytes();
    ASSERT_TRUE(store->remove("readme"));
    // The other spelling finds nothing any more, so the call above removed this very file.
    EXPECT_FALSE(store->remove("README"));
    // The header counts as well: README takes 32 + 256 = 288 bytes with its single block.
    EXPECT_EQ(store->freeBytes(), free + 32 + 256);
    EXPECT_EQ(stored(*store, "SCORES"), scores);
    EXPECT_EQ(stored(*store, "HELLO"), hello);
}

TEST_F(Store, HoldsAFileOfTheFormatsLimitBesideTheSamples) {
    // 0xFFFF is the largest count the two-byte block field can hold, so the file has 32 + 65535 *
    // 256 = 16776992 bytes.
    const std::vector<std::uint8_t> big = makeFile("BIG", handheld::dataType, 0xFFFF, 7);
    ASSERT_TRUE(add(*store, big));
    EXPECT_EQ(stored(*store, "BIG"), asText(big));
    EXPECT_EQ(testsupport::textLines(stored(*store, "README")).size(), 4u);
}

TEST_F(Store, RefusesWhatDoesNotFit) {
    store->clear();
    ASSERT_TRUE(add(*store, makeFile("BIG", handheld::dataType, 0xFFFF, 1)));
    // What is left after the largest file: 64 KiB.
    EXPECT_FALSE(add(*store, makeFile("MORE", handheld::dataType, 256, 1)));
    // Of the 65536 bytes left, 256 blocks and a header would need 65568, while 255 blocks need
    // 65312.
    EXPECT_TRUE(add(*store, makeFile("MORE", handheld::dataType, 255, 1)));
    // Only 224 bytes remain now, and even a file of one block needs 288.
    EXPECT_FALSE(add(*store, makeFile("LAST", handheld::dataType, 1, 1)));
    // A file whose size disagrees with its header is no whole file.
    std::vector<std::uint8_t> cut = makeFile("CUT", handheld::textType, 1, 0);
    // The header still announces one block, 288 bytes in all, but only 100 are handed over.
    cut.resize(100);
    store->clear();
    EXPECT_FALSE(add(*store, cut));
    EXPECT_EQ(store->count(), 0);
}

TEST_F(Store, HoldsAtMostItsNumberOfFiles) {
    store->clear();
    // Each name is new, so no file replaces another, and files without blocks take just their
    // header, which lets the entries run out rather than the room.
    for (int i = 0; i < FileStore::maxFiles; ++i) {
        const std::string name = std::string("F").append(std::to_string(i));
        ASSERT_TRUE(add(*store, makeFile(name.c_str(), handheld::textType, 0, 0))) << i;
    }
    EXPECT_FALSE(add(*store, makeFile("ONEMORE", handheld::textType, 0, 0)));
    // Replacing needs no new entry.
    EXPECT_TRUE(add(*store, makeFile("F3", handheld::textType, 1, 7)));
}

TEST_F(Store, AnIncomingFileIsStoredOnlyWhenComplete) {
    const std::vector<std::uint8_t> file = makeFile("HELLO", handheld::basicType, 1, 0x55);
    const std::string before = stored(*store, "HELLO");
    ASSERT_TRUE(store->beginIncoming(file.data()));
    // The expected size comes from the block count in the header and includes the header itself.
    EXPECT_EQ(store->incomingExpected(), 32 + 256);
    // Appending starts at byte 0: the header given to beginIncoming is sent again as part of the
    // file. Stopping at 100 of 288 bytes leaves it incomplete.
    for (std::size_t i = 0; i < 100; ++i) {
        store->appendIncoming(file[i]);
    }
    EXPECT_FALSE(store->commitIncoming());
    store->dropIncoming();
    // The old HELLO has to survive an unfinished transfer of the same name.
    EXPECT_EQ(stored(*store, "HELLO"), before);
}

TEST(FileHeader, NamesTypesAndTheNotFoundHeader) {
    EXPECT_STREQ(handheld::typeName(0x0001), "TEXT");
    EXPECT_STREQ(handheld::typeName(0xE214), "BASIC");
    EXPECT_STREQ(handheld::typeName(0x0000), "unknown");

    // The initializer sets the remaining bytes to zero, so the block count in bytes 18 and 19 is
    // 0, which the not-found check depends on.
    std::uint8_t notFound[32] = {'N', 'O', 'T', 'F', 'O', 'U', 'N', 'D', ' ', ' ', 0x00, 0x01};
    notFound[26] = 0x80;
    notFound[27] = 0x01;
    EXPECT_TRUE(handheld::isNotFoundHeader(notFound));
    // Ten characters and the terminator. The padding blanks are not part of the result.
    char name[11];
    handheld::headerName(notFound, name);
    EXPECT_STREQ(name, "NOTFOUND");
    notFound[19] = 1;  // a real file of that name, with a block
    EXPECT_FALSE(handheld::isNotFoundHeader(notFound));
}

}  // namespace
