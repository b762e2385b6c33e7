// The handheld's own file store: a pool, allocated once when the store is
// made, that holds each file as it travels on the loop, the 32-byte header
// followed by its 256-byte blocks.
#pragma once

#include <cstdint>
#include <memory>

namespace handheld {

constexpr int headerSize = 32;
constexpr int blockSize = 256;
constexpr int nameSize = 10;

// File types of the handheld, as the header's `type` field gives them.
constexpr std::uint16_t textType = 0x0001;
constexpr std::uint16_t dataType = 0xE0F0;
constexpr std::uint16_t basicType = 0xE214;

// The type's name ("TEXT", "BASIC", ...), "unknown" for a code not known.
const char* typeName(std::uint16_t type);

// Header fields.
std::uint16_t headerType(const std::uint8_t* header);
std::uint32_t headerBlocks(const std::uint8_t* header);
// The name, trailing spaces removed, into `name` (nameSize + 1 bytes).
void headerName(const std::uint8_t* header, char* name);
// The header the PC sends when it has no such file.
bool isNotFoundHeader(const std::uint8_t* header);

struct StoredFile {
    char name[nameSize + 1] = "";
    std::uint16_t type = 0;
    std::int32_t offset = 0;  // of the header in the pool
    std::int32_t size = 0;    // header and blocks
};

class FileStore {
  public:
    static constexpr int maxFiles = 16;
    // The format's limit: the header's block count is 16 bits wide.
    static constexpr std::int32_t maxBlocks = 0xFFFF;
    static constexpr std::int32_t maxFileSize = headerSize + maxBlocks * blockSize;
    // A file of the format's limit, and room for others beside it.
    static constexpr std::int32_t capacity = maxFileSize + 64 * 1024;

    FileStore();
    FileStore(const FileStore&) = delete;
    FileStore& operator=(const FileStore&) = delete;

    // Empty, then the sample files.
    void reset();
    void clear();

    int count() const { return fileCount; }
    const StoredFile& file(int index) const { return files[index]; }
    const std::uint8_t* bytes(int index) const { return pool.get() + files[index].offset; }
    // Index of the file of that name, compared without regard to case; -1.
    int find(const char* name) const;
    bool remove(const char* name);
    std::int32_t freeBytes() const { return capacity - used; }

    // Stores a whole file (header and blocks), replacing one of the same
    // name. False when it does not fit or is not a whole file.
    bool add(const std::uint8_t* fileBytes, std::int32_t size);

    // A file arriving byte by byte. `beginIncoming` takes the header and
    // says whether the file will fit; the file is stored only by
    // `commitIncoming`, once every byte has come, so a broken transfer
    // loses nothing that was there.
    bool beginIncoming(const std::uint8_t* header);
    void appendIncoming(std::uint8_t byte);
    std::int32_t incomingExpected() const { return incomingSize; }
    bool commitIncoming();
    void dropIncoming();

  private:
    void removeAt(int index);

    std::unique_ptr<std::uint8_t[]> pool;
    StoredFile files[maxFiles];
    int fileCount = 0;
    std::int32_t used = 0;
    std::int32_t incomingSize = 0;  // 0: nothing arriving
    std::int32_t incomingLength = 0;
};

}  // namespace handheld
