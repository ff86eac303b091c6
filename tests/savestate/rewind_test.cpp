// Rewind on a real machine: the rewind_frames guest program runs with the
// VBlank counting frames and the interrupt check taking the snapshots;
// loads are polled from the test, as the interrupt check would, with the
// host's resume recorded. Navigation runs on a fake clock.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "exec/guest_threads.h"
#include "gpu/gpu.h"
#include "savestate/overlay_font.h"
#include "savestate/host_keymap.h"
#include "savestate/rewind.h"
#include "savestate/savestate_sections.h"
#include "savestate/savestate_slots.h"
#include "savestate/snap_ring.h"
#include "savestate_fixture.h"

namespace {

using namespace qvss;

// Runs a guest program frame by frame and checks what the rewind history captures, keeps, drops
// and restores. The VBlank callback numbers the frames, and a snapshot carries the number of its
// frame as its tick, so the tests compare ticks with the host's own count. Choosing a snapshot in
// the panel merely files a request; the next poll carries out the load and reports it through the
// host hooks. Settings take effect in the history when it is configured, so they are set before
// that. Restored machines are judged by comparing whole saved states or hashes, and the panel by
// single pixels and lines of text.
constexpr uint32_t kResumeHint = 0x80010100u;

// What the hooks and the VBlank callback recorded. It is a global because they are plain functions
// without a context argument. boot() clears the frame count alone; the load records last for the
// whole test.
struct Host {
    uint32_t frames = 0;
    int loaded = 0;
    std::vector<uint32_t> resumed;
};
Host g_host;

void count_frame() {
    // Counted before the rewind code hears of it, so both counts stand at the same number whenever
    // a capture is made.
    g_host.frames++;
    psx_rewind_note_frame();
}

class Rewind : public ::testing::Test {
protected:
    void SetUp() override {
        psx_rewind_reset_for_tests();
        host_keymap_load(""); // the panel names the default keys
        psx_hle_scheduler_set_default(1);
        // Cleared before the hooks and the callback go in, so nothing recorded by the previous
        // test is counted here.
        g_host = Host{};
        SavestateHostHooks h{};
        h.loaded = [] { g_host.loaded++; };
        h.resume_at = [](uint32_t pc) { g_host.resumed.push_back(pc); };
        savestate_set_host_hooks(&h);
        gpu_set_vblank_callback(count_frame);
    }
    void TearDown() override {
        // The callback goes first, so no late VBlank can note a frame in a history that is being
        // reset.
        gpu_set_vblank_callback(nullptr);
        savestate_set_host_hooks(nullptr);
        psx_rewind_reset_for_tests();
    }

    // A fresh machine running rewind_frames (param 1: a 24-bit display),
    // rewind configured with the given interval.
    void boot(unsigned interval, uint32_t param = 0) {
        std::string err;
        const std::string bios = (tmp.path() / "bios.bin").string();
        // The machine starts from a blank BIOS image written to the test's own directory; the
        // guest program is loaded over it afterwards.
        ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
        cpu = CPUState{};
        qv_guest_boot(bios, &cpu);
        qv_guest_devices_boot();
        ASSERT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program("rewind_frames"), &err)) << err;
        // Written after the program is loaded and before its first frame runs.
        qv_guest_results_mut()->param = param;
        psx_rewind_reset_for_tests();
        psx_rewind_set_enabled(1);
        psx_rewind_set_interval(interval);
        // Configuring comes after the switch and the interval because it sizes the history from
        // the settings it finds.
        psx_rewind_configure(kBios, kEntry);
        ASSERT_TRUE(psx_rewind_enabled());
        // Zeroed last, together with the fresh rewind count, so that the first frame is number 1
        // on both sides.
        g_host.frames = 0;
    }
    // The number is a request, not a promise: tests read g_host.frames afterwards and assert the
    // range they need.
    void run_frames(uint32_t frames) { (void)qv_guest_run(&cpu, frames); }

    std::vector<uint32_t> ticks() const {
        // Oldest first, the order in which the panel lists them.
        std::vector<uint32_t> out;
        for (int i = 0; i < psx_rewind_snap_count(); i++) out.push_back(psx_rewind_snap_tick(i));
        return out;
    }
    std::vector<uint8_t> blob(uint32_t tick) const {
        // Returns the complete container even where the history stores a difference. The buffer
        // comes from malloc and is freed here; a tick that is not held gives an empty vector.
        uint8_t *p = nullptr;
        size_t n = 0;
        if (!psx_rewind_snapshot(tick, &p, &n)) return {};
        std::vector<uint8_t> out(p, p + n);
        std::free(p);
        return out;
    }
    std::vector<uint8_t> save_raw() {
        // Saves the live machine, with cpu.pc as it stands. Making the save also brings the
        // devices up to date, which one test uses for its own sake.
        uint8_t *d = nullptr;
        size_t n = 0;
        EXPECT_TRUE(boot_state_save_buffer_raw(&cpu, kBios, kEntry, &d, &n));
        std::vector<uint8_t> out(d, d + n);
        std::free(d);
        return out;
    }
    // Opens the panel, steps back from the newest and accepts.
    void choose(int back) {
        // Opening selects the newest snapshot, so a negative move goes back in time. Accepting
        // closes the panel but loads nothing yet: the caller must poll.
        ASSERT_EQ(psx_rewind_toggle(), 1);
        psx_rewind_move(-back);
        ASSERT_EQ(psx_rewind_accept(), 1);
        ASSERT_FALSE(psx_rewind_is_open());
    }

    qvtest::TempDir tmp;
    CPUState cpu{};
};

TEST(RewindSettings, TheEnvironmentOverridesThePreferencesAndSnapsToTheSteps) {
    // A null text stands for a variable that is not set, and pref_enabled -1 for a preference
    // never given. The variables win over the preferences, but with none set the preference
    // decides.
    struct Case {
        const char *rewind, *interval, *fmv, *depth;
        int pref_enabled;
        int enabled;
        unsigned want_interval, want_fmv, want_depth;
    };
    // Interval and depth snap to steps: 13 goes to 12, and 10 lies midway between 8 and 12 and
    // takes 8. The movie interval is just limited to 1 to 16, so 9 stays 9 and 40 becomes 16.
    // Negative numbers land at the top of each range: -5 gives 15, -2 gives 16 and a depth of -1
    // gives 200.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, -1, 0, 15, 4, 50},
        {nullptr, nullptr, nullptr, nullptr, 1, 1, 15, 4, 50},
        {"0", nullptr, nullptr, nullptr, 1, 0, 15, 4, 50},
        {"1", "10", nullptr, "125", 0, 1, 8, 4, 100},
        {"1", "0", "0", "3", -1, 1, 1, 1, 50},
        {"1", "-5", "-2", "1000", -1, 1, 15, 16, 200},
        {"1", "13", "9", "175", -1, 1, 12, 9, 150},
        {"", "2", "40", "-1", 1, 1, 1, 16, 200},
    };
    for (const Case &c : cases) {
        qvtest::ScopedEnv e1("PSX_REWIND", c.rewind), e2("PSX_REWIND_INTERVAL", c.interval),
            e3("PSX_REWIND_FMV_INTERVAL", c.fmv), e4("PSX_REWIND_DEPTH", c.depth);
        psx_rewind_reset_for_tests();
        if (c.pref_enabled >= 0) psx_rewind_set_enabled(c.pref_enabled);
        psx_rewind_configure(kBios, kEntry);
        const std::string where = std::string("PSX_REWIND_INTERVAL=") + (c.interval ? c.interval : "(unset)") +
                                  " PSX_REWIND_DEPTH=" + (c.depth ? c.depth : "(unset)");
        EXPECT_EQ(psx_rewind_enabled(), c.enabled) << where;
        EXPECT_EQ(psx_rewind_interval(), c.want_interval) << where;
        EXPECT_EQ(psx_rewind_fmv_interval(), c.want_fmv) << where;
        EXPECT_EQ(psx_rewind_depth(), c.want_depth) << where;
        // Switched off, the ring has no depth at all, while psx_rewind_depth() still reports the
        // setting.
        EXPECT_EQ(rbe_snap_ring_depth(psx_rewind_ring()), c.enabled ? c.want_depth : 0u) << where;
        EXPECT_EQ(psx_rewind_active(), c.enabled) << where;
    }
    psx_rewind_reset_for_tests();
}

TEST(RewindSettings, PreferencesSnapToTheNearestStepTiesToTheSmaller) {
    // No configure call is needed: the setters snap at once. 6 lies between 4 and 8 and takes 4,
    // 14 is nearer to 15 than to 12, and 75 falls to 50 while 76 rises to 100.
    const struct {
        unsigned interval, want_interval, depth, want_depth;
    } cases[] = {{0, 1, 0, 50}, {2, 1, 75, 50}, {3, 4, 76, 100}, {6, 4, 125, 100}, {10, 8, 126, 150}, {14, 15, 999, 200}};
    for (const auto &c : cases) {
        psx_rewind_reset_for_tests();
        psx_rewind_set_interval(c.interval);
        psx_rewind_set_depth(c.depth);
        EXPECT_EQ(psx_rewind_interval(), c.want_interval) << c.interval;
        EXPECT_EQ(psx_rewind_depth(), c.want_depth) << c.depth;
    }
    psx_rewind_reset_for_tests();
}

TEST_F(Rewind, CapturesComeAtOnceThenEveryIntervalOrEveryMovieIntervalOnA24BitDisplay) {
    // With step 15 the ticks are 1, 16, 31 and so on; with the movie interval of 4 they are 1, 5,
    // 9. The first capture does not wait for an interval to pass.
    const struct {
        uint32_t param;
        unsigned step;
    } cases[] = {{0, 15}, {1, 4}};
    for (const auto &c : cases) {
        boot(15, c.param);
        run_frames(50);
        ASSERT_GE(g_host.frames, 40u);
        std::vector<uint32_t> want;
        for (uint32_t t = 1; t <= g_host.frames; t += c.step) want.push_back(t);
        EXPECT_EQ(ticks(), want) << "24-bit display: " << c.param;
        EXPECT_EQ(rbe_snap_ring_count(psx_rewind_ring()), want.size());
        // With the panel closed the selection follows the newest snapshot.
        EXPECT_EQ(psx_rewind_selected(), int(want.size()) - 1);
    }
}

TEST_F(Rewind, TheHistoryKeepsItsDepthDroppingTheOldestAndSnapshotsHoldOnlyTheirBytes) {
    boot(1);
    // A depth raised after configure waits for the next configure: the
    // lists keep the size they were given.
    psx_rewind_set_depth(200);
    run_frames(58);
    // More than 51 frames at interval 1 overfill a depth of 50, so at least two snapshots were
    // dropped. After 58 frames, ticks 9 to 58 would remain.
    ASSERT_GT(g_host.frames, 51u);
    EXPECT_EQ(psx_rewind_snap_count(), 50);
    EXPECT_EQ(psx_rewind_snap_tick(0), g_host.frames - 49);
    EXPECT_EQ(psx_rewind_snap_tick(49), g_host.frames);
    EXPECT_EQ(psx_rewind_selected(), 49);
    const RbeSnapRing *ring = psx_rewind_ring();
    EXPECT_EQ(rbe_snap_ring_depth(ring), 50u);
    EXPECT_EQ(rbe_snap_ring_count(ring), 50u);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring), g_host.frames - 49);
    uint64_t size = 0;
    // The peek hands out the ring's own bytes, so they are not freed here.
    const uint8_t *b = rbe_snap_ring_peek(ring, g_host.frames, &size);
    ASSERT_NE(b, nullptr);
    EXPECT_LT(size, 8u << 20);
    // The block the allocator really set aside may exceed the snapshot by less than a page, so a
    // snapshot left in an oversized work buffer fails. The cast is there because the glibc call
    // takes a non-const pointer.
    EXPECT_LT(malloc_usable_size(const_cast<uint8_t *>(b)), size + 4096);

    // Configuring again applies the waiting depth of 200 and starts an empty history.
    psx_rewind_configure(kBios, kEntry);
    EXPECT_EQ(rbe_snap_ring_depth(psx_rewind_ring()), 200u);
    EXPECT_EQ(psx_rewind_snap_count(), 0);
}

TEST_F(Rewind, LoadingASnapshotDropsTheNewerOnesAndRestoresItsMachine) {
    boot(15);
    run_frames(160);
    // Between 151 and 165 frames the newest snapshot is 151 and there are eleven in all, so two
    // steps back is 121.
    ASSERT_GE(g_host.frames, 151u);
    ASSERT_LT(g_host.frames, 166u);
    ASSERT_EQ(psx_rewind_snap_tick(psx_rewind_snap_count() - 1), 151u);
    // Copied out before the load, as the comparison needs the bytes from before the machine
    // changed.
    const std::vector<uint8_t> f121 = blob(121);
    ASSERT_FALSE(f121.empty());

    choose(2);
    psx_rewind_poll(&cpu, kResumeHint);
    ASSERT_EQ(g_host.loaded, 1);
    ASSERT_EQ(g_host.resumed.size(), 1u);
    // The host is told to resume at the restored pc, not at the hint passed to the poll.
    EXPECT_EQ(g_host.resumed[0], cpu.pc);
    EXPECT_EQ(save_raw(), f121) << "the machine is the one captured at frame 121";
    const std::vector<uint32_t> kept = {1, 16, 31, 46, 61, 76, 91, 106, 121};
    EXPECT_EQ(ticks(), kept);
    EXPECT_FALSE(rbe_snap_ring_has(psx_rewind_ring(), 136));
    EXPECT_FALSE(rbe_snap_ring_has(psx_rewind_ring(), 151));
    EXPECT_EQ(rbe_snap_ring_count(psx_rewind_ring()), kept.size());
    EXPECT_EQ(psx_rewind_selected(), 8);

    // The game goes on from the loaded frame: the next snapshot is 121 + 15.
    g_host.frames = 121;
    run_frames(17);
    ASSERT_GE(g_host.frames, 136u);
    EXPECT_EQ(psx_rewind_snap_tick(psx_rewind_snap_count() - 1), 136u);
}

// The sections in which two containers differ, as "tag@byte" words.
std::string differing_sections(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want) {
    // The section positions are taken from the wanted container, so with unequal sizes they could
    // reach past the other one.
    if (got.size() != want.size()) return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    std::string out;
    if (!std::equal(got.begin(), got.begin() + 36, want.begin())) out += "header ";
    for (const SectionView &v : sections_of(want))
        for (uint64_t i = 0; i < 16 + v.len; i++)
            if (got[v.head + i] != want[v.head + i]) {
                // Offsets count from the section's 16-byte head, so below 16 the head itself
                // differs. One entry a section is enough to find the place.
                out += std::to_string(v.tag) + "@" + std::to_string(i) + " ";
                break;
            }
    return out;
}

// The history keeps most snapshots as differences; each must come back as
// the very container a whole save made at its capture, across a change of
// the container's size, evictions, a load and the captures after it.
TEST_F(Rewind, EverySnapshotComesBackByteForByteAsTheWholeSaveOfItsFrame) {
    boot(1);
    gpu_set_vblank_callback(nullptr); // captures only where the test makes them
    std::map<uint32_t, std::vector<uint8_t>> want;
    // One frame is run and noted, and the poll makes the capture. Nothing runs between it and the
    // whole save, so both see the same machine. The save works on a copy whose pc is the resolved
    // resume address, leaving the running cpu untouched.
    auto step = [&] {
        run_frames(1);
        psx_rewind_note_frame();
        psx_rewind_poll(&cpu, kResumeHint);
        CPUState copy = cpu;
        copy.pc = savestate_resolve_resume_pc(&cpu, kResumeHint);
        uint8_t *d = nullptr;
        size_t n = 0;
        ASSERT_TRUE(boot_state_save_buffer_raw(&copy, kBios, kEntry, &d, &n));
        // Keyed by tick, so after a load the frames that are played again replace their old
        // entries.
        want[psx_rewind_snap_tick(psx_rewind_snap_count() - 1)].assign(d, d + n);
        std::free(d);
    };
    auto check_all = [&](const char *when) {
        uint64_t kept = 0, whole = 0;
        for (uint32_t t : ticks()) {
            ASSERT_TRUE(want.count(t)) << when << ": F" << t;
            const std::vector<uint8_t> got = blob(t);
            EXPECT_TRUE(got == want[t]) << when << ": F" << t << " differs in " << differing_sections(got, want[t]);
            // The peek gives the size as stored, while blob() above returned the rebuilt
            // container; the ratio of the two sums shows whether differences are really kept.
            uint64_t n = 0;
            (void)rbe_snap_ring_peek(psx_rewind_ring(), t, &n);
            kept += n;
            whole += want[t].size();
        }
        EXPECT_LT(kept, whole / 4) << when << ": the history holds differences, not whole states";
    };
    for (int i = 0; i < 30; i++) step();
    // Another disc: the container grows by its identity.
    boot_state_set_disc_identity("SLUS-00000");
    // 30 captures without the identity and 40 with it, at a depth of 50, leave ticks 21 to 70. The
    // change of size thus lies inside the history, and 20 evictions have taken snapshots that
    // later ones may have been built on.
    for (int i = 0; i < 40; i++) step();
    ASSERT_EQ(psx_rewind_snap_count(), 50);
    ASSERT_NE(want.begin()->second.size(), want.rbegin()->second.size());
    check_all("after 70 captures");

    const uint32_t back = psx_rewind_snap_tick(8); // before the disc identity
    // Index 8 is tick 29, saved without an identity. It is removed again so that the save after
    // the load has the same layout.
    boot_state_set_disc_identity(nullptr);
    // From index 49, 41 steps back reach index 8.
    choose(41);
    psx_rewind_poll(&cpu, kResumeHint);
    ASSERT_EQ(g_host.loaded, 1);
    ASSERT_EQ(psx_rewind_snap_tick(psx_rewind_snap_count() - 1), back);
    const std::vector<uint8_t> now = save_raw();
    EXPECT_TRUE(now == want[back]) << "the loaded machine differs in " << differing_sections(now, want[back]);
    check_all("after the load");

    g_host.frames = back;
    for (int i = 0; i < 20; i++) step();
    check_all("after 20 more captures");
}

TEST_F(Rewind, ARefusedLoadKeepsTheRunningMachineAndAFailedRestoreStopsTheSession) {
    boot(15);
    run_frames(20);
    ASSERT_EQ(ticks(), (std::vector<uint32_t>{1, 16}));
    (void)save_raw(); // the devices caught up, as the backup capture does
    // Taken after the save, because a hash from before it could differ merely by the devices
    // catching up.
    const uint64_t before = machine_hash(cpu);

    boot_state_test_seams()->fail_apply_tag = 10;
    // One refusal hits the chosen snapshot, and the backup then applies. The running machine, the
    // history and the host records must all look as if nothing was asked.
    boot_state_test_seams()->fail_apply_count = 1;
    choose(1);
    psx_rewind_poll(&cpu, kResumeHint);
    EXPECT_EQ(g_host.loaded, 0);
    EXPECT_TRUE(g_host.resumed.empty());
    EXPECT_EQ(machine_hash(cpu), before);
    EXPECT_EQ(ticks(), (std::vector<uint32_t>{1, 16}));

    // The snapshot and then the backup refuse: the machine is gone.
    boot_state_test_seams()->fail_apply_tag = 10;
    boot_state_test_seams()->fail_apply_count = 2;
    choose(1);
    const auto stop = qvtest::catch_fatal([&] { psx_rewind_poll(&cpu, kResumeHint); });
    ASSERT_TRUE(stop.has_value());
    // The blank after F1 keeps F16 from matching.
    EXPECT_NE(stop->message.find("F1 "), std::string::npos) << stop->message;
    EXPECT_NE(stop->message.find("section 10"), std::string::npos) << stop->message;
    // The seams are global, so they are cleared for the tests that follow.
    boot_state_test_seams()->fail_apply_tag = 0;
    boot_state_test_seams()->fail_apply_count = 0;
}

TEST_F(Rewind, HeldNavigationStepsAt280MsThenEvery70AndCancelWithAcceptCloses) {
    boot(1);
    run_frames(12);
    // The table goes four steps back, so the history must be long enough not to stop the selection
    // at its old end.
    ASSERT_GE(psx_rewind_snap_count(), 10);
    const int newest = psx_rewind_snap_count() - 1;
    // Left is already held when the panel opens: it must not act.
    ASSERT_EQ(psx_rewind_toggle(), 1);
    ASSERT_EQ(psx_rewind_selected(), newest);
    // A press acts on its edge, and the repeat clock starts there: the left edge at 2000 repeats
    // at 2280, 2350 and 2420. The right edge at 2422 first repeats at 2702, so 2700 must still do
    // nothing. A key held since before opening has to be let go first.
    const struct {
        uint32_t now;
        int left, right, accept, cancel;
        int back; // steps back from the newest afterwards
    } steps[] = {
        {1000, 1, 0, 0, 0, 0}, {1300, 1, 0, 0, 0, 0}, {1310, 0, 0, 0, 0, 0}, // held at opening
        {2000, 1, 0, 0, 0, 1},                                              // edge
        {2279, 1, 0, 0, 0, 1}, {2280, 1, 0, 0, 0, 2},                       // first repeat at 280
        {2349, 1, 0, 0, 0, 2}, {2350, 1, 0, 0, 0, 3}, {2420, 1, 0, 0, 0, 4}, // then every 70
        {2421, 0, 0, 0, 0, 4}, {2422, 0, 1, 0, 0, 3},                       // right edge
        {2700, 0, 1, 0, 0, 3}, {2702, 0, 1, 0, 0, 2},                       // repeats from its own edge
    };
    for (const auto &s : steps) {
        psx_rewind_nav_held(s.left, s.right, s.accept, s.cancel, s.now);
        EXPECT_EQ(psx_rewind_selected(), newest - s.back) << "at " << s.now << " ms";
        EXPECT_TRUE(psx_rewind_is_open()) << "at " << s.now << " ms";
    }
    psx_rewind_nav_held(0, 0, 1, 1, 2800);
    EXPECT_FALSE(psx_rewind_is_open());
    psx_rewind_poll(&cpu, kResumeHint);
    EXPECT_EQ(g_host.loaded, 0) << "cancel wins over accept";
    EXPECT_EQ(psx_rewind_snap_count(), newest + 1);
}

// The panel's text as the overlay font draws it, on a plain background.
std::vector<uint32_t> text_alone(const char *text, uint32_t color, int w) {
    // The fill is the panel's background colour, so a cut from the panel can match exactly. The
    // font is 8 pixels wide: w must be 8 times the text's length.
    std::vector<uint32_t> px(size_t(w) * 8, 0xE0101218u);
    overlay_font8_draw_text(px.data(), w, 8, 0, 0, text, color);
    return px;
}
std::vector<uint32_t> panel_cut(const uint32_t *panel, int x, int y, int w) {
    // Eight rows, the height of a text line, from a panel 640 pixels wide.
    std::vector<uint32_t> out;
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < w; c++) out.push_back(panel[(y + r) * 640 + x + c]);
    return out;
}

TEST_F(Rewind, ThePanelSlidesInAndShowsTheSelectionOrThatThereIsNoneYet) {
    boot(15);
    const uint32_t *px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(psx_rewind_accept(), 0) << "nothing to load";
    EXPECT_TRUE(psx_rewind_is_open());
    // The first tick after opening starts the slide, which takes 180 ms and slows towards its end:
    // halfway, at 90 ms, it stands at 1 - 0.5 * 0.5 = 0.75.
    psx_rewind_present_tick(5000);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
    psx_rewind_present_tick(5090);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.75f);
    psx_rewind_present_tick(5180);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 1.0f);
    EXPECT_TRUE(psx_rewind_needs_present());
    ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 176);
    EXPECT_EQ(panel_cut(px, 120, 8, 128), text_alone("NO SNAPSHOTS YET", 0xFF888888u, 128));
    EXPECT_EQ(panel_cut(px, 12, 8, 48), text_alone("REWIND", 0xFFFFD24Du, 48));
    EXPECT_EQ(panel_cut(px, 512, 159, 56), text_alone("F8 MENU", 0xFFAAAAAAu, 56));
    EXPECT_EQ(psx_rewind_cancel(), 1);

    run_frames(20);
    ASSERT_EQ(ticks(), (std::vector<uint32_t>{1, 16}));
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_present_tick(9000);
    psx_rewind_present_tick(9180);
    ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    // The text gives the position, the count and the frame of the selected snapshot.
    EXPECT_EQ(panel_cut(px, 120, 8, 88), text_alone("2 / 2   F16", 0xFFE8E8E8u, 88));
    // The selected thumbnail at x 260 with its gold frame; the older one
    // 106 to the left, smaller.
    EXPECT_EQ(px[17 * 640 + 257], 0xFFFFD24Du);
    EXPECT_EQ(px[(20 + 90 + 2) * 640 + 260 + 120 + 2], 0xFFFFD24Du);
    // The older thumbnail starts at 260 - 106 = 154, so x 153 is its grey frame.
    EXPECT_EQ(px[27 * 640 + 153], 0xFF3A3A3Au);
    // The picture is opaque, unlike the panel's background with its alpha of E0.
    EXPECT_EQ(px[20 * 640 + 260] >> 24, 0xFFu);

    psx_rewind_toggle();
    // Sliding out is timed the same way, from the first tick after closing. Until it ends the
    // panel still needs frames.
    psx_rewind_present_tick(9200);
    psx_rewind_present_tick(9380);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
    EXPECT_FALSE(psx_rewind_needs_present());
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
}

TEST_F(Rewind, TheTitleBlockStopsCountingAndClosesThePanel) {
    boot(1);
    run_frames(5);
    const int count = psx_rewind_snap_count();
    ASSERT_GT(count, 2);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // Blocking closes an open panel by itself, and toggling cannot open it again while the block
    // lasts.
    EXPECT_EQ(psx_rewind_set_title_blocked(1), 1);
    EXPECT_FALSE(psx_rewind_is_open());
    EXPECT_EQ(psx_rewind_toggle(), 0);
    run_frames(5);
    EXPECT_EQ(psx_rewind_snap_count(), count);
    // Unblocking leaves the old history in place; it goes with the explicit discard, which returns
    // how many snapshots it dropped.
    psx_rewind_set_title_blocked(0);
    EXPECT_EQ(psx_rewind_discard_history(), count);
    EXPECT_EQ(psx_rewind_snap_count(), 0);
    EXPECT_EQ(rbe_snap_ring_count(psx_rewind_ring()), 0u);
    run_frames(2);
    EXPECT_GT(psx_rewind_snap_count(), 0) << "a capture follows at once after the discard";
}

} // namespace
