// The SPU's save-state section: its sizes with and without private voices,
// the partial output frame it carries, the part digests, and refusals that
// leave the SPU byte for byte as it was.
#include "spu_test_util.h"

#include <cstring>

#include "cdrom/checksum.h"

using namespace spu_test;

namespace {

using Bytes = std::vector<uint8_t>;

// The size is asked for at each call because it depends on the private voices: 3316 bytes with
// none playing, 6460 with one.
Bytes section() {
    Bytes b(spu_snapshot_bytes());
    spu_snapshot_write(b.data());
    return b;
}

// Stores v low byte first, one byte at a time, so off need not be aligned. The caller keeps off +
// 4 within b.
void put_u32(Bytes &b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) b[off + i] = uint8_t(v >> (8 * i));
}

class SpuSection : public SpuTest {
protected:
    // Two voices sounding through reverb, in the middle of a block.
    void sounding() {
        // Flag 0x04 marks the loop start here and 0x03 on the next block marks end with repeat, so
        // the voices cycle through both blocks and cannot run out before a section is taken.
        upload(0x1000, adpcm_block(0x04, 0x04, {1, 2, 3, 4, 5, 6, 7, -8, -7, -6, -5, -4, -3, -2, -1}));
        upload(0x1010, adpcm_block(0x14, 0x03, {7, 7, -7, -7, 3, 3, -3, -3}));
        mix_volumes(0, 0, 0x3FFF, 0x3FFF);
        w(kmBase, 0xC000);
        // Each reverb register gets a different value, so two swapped in a restore would show. The
        // largest, 0x272D units of 8 bytes, still fits the 128 KB area that starts at 0x60000.
        for (int i = 0; i < 32; i++) w(0x1F801DC0u + 2u * i, uint16_t(0x200 + 0x133 * i));
        for (int v = 0; v < 2; v++) {
            w(voice_reg(v, VOL_L), 0x3000);
            w(voice_reg(v, VOL_R), 0x2800);
            // Pitches 0x0800 and 0x0B00 put the voices about 18 and 25 samples into the first
            // block after 37 frames.
            w(voice_reg(v, PITCH), uint16_t(0x0800 + 0x300 * v));
            w(voice_reg(v, START), 0x1000 / 8);
            w(voice_reg(v, ADSR_LO), 0x00FF);
            w(voice_reg(v, ADSR_HI), 0x1FC0);
        }
        w(0x1F801D98u, 3); // EON
        w(kSpucnt, kEnable | kReverbEnable);
        w(kKonLo, 3);
        frames(37);
        g_psx_clock.cycle_count += 300; // part of a frame
    }
    // Private voice k playing a one-block bank.
    void start_private(unsigned k, unsigned mode) {
        // Flags 0x07 make the block loop on itself, which keeps the voice active. A failed ASSERT
        // returns from this helper alone, so callers check the section size afterwards.
        const uint8_t bank[16] = {0x04, 0x07};
        ASSERT_EQ(spu_register_sample_bank(4, bank, 16), 1);
        const SpuPrivateVoiceParams p = {0x3FFF, 0x3FFF, 0x1000, 0, 0x00FF, 0x1FC0, 0, 0};
        ASSERT_EQ(spu_private_voice_play(k, 4, &p, mode), 1);
    }
};

TEST_F(SpuSection, SizesFollowThePrivateVoicesAndTheOlderFormsAreAccepted) {
    // 512 bytes of registers, 24 guest voices of 114 bytes (up to 3248), 64 bytes of other state
    // and a 4-byte trailing field. Private voices insert 24 records of 131 bytes before that
    // field: 3316 + 3144 = 6460.
    EXPECT_EQ(spu_snapshot_bytes(), 3316u);
    for (int n : {3312, 3316, 6456, 6460}) EXPECT_NE(spu_snapshot_len_ok(n), 0) << n;
    for (int n : {0, 3308, 3313, 3320, 6452, 6464, -1}) EXPECT_EQ(spu_snapshot_len_ok(n), 0) << n;

    sounding();
    const Bytes plain = section();
    ASSERT_EQ(plain.size(), 3316u);
    start_private(0, 2);
    const Bytes with_private = section();
    ASSERT_EQ(with_private.size(), 6460u);
    EXPECT_EQ(std::memcmp(plain.data(), with_private.data(), 3248), 0) << "registers and guest voices unchanged";

    // Round trip of the larger form, then the smaller one stops the private voice.
    spu_init();
    ASSERT_EQ(spu_snapshot_read(with_private.data(), uint32_t(with_private.size())), 1);
    EXPECT_EQ(spu_private_voice_active(), 1u);
    EXPECT_EQ(section(), with_private);
    // No spu_init comes before this read, so the private voice is still active and the smaller
    // form itself has to stop it.
    ASSERT_EQ(spu_snapshot_read(plain.data(), uint32_t(plain.size())), 1);
    EXPECT_EQ(spu_private_voice_active(), 0u);
    EXPECT_EQ(section(), plain);
    // The forms without the trailing frame position.
    EXPECT_EQ(spu_snapshot_read(plain.data(), 3312), 1);
    EXPECT_EQ(spu_snapshot_read(with_private.data(), 6456), 1);
    EXPECT_EQ(spu_private_voice_active(), 1u);
}

TEST_F(SpuSection, TheTrailingFieldKeepsThePartialFrame) {
    const Bytes base = section();
    struct Case {
        uint32_t size;
        uint32_t trailing;
        uint32_t cycles_to_next_frame;
    } cases[] = {
        {3316, 1000, 768 - 232}, // 1000 mod 768 = 232 cycles already elapsed
        {3316, 0, 768},
        {3312, 0, 768}, // no field: nothing pending
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.trailing);
        Bytes b = base;
        put_u32(b, 3312, c.trailing);
        // 1000005 is 69 cycles past a multiple of 768, so a frame position taken from the absolute
        // clock instead of the field would miss the expected cycle.
        g_psx_clock.cycle_count = 1000000 + 5;
        ASSERT_EQ(spu_snapshot_read(b.data(), c.size), 1);
        EXPECT_EQ(spu_output_available(), 0u) << "the output ring is emptied";
        // Stops one cycle short: with 1000 in the field, 535 cycles give no frame and the 536th
        // gives exactly one.
        g_psx_clock.cycle_count += c.cycles_to_next_frame - 1;
        spu_catch_up();
        EXPECT_EQ(spu_output_available(), 0u);
        g_psx_clock.cycle_count += 1;
        spu_catch_up();
        EXPECT_EQ(spu_output_available(), 1u);
    }
}

TEST_F(SpuSection, PartDigestsCoverRegistersVoicesAndTheRest) {
    sounding();
    const Bytes s = section();
    uint32_t d[3] = {};
    spu_snapshot_part_digests(d);
    EXPECT_EQ(d[0], crc32_compute(s.data(), 512));
    EXPECT_EQ(d[1], crc32_compute(s.data() + 512, 3248 - 512));
    EXPECT_EQ(d[2], crc32_compute(s.data() + 3248, s.size() - 3248));
}

TEST_F(SpuSection, RefusedSectionsLeaveTheSpuUnchanged) {
    sounding();
    start_private(3, 1);
    const Bytes good = section();
    ASSERT_EQ(good.size(), 6460u);

    // A private record is 17 bytes, the mode last, followed by a voice record laid out like a
    // guest one, hence the bank at 17 + 12.
    constexpr size_t v0 = 512, v1 = 512 + 114, priv0 = 3312;
    struct Case {
        const char *what;
        size_t offset;
        uint32_t value;
        int width; // bytes
        uint32_t size;
    } cases[] = {
        {"bank 32", v0 + 12, 32, 4, 6460},
        {"next bank 32", v1 + 16, 32, 4, 6460},
        {"sample index 29", v0 + 82, 29, 4, 6460},
        {"negative sample index", v0 + 82, 0xFFFFFFFFu, 4, 6460},
        {"envelope phase 4", v1 + 101, 4, 1, 6460},
        {"envelope level past the top", v0 + 95, 0x8000, 2, 6460},
        {"envelope counter past its step", v0 + 97, 0x10000, 4, 6460},
        {"address past sound RAM", v0 + 4, 0x80000, 4, 6460},
        {"transfer address past sound RAM", 3248, 0x80000, 4, 6460},
        {"odd reverb cursor", 3275, 0x60001, 4, 6460},
        {"reverb phase 2", 3279, 2, 1, 6460},
        {"capture position 0x400", 3296, 0x400, 4, 6460},
        {"odd capture position", 3296, 0x11, 4, 6460},
        {"IRQ flag 2", 3268, 2, 1, 6460},
        {"private mode 4", priv0 + 3 * 131 + 16, 4, 1, 6460},
        {"private voice bank 40", priv0 + 17 + 12, 40, 4, 6460},
        {"a 3316 section with bank 32", v0 + 12, 32, 4, 3316},
        {"truncated", 0, 0, 0, 3315},
        {"an unknown size", 0, 0, 0, 4000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        // Width 0 changes nothing, leaving the size as the sole reason to refuse.
        for (int i = 0; i < c.width; i++) bad[c.offset + i] = uint8_t(c.value >> (8 * i));
        // In the larger form these bytes begin private voice 0; in a 3316 section they are the
        // trailing field.
        if (c.size == 3316) put_u32(bad, 3312, 0);
        // Sound RAM is compared separately because the section is far too small to contain it.
        const Bytes ram_before(spu_get_ram(), spu_get_ram() + SPU_RAM_BYTES);
        EXPECT_EQ(spu_snapshot_read(bad.data(), c.size), 0);
        EXPECT_EQ(section(), good);
        EXPECT_EQ(spu_private_voice_active(), 1u << 3) << "the private voices were not cleared";
        EXPECT_TRUE(std::equal(ram_before.begin(), ram_before.end(), spu_get_ram()));
    }
    // The length is an accepted one, so the null pointer alone must cause the refusal.
    EXPECT_EQ(spu_snapshot_read(nullptr, 3316), 0);
    EXPECT_EQ(section(), good);
}

} // namespace
