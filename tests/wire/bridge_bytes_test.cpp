/*
 * Checks the translation between frames of up to 0x7FF and the one or two bytes that carry each,
 * in both directions and both byte forms. The parameterised cases run one table through a fresh
 * encoder and a fresh decoder. The plain tests cover the high byte that both sides keep between
 * calls, and bytes that carry no frame.
 */
#include "wire/bridge_bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using wire::Frame;
using wire::bridge::ByteForm;
using wire::bridge::ByteKind;
using wire::bridge::Decoder;
using wire::bridge::Encoder;

std::vector<std::uint8_t> encode(Encoder& encoder, Frame frame, ByteForm form) {
    std::uint8_t bytes[Encoder::maxBytes];
    const int count = encoder.encode(frame, form, bytes);
    return {bytes, bytes + count};
}

struct FormCase {
    Frame frame;
    ByteForm form;
    std::vector<std::uint8_t> bytes;
};

class BridgeBytes : public testing::TestWithParam<FormCase> {};

TEST_P(BridgeBytes, EncodeAndDecodeTheSameFrame) {
    const FormCase& c = GetParam();
    Encoder encoder;
    EXPECT_EQ(encode(encoder, c.frame, c.form), c.bytes);

    Decoder decoder;
    Frame frame = 0;
    ByteForm form = ByteForm::sevenBit;
    EXPECT_EQ(decoder.take(c.bytes[0], frame, form), ByteKind::high);
    EXPECT_EQ(decoder.take(c.bytes[1], frame, form), ByteKind::frame);
    EXPECT_EQ(frame, c.frame);
    EXPECT_EQ(form, c.form);
}

// Seven-bit form puts frame >> 6 on 0x20 and the low six bits on 0x40: 0x497 gives 0x20 | 0x12 and
// 0x40 | 0x17. Eight-bit form carries seven low bits on 0x80 and leaves the lowest bit of the high
// byte clear, so 0x7FF gives 0x3E and 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Frames, BridgeBytes,
    testing::Values(FormCase{.frame = 0x497, .form = ByteForm::sevenBit, .bytes = {0x32, 0x57}},
                    FormCase{.frame = 0x497, .form = ByteForm::eightBit, .bytes = {0x32, 0x97}},
                    FormCase{.frame = 0x000, .form = ByteForm::sevenBit, .bytes = {0x20, 0x40}},
                    FormCase{.frame = 0x7FF, .form = ByteForm::sevenBit, .bytes = {0x3F, 0x7F}},
                    FormCase{.frame = 0x7FF, .form = ByteForm::eightBit, .bytes = {0x3E, 0xFF}},
                    FormCase{.frame = 0x0C1, .form = ByteForm::eightBit, .bytes = {0x22, 0xC1}}),
    [](const testing::TestParamInfo<FormCase>& param) {
        // The form is part of the name because 0x497 and 0x7FF each occur twice and GoogleTest
        // needs unique names.
        return "Frame" + std::to_string(param.param.frame) +
               (param.param.form == ByteForm::eightBit ? "EightBit" : "SevenBit");
    });

TEST(BridgeBytes, ARepeatedHighByteIsLeftOutAndRemembered) {
    Encoder encoder;
    EXPECT_EQ(encode(encoder, 0x441, ByteForm::sevenBit).size(), 2u);
    EXPECT_EQ(encode(encoder, 0x442, ByteForm::sevenBit), std::vector<std::uint8_t>{0x42});
    // After restart() the high byte is forgotten, so the same frame takes two bytes again.
    encoder.restart();
    EXPECT_EQ(encode(encoder, 0x442, ByteForm::sevenBit).size(), 2u);

    Decoder decoder;
    Frame frame = 0;
    ByteForm form = ByteForm::sevenBit;
    decoder.take(0x31, frame, form);
    decoder.take(0x41, frame, form);
    // The high byte 0x31 still stands: 0x11 << 6 gives 0x440, and 0x42 adds 2.
    EXPECT_EQ(decoder.take(0x42, frame, form), ByteKind::frame);
    EXPECT_EQ(frame, 0x442);
}

TEST(BridgeBytes, AnAcknowledgementOrAnswerIsNoFrame) {
    Decoder decoder;
    Frame frame = 0x123;
    ByteForm form = ByteForm::sevenBit;
    for (const std::uint8_t byte : {std::uint8_t{0x0D}, std::uint8_t{0x17}, std::uint8_t{0x00}}) {
        EXPECT_EQ(decoder.take(byte, frame, form), ByteKind::other) << int{byte};
    }
    EXPECT_EQ(frame, 0x123);
}

}  // namespace
