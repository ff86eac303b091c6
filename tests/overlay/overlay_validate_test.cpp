// RAM checks of overlay code: the CRC over the ranges, the delay-slot
// test, the lazy check's state machine over page write generations, and
// the cached-CRC question about a whole module.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/boot_fixture.h"
#include "core/dirty_ram.h"
#include "core/memory.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_module.h"
#include "overlay/overlay_validate.h"

namespace fs = std::filesystem;

namespace {

// The words are MIPS encodings: kAddiu is addiu v0, v0, 1 and kJrRa is jr ra, whose next word is
// its delay slot, which is why a return below is followed by a kNop.
constexpr uint32_t kNop = 0, kJrRa = 0x03E00008u, kAddiu = 0x24420001u;

// The helpers take physical RAM offsets (0x10000), while the code under test is given KSEG0
// addresses (0x80010000). put goes through poke_ram_word, which does not move the page
// generations.
class OverlayValidate : public qvtest::BootedBus {
protected:
    void put(uint32_t phys, const std::vector<uint32_t> &words) {
        for (size_t i = 0; i < words.size(); i++) poke_ram_word(phys + static_cast<uint32_t>(i) * 4, words[i]);
    }
    // Expected values come straight from zlib over the RAM bytes, so the overlay code's own
    // hashing is never compared with itself.
    static uint32_t zlib_crc(uint32_t phys, uint32_t len) {
        return static_cast<uint32_t>(crc32(0, memory_get_ram_ptr() + phys, len));
    }
};

TEST_F(OverlayValidate, CrcCoversTheRangesInOrder) {
    put(0x10000, {1, 2, 3, 4});
    put(0x20000, {5, 6});
    // The higher range is listed first on purpose: the CRC must follow the list (8 bytes at
    // 0x20000, then 16 at 0x10000), and sorting by address would give another value.
    uint32_t starts[2] = {0x80020000u, 0x80010000u}, lens[2] = {8, 16};
    uint32_t crc = 0;
    ASSERT_EQ(overlay_ranges_crc(starts, lens, 2, &crc), 1);
    std::vector<uint8_t> bytes(memory_get_ram_ptr() + 0x20000, memory_get_ram_ptr() + 0x20008);
    bytes.insert(bytes.end(), memory_get_ram_ptr() + 0x10000, memory_get_ram_ptr() + 0x10010);
    EXPECT_EQ(crc, static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))));
    // Each of these is refused with 0: an address outside main RAM, a range whose end (0x801FFFF0
    // + 32 = 0x80200010) is 16 bytes past RAM, and a length of zero, which does not count as an
    // empty hash.
    uint32_t io[1] = {0x9F801000u}, big[1] = {0x801FFFF0u}, zero[1] = {0};
    uint32_t four[1] = {4}, thirty_two[1] = {32};
    EXPECT_EQ(overlay_ranges_crc(io, four, 1, &crc), 0);
    EXPECT_EQ(overlay_ranges_crc(big, thirty_two, 1, &crc), 0) << "runs past the end of 2 MiB of RAM";
    EXPECT_EQ(overlay_ranges_crc(starts, zero, 1, &crc), 0);
}

TEST_F(OverlayValidate, DelaySlotTest) {
    // A branch or jump passes only if the word after it lies in some listed range and is not
    // itself a branch or jump. In the case with ranges {4, 4} and {0, 4}, jr ra sits in the second
    // range and finds its slot in the first, so list order does not matter.
    struct {
        const char *what;
        std::vector<uint32_t> words;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;  // offsets from 0x80010000
        int want;
    } cases[] = {
        {"straight code and a return", {kAddiu, kAddiu, kJrRa, kNop}, {{0, 16}}, 1},
        {"jalr and bltzal", {0x0000F809u, kNop, 0x04100001u, kNop}, {{0, 16}}, 1},
        {"a branch in a delay slot", {0x10000002u, 0x08000000u, kNop}, {{0, 12}}, 0},
        {"a REGIMM branch in a delay slot", {kJrRa, 0x04000001u, kNop}, {{0, 12}}, 0},
        {"delay slot outside every range", {kJrRa}, {{0, 4}}, 0},
        {"delay slot in another range", {kJrRa, kNop}, {{4, 4}, {0, 4}}, 1},
        {"REGIMM with rt 2", {0x04020000u, kNop}, {{0, 8}}, 0},
        {"coprocessor branch", {0x41000001u, kNop}, {{0, 8}}, 0},
        {"branch-likely opcode", {0x50000001u, kNop}, {{0, 8}}, 0},
        {"coprocessor move is fine", {0x40026000u, kNop}, {{0, 8}}, 1},
        {"misaligned range", {kNop, kNop}, {{2, 4}}, 0},
        {"range of 0 bytes", {kNop}, {{0, 0}}, 0},
    };
    for (const auto &c : cases) {
        // Eight filler words wipe what the previous case left behind, so a stale nop cannot stand
        // after a shorter piece of code.
        put(0x10000, std::vector<uint32_t>(8, 0xFFFFFFFFu));
        put(0x10000, c.words);
        std::vector<uint32_t> starts, lens;
        for (auto [off, len] : c.ranges) {
            starts.push_back(0x80010000u + off);
            lens.push_back(len);
        }
        EXPECT_EQ(ranges_delay_slots_hashed(starts.data(), lens.data(), static_cast<int32_t>(starts.size())), c.want)
            << c.what;
    }
    // Seventeen one-word ranges of plain nops leave the count as the only ground for refusal: 16
    // ranges are accepted, 17 are not.
    std::vector<uint32_t> s(17), l(17, 4);
    for (int i = 0; i < 17; i++) s[i] = 0x80010000u + static_cast<uint32_t>(i) * 4;
    put(0x10000, std::vector<uint32_t>(17, kNop));
    EXPECT_EQ(ranges_delay_slots_hashed(s.data(), l.data(), 16), 1);
    EXPECT_EQ(ranges_delay_slots_hashed(s.data(), l.data(), 17), 0);
}

TEST_F(OverlayValidate, LazyCheckFollowsThePageGenerations) {
    put(0x10000, {kAddiu, kAddiu, kJrRa, kNop});
    overlay_lazy_entry e{};
    e.man.addr = 0x80010000u;
    e.man.nranges = 1;
    e.man.start[0] = 0x80010000u;
    e.man.len[0] = 16;
    e.man.crc = zlib_crc(0x10000, 16);
    e.state = OVERLAY_LAZY_UNCHECKED;
    overlay_watch_set_range(0x10000, 16);
    EXPECT_EQ(lazy_man_matches(&e), 1);
    EXPECT_EQ(e.state, OVERLAY_LAZY_MATCHED);
    // The last CRC equals the manifest's, which shows the verdict came from hashing these 16
    // bytes.
    EXPECT_EQ(overlay_validate_last_crc(), e.man.crc);
    // A store through the bus changes the page's generation: the bytes are
    // hashed again and no longer match.
    psx_write_word(0x80010000u, kNop);
    EXPECT_EQ(lazy_man_matches(&e), 0);
    EXPECT_EQ(e.state, OVERLAY_LAZY_MISMATCHED);
    // Bytes changed behind the bus's back are not seen while the page
    // generation stands: the stale verdict is kept without hashing.
    poke_ram_word(0x10000, kAddiu);
    // RAM holds the original words again here, so a fresh hash would have answered 1.
    EXPECT_EQ(lazy_man_matches(&e), 0);
    // Written back through the bus, the entry matches again.
    psx_write_word(0x80010000u, kAddiu);
    // The poke had already restored this word, so the store changes no byte. The store alone moves
    // the generation and forces the new hash.
    EXPECT_EQ(lazy_man_matches(&e), 1);
    // An entry that could never be a routine never matches.
    overlay_lazy_entry bad = e;
    // The copy starts out as matched, but 6 bytes is not a whole number of instructions, so the
    // old verdict must not carry over.
    bad.man.len[0] = 6;
    EXPECT_EQ(lazy_man_matches(&bad), 0);
    EXPECT_EQ(bad.state, OVERLAY_LAZY_MISMATCHED);
}

TEST_F(OverlayValidate, CachedCrcOfAWholeModule) {
    overlay_cache_reset();
    put(0x10000, {kAddiu, kJrRa, kNop, kNop});
    put(0x10010, {kAddiu, kJrRa, kNop, kNop});
    fs::path dir = tmp.path() / "cache" / "TOV" / "gcc" / "linux-x64" / "cg22_e060fa62_gc00000000_f0";
    fs::create_directories(dir);
    auto install = [&](const std::string &name, uint32_t crc0, uint32_t crc1) {
        fs::copy_file(fs::path(QV_OVERLAY_MODULES_DIR) / "good.so", dir / (name + ".so"));
        char text[128];
        // Lengths in the manifest are hexadecimal: "10" is the 16 bytes that zlib_crc hashes for
        // each routine.
        snprintf(text, sizeof text, "F 80010000 %08X\nR 80010000 10\nF 80010010 %08X\nR 80010010 10\n", crc0, crc1);
        std::ofstream(dir / (name + ".ranges")) << text;
    };
    install("00010000_000000AA", zlib_crc(0x10000, 16), zlib_crc(0x10010, 16));
    // The first routine's CRC is right and only the second is wrong, so a check that stopped at
    // the first entry would wrongly accept this module.
    install("00010000_000000BB", zlib_crc(0x10000, 16), 0x12345678u);
    qvtest::ScopedEnv warm("PSX_OVERLAY_IMAGE_WARM", "0");
    overlay_loader_init((tmp.path() / "cache").c_str(), "TOV", 0);
    EXPECT_EQ(overlay_loader_has_cached_crc(0x00010000u, 0xAAu), 1);
    EXPECT_EQ(overlay_loader_has_cached_crc(0x00010000u, 0xBBu), 0) << "one entry no longer matches";
    EXPECT_EQ(overlay_loader_has_cached_crc(0x00020000u, 0xAAu), 0) << "no such module";
    // The loader's state is global and outlives the fixture, so it is dropped before the temporary
    // directory goes away.
    overlay_cache_reset();
}

}  // namespace
