// The guest memory bus: decoding, mirrors, devices' registers, the BIOS
// image, the I_MASK trace and the guest TTY.
#include <cstring>
#include <vector>

#include "core/guest_tty.h"
#include "core/memory.h"
#include "core/memory_diag.h"
#include "core/psx_ram_geometry.h"
#include "psx_cpu.h"
#include "support/test_support.h"

namespace {

using qvtest::TempDir;

// A BIOS image whose every word is its own offset with a tag, so a read
// shows where it landed.
std::vector<uint8_t> make_bios(size_t size) {
    std::vector<uint8_t> b(size);
    // Only whole words are written. With a size of 524289 the last word starts at 524284 and the
    // one byte left over stays 0. Adding 3 to i, not taking 3 from size, keeps the test right for
    // sizes below 3.
    for (size_t i = 0; i + 3 < size; i += 4) {
        // Offsets in the ROM stay below 0x80000, so they never run into the tag in the top four
        // bits. The last word, at 0x7FFFC, reads 0xB007FFFC.
        uint32_t w = 0xB0000000u | static_cast<uint32_t>(i);
        std::memcpy(&b[i], &w, 4);
    }
    return b;
}

class BusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A RAM size request outlives the boot that honours it, so one left by an earlier test has
        // to go before this boot.
        psx_ram_reset_size_request();
        boot();
    }
    // Tests also call this halfway through to set up a new machine.
    void boot() { memory_init(tmp.write("bios.bin", make_bios(PSX_BIOS_BYTES)).c_str()); }
    TempDir tmp;
};

// The width is in bytes: 4, 2 or 1.
struct Access {
    const char *what;
    uint32_t address;
    uint32_t width;
    uint32_t expected;
};

uint32_t read_raw(uint32_t a, uint32_t w) {
    return w == 4 ? psx_read_word_raw(a) : w == 2 ? psx_read_half_raw(a) : psx_read_byte_raw(a);
}

TEST_F(BusTest, AddressDecodingTable) {
    // The values are stored once through one address each, and the table then reads them back
    // through other segments, mirrors and widths.
    psx_write_word_raw(0x00000100u, 0x11223344u);
    psx_write_word_raw(0x1F800010u, 0xCAFEF00Du);
    psx_write_word_raw(0x1F801000u, 0x1F000000u);    // memory control 0
    psx_write_word_raw(0x1F801060u, 0x00000B88u);    // RAM size register
    psx_write_word_raw(PSX_CACHE_CTRL_ADDR, 0x1E988u);

    // Guest memory is little endian, so in 0x11223344 the byte at +1 is 0x33 and the halfword at
    // +2 is 0x1122. Mirrors repeat every 0x200000 bytes, which brings 0x600100 back to 0x100.
    // Places with nothing behind them do not all read alike: gaps and the empty GPU-DMA arena give
    // 0, while the empty mod arena and expansion 2 give all ones. Cache control answers as a word
    // but reads 0 as a byte.
    const Access table[] = {
        {"KUSEG RAM", 0x00000100u, 4, 0x11223344u},
        {"2 MiB mirror", 0x00200100u, 4, 0x11223344u},
        {"KSEG0 mirror", 0x80600100u, 4, 0x11223344u},
        {"KSEG1 mirror", 0xA0000100u, 4, 0x11223344u},
        {"RAM halfword", 0x80000102u, 2, 0x1122u},
        {"RAM byte", 0x80000101u, 1, 0x33u},
        {"scratchpad", 0x1F800010u, 4, 0xCAFEF00Du},
        {"scratchpad KSEG0", 0x9F800012u, 2, 0xCAFEu},
        {"past scratchpad", 0x1F800400u, 4, 0u},
        {"empty GPU-DMA arena", 0x00800000u, 1, 0u},
        {"empty mod arena word", 0x1F000000u, 4, 0xFFFFFFFFu},
        {"empty mod arena byte", 0x1F000000u, 1, 0xFFFFFFFFu},
        {"unmapped gap", 0x01000000u, 4, 0u},
        {"expansion 2 word: nothing drives it", 0x1F802000u, 4, 0xFFFFFFFFu},
        {"expansion 2 byte", 0x1F802041u, 1, 0xFFu},
        {"memory control", 0x1F801000u, 4, 0x1F000000u},
        {"memory control lane", 0x1F801003u, 1, 0x1Fu},
        {"RAM size register", 0x1F801060u, 4, 0xB88u},
        {"RAM size upper half", 0x1F801062u, 2, 0u},
        {"BIOS ROM", 0xBFC00000u, 4, 0xB0000000u},
        {"BIOS ROM end", 0x1FC7FFFCu, 4, 0xB007FFFCu},
        {"BIOS ROM byte", 0x9FC00103u, 1, 0xB0u},
        {"past BIOS ROM", 0x1FC80000u, 4, 0u},
        {"cache control", PSX_CACHE_CTRL_ADDR, 4, 0x1E988u},
        {"KSEG2 elsewhere", 0xFFFE0134u, 4, 0u},
        {"cache control as byte", PSX_CACHE_CTRL_ADDR, 1, 0u},
    };
    for (const Access &c : table) EXPECT_EQ(read_raw(c.address, c.width), c.expected) << c.what;
}

TEST_F(BusTest, RamSizeSelectsMirrors) {
    // With 2 MiB fitted, 0x200100 is the same cell as 0x100.
    psx_write_word_raw(0x00000100u, 0xAAAA5555u);
    EXPECT_EQ(psx_read_word_raw(0x00200100u), 0xAAAA5555u);
    EXPECT_EQ(memory_get_ram_bytes(), 0x200000u);
    EXPECT_EQ(psx_ram_8mb_active(), 0);

    psx_mod_set_main_ram_8mb(1);
    EXPECT_EQ(memory_get_ram_bytes(), 0x200000u) << "a request waits for the next boot";
    boot();
    EXPECT_EQ(memory_get_ram_bytes(), 0x800000u);
    EXPECT_EQ(psx_ram_8mb_active(), 1);
    psx_write_word_raw(0x00000100u, 0x12345678u);
    // Under the 2 MiB mirror this would read 0x12345678, so the 0 shows that the two addresses
    // have come apart.
    EXPECT_EQ(psx_read_word_raw(0x00200100u), 0u) << "8 MiB: 0x200100 is separate memory";
    EXPECT_EQ(psx_read_word_raw(0x80000100u), 0x12345678u);

    // Withdrawing the request changes nothing until the boot that follows, just as making it did.
    psx_ram_reset_size_request();
    boot();
    EXPECT_EQ(memory_get_ram_bytes(), 0x200000u);
    EXPECT_EQ(psx_read_word_raw(0x00000100u), 0u) << "boot zeroes RAM";
}

TEST_F(BusTest, CountersRecordIgnoredAndUnmappedAccesses) {
    // Counts are compared with their values at the start, so the test does not depend on what the
    // boot or earlier tests added.
    uint64_t kr = memory_diag()->kseg2_ignored_reads, kw = memory_diag()->kseg2_ignored_writes;
    uint64_t orr = memory_diag()->io_openbus_reads, ow = memory_diag()->io_openbus_writes, io = g_mmio_access_count;

    EXPECT_EQ(psx_read_word_raw(0xFFFE0134u), 0u);
    psx_write_word_raw(0xFFFE0134u, 1);
    EXPECT_EQ(memory_diag()->kseg2_ignored_reads, kr + 1);
    EXPECT_EQ(memory_diag()->kseg2_ignored_writes, kw + 1);

    // A register read with a width it does not support gives 0 and counts as open bus. The word
    // read of the same address below is a proper one and adds nothing.
    EXPECT_EQ(psx_read_half_raw(0x1F801814u), 0u) << "GPUSTAT has no halfword view";
    EXPECT_EQ(memory_diag()->io_openbus_reads, orr + 1);
    psx_read_word_raw(0x1F801814u);
    EXPECT_EQ(memory_diag()->io_openbus_reads, orr + 1);

    psx_read_word_raw(0x1F802000u);
    psx_read_byte_raw(0x1F802000u);
    psx_read_half_raw(0x1F802000u);
    EXPECT_EQ(memory_diag()->io_openbus_reads, orr + 1) << "expansion 2 reads are the floating bus, not counted";

    psx_write_half_raw(0x1F801800u, 0);
    EXPECT_EQ(memory_diag()->io_openbus_writes, ow + 1) << "CD-ROM has no halfword stores";
    psx_read_byte_raw(0x1F801100u);
    EXPECT_EQ(memory_diag()->io_openbus_reads, orr + 2) << "root counters have no byte reads";
    // The seven are the two GPUSTAT reads, the three expansion 2 reads, the CD-ROM store and the
    // root counter read. The two KSEG2 accesses are not counted as device accesses.
    EXPECT_EQ(g_mmio_access_count, io + 7);
}

TEST_F(BusTest, RomAndUnmappedStoresAreDropped) {
    // The counter goes up for stores that land nowhere as well: two to the ROM, one to the gap and
    // one to the empty arena make 4.
    uint64_t stores = g_guest_store_count;
    psx_write_word_raw(0x1FC00000u, 0xDEADBEEFu);
    psx_write_byte_raw(0xBFC00001u, 0xEE);
    psx_write_word_raw(0x01000000u, 1);
    psx_write_word_raw(0x00800000u, 1);
    EXPECT_EQ(psx_read_word_raw(0xBFC00000u), 0xB0000000u);
    EXPECT_EQ(psx_read_word_raw(0x00800000u), 0u);
    EXPECT_EQ(g_guest_store_count, stores + 4) << "every raw store is counted";
}

TEST_F(BusTest, ModArenasMapOnlyTheirUsedPrefix) {
    // With 8 bytes in use the word at +4 is the last one mapped. The store at +8 is dropped, and
    // reading it gives the all-ones value of an empty arena. The GPU-DMA arena behaves alike with
    // 4 bytes, except that it reads 0 beyond them.
    g_psx_bus.mod_memory_used = 8;
    g_psx_bus.mod_gpu_dma_memory_used = 4;
    psx_write_word_raw(0x1F000004u, 0x01020304u);
    psx_write_word_raw(0x1F000008u, 0x55555555u);
    psx_write_word_raw(0x00800000u, 0xA5A5A5A5u);
    EXPECT_EQ(psx_read_word_raw(0x1F000004u), 0x01020304u);
    EXPECT_EQ(psx_read_word_raw(0x1F000008u), 0xFFFFFFFFu);
    EXPECT_EQ(psx_read_half_raw(0x1F000006u), 0x0102u);
    EXPECT_EQ(psx_read_word_raw(0x00800000u), 0xA5A5A5A5u);
    EXPECT_EQ(psx_read_half_raw(0x00800004u), 0u);
    // The arena sizes are shared state, and the decoding table expects both arenas to be empty.
    g_psx_bus.mod_memory_used = 0;
    g_psx_bus.mod_gpu_dma_memory_used = 0;
}

// A narrow store reaches the 32-bit register as the CPU drives the bus:
// its lane holds the value, the other lanes zeros, and all 32 bits count.
TEST_F(BusTest, InterruptStatusAcknowledgeTakesTheWholeBusWord) {
    // The new status is the old one ANDed with the bus word, so a 0 bit acknowledges and a 1 bit
    // keeps. The last field tells whether bit 0, the VBlank line, went from 1 to 0.
    struct Case {
        const char *what;
        uint32_t before;
        uint32_t address;
        uint32_t width;
        uint32_t value;
        uint32_t after;
        bool vblank_ack;
    };
    // Byte 0x07 at +1 makes the bus word 0x00000700: bits 8 to 10 survive and bits 0 to 7 are
    // cleared, VBlank among them. In the last case 0x005 & 0xFFFB = 0x001, so only bit 2 is
    // acknowledged and no VBlank is counted.
    const Case cases[] = {
        {"word clears only bit 0", 0x7FF, 0x1F801070u, 4, 0xFFFFFFFEu, 0x7FE, true},
        {"word with all ones keeps all", 0x7FF, 0x1F801070u, 4, 0xFFFFFFFFu, 0x7FF, false},
        {"word zero clears all", 0x7FF, 0x1F801070u, 4, 0, 0, true},
        {"byte 0xFF to the low lane: zeros above acknowledge bits 8-10", 0x7FF, 0x1F801070u, 1, 0xFF, 0x0FF, false},
        {"byte 0x07 to the second lane: zeros below acknowledge bits 0-7", 0x7FF, 0x1F801071u, 1, 0x07, 0x700, true},
        {"upper half: the low half is zeros, all acknowledged", 0x7FF, 0x1F801072u, 2, 0xFFFF, 0, true},
        {"low half lane", 0x005, 0x1F801070u, 2, 0xFFFB, 0x001, false},
    };
    for (const Case &c : cases) {
        memory_set_i_stat(c.before);
        // Read after the status is set, so only the bus store below can move the count.
        uint64_t acks = memory_diag()->vblank_acks;
        if (c.width == 4) psx_write_word_raw(c.address, c.value);
        if (c.width == 2) psx_write_half_raw(c.address, c.value);
        if (c.width == 1) psx_write_byte_raw(c.address, c.value);
        EXPECT_EQ(memory_get_i_stat(), c.after) << c.what;
        EXPECT_EQ(memory_diag()->vblank_acks - acks, c.vblank_ack ? 1u : 0u) << c.what;
    }
    memory_set_i_stat(0x123);
    // Narrow reads pick out their own lane: of 0x123 the byte at +1 is 0x01.
    EXPECT_EQ(psx_read_half_raw(0x1F801070u), 0x123u);
    EXPECT_EQ(psx_read_byte_raw(0x1F801071u), 0x01u);
}

// The mask is replaced, not ANDed and not merged by lane, and then cut to bits 0 to 10.
TEST_F(BusTest, InterruptMaskTakesTheWholeBusWordUnder0x7FF) {
    struct Case {
        const char *what;
        uint32_t before;
        uint32_t address;
        uint32_t width;
        uint32_t value;
        uint32_t after;
    };
    // Byte 0x80 at +1 becomes 0x8000, which has no bit under 0x7FF, so the mask ends up 0. Byte
    // 0x07 at +1 gives 0x700, and the old bit 0 is lost because the low lane carries zeros.
    const Case cases[] = {
        {"word", 0x000, 0x1F801074u, 4, 0xFFFFFFFFu, 0x7FF},
        {"byte 0x80 at +1 sets bit 15, masked away; the low lane is zeros", 0x001, 0x1F801075u, 1, 0x80, 0x000},
        {"byte 0x07 at +1", 0x001, 0x1F801075u, 1, 0x07, 0x700},
        {"low byte clears the upper bits", 0x700, 0x1F801074u, 1, 0x81, 0x081},
        {"low half", 0x7FF, 0x1F801074u, 2, 0x0001, 0x001},
        {"upper half: no mask bits, the low half zeros", 0x0F0, 0x1F801076u, 2, 0xFFFF, 0x000},
    };
    for (const Case &c : cases) {
        // The starting mask is set without the bus, so the store under test is the only one that
        // goes through address decoding.
        interrupt_write_mask_masked(c.before, 0xFFFFFFFFu, 32);
        if (c.width == 4) psx_write_word_raw(c.address, c.value);
        if (c.width == 2) psx_write_half_raw(c.address, c.value);
        if (c.width == 1) psx_write_byte_raw(c.address, c.value);
        EXPECT_EQ(memory_get_i_mask(), c.after) << c.what;
        EXPECT_EQ(psx_read_word_raw(0x1F801074u), c.after) << c.what;
    }
}

TEST_F(BusTest, ImaskTraceWrapsAfter4096Writes) {
    uint32_t next = 0, total = 0;
    memory_get_imask_trace(&next, &total);
    ASSERT_EQ(total, 0u);
    // Odd writes set bit 7 and even ones clear it, so each write after the first changes the mask.
    for (uint32_t i = 0; i < 4097; i++) psx_write_word_raw(0x1F801074u, (i & 1) ? 0x80u : 0u);
    const PsxImaskTraceRecord *trace = memory_get_imask_trace(&next, &total);
    EXPECT_EQ(total, 4097u);
    // The trace holds 4096 records. Write 4096, counted from 0, wraps round and overwrites record
    // 0, leaving record 1 as the next to be used.
    EXPECT_EQ(next, 1u);
    EXPECT_EQ(trace[0].width_bits, 32);
    EXPECT_EQ(trace[0].new_mask, 0u) << "record 0 holds the newest write (i = 4096)";
    EXPECT_EQ(trace[0].old_mask, 0x80u);
    EXPECT_EQ(trace[0].bit7_cleared, 1);
    // Bit 7 rises on the odd writes 1 to 4095 and falls on the even writes 2 to 4096, 2048 times
    // each. Write 0 stores 0 over 0 and counts as neither.
    EXPECT_EQ(memory_get_imask_bit7_set_count(), 2048u);
    EXPECT_EQ(memory_get_imask_bit7_clear_count(), 2048u);
}

TEST_F(BusTest, BiosFileSizes) {
    struct Case {
        size_t size;
        // The format of the expected message, or null when the boot must go on.
        const char *fatal;
    };
    const Case cases[] = {
        {524287, "BIOS file %s is 524287 bytes (expected 524288)\n"},
        {524288, nullptr},
        {524289, nullptr},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> image = make_bios(c.size);
        // The extra byte is made nonzero so that it would show up if it were taken into the
        // checksum.
        if (c.size > PSX_BIOS_BYTES) image.back() = 0x77;
        std::string path = tmp.write("b" + std::to_string(c.size), image).string();
        auto stop = qvtest::catch_fatal([&] { memory_init(path.c_str()); });
        if (c.fatal) {
            ASSERT_TRUE(stop.has_value()) << c.size;
            char expected[512];
            std::snprintf(expected, sizeof expected, c.fatal, path.c_str());
            EXPECT_EQ(stop->message, std::string("FATAL: ") + expected);
            EXPECT_EQ(stop->exit_code, 1);
        } else {
            ASSERT_FALSE(stop.has_value()) << c.size << ": " << stop->message;
            EXPECT_EQ(psx_read_word_raw(0xBFC7FFFCu), 0xB007FFFCu);
            uint32_t sum = 0;
            // The checksum is the sum of the ROM's 131072 words, kept to 32 bits by letting it
            // overflow.
            for (uint32_t off = 0; off < PSX_BIOS_BYTES; off += 4) sum += 0xB0000000u | off;
            EXPECT_EQ(memory_get_bios_checksum(), sum);
        }
    }
    auto missing = qvtest::catch_fatal([&] { memory_init(tmp.file("none.bin").c_str()); });
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->message,
              "FATAL: cannot open BIOS file: " + tmp.file("none.bin").string() + "\nNo such file or directory\n");
}

TEST_F(BusTest, IsolatedCacheDivertsGuestStoresButNotHostStores) {
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    // The bus reads Status through this pointer, so the later changes to cpu.cop0 take effect
    // without another call.
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_STATUS]);
    cpu.cop0[PSX_COP0_STATUS] |= 0x10000u;
    // Bit 16 of Status isolates the cache. The store is diverted like any other guest store, so
    // cache control keeps its old value.
    psx_write_word_raw(PSX_CACHE_CTRL_ADDR, 0x80u);    // diverted: the cache is isolated

    psx_write_word(0x00001000u, 0x11111111u);
    EXPECT_EQ(psx_read_word(0x00001000u), 0u) << "guest store goes to the cache";
    psx_host_write_word(0x00001000u, 0x22222222u);
    EXPECT_EQ(psx_read_word(0x00001000u), 0x22222222u) << "host store reaches RAM";

    // Isolation is lifted just long enough for the same store to reach cache control, then put
    // back for the check.
    cpu.cop0[PSX_COP0_STATUS] &= ~0x10000u;
    psx_write_word_raw(PSX_CACHE_CTRL_ADDR, 0x80u);
    cpu.cop0[PSX_COP0_STATUS] |= 0x10000u;
    psx_write_word(0x00001000u, 0x33333333u);
    EXPECT_EQ(psx_read_word(0x00001000u), 0x22222222u);
    // 0x1000 & 0x3FF is 0, so the value lands in the first word of the scratchpad while RAM keeps
    // 0x22222222.
    EXPECT_EQ(psx_read_word(0x1F800000u), 0x33333333u) << "scratchpad mode also stores at (A & 0x3FF)";
    // The context is a local variable, so its Status word must not stay registered once the test
    // returns.
    memory_set_sr_ptr(nullptr);
}

TEST_F(BusTest, MachineSetUpForgetsTheLastContextsStatusWord) {
    // The last machine's context (a test's, since freed) must not decide
    // cache isolation, nor be read at all, once a new machine is set up.
    uint32_t last_status = 0x10000u;
    memory_set_sr_ptr(&last_status);
    boot();
    EXPECT_EQ(memory_get_sr(), 0u) << "no Status registered by the new machine";
    psx_write_word(0x00001000u, 0x44444444u);
    EXPECT_EQ(psx_read_word(0x00001000u), 0x44444444u) << "a store reaches RAM: the cache is not isolated";
    memory_set_sr_ptr(nullptr);
}

TEST(CpuState, FreshContext) {
    // This relies on each test that registers a Status word taking it out again before it ends.
    EXPECT_EQ(memory_get_sr(), 0u) << "no Status registered yet";
    CPUState cpu;
    // Filling the context with a nonzero pattern first exposes a field that the initialisation
    // leaves untouched.
    std::memset(&cpu, 0xCD, sizeof cpu);
    psx_cpu_state_init(&cpu);
    // The BIOS entry point, which is offset 0 of the ROM seen through KSEG1.
    EXPECT_EQ(cpu.pc, 0xBFC00000u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_STATUS], 0x00400000u);
    EXPECT_EQ(cpu.ld_pending_target, PSX_LD_NONE);
    EXPECT_EQ(cpu.ld_credit_index, 0);
    EXPECT_EQ(cpu.ld_prev_target, 0);
    for (uint32_t r : cpu.gpr) EXPECT_EQ(r, 0u);
    // LZCR (data 31) holds the leading-bit count of LZCS: 32 for a zero LZCS,
    // the value a load of this context computes.
    for (int i = 0; i < 31; i++) EXPECT_EQ(cpu.gte_data[i], 0u) << i;
    EXPECT_EQ(cpu.gte_data[31], 32u);
    for (uint32_t r : cpu.gte_ctrl) EXPECT_EQ(r, 0u);
    for (uint8_t c : cpu.ld_credit) EXPECT_EQ(c, 0);
    EXPECT_EQ(cpu.hi | cpu.lo, 0u);
    // The context gets the bus functions that respect cache isolation, not the raw ones.
    EXPECT_EQ(cpu.read_word, &psx_read_word);
    EXPECT_EQ(cpu.write_byte, &psx_write_byte);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_STATUS]);
    EXPECT_EQ(memory_get_sr(), 0x00400000u);
    memory_set_sr_ptr(nullptr);
}

// A peek returns 1 and fills the output on success. On failure it returns 0 and leaves the output
// as it was, and looking at a device register does not count as an access to it.
TEST_F(BusTest, PeekReadsMemoryWithoutSideEffects) {
    // The last word of the 2 MiB of RAM, and so the highest one that can be peeked.
    psx_write_word_raw(0x001FFFFCu, 0x5A5A5A5Au);
    uint64_t io = g_mmio_access_count;
    uint32_t v = 0x1234;
    EXPECT_EQ(psx_peek_word(0x1F801070u, &v), 0);
    EXPECT_EQ(v, 0x1234u);
    EXPECT_EQ(g_mmio_access_count, io);
    EXPECT_EQ(psx_peek_word(0xBFC00000u, &v), 1);
    EXPECT_EQ(v, 0xB0000000u);
    EXPECT_EQ(psx_peek_word(0x801FFFFCu, &v), 1);
    EXPECT_EQ(v, 0x5A5A5A5Au);
    // All four bytes have to be inside RAM. From 0x1FFFFE only two are, and the peek fails instead
    // of wrapping to the mirror.
    EXPECT_EQ(psx_peek_word(0x801FFFFEu, &v), 0) << "2 bytes before the end of RAM";
    EXPECT_EQ(psx_peek_word(0xC0000000u, &v), 0);
    EXPECT_EQ(psx_peek_word(0x1F0003FCu, nullptr), 0) << "mod arenas are not peekable";
}

TEST(GuestTty, LineAssemblyAndSnapshot) {
    struct Case {
        const char *what;
        std::string input;
        std::string printed;
    };
    // A line is printed at a line feed or as soon as it holds 256 characters. Of the 300
    // characters the first 256 appear and the other 44 wait. In the next case the full line has
    // already gone out, so the line feed that follows ends an empty one.
    const Case cases[] = {
        {"carriage return is dropped", "ABC\rD\n", "tty: ABCD\n"},
        {"empty line", "\n", "tty: \n"},
        {"long line splits at 256", std::string(300, 'x'), "tty: " + std::string(256, 'x') + "\n"},
        {"full line then CR leaves an empty line", std::string(256, 'y') + "\r\n",
         "tty: " + std::string(256, 'y') + "\ntty: \n"},
        {"no line feed prints nothing", "pending", ""},
    };
    for (const Case &c : cases) {
        // Cases that end without a line feed leave characters waiting, and these would appear in
        // front of the next case's output.
        psx_guest_tty_reset();
        qvtest::StderrCapture cap;
        for (char ch : c.input) psx_guest_tty_putchar(ch);
        EXPECT_EQ(cap.take(), c.printed) << c.what;
    }

    psx_guest_tty_reset();
    for (char ch : std::string("hello")) psx_guest_tty_putchar(ch);
    char buf[10] = {};
    uint64_t total = 0;
    EXPECT_EQ(psx_guest_tty_snapshot(buf, sizeof buf, &total), 5u);
    EXPECT_EQ(total, 5u);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // A buffer smaller than the text gets its end, not its beginning, and the total may be left
    // out by passing null.
    EXPECT_EQ(psx_guest_tty_snapshot(buf, 3, nullptr), 3u);
    EXPECT_EQ(std::string(buf, 3), "llo") << "the newest characters";

    psx_guest_tty_reset();
    // The history keeps the last 65536 characters. The oldest one left is number 70000 - 65536 =
    // 4464, and 4464 % 26 = 18 makes it an 's'. The total still counts all 70000.
    for (int i = 0; i < 70000; i++) psx_guest_tty_putchar('a' + i % 26);
    // Static keeps the 70000 bytes off the stack.
    static char big[70000];
    EXPECT_EQ(psx_guest_tty_snapshot(big, sizeof big, &total), 65536u);
    EXPECT_EQ(total, 70000u);
    EXPECT_EQ(big[0], 'a' + (70000 - 65536) % 26);
    EXPECT_EQ(big[65535], 'a' + 69999 % 26);
    psx_guest_tty_reset(); // no half line is left for the next case's guest
}

} // namespace
