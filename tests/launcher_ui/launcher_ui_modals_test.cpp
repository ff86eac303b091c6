// The top-level modals, the setup wizard and its progress modal, the
// sign-in page and the netplay footer, drawn headless into the item log:
// a model from a setup host whose jobs wait on a latch, a recording fake
// netplay table, and clicks made by pressing the toolkit's mouse over a
// logged item.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "host/bios_launcher.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_browser.h"
#include "launcher/ui/ui_commit.h"
#include "launcher/ui/ui_frame.h"
#include "launcher/ui/ui_modals.h"
#include "launcher_ui/ui_harness.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The setup host's jobs: each waits until the latch opens, then answers.
struct Latch {
    // Held while release() and reset() change the fields. The jobs read message after wait() has
    // returned, so they get the text that release() stored before it opened the latch.
    std::mutex mu;
    std::condition_variable cv;
    // Stays true until reset(). A latch left open lets the next job run straight through, so a
    // test that runs two jobs in turn must close it between them.
    bool open = false;
    int result = 1;
    std::string message;
    void release(int r = 1, const std::string &why = "") {
        // The result and the message are stored under the same lock that opens the latch, so a
        // waiter that sees open also sees the answer belonging to it.
        std::lock_guard<std::mutex> lock(mu);
        result = r;
        message = why;
        open = true;
        cv.notify_all();
    }
    // Closed again for the next job.
    void reset() {
        std::lock_guard<std::mutex> lock(mu);
        open = false;
    }
    int wait() {
        std::unique_lock<std::mutex> lock(mu);
        // The predicate covers both a spurious wakeup and a release() that came before the job got
        // this far; in the second case the wait returns at once.
        cv.wait(lock, [this] { return open; });
        return result;
    }
};
// The host's callbacks are plain C function pointers with no room for a fixture, so they reach the
// latch through this global. SetUp points it at the running test's own latch.
Latch *g_latch = nullptr;

// Stands in for the generator: it reports progress once, then blocks until the test calls
// release(), which keeps the model's job running for as long as a test needs to draw frames.
int latched_generate(const char *, char *out, size_t n, char *msg, size_t mn, RecompLauncherProgressFn fn, void *ctx) {
    // A negative fraction means the amount done is not known, and the progress modal then shows a
    // moving pulse instead of a filled bar.
    fn(ctx, -1.0f, "Generating sources");
    const int r = g_latch->wait();
    // The output string is left empty, so the job hands back nothing but its result and the
    // message given to release().
    std::snprintf(out, n, "%s", "");
    std::snprintf(msg, mn, "%s", g_latch->message.c_str());
    return r;
}
int latched_toolchain(int, const char *, char *msg, size_t mn, RecompLauncherProgressFn fn, void *ctx) {
    // Unlike the generator above, this job reports a real fraction, a quarter done, before it
    // blocks.
    fn(ctx, 0.25f, "Downloading");
    const int r = g_latch->wait();
    std::snprintf(msg, mn, "%s", g_latch->message.c_str());
    return r;
}
// These two fixed answers serve both toolchain questions of the host: whether one is ready, and
// whether it is the system's.
int toolchain_missing() { return 0; }
int toolchain_there() { return 1; }

// Discs ending in .cue, .bin or .iso are good; BIOS images of 512 KiB are
// usable, OpenBIOS too, anything else is refused.
int disc_verify(const char *path, RecompLauncherCDiscVerify *out) {
    // The verdict is the same for any path and no file is opened, so a test can use a small file
    // filled with 'x' as its disc.
    out->verdict = RECOMP_LAUNCHER_DISC_GOOD;
    out->header_found = 1;
    (void)path;
    return 1;
}
int bios_verify(const char *path, RecompLauncherCBiosVerify *out) {
    // The empty path stands for OpenBIOS. It is answered before the size check, which would
    // otherwise look for a file with no name and refuse it.
    if (!*path) {
        out->usable = 1;
        std::snprintf(out->status, sizeof out->status, "Using OpenBIOS.");
        return 1;
    }
    std::error_code ec;
    // With an error code, file_size does not throw: for a missing file it returns the largest
    // value of its type, which is not 524288 (512 * 1024), so the file is refused like one of the
    // wrong size.
    out->usable = fs::file_size(path, ec) == 524288;
    std::snprintf(out->status, sizeof out->status, "%s", out->usable ? "OK" : "Not a BIOS image.");
    // The return value is 1 for a refused file too. The refusal itself travels in usable and
    // status.
    return 1;
}

class Modals : public qvtest::TempDirTest {
protected:
    // Tall enough for the whole wizard: clicks land only on what is shown.
    uitest::HeadlessUi ui{1100, 1300};
    // Declared before the model, so it is destroyed after it and outlives a job that the model
    // might still hold.
    Latch latch;
    // Tests change this table first and call init() afterwards, so that the model starts from the
    // host they describe.
    RecompLauncherCGameInfo info{};
    RecompLauncherCSettings settings{};
    RecompLauncherCSettings defaults{};
    // One object serves the whole test. Tests that loop over cases call init() on it again to
    // start the next case afresh.
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    std::vector<RecompLauncherCDisc> discs;
    // Owns the text that the entries of discs point into. It must not change while the model may
    // still read those entries.
    std::vector<std::string> disc_text;
    fs::path cwd_before;

    void SetUp() override {
        g_latch = &latch;
        recomp_moderation_reset_for_tests(); // the list modal starts from no entries
        // The working directory belongs to the whole process. It is saved here and put back in
        // TearDown, so the next test does not start in this one's temporary folder.
        cwd_before = fs::current_path();
        fs::current_path(tmp.path());
        info.title = "Tovalin";
        info.players = 2;
        info.platform_display_name = "PLAYSTATION";
        info.platform_word = "psx";
        info.media_word = "Disc";
        info.disc_verify = disc_verify;
        info.bios_verify = bios_verify;
        info.setup_host = 1;
        info.setup_required = 1;
        info.prepare_disc_progress = latched_generate;
        info.setup_generate_step_label = "Generate BIOS + game C & rebuild";
        info.setup_generate_label = "Generate & rebuild\xE2\x80\xA6";
        settings.language_index = -1;
    }
    void TearDown() override {
        // The built-in browser's state lives outside the fixture. A test that stopped at a failed
        // assertion may leave it open, and finishing it with null keeps it from leaking into the
        // next test.
        if (ui::builtin_picker_open()) ui::builtin_picker_finish(nullptr);
        // Must come before launcher_model_finish_jobs: a job blocked in the latch cannot end while
        // the latch is shut. Tests may therefore stop in the middle of a job and leave the rest to
        // this line.
        if (m->job_running) latch.release();
        launcher_model_finish_jobs(m.get());
        // One test registers a preparation that is a local variable of its body. The pointer is
        // dropped here so that later tests do not reach an object that is gone.
        ui::set_launch_commit(nullptr);
        recomp_moderation_reset_for_tests();
        fs::current_path(cwd_before);
    }
    void init() {
        launcher_model_init(m.get(), &settings, &info, nullptr);
        // Written after launcher_model_init, so the temporary folder replaces whatever directory
        // the call itself stored.
        std::snprintf(m->exe_dir, sizeof m->exe_dir, "%s", tmp.path().c_str());
    }
    fs::path file(const std::string &name, size_t size = 2352) {
        const fs::path p = tmp.file(name);
        // The stream is a temporary and closes at the end of the statement, so the file has its
        // full size by the time the path is returned. An existing file of that name is replaced.
        std::ofstream(p, std::ios::binary) << std::string(size, 'x');
        return p;
    }
    void set_discs(const std::vector<std::string> &defaults) {
        // The strings are copied first and their pointers taken afterwards; assigning disc_text
        // later would leave the entries of discs pointing at freed text.
        disc_text = defaults;
        discs.clear();
        for (const std::string &d : disc_text) discs.push_back({0, nullptr, d.c_str()});
        // Taken after the last push_back, since a growing vector may move its entries and make an
        // earlier data() pointer stale. Call this before init(), as the tests here do.
        info.discs = discs.data();
        info.disc_count = int32_t(discs.size());
    }
    // One frame as the frame loop draws it: the job polled once, then the
    // dialogs.
    void draw() {
        // Exactly one poll a frame. The pulse test counts steps per frame, and a second poll here
        // would no longer match the real loop it imitates.
        launcher_model_poll_prepare_disc(m.get());
        ui::draw_top_level_modals(m.get(), &ui.theme);
    }
    const std::vector<ui::LoggedItem> &frame() {
        return ui.frame([&] { draw(); });
    }
    // A few frames for the popups to open and settle their size.
    const std::vector<ui::LoggedItem> &settle() {
        // Three frames are thrown away and a fourth is returned, so one call always advances the
        // dialogs by four frames. The pulse test relies on that number.
        for (int i = 0; i < 3; i++) frame();
        return frame();
    }
    // The last item with the label (a heading may share a button's words).
    static const ui::LoggedItem *find(const std::vector<ui::LoggedItem> &items, const std::string &label) {
        // The result points into the vector passed in, so it is good only while that vector lives
        // and is not refilled. Tests that draw again and still need the old items copy the log
        // first.
        const ui::LoggedItem *found = nullptr;
        for (const ui::LoggedItem &it : items)
            if (it.label == label) found = &it;
        return found;
    }
    // Whether the popup's window was drawn in the last frame.
    static bool popup_shown(const char *name) {
        // The toolkit keeps a window's record after it stops being drawn, so finding the name is
        // not enough. Active tells whether the window was begun in the latest frame; a popup that
        // never opened has no record at all.
        const ImGuiWindow *w = ImGui::FindWindowByName(name);
        return w && w->Active;
    }
    static bool has(const std::vector<ui::LoggedItem> &items, const std::string &label) {
        return find(items, label) != nullptr;
    }
    static bool has_prefix(const std::vector<ui::LoggedItem> &items, const std::string &prefix) {
        // Searching backwards from position 0 can match nowhere but at the start, so this is a
        // plain "starts with" test.
        for (const ui::LoggedItem &it : items)
            if (it.label.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // Presses and releases the mouse over the item; each frame's log goes
    // to seen. False when the item is not there.
    bool click(const std::string &label, const std::function<void()> &draw,
               std::vector<std::vector<ui::LoggedItem>> *seen = nullptr) {
        ImGuiIO &io = ImGui::GetIO();
        // A copy, because the position of the item is read from it before further frames are
        // drawn. This first frame also finds the item where it stands now, after any change since
        // the last settle().
        std::vector<ui::LoggedItem> last = ui.frame(draw);
        const ui::LoggedItem *it = find(last, label);
        // Leaves before the mouse is touched, so a click on a missing item changes nothing beyond
        // the one frame drawn.
        if (!it) return false;
        const ImVec2 at((it->min.x + it->max.x) * 0.5f, (it->min.y + it->max.y) * 0.5f);
        // Frame 0 moves the mouse over the item, frame 1 presses, frame 2 releases. The toolkit's
        // buttons need the hover first and by default act on the release, so dropping any of the
        // three would lose the click.
        for (int f = 0; f < 3; f++) {
            io.MousePos = at;
            io.MouseDown[0] = f == 1;
            const auto &items = ui.frame(draw);
            if (seen) seen->push_back(items);
        }
        // The mouse leaves the window and one more frame is drawn, so neither hover nor a held
        // button carries over to what the test looks at next. That frame does not go to seen.
        io.MousePos = ImVec2(-1, -1);
        ui.frame(draw);
        return true;
    }
    // The short form for the dialogs: it draws through the fixture's draw(), so a job started by
    // the press is also polled during the click's later frames.
    bool click(const std::string &label, std::vector<std::vector<ui::LoggedItem>> *seen = nullptr) {
        return click(label, [&] { draw(); }, seen);
    }
    void poll_to_end() {
        for (int i = 0; i < 5000 && m->job_running; i++) {
            launcher_model_poll_prepare_disc(m.get());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(m->job_running);
    }
};

// ---- the setup wizard ----

TEST_F(Modals, TheWizardsHeadingAndFooterFollowTheBuildAndTheChoices) {
    // A null button means that no confirm button may appear. Otherwise an empty reason means the
    // button is enabled, and a filled one is the tooltip of a disabled button.
    struct Case {
        const char *name;
        bool sources_missing, with_disc, bios_bad;
        const char *heading, *button, *reason;
        bool generate_step;
    };
    const Case cases[] = {
        {"sources missing", true, false, false, "Setup required", nullptr, nullptr, true},
        {"generated, no disc", false, false, false, "Confirm BIOS and Disc", "Confirm BIOS and Disc",
         "Select a Disc first", false},
        {"generated, BIOS refused", false, true, true, "Confirm BIOS and Disc", "Confirm BIOS and Disc",
         "BIOS check required", false},
        {"generated, all chosen", false, true, false, "Confirm BIOS and Disc", "Confirm BIOS and Disc", "", false},
    };
    const std::string disc = file("game.cue").string();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        info.setup_required = c.sources_missing;
        init();
        m->setup_open = 1;
        if (c.with_disc) launcher_model_set_rom(m.get(), disc.c_str());
        // Set after init() and the disc choice, so the refusal is the last word on the BIOS
        // whatever those calls worked out for themselves.
        if (c.bios_bad) m->bios_ok = 0;
        const auto &items = settle();
        EXPECT_TRUE(has(items, c.heading));
        EXPECT_EQ(has(items, "3. Generate BIOS + game C & rebuild"), c.generate_step);
        EXPECT_TRUE(has(items, "Quit"));
        if (!c.button) {
            EXPECT_FALSE(has_prefix(items, "Confirm BIOS"));
            EXPECT_FALSE(has(items, "Continue to launcher"));
            continue;
        }
        // Heading and button carry the same words in these cases. find() returns the last match,
        // and the button is drawn below the heading.
        const ui::LoggedItem *b = find(items, c.button);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->enabled, !*c.reason);
        EXPECT_EQ(b->tooltip, c.reason);
    }
}

TEST_F(Modals, TheWizardFinishesByItselfOnlyWhenSetupCanFinishAndNoRelaunchIsPending) {
    const std::string disc = file("game.cue").string();
    // A disc is chosen in each of the three cases, so what differs is whether the generated
    // sources exist and whether a relaunch is still due.
    struct Case {
        const char *name;
        bool generated;
        int action;
        bool stays_open;
    };
    const Case cases[] = {
        {"not generated yet", false, LAUNCHER_ACTION_NONE, true},
        {"generated, relaunch pending", true, LAUNCHER_ACTION_RELAUNCH, true},
        {"generated", true, LAUNCHER_ACTION_NONE, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        init();
        launcher_model_set_rom(m.get(), disc.c_str());
        m->setup_open = 1;
        // Set by hand after init(), which gives the state that follows a finished generation
        // without running a job.
        m->setup_done = c.generated;
        m->action = c.action;
        settle();
        EXPECT_EQ(m->setup_open != 0, c.stays_open);
        // The flag in the model and the popup on screen are checked separately, since a popup
        // could stay drawn after its flag was cleared.
        EXPECT_EQ(popup_shown("First-run setup"), c.stays_open);
    }
}

TEST_F(Modals, FindOtherDiscsNeedsOneButNotEveryDiscLocated) {
    // The names are only built here. Each case creates the files it needs, so the list can name
    // discs that do not exist yet.
    const std::string d1 = (tmp.path() / "Game (Disc 1).cue").string(), d2 = (tmp.path() / "Game (Disc 2).cue").string();
    set_discs({d1, d2});
    struct Case {
        int located;
        bool enabled;
        const char *count_text, *tooltip;
    };
    // The button is off at both ends, but for different reasons: with 0 of 2 there is no disc to
    // search beside, and the tooltip says so; with 2 of 2 nothing is left to find and no tooltip
    // is shown.
    const Case cases[] = {{0, false, "0 of 2 located", "Pick one disc first, then this looks for the rest."},
                          {1, true, "1 of 2 located", ""},
                          {2, false, "2 of 2 located", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.located);
        // Clears what the case before left on disk, so the count follows from this case alone.
        // Removing a file that is not there is no error.
        fs::remove(d1), fs::remove(d2);
        if (c.located >= 1) file("Game (Disc 1).cue");
        if (c.located >= 2) file("Game (Disc 2).cue");
        init();
        m->setup_open = 1;
        const auto &items = settle();
        EXPECT_TRUE(has(items, "2. Disc images (2)"));
        EXPECT_TRUE(has(items, c.count_text));
        const ui::LoggedItem *b = find(items, "Find other discs");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->enabled, c.enabled);
        EXPECT_EQ(b->tooltip, c.tooltip);
    }
    // With one located the button finds the other beside it, where the
    // game's own list did not look.
    set_discs({d1, (tmp.path() / "elsewhere" / "Game (Disc 2).cue").string()});
    // Both files still lie in the temporary folder from the last case, but the new list looks for
    // disc 2 in a folder that does not exist. The model therefore starts with one located, and the
    // search beside disc 1 finds the other: 1 more.
    init();
    m->setup_open = 1;
    settle();
    ASSERT_TRUE(click("Find other discs"));
    EXPECT_STREQ(m->job_status, "Located 1 more disc image(s).");
}

TEST_F(Modals, ATrackImageWarnsWhateverItsLetterCaseAndACueSheetDoesNot) {
    // The ending decides, not the name as a whole: "bin.cue" contains the word but is still a cue
    // sheet.
    const struct {
        const char *name;
        bool warns;
    } cases[] = {{"track.bin", true}, {"TRACK.BIN", true}, {"disc.img", true}, {"game.cue", false}, {"bin.cue", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        init();
        launcher_model_set_rom(m.get(), file(c.name).c_str());
        m->setup_open = 1;
        EXPECT_EQ(has_prefix(settle(), "You picked a track image"), c.warns);
    }
}

TEST_F(Modals, NextNeedsADownloadOrAZipAndStaysOffAfterAFailedCheck) {
    info.setup_ensure_toolchain = latched_toolchain;
    info.setup_toolchain_ready = toolchain_missing;
    init();
    ASSERT_TRUE(m->setup_open);
    ASSERT_FALSE(m->setup_advance) << "a missing toolchain starts on its page";
    // Draws four fresh frames on every call, so each check sees the button as it stands after the
    // change just made to the model.
    auto next = [&] { return find(settle(), "Next"); };
    ASSERT_NE(next(), nullptr);
    EXPECT_TRUE(next()->enabled);
    m->toolchain_auto_download = 0;
    EXPECT_FALSE(next()->enabled);
    EXPECT_EQ(next()->tooltip, "Enable automatic download or select a toolchain zip");
    // Automatic download is still off here, so the zip path alone has to bring the button back.
    std::snprintf(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "%s", file("cmake-clang-v1.zip").c_str());
    EXPECT_TRUE(next()->enabled);

    // The install fails: its reason shows either way. Next stays off only
    // when the check refused the pack; a download that failed may be
    // tried again.
    const struct {
        const char *why;
        int result;
        bool next_after;
    } failures[] = {{"Toolchain download failed (curl exit 6). Check network / curl.", 0, true},
                    {"The toolchain archive's SHA-256 does not match the pinned release.",
                     RECOMP_LAUNCHER_TOOLCHAIN_REFUSED, false}};
    // The model is not initialised again between the two. The refusal has to come last, because it
    // leaves Next disabled and a further press would start no job.
    for (const auto &f : failures) {
        SCOPED_TRACE(f.why);
        ASSERT_TRUE(click("Next"));
        ASSERT_TRUE(m->job_running);
        // The job was seen running first, so the failure arrives through a later poll, as it would
        // from a real install.
        latch.release(f.result, f.why);
        // frame() polls the job and draws, so the modal follows it to its end. The limit of 2000
        // rounds turns a job that never ends into a failed check instead of a hang.
        for (int i = 0; i < 2000 && m->job_running; i++) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Without this the second job would find the latch open and could finish during the click
        // itself, before job_running is checked.
        latch.reset();
        const auto &after = settle();
        EXPECT_TRUE(has(after, f.why));
        ASSERT_NE(find(after, "Next"), nullptr);
        EXPECT_EQ(find(after, "Next")->enabled, f.next_after);
        // A failed install must not move on to the media page, whatever becomes of the Next
        // button.
        EXPECT_FALSE(m->setup_advance);
    }
}

// The toolchain page names the system's cmake and compiler when the host's
// probe accepted them, and offers the portable pack otherwise.
TEST_F(Modals, TheToolchainPageNamesTheSystemToolchainWhenItWasAccepted) {
    // has() compares whole labels, so these two texts must match the page word for word, with the
    // game's title at the front.
    const std::string system_text =
        "Tovalin builds game sources with the system toolchain (Debian's cmake and compiler), which passed its "
        "check, so nothing needs to be installed. You can still install the portable cmake/clang pack "
        "(cmake-clang-v1), or provide a matching zip for offline setup.";
    const std::string pack_text = "Tovalin builds game sources on your machine. Install the portable cmake/clang pack "
                                  "(cmake-clang-v1), or provide a matching zip for offline setup.";
    // The system text needs both answers to be yes. A null system slot is a host without that
    // question, and it gets the portable pack's text even though a toolchain is ready.
    const struct {
        const char *name;
        int (*ready)();
        int (*system)();
        bool names_system;
    } cases[] = {{"the system's, accepted", toolchain_there, toolchain_there, true},
                 {"a pack", toolchain_there, toolchain_missing, false},
                 {"none, though the system's is asked", toolchain_missing, toolchain_there, false},
                 {"a host that cannot tell", toolchain_there, nullptr, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        info.setup_ensure_toolchain = latched_toolchain;
        info.setup_toolchain_ready = c.ready;
        info.setup_toolchain_is_system = c.system;
        init();
        m->setup_open = 1;
        m->setup_advance = 0; // the page, as Back shows it
        const auto &items = settle();
        // In each case exactly one of the two texts is on the page, so a page showing both or
        // neither fails too.
        EXPECT_EQ(has(items, system_text), c.names_system);
        EXPECT_EQ(has(items, pack_text), !c.names_system);
    }
}

TEST_F(Modals, NextsJobSwapsTheWizardForTheProgressModalInTheSameFrame) {
    info.setup_ensure_toolchain = latched_toolchain;
    info.setup_toolchain_ready = toolchain_missing;
    init();
    settle();
    std::vector<std::vector<ui::LoggedItem>> seen;
    // seen receives the three frames of moving, pressing and releasing, which lets the loop below
    // look inside the very frame that started the job.
    ASSERT_TRUE(click("Next", &seen));
    ASSERT_TRUE(m->job_running);
    // The frame that pressed Next shows the progress modal after it.
    bool swapped = false;
    for (const auto &items : seen) {
        // The frame wanted logged both dialogs: the wizard drew Next, the click landed, and the
        // progress modal followed in the same pass. Earlier frames have Next without the modal and
        // leave swapped false; frames without Next do not count.
        if (!has(items, "Next")) continue;
        swapped = has(items, "Installing build tools\xE2\x80\xA6") &&
                  has(items, "Please wait \xE2\x80\x94 Tovalin is working. Do not close this window.");
        if (swapped) break;
    }
    EXPECT_TRUE(swapped);
    EXPECT_TRUE(popup_shown("Setup progress"));
    EXPECT_FALSE(popup_shown("First-run setup"));
    // Released, the job ends and the wizard comes back on its media page.
    latch.release(1);
    for (int i = 0; i < 2000 && m->job_running; i++) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto &items = settle();
    EXPECT_TRUE(popup_shown("First-run setup"));
    EXPECT_TRUE(has(items, "Setup required"));
    EXPECT_TRUE(has(items, "Build tools ready \xE2\x80\x94 continue with BIOS and disc."));
}

TEST_F(Modals, BackReturnsToTheToolchainPageAndClearsBothMessageLines) {
    info.setup_ensure_toolchain = latched_toolchain;
    info.setup_toolchain_ready = toolchain_missing;
    init();
    // Puts the wizard on its media page although the toolchain is missing, so that there is a page
    // to go back from.
    m->setup_advance = 1;
    std::snprintf(m->job_status, sizeof m->job_status, "Disc ready.");
    std::snprintf(m->job_error, sizeof m->job_error, "Rebuild failed.");
    const auto &items = settle();
    ASSERT_TRUE(has(items, "Disc ready."));
    ASSERT_TRUE(has(items, "Rebuild failed."));
    ASSERT_TRUE(click("Back"));
    EXPECT_STREQ(m->job_status, "");
    EXPECT_STREQ(m->job_error, "");
    EXPECT_TRUE(has(settle(), "Build tools"));
}

// Without a desktop dialog, or with one that fails to run, a pick of the
// wizard opens the built-in browser inside the wizard's own popup; its
// answer reaches the model and the page comes back.
TEST_F(Modals, AWizardPickFallsBackToTheBrowserInsideTheWizard) {
    // This folder becomes the whole search path below, so a dialog helper installed on the machine
    // cannot be found and the outcome does not depend on the desktop.
    fs::create_directories(tmp.file("bin"));
    const struct {
        const char *name;
        const char *helper; // a stand-in zenity, or none
    } cases[] = {{"no dialog helper", nullptr}, {"a helper that crashes", "#!/bin/sh\nkill -SEGV $$\n"}};
    const std::string good = file("scph1001.bin", 524288).string();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(tmp.file("bin/zenity"));
        if (c.helper) {
            // The temporary stream closes at the end of the statement, before anything tries to
            // run the script. A file still open for writing could not be started.
            std::ofstream(tmp.file("bin/zenity")) << c.helper;
            fs::permissions(tmp.file("bin/zenity"), fs::perms::owner_all);
        }
        qvtest::ScopedEnv path("PATH", tmp.file("bin").c_str());
        // The flag outlives a case, so it is cleared each time; otherwise the outcome of the case
        // without a helper could decide the one whose helper crashes.
        ui::reset_native_picker_failed_for_test();
        info.setup_required = 0;
        init();
        m->setup_open = 1;
        settle();
        ASSERT_TRUE(click("Browse BIOS"));
        ASSERT_TRUE(ui::builtin_picker_open());
        EXPECT_TRUE(ui::builtin_picker_inside_modal());
        auto items = settle();
        EXPECT_TRUE(popup_shown("First-run setup"));
        EXPECT_FALSE(popup_shown(ui::kBuiltinPickerPopup)) << "the browser has no modal of its own here";
        EXPECT_TRUE(has(items, "Select PlayStation BIOS (SCPH1001.BIN)"));
        EXPECT_TRUE(has(items, "Use selected file"));
        EXPECT_FALSE(has(items, "Browse BIOS")) << "the browser stands in place of the page";
        // Answers as a user picking this file would. The path is checked after more frames have
        // been drawn, when the wizard has had its turn to take the answer; its 524288 bytes pass
        // bios_verify.
        ui::builtin_picker_finish(good.c_str());
        items = settle();
        EXPECT_STREQ(m->settings.bios_path, good.c_str());
        EXPECT_TRUE(has(items, "Browse BIOS"));
        EXPECT_FALSE(has(items, "Use selected file"));
    }
}

TEST_F(Modals, ChoosingTheBiosShowsOkOrTheVerifiersRefusal) {
    info.setup_required = 0;
    init();
    m->setup_open = 1;
    const std::string good = file("scph1001.bin", 524288).string(), small = file("tiny.bin", 100).string();
    // At 100 bytes the file is refused, so the previous choice stays: OpenBIOS, still selected,
    // which is also why its own button is disabled with a tooltip.
    launcher_model_request_bios_path(m.get(), small.c_str());
    auto items = settle();
    EXPECT_TRUE(has(items, "Not a BIOS image."));
    EXPECT_TRUE(has(items, "OpenBIOS")) << "the refused file is not taken";
    EXPECT_FALSE(find(items, "Use OpenBIOS")->enabled);
    EXPECT_EQ(find(items, "Use OpenBIOS")->tooltip, "OpenBIOS is already selected.");
    launcher_model_request_bios_path(m.get(), good.c_str());
    items = settle();
    EXPECT_TRUE(has(items, "OK"));
    EXPECT_TRUE(find(items, "Use OpenBIOS")->enabled);
    ASSERT_TRUE(click("Use OpenBIOS"));
    // An empty path is how the settings say OpenBIOS, so going back to it clears the path and does
    // not store a name.
    EXPECT_STREQ(m->settings.bios_path, "");
}

TEST_F(Modals, TheWizardShowsWhyTheHostsVerifierRefusesAFile) {
    info.setup_required = 0;
    // Replaces the fixture's fake verifier with the host's own, since the texts checked here are
    // the ones it writes.
    info.bios_verify = ae_bios_verify;
    init();
    m->setup_open = 1;
    fs::create_directories(tmp.path() / "a folder.bin");
    const std::string fifo = (tmp.path() / "pipe.bin").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The sizes lie on both sides of the one accepted: 100 is far too short and 524289 is a single
    // byte too long. Both messages repeat the size that was found.
    const struct {
        std::string path, status;
    } cases[] = {
        {file("tiny.bin", 100).string(), "BIOS must be exactly 524288 bytes (got 100). Use SCPH1001.BIN."},
        {file("big.bin", 524289).string(), "BIOS must be exactly 524288 bytes (got 524289). Use SCPH1001.BIN."},
        {(tmp.path() / "a folder.bin").string(), "The BIOS file is a directory, not a file."},
        // Opening a FIFO would wait for a writer forever.
        {fifo, "The BIOS file is not a regular file (a device, FIFO or socket)."},
        {(tmp.path() / "gone.bin").string(), "BIOS file not found."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        launcher_model_request_bios_path(m.get(), c.path.c_str());
        // A refused path is not stored, so each case starts from the same OpenBIOS choice without
        // a new init().
        EXPECT_STREQ(m->settings.bios_path, "") << "OpenBIOS is kept";
        EXPECT_TRUE(has(settle(), c.status));
    }
}

// ---- the progress modal's status line ----

// A measure of 10 characters a line, 10 units a line.
float ten_per_line(const char *s) {
    int chars = 0;
    // UTF-8 continuation bytes have the top bits 10 and are skipped, so characters are counted and
    // not bytes: the two bytes C3 A9 count once.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) chars += (*p & 0xC0) != 0x80;
    // Rounds up to whole lines: 1 to 10 characters measure 10, 20 measure 20 and 21 measure 30. An
    // empty text measures 0.
    return float((chars + 9) / 10) * 10.0f;
}

TEST(SetupStatus, TwoLinesStayWholeAndALongerMessageIsCutAtACharacter) {
    // Just above two lines of 10 units, so 20 characters fit with a height of 20 and a
    // twenty-first, which makes it 30, does not.
    const float limit = 21.0f;
    EXPECT_EQ(ui::setup_status_fit("abcdefghijABCDEFGHIJ", limit, ten_per_line), "abcdefghijABCDEFGHIJ");
    // Thirty Japanese characters (three bytes each): nineteen and "…" fit.
    std::string jp;
    for (int i = 0; i < 30; i++) jp += "\xE3\x81\x82";
    const std::string cut = ui::setup_status_fit(jp.c_str(), limit, ten_per_line);
    // The ellipsis takes a character of its own: 19 + 1 = 20 characters fill two lines, and
    // keeping a twentieth letter would open a third.
    std::string want;
    for (int i = 0; i < 19; i++) want += "\xE3\x81\x82";
    EXPECT_EQ(cut, want + "\xE2\x80\xA6");
    // Mixed widths: the cut lands on a character's start.
    const std::string mixed = "ab\xC3\xA9" "cd\xE6\x97\xA5" "efghijklmnopqrstuvwxyz";
    const std::string m2 = ui::setup_status_fit(mixed.c_str(), limit, ten_per_line);
    // Guards the substr calls below, whose start would wrap around to a huge value for a text
    // shorter than the three bytes of the ellipsis.
    ASSERT_GE(m2.size(), 3u);
    EXPECT_EQ(m2.substr(m2.size() - 3), "\xE2\x80\xA6");
    EXPECT_LE(ten_per_line(m2.c_str()), limit);
    // Everything before the ellipsis must be the start of the original, byte for byte, so nothing
    // was dropped or replaced on the way.
    EXPECT_EQ(mixed.compare(0, m2.size() - 3, m2.substr(0, m2.size() - 3)), 0);
    EXPECT_EQ(ten_per_line(m2.c_str()), 20.0f) << "the longest cut that fits";
}

TEST(SetupStatus, WarningWordsTakeTheWarningStyle) {
    // Upper and lower case matter, and the words may stand in the middle of a message: "Do not"
    // after a full stop counts, while "do not" and "Warning" do not.
    const struct {
        const char *message;
        bool warning;
    } cases[] = {{"WARNING: the disc is slow", true},  {"Building. Do not close the launcher.", true},
                 {"DO NOT unplug the drive", true},   {"please do not close", false},
                 {"Warning: lower case", false},      {"Working\xE2\x80\xA6", false}};
    for (const auto &c : cases) EXPECT_EQ(ui::setup_status_is_warning(c.message), c.warning) << c.message;
}

TEST_F(Modals, TheProgressModalShowsTheJobAndAPulseWithoutAFraction) {
    init();
    launcher_model_set_rom(m.get(), file("game.cue").c_str());
    m->setup_open = 1;
    // Started directly on the model, so no frame has been drawn yet when the pulse is read below.
    launcher_model_start_prepare_disc(m.get(), m->media_path);
    ASSERT_TRUE(m->job_running);
    // No fraction: the pulse moves one step on every frame, not two.
    const float before = m->job_pulse;
    auto items = settle();
    EXPECT_TRUE(has(items, "Generate & rebuild\xE2\x80\xA6")) << "a prepare job shows the host's button text";
    // settle() draws four frames, so one step each gives 4 * 0.02 = 0.08. Moving the pulse twice a
    // frame would give 0.16 and fail.
    EXPECT_NEAR(m->job_pulse, before + 4 * 0.02f, 1e-4f) << "four frames";
    EXPECT_FALSE(popup_shown("First-run setup"));
    latch.release(0, "Disc hash mismatch");
    for (int i = 0; i < 2000 && m->job_running; i++) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    items = settle();
    EXPECT_TRUE(has(items, "Disc hash mismatch"));
    // setup_open stayed set during the job; the wizard was merely held back, and a failed job
    // brings it back with the reason on it.
    EXPECT_TRUE(popup_shown("First-run setup"));
}

TEST_F(Modals, ACloseDuringTheJobIsAnsweredInTheProgressModal) {
    init();
    launcher_model_set_rom(m.get(), file("game.cue").c_str());
    launcher_model_start_prepare_disc(m.get(), m->media_path);
    ASSERT_TRUE(m->job_running);
    m->close_confirm_pending = 1;
    settle();
    ASSERT_TRUE(click("Close when done"));
    // The latch is still shut, so the choice is only noted while the job goes on. The test ends in
    // that state, and TearDown releases the job.
    EXPECT_TRUE(m->close_when_done);
    EXPECT_TRUE(has(settle(), "Closing once the job has finished\xE2\x80\xA6"));
}

// ---- the top-level modals ----

TEST_F(Modals, SwitchBiosNamesOpenBiosForAnEmptyPath) {
    // Without a setup host the Generate button stays disabled below, even though the fixture's
    // prepare callback is still in the table.
    info.setup_host = 0;
    init();
    m->bios_confirm_pending = 1;
    auto items = settle();
    EXPECT_TRUE(has(items, "Selected: OpenBIOS"));
    std::snprintf(m->bios_pending_path, sizeof m->bios_pending_path, "/discs/scph5501.bin");
    items = settle();
    // A real path gets an item of its own after the bare "Selected:". Whole labels are compared,
    // so this does not match the earlier "Selected: OpenBIOS".
    EXPECT_TRUE(has(items, "Selected:"));
    EXPECT_TRUE(has(items, "/discs/scph5501.bin"));
    // Without a generator the first button explains itself.
    const ui::LoggedItem *gen = find(items, "Generate & rebuild\xE2\x80\xA6");
    ASSERT_NE(gen, nullptr);
    EXPECT_FALSE(gen->enabled);
    // Compares the start alone; the tooltip may go on after this sentence.
    EXPECT_EQ(gen->tooltip.rfind("Generate is unavailable (project/SDK not found).", 0), 0u);
    // Cleared elsewhere, the question closes by itself.
    m->bios_confirm_pending = 0;
    settle();
    EXPECT_FALSE(popup_shown("Switch BIOS?"));
}

TEST_F(Modals, RequestsWaitForAQueuedPreparationAndShowAfterwards) {
    info.setup_host = 0;
    info.default_settings = &defaults;
    init();
    // Handed over by pointer, so changing job.queued in the loop takes effect on the next frame
    // without registering it again.
    ui::LauncherModPreparation prep;
    prep.job.queued = true;
    ui::set_launch_commit(&prep);
    const struct {
        // A pointer to the member lets one loop raise and clear the different flags of the model.
        uint8_t LauncherModel::*flag;
        const char *shows;
    } cases[] = {
        {&LauncherModel::pgo_confirm_pending, "Start training"},
        {&LauncherModel::fmv_timing_confirm_pending, "Generate & rebuild"},
        {&LauncherModel::confirm_skip_launcher, "Skip on Boot"},
        {&LauncherModel::confirm_restore_defaults, "Restore Defaults"},
        {&LauncherModel::bios_play_prompt, "Current selection: OpenBIOS"},
        {&LauncherModel::network_settings_open, "Lobby server URL"},
        {&LauncherModel::join_direct_open, "Host IP"},
        {&LauncherModel::join_password_open, "Password"},
        {&LauncherModel::moderation_list_open, "Nobody is ignored or blocked."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shows);
        (*m).*c.flag = 1;
        // Set again in every round, because the round before ended with the queue empty.
        prep.job.queued = true;
        EXPECT_FALSE(has(settle(), c.shows));
        // The request must survive the wait: were the flag cleared while the dialog is held back,
        // nothing would appear once the queue is empty.
        EXPECT_TRUE((*m).*c.flag);
        prep.job.queued = false;
        EXPECT_TRUE(has(settle(), c.shows));
        (*m).*c.flag = 0;
        // With no window given this closes every open popup. One left over could sit above the
        // next dialog or hide that it failed to open.
        ImGui::ClosePopupsOverWindow(nullptr, false);
        settle();
    }
}

TEST_F(Modals, EachButtonCallsItsOperation) {
    info.setup_host = 0;
    // Differs from the 1 that the restore cases put into the settings, so the value afterwards
    // shows whether the defaults were copied (2) or the dialog was cancelled (1).
    defaults.vsync_choice = 2;
    info.default_settings = &defaults;
    struct Case {
        const char *name;
        // Runs after init(), which would otherwise wipe the request. The cases that write a path
        // pass a size of 8, enough for the six characters of "/x.bin" and the final zero.
        std::function<void(LauncherModel &)> raise;
        const char *button;
        // Checks the effect and that the request was cleared, so a button that acts but leaves its
        // dialog pending fails.
        std::function<bool(const LauncherModel &)> done;
    };
    const Case cases[] = {
        {"skip, confirm", [](LauncherModel &x) { x.confirm_skip_launcher = 1; }, "Skip on Boot",
         [](const LauncherModel &x) { return x.settings.skip_launcher == 1 && !x.confirm_skip_launcher; }},
        {"skip, cancel", [](LauncherModel &x) { x.confirm_skip_launcher = 1; }, "Cancel",
         [](const LauncherModel &x) { return x.settings.skip_launcher == 0 && !x.confirm_skip_launcher; }},
        {"restore", [](LauncherModel &x) { x.confirm_restore_defaults = 1, x.settings.vsync_choice = 1; },
         "Restore Defaults",
         [](const LauncherModel &x) { return x.settings.vsync_choice == 2 && !x.confirm_restore_defaults; }},
        {"restore, cancel", [](LauncherModel &x) { x.confirm_restore_defaults = 1, x.settings.vsync_choice = 1; },
         "Cancel", [](const LauncherModel &x) { return x.settings.vsync_choice == 1 && !x.confirm_restore_defaults; }},
        {"pgo, cancel", [](LauncherModel &x) { x.pgo_confirm_pending = 1; }, "Cancel",
         [](const LauncherModel &x) { return !x.pgo_confirm_pending && !x.job_running; }},
        {"fmv timing, cancel", [](LauncherModel &x) { x.fmv_timing_confirm_pending = 1; }, "Cancel",
         [](const LauncherModel &x) { return !x.fmv_timing_confirm_pending; }},
        {"switch bios, cancel",
         [](LauncherModel &x) { x.bios_confirm_pending = 1, std::snprintf(x.bios_pending_path, 8, "/x.bin"); },
         "Cancel", [](const LauncherModel &x) { return !x.bios_confirm_pending && !x.bios_pending_path[0]; }},
        {"switch bios, OpenBIOS",
         [](LauncherModel &x) { x.bios_confirm_pending = 1, std::snprintf(x.settings.bios_path, 8, "/y.bin"); },
         "Use OpenBIOS", [](const LauncherModel &x) { return !x.bios_confirm_pending && !x.settings.bios_path[0]; }},
        {"play blocked, cancel", [](LauncherModel &x) { x.bios_play_prompt = 1; }, "Cancel",
         [](const LauncherModel &x) { return !x.bios_play_prompt; }},
        {"play blocked, OpenBIOS",
         [](LauncherModel &x) { x.bios_play_prompt = 1, std::snprintf(x.settings.bios_path, 8, "/y.bin"); },
         "Use OpenBIOS", [](const LauncherModel &x) { return !x.bios_play_prompt && !x.settings.bios_path[0]; }},
        {"moderation, close", [](LauncherModel &x) { x.moderation_list_open = 1; }, "Close",
         [](const LauncherModel &x) { return !x.moderation_list_open; }},
        {"join direct, cancel", [](LauncherModel &x) { x.join_direct_open = 1; }, "Cancel",
         [](const LauncherModel &x) { return !x.join_direct_open; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        init();
        c.raise(*m);
        settle();
        ASSERT_TRUE(click(c.button));
        EXPECT_TRUE(c.done(*m));
        EXPECT_FALSE(has(settle(), c.button)) << "the dialog closed";
    }
}

// ---- the netplay rows, over a recording fake table ----

struct FakeNet {
    // One entry for each call in the order made, with the arguments after a colon where a slot
    // records them, such as "list_get:3".
    std::vector<std::string> calls;
    // What the fake answers; a test sets these before it draws. In the tests below, auth 1 is
    // waiting, 2 signed in and 3 failed, and state 1 is queued, with 2 and 3 for an open match
    // offer.
    int join_result = 0, auth = 0, offered = 1, state = 0, waiting = 0, seconds = 0;
    std::string last_bind;
    RecompLauncherCLobbyRow row{};
};
FakeNet *net(void *u) { return static_cast<FakeNet *>(u); }

RecompLauncherCNetplayCallbacks fake_table(FakeNet &f) {
    // Slots not filled in below stay null.
    RecompLauncherCNetplayCallbacks t{};
    // The lambdas capture nothing, so that they convert to C function pointers; they find their
    // FakeNet through this pointer, and the fake must outlive the table.
    t.user = &f;
    // The comma records the call and then yields the answer, which keeps such a slot to a single
    // return.
    t.player_name = [](void *u) -> const char * { return net(u)->calls.push_back("player_name"), ""; };
    t.lobby_server = [](void *u) -> const char * { return net(u)->calls.push_back("lobby_url"), "lobby.example"; };
    t.pump = [](void *u) { net(u)->calls.push_back("pump"); };
    t.set_lobby_url = [](void *u, const char *url) { net(u)->calls.push_back(std::string("set_lobby_url:") + url); };
    t.list_get = [](void *u, int i, RecompLauncherCLobbyRow *out) {
        net(u)->calls.push_back("list_get:" + std::to_string(i));
        *out = net(u)->row;
        // Whatever the index, the same row is handed out, and the index shows up in the log alone.
        return 1;
    };
    t.join = [](void *u, const RecompLauncherCLobbyRow *r, const char *pw, const char *bind) {
        net(u)->calls.push_back(std::string("join:") + r->id + ":" + pw);
        net(u)->last_bind = bind;
        return net(u)->join_result;
    };
    t.auth_state = [](void *u) { return net(u)->calls.push_back("auth_state"), net(u)->auth; };
    t.auth_begin = [](void *u) { return net(u)->calls.push_back("auth_begin"), 0; };
    t.auth_error = [](void *u) -> const char * { return net(u)->calls.push_back("auth_error"), "denied"; };
    t.automatch_offered = [](void *u) { return net(u)->calls.push_back("automatch_offered"), net(u)->offered; };
    t.automatch_state = [](void *u) { return net(u)->calls.push_back("automatch_state"), net(u)->state; };
    t.automatch_waiting = [](void *u) { return net(u)->calls.push_back("automatch_waiting"), net(u)->waiting; };
    t.automatch_queued_seconds = [](void *u) {
        return net(u)->calls.push_back("automatch_queued_seconds"), net(u)->seconds;
    };
    t.automatch_leave = [](void *u) { net(u)->calls.push_back("automatch_leave"); };
    return t;
}

class Netplay : public Modals {
protected:
    FakeNet fake;
    // Declared after fake, because its initialiser takes the address of that member.
    RecompLauncherCNetplayCallbacks table = fake_table(fake);
    void SetUp() override {
        Modals::SetUp();
        info.setup_host = 0;
        info.netplay = &table;
        info.netplay_supported = 1;
        init();
        // Setting up the model may already have called some slots. Clearing the log leaves each
        // test with its own calls, and the last test here needs it empty.
        fake.calls.clear();
    }
    bool called(const std::string &prefix) const {
        // Matches the start of an entry, so "join" finds a join with any arguments.
        for (const std::string &c : fake.calls)
            if (c.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

TEST_F(Netplay, JoinDirectNeedsAHostAndAPortFrom1To65535) {
    m->join_direct_open = 1;
    std::snprintf(m->direct_host, sizeof m->direct_host, "192.168.1.20");
    // Just below and just above the range, a number with a letter behind it, nothing at all, and
    // five digits that are too large.
    for (const char *port : {"0", "65536", "7a", "", "99999"}) {
        std::snprintf(m->direct_port, sizeof m->direct_port, "%s", port);
        const ui::LoggedItem *b = find(settle(), "Join Direct");
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->enabled) << "port \"" << port << "\"";
    }
    for (const char *port : {"1", "7777", "65535"}) {
        std::snprintf(m->direct_port, sizeof m->direct_port, "%s", port);
        EXPECT_TRUE(find(settle(), "Join Direct")->enabled) << port;
    }
    // The port is still the valid 65535 from the loop above, so the missing host alone must
    // disable the button.
    m->direct_host[0] = '\0';
    EXPECT_FALSE(find(settle(), "Join Direct")->enabled);
    EXPECT_FALSE(called("join")) << "nothing joins before a press";
}

TEST_F(Netplay, JoinFailuresStayInTheDialogWithTheirTexts) {
    struct Case {
        bool direct;
        int result;
        const char *status;
    };
    // The same code can read differently in the two dialogs: -3 is no response from the address in
    // the direct one and no lobby there in the other. The unlisted -9 falls to the general text.
    const Case cases[] = {
        {true, -2, "Incorrect password."},
        {true, -3, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
                   "firewall allows the game port."},
        {true, -1, "Could not join (lobby full, already started, or game/version mismatch)."},
        {false, -2, "Incorrect password."},
        {false, -3, "No LAN/Direct IP lobby at that address."},
        {false, -9, "Could not join lobby."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        // Otherwise the text of an earlier case could pass for this one's.
        m->netplay_status[0] = '\0';
        fake.join_result = c.result;
        if (c.direct) {
            m->join_direct_open = 1;
            std::snprintf(m->direct_host, sizeof m->direct_host, "10.0.0.5");
            std::snprintf(m->direct_port, sizeof m->direct_port, "7790");
        } else {
            m->join_password_open = 1;
            // The password dialog joins the row selected in the list, which shows as "list_get:3"
            // in the log.
            m->selected_lobby = 3;
        }
        settle();
        ASSERT_TRUE(click(c.direct ? "Join Direct" : "Join"));
        EXPECT_STREQ(m->netplay_status, c.status);
        EXPECT_TRUE(has(settle(), c.status)) << "the dialog stays open with the reason";
        EXPECT_EQ(fake.last_bind.rfind("0.0.0.0:", 0), 0u);
        // A direct join names its lobby "lan:" with host and port; the last colon comes from the
        // fake, with the password after it.
        if (c.direct) EXPECT_TRUE(called("join:lan:10.0.0.5:7790:"));
        else EXPECT_TRUE(called("list_get:3"));
        m->join_direct_open = m->join_password_open = 0;
        // A failed join leaves its dialog open, so it is closed by hand before the next case opens
        // its own.
        ImGui::ClosePopupsOverWindow(nullptr, false);
        settle();
    }
    // A joined LAN row becomes the direct lobby with its endpoint.
    fake.join_result = 0;
    std::snprintf(fake.row.id, sizeof fake.row.id, "lan:10.0.0.9:7777");
    // The room size after joining comes from this field of the row.
    fake.row.max_players = 4;
    m->join_password_open = 1;
    settle();
    ASSERT_TRUE(click("Join"));
    EXPECT_TRUE(m->direct_lobby);
    EXPECT_STREQ(m->lobby_endpoint, "lan:10.0.0.9:7777");
    EXPECT_EQ(m->room_size, 4);
    EXPECT_FALSE(m->join_password_open);
}

TEST_F(Netplay, SignInOffersRetryOnlyAfterMoreThanTenSecondsOfWaiting) {
    ImGuiIO &io = ImGui::GetIO();
    // Every frame now counts as one second, so the ten-second wait passes in a few frames without
    // sleeping.
    io.DeltaTime = 1.0f;
    fake.auth = 1;
    auto draw = [&] { ui::draw_signin_page(m.get(), &ui.theme); };
    std::vector<bool> offered;
    // Frame 0 starts the wait, so frame n stands at n seconds. At 10 the offer is still absent, as
    // the wait must be longer than that; frame 11 is the first to show it.
    for (int s = 0; s < 13; s++) offered.push_back(has(ui.frame(draw), "Retry Discord Sign In"));
    // The wait starts at the first frame; the offer comes once 10 s are past.
    const std::vector<bool> want = {false, false, false, false, false, false, false,
                                    false, false, false, false, true,  true};
    EXPECT_EQ(offered, want);
    ASSERT_TRUE(click("Retry Discord Sign In", draw));
    EXPECT_TRUE(called("auth_begin"));
    // The page has been drawn again since the press, each frame adding a second, but far fewer
    // than ten have passed on the new timer.
    EXPECT_FALSE(has(ui.frame(draw), "Retry Discord Sign In")) << "the timer starts again";
    // Failed: the host's reason; signed in: on to the lobby list.
    fake.auth = 3;
    EXPECT_TRUE(has(ui.frame(draw), "denied"));
    EXPECT_TRUE(has(ui.frame(draw), "Sign in with Discord"));
    fake.auth = 2;
    ui.frame(draw);
    EXPECT_EQ(m->view, 3);
    EXPECT_EQ(m->netplay_mode, 2);
    EXPECT_STREQ(m->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
}

TEST_F(Netplay, TheFooterFoldsIntoAMenuBelow708Units) {
    auto footer = [&](float w) {
        return ui.frame([&] { ui::draw_netplay_footer(m.get(), &ui.theme, 0, w); });
    };
    // 707 and 708 lie on the two sides of the limit, so a change of one unit in either direction
    // fails here.
    auto narrow = footer(707);
    EXPECT_TRUE(has(narrow, "Actions"));
    EXPECT_FALSE(has(narrow, "Network Settings"));
    auto wide = footer(708);
    EXPECT_FALSE(has(wide, "Actions"));
    for (const char *label : {"Host Lobby", "Network Settings", "Refresh", "\xE2\x9A\xA1 Automatch"})
        EXPECT_TRUE(has(wide, label)) << label;
    EXPECT_EQ(find(wide, "Refresh")->min.x, 380.0f);
    // The button is 190 wide and ends at the footer's right edge, so its left side is at 708 - 190
    // = 518.
    EXPECT_EQ(find(wide, "\xE2\x9A\xA1 Automatch")->min.x, 708.0f - 190.0f);
    // LAN mode: Join Direct in the automatch place, and it opens its dialog.
    m->netplay_mode = 1;
    ASSERT_TRUE(click("Join Direct", [&] { ui::draw_netplay_footer(m.get(), &ui.theme, 0, 900); }));
    EXPECT_TRUE(m->join_direct_open);
    // Network Settings takes the table's server address.
    ASSERT_TRUE(click("Network Settings", [&] { ui::draw_netplay_footer(m.get(), &ui.theme, 0, 900); }));
    EXPECT_TRUE(m->network_settings_open);
    EXPECT_STREQ(m->lobby_server, "lobby.example");
}

TEST_F(Netplay, TheAutomatchTooltipFollowsTheQueue) {
    struct Case {
        int offered, state, waiting, seconds;
        const char *label, *tooltip;
        bool enabled;
    };
    // Queue times read as minutes and two-digit seconds: 65 gives 1:05 and 7 gives 0:07. An open
    // offer, state 2 or 3, disables the button even though the server offers automatch.
    const Case cases[] = {
        {0, 0, 0, 0, "\xE2\x9A\xA1 Automatch", "This lobby server does not offer automatch", false},
        {1, 2, 0, 0, "\xE2\x9A\xA1 Automatch", "Answer the match offer to continue", false},
        {1, 3, 0, 0, "\xE2\x9A\xA1 Automatch", "Answer the match offer to continue", false},
        {1, 1, 0, 65, "\xE2\x9A\xA1 Queued 1:05", "Nobody else is waiting yet - click to leave", true},
        {1, 1, 3, 7, "\xE2\x9A\xA1 Queued 0:07", "Others are waiting in this queue - click to leave", true},
        {1, 0, 3, 0, "\xE2\x9A\xA1 Automatch", "Queue for a match against anyone else waiting", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tooltip);
        fake.offered = c.offered, fake.state = c.state, fake.waiting = c.waiting, fake.seconds = c.seconds;
        const auto &items = ui.frame([&] { ui::draw_netplay_footer(m.get(), &ui.theme, 0, 900); });
        const ui::LoggedItem *b = find(items, c.label);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->tooltip, c.tooltip);
        EXPECT_EQ(b->enabled, c.enabled);
        // The count is drawn while queued and not otherwise: the last case has 3 waiting but state
        // 0, so "3 waiting" must be absent.
        EXPECT_EQ(has(items, std::to_string(c.waiting) + " waiting"), c.state == 1);
    }
    // Queued, a press leaves the queue.
    fake.offered = 1, fake.state = 1;
    // seconds is still 0 from the last case, which gives the label 0:00.
    ASSERT_TRUE(click("\xE2\x9A\xA1 Queued 0:00", [&] { ui::draw_netplay_footer(m.get(), &ui.theme, 0, 900); }));
    EXPECT_TRUE(called("automatch_leave"));
}

TEST_F(Netplay, WithoutTheFlagNoSlotIsCalled) {
    // Cleared after init() while the table stays attached with its slots filled, so the flag alone
    // has to hold the calls back.
    m->netplay_available = 0;
    m->network_settings_open = m->join_password_open = m->join_direct_open = 1;
    std::snprintf(m->direct_host, sizeof m->direct_host, "10.0.0.5");
    std::snprintf(m->direct_port, sizeof m->direct_port, "7777");
    settle();
    // The results are ignored on purpose: a button may be missing or disabled here, and what
    // matters is that trying it reaches no slot.
    click("Join Direct");
    click("Join");
    click("Save");
    click("Cancel");
    for (int i = 0; i < 3; i++) {
        ui.frame([&] {
            ui::draw_signin_page(m.get(), &ui.theme);
            ui::draw_netplay_footer(m.get(), &ui.theme, 0, 900);
        });
    }
    // The message is evaluated only when the check fails, when the log has a first entry, so
    // front() is not called on an empty vector.
    EXPECT_TRUE(fake.calls.empty()) << fake.calls.front();
}

} // namespace
