// A hand-written BIOS image for the dispatch tests: a booted bus on the
// synthetic ROM, a kernel window and a shell window copied to RAM as the
// BIOS would, and a dispatch table of small routines written to the
// generated-routine contract. Each routine notes that it ran and does the
// one thing a test sets it up to do.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "../core/boot_fixture.h"
#include "core/kernel_bless.h"
#include "diag/crash_trace.h"
#include "diag/fntrace.h"
#include "exec/bios_hle.h"
#include "exec/guest_threads.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch_loop.h"
#include "exec/psx_generated.h"
#include "exec/psx_scheduler.h"
#include "exec/traps.h"

namespace qvtest {

constexpr uint32_t kKernLo = 0x500u, kKernHi = 0x1500u, kKernRomOff = 0x10000u;
constexpr uint32_t kShellRam = 0x30000u, kShellRomOff = 0x20000u, kShellSize = 0x1000u;
constexpr uint32_t kShellKey = 0x1FC00000u + kShellRomOff; // the shell's entry, ROM form
constexpr uint32_t kRomRoutine = 0x1FC00100u;              // an ordinary ROM routine
constexpr uint32_t kRomEnd = 0x1FC00200u;                  // a ROM routine that ends the run
constexpr uint32_t kRomEndResume = 0x1FC00210u;            // a resume point inside it
constexpr uint32_t kRomStep = 0x1FC00300u;                 // runs a test-supplied body

// What the routines saw, and what the test wants them to do.
struct MiniLog {
    std::vector<uint32_t> ran;       // key of every routine entered, in order
    std::vector<uint64_t> entry_cyc; // guest time at each entry
    std::vector<uint32_t> resume;    // PC slot each routine found on entry
    void (*step_body)(CPUState *) = nullptr;
    static inline MiniLog *current = nullptr;
};

inline void mini_note(CPUState *c, uint32_t key) {
    MiniLog *l = MiniLog::current;
    l->entry_cyc.push_back(psx_get_cycle_count());
    l->ran.push_back(key);
    l->resume.push_back(c->pc);
}

// A routine that returns to its caller (jr ra) with v0 = its key.
template <uint32_t Key>
void ret_routine(CPUState *c) {
    mini_note(c, Key);
    psx_gen_enter(c, Key);
    c->gpr[2] = Key;
    c->pc = c->gpr[31];
    psx_gen_leave();
}

// The run ends here (the top-level function returned: PC slot 0).
inline void end_routine(CPUState *c) {
    mini_note(c, kRomEnd);
    uint32_t resume = psx_gen_enter(c, kRomEnd);
    if (resume == (kRomEndResume | 0xA0000000u)) c->gpr[3] = 0xC047u;
    c->pc = 0;
    psx_gen_leave();
}

inline void end_routine_cont(CPUState *c) {
    c->pc = kRomEndResume | 0xA0000000u;
    end_routine(c);
}

inline void step_routine(CPUState *c) {
    mini_note(c, kRomStep);
    psx_gen_enter(c, kRomStep);
    if (MiniLog::current->step_body) MiniLog::current->step_body(c);
    psx_gen_leave();
}

inline const psx_dispatch_entry kMiniTable[] = {
    {0x540u, 0, ret_routine<0x540u>},
    {0x5C4u, 0, ret_routine<0x5C4u>},
    {0x5E0u, 0, ret_routine<0x5E0u>},
    {kRomRoutine, 0, ret_routine<kRomRoutine>},
    {kRomEnd, 0, end_routine},
    {kRomEndResume, 0, end_routine_cont},
    {kRomStep, 0, step_routine},
    {kShellKey, 0, ret_routine<kShellKey>},
    {kShellKey + 0x100u, 0, ret_routine<kShellKey + 0x100u>},
};

inline const psx_bios_kernel_body kMiniKernelBodies[] = {
    {0x540u, 0x540u, 0x5C0u},
    {0x5C4u, 0x5C4u, 0x5E0u},
    {0x5E0u, 0x5E0u, 0x600u},
};
inline const psx_bios_kernel_patch_range kMiniPatches[] = {{0x580u, 0x590u}};
// The shell's two routines: the entry's body and a second one after it.
inline const psx_bios_kernel_body kMiniShellBodies[] = {
    {kShellKey, kShellKey, kShellKey + 0x100u},
    {kShellKey + 0x100u, kShellKey + 0x100u, kShellKey + 0x200u},
};

inline const struct psx_bios_image kMiniImage = {
    kKernLo, kKernHi, kKernRomOff, kShellRam, 0, 0x80000u, 0x12345678u, 0, "", "MINI", 1,
};

inline const psx_dispatch_image kMiniDispatch = {
    &kMiniImage, kMiniTable, sizeof kMiniTable / sizeof kMiniTable[0], kShellRomOff, kShellSize,
    kMiniShellBodies, 2,
};

inline void mini_dispatch(CPUState *c, uint32_t pc) { psx_dispatch_loop(&kMiniDispatch, c, pc, 0); }
inline int mini_dispatch_call(CPUState *c, uint32_t pc, uint32_t ret) {
    return psx_dispatch_loop(&kMiniDispatch, c, pc, ret);
}

inline const psx_bios_backend kMiniBackend = {
    &kMiniImage, mini_dispatch, mini_dispatch_call, kMiniKernelBodies, 3, kMiniPatches, 1,
};

// What the fatal halt says for a message.
inline std::string halt_text(const std::string &message) { return "quorvalen: fatal: " + message + "\n"; }

// The booted bus with the mini image active and its kernel and shell
// copied to RAM.
class MiniImageTest : public BootedBus {
protected:
    void SetUp() override {
        BootedBus::SetUp();
        // Crash reports land in the diagnostics folder beside the
        // writable files (the test's folder); the working folder is the
        // test's folder too, so a stray file would be seen there.
        if (!old_cwd) old_cwd = ::getcwd(nullptr, 0);
        ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
        psx_crash_trace_set_writable_dir(tmp.path().c_str());
        MiniLog::current = &log;
        // A fatal stop caught by a test leaves its loops' depth behind.
        g_psx_exec.dispatch_depth = 0;
        g_psx_exec.call_bail = 0;
        // The loop's links and counters, the traps' ledger and the run's
        // state start empty whatever an earlier case left.
        g_psx_dispatch = PsxDispatch{};
        traps_reset();
        psx_scheduler_reset();
        psx_bios_hle_reset();
        // Booted, not yet in the game: the shell skip and boot turbo apply.
        fntrace_restore_game_started(0);
        psx_cpu_state_init(&cpu);
        cpu.gpr[29] = 0x801FFF00u;
        psx_cycles_reset_for_boot();
        psx_kernel_bless_reset_for_boot();
        ASSERT_EQ(psx_bios_activate(&kMiniBackend), 1);
        std::memcpy(memory_get_ram_ptr() + kKernLo, memory_get_bios_ptr() + kKernRomOff, kKernHi - kKernLo);
        std::memcpy(memory_get_ram_ptr() + kShellRam, memory_get_bios_ptr() + kShellRomOff, kShellSize);
    }
    void TearDown() override {
        // The mini image's backend goes: a later case finds none active.
        psx_bios_registry_reset();
        MiniLog::current = nullptr;
        psx_crash_trace_set_writable_dir(nullptr);
        if (old_cwd) {
            (void)!::chdir(old_cwd);
            std::free(old_cwd);
        }
    }

    // Runs from pc until the run ends.
    void run(uint32_t pc) { psx_dispatch(&cpu, pc); }

    CPUState cpu{};
    MiniLog log;
    char *old_cwd = nullptr;
};

// The kernel's threads on top: word 0x108 points at the word holding the
// current TCB; 0x110 and 0x114 give a TCB array of four.
class KernelThreadsTest : public MiniImageTest {
protected:
    static constexpr uint32_t kPcb = 0x80008000u;
    static constexpr uint32_t kTcbs = 0x80009000u;
    void SetUp() override {
        MiniImageTest::SetUp();
        psx_write_word(0x108u, kPcb);
        psx_write_word(0x110u, kTcbs);
        psx_write_word(0x114u, 4 * PSX_TCB_BYTES);
    }
    static uint32_t tcb(int i) { return kTcbs + PSX_TCB_BYTES * static_cast<uint32_t>(i); }
};

} // namespace qvtest
