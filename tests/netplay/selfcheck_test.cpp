// The rollback self-check's state machine on a fake machine: a small
// state record that every frame advances from the pad it was given, and
// whose save and load copy that record. The host's frame order is kept:
// guest code runs (with the interrupt check's polls), then the VBlank
// samples the pad unless the check replays, ends the frame, presents and
// performs a deferred reload.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cdrom/checksum.h"
#include "core/check_polls.h"
#include "core/netplay_seam.h"
#include "netplay/psx_selfcheck.h"
#include "psx_cpu.h"
#include "support/test_support.h"

namespace {

// Drives the self-check through a table of port functions backed by a fake, and judges it by its
// stderr lines, its pass and fail counts and what it did to the fake. The port functions take no
// context argument, so they reach the current fake through the global F, which the fixture sets
// before it installs the table. Environment variables have to be set before psx_selfcheck_init,
// which takes its settings from them. A reload puts back the machine record alone, while the rest
// of the fake and the fixture's frame count run on. That split decides whether replays come out
// equal.
constexpr uint32_t kPc = 0x80012340u;

// Variables set for a scope, each put back at its end.
class Env {
public:
    // The variable changes at once and stays changed until this Env is destroyed, so a test can
    // call it at any point before the init that should see the value.
    void set(const char *name, const char *value) { vars_.push_back(std::make_unique<qvtest::ScopedEnv>(name, value)); }

private:
    // Held by pointer, so growing the vector moves only the pointers and no ScopedEnv ends early.
    std::vector<std::unique_ptr<qvtest::ScopedEnv>> vars_;
};

// This is everything a snapshot holds. f_save and f_load copy it as raw bytes, so it must stay
// trivially copyable: a string or an owning pointer added here would break the copy.
struct FakeMachine {
    uint8_t ram[64];
    uint32_t frame;
    uint16_t pad;
};

// Only m goes back on a load. Fields beside it are switches the tests turn, or logs that must
// outlive the replays, such as loads and applied.
struct Fake {
    FakeMachine m{};
    int hle = 1, idle_skip = 0, game_started = 1, depth24 = 0, savestate_pending = 0, frozen = 0;
    int loads = 0, fail_load = 0;
    // Digests the machine could not take; lose_on_load counts one more at
    // that load (1 = the first).
    uint64_t unavailable = 0;
    // 0 turns this off, since f_load raises loads to at least 1 before comparing.
    int lose_on_load = 0;
    uint32_t resumed_at = 0;
    // Not in the machine record: a source that differs on every replay.
    uint32_t outside = 0;
    // When set, frame() copies the running outside value into ram, which makes equal input give
    // unequal replays.
    bool leak_outside = false;
    // What the check applied to the pad ports while replaying.
    std::vector<uint16_t> applied;
};
// Points at the fixture's own Fake. A test that wants a fresh machine assigns a new value to that
// object, which leaves this pointer good.
Fake *F;

int f_hle() { return F->hle; }
int f_idle_on() { return F->idle_skip; }
void f_idle_off() { F->idle_skip = 0; }
int f_zero() { return 0; }
int f_started() { return F->game_started; }
int f_depth24() { return F->depth24; }
int f_pending() { return F->savestate_pending; }
void f_freeze(int on) { F->frozen = on; }
int f_frozen() { return F->frozen; }
// Accepts the one address that frame() polls with and that f_load puts in the CPU.
int f_dispatchable(uint32_t pc) { return pc == kPc; }
uint32_t f_pc0() { return 0; }
// Reports 2 << 20 = 2097152 bytes although the record has 64. Snapshots and digests here use the
// record's own size, so the two need not agree.
uint32_t f_ram() { return 2u << 20; }
// The caller gets a malloc'd buffer that the fake keeps no pointer to. The CPU and the two tag
// arguments are ignored, as the record alone is the state.
int f_save(CPUState *, uint32_t, uint32_t, uint8_t **out, size_t *len) {
    *out = static_cast<uint8_t *>(std::malloc(sizeof(FakeMachine)));
    std::memcpy(*out, &F->m, sizeof(FakeMachine));
    *len = sizeof(FakeMachine);
    return 1;
}
int f_load(const uint8_t *data, size_t len, uint32_t, uint32_t, CPUState *cpu) {
    // Counted before the refusal below, so refused loads are in the total too.
    F->loads++;
    if (F->loads == F->lose_on_load) F->unavailable++;
    // A refused load leaves both the record and the CPU as they were.
    if (F->fail_load || len != sizeof(FakeMachine)) return 0;
    std::memcpy(&F->m, data, len);
    cpu->pc = kPc;
    return 1;
}
// Most slots are constants, so two digests can differ only in slot 1, the frame number, and slot
// 3, the checksum of ram. The tests expect a slot 3 difference to be reported as "ram".
void f_digest(const CPUState *, uint32_t out[PSX_SELFCHECK_DIGESTS]) {
    for (int i = 0; i < PSX_SELFCHECK_DIGESTS; i++) out[i] = 0x1000u + uint32_t(i);
    out[3] = crc32_compute(F->m.ram, sizeof F->m.ram);
    out[1] = F->m.frame;
}
// A running total that never goes back down. After a loss it stays raised, and the abort test
// still expects the next window to arm.
uint64_t f_unavailable() { return F->unavailable; }
// Derived from the record's frame, so the cycle count goes back with a load just as the frame
// does.
uint64_t f_cycles() { return uint64_t(F->m.frame) * 564480u; }
uint32_t f_csv() { return 0; }
uint64_t f_host_frame() { return F->m.frame; }
void f_after_load(CPUState *, uint32_t, uint64_t) {}
// During a replay this is the only source of the pad, since frame() then samples none. The log
// lets a test compare the replayed words with the recorded ones.
void f_apply_pad(int port, const PsxNetPad *pad) {
    if (port != 0) return;
    F->m.pad = pad->buttons;
    F->applied.push_back(pad->buttons);
}
void f_resume_clear() {}
void f_resume_at(uint32_t pc) { F->resumed_at = pc; }
void f_ambient(char *text, size_t size) { std::snprintf(text, size, " fake=1"); }

// Filled by position, so the order must follow the members of PsxSelfcheckPorts. f_zero and f_pc0
// each stand in two places; swapping entries of the same signature would still compile.
const PsxSelfcheckPorts kFakePorts = {
    f_hle,        f_idle_on,     f_idle_off,  f_zero,     f_started, f_depth24,     f_pending,      f_freeze,
    f_frozen,     f_zero,        f_dispatchable, f_pc0,   f_pc0,     f_ram,         f_save,         f_load,
    f_digest,     f_unavailable, f_cycles,    f_csv,      f_host_frame, f_after_load, f_apply_pad, f_resume_clear,
    f_resume_at,  f_ambient,
};

class Selfcheck : public ::testing::Test {
protected:
    // F comes first because the ports read through it. The interval of 120 is the smallest the
    // check accepts, which keeps runs with several windows short.
    void SetUp() override {
        F = &fake;
        psx_selfcheck_set_ports(&kFakePorts);
        env.set("PSX_RB_SELFCHECK", "1");
        env.set("PSX_RB_SELFCHECK_INTERVAL", "120");
        env.set("PSX_RB_SELFCHECK_SPAN", "8");
    }
    // The check ends with the case: its init with the switch off turns it
    // off, and the machine is left with no seam or poll of it.
    void TearDown() override {
        {
            // The fixture's env still holds the switch at "1" here, as members are destroyed only
            // after TearDown, so it is unset for this one init.
            qvtest::ScopedEnv off("PSX_RB_SELFCHECK", nullptr);
            psx_selfcheck_init(&cpu, 0, 0);
        }
        psx_netplay_seam_set(nullptr);
        psx_check_poll_set(PSX_CHECK_POLL_SELFCHECK, nullptr);
        // The table goes last: the init above may still call ports, and they need F to point at a
        // living fake.
        psx_selfcheck_set_ports(nullptr);
    }

    // One frame of guest time and its VBlank, the host's way.
    void frame() {
        // Stands for the interrupt check inside guest code, so it comes before the frame changes
        // any state.
        psx_selfcheck_poll(&cpu, kPc);
        FakeMachine &m = fake.m;
        // Each byte written depends on an older byte and on the pad, so a wrong restore or a wrong
        // replayed word shows in the checksum. The step uses the pad sampled at the end of the
        // previous frame.
        m.ram[m.frame % sizeof m.ram] = static_cast<uint8_t>(m.ram[(m.frame + 1) % sizeof m.ram] + (m.pad & 0xFF) + 1);
        // The value comes from outside the record and keeps counting through reloads.
        if (fake.leak_outside) m.ram[7] = static_cast<uint8_t>(fake.outside++);
        m.frame++;
        host_frames++;
        // While replaying, the host must not sample: a live word would overwrite the one
        // f_apply_pad put in the record.
        if (!psx_selfcheck_replay_input()) {
            // A pad that changes now and then, as a player's would.
            const uint16_t word = static_cast<uint16_t>(0xFFFFu ^ ((host_frames / 5) & 0x0F) << 4);
            fake.m.pad = word;
            // Gives the check the same word the machine got, so that a replay can apply it again.
            psx_selfcheck_note_pad(0, word, 128, 128, 128, 128, 0);
        }
        psx_selfcheck_finish_frame(0);
        psx_selfcheck_flush_load();
    }
    // Capture starts before the init, because the enabled, disabled and settings lines are printed
    // there. With 0 frames the result is those lines alone.
    std::string run(int frames) {
        qvtest::StderrCapture cap;
        psx_selfcheck_init(&cpu, 0x1234u, 0x80010000u);
        for (int i = 0; i < frames; i++) frame();
        return cap.take();
    }
    static int count(const std::string &s, const std::string &what) {
        int n = 0;
        for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
        return n;
    }

    Fake fake;
    CPUState cpu{};
    // Kept out of the record so that a reload does not rewind it. The player's pad is made from
    // it: at 905, 905 / 5 = 181, 181 & 15 = 5, and 0xFFFF ^ 0x50 = 0xFFAF.
    uint32_t host_frames = 0;
    Env env;
};

// Runs 1260 frames, just enough for three windows: 900 to 940, then 120 frames of interval, 1060
// to 1100, and 1220 to 1260. The five spans of a window are the recording, one warm-up and three
// counted replays.
TEST_F(Selfcheck, AReplayOfTheSameInputPassesEveryWindow) {
    // Window 1 arms at frame 900, each window takes span x 5 frames.
    const std::string err = run(900 + 2 * (8 * 5 + 120) + 40);
    EXPECT_NE(err.find("quorvalen: selfcheck enabled interval=120 span=8 fault=0 prime=1 mash=0 rate=75 seed=12648430\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("quorvalen: selfcheck win#1 snap boundary=900 pc=0x80012340 bytes="), std::string::npos) << err;
    EXPECT_NE(err.find("quorvalen: selfcheck win#1 ambient-prime done \xE2\x80\x94 starting counted resims\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("quorvalen: selfcheck win#2 replay#2 begin pc=0x80012340 span=8 post_load MATCH parts=-"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("quorvalen: selfcheck win#1 PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=0/8; "
                       "restore-drift 0/8 (pass=1 fail=0)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("win#3 PASS"), std::string::npos) << err;
    EXPECT_EQ(err.find("FAIL"), std::string::npos) << err;
    EXPECT_EQ(err.find("aborted"), std::string::npos) << err;
    EXPECT_EQ(fake.resumed_at, kPc);
    // Three windows with four loads each: the recording needs none, the warm-up and each counted
    // replay need one.
    EXPECT_EQ(fake.loads, 3 * 4);
    EXPECT_EQ(fake.frozen, 0) << "overlay loads are allowed again between windows";
    // Both start at values the test does not expect, so a call that wrote nothing would fail the
    // checks below.
    uint32_t passed = 0, failed = 9;
    psx_selfcheck_results(&passed, &failed);
    EXPECT_EQ(passed, 3u);
    EXPECT_EQ(failed, 0u);
}

// The run ends four frames after the first window closes at 940, too early for a second. Index 4
// is the middle of a span of 8.
TEST_F(Selfcheck, AnInjectedFaultFailsTheWindowAtItsMiddleNamingRam) {
    env.set("PSX_RB_SELFCHECK_FAULT", "1");
    const std::string err = run(900 + 8 * 5 + 4);
    EXPECT_NE(err.find("quorvalen: selfcheck win#1 fault injected idx=4\n"), std::string::npos) << err;
    EXPECT_NE(err.find("quorvalen: selfcheck win#1 DIVERGE idx=4 parts=ram "), std::string::npos) << err;
    // The registers are equal, so the difference is reported in ram and nowhere in the CPU.
    EXPECT_NE(err.find("quorvalen: selfcheck win#1 idx=4 gpr_diff n=0 (none)\n"), std::string::npos) << err;
    // Replays #1 and #2 agree in all eight frames, so it is #3 that carries the fault, and in one
    // frame only.
    EXPECT_NE(err.find("quorvalen: selfcheck win#1 FAIL warm-resim(#2vs#3) mismatched=1/8 first_idx=4; "
                       "cold(#1vs#2) mismatched=0/8"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("win#1 PASS"), std::string::npos) << err;
    uint32_t passed = 9, failed = 0;
    psx_selfcheck_results(&passed, &failed);
    EXPECT_EQ(failed, 1u);
}

// The same frame of two successive replays lies eight host frames apart, so the leaked byte
// differs by 8 and every one of the eight frames mismatches, from index 0 on.
TEST_F(Selfcheck, StateOutsideTheSnapshotFailsTheWindowNamingItsPart) {
    fake.leak_outside = true;
    const std::string err = run(900 + 8 * 5 + 4);
    EXPECT_NE(err.find("quorvalen: selfcheck win#1 DIVERGE idx=0 parts=ram "), std::string::npos) << err;
    EXPECT_NE(err.find("quorvalen: selfcheck win#1 FAIL warm-resim(#2vs#3) mismatched=8/8 first_idx=0;"),
              std::string::npos)
        << err;
    // Loading puts the machine record back whole: each replay begins equal.
    EXPECT_NE(err.find("quorvalen: selfcheck win#1 replay#3 begin pc=0x80012340 span=8 post_load MATCH parts=-"),
              std::string::npos)
        << err;
    uint32_t passed = 9, failed = 0;
    psx_selfcheck_results(&passed, &failed);
    EXPECT_EQ(passed, 0u);
    EXPECT_EQ(failed, 1u);
}

// With a span of 8 from frame 900, frame 903 falls in the recording and 915 in the replay that
// follows it. Load 3 belongs to replay #2, as load 1 is the warm-up and load 2 replay #1.
TEST_F(Selfcheck, AUserSaveStateARefusedLoadOrALostDigestAbortsOnlyThatWindow) {
    constexpr const char *kLost = "quorvalen: selfcheck win#1 aborted (digest unavailable)\n";
    struct Case {
        const char *what;
        int pending_at; // frame a save state is asked, -1 none
        int fail_load;
        int lost_at;      // frame whose digest is lost, -1 none
        int lose_on_load; // load after which the digest is lost, 0 none
        const char *line;
    } cases[] = {
        {"save during record", 903, 0, -1, 0, "quorvalen: selfcheck win#1 aborted (user savestate during record)\n"},
        {"save during replay", 915, 0, -1, 0, "quorvalen: selfcheck win#1 aborted (user savestate during replay)\n"},
        {"refused load", -1, 1, -1, 0, "quorvalen: selfcheck win#1 aborted (snap load failed)\n"},
        {"digest lost during record", -1, 0, 903, 0, kLost},
        {"digest lost during replay", -1, 0, 915, 0, kLost},
        {"digest lost at the load of replay #2", -1, 0, -1, 3, kLost},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Zeroes the load count, so that lose_on_load means the same load in each case, and drops
        // the state left by the case before.
        fake = Fake{};
        fake.fail_load = c.fail_load;
        fake.lose_on_load = c.lose_on_load;
        host_frames = 0;
        qvtest::StderrCapture cap;
        psx_selfcheck_init(&cpu, 1, 2);
        for (int i = 0; i < 1200; i++) {
            // True for a single frame, so the request is gone again before the next window arms.
            fake.savestate_pending = i == c.pending_at;
            if (i == c.lost_at) fake.unavailable++;
            frame();
        }
        const std::string err = cap.take();
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        // A comparison over digests that were never taken says nothing.
        EXPECT_EQ(err.find("win#1 replay#2 begin"), std::string::npos) << err;
        EXPECT_EQ(err.find("win#1 PASS"), std::string::npos) << err;
        // The game goes on and the next window arms an interval later.
        EXPECT_NE(err.find("quorvalen: selfcheck win#2 snap"), std::string::npos) << err;
    }
}

TEST_F(Selfcheck, WithoutTheHleSchedulerItRefusesAndAnswersZero) {
    fake.hle = 0;
    // 1100 frames go well past 900, where a window would arm. The exact comparison below shows
    // that nothing but the refusal was printed.
    const std::string err = run(1100);
    EXPECT_EQ(err, "quorvalen: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler (rewind longjmp)\n");
    // A value the override would have to change if it acted, so the last check can tell that it
    // was left alone.
    uint16_t word = 0x1234;
    EXPECT_EQ(psx_selfcheck_enabled(), 0);
    EXPECT_EQ(psx_selfcheck_resim_active(), 0);
    EXPECT_EQ(psx_selfcheck_replay_input(), 0);
    EXPECT_EQ(psx_selfcheck_input_locked(), 0);
    EXPECT_EQ(psx_selfcheck_defer_present(), 0);
    EXPECT_EQ(psx_selfcheck_mash_override(&word), 0);
    EXPECT_EQ(word, 0x1234);
}

// Text that is not a decimal number gives the default, while a number out of range gives the
// nearest bound: an interval of "0x10" becomes 600, and 5 becomes 120. A value too big for 32 bits
// is still clamped, not wrapped.
TEST_F(Selfcheck, SettingsOutsideTheirRulesAreClampedOrRefusedWithOneLineEach) {
    struct Case {
        const char *name, *value, *line, *enabled;
    } cases[] = {
        {"PSX_RB_SELFCHECK_SPAN", "", "PSX_RB_SELFCHECK_SPAN=\"\" is not a decimal number; using 32\n", "span=32"},
        {"PSX_RB_SELFCHECK_SPAN", "yes", "PSX_RB_SELFCHECK_SPAN=\"yes\" is not a decimal number; using 32\n", "span=32"},
        {"PSX_RB_SELFCHECK_SPAN", "-5", "PSX_RB_SELFCHECK_SPAN=-5 is outside 4..120; using 4\n", "span=4"},
        {"PSX_RB_SELFCHECK_SPAN", "99999999999", "PSX_RB_SELFCHECK_SPAN=99999999999 is outside 4..120; using 120\n",
         "span=120"},
        {"PSX_RB_SELFCHECK_INTERVAL", "0x10", "PSX_RB_SELFCHECK_INTERVAL=\"0x10\" is not a decimal number; using 600\n",
         "interval=600"},
        {"PSX_RB_SELFCHECK_INTERVAL", "5", "PSX_RB_SELFCHECK_INTERVAL=5 is outside 120..1000000; using 120\n",
         "interval=120"},
        {"PSX_RB_SELFCHECK_PRIME", "9", "PSX_RB_SELFCHECK_PRIME=9 is outside 0..4; using 4\n", "prime=4"},
        {"PSX_RB_SELFCHECK_MASH_RATE", "250", "PSX_RB_SELFCHECK_MASH_RATE=250 is outside 1..100; using 100\n",
         "rate=100"},
        {"PSX_RB_SELFCHECK_MASH_SEED", "-5", "PSX_RB_SELFCHECK_MASH_SEED=-5 is outside 1..4294967295; using 1\n",
         "seed=1"},
        {"PSX_RB_SELFCHECK_FAULT", "yes", "PSX_RB_SELFCHECK_FAULT=\"yes\" is not a decimal number; using 0\n",
         "fault=0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // Laid over the fixture's value for this case alone and put back at the end of the pass.
        qvtest::ScopedEnv one(c.name, c.value);
        const std::string err = run(0);
        // The prefix matches only lines about a setting, not the enabled line, so 1 also means
        // that the other settings drew no complaint.
        EXPECT_EQ(count(err, "quorvalen: selfcheck PSX_RB_SELFCHECK_"), 1) << err;
        EXPECT_NE(err.find(std::string("quorvalen: selfcheck ") + c.line), std::string::npos) << err;
        const std::string v = std::string(" ") + c.enabled;
        // The character after the value is checked too, so "span=4" does not match "span=40". The
        // newline form is for the seed, which ends the line.
        EXPECT_TRUE(err.find(v + " ") != std::string::npos || err.find(v + "\n") != std::string::npos) << err;
    }
    // Zero rates and seeds are read as 1 without a line.
    Env zero;
    zero.set("PSX_RB_SELFCHECK_MASH_RATE", "0");
    zero.set("PSX_RB_SELFCHECK_MASH_SEED", "0");
    const std::string err = run(0);
    EXPECT_EQ(count(err, "quorvalen: selfcheck PSX_RB_SELFCHECK_"), 0) << err;
    EXPECT_NE(err.find(" rate=1 seed=1\n"), std::string::npos) << err;
}

// The masher's words, drawn by the same rules in plain code.
std::vector<uint16_t> expected_mash(uint32_t seed, uint32_t rate, int frames) {
    uint32_t x = seed, hold = 0;
    uint16_t word = 0xFFFF;
    auto next = [&] {
        // Each call advances the generator, so the order and number of draws below must match the
        // masher's exactly; one draw more or less shifts every later word.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        if (!x) x = 0xA5A5A5A5u;
        return x;
    };
    const uint16_t table[12] = {0x10, 0x40, 0x80, 0x20, 0x1000, 0x2000, 0x4000, 0x8000, 0x400, 0x800, 0x100, 0x200};
    std::vector<uint16_t> out;
    for (int f = 0; f < frames; f++) {
        // A held frame repeats the word and uses no draw.
        if (hold > 0) {
            // The remainder is 0 to 99, so at rate 100 this branch is not taken, and at rate 75 it
            // is taken for 75 to 99.
            hold--;
        } else if (next() % 100 >= rate) {
            word = 0xFFFF;
            hold = next() % 3;
        } else {
            // One to three draws from the table, where the same entry may come up twice and then
            // adds nothing.
            uint32_t n = next() % 3, pressed = 0;
            for (uint32_t k = 0; k <= n; k++) pressed |= table[next() % 12];
            if (next() % 100 < 8) pressed |= 0x8;
            // A pressed button is a 0 bit: 0x50 pressed gives 0xFFAF. The cast drops the upper
            // half that the inversion set.
            word = static_cast<uint16_t>(~pressed);
            // Holds for 1 to 3 frames after this one, so a pressed word lasts 2 to 4 frames.
            hold = next() % 3 + 1;
        }
        out.push_back(word);
    }
    return out;
}

// Spells out the frame loop instead of using frame(), because the pad has to come from the masher
// and each word must be checked as it is drawn.
TEST_F(Selfcheck, TheMasherPressesOnEveryDrawAtRate100AndTheReplayReappliesItsWords) {
    env.set("PSX_RB_SELFCHECK_MASH", "1");
    env.set("PSX_RB_SELFCHECK_MASH_RATE", "100");
    qvtest::StderrCapture cap;
    psx_selfcheck_init(&cpu, 1, 2);
    const std::vector<uint16_t> want = expected_mash(12648430u, 100, 1000);
    std::vector<uint16_t> recorded;
    size_t draws = 0; // the masher steps once per frame it is asked in
    // One window: it arms at frame 900 and ends 40 frames later.
    for (int i = 0; i < 1000; i++) {
        psx_selfcheck_poll(&cpu, kPc);
        fake.m.ram[fake.m.frame % 64] ^= static_cast<uint8_t>(fake.m.pad);
        fake.m.frame++;
        // No word is asked for in a replay, so the 32 replayed frames use up no entry of want.
        if (!psx_selfcheck_replay_input()) {
            uint16_t word = 0xFFFF;
            ASSERT_EQ(psx_selfcheck_mash_override(&word), 1);
            // Asked twice in one frame, the word stays.
            uint16_t again = 0;
            psx_selfcheck_mash_override(&again);
            EXPECT_EQ(again, word);
            ASSERT_LT(draws, want.size());
            EXPECT_EQ(word, want[draws++]) << "frame " << i;
            EXPECT_NE(word, 0xFFFF) << "rate 100 presses on every draw";
            fake.m.pad = word;
            psx_selfcheck_note_pad(0, word, 128, 128, 128, 128, 0);
            // Read before the frame is finished, while the phase is still that of this word. Phase
            // 3 covers the recording, as the size check of 8 below bears out.
            if (psx_selfcheck_phase() == 3) recorded.push_back(word);
        }
        psx_selfcheck_finish_frame(0);
        psx_selfcheck_flush_load();
    }
    const std::string err = cap.take();
    EXPECT_NE(err.find("win#1 PASS"), std::string::npos) << err;
    EXPECT_NE(err.find(" mash_edges="), std::string::npos) << err;
    ASSERT_EQ(recorded.size(), 8u);
    // One warm-up and three counted replays, each of the recorded words.
    ASSERT_EQ(fake.applied.size(), 4u * 8u);
    for (size_t i = 0; i < fake.applied.size(); i++) EXPECT_EQ(fake.applied[i], recorded[i % 8]) << i;
}

} // namespace
