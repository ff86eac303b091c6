// The game panel headless, with fake textures standing in for GL: the cover
// gallery and its arrows, the verdict block for each state of the chosen
// disc, the disc-set selector and the browse buttons, the locked medium,
// and the built-in browse button when no desktop picker is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launcher_image.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/ui_browser.h"
#include "launcher/ui/ui_frame.h"
#include "launcher/ui/ui_game.h"
#include "launcher/ui/ui_picker.h"
#include "launcher/ui/ui_screen.h"
#include "launcher_ui/launcher_ui_browser_driver.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Every image "decodes" to 300 x 400 unless its name says "broken".
int g_loads = 0, g_live = 0;
// Stands in for the texture upload: a load gives 1 and a name that is not 0 (1001 for the first),
// a failure gives 0 and leaves the texture cleared. It never opens the file, so what the path says
// alone decides the outcome.
int fake_load(LauncherTexture *t, const char *path) {
    // Counted before the name is checked, so g_loads holds attempts, failed ones too, while g_live
    // holds only the textures still to be freed.
    g_loads++;
    *t = LauncherTexture{};
    // The search runs over the whole path, so a folder with "broken" in its name would make all
    // its images fail.
    if (std::string(path).find("broken") != std::string::npos) return 0;
    t->name = uint32_t(1000 + g_loads), t->width = 300, t->height = 400;
    g_live++;
    return 1;
}
// A name of 0 means there is nothing to free. Clearing it afterwards keeps a second call on the
// same texture from lowering g_live twice.
void fake_free(LauncherTexture *t) {
    if (t->name) g_live--;
    t->name = 0;
}

const char *const kDiscPatterns[] = {"*.cue", "*.bin"};
const LauncherSystemProfile *psx() { return launcher_profile_psx(); }

// Each test changes m in place, lets the driver draw, and reads the logged labels of that frame. m
// and gi hold plain pointers into the other members, so those members must stay put for as long as
// a frame can be drawn.
class GamePanel : public qvtest::TempDirTest {
protected:
    LauncherModel m{};
    RecompLauncherCGameInfo gi{};
    // Attached to gi only by the disc-set test; the others run with no set at all.
    RecompLauncherCDisc discs[3] = {{1, nullptr, nullptr}, {2, nullptr, nullptr}, {3, nullptr, nullptr}};
    std::string root;
    // Set in SetUp but held by the fixture, so that the replaced PATH lasts through the test body
    // and not just to the end of SetUp.
    std::optional<qvtest::ScopedEnv> path_env;
    // Tall enough that the whole panel is on screen.
    uitest::Driver d{[this] {
                         // The panel and the picker's modal share one frame function, so a click
                         // on a browse button can be followed at once by a look for the modal's
                         // title.
                         ui::draw_game_panel(&m, &d.ui.theme, true);
                         ui::draw_builtin_picker_modal(&m, &d.ui.theme);
                     },
                     1100, 1500};

    void SetUp() override {
        root = tmp.file("artwork").string();
        // Points into root's own buffer: assigning to root after this would leave artwork_dir
        // dangling.
        gi.artwork_dir = root.c_str();
        m.game_info = &gi;
        m.media_word = "Disc";
        m.platform_profile = psx();
        std::snprintf(m.media_name, sizeof m.media_name, "(none)");
        ui::set_cover_texture_ops_for_test(fake_load, fake_free);
        ui::FramePictures &pic = ui::frame_pictures();
        // Any name but 0 counts as a loaded picture. The verdict block logs "picture:..." for
        // these and falls back to a mark once one is cleared.
        pic.verdict_ok = {11, 64, 64}, pic.verdict_warn = {12, 64, 64}, pic.verdict_bad = {13, 64, 64},
        pic.verdict_none = {14, 64, 64};
        // High enough for the cover to be drawn; the gallery test lowers it to 400 to make the
        // cover go away.
        ui::dashboard_layout().game_visible_h = 1000;
        // The folder is never created, so neither zenity nor kdialog can be found, whatever the
        // machine has installed.
        path_env.emplace("PATH", tmp.file("no-helpers").c_str());
        ui::reset_native_picker_failed_for_test();
        // The counters are globals shared by all the tests, and TearDown expects g_live to be back
        // at 0.
        g_loads = g_live = 0;
    }
    // The order matters: the panel has to unload while fake_free is still installed, or g_live
    // would not fall, and the count is read only after that. The operations and pictures are then
    // put back because they outlive the fixture.
    void TearDown() override {
        if (ui::builtin_picker_open()) ui::builtin_picker_finish(nullptr);
        ui::game_panel_unload();
        EXPECT_EQ(g_live, 0) << "every cover texture is freed";
        ui::set_cover_texture_ops_for_test(nullptr, nullptr);
        ui::frame_pictures() = ui::FramePictures{};
    }
    // The files hold only the text "img", which is enough because fake_load goes by the path. An
    // image is made unreadable by naming it "broken.png".
    void covers(const std::string &serial, std::vector<std::string> names) {
        fs::create_directories(fs::path(root) / serial);
        for (const std::string &n : names) std::ofstream(fs::path(root) / serial / n) << "img";
    }
    // Puts the model in the state of a disc that was opened and read, with the given verdict. The
    // path is only named, no file is made. Both disc flags are set to 1, so a case that needs one
    // of them at 0 must change it after this call; the message, track count and netplay fields
    // keep what they had.
    void chosen(const char *serial, int verdict) {
        m.media_set = 1;
        std::snprintf(m.media_path, sizeof m.media_path, "%s", tmp.file("game.cue").c_str());
        std::snprintf(m.media_name, sizeof m.media_name, "game.cue");
        std::snprintf(m.disc_serial, sizeof m.disc_serial, "%s", serial);
        std::snprintf(m.disc_region, sizeof m.disc_region, "NTSC-U");
        m.disc_opened = 1;
        m.disc_image_read = 1;
        m.disc_verdict = verdict;
    }
    // The labels that follow label in the last frame.
    std::vector<std::string> after(const std::string &label, size_t n) {
        const std::vector<std::string> all = d.labels();
        const auto it = std::find(all.begin(), all.end(), label);
        // A label that is missing comes back as a readable entry, so the failed comparison names
        // it instead of showing an empty list.
        if (it == all.end()) return {"(" + label + " not shown)"};
        // Cut to what is left: asking for 5 when 2 labels follow gives 2, never a read past the
        // end.
        return std::vector<std::string>(it + 1, it + 1 + std::min<ptrdiff_t>(ptrdiff_t(n), all.end() - it - 1));
    }
    // Whether a vertex of the last frame was drawn in the colour.
    bool drawn_in(const ImVec4 &c) {
        // The match is on the exact packed colour, so the same red at another alpha would not be
        // found.
        const ImU32 want = ImGui::ColorConvertFloat4ToU32(c);
        const ImDrawData *dd = ImGui::GetDrawData();
        for (int l = 0; dd && l < dd->CmdListsCount; l++)
            for (const ImDrawVert &v : dd->CmdLists[l]->VtxBuffer)
                if (v.col == want) return true;
        return false;
    }
};

TEST_F(GamePanel, TheGalleryShowsArrowsAndACounterOnlyForTwoOrMoreImagesAndWraps) {
    covers("SLUS-00001", {"front.png", "back.png"});
    covers("SLUS-00002", {"front.png", "broken.png"});
    chosen("SLUS-00001", RECOMP_LAUNCHER_DISC_GOOD);
    // A small window: no cover, and the folder is not even scanned.
    ui::dashboard_layout().game_visible_h = 400;
    d.frames();
    EXPECT_FALSE(d.shows("enlarge_cover"));
    EXPECT_EQ(g_loads, 0);
    // Two images.
    ui::dashboard_layout().game_visible_h = 1000;
    d.frames();
    EXPECT_TRUE(d.shows("1 / 2"));
    // Stepping back from the first image goes to the last, 1 to 2, which is the wrap in the other
    // direction.
    d.click("cover_previous");
    EXPECT_TRUE(d.shows("2 / 2"));
    d.click("cover_next");
    EXPECT_TRUE(d.shows("1 / 2")) << "the last wraps to the first";
    EXPECT_EQ(g_loads, 2) << "decoded once, when the serial changed";
    // One readable image: no arrows, no counter, and the old textures went.
    std::snprintf(m.disc_serial, sizeof m.disc_serial, "SLUS-00002");
    d.frames();
    EXPECT_TRUE(d.shows("enlarge_cover"));
    EXPECT_FALSE(d.shows("cover_previous"));
    EXPECT_FALSE(d.shows("cover_next"));
    EXPECT_FALSE(d.shows("1 / 1"));
    // Both textures of the first serial are freed, front.png is loaded and broken.png fails: 2 - 2
    // + 1 leaves one.
    EXPECT_EQ(g_live, 1);
    // A serial without covers and no box art: the placeholder and its line.
    std::snprintf(m.disc_serial, sizeof m.disc_serial, "SLUS-00009");
    d.frames();
    EXPECT_TRUE(d.shows("No readable cover images in this folder."));
    EXPECT_FALSE(d.shows("enlarge_cover"));
    EXPECT_EQ(g_live, 0);
}

TEST_F(GamePanel, TheVerdictBlockFollowsTheChosenDisc) {
    // Packs to 241, 82, 82, the colour that the picture test below expects in verdict_bad.tga.
    const ImVec4 red(0.945f, 0.322f, 0.322f, 1.0f);
    // No medium.
    d.frames();
    EXPECT_TRUE(d.shows("No disc selected"));
    EXPECT_EQ(after("Serial", 5), (std::vector<std::string>{"\xE2\x80\x94", "Region", "\xE2\x80\x94", "ISO header",
                                                           "\xE2\x80\x94"}))
        << "three dashes, no marks";
    EXPECT_EQ(after("File", 1), std::vector<std::string>{"(none)"});
    EXPECT_FALSE(drawn_in(red));
    // A medium without a serial.
    chosen("", RECOMP_LAUNCHER_DISC_GOOD);
    d.frames();
    // With a disc chosen, an empty serial is a failed row and gets a cross; with no disc the same
    // dash stands without a mark.
    EXPECT_EQ(after("Serial", 2), (std::vector<std::string>{"\xE2\x80\x94", "mark:cross"}));
    EXPECT_EQ(after("Region", 2), (std::vector<std::string>{"NTSC-U", "mark:ok"}));
    EXPECT_EQ(after("ISO header", 2), (std::vector<std::string>{"OK", "mark:ok"}));
    // Each verdict's headline and picture.
    struct Case {
        int verdict;
        const char *headline, *picture;
    } cases[] = {
        {RECOMP_LAUNCHER_DISC_GOOD, "Disc verified", "picture:verdict_ok"},
        {RECOMP_LAUNCHER_DISC_WARNING, "Disc verified (warnings)", "picture:verdict_warn"},
        {RECOMP_LAUNCHER_DISC_REFUSED, "Disc verification failed", "picture:verdict_bad"},
        {0, "Disc not recognized", "picture:verdict_none"},
        {7, "Disc not recognized", "picture:verdict_none"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.headline);
        chosen("SLUS-00001", c.verdict);
        // Only verdict 0 loses its header. Verdict 7 is unknown as well and shares the headline,
        // but its header row still reads OK.
        m.disc_opened = c.verdict != 0;
        d.frames();
        EXPECT_EQ(after(c.picture, 1), std::vector<std::string>{c.headline});
        // Verdict 0 has a cross in its header row and must still show no red, so a row's cross may
        // not use this exact colour.
        EXPECT_EQ(drawn_in(red), c.verdict == RECOMP_LAUNCHER_DISC_REFUSED) << "only a failed check is red";
        EXPECT_EQ(after("ISO header", 2),
                  (std::vector<std::string>{c.verdict ? "OK" : "Not found", c.verdict ? "mark:ok" : "mark:cross"}));
    }
    // Without a picture, the mark stands in for it.
    ui::frame_pictures().verdict_bad = LauncherTexture{};
    chosen("SLUS-00001", RECOMP_LAUNCHER_DISC_REFUSED);
    d.frames();
    // The serial, region and header are all present here, so no row has a cross and the one found
    // is the verdict's.
    EXPECT_EQ(after("mark:cross", 1), std::vector<std::string>{"Disc verification failed"});
}

TEST_F(GamePanel, ARefusedDiscSaysWhyAndItsHeaderRowNamesNoMismatchItCouldNotSee) {
    // The two flags give three header rows: not read gives a dash, read without a header gives
    // "Not found", read with one gives "OK".
    const struct {
        const char *what;
        bool read, header;
        const char *message, *row;
    } cases[] = {
        {"a cue sheet whose .bin is missing", false, false,
         "The cue sheet \"game.cue\" references files that are not next to it: \"game.bin\".", "\xE2\x80\x94"},
        {"an image without a file system", true, false,
         "No ISO9660 CD001 header was found at the standard PS1 disc locations.", "Not found"},
        {"a damaged root directory", true, true, "The disc's ISO9660 file system is damaged.", "OK"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        chosen("SLUS-00001", RECOMP_LAUNCHER_DISC_REFUSED);
        // Has to follow chosen(), which sets both flags to 1.
        m.disc_image_read = c.read;
        m.disc_opened = c.header;
        std::snprintf(m.disc_message, sizeof m.disc_message, "%s", c.message);
        d.frames();
        EXPECT_EQ(after("ISO header", 1), std::vector<std::string>{c.row});
        EXPECT_TRUE(d.shows(c.message)) << "the reason under the checklist";
        EXPECT_FALSE(d.shows("Mismatch"));
    }
}

TEST_F(GamePanel, TheTracksRowShowsOnlyForANetworkMatch) {
    chosen("SLUS-00001", RECOMP_LAUNCHER_DISC_GOOD);
    // The tracks and the message are in the model from the start, so the first frame proves that
    // they are held back until netplay is available.
    m.disc_track_count = 4;
    std::snprintf(m.disc_message, sizeof m.disc_message, "The disc's layout does not match the room's.");
    d.frames();
    EXPECT_FALSE(d.shows("Tracks"));
    EXPECT_FALSE(d.shows(m.disc_message));
    m.netplay_available = 1;
    d.frames();
    EXPECT_EQ(after("Tracks", 2), (std::vector<std::string>{"4", "mark:cross"}));
    EXPECT_TRUE(d.shows(m.disc_message));
    m.disc_netplay_ok = 1;
    d.frames();
    EXPECT_EQ(after("Tracks", 2), (std::vector<std::string>{"4", "mark:ok"}));
    EXPECT_FALSE(d.shows(m.disc_message));
}

TEST_F(GamePanel, ADiscSetOffersItsDiscsAndTheButtonsNameTheSelectedOne) {
    gi.discs = discs;
    gi.disc_count = 3;
    m.disc_count = 3;
    // Counts from 0, while the labels count from 1: index 1 is "Disc 2".
    m.disc_selected = 1;
    chosen("SLUS-00001", RECOMP_LAUNCHER_DISC_GOOD);
    d.frames();
    EXPECT_TRUE(d.shows("disc_selection:Disc 2"));
    EXPECT_TRUE(d.shows("Browse For Disc 2"));
    d.click("Browse For Disc 2");
    EXPECT_TRUE(ui::builtin_picker_open()) << "no desktop picker here: the built-in browser asks";
    EXPECT_TRUE(d.shows("Select Disc 2"));
    // Closes the browser without a file, so the frames below show the panel without the modal.
    ui::builtin_picker_finish(nullptr);
    // A locked medium: no selector, no buttons, the line that says why.
    m.media_locked = 1;
    d.frames();
    EXPECT_FALSE(d.shows("disc_selection:Disc 2"));
    EXPECT_FALSE(d.shows("Browse For Disc 2"));
    EXPECT_FALSE(d.shows("Browse For Disc (built-in)"));
    EXPECT_TRUE(d.shows("This disc was chosen before the game started. To change it, quit and start again."));
}

TEST_F(GamePanel, WithoutADesktopPickerTheBuiltInButtonPicksTheDisc) {
    std::ofstream(tmp.file("game.cue")) << "x";
    d.frames();
    EXPECT_TRUE(d.shows("No desktop file picker (zenity/kdialog) found."));
    d.click("Browse For Disc (built-in)");
    // Without a disc set the title carries no number.
    EXPECT_TRUE(d.shows("Select Disc"));
    ui::builtin_picker_finish(nullptr);
    // Browsing from the folder of the disc hint.
    qvtest::ScopedEnv hint("RECOMP_DISC_HINT", tmp.file("game.cue").c_str());
    d.frames();
    d.click("Browse For Disc (built-in)");
    // No file is clicked first: the browser opens with the hinted file already selected.
    d.click("Use selected file");
    EXPECT_STREQ(m.media_path, tmp.file("game.cue").c_str());
    EXPECT_STREQ(m.media_name, "game.cue");
    d.frames();
    EXPECT_TRUE(d.shows("Disc verified")) << "no host check here: the launcher's own placeholder verdict";
}

// The verdict pictures the build draws beside tovalin: 64 x 64 with their
// own alpha, clear at the corners and solid where the sign is.
TEST(LauncherUiPictures, TheBuiltVerdictPicturesDecodeWithTheirOwnAlpha) {
    const fs::path dir = fs::path(QV_TOVALIN_EXE).parent_path() / "assets" / "img";
    struct Case {
        const char *name;
        int x, y;    // a pixel of the sign's body, away from its mark
        int r, g, b; // the theme's colour of the verdict
    } cases[] = {{"verdict_ok.tga", 24, 50, 70, 227, 155},
                 {"verdict_warn.tga", 24, 50, 245, 178, 60},
                 {"verdict_bad.tga", 24, 50, 241, 82, 82},
                 {"verdict_none.tga", 6, 32, 126, 138, 163}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int w = 0, h = 0;
        uint8_t *px = launcher_image_load_rgba((dir / c.name).c_str(), &w, &h);
        // Stops the test here, as the checks below read through px.
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 64);
        // First and last pixel of the first and last rows, at 4 bytes a pixel with alpha in the
        // fourth.
        for (int corner : {0, 63, 64 * 63, 64 * 64 - 1}) EXPECT_EQ(px[corner * 4 + 3], 0) << "corner " << corner;
        // For 24, 50 this is pixel 50 * 64 + 24 = 3224, byte 12896.
        const uint8_t *edge = px + (c.y * 64 + c.x) * 4;
        EXPECT_EQ(edge[3], 255);
        EXPECT_NEAR(edge[0], c.r, 2);
        EXPECT_NEAR(edge[1], c.g, 2);
        EXPECT_NEAR(edge[2], c.b, 2);
        launcher_image_free(px);
    }
}

} // namespace
