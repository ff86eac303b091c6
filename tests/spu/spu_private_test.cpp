// Sample banks and private voices: registration rules, the reset epoch, a
// bank binding that serves one key-on, and host-only voices that play a
// bank under the guest's main volume without touching the register window.
#include "spu_test_util.h"

#include "spu/spu_diag.h"

using namespace spu_test;

namespace {

// A bank of one looping block whose samples are all 4 << 12 >> 4 = 0x400
// (filter 0, shift 4), with loop start, end and repeat.
std::vector<uint8_t> constant_bank() { return adpcm_block(0x04, 0x07, std::vector<int>(28, 4)); }

// The initialiser is positional, so the values must stay in the order the struct declares its
// fields. The two envelope words are the same as those voice 5 gets in the binding test.
SpuPrivateVoiceParams params(uint16_t vol = 0x3FFF) {
    // Fixed volumes, pitch 0x1000, start and repeat at 0, fast attack, held sustain.
    return SpuPrivateVoiceParams{vol, vol, 0x1000, 0, 0x00FF, 0x1FC0, 0, 0};
}

using SpuBanks = SpuTest;

TEST_F(SpuBanks, RegistrationNeedsValidArgumentsAndIdenticalBytesToRepeat) {
    const std::vector<uint8_t> bank = constant_bank();
    // One flipped bit at an unchanged length means that comparing ids and lengths is not enough to
    // refuse this bank.
    std::vector<uint8_t> other = bank;
    other[5] ^= 1;
    // One 16-byte block over the limit: still whole blocks, so the size limit alone can refuse it.
    std::vector<uint8_t> big(SPU_RAM_BYTES + 16);
    struct Case {
        const char *what;
        unsigned id;
        const void *data;
        unsigned length;
        int result;
    } cases[] = {
        {"id 0 is sound RAM", 0, bank.data(), 16, 0},
        {"id 32", 32, bank.data(), 16, 0},
        {"no data", 2, nullptr, 16, 0},
        {"empty", 2, bank.data(), 0, 0},
        {"not whole blocks", 2, bank.data(), 8, 0},
        {"larger than sound RAM", 2, big.data(), SPU_RAM_BYTES + 16, 0},
        {"first registration", 1, bank.data(), 16, 1},
        {"the same bytes again", 1, bank.data(), 16, 1},
        {"different bytes", 1, other.data(), 16, 0},
        {"a different length", 1, big.data(), 32, 0},
        {"largest bank", 31, big.data(), SPU_RAM_BYTES, 1},
    };
    // The table order matters: the repeat and mismatch rows for id 1 depend on the row that first
    // registers it.
    for (const Case &c : cases) EXPECT_EQ(spu_register_sample_bank(c.id, c.data, c.length), c.result) << c.what;
    EXPECT_EQ(spu_bind_next_voice_bank(0, 2), 0) << "bank 2 was never registered";
    EXPECT_EQ(spu_bind_next_voice_bank(24, 1), 0) << "only guest voices bind";
    EXPECT_EQ(spu_bind_next_voice_bank(0, 0), 1) << "bank 0 is sound RAM";

    // The epoch lets a caller notice that a reset has discarded its banks. It must differ after
    // spu_init and is expected to be nonzero both times.
    const uint32_t epoch = spu_sample_bank_epoch();
    EXPECT_NE(epoch, 0u);
    spu_init();
    EXPECT_NE(spu_sample_bank_epoch(), epoch);
    EXPECT_NE(spu_sample_bank_epoch(), 0u);
    const SpuPrivateVoiceParams p = params();
    EXPECT_EQ(spu_private_voice_play(0, 1, &p, 0), 0) << "banks are gone after a reset";
    EXPECT_EQ(spu_register_sample_bank(1, other.data(), 16), 1) << "the id is free again";
}

TEST_F(SpuBanks, ABindingServesExactlyOneKeyOn) {
    // The start address 0 is the bank's first block, a constant level, or
    // in sound RAM the silent capture area.
    ASSERT_EQ(spu_register_sample_bank(3, constant_bank().data(), 16), 1);
    // CD volume is 0 and no CD frames are pushed, so voice 5 is the sole source of sound and the
    // capture area at address 0 stays silent.
    mix_volumes(0, 0, 0x3FFF, 0x3FFF);
    w(kSpucnt, kEnable);
    w(voice_reg(5, VOL_L), 0x3FFF);
    w(voice_reg(5, VOL_R), 0x3FFF);
    w(voice_reg(5, PITCH), 0x1000);
    w(voice_reg(5, START), 0);
    w(voice_reg(5, ADSR_LO), 0x00FF);
    w(voice_reg(5, ADSR_HI), 0x1FC0);
    // The binding has to be in place before the key-on that uses it. That key-on consumes it, so
    // the next one falls back to sound RAM at the same start address.
    ASSERT_EQ(spu_bind_next_voice_bank(5, 3), 1);

    // Flushing first drops frames left from the previous key-on. The count is of nonzero samples,
    // left and right separately, so 64 frames can give up to 128.
    auto loud_frames = [&] {
        spu_output_flush();
        frames(64);
        int loud = 0;
        for (int16_t s : pop_all()) loud += s != 0;
        return loud;
    };
    w(kKonLo, 1u << 5);
    EXPECT_GT(loud_frames(), 0) << "the first key-on plays the bank";
    w(kKonLo, 1u << 5);
    EXPECT_EQ(loud_frames(), 0) << "the second key-on plays sound RAM";
}

TEST_F(SpuBanks, PrivateVoicesPlayABankAndStayOutOfTheRegisterWindow) {
    ASSERT_EQ(spu_register_sample_bank(1, constant_bank().data(), 16), 1);
    EXPECT_EQ(spu_snapshot_bytes(), SPU_SNAPSHOT_BYTES);
    mix_volumes(0, 0, 0x3FFF, 0x3FFF);
    w(kSpucnt, kEnable);
    const SpuPrivateVoiceParams p = params();
    struct Refusal {
        const char *what;
        unsigned k, bank;
        const SpuPrivateVoiceParams *params;
        unsigned mode;
    } refusals[] = {
        {"voice 24", 24, 1, &p, 0}, {"bank 0", 0, 0, &p, 0}, {"unregistered bank", 0, 2, &p, 0},
        {"no parameters", 0, 1, nullptr, 0}, {"mode 4", 0, 1, &p, 4},
    };
    // Each row breaks a single argument and keeps the others valid, so a refusal can be traced to
    // that argument.
    for (const Refusal &c : refusals) EXPECT_EQ(spu_private_voice_play(c.k, c.bank, c.params, c.mode), 0) << c.what;
    EXPECT_EQ(spu_private_voice_active(), 0u);
    EXPECT_EQ(spu_snapshot_bytes(), SPU_SNAPSHOT_BYTES) << "refusals change nothing";

    ASSERT_EQ(spu_private_voice_play(2, 1, &p, 0), 1);
    EXPECT_EQ(spu_private_voice_active(), 1u << 2);
    EXPECT_EQ(spu_snapshot_bytes(), SPU_SNAPSHOT_BYTES_PRIVATE);
    SpuEvent e;
    ASSERT_EQ(spu_event_get(&e, 1), 1u);
    // Private voices are numbered after the 24 guest voices in event records, so private voice 2
    // appears as 24 + 2 = 26.
    EXPECT_EQ(e.kind, (26 << 8) | SPU_EVENT_KEY_ON);
    EXPECT_EQ(e.pitch, 0x1000);

    // At pitch 0x1000 a voice plays one sample a frame, so 32 frames run past the end of the
    // 28-sample block. The ENDX check below therefore covers a loop end that was really reached.
    frames(32);
    std::vector<int16_t> out = pop_all();
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out.back(), 0) << "the private voice is heard";
    EXPECT_EQ(r(kEndxLo), 0) << "no ENDX for private voices";
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.active_mask, 0u) << "no guest voice is active";

    EXPECT_EQ(spu_private_voice_volume(2, 0, 0), 1);
    EXPECT_EQ(spu_private_voice_volume(24, 0, 0), 0);
    // These two frames are rendered and thrown away so that the check starts after the volume
    // change has taken effect.
    frames(2);
    pop_all();
    frames(4);
    for (int16_t s : pop_all()) EXPECT_EQ(s, 0) << "volume 0 silences it";

    // Release at the fastest rate: the level reaches 0 and the voice stops.
    spu_private_voice_stop(1u << 2);
    // The stop call takes a mask of voices, while play and volume take an index. The voice stays
    // active during its release, so frames must be rendered before the active mask can clear.
    frames(20000);
    EXPECT_EQ(spu_private_voice_active(), 0u);
    EXPECT_EQ(spu_snapshot_bytes(), SPU_SNAPSHOT_BYTES_PRIVATE) << "the section keeps its size until a reset";
    spu_init();
    EXPECT_EQ(spu_snapshot_bytes(), SPU_SNAPSHOT_BYTES);
}

} // namespace
