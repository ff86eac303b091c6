// The disc tray over a fake roster (results, origins, the log, rewind and
// the host hook), the automatic change, the fallback "Game menu" driven by
// its input codes, and pixel probes of the save-state menu image whose
// expected values follow its layout rules and the overlay font.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "savestate/host_menus.h"
#include "savestate/host_menus_seam.h"
#include "savestate/overlay_font.h"
#include "savestate/runtime_ui.h"

namespace {

// The state behind the fake ports: tests set the drive's conditions here, and the lambdas in
// install_fakes() read them and count the calls made.
struct FakeDrive {
    int count = 1, selected = 1;
    std::vector<int> unopenable; // discs whose image cannot be opened
    int reinserts = 0, discards = 0, netplay = 0;
    // Indexed by disc number; entry 0 is a filler because discs count from 1.
    std::vector<std::string> paths = {"", "a.cue", "b.cue", "c.cue"};
    std::vector<int> thumbs;       // slots with a whole thumbnail
    // One entry per slot, 12 in all; 0 stands for a slot with no save.
    std::vector<int64_t> mtimes = std::vector<int64_t>(12, 0);
};
// It sits at namespace scope so that the port lambdas can reach it without capturing anything.
FakeDrive g;

struct Hooked {
    int calls = 0, disc = 0;
    std::string path;
} g_hook;

// ctx is the g_hook address registered in SetUp(). The path is copied, so the record does not
// depend on how long the caller's string lives.
void hook(void *ctx, int disc, const char *path) {
    auto *h = static_cast<Hooked *>(ctx);
    h->calls++;
    h->disc = disc;
    h->path = path ? path : "";
}

void install_fakes() {
    HostMenusPorts &p = host_menus_ports();
    p.roster_count = [] { return g.count; };
    p.roster_selected = [] { return g.selected; };
    p.roster_path = [](int d) { return d >= 1 && d <= 3 ? g.paths[size_t(d)].c_str() : nullptr; };
    p.roster_select = [](int d) {
        // A failed open leaves the drive empty, not on the old disc, so tests that go on after a
        // failure have to set g.selected again.
        for (int u : g.unopenable)
            if (u == d) {
                g.selected = 0;
                return 0;
            }
        g.selected = d;
        return 1;
    };
    p.force_reinsert = [] { g.reinserts++; };
    p.netplay_active = [] { return g.netplay; };
    p.rewind_discard = [] {
        g.discards++;
        // An arbitrary marker: a log entry whose discarded field is 7 must have taken it from this
        // port.
        return 7;
    };
    p.guest_cycles = [] { return uint64_t(123456); };
    p.read_thumb = [](int slot, uint32_t *px, int w, int h) {
        for (int s : g.thumbs)
            if (s == slot) {
                // The pattern repeats every 50 pixels, and its largest factor, 49, gives channels
                // 49, 98 and 147, so none carries into the next. Alpha stays 0, which lets the
                // picker test see that the menu makes the thumbnail opaque.
                for (int i = 0; i < w * h; i++) px[i] = 0x00010203u * uint32_t(i % 50);
                return 1;
            }
        return 0;
    };
    p.slot_mtime = [](int slot, int64_t *out) {
        if (!g.mtimes[size_t(slot)]) return 0;
        *out = g.mtimes[size_t(slot)];
        return 1;
    };
}

class HostMenus : public testing::Test {
  protected:
    // The reset comes first so that it cannot undo the ports and the hook installed after it.
    void SetUp() override {
        host_menus_reset_for_tests();
        g = FakeDrive{};
        g_hook = Hooked{};
        install_fakes();
        psx_disc_tray_set_host_hook(hook, &g_hook);
    }
    void TearDown() override { host_menus_reset_for_tests(); }
    // The log call returns the total number of attempts, not the number kept, so the newest entry
    // is at (n - 1) modulo the ring size: after 33 attempts that is index 0. An empty log gives a
    // zeroed entry.
    static DiscTrayLogEntry last() {
        const DiscTrayLogEntry *log = nullptr;
        const uint64_t n = psx_disc_tray_log(&log);
        return n ? log[(n - 1) % PSX_DISC_TRAY_LOG_SIZE] : DiscTrayLogEntry{};
    }
};

TEST_F(HostMenus, ACycleAnswersByTheRosterAndLogsEveryAttempt) {
    // The first group of fields sets up the drive, then come the request and its result, the discs
    // to be logged, and the number of re-inserts, rewind discards and hook calls expected.
    struct Case {
        const char *what;
        int count, selected, netplay;
        std::vector<int> unopenable;
        int disc, origin;
        int result;
        uint32_t previous, mounted;
        int reinserts, discards, hooked;
    };
    // Disc 0 asks for a re-insert of the current disc. With a single disc there is no roster, so
    // the log shows 0 for both discs, and netplay is refused even for a re-insert. Asking for the
    // mounted disc succeeds without touching anything. A real change discards the rewind history
    // and calls the hook. A failed open has already discarded the history, but it logs 0 as
    // mounted and does not call the hook.
    const Case cases[] = {
        {"single disc, re-insert", 1, 1, 0, {}, 0, 2, 0, 0, 0, 1, 0, 0},
        {"single disc, another disc", 1, 1, 0, {}, 2, 1, 1, 0, 0, 0, 0, 0},
        {"single disc, netplay", 1, 1, 1, {}, 0, 2, 3, 0, 0, 0, 0, 0},
        {"disc 3 of 2", 2, 1, 0, {}, 3, 1, 2, 1, 1, 0, 0, 0},
        {"below 0", 2, 2, 0, {}, -1, 3, 2, 2, 2, 0, 0, 0},
        {"netplay", 2, 1, 1, {}, 2, 1, 3, 1, 1, 0, 0, 0},
        {"re-insert in a roster", 2, 2, 0, {}, 0, 4, 0, 2, 2, 1, 0, 0},
        {"the same disc again", 2, 1, 0, {}, 1, 1, 0, 1, 1, 0, 0, 0},
        {"another disc", 3, 1, 0, {}, 3, 5, 0, 1, 3, 0, 1, 1},
        {"an image that cannot be opened", 2, 1, 0, {2}, 2, 1, 4, 1, 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g.count = c.count;
        g.selected = c.selected;
        g.netplay = c.netplay;
        g.unopenable = c.unopenable;
        // The counters restart for each case, while the log keeps growing; last() still finds the
        // entry of the case at hand.
        g.reinserts = g.discards = 0;
        g_hook = Hooked{};
        EXPECT_EQ(psx_disc_tray_cycle(c.disc, c.origin), c.result);
        const DiscTrayLogEntry e = last();
        EXPECT_EQ(e.origin, uint32_t(c.origin));
        // The request is logged as given, so -1 appears as 0xFFFFFFFF.
        EXPECT_EQ(e.requested, uint32_t(c.disc));
        EXPECT_EQ(e.previous, c.previous);
        EXPECT_EQ(e.mounted, c.mounted);
        EXPECT_EQ(e.result, uint32_t(c.result));
        EXPECT_EQ(e.discarded, c.discards ? 7u : 0u);
        EXPECT_EQ(e.cycle, 123456u);
        EXPECT_EQ(g.reinserts, c.reinserts);
        EXPECT_EQ(g.discards, c.discards);
        EXPECT_EQ(g_hook.calls, c.hooked);
        if (c.hooked) {
            EXPECT_EQ(g_hook.disc, 3);
            EXPECT_EQ(g_hook.path, "c.cue");
        }
    }
    EXPECT_STREQ(psx_disc_tray_result_name(1), "no_roster");
    EXPECT_STREQ(psx_disc_tray_result_name(4), "open_failed");
    // Codes outside the known range, such as result 5 or origin 0, get a name instead of a null
    // pointer.
    EXPECT_STREQ(psx_disc_tray_result_name(5), "unknown");
    EXPECT_STREQ(psx_disc_tray_origin_name(6), "auto");
    EXPECT_STREQ(psx_disc_tray_origin_name(0), "unknown");
    EXPECT_STREQ(psx_disc_tray_origin_name(2), "hotkey_reinsert");
}

TEST_F(HostMenus, TheLogKeepsTheLast32AttemptsAndCountsThemAll) {
    // Even attempts re-insert and odd ones ask for disc 2, which a single-disc drive answers with
    // result 1. Sequence numbers start at 0, so the 33rd attempt carries 32 and lands on entry 0,
    // while entry 1 still holds the second attempt.
    for (int i = 0; i < 33; i++) psx_disc_tray_cycle(i % 2 ? 2 : 0, 2);
    const DiscTrayLogEntry *log = nullptr;
    EXPECT_EQ(psx_disc_tray_log(&log), 33u);
    EXPECT_EQ(log[0].sequence, 32u) << "the 33rd entry took the first one's place";
    EXPECT_EQ(log[0].requested, 0u);
    EXPECT_EQ(log[1].sequence, 1u);
    EXPECT_EQ(log[1].result, 1u);
}

TEST_F(HostMenus, AnAutomaticChangeTriesEachRequestedDiscOnce) {
    g.count = 2;
    g.selected = 1;
    g.unopenable = {2};
    // The failed open leaves the fake drive empty, so the next poll cannot be turned down for
    // having disc 2 mounted; only the remembered attempt explains its -1.
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), PSX_DISC_TRAY_OPEN_FAILED);
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), -1) << "asked again: not tried again";
    g.selected = 1;
    // Nothing is mounted here, but the request for another disc ends the memory of disc 2, which
    // is why the later poll for it goes ahead.
    EXPECT_EQ(psx_disc_tray_auto_poll(1, 1), -1) << "already in the drive";
    g.unopenable.clear();
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), PSX_DISC_TRAY_OK) << "a new request after another disc";
    EXPECT_EQ(last().origin, uint32_t(PSX_DISC_TRAY_ORIGIN_AUTO));
    EXPECT_EQ(psx_disc_tray_auto_poll(3, 0), -1) << "not allowed";
    EXPECT_EQ(psx_disc_tray_auto_poll(0, 1), -1);
    // Disc 1 is put back by hand. After the two declined polls above, disc 2 counts as a new
    // request once more.
    g.selected = 1;
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), PSX_DISC_TRAY_OK);
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), -1);
    psx_disc_tray_reset_session();
    g.selected = 1;
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), PSX_DISC_TRAY_OK) << "a new session forgets the attempt";
    // Only the four polls that reached the tray are logged, not those answered with -1. The
    // session reset keeps the log, and a null pointer asks for the count alone.
    EXPECT_EQ(psx_disc_tray_log(nullptr), 4u);
}

TEST_F(HostMenus, TheGameMenuChangesTheDiscThroughItsInputCodes) {
    psx_runtime_menu_init();
    EXPECT_EQ(psx_runtime_menu_model(), nullptr) << "a single disc has no menu";
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    g.count = 3;
    g.selected = 2;
    // The menu is built from the roster at init, so it has to run again once the drive has three
    // discs.
    psx_runtime_menu_init();
    ASSERT_NE(psx_runtime_menu_model(), nullptr);
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
    RecompRuntimeUiRow row;
    // The page list: Disc, Game; the menu's header says what is mounted.
    ASSERT_EQ(recomp_runtime_ui_view_row(psx_runtime_menu_model(), 0, &row), 1);
    EXPECT_STREQ(row.label, "Disc");
    // Code 6 enters or activates a row, 5 raises the value (here from disc 2 to 3) and 3 moves to
    // the next row. The second argument marks a held key.
    psx_runtime_menu_input(6, 0); // into Disc
    psx_runtime_menu_input(5, 0); // disc 3
    psx_runtime_menu_input(5, 1); // held: stays at 3
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 3);
    ASSERT_EQ(recomp_runtime_ui_view_row(psx_runtime_menu_model(), 0, &row), 1);
    EXPECT_STREQ(row.value, "3");
    psx_runtime_menu_input(3, 0);
    psx_runtime_menu_input(9, 0); // ignored
    psx_runtime_menu_input(6, 0); // Insert disc and resume
    // A successful insert closes the menu by itself; the failures below leave it open.
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    EXPECT_EQ(g.selected, 3);
    EXPECT_EQ(g_hook.disc, 3);
    EXPECT_EQ(last().origin, uint32_t(PSX_DISC_TRAY_ORIGIN_MENU));

    // Failures keep the menu open with their text.
    struct Case {
        const char *what;
        std::vector<int> unopenable;
        int netplay;
        const char *status;
    };
    const Case cases[] = {
        {"an image that cannot be opened", {1}, 0, "Could not open that disc. Check its image files and try again."},
        {"netplay began", {}, 1, "Disc changes are unavailable in this game mode."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The failed open of the first case empties the fake drive, so disc 3 is mounted again
        // before each case.
        g.selected = 3;
        g.netplay = 0;
        ASSERT_EQ(psx_runtime_menu_open(), 1);
        EXPECT_EQ(psx_runtime_menu_select_disc(1), 1);
        EXPECT_EQ(psx_runtime_menu_select_disc(4), 0);
        // The obstacle is set only after the menu is open and disc 1 is chosen, so it is the
        // insert that meets it.
        g.unopenable = c.unopenable;
        g.netplay = c.netplay;
        EXPECT_EQ(psx_runtime_menu_insert(), 0);
        EXPECT_EQ(psx_runtime_menu_is_open(), 1);
        EXPECT_EQ(recomp_runtime_ui_status(psx_runtime_menu_model(), nullptr), std::string(c.status)) << "whole";
        const uint32_t *px = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(psx_host_menu_overlay_image(&px, &w, &h), 1);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        // The image's ground under the default backdrop (alpha 130).
        EXPECT_EQ(px[0], 0xFF070A0Du);
        // The menu is still open after a failure and has to be closed before the next case opens
        // it.
        psx_runtime_menu_close();
        g.netplay = 0;
        g.unopenable.clear();
    }
    g.selected = 0;
    EXPECT_EQ(psx_runtime_menu_open(), 1);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 1) << "with no disc mounted, disc 1 is offered";
    // Turning the fallback off closes a menu that is already open and also refuses to open it
    // again.
    psx_runtime_menu_set_fallback_enabled(0);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    const uint32_t *px = nullptr;
    // The sizes start at -1 so that a 0 afterwards proves the call wrote it.
    int w = -1, h = -1;
    EXPECT_EQ(psx_host_menu_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
}

// ---- the save-state menu image ----

constexpr uint32_t kGold = 0xFFFFD24Du, kRowText = 0xFFE2E5EBu, kGrey = 0xFF707887u, kRange = 0xFF7F8796u;

// A view of the menu's own pixels, which it neither copies nor frees; tests call shown() again
// after a change instead of relying on an earlier view.
struct Shown {
    const uint32_t *px = nullptr;
    int w = 0, h = 0;
    // Rows follow each other without padding, so the stride equals the width.
    uint32_t at(int x, int y) const { return px[y * w + x]; }
    // The text is drawn at (x, y) in colour c: every lit font bit is c and
    // no unlit one is.
    bool text_at(int x, int y, const char *s, uint32_t c) const {
        for (; *s; s++, x += 8) {
            // This g is the glyph and hides the fake drive inside the function.
            const uint8_t *g = overlay_font8_glyph(*s);
            for (int r = 0; r < 8; r++)
                for (int b = 0; b < 8; b++)
                    if (((g[r] >> b) & 1) != (at(x + b, y + r) == c)) return false;
        }
        return true;
    }
};

// Requires the menu to be open. Tests also call it for its effect alone, to have the image brought
// up to date before they read the redraw counter.
Shown shown() {
    Shown s;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&s.px, &s.w, &s.h), 1);
    return s;
}

TEST_F(HostMenus, TheSlotPickerShowsThreeSlotsAroundTheSelection) {
    // The ports count slots from 0, so thumbnail 1 belongs to "SLOT 02" and mtime 0 to "SLOT 01".
    g.thumbs = {1};
    g.mtimes[0] = 1700000000;
    const uint32_t *px = nullptr;
    int w = -1, h = -1;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0) << "closed";
    EXPECT_EQ(px, nullptr);
    struct Case {
        int selected;
        const char *range;
        int row; // the selected one
    };
    // The window of three stays within the 12 slots: selections 0 and 1 both show 01-03 with the
    // mark on a different row, and selection 11 shows 10-12 with the mark on the last row.
    for (const Case &c : {Case{0, "01-03 / 12", 0}, Case{1, "01-03 / 12", 1}, Case{11, "10-12 / 12", 2}}) {
        SCOPED_TRACE(c.selected);
        EXPECT_EQ(psx_savestate_menu_set_state(1, c.selected), 1);
        const Shown s = shown();
        ASSERT_EQ(s.w, 640);
        ASSERT_EQ(s.h, 480);
        EXPECT_TRUE(s.text_at(24, 42, c.range, kRange));
        // Row i's frame starts at 58 + 114 * i; its texts are read at fixed
        // offsets from 114 * i (label + 76, SELECT + 140), as the picker lays them out.
        for (int i = 0; i < 3; i++) {
            const bool sel = i == c.row;
            EXPECT_EQ(s.at(24, 58 + 114 * i) == kGold, sel) << "row " << i;
            char slot[32];
            std::snprintf(slot, sizeof slot, "SLOT %02d", (c.selected == 11 ? 9 : 0) + i + 1);
            EXPECT_TRUE(s.text_at(46, 114 * i + 76, slot, sel ? kGold : kRowText)) << slot;
            // SELECT must be drawn on the selected row and be absent from the other two.
            EXPECT_EQ(s.text_at(524, 114 * i + 140, "SELECT", kGold), sel);
        }
    }
    // Slots 1..3: a saved slot shows its local time, the others NEW SLOT;
    // slot 2 has a thumbnail, the others the NEW box.
    psx_savestate_menu_set_state(1, 1);
    const Shown s = shown();
    std::time_t t = 1700000000;
    std::tm local{};
    // The expected stamp goes through the same local time conversion, so the test holds in any
    // time zone.
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &local);
    EXPECT_TRUE(s.text_at(306, 100, stamp, 0xFFB2B8C2u));
    // Slot 2 is the selected row here, hence white; the texts of the rows around it use the dimmer
    // grey.
    EXPECT_TRUE(s.text_at(306, 114 + 100, "NEW SLOT", 0xFFFFFFFFu));
    EXPECT_TRUE(s.text_at(306, 228 + 100, "NEW SLOT", 0xFFB2B8C2u));
    // The thumbnail box: nearest samples of 128 x 96 in 136 x 102, opaque.
    const int bx = 140, by = 58 + 114 + 3;
    for (int y : {0, 50, 101})
        for (int x : {0, 67, 135}) {
            // Scaling truncates: at x 67, y 50 the source is column 63 of row 47, index 6079, and
            // 6079 % 50 is 29, giving 0xFF1D3A57. The corner at 135, 101 maps to column 127 of row
            // 95, the last sample.
            const int src = (y * 96 / 102) * 128 + x * 128 / 136;
            EXPECT_EQ(s.at(bx + x, by + y), 0xFF000000u | (0x00010203u * uint32_t(src % 50)));
        }
    // Slot 1 has a save but no thumbnail, so it shows its time next to the NEW box.
    EXPECT_EQ(s.at(bx + 10, 58 + 3 + 10), 0xFF242A35u) << "the NEW box of slot 1";
    EXPECT_TRUE(s.text_at(156, 432, "LOAD", kRowText));
    EXPECT_TRUE(s.text_at(254, 432, "SAVE", kRowText));
}

TEST_F(HostMenus, AReasonGreysLoadAndSaveAndRedrawsOnlyWhenItChanges) {
    psx_savestate_menu_set_state(1, 0);
    // The first image is drawn here, so that the baseline taken next does not include it.
    shown();
    const uint64_t first = host_menus_savestate_redraws();
    shown();
    EXPECT_EQ(host_menus_savestate_redraws(), first) << "nothing changed";
    psx_savestate_menu_set_unavailable("SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE");
    Shown s = shown();
    EXPECT_EQ(host_menus_savestate_redraws(), first + 1);
    EXPECT_TRUE(s.text_at(156, 432, "LOAD", kGrey));
    EXPECT_TRUE(s.text_at(254, 432, "SAVE", kGrey));
    EXPECT_TRUE(s.text_at(32, 454, "SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE", kGold));
    int open = 0, slot = -1, blocked = 0;
    psx_savestate_menu_get_state(&open, &slot, &blocked);
    // Three results in one number: open 1, slot 0 and blocked 1 add up to 101.
    EXPECT_EQ(open + slot * 10 + blocked * 100, 101);
    psx_savestate_menu_set_unavailable("SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE");
    shown();
    EXPECT_EQ(host_menus_savestate_redraws(), first + 1) << "the same reason again";
    // Neither the selection nor the reason has changed, so this call alone must force the redraw.
    psx_savestate_menu_note_slots_changed();
    shown();
    EXPECT_EQ(host_menus_savestate_redraws(), first + 2) << "a finished save or load";
    // A null reason lifts the block: LOAD returns to its normal colour and the key help takes back
    // the line where the reason stood.
    psx_savestate_menu_set_unavailable(nullptr);
    s = shown();
    EXPECT_TRUE(s.text_at(156, 432, "LOAD", kRowText));
    EXPECT_TRUE(s.text_at(32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", 0xFFB8BDC8u));
    // The return value is the open state, so it is 1 even though slot 40 is cut to 11, the last
    // one.
    EXPECT_EQ(psx_savestate_menu_set_state(1, 40), 1);
    psx_savestate_menu_get_state(nullptr, &slot, nullptr);
    EXPECT_EQ(slot, 11) << "clamped";
    EXPECT_EQ(psx_savestate_menu_needs_present(), 1);
    EXPECT_EQ(psx_savestate_menu_set_state(0, 0), 0);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
}

} // namespace
