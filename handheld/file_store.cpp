// The file store and the sample files it starts with: a TEXT file, a DATA
// file of strings and numbers, and a BASIC program stored raw.
#include "handheld/file_store.h"

#include <cstring>
#include <initializer_list>

namespace handheld {

namespace {

struct TypeName {
    std::uint16_t type;
    const char* name;
};

constexpr TypeName typeNames[] = {
    {textType, "TEXT"}, {0xE0D0, "SDATA"},    {dataType, "DATA"}, {0xE204, "BIN"}, {0xE208, "LEX"},
    {0xE20C, "KEY"},    {basicType, "BASIC"}, {0xE218, "FORTH"},  {0xE21C, "ROM"}, {0xE220, "APPT"},
};

// Header fields, by offset from the first header byte.
constexpr int typeOffset = 10;       // 16 bits, big-endian
constexpr int blocksOffset = 16;     // 32 bits, big-endian
constexpr int blocksLowOffset = 18;  // the low 16 bits, all a sample file needs
constexpr int stampOffset = 20;      // 6 bytes
constexpr int markerOffset = 26;     // 2 bytes
constexpr int typeWordsOffset = 28;  // two 16-bit words, little-endian

constexpr std::uint8_t marker[2] = {0x80, 0x01};
constexpr std::uint8_t sampleStamp[6] = {0x24, 0x05, 0x01, 0x12, 0x00, 0x00};

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameName(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (upper(*a) != upper(*b)) {
            return false;
        }
    }
    return *a == *b;
}

// Builds a file in a caller's buffer: the header, then the body, the last
// block filled with zeros.
class FileBuilder {
  public:
    FileBuilder(std::uint8_t* buffer, std::int32_t size, const char* name, std::uint16_t type)
        : bytes(buffer), capacity(size) {
        std::memset(bytes, 0, static_cast<std::size_t>(capacity));
        std::memset(bytes, ' ', nameSize);
        std::memcpy(bytes, name, std::strlen(name));
        bytes[typeOffset] = static_cast<std::uint8_t>(type >> 8);
        bytes[typeOffset + 1] = static_cast<std::uint8_t>(type & 0xFF);
        std::memcpy(bytes + stampOffset, sampleStamp, sizeof sampleStamp);
        std::memcpy(bytes + markerOffset, marker, sizeof marker);
    }

    void put(std::uint8_t byte) {
        if (length < capacity) {
            bytes[length] = byte;
        }
        ++length;
    }
    void put(const char* text) {
        for (; *text != '\0'; ++text) {
            put(static_cast<std::uint8_t>(*text));
        }
    }
    void put(std::initializer_list<std::uint8_t> list) {
        for (std::uint8_t byte : list) {
            put(byte);
        }
    }
    // A TEXT record: big-endian length, the text, a fill byte to keep the
    // next record even.
    void textRecord(const char* text) {
        const auto size = static_cast<std::uint16_t>(std::strlen(text));
        put(static_cast<std::uint8_t>(size >> 8));
        put(static_cast<std::uint8_t>(size & 0xFF));
        put(text);
        if (size % 2 != 0) {
            put(std::uint8_t{0});
        }
    }
    // A DATA string item: tag, little-endian length, the characters.
    void dataString(std::uint8_t tag, const char* text) {
        const auto size = static_cast<std::uint16_t>(std::strlen(text));
        put({tag, static_cast<std::uint8_t>(size & 0xFF), static_cast<std::uint8_t>(size >> 8)});
        put(text);
    }
    // The two words whose meaning depends on the type: record count and
    // record length for DATA, the program's length for BASIC.
    void setTypeWords(std::uint16_t first, std::uint16_t second) {
        std::uint8_t* words = bytes + typeWordsOffset;
        words[0] = static_cast<std::uint8_t>(first & 0xFF);
        words[1] = static_cast<std::uint8_t>(first >> 8);
        words[2] = static_cast<std::uint8_t>(second & 0xFF);
        words[3] = static_cast<std::uint8_t>(second >> 8);
    }
    std::int32_t bodyLength() const { return length - headerSize; }
    void padTo(std::int32_t offset) { length = offset; }

    // Sets the block count from the body and gives the whole file's size.
    std::int32_t finish() {
        const std::int32_t blocks = (bodyLength() + blockSize - 1) / blockSize;
        bytes[blocksLowOffset] = static_cast<std::uint8_t>(blocks >> 8);
        bytes[blocksLowOffset + 1] = static_cast<std::uint8_t>(blocks & 0xFF);
        return headerSize + blocks * blockSize;
    }

  private:
    std::uint8_t* bytes;
    std::int32_t capacity;
    std::int32_t length = headerSize;
};

constexpr std::int32_t sampleSize = headerSize + 2 * blockSize;

std::int32_t buildText(std::uint8_t* buffer) {
    FileBuilder file(buffer, sampleSize, "README", textType);
    file.textRecord("Files of the simulated handheld:");
    file.textRecord("README  this text");
    file.textRecord("SCORES  a data file: names and numbers");
    file.textRecord("HELLO   a BASIC program");
    file.put({0xFF, 0xFF});
    return file.finish();
}

// Three records of 32 bytes: a name on a new line and a number, the end of
// the record; the last one ends the data.
std::int32_t buildData(std::uint8_t* buffer) {
    constexpr std::uint16_t recordLength = 32;
    FileBuilder file(buffer, sampleSize, "SCORES", dataType);
    file.dataString(0xDF, "ALICE");
    file.put({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50, 0x12});  // 12.5
    file.put(0xEF);
    file.padTo(headerSize + recordLength);
    file.dataString(0xDF, "BOB");
    file.put({0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x25});  // -2.5
    file.put(0xEF);
    file.padTo(headerSize + 2 * recordLength);
    file.dataString(0x6F, "PI");
    file.put({0x00, 0x00, 0x59, 0x53, 0x26, 0x59, 0x41, 0x31});  // 3.14159265359
    file.put(0xFF);
    file.padTo(headerSize + 3 * recordLength);
    file.setTypeWords(3, recordLength);
    return file.finish();
}

// Program code in the handheld's own form: the PC stores it as it comes.
std::int32_t buildProgram(std::uint8_t* buffer) {
    FileBuilder file(buffer, sampleSize, "HELLO", basicType);
    file.put({0x00, 0x0A, 0x1C, 0xF9, 0x22});
    file.put("HELLO FROM THE HANDHELD");
    file.put({0x22, 0xF0, 0x00, 0x14, 0x06, 0xE3, 0x22});
    file.put("PC");
    file.put({0x22, 0xF0, 0x00, 0x1E, 0x03, 0x8A, 0xF0});
    file.setTypeWords(static_cast<std::uint16_t>(2 * file.bodyLength()), 0);
    return file.finish();
}

}  // namespace

const char* typeName(std::uint16_t type) {
    for (const TypeName& entry : typeNames) {
        if (entry.type == type) {
            return entry.name;
        }
    }
    return "unknown";
}

std::uint16_t headerType(const std::uint8_t* header) {
    return static_cast<std::uint16_t>((header[typeOffset] << 8) | header[typeOffset + 1]);
}

std::uint32_t headerBlocks(const std::uint8_t* header) {
    const std::uint8_t* blocks = header + blocksOffset;
    return (static_cast<std::uint32_t>(blocks[0]) << 24) |
           (static_cast<std::uint32_t>(blocks[1]) << 16) |
           (static_cast<std::uint32_t>(blocks[2]) << 8) | blocks[3];
}

void headerName(const std::uint8_t* header, char* name) {
    int length = 0;
    while (length < nameSize && header[length] != 0) {
        name[length] = static_cast<char>(header[length]);
        ++length;
    }
    while (length > 0 && name[length - 1] == ' ') {
        --length;
    }
    name[length] = '\0';
}

bool isNotFoundHeader(const std::uint8_t* header) {
    // "NOTFOUND" as a TEXT file with no blocks.
    std::uint8_t notFound[headerSize] = {'N', 'O', 'T', 'F', 'O', 'U', 'N', 'D', ' ', ' '};
    notFound[typeOffset + 1] = textType & 0xFF;
    notFound[markerOffset] = marker[0];
    notFound[markerOffset + 1] = marker[1];
    return std::memcmp(header, notFound, headerSize) == 0;
}

// Not cleared: only what a file brings is ever read.
FileStore::FileStore() : pool(new std::uint8_t[capacity]) {}

void FileStore::clear() {
    fileCount = 0;
    used = 0;
    incomingSize = 0;
    incomingLength = 0;
}

void FileStore::reset() {
    clear();
    std::uint8_t buffer[sampleSize];
    add(buffer, buildText(buffer));
    add(buffer, buildData(buffer));
    add(buffer, buildProgram(buffer));
}

int FileStore::find(const char* name) const {
    for (int i = 0; i < fileCount; ++i) {
        if (sameName(files[i].name, name)) {
            return i;
        }
    }
    return -1;
}

void FileStore::removeAt(int index) {
    const StoredFile gone = files[index];
    const std::int32_t tail = used + incomingLength - (gone.offset + gone.size);
    std::memmove(pool.get() + gone.offset, pool.get() + gone.offset + gone.size,
                 static_cast<std::size_t>(tail));
    used -= gone.size;
    for (int i = index; i + 1 < fileCount; ++i) {
        files[i] = files[i + 1];
    }
    --fileCount;
    for (int i = 0; i < fileCount; ++i) {
        if (files[i].offset > gone.offset) {
            files[i].offset -= gone.size;
        }
    }
}

bool FileStore::remove(const char* name) {
    const int index = find(name);
    if (index < 0) {
        return false;
    }
    removeAt(index);
    return true;
}

bool FileStore::add(const std::uint8_t* fileBytes, std::int32_t size) {
    if (size < headerSize || !beginIncoming(fileBytes)) {
        return false;
    }
    if (size != incomingSize) {
        dropIncoming();
        return false;
    }
    for (std::int32_t i = 0; i < size; ++i) {
        appendIncoming(fileBytes[i]);
    }
    return commitIncoming();
}

bool FileStore::beginIncoming(const std::uint8_t* header) {
    dropIncoming();
    const std::uint32_t blocks = headerBlocks(header);
    if (blocks > static_cast<std::uint32_t>(maxBlocks)) {
        return false;
    }
    const std::int32_t size = headerSize + static_cast<std::int32_t>(blocks) * blockSize;
    char name[nameSize + 1];
    headerName(header, name);
    if (size > freeBytes() || (fileCount == maxFiles && find(name) < 0)) {
        return false;
    }
    incomingSize = size;
    return true;
}

void FileStore::appendIncoming(std::uint8_t byte) {
    if (incomingLength < incomingSize) {
        pool[static_cast<std::size_t>(used + incomingLength)] = byte;
        ++incomingLength;
    }
}

bool FileStore::commitIncoming() {
    if (incomingSize == 0 || incomingLength != incomingSize) {
        return false;
    }
    StoredFile entry;
    headerName(pool.get() + used, entry.name);
    entry.type = headerType(pool.get() + used);
    entry.size = incomingSize;
    const int old = find(entry.name);
    if (old >= 0) {
        removeAt(old);
    }
    entry.offset = used;
    used += incomingSize;
    files[fileCount++] = entry;
    incomingSize = 0;
    incomingLength = 0;
    return true;
}

void FileStore::dropIncoming() {
    incomingSize = 0;
    incomingLength = 0;
}

}  // namespace handheld
