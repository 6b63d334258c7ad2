/*
 * Checks how from_midi turns three MIDI bytes into a NoteEvent, and that the accessors give the
 * parts back. A first byte below 0x80 gives nothing. Note and pitch bend messages are decoded with
 * their data bytes cut to seven bits, while other statuses keep all three bytes as they came.
 * Floats are compared exactly, so a change in the scaling arithmetic shows up here.
 */
#include <gtest/gtest.h>

#include "tessaplate-bridge/note.hpp"

using tessaplate_bridge::note::NoteEvent;
using tessaplate_bridge::note::NoteKind;

TEST(NoteFromMidi, NoStatusByteGivesNothing) {
    EXPECT_FALSE(NoteEvent::from_midi(0x7F, 60, 100).has_value());
    EXPECT_FALSE(NoteEvent::from_midi(0x00, 0, 0).has_value());
}

TEST(NoteFromMidi, NotesMaskDataAndMapZeroVelocityToNoteOff) {
    struct Case {
        std::uint8_t s, d1, d2;
        NoteKind kind;
        std::uint8_t channel, key;
        float velocity;
    };
    // The low four bits of the status are the channel. Masking comes before the zero test: 0x80
    // becomes 0, so that note on turns into a note off, while 0xBC becomes key 60. A real note off
    // keeps its velocity, as 0xC0 becomes 64.
    const Case cases[] = {
        {0x93, 60, 0, NoteKind::NoteOff, 3, 60, 0.0f},
        {0x90, 0xBC, 100, NoteKind::NoteOn, 0, 60, 100.0f / 127.0f},
        {0x9F, 127, 0xFF, NoteKind::NoteOn, 15, 127, 1.0f},
        {0x85, 61, 64, NoteKind::NoteOff, 5, 61, 64.0f / 127.0f},
        {0x91, 0xBC, 0x80, NoteKind::NoteOff, 1, 60, 0.0f},  // velocity 0 once masked
        {0x8E, 0x3C, 0xC0, NoteKind::NoteOff, 14, 60, 64.0f / 127.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.s) << " " << int(c.d1) << " " << int(c.d2));
        const auto e = NoteEvent::from_midi(c.s, c.d1, c.d2);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->tag, c.kind);
        EXPECT_EQ(e->channel(), c.channel);
        EXPECT_EQ(e->key(), c.key);
        EXPECT_EQ(e->f3, 0);
        EXPECT_EQ(e->velocity(), c.velocity);
    }
}

TEST(NoteFromMidi, PitchBendHitsBothExtremesAndCentreExactly) {
    struct Case {
        std::uint8_t d1, d2;
        std::uint16_t raw;
        float bend;
    };
    // The raw value is d2 * 128 + d1 after masking. Below the centre of 8192 the distance is
    // divided by 8192, above it by 8191, so that both ends reach exactly 1 in size: (16383 - 8192)
    // / 8191 = 1.
    const Case cases[] = {
        {0, 0, 0, -1.0f},
        {0x7F, 0x7F, 16383, 1.0f},
        {0, 0x40, 8192, 0.0f},
        {0x7F, 0x3F, 8191, -1.0f / 8192.0f},
        {0x80 | 0x01, 0x40, 8193, 1.0f / 8191.0f},  // data bytes are masked
    };
    for (const auto& c : cases) {
        const auto e = NoteEvent::from_midi(0xE2, c.d1, c.d2);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->tag, NoteKind::PitchBend);
        EXPECT_EQ(e->channel(), 2);
        EXPECT_EQ(e->bend_raw(), c.raw);
        EXPECT_EQ(e->bend(), c.bend);
    }
}

TEST(NoteFromMidi, OtherStatusesPassThroughUnmasked) {
    const std::uint8_t cases[][3] = {{0xB0, 1, 64}, {0xF8, 0x90, 0xFF}, {0xD3, 0x40, 0}, {0xA0, 60, 70}};
    for (const auto& c : cases) {
        const auto e = NoteEvent::from_midi(c[0], c[1], c[2]);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(*e, NoteEvent::raw_midi(c[0], c[1], c[2]));
        EXPECT_EQ(e->status(), c[0]);
        EXPECT_EQ(e->data1(), c[1]);
        EXPECT_EQ(e->data2(), c[2]);
    }
}
