// Data-shard memoisation around interpreted guest functions: the entry
// and return calls are made directly, as generated game code would make
// them, and the body runs on the fallback interpreter.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "cdrom/checksum.h"
#include "core/dma.h"
#include "core/psx_cycles.h"
#include "exec/data_shards.h"
#include "exec/guest_threads.h"
#include "interp_fixture.h"
#include "stats_json.h"

namespace {

using namespace qvtest;
using namespace qvtest::mips;
namespace fs = std::filesystem;

enum : uint32_t { a2 = 6, a3 = 7, t3 = 11, t4 = 12 };
// The encoders take rt, offset, base in assembly order, while i() wants the base first.
uint32_t sw(uint32_t rt, int32_t off, uint32_t base) { return i(0x2B, base, rt, uint32_t(off)); }
uint32_t sb(uint32_t rt, int32_t off, uint32_t base) { return i(0x28, base, rt, uint32_t(off)); }
uint32_t lbu(uint32_t rt, int32_t off, uint32_t base) { return i(0x24, base, rt, uint32_t(off)); }
uint32_t lui(uint32_t rt, uint32_t imm) { return i(0x0F, 0, rt, imm); }
uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return i(0x0D, rs, rt, imm); }
constexpr uint32_t kSyscall = 0x0000000Cu;

constexpr uint32_t kFunc = 0x80040000u;
constexpr uint32_t kRet = 0x80030000u; // never executed: reaching it ends the call
constexpr uint32_t kSrc = 0x80050000u;
constexpr uint32_t kDst = 0x80051000u;
constexpr uint32_t kScratchWord = 0x1F800010u;

// Tells whether the body was interpreted or the store supplied its effects.
enum class Call { Ran, Replayed };

// Gives each test a small function, known inputs and an enabled store in the test's temporary
// directory. Tests call the function through call() and judge the outcome by the guest state, the
// counters and the files left behind.
class DataShards : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        ds_reset();
        // v0 = src[0] + src[1] + src byte 9; dst[0] = src[0] + src[1],
        // dst byte 4 = low byte of src[0], dst[2] written then read back,
        // src[1] to a scratchpad word.
        place(kFunc, {lw(t0, 0, a0), lw(t1, 4, a0), addu(v0, t0, t1), sw(v0, 0, a1), sb(t0, 4, a1), sw(v0, 8, a1),
                      lw(t2, 8, a1), lui(t3, 0x1F80), sw(t1, 0x10, t3), lbu(t4, 9, a0), addu(v0, v0, t4), jr(ra),
                      nop});
        set_source(0x11223344u, 0x01020304u, 0x5Au);
        start_session();
        ds_set_enabled(1);
    }

    void TearDown() override { ds_reset(); }

    // Also called in mid-test to begin a new session over the same directory, after which the next
    // call goes by the files on disk.
    void start_session() { ds_init(tmp.path().c_str(), "GAME"); }
    // Holds for the id GAME only; a test that starts a session under another id has to build its
    // own path.
    fs::path shard_dir() const { return tmp.path() / "GAME" / "datashards"; }

    void set_source(uint32_t w0, uint32_t w1, uint8_t b9) {
        poke(kSrc, w0);
        poke(kSrc + 4, w1);
        // Memory is little-endian, so byte 9 is bits 8 to 15 of the word at kSrc + 8. Its
        // neighbours stay zero and the function does not read them.
        poke(kSrc + 8, uint32_t(b9) << 8);
    }
    // Wipes what an earlier run wrote, so that values found afterwards can only come from the next
    // run or replay.
    void clear_outputs() {
        for (uint32_t k = 0; k < 4; k++) poke(kDst + 4 * k, 0);
        std::memset(memory_get_scratchpad_ptr() + 0x10, 0, 4);
    }
    uint32_t scratch_word() {
        uint32_t w;
        std::memcpy(&w, memory_get_scratchpad_ptr() + 0x10, 4);
        return w;
    }

    // One call of the function at entry with a0 = src, a1 = dst; `during`
    // runs after the given number of interpreted instructions.
    Call call(uint32_t key, uint32_t entry = kFunc, int at = -1, const std::function<void()> &during = {}) {
        cpu.gpr[a0] = kSrc;
        cpu.gpr[a1] = kDst;
        cpu.gpr[sp] = 0x801FFF00u;
        cpu.gpr[ra] = kRet;
        cpu.pc = entry;
        // A nonzero result means the effects are already applied, so neither the body nor the ret
        // call may follow.
        if (psx_datashard_enter(&cpu, key)) return Call::Replayed;
        run_until_return(entry, at, during);
        psx_datashard_ret(&cpu);
        return Call::Ran;
    }

    // The step limit keeps a function that never reaches kRet from hanging the test. This is a
    // separate void function because a fatal assertion cannot stand in call(), which returns a
    // value.
    void run_until_return(uint32_t pc, int at = -1, const std::function<void()> &during = {}) {
        for (int n = 0; n < 100000 && pc != kRet; n++) {
            // Runs before instruction number at, counted from 0: with at = 3 in kFunc, both loads
            // and the addu are done and the first store is still to come.
            if (n == at && during) during();
            uint32_t next;
            int r = exec_one_fetched(&cpu, pc, interp_fetch_word(pc), &next);
            // A nonzero result means the interpreter left the next address in cpu.pc; otherwise it
            // is in next.
            pc = r ? cpu.pc : next;
        }
        ASSERT_EQ(pc, kRet) << "the function returned";
    }

    uint64_t stat(const char *name) { return stats_member(ds_stats_json, name); }

    // The directory order is unspecified, so callers count the files or expect just one.
    std::vector<fs::path> shard_files() {
        std::vector<fs::path> out;
        for (const auto &e : fs::directory_iterator(shard_dir())) out.push_back(e.path());
        return out;
    }
};

// Assembles the value byte by byte, so the result does not depend on the host's byte order. The
// caller makes sure that four bytes exist at off.
uint32_t le32(const std::vector<uint8_t> &b, size_t off) {
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24;
}
void put32(std::vector<uint8_t> &b, size_t off, uint32_t v) {
    for (int k = 0; k < 4; k++) b[off + k] = uint8_t(v >> (8 * k));
}

// Offsets in a shard file: 8 header words, 4 args, 19 registers.
constexpr size_t kRangesAt = 4 * (8 + 4 + 19);

TEST_F(DataShards, AReplayedCallHasTheRecordedCallsEffectsAndCost) {
    // The cost is taken as a difference, because the cycle counter keeps running from call to
    // call.
    const uint64_t c0 = psx_get_cycle_count();
    ASSERT_EQ(call(0x1234u), Call::Ran);
    const uint64_t ran_cycles = psx_get_cycle_count() - c0;
    // 0x11223344 + 0x01020304 is 0x12243648, and adding 0x5A gives 0x122436A2.
    const uint32_t want_v0 = 0x11223344u + 0x01020304u + 0x5Au;
    EXPECT_EQ(cpu.gpr[v0], want_v0);
    EXPECT_EQ(stat("captures_ok"), 1u);

    // The file: the bytes read before any write, and what was written.
    auto files = shard_files();
    ASSERT_EQ(files.size(), 1u);
    // The bytes as they lie in memory: two little-endian words, then the lone byte 9. Byte 8 was
    // never read and is left out. Their CRC, after the key, makes the file name, so one key can
    // have a shard for each set of inputs.
    const uint8_t read_data[9] = {0x44, 0x33, 0x22, 0x11, 0x04, 0x03, 0x02, 0x01, 0x5A};
    char name[32];
    std::snprintf(name, sizeof name, "00001234_%08X.dss", crc32_compute(read_data, sizeof read_data));
    EXPECT_EQ(files[0].filename().string(), name);
    std::vector<uint8_t> f = read_file(files[0]);
    ASSERT_GE(f.size(), kRangesAt);
    EXPECT_EQ(le32(f, 0), 0x31534450u);
    EXPECT_EQ(le32(f, 4), 0x1234u);
    // The cycle count is 64 bits wide, stored low word first.
    EXPECT_EQ(uint64_t(le32(f, 8)) | uint64_t(le32(f, 12)) << 32, ran_cycles);
    EXPECT_EQ(le32(f, 16), 2u) << "read ranges: src 0..7 and src byte 9";
    // The word store covers dst 0 to 3 and the byte store dst 4, which join into one range of 5
    // bytes.
    EXPECT_EQ(le32(f, 20), 3u) << "write ranges: dst 0..4, dst 8..11 and the scratchpad word";
    EXPECT_EQ(le32(f, 24), 9u) << "dst word 2 was read after it was written: not a read";
    // The bytes written: 5 + 4 + 4.
    EXPECT_EQ(le32(f, 28), 13u);
    EXPECT_EQ(le32(f, 32), kSrc) << "args r4..r7";
    EXPECT_EQ(le32(f, 36), kDst);
    // The registers start at byte 48, after 32 bytes of header and 16 of arguments, and r2 is the
    // second of them.
    EXPECT_EQ(le32(f, 48 + 4 * 1), want_v0) << "saved r2";
    // Range addresses carry no segment bits: 0x80050000 is stored as 0x50000.
    const uint32_t ranges[][2] = {{0x50000u, 8}, {0x50009u, 1}};
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(le32(f, kRangesAt + 8 * k), ranges[k][0]);
        EXPECT_EQ(le32(f, kRangesAt + 8 * k + 4), ranges[k][1]);
    }
    // Two read ranges of 8 bytes and the 9 bytes of read data come first, so the write ranges
    // start at 124 + 16 + 9 = 149.
    const size_t wr_at = kRangesAt + 16 + 9;
    // The scratchpad follows the RAM address space in this numbering: 0x1F800010 is stored as
    // 0x800010.
    const uint32_t wranges[][2] = {{0x51000u, 5}, {0x51008u, 4}, {0x800010u, 4}};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(le32(f, wr_at + 8 * k), wranges[k][0]);
        EXPECT_EQ(le32(f, wr_at + 8 * k + 4), wranges[k][1]);
    }
    // Three write ranges and the 13 written bytes end the file at 149 + 24 + 13 = 186; nothing may
    // follow them.
    EXPECT_EQ(f.size(), wr_at + 24 + 13);

    // The replay: outputs, result registers, the PC slot and the time.
    clear_outputs();
    // The result registers get a wrong value first, so a replay that failed to restore them would
    // show. t0 and t4 are only temporaries of the function, yet they are restored as well.
    cpu.gpr[v0] = cpu.gpr[t0] = cpu.gpr[t4] = 0xDEADu;
    const uint64_t c1 = psx_get_cycle_count();
    ASSERT_EQ(call(0x1234u), Call::Replayed);
    // Guest time must advance as if the body had run, or timing would depend on whether a shard
    // was found.
    EXPECT_EQ(psx_get_cycle_count() - c1, ran_cycles);
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(cpu.gpr[v0], want_v0);
    EXPECT_EQ(cpu.gpr[t0], 0x11223344u);
    EXPECT_EQ(cpu.gpr[t4], 0x5Au);
    EXPECT_EQ(peek(kDst), 0x11223344u + 0x01020304u);
    EXPECT_EQ(peek(kDst + 4) & 0xFFu, 0x44u) << "the byte store is replayed";
    EXPECT_EQ(peek(kDst + 8), 0x11223344u + 0x01020304u);
    EXPECT_EQ(scratch_word(), 0x01020304u);
    EXPECT_EQ(stat("replays"), 1u);
    EXPECT_EQ(stat("bytes_replayed"), 13u);
    EXPECT_EQ(stat("cyc_credited"), ran_cycles);
}

TEST_F(DataShards, ChangedInputsOrArgumentsRunTheFunctionAgain) {
    ASSERT_EQ(call(0x1234u), Call::Ran);
    set_source(0x11223344u, 0x01020304u, 0x5Bu); // the lone byte read changed
    ASSERT_EQ(call(0x1234u), Call::Ran);
    EXPECT_EQ(cpu.gpr[v0], 0x11223344u + 0x01020304u + 0x5Bu);
    // A shard existed for this key, but its recorded input bytes no longer matched memory.
    EXPECT_EQ(stat("verify_fail"), 1u);
    // The changed byte gives another CRC and so another file name, which leaves the first shard in
    // place.
    EXPECT_EQ(shard_files().size(), 2u) << "recorded anew";
    EXPECT_EQ(call(0x1234u), Call::Replayed);
    EXPECT_EQ(cpu.gpr[v0], 0x11223344u + 0x01020304u + 0x5Bu);
    set_source(0x11223344u, 0x01020304u, 0x5Au);
    EXPECT_EQ(call(0x1234u), Call::Replayed) << "the first shard still matches the first inputs";
    EXPECT_EQ(cpu.gpr[v0], 0x11223344u + 0x01020304u + 0x5Au);

    // Another a3 is another call; another key is another function.
    cpu.gpr[a3] = 1;
    // The function never reads a3, yet the call is not replayed: all of r4 to r7 are compared,
    // whether used or not.
    ASSERT_EQ(call(0x1234u), Call::Ran);
    cpu.gpr[a3] = 0;
    // Memory and arguments match the first shard again, so only the key stands in the way of a
    // replay.
    EXPECT_EQ(call(0x5678u), Call::Ran);
}

TEST_F(DataShards, NothingIsRecordedWhileSwitchedOff) {
    ds_set_enabled(0);
    EXPECT_EQ(call(0x1234u), Call::Ran);
    EXPECT_EQ(call(0x1234u), Call::Ran);
    EXPECT_EQ(stat("captures_armed"), 0u);
    // While switched off, an enter call is not even counted.
    EXPECT_EQ(stat("enters"), 0u);
    EXPECT_TRUE(shard_files().empty());
}

TEST_F(DataShards, AccessesThatCannotBeReplayedSpoilTheCapture) {
    const uint8_t cd[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char *what;
        const char *counter;
        std::function<void(CPUState &)> during;
    };
    // Each action is run in the middle of an open capture and must raise its own counter by one.
    const Case cases[] = {
        {"an I/O load", "poison_mmio", [](CPUState &c) { c.read_word(0x1F801070u); }},
        {"an I/O store", "poison_mmio", [](CPUState &c) { c.write_word(0x1F801074u, memory_get_i_mask()); }},
        {"a DMA store", "poison_dma", [&](CPUState &) { ASSERT_EQ(dma_host_cdrom_write(0x60000u, cd, 8, -1), 1); }},
        {"more than 4 MiB touched", "poison_budget",
         [](CPUState &) {
             // The two loops note 2 MiB of reads and 2 MiB of writes, 4 MiB together; the single
             // scratchpad byte after them takes the total over the limit.
             for (uint32_t a = 0; a < 0x200000u; a += 4) ds_note_read(0x80000000u + a, 4);
             for (uint32_t a = 0; a < 0x200000u; a += 4) ds_note_write(0x80000000u + a, 4);
             ds_note_write(0x1F800100u, 1);
         }},
    };
    uint32_t key = 0x100u;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh key for each case, so that the shard recorded at the end of one case cannot
        // serve the next. The keys run 0x104, 0x108, 0x10C, 0x110.
        key += 4;
        const uint64_t before = stat(c.counter), poisoned = stat("captures_poisoned");
        const size_t files = shard_files().size();
        // The access happens after three instructions. A spoiled capture does not disturb the call
        // itself, which still runs to its end.
        ASSERT_EQ(call(key, kFunc, 3, [&] { c.during(cpu); }), Call::Ran);
        EXPECT_EQ(stat(c.counter), before + 1);
        EXPECT_EQ(stat("captures_poisoned"), poisoned + 1);
        EXPECT_EQ(shard_files().size(), files) << "no shard";
        // The capture must be closed by the return; one left open would take in the calls that
        // follow.
        EXPECT_EQ(stat("recording"), 0u);
        // A clean call afterwards records, and the next one replays.
        EXPECT_EQ(call(key), Call::Ran);
        EXPECT_EQ(call(key), Call::Replayed);
    }
    char buf[1024];
    ASSERT_GT(ds_stats_json(buf, sizeof buf), 0);
    // 0x110 is the key of the fourth and last case.
    EXPECT_NE(std::strstr(buf, "\"last_poison_key\":\"0x00000110\""), nullptr) << buf;
}

TEST_F(DataShards, AThreadSwitchInsideTheCallSpoilsIt) {
    ScopedEnv hle("PSX_HLE_SCHEDULER", "1");
    constexpr uint32_t kPcb = 0x80008000u, kTcbs = 0x80009000u;
    auto tcb = [](uint32_t n) { return kTcbs + PSX_TCB_BYTES * n; };
    // Lays out the kernel's thread tables by hand: the control block pointer, a table of two
    // thread blocks, both in use, with thread 0 current. Thread 1 is set to start at 0x80044000,
    // where its code is placed below.
    psx_write_word(PSX_KERNEL_PCB_PTR, kPcb);
    psx_write_word(PSX_KERNEL_TCB_BASE, kTcbs);
    psx_write_word(PSX_KERNEL_TCB_SIZE, 2 * PSX_TCB_BYTES);
    psx_write_word(kPcb, tcb(0));
    psx_write_word(tcb(0), PSX_TCB_IN_USE);
    psx_write_word(tcb(1), PSX_TCB_IN_USE);
    psx_write_word(tcb(1) + 136, 0x80044000u);
    // The function changes to thread 1 when a2 is set; thread 1 changes
    // straight back.
    place(0x80042000u, {beq(a2, zero, 6), nop, addiu(a0, zero, 3), lui(a1, tcb(0) >> 16), ori(a1, a1, tcb(1) & 0xFFFFu),
                        kSyscall, lw(v0, 0, 0), jr(ra), nop});
    place(0x80044000u, {addiu(a0, zero, 3), lui(a1, tcb(0) >> 16), ori(a1, a1, tcb(0) & 0xFFFFu), kSyscall});
    // With a2 zero the beq goes six words past its delay slot, to the jr ra at 0x8004201C, and
    // skips the syscall. One function can thus run with and without the switch.
    cpu.gpr[a2] = 1;
    ASSERT_EQ(call(0x2000u, 0x80042000u), Call::Ran);
    EXPECT_EQ(psx_read_word(kPcb), tcb(0)) << "back on the first thread";
    // The call came back on its own thread, but other code ran inside it, so it may not be stored.
    EXPECT_EQ(stat("poison_thread"), 1u);
    EXPECT_EQ(stat("captures_ok"), 0u);
    cpu.gpr[a2] = 0;
    // The spoiled call left no shard, so this one has to run and is recorded; the next replays it.
    EXPECT_EQ(call(0x2000u, 0x80042000u), Call::Ran);
    EXPECT_EQ(call(0x2000u, 0x80042000u), Call::Replayed);
    EXPECT_EQ(stat("poison_thread"), 1u);
}

TEST_F(DataShards, NestedCallsRunInsideTheOuterCapture) {
    // A second CPU context, used below to enter from outside the one being captured.
    CPUState other{};
    ASSERT_EQ(call(0x3000u, kFunc, 4,
                   [&] {
                       // Called from inside the function: its own return address.
                       const uint32_t outer_ra = cpu.gpr[ra];
                       // The inner ret call is made with the inner return address in ra, and the
                       // outer capture has to survive it.
                       cpu.gpr[ra] = kFunc + 0x20u;
                       EXPECT_EQ(psx_datashard_enter(&cpu, 0x3004u), 0) << "another function: part of the outer call";
                       psx_datashard_ret(&cpu);
                       // Must be put back before the body goes on: its jr ra would otherwise jump
                       // into the function again and never reach kRet.
                       cpu.gpr[ra] = outer_ra;
                   }),
              Call::Ran);
    // The inner enter opened no capture of its own, so one was armed and one completed.
    EXPECT_EQ(stat("captures_armed"), 1u);
    EXPECT_EQ(stat("captures_ok"), 1u);
    EXPECT_EQ(call(0x3000u), Call::Replayed);

    // The same function again, or another context, spoils the capture.
    ASSERT_EQ(call(0x3100u, kFunc, 4, [&] { EXPECT_EQ(psx_datashard_enter(&cpu, 0x3100u), 0); }), Call::Ran);
    // The key differs here too, but the context is what matters: under the same context another
    // key was accepted as part of the outer call.
    ASSERT_EQ(call(0x3200u, kFunc, 4, [&] { EXPECT_EQ(psx_datashard_enter(&other, 0x3204u), 0); }), Call::Ran);
    EXPECT_EQ(stat("poison_stale"), 2u);
    // Still the one capture from the first part; neither spoiled call added to it.
    EXPECT_EQ(stat("captures_ok"), 1u);
}

TEST_F(DataShards, ShardsAreKeptAcrossSessions) {
    ASSERT_EQ(call(0x1234u), Call::Ran);
    // The outputs are wiped after the new session starts, so they can only be restored from the
    // stored file.
    start_session();
    clear_outputs();
    ASSERT_EQ(call(0x1234u), Call::Replayed);
    EXPECT_EQ(peek(kDst), 0x11223344u + 0x01020304u);
    EXPECT_EQ(stat("replays"), 1u);
    for (const fs::path &p : shard_files()) EXPECT_EQ(p.extension(), ".dss") << "no temporary left behind";
}

TEST_F(DataShards, ABadShardFileIsRefusedByName) {
    ASSERT_EQ(call(0x1234u), Call::Ran);
    const fs::path file = shard_files().at(0);
    const std::vector<uint8_t> good = read_file(file);
    const size_t wr_at = kRangesAt + 16 + 9;
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> spoil;
        const char *reason;
    };
    // Every case damages one thing in an otherwise good file, and the reason must name that thing.
    // For example, shortening the first read range to 7 leaves 7 + 1 = 8 bytes against the 9 in
    // the header, and moving the 4-byte scratchpad range to 0x800400 - 2 makes it run two bytes
    // past the end.
    const Case cases[] = {
        {"too short for a header", [](auto &b) { b.resize(100); }, "shorter than the 124-byte header"},
        {"truncated", [](auto &b) { b.pop_back(); }, "size is"},
        {"trailing bytes", [](auto &b) { b.push_back(0); }, "size is"},
        {"another magic", [](auto &b) { b[3] = 'X'; }, "bad magic"},
        {"another key", [](auto &b) { put32(b, 4, 0x1238u); }, "key 0x00001238 does not match the file name"},
        {"huge counts", [](auto &b) { put32(b, 16, 0xFFFFFFFFu); }, "exceed the guest address space"},
        {"a read range past active RAM", [](auto &b) { put32(b, kRangesAt, 0x7FFF00u); }, "read range 0"},
        {"a write range past the scratchpad",
         [&](auto &b) { put32(b, wr_at + 16, 0x800400u - 2); }, "write range 2"},
        {"an empty range", [](auto &b) { put32(b, kRangesAt + 12, 0); }, "read range 1"},
        {"range lengths not adding up", [](auto &b) { put32(b, kRangesAt + 4, 7); }, "cover 8 bytes but the header says 9"},
        {"altered read data", [](auto &b) { b[kRangesAt + 16] ^= 1; }, "does not match the file name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the good bytes each time, so damage does not pile up.
        std::vector<uint8_t> bad = good;
        c.spoil(bad);
        {
            FILE *f = std::fopen(file.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(bad.data(), 1, bad.size(), f);
            std::fclose(f);
        }
        // Comes after the file is rewritten, so that the store meets the damaged version and not a
        // shard it already knows.
        start_session();
        clear_outputs();
        // The capture begins before the call because the file is refused, and the message printed,
        // when the call looks up its shard.
        StderrCapture err;
        EXPECT_EQ(call(0x1234u), Call::Ran);
        const std::string text = err.take();
        EXPECT_NE(text.find("quorvalen: data shard " + file.string() + " refused: "), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        // The outputs were wiped, so the right sum here shows that the body ran and nothing from
        // the bad file was applied.
        EXPECT_EQ(peek(kDst), 0x11223344u + 0x01020304u) << "the function ran instead";
    }
    // The run above stored the shard again, whole (its cycle count may
    // differ: the instruction cache was warm).
    std::vector<uint8_t> again = read_file(file);
    ASSERT_EQ(again.size(), good.size());
    // Bytes 8 to 15 hold the cycle count, the one field allowed to differ. Copying it over lets
    // the rest be compared byte for byte.
    std::memcpy(again.data() + 8, good.data() + 8, 8);
    EXPECT_EQ(again, good);
}

TEST_F(DataShards, TheStoreLivesUnderTheGameAndAnUnsafeGameIdStaysInside) {
    EXPECT_TRUE(fs::is_directory(shard_dir()));
    // Each character of the id that could lead out of the directory becomes an underscore: the two
    // dots and the slash give ___elsewhere.
    ds_init(tmp.path().c_str(), "../elsewhere");
    EXPECT_EQ(call(0x1234u), Call::Ran);
    EXPECT_FALSE(fs::exists(tmp.path().parent_path() / "elsewhere"));
    // shard_dir() still points at GAME, which must not receive shards of another game.
    EXPECT_TRUE(shard_files().empty());
    std::vector<fs::path> stored;
    for (const auto &e : fs::directory_iterator(tmp.path() / "___elsewhere" / "datashards")) stored.push_back(e.path());
    EXPECT_EQ(stored.size(), 1u);
    // The renamed directory works for lookups as well as for storing.
    EXPECT_EQ(call(0x1234u), Call::Replayed);
}

} // namespace
