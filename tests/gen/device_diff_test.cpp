// A device-heavy frame loop run as the generator's native routines and on
// the interpreter: root counter, VBlank and DMA interrupts, ordering-table
// and linked-list DMA to the GPU, sound-RAM block transfers and polling of
// device status registers. The two runs must take every interrupt at the
// same instruction and the same guest cycle and end with the same
// registers, RAM, VRAM and cycle count; the interrupts themselves must
// come as the counters' targets and the frame period say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "backend_run.h"
#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/psx_icache.h"
#include "core/psx_ram_geometry.h"
#include "devdiff.h"
#include "exec/dirty_ram_interp.h"
#include "exec/psx_bios_backend.h"
#include "gpu/gpu.h"
#include "gpu/psx_video_timing.h"
#include "guest_devices.h"
#include "guest_harness.h"
#include "interpreted_backend.h"
#include "psx_cpu.h"
#include "support/test_support.h"

extern "C" const psx_bios_backend QvGuest_devdiff_psx_bios_backend;

namespace {

constexpr uint32_t kIrqVblank = 1u << 0, kIrqDma = 1u << 3, kIrqT1 = 1u << 5, kIrqT2 = 1u << 6;
// Longest a pending interrupt may wait before its handler reads the
// counters: the handler's own prologue (about 70 cycles here) plus the
// longest stretch the CPU is held or runs with interrupts off (a
// linked-list walk, another handler).
constexpr uint32_t kMaxLatency = 1000;
// Cycles from counter 2's start to the program's reading of counter 0
// just after it, at most.
constexpr uint32_t kStartSlack = 16;

struct Outcome {
    CPUState cpu{};
    std::vector<uint8_t> ram;
    std::vector<uint16_t> vram;
    uint64_t cycles = 0;
    uint64_t static_hits = 0;
    uint64_t interpreted = 0;
    uint32_t done = 0;
    std::vector<uint32_t> values;
    std::vector<DdRecord> records;
    // Counter 0 unwound into a 32-bit clock: the timers' starts, one date
    // per record and the end.
    uint64_t t1_start = 0, t2_start = 0, end = 0;
    std::vector<uint64_t> when;
};

Outcome run(const psx_bios_backend *backend) {
    Outcome o;
    qvtest::TempDir tmp;
    std::string err;
    const std::string bios = (tmp.path() / "bios.bin").string();
    EXPECT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
    qv_guest_boot(bios, &o.cpu);
    qv_guest_devices_boot();
    psx_icache_reset();
    dirty_ram_ld_delay_discard();
    EXPECT_TRUE(qv_guest_load_exe(&o.cpu, qv_guest_program("devdiff"), &err)) << err;
    const QvBackendRun run = qv_backend_run(&o.cpu, backend);
    EXPECT_TRUE(run.activated);
    o.cycles = run.cycles;
    o.static_hits = run.static_hits;
    o.interpreted = run.interpreted;
    const QvGuestResults *r = qv_guest_results();
    o.done = r->done;
    o.values.assign(r->values, r->values + std::min<uint32_t>(r->count, QV_GUEST_MAX_VALUES));
    o.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + psx_ram_size());
    o.vram.assign(gpu_get_vram(), gpu_get_vram() + gpu_get_vram_bytes() / 2);
    if (o.done != 1 || o.values.size() != DD_V_COUNT) return o;
    const uint32_t n = std::min<uint32_t>(o.values[DD_V_RECORD_COUNT], DD_RECORDS);
    const uint32_t at = o.values[DD_V_RECORDS] & 0x1FFFFFu;
    o.records.resize(n);
    if (n) std::memcpy(o.records.data(), o.ram.data() + at, n * sizeof(DdRecord));
    // Consecutive readings are less than a wrap of counter 0 apart: counter
    // 2 interrupts more often than that.
    uint64_t t = 0;
    uint32_t last = 0;
    auto unwind = [&](uint32_t stamp) {
        t += (stamp - last) & 0xFFFFu;
        last = stamp;
        return t;
    };
    o.t1_start = unwind(o.values[DD_V_T1_START]);
    o.t2_start = unwind(o.values[DD_V_T2_START]);
    for (const DdRecord &rec : o.records) o.when.push_back(unwind(rec.stamp));
    o.end = unwind(o.values[DD_V_END]);
    return o;
}

class DeviceDiff : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        interp_ = new Outcome(run(&qv_interpreted_backend));
        native_ = new Outcome(run(&QvGuest_devdiff_psx_bios_backend));
    }
    static void TearDownTestSuite() {
        delete interp_;
        delete native_;
        interp_ = native_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(interp_->done, 1u) << "the interpreted run did not finish";
        ASSERT_EQ(native_->done, 1u) << "the native run did not finish";
        ASSERT_EQ(interp_->values.size(), size_t(DD_V_COUNT));
        ASSERT_EQ(native_->values.size(), size_t(DD_V_COUNT));
    }
    static Outcome *interp_, *native_;
};

Outcome *DeviceDiff::interp_ = nullptr;
Outcome *DeviceDiff::native_ = nullptr;

TEST_F(DeviceDiff, BothRunsTakeEveryInterruptAtTheSameInstructionAndCycle) {
    const Outcome &i = *interp_, &n = *native_;
    ASSERT_LE(i.values[DD_V_RECORD_COUNT], DD_RECORDS) << "more interrupts than the program keeps records for";
    ASSERT_EQ(n.values[DD_V_RECORD_COUNT], i.values[DD_V_RECORD_COUNT]);
    for (size_t k = 0; k < i.records.size(); k++) {
        const DdRecord &a = i.records[k], &b = n.records[k];
        ASSERT_TRUE(a.pending == b.pending && a.epc == b.epc && a.stamp == b.stamp && a.t2 == b.t2)
            << "interrupt " << k << std::hex << ": interpreted lines 0x" << a.pending << " at 0x" << a.epc
            << " counter 0 0x" << a.stamp << " counter 2 0x" << a.t2 << "; native lines 0x" << b.pending << " at 0x"
            << b.epc << " counter 0 0x" << b.stamp << " counter 2 0x" << b.t2;
    }
    EXPECT_EQ(n.end, i.end);
}

TEST_F(DeviceDiff, BothRunsEndWithTheSameRegistersMemoryVramAndCycles) {
    const Outcome &i = *interp_, &n = *native_;
    for (int r = 0; r < 32; r++) EXPECT_EQ(n.cpu.gpr[r], i.cpu.gpr[r]) << "r" << r;
    EXPECT_EQ(n.cpu.hi, i.cpu.hi);
    EXPECT_EQ(n.cpu.lo, i.cpu.lo);
    for (int r = 0; r < 32; r++) EXPECT_EQ(n.cpu.cop0[r], i.cpu.cop0[r]) << "cop0 r" << r;
    EXPECT_EQ(n.cpu.pc, i.cpu.pc);
    auto first_difference = [](const auto &a, const auto &b) {
        size_t k = 0;
        while (k < a.size() && a[k] == b[k]) k++;
        return k;
    };
    ASSERT_EQ(n.ram.size(), i.ram.size());
    EXPECT_EQ(first_difference(n.ram, i.ram), n.ram.size()) << "a RAM byte differs";
    ASSERT_EQ(n.vram.size(), i.vram.size());
    EXPECT_EQ(first_difference(n.vram, i.vram), n.vram.size()) << "a VRAM pixel differs";
    EXPECT_EQ(n.cycles, i.cycles);
}

TEST_F(DeviceDiff, GeneratedCodeRunsAllOfIt) {
    const Outcome &i = *interp_, &n = *native_;
    EXPECT_EQ(i.static_hits, 0u);
    EXPECT_GT(n.static_hits, 0u);
    EXPECT_GT(i.interpreted, 100000u);
    EXPECT_EQ(n.interpreted, 0u) << "the native run fell back to the interpreter";
}

TEST_F(DeviceDiff, TheProgramsDevicesDidTheirWork) {
    for (const Outcome *o : {interp_, native_}) {
        const std::vector<uint32_t> &v = o->values;
        EXPECT_EQ(v[DD_V_TIMEOUTS], 0u) << "a poll of a device register ran out";
        EXPECT_EQ(v[DD_V_LINKED], 1u) << "an ordering table was not linked by the clear";
        EXPECT_EQ(v[DD_V_SPU_BAD], 0u) << "sound RAM gave back other words";
        uint32_t sum = 0;
        for (uint32_t f = 0; f < DD_FRAMES; f++) sum ^= dd_work(sum + f, DD_WORK_ROUNDS(f));
        EXPECT_EQ(v[DD_V_SUM], sum);
        // One completion interrupt per GPU list and per sound-RAM block.
        EXPECT_EQ(v[DD_V_GPU_DONE], DD_FRAMES);
        EXPECT_EQ(v[DD_V_SPU_DONE], 2 * DD_FRAMES);
        EXPECT_EQ(v[DD_V_DMA_IRQS], 3 * DD_FRAMES);
    }
    // The rectangles reached VRAM.
    size_t drawn = 0;
    for (uint16_t p : interp_->vram) drawn += p != 0;
    EXPECT_GT(drawn, 1000u);
}

TEST_F(DeviceDiff, InterruptsComeAsTheTimersAndTheFramePeriodSay) {
    const Outcome &o = *interp_;
    const std::vector<uint32_t> &v = o.values;
    // A counter reset at its target repeats every target counts.
    const uint64_t t1_period = uint64_t(DD_T1_LINES) * g_psx_hblank_cycles;
    struct Source {
        const char *name;
        uint32_t line;
        uint32_t taken;
        uint64_t expected;
    } sources[] = {
        {"VBlank", kIrqVblank, v[DD_V_VBLANKS], DD_FRAMES},
        {"counter 1", kIrqT1, v[DD_V_T1_IRQS], (o.end - o.t1_start) / t1_period},
        {"counter 2", kIrqT2, v[DD_V_T2_IRQS], (o.end - o.t2_start) / DD_T2_TARGET},
        {"DMA", kIrqDma, v[DD_V_DMA_IRQS], 3 * DD_FRAMES},
    };
    for (const Source &s : sources) {
        uint32_t records = 0;
        for (const DdRecord &r : o.records) records += (r.pending & s.line) != 0;
        EXPECT_EQ(records, s.taken) << s.name << ": records against the handler's count";
        EXPECT_LE(uint64_t(std::llabs(int64_t(s.taken) - int64_t(s.expected))), 1u)
            << s.name << ": " << s.taken << " interrupts, " << s.expected << " due";
    }
    // Counter 2's reading dates the target each of its interrupts came
    // from: consecutive targets are exactly the target apart, and each was
    // taken within kMaxLatency.
    uint64_t prev = o.t2_start;
    uint32_t seen = 0;
    for (size_t k = 0; k < o.records.size(); k++) {
        const DdRecord &r = o.records[k];
        if (!(r.pending & kIrqT2)) continue;
        EXPECT_LE(r.t2, kMaxLatency) << "counter 2 interrupt " << seen << " taken late";
        const uint64_t target = o.when[k] - r.t2;
        if (seen) {
            EXPECT_EQ(target - prev, DD_T2_TARGET) << "counter 2 interrupt " << seen << " at " << target;
        } else {
            EXPECT_LE(uint64_t(std::llabs(int64_t(target - prev) - int64_t(DD_T2_TARGET))), kStartSlack)
                << "the first counter 2 interrupt at " << target << ", the counter started at " << prev;
        }
        prev = target;
        seen++;
    }
    // VBlanks follow one another by the frame period.
    uint64_t last_vblank = 0;
    for (size_t k = 0; k < o.records.size(); k++) {
        if (!(o.records[k].pending & kIrqVblank)) continue;
        if (last_vblank) {
            EXPECT_LE(uint64_t(std::llabs(int64_t(o.when[k] - last_vblank) - int64_t(g_psx_vblank_cycles))), kMaxLatency)
                << "VBlank at " << o.when[k] << ", the one before at " << last_vblank;
        }
        last_vblank = o.when[k];
    }
}

} // namespace
