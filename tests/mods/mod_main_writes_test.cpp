// A plan's writes into the main executable, on a real guest program under
// the interpreter: they land at the dispatch of the program's entry, all
// of them or none, and a save-state load re-checks them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "exec/interp_fixture.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "support/test_support.h"

namespace {

using namespace QuorvalenV4;

constexpr uint32_t kStock = 0x1357u, kPatched = 0x2468u;

class ModMainWrites : public qvtest::InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        std::string err;
        ASSERT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program("modpatch"), &err)) << err;
        entry = cpu.pc;
        // The program's "ori rX, $zero, 0x1357", found in its text.
        const std::vector<uint8_t> exe = qvtest::read_file(qv_guest_program("modpatch"));
        uint32_t load = 0;
        std::memcpy(&load, exe.data() + 0x18, 4);
        for (size_t off = 0x800; off + 4 <= exe.size(); off += 4) {
            uint32_t w;
            std::memcpy(&w, exe.data() + off, 4);
            if ((w & 0xFFE0FFFFu) == (0x34000000u | kStock)) {
                site = load + static_cast<uint32_t>(off - 0x800);
                stock_word = w;
                break;
            }
        }
        ASSERT_NE(site, 0u) << "the marked instruction is not in the program";
    }
    // The plan a case committed goes with it: a later session would start
    // with this program's plan and refuse it.
    void TearDown() override { mod_runtime_reset_for_tests(); }

    static ModResolution::Write write_of(uint32_t address, uint32_t expected, uint32_t replace) {
        ModResolution::Write w;
        w.target = ModPatchTarget::main_exe;
        w.address = address;
        w.expected.resize(4);
        w.replace.resize(4);
        std::memcpy(w.expected.data(), &expected, 4);
        std::memcpy(w.replace.data(), &replace, 4);
        return w;
    }
    // Commits a plan of these writes as a commit would leave it.
    void commit(std::vector<ModResolution::Write> writes) {
        modrt::RuntimeMods &m = modrt::state();
        m.initialised = true;
        m.boot_address = entry & 0x1FFFFFFFu;
        m.committed = ModResolution();
        m.committed.ok = true;
        m.committed.fingerprint = "fp-boot";
        m.committed.writes = std::move(writes);
        m.main_writes = modrt::MainWrites::pending;
        modrt::update_boot_watch(m);
    }
    uint32_t patched_word() const { return (stock_word & 0xFFFF0000u) | kPatched; }
    uint32_t run() {
        const QvGuestRun r = qv_guest_run(&cpu, 4);
        EXPECT_TRUE(r.finished) << r.error;
        const QvGuestResults *res = qv_guest_results();
        return res->count ? res->values[0] : 0;
    }

    uint32_t entry = 0, site = 0, stock_word = 0;
};

TEST_F(ModMainWrites, TheBootDispatchAppliesThePlanAndTellsTheCodeTracker) {
    commit({write_of(site, stock_word, patched_word())});
    ASSERT_EQ(g_psx_mod_counts.boot_watch, 1u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(), kPatched);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quorvalen: applied mod plan fp-boot\n");
    EXPECT_EQ(modrt::state().main_writes, modrt::MainWrites::applied);
    EXPECT_EQ(g_psx_mod_counts.boot_watch, 0u) << "the dispatcher stops reporting";

    // The write marks its range as changed code, also when the plan names
    // it through a RAM mirror.
    ASSERT_EQ(psx_ram_size(), 0x200000u);
    for (const uint32_t address : {site, site + 0x600000u}) {
        SCOPED_TRACE(address);
        poke(site, stock_word);
        commit({write_of(address, stock_word, patched_word())});
        const uint32_t generation = g_dirty_ram.code_gen;
        testing::internal::CaptureStdout();
        mod_runtime_on_dispatch(entry | 0xA0000000u); // any segment of the boot address
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(peek(site), patched_word());
        EXPECT_EQ(g_dirty_ram.code_gen, generation + 1);
    }
}

// A guarded or written byte outside one copy of session RAM fails its
// guard unread: nothing of the plan lands, and no register is touched.
TEST_F(ModMainWrites, AWriteOutsideSessionRamIsAGuardFailure) {
    struct Case {
        const char *what;
        uint32_t address;
        uint32_t rejected_at;
    };
    const Case cases[] = {
        {"the interrupt mask register", 0x1F801074u, 0x1F801074u},
        {"the scratchpad", 0x1F800010u, 0x1F800010u},
        {"a word running into the next RAM mirror", 0x801FFFFEu, 0x80200000u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t now = psx_read_word(c.address & ~3u) >> (8 * (c.address & 3u));
        commit({write_of(site, stock_word, patched_word()), write_of(c.address, now, 0x55u)});
        qvtest::StderrCapture err;
        testing::internal::CaptureStdout();
        mod_runtime_on_dispatch(entry);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        char line[160];
        std::snprintf(line, sizeof line,
                      "quorvalen: mod plan fp-boot rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                      c.rejected_at);
        EXPECT_EQ(err.take(), line);
        EXPECT_EQ(peek(site), stock_word);
        EXPECT_EQ(psx_read_word(c.address & ~3u) >> (8 * (c.address & 3u)), now);
        EXPECT_EQ(modrt::state().main_writes, modrt::MainWrites::rejected);
    }
}

TEST_F(ModMainWrites, AFailingGuardLeavesTheExecutableStockAndASaveStateKeepsItSo) {
    const uint32_t other = site + 4;
    const uint32_t other_word = peek(other);
    commit({write_of(site, stock_word, patched_word()), write_of(other, other_word ^ 1u, 0)});
    qvtest::StderrCapture err;
    EXPECT_EQ(run(), kStock);
    char line[160];
    std::snprintf(line, sizeof line,
                  "quorvalen: mod plan fp-boot rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                  other);
    EXPECT_EQ(err.take(), line);
    EXPECT_EQ(peek(site), stock_word) << "the first write waits for every guard";
    // A save state loaded afterwards brings the stock bytes; the refused
    // plan still writes nothing.
    testing::internal::CaptureStdout();
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(peek(site), stock_word);
    EXPECT_EQ(modrt::state().main_writes, modrt::MainWrites::rejected);
}

TEST_F(ModMainWrites, AnAppliedPlanIsAppliedAgainAfterASaveStateWhoseBytesPassTheGuards) {
    commit({write_of(site, stock_word, patched_word())});
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(), kPatched);
    testing::internal::GetCapturedStdout();
    struct Case {
        const char *what;
        uint32_t loaded; // the word the state brought
        uint32_t after;
        bool reapplied;
    };
    const Case cases[] = {
        {"a state of the stock executable", stock_word, patched_word(), true},
        {"a state saved with the plan applied", patched_word(), patched_word(), true},
        {"a state of some other executable", 0x24420001u, 0x24420001u, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        poke(site, c.loaded);
        testing::internal::CaptureStdout();
        qvtest::StderrCapture err;
        mod_runtime_on_savestate_loaded();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(peek(site), c.after);
        if (c.reapplied) {
            EXPECT_EQ(out, "quorvalen: reapplied mod plan fp-boot after savestate restore\n");
            EXPECT_EQ(err.take(), "");
        } else {
            EXPECT_EQ(out, "");
            char line[160];
            std::snprintf(line, sizeof line,
                          "quorvalen: mod plan fp-boot rejected after savestate restore at 0x%08X (expected-byte guard "
                          "failed)\n",
                          site);
            EXPECT_EQ(err.take(), line);
            // The state may come from before the boot: the plan waits for
            // the boot dispatch again.
            EXPECT_EQ(modrt::state().main_writes, modrt::MainWrites::pending);
            EXPECT_EQ(g_psx_mod_counts.boot_watch, 1u);
        }
    }
    // A state saved before the boot dispatch holds the stock executable by
    // then: the boot applies the plan.
    poke(site, stock_word);
    testing::internal::CaptureStdout();
    mod_runtime_on_dispatch(entry);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quorvalen: applied mod plan fp-boot\n");
    EXPECT_EQ(peek(site), patched_word());
    EXPECT_EQ(modrt::state().main_writes, modrt::MainWrites::applied);
}

} // namespace
