// Mod texture banks and the packets that name them: a bank is never
// redefined with other content, the banks' total stays under its cap, and
// a packet carries a bank or a precision record only inside an arena the
// mod allocated, with values the backend can draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/memory.h"
#include "core/mod_memory.h"
#include "mods/mod_texture_banks.h"

namespace {

// Every case starts with no bank, arena, resolver or batching.
class ModTextureBanks : public ::testing::Test {
protected:
    // The reset answers 0 while a resolver is running, so the assertion stops a case that would
    // otherwise inherit banks or arenas from the one before it.
    void SetUp() override { ASSERT_EQ(mod_texture_banks_reset_session(), 1); }
    void TearDown() override { mod_texture_banks_reset_session(); }
};

TEST_F(ModTextureBanks, ABankIsDefinedOnceAndOnlyItsOwnContentIsAcceptedAgain) {
    std::vector<uint16_t> px(16 * 8);
    // The largest value is 127 * 37 = 4699, which fits 16 bits, so no two pixels are equal and a
    // shifted or reordered copy would show in the comparison below.
    for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<uint16_t>(i * 37);
    EXPECT_EQ(psx_mod_define_texture_bank(7, 16, 8, px.data()), 1);
    // Only the low 16 bits name a bank: 65543 & 0xFFFF is 7. Defining a bank again with identical
    // size and pixels succeeds and leaves it as it was.
    EXPECT_EQ(psx_mod_define_texture_bank(7 + 65536, 16, 8, px.data()), 1) << "the same bank, same pixels";
    std::vector<uint16_t> other = px;
    other[5] ^= 1;
    EXPECT_EQ(psx_mod_define_texture_bank(7, 16, 8, other.data()), 0) << "one pixel changed";
    // 8x16 holds the same 128 pixels as 16x8, so only the dimensions can cause the refusal.
    EXPECT_EQ(psx_mod_define_texture_bank(7, 8, 16, px.data()), 0) << "another size";
    int32_t w = 0, h = 0;
    const uint16_t *got = mod_texture_bank_pixels(7, &w, &h);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(std::memcmp(got, px.data(), px.size() * 2), 0);

    struct Refused {
        uint32_t bank, w, h;
        bool null_pixels;
    };
    // The accepted ranges are 1 to 1024 wide and 1 to 512 high. Bank 0 means no bank, and 65536 is
    // refused with it because its low 16 bits are 0.
    for (const Refused &r : {Refused{0, 16, 8, false}, Refused{65536, 16, 8, false}, Refused{9, 0, 8, false},
                             Refused{9, 1025, 8, false}, Refused{9, 16, 0, false}, Refused{9, 16, 513, false},
                             Refused{9, 16, 8, true}}) {
        // The buffer covers even the largest size in the list, so a definition that wrongly read
        // its pixels would fail the expectation and not run off the end.
        std::vector<uint16_t> big(1025 * 513);
        EXPECT_EQ(psx_mod_define_texture_bank(r.bank, r.w, r.h, r.null_pixels ? nullptr : big.data()), 0)
            << r.bank << " " << r.w << "x" << r.h;
    }
    // Still the 256 bytes of bank 7 alone: neither the repeated definition nor the refused ones
    // were added to the total.
    EXPECT_EQ(mod_texture_bank_bytes(), 16u * 8 * 2);
}

TEST_F(ModTextureBanks, TheBanksTotalStaysUnderItsCapUntilOthersAreForgotten) {
    std::vector<uint16_t> page(1024 * 512, 0x1234);
    const uint32_t per_bank = 1024 * 512 * 2;
    // A full page is 1024 * 512 * 2 = 1048576 bytes. The check after the loop expects the total to
    // equal the cap exactly, so the cap has to stay a multiple of this size.
    const uint32_t fit = PSX_MOD_TEXTURE_BANK_BYTES_MAX / per_bank;
    for (uint32_t b = 1; b <= fit; b++) ASSERT_EQ(psx_mod_define_texture_bank(b, 1024, 512, page.data()), 1) << b;
    EXPECT_EQ(mod_texture_bank_bytes(), PSX_MOD_TEXTURE_BANK_BYTES_MAX);
    // The total already equals the cap, so even the two bytes of a 1x1 bank are too many.
    EXPECT_EQ(psx_mod_define_texture_bank(fit + 1, 1, 1, page.data()), 0) << "one pixel past the cap";
    // The arguments are a first bank and a count. A range that touches bank 0, runs beyond 65535
    // or is empty is refused whole, and the total checked below shows that nothing was dropped by
    // these three calls.
    EXPECT_EQ(psx_mod_forget_texture_bank_range(0, 1), 0);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(65535, 2), 0) << "past the last bank";
    EXPECT_EQ(psx_mod_forget_texture_bank_range(1, 0), 0);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(1, 2), 1);
    EXPECT_EQ(mod_texture_bank_bytes(), PSX_MOD_TEXTURE_BANK_BYTES_MAX - 2 * per_bank);
    // Forgetting banks 1 and 2 freed two pages, so the bank refused above now fits at full size.
    EXPECT_EQ(psx_mod_define_texture_bank(fit + 1, 1024, 512, page.data()), 1);
    int32_t w = 0, h = 0;
    EXPECT_EQ(mod_texture_bank_pixels(1, &w, &h), nullptr) << "a forgotten bank has no pixels";
    EXPECT_EQ(mod_texture_banks_begin_session(0), 1);
    // Bank 3 lies just past the forgotten range 1 to 2, so it also shows that the range did not
    // reach too far.
    EXPECT_NE(mod_texture_bank_pixels(3, &w, &h), nullptr) << "a session start without reset keeps the banks";
    EXPECT_EQ(mod_texture_banks_begin_session(1), 1);
    EXPECT_EQ(mod_texture_bank_bytes(), 0u);
    EXPECT_EQ(mod_texture_bank_pixels(3, &w, &h), nullptr);
}

int s_resolved_first, s_resolved_calls;
// Called from inside mod_texture_bank_pixels when the wanted bank is missing. The answer 1 does
// not itself promise pixels: the lookup still returns null for bank 41, which this function leaves
// undefined.
int resolve_by_defining(uint64_t first, uint64_t last) {
    s_resolved_calls++;
    s_resolved_first = static_cast<int>(first);
    EXPECT_EQ(first, last);
    // A resolution in progress is not offered again, and nothing can be
    // forgotten under it.
    int32_t w, h;
    // The nested lookup asks for the next bank, which is missing too. If it reached the resolver
    // again, each call would start another one, and the call counts checked in the test would be
    // wrong.
    EXPECT_EQ(mod_texture_bank_pixels(static_cast<uint32_t>(first) + 1, &w, &h), nullptr);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(1, 1), 0);
    EXPECT_EQ(mod_texture_banks_reset_session(), 0);
    // Static storage keeps the pixels valid after the resolver returns, when the caller reads
    // them.
    static const uint16_t px[4] = {1, 2, 3, 4};
    if (first == 40) psx_mod_define_texture_bank(40, 2, 2, px);
    return 1;
}

TEST_F(ModTextureBanks, AMissingBankIsOfferedToTheResolverOnce) {
    psx_mod_set_texture_bank_resolver(resolve_by_defining);
    int32_t w = 0, h = 0;
    const uint16_t *px = mod_texture_bank_pixels(40, &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[3], 4);
    EXPECT_EQ(s_resolved_calls, 1);
    EXPECT_EQ(mod_texture_bank_pixels(41, &w, &h), nullptr) << "a resolver that defines nothing leaves no pixels";
    // The count rises by exactly one for bank 41, so a failed resolution is not retried within the
    // same lookup.
    EXPECT_EQ(s_resolved_calls, 2);
    EXPECT_EQ(s_resolved_first, 41);
    EXPECT_EQ(mod_texture_bank_pixels(0, &w, &h), nullptr);
    EXPECT_EQ(s_resolved_calls, 2) << "bank 0 is never resolved";
}

TEST_F(ModTextureBanks, BatchingNeedsTheSwitchABankNoMaskCheckAndAnOpaqueOrAdditiveMode) {
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0) << "off by default";
    psx_mod_set_texture_bank_batching(1);
    struct Case {
        int bank, mask;
        uint32_t mode;
        int want;
    };
    // Of the four modes only 2 is refused when a bank is present and the mask check is off. The
    // last two rows keep mode 0 and change one other condition each.
    for (const Case &c : {Case{1, 0, 0, 1}, Case{1, 0, 1, 1}, Case{1, 0, 2, 0}, Case{1, 0, 3, 1}, Case{1, 1, 0, 0},
                          Case{0, 0, 0, 0}})
        EXPECT_EQ(mod_texture_bank_batchable(c.bank, c.mask, c.mode), c.want) << c.bank << c.mask << c.mode;
}

// A shaded textured triangle with bank 0x1234 in the top bytes of its
// second and third colour words, followed by a precision record.
struct Packet {
    // 19 words are 76 bytes: nine packet words (36 bytes), the tag word, then nine floats (36
    // bytes).
    uint32_t words[19];
};
// Word 3 carries the bank's low byte 0x34 and word 6 its high byte 0x12, which gives 0x1234. The
// floats are three weights in words 10 to 12, then three x, y pairs in words 13 to 18. The first
// weight is a parameter so that a case can make just that value invalid.
Packet banked_packet(float weight0) {
    Packet p{};
    p.words[0] = 0x34808080u;
    p.words[3] = 0x34000000u | 0x808080u;
    p.words[6] = 0x12000000u | 0x808080u;
    p.words[9] = PSX_MOD_TEXTURE_PRECISION_TAG;
    const float values[9] = {weight0, 0.5f, 1.0f, -2048.0f, 0.0f, 10.5f, 20.25f, 2048.0f, -1.0f};
    std::memcpy(&p.words[10], values, sizeof values);
    return p;
}

// The mask strips the segment bits from the guest address, and subtracting the window's physical
// base gives the offset into the host buffer. There is no bounds check: all 76 bytes must fit in
// the window from that address.
uint32_t place(uint32_t address, const Packet &p) {
    std::memcpy(g_psx_bus.mod_gpu_dma_memory + ((address & 0x1FFFFFFFu) - PSX_MOD_GPU_DMA_PHYS), p.words, sizeof p.words);
    return address;
}

TEST_F(ModTextureBanks, APacketNamesABankAndPrecisionOnlyInsideAnArena) {
    // The minimum is 40 bytes: 36 for the nine packet words and 4 for the tag.
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u) << "shorter than a triangle and its tag";
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(80, 4);
    ASSERT_NE(arena, 0u);
    const Packet good = banked_packet(0.25f);
    place(arena, good);
    EXPECT_EQ(mod_texture_packet_bank(arena, good.words, 9), 0x1234);
    EXPECT_EQ(mod_texture_packet_bank(arena, good.words, 8), 0) << "not a 9-word packet";
    Packet flat = good;
    // 0x30 is 0x34 without the texture bit, so the bank bytes are still present but must be
    // ignored.
    flat.words[0] = 0x30808080u;
    EXPECT_EQ(mod_texture_packet_bank(arena, flat.words, 9), 0) << "not a shaded textured triangle";
    // 80 - 48 leaves 32 bytes, four short of a nine-word packet.
    EXPECT_EQ(mod_texture_packet_bank(arena + 48, good.words, 9), 0) << "less than 36 bytes left in the arena";
    EXPECT_EQ(mod_texture_packet_bank(0x80100000u, good.words, 9), 0) << "a packet outside any arena";

    float q[3] = {}, xy[6] = {};
    // Unlike the bank lookup, which is handed the words, this one gets only an address and reads
    // the record from arena memory. That is why each variant below is placed before it is checked.
    ASSERT_EQ(mod_texture_packet_precision(arena, q, xy), 1);
    EXPECT_EQ(q[0], 0.25f);
    EXPECT_EQ(q[2], 1.0f);
    // The limits themselves are accepted: a weight of exactly 1 and positions of exactly -2048 and
    // 2048.
    EXPECT_EQ(xy[0], -2048.0f);
    EXPECT_EQ(xy[4], 2048.0f);
    EXPECT_EQ(xy[5], -1.0f);
    // 80 - 8 leaves 72 bytes, while the packet with its record needs 76.
    EXPECT_EQ(mod_texture_packet_precision(arena + 8, q, xy), 0) << "less than 76 bytes left";

    // A weight must be above 0 and at most 1. NaN needs its own row because every ordered
    // comparison with it is false, so a test written only as "too small or too large" would let it
    // through.
    const float bad[] = {0.0f, std::numeric_limits<float>::quiet_NaN(), 1.5f, -0.5f,
                         std::numeric_limits<float>::infinity()};
    for (float w : bad) {
        place(arena, banked_packet(w));
        EXPECT_EQ(mod_texture_packet_precision(arena, q, xy), 0) << "weight " << w;
    }
    Packet far = good;
    // Word 14 is the y of the first vertex; the weights and the other positions stay valid.
    far.words[14] = 0x45100000u; // 2304.0f
    place(arena, far);
    EXPECT_EQ(mod_texture_packet_precision(arena, q, xy), 0) << "a position past 2048";
    Packet untagged = good;
    untagged.words[9] = 0;
    place(arena, untagged);
    EXPECT_EQ(mod_texture_packet_precision(arena, q, xy), 0);

    // A small arena carries banks but never precision records.
    const uint32_t small = psx_mod_alloc_texture_packet_memory(76, 4);
    ASSERT_NE(small, 0u);
    place(small, good);
    EXPECT_EQ(mod_texture_packet_bank(small, good.words, 9), 0x1234);
    // The 76 bytes would just hold the packet and its record, yet the answer is 0. The arena's own
    // size decides here, not only the space left after the address.
    EXPECT_EQ(mod_texture_packet_precision(small, q, xy), 0);
    // The reset drops the arenas.
    ASSERT_EQ(mod_texture_banks_reset_session(), 1);
    // The arena address is only a number held by the test. After the reset the same address and
    // words no longer name a bank.
    EXPECT_EQ(mod_texture_packet_bank(arena, good.words, 9), 0);
}

} // namespace
