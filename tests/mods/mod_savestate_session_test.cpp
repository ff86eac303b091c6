// A plan's main-executable writes across save states in a real session of
// the demo disc on the test ROM, in this process: the boot dispatch
// applies them, a slot saved afterwards is loaded by the next session
// through PSX_LOAD_SLOT, and the load re-checks and re-applies the plan
// unless its boot refused it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "config/runtime_files.h"
#include "config/startup_config.h"
#include "host/session_apply.h"
#include "exec/guest_threads.h"
#include "exec/psx_scheduler.h"
#include "exec/psx_bios_backend.h"
#include "gpu/gpu.h"
#include "host/session.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "savestate/savestate.h"
#include "savestate/savestate_slots.h"
#include "support/test_support.h"

extern "C" const psx_bios_backend QvTestRom_psx_bios_backend;

namespace {

namespace fs = std::filesystem;
using namespace QuorvalenV4;

const fs::path kBuildDir = fs::path(QV_TOVALIN_EXE).parent_path();

int s_frames_left, s_save_at;
void tick() {
    if (s_save_at > 0 && --s_save_at == 0) {
        EXPECT_EQ(savestate_request_save(3), 1);
    }
    if (--s_frames_left == 0) psx_request_return_to_lobby();
}

struct DemoRun {
    std::string out, err;
};

DemoRun run_demo(const fs::path &state_dir, int frames, int save_at) {
    SessionOps ops = session_default_ops();
    ops.vblank_callback = [](bool) { gpu_set_vblank_callback(tick); };
    SessionPlan plan;
    plan.bios_option = QV_TEST_ROM_BIN;
    plan.bios_given = true;
    plan.headless = true;
    plan.disc_path = (kBuildDir / "demo" / "demo.iso").string();
    plan.state_dir = state_dir.string();
    plan.entry_pc = 0x80010000u;
    s_frames_left = frames;
    s_save_at = save_at;
    CPUState cpu{};
    ::testing::internal::CaptureStdout();
    qvtest::StderrCapture err;
    EXPECT_EQ(session_run(plan, ops, cpu), 0);
    DemoRun r;
    r.err = err.take();
    r.out = ::testing::internal::GetCapturedStdout();
    return r;
}

// The plan: the demo's "booted" made "BOOTED" in its executable.
void commit_loud_demo(modrt::MainWrites verdict) {
    const std::vector<uint8_t> exe = qvtest::read_file(kBuildDir / "firstrun" / "disc" / "DEMO.EXE");
    const std::string text(exe.begin(), exe.end());
    const size_t at = text.find("demo: booted from the disc");
    ASSERT_NE(at, std::string::npos);
    uint32_t load = 0;
    std::memcpy(&load, exe.data() + 0x18, 4);
    ModResolution::Write w;
    w.target = ModPatchTarget::main_exe;
    w.address = load + static_cast<uint32_t>(at - 0x800 + 6);
    w.expected = {'b', 'o', 'o', 't', 'e', 'd'};
    w.replace = {'B', 'O', 'O', 'T', 'E', 'D'};
    modrt::RuntimeMods &m = modrt::state();
    m.initialised = true;
    m.boot_address = 0x00010000u;
    m.committed = ModResolution();
    m.committed.ok = true;
    m.plan_committed = true;
    m.committed.fingerprint = "fp-loud";
    m.committed.writes = {w};
    m.main_writes = verdict;
    modrt::update_boot_watch(m);
}

// The plan committed here and the scheduler chosen go with the case.
class ModSavestateSession : public ::testing::Test {
protected:
    void TearDown() override {
        mod_runtime_reset_for_tests();
        psx_hle_scheduler_set_default(0);
    }
};

TEST_F(ModSavestateSession, ALoadedSlotGetsThePlanAgainUnlessTheBootRefusedIt) {
    psx_bios_register(&QvTestRom_psx_bios_backend);
    const qvtest::HeadlessPrompts headless;
    psx_hle_scheduler_set_default(1);
    ::unsetenv("PSX_LOAD_SLOT");
    qvtest::TempDir tmp;

    commit_loud_demo(modrt::MainWrites::pending);
    const DemoRun saved = run_demo(tmp.path(), 60, 20);
    EXPECT_NE(saved.out.find("quorvalen: applied mod plan fp-loud\n"), std::string::npos) << saved.out;
    EXPECT_NE(saved.err.find("tty: demo: BOOTED from the disc"), std::string::npos) << saved.err;
    ASSERT_NE(saved.out.find("savestate: SAVED slot 3"), std::string::npos) << saved.out << saved.err;

    qvtest::ScopedEnv slot("PSX_LOAD_SLOT", "3");
    // A new commit of the plan, loaded before its boot dispatch: the
    // state's bytes are the plan's own, so the plan is applied again.
    commit_loud_demo(modrt::MainWrites::pending);
    const DemoRun reloaded = run_demo(tmp.path(), 30, 0);
    EXPECT_NE(reloaded.out.find("savestate: LOADED slot 3"), std::string::npos) << reloaded.out;
    EXPECT_NE(reloaded.out.find("quorvalen: reapplied mod plan fp-loud after savestate restore\n"), std::string::npos)
        << reloaded.out;
    EXPECT_EQ(modrt::state().main_writes, modrt::MainWrites::applied);

    // A plan its boot refused writes nothing after a load.
    commit_loud_demo(modrt::MainWrites::rejected);
    const DemoRun refused = run_demo(tmp.path(), 30, 0);
    EXPECT_NE(refused.out.find("savestate: LOADED slot 3"), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("reapplied mod plan"), std::string::npos) << refused.out;
    EXPECT_EQ(modrt::state().main_writes, modrt::MainWrites::rejected);
}

} // namespace
