// The decoder of a terminal's key sequences: the input is what a script
// writes to standard input. Whatever comes, no call gives more keys than it
// has room for, no key comes from nothing, nothing stays held after a flush,
// and input without an Esc gives its bytes back as keys one for one (line
// ends and DEL aside).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frontend/key_sequences.h"
#include "fuzz/fuzz_world.h"

namespace {

using machine::HostKey;

constexpr std::uint8_t escape = 0x1B;

// The keys a byte string without Esc must give.
std::vector<std::uint8_t> plainKeys(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> keys;
    bool afterCarriageReturn = false;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = data[i];
        if (!(byte == '\n' && afterCarriageReturn)) {
            keys.push_back(byte == '\n'   ? std::uint8_t{'\r'}
                           : byte == 0x7F ? std::uint8_t{0x08}
                                          : byte);
        }
        afterCarriageReturn = byte == '\r';
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    frontend::KeySequences sequences;
    HostKey keys[frontend::KeySequences::maxKeys];
    std::vector<HostKey> given;
    for (std::size_t i = 0; i < size; ++i) {
        const int count = sequences.feed(data[i], keys);
        if (count < 0 || count > frontend::KeySequences::maxKeys) {
            fuzzsupport::finding("a byte gave more keys than there is room for");
        }
        given.insert(given.end(), keys, keys + count);
    }
    const int flushed = sequences.flush(keys);
    if (flushed < 0 || flushed > frontend::KeySequences::maxKeys) {
        fuzzsupport::finding("a flush gave more keys than there is room for");
    }
    given.insert(given.end(), keys, keys + flushed);
    if (sequences.holding()) {
        fuzzsupport::finding("bytes stay held after a flush");
    }
    if (given.size() > size) {
        fuzzsupport::finding("more keys than bytes");
    }
    if (std::memchr(data, escape, size) == nullptr) {
        const std::vector<std::uint8_t> expected = plainKeys(data, size);
        bool same = expected.size() == given.size();
        for (std::size_t i = 0; same && i < given.size(); ++i) {
            same = given[i].kind == HostKey::character && given[i].characterCode == expected[i];
        }
        if (!same) {
            fuzzsupport::finding("plain bytes did not come back as their keys");
        }
    }
    return 0;
}
