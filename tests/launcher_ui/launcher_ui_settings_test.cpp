// The Settings view without a window: the column and width rules, which
// DISPLAY rows a host's offers give and how they react in the frame they
// are clicked, the post-effect presets on a real folder tree, and the
// audio, system and hotkeys panels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config/startup_config.h"
#include "config/user_settings.h"
#include "host/launcher_phase.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_fields.h"
#include "launcher/launcher_panel_ops.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_settings.h"
#include "launcher/ui/ui_settings_internal.h"
#include "launcher/ui/ui_theme.h"
#include "launcher_ui/ui_harness.h"
#include "support/test_support.h"
#include "postfx/pfx_chain.h"

namespace fs = std::filesystem;

namespace {

using Items = std::vector<ui::LoggedItem>;

// The record starts zeroed, so no optional row is offered until a test asks for it. The window
// scale needs a value of its own, since drawing the DISPLAY panel would turn a 0 into 1.
LauncherModel psx_model() {
    LauncherModel m{};
    m.platform_profile = launcher_profile_psx();
    m.settings.window_scale = 2;
    m.settings.volume_percent = 50;
    m.settings.vsync_choice = RECOMP_LAUNCHER_VSYNC_ON;
    m.settings.rewind_depth = 100;
    m.settings.rewind_interval = 15;
    m.settings.fmv_filter = 4;
    // With this set the Settings view leaves the system panel out; the layout tests clear it to
    // bring the panel back.
    m.bios_builtin = 1;
    return m;
}

// The first match in drawing order, or null. The pointer goes into the caller's vector, so keep
// that vector in a local or use the result within the same expression.
const ui::LoggedItem *find(const Items &items, const std::string &label) {
    for (const ui::LoggedItem &it : items)
        if (it.label == label) return &it;
    return nullptr;
}

// It shows a label drawn twice, which find() would hide by stopping at the first.
int count(const Items &items, const std::string &label) {
    int n = 0;
    for (const ui::LoggedItem &it : items) n += it.label == label;
    return n;
}

// The labels of the logged items, in order, keeping only those asked about.
std::vector<std::string> order_of(const Items &items, const std::vector<std::string> &wanted) {
    // The order is that of the frame, not of the wanted list. A missing row is left out and a
    // repeated one appears twice, so one comparison covers presence, absence, order and
    // duplicates.
    std::vector<std::string> out;
    for (const ui::LoggedItem &it : items)
        for (const std::string &w : wanted)
            if (it.label == w) out.push_back(w);
    return out;
}

struct Screen : uitest::HeadlessUi {
    explicit Screen(float w = 1100, float h = 900) : HeadlessUi(w, h) {}

    // Draws a few frames so that the content-sized children settle.
    Items settle(const std::function<void()> &draw, int frames = 3) {
        // All frames but the last are thrown away: with 3, two are drawn to settle and the third
        // is returned.
        for (int i = 0; i + 1 < frames; i++) frame(draw);
        return frame(draw);
    }

    // A press and release at the centre of the item with that label in
    // the last frame; returns the release frame's items.
    Items click(const std::function<void()> &draw, const std::string &label) {
        // Two fresh frames come first, so the item's rectangle belongs to the present layout. This
        // also lets a list opened by an earlier click show its entries before one of them is
        // looked up.
        const Items before = settle(draw, 2);
        const ui::LoggedItem *it = find(before, label);
        // gtest's ASSERT macros return without a value and do not compile in a function that
        // returns one. Hence this EXPECT, with the null test after it to leave early.
        EXPECT_NE(it, nullptr) << "no item " << label;
        if (!it) return before;
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = ImVec2((it->min.x + it->max.x) * 0.5f, (it->min.y + it->max.y) * 0.5f);
        io.MouseDown[0] = true;
        frame(draw);
        io.MouseDown[0] = false;
        // An ImGui button acts on the release, so this is the frame in which the model changes.
        // Returning its items lets a test see how the rows drawn after the clicked one react
        // within the same frame.
        const Items after = frame(draw);
        // Parked far outside, so the next frames have nothing under the mouse.
        io.MousePos = ImVec2(-1000, -1000);
        return after;
    }
};

// ---- the column and width rules ----

TEST(LauncherUiSettingsLayout, WidthsNeverFallBelowTheMinimumAndKeepTheRoom) {
    struct Case {
        float content, pad, frame_h;
        bool arrow;
        float avail, label, gap, want;
    } cases[] = {
        {10, 16, 34, false, 600, 100, 16, 150},   // a short text still gets 150
        {200, 16, 34, false, 600, 100, 16, 232},  // the text and its padding
        {200, 16, 34, true, 600, 100, 16, 266},   // and the arrow's frame height
        {200, 16, 34, false, 300, 100, 16, 184},  // clamped to the room beside the label
        {200, 16, 34, false, 200, 100, 16, 150},  // a room under 150 gives 150, even overflowing
        {400, 16, 34, true, 100, 300, 16, 150},   // a label wider than the column
    };
    // The width is content + 2 * pad, plus frame_h with an arrow, cut to avail - label - gap and
    // then raised to at least 150. For the third row: 200 + 32 + 34 = 266. For the fourth: 232 is
    // cut to 300 - 100 - 16 = 184. The minimum comes last, so it wins even where the room is
    // negative, as in the last row (100 - 300 - 16).
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(ui::settings_fit_width(c.content, c.pad, c.frame_h, c.arrow, c.avail, c.label, c.gap), c.want)
            << c.content << " in " << c.avail;
}

TEST(LauncherUiSettingsLayout, TwoColumnsFromTheThresholdAndOneBelowIt) {
    const float gap = 16, longest = 230;
    // The longest label, the 150 minimum for its control and three gaps: 230 + 150 + 48 = 428.
    const float need = longest + 150 + 3 * gap;
    // 2 * 428 + 16 = 872. One pixel less leaves 427.5 for each column, too little, and the single
    // column then takes the full 871.
    const float at = 2 * need + gap; // half of (avail - gap) is exactly need
    const ui::SettingsColumns two = ui::settings_columns(at, gap, longest);
    EXPECT_TRUE(two.two);
    EXPECT_FLOAT_EQ(two.width, need);
    const ui::SettingsColumns one = ui::settings_columns(at - 1, gap, longest);
    EXPECT_FALSE(one.two);
    EXPECT_FLOAT_EQ(one.width, at - 1);
}

TEST(LauncherUiSettingsLayout, ACycleButtonIsAsWideAsItsWidestLabelAndKeepsItsWidth) {
    Screen s;
    static const char *const kLanguages[] = {"English", "Portugu\xc3\xaas do Brasil com um nome muito longo"};
    LauncherModel m = psx_model();
    m.languages = kLanguages;
    m.language_count = 2;
    m.settings.language_index = 0;
    float first = 0, after = 0, widest = 0;
    // Measured inside a frame, since measuring text needs the font that ImGui makes current there.
    s.frame([&] {
        first = ui::settings_cycle_w(&m, "Language", &s.theme, launcher_model_cycle_language,
                                     launcher_model_language_label);
        // The expected width is the longer label's text with the frame padding on both sides.
        widest = ImGui::CalcTextSize(kLanguages[1]).x + 2 * ImGui::GetStyle().FramePadding.x;
    });
    // The index goes from 0 to 1, so the second measurement starts from the long label instead of
    // the short one.
    launcher_model_cycle_language(&m);
    s.frame([&] {
        after = ui::settings_cycle_w(&m, "Language", &s.theme, launcher_model_cycle_language,
                                     launcher_model_language_label);
    });
    // This guards the comparison below: under 150 the minimum would set the width, and the labels
    // would have no say in it.
    EXPECT_GT(widest, 150.0f);
    EXPECT_FLOAT_EQ(first, widest); // the label shown first is the short one
    EXPECT_FLOAT_EQ(after, first);
    // The measuring is given the very function that changes the language, so the model has to come
    // out of it with the index it went in with.
    EXPECT_EQ(m.settings.language_index, 1); // measuring left the model alone
}

TEST(LauncherUiSettingsLayout, AnUnavailablePanelLeavesNoGap) {
    Screen s(1100, 1200);
    LauncherModel with = psx_model();
    with.bios_builtin = 0; // a BIOS choice applies: the system panel shows
    LauncherModel without = psx_model();
    const Items a = s.settle([&] { ui::draw_settings(&with, &s.theme); }, 4);
    // It tells of the view drawn last, so it is read before the second model is drawn.
    ASSERT_TRUE(ui::settings_two_columns());
    const Items b = s.settle([&] { ui::draw_settings(&without, &s.theme); }, 4);
    ASSERT_NE(find(a, "SYSTEM"), nullptr);
    ASSERT_NE(find(a, "HOTKEYS"), nullptr);
    EXPECT_EQ(find(b, "SYSTEM"), nullptr);
    // The hotkeys take exactly the system panel's place under audio.
    ASSERT_NE(find(b, "HOTKEYS"), nullptr);
    // If the absent panel still added its spacing, the hotkeys would sit lower here than the
    // system panel did.
    EXPECT_FLOAT_EQ(find(b, "HOTKEYS")->min.y, find(a, "SYSTEM")->min.y);
    EXPECT_FLOAT_EQ(find(b, "HOTKEYS")->min.x, find(a, "SYSTEM")->min.x);
    // The right column starts beside the video column.
    EXPECT_GT(find(a, "AUDIO")->min.x, find(a, "DISPLAY")->max.x);
    EXPECT_FLOAT_EQ(find(a, "AUDIO")->min.y, find(a, "DISPLAY")->min.y);
}

TEST(LauncherUiSettingsLayout, ANarrowWindowStacksThePanels) {
    Screen s(500, 1600);
    LauncherModel m = psx_model();
    m.bios_builtin = 0;
    const Items items = s.settle([&] { ui::draw_settings(&m, &s.theme); }, 4);
    EXPECT_FALSE(ui::settings_two_columns());
    const std::vector<std::string> want = {"DISPLAY", "AUDIO", "SYSTEM", "HOTKEYS"};
    // Once this holds, each heading is known to be present, and the lookups in the loop below do
    // not return null. If it fails, the null check is still missing from the loop, so look at this
    // result first.
    EXPECT_EQ(order_of(items, want), want);
    // Each heading must start below the bottom of the one before it; -1 lets the first one
    // through.
    float last = -1;
    for (const std::string &h : want) {
        const ui::LoggedItem *it = find(items, h);
        EXPECT_FLOAT_EQ(it->min.x, find(items, "DISPLAY")->min.x) << h;
        EXPECT_GT(it->min.y, last) << h;
        last = it->max.y;
    }
}

// ---- the DISPLAY rows ----

struct FakeMods {
    static int count(void *) { return 1; }
    static int get(void *, int, RecompLauncherCModFeature *f) {
        // The caller's record may hold anything, so it is cleared before the few fields that
        // matter are set.
        std::memset(f, 0, sizeof *f);
        std::snprintf(f->id, sizeof f->id, "steady");
        std::snprintf(f->name, sizeof f->name, "Steady Cam");
        f->enabled = 1;
        f->vsync_forced_off = 1;
        return 1;
    }
};

TEST(LauncherUiSettingsRows, TheHostsOffersChooseTheArrangementAndItsRows) {
    Screen s;
    // Only these labels are compared; other rows in the panel are ignored. Their order in this
    // list has no meaning, since order_of keeps the frame's.
    const std::vector<std::string> probe = {"Window scale", "Render thread", "Fullscreen", "Linear filtering",
                                            "Run-ahead", "VSync", "Rewind", "Frame interpolation"};
    // Rewind is what switches the arrangement. Compact puts Run-ahead before VSync, while the
    // extended one gives VSync, Rewind, Run-ahead. The case names tie renderer 0 to software and 1
    // to OpenGL.
    struct Case {
        const char *what;
        std::function<void(LauncherModel &)> setup;
        std::vector<std::string> want;
    } cases[] = {
        {"no offers: compact", [](LauncherModel &) {},
         {"Window scale", "Fullscreen", "Linear filtering"}},
        {"compact keeps run-ahead before the VSync box",
         [](LauncherModel &m) { m.offers_run_ahead = m.offers_vsync = 1; },
         {"Window scale", "Fullscreen", "Linear filtering", "Run-ahead", "VSync"}},
        {"rewind alone gives the extended order",
         [](LauncherModel &m) { m.offers_run_ahead = m.offers_vsync = m.offers_rewind = 1; },
         {"Window scale", "Fullscreen", "Linear filtering", "VSync", "Rewind", "Run-ahead"}},
        {"the host hides linear filtering", [](LauncherModel &m) { m.hide_linear_filter = 1; },
         {"Window scale", "Fullscreen"}},
        {"no frame interpolation on the software renderer",
         [](LauncherModel &m) { m.offers_frame_interp = 1, m.settings.renderer = 0; },
         {"Window scale", "Fullscreen", "Linear filtering"}},
        {"frame interpolation on OpenGL",
         [](LauncherModel &m) { m.offers_frame_interp = 1, m.settings.renderer = 1; },
         {"Window scale", "Fullscreen", "Linear filtering", "Frame interpolation"}},
        {"render-thread rows in compact with OpenGL",
         [](LauncherModel &m) { m.offers_render_pipeline = 1, m.settings.renderer = 1; },
         {"Window scale", "Render thread", "Fullscreen", "Linear filtering"}},
        {"no render-thread rows on software",
         [](LauncherModel &m) { m.offers_render_pipeline = 1, m.settings.renderer = 0; },
         {"Window scale", "Fullscreen", "Linear filtering"}},
        {"no render-thread rows in the extended arrangement",
         [](LauncherModel &m) { m.offers_render_pipeline = m.offers_rewind = 1, m.settings.renderer = 1; },
         {"Window scale", "Fullscreen", "Linear filtering", "Rewind"}},
    };
    for (const Case &c : cases) {
        // A new model for each case keeps the offers of one from leaking into the next.
        LauncherModel m = psx_model();
        c.setup(m);
        // One frame is enough, as only the order of the items is read and not their positions.
        const Items items = s.frame([&] { ui::draw_display_controls(&m, &s.theme); });
        EXPECT_EQ(order_of(items, probe), c.want) << c.what;
        EXPECT_NE(find(items, "DISPLAY"), nullptr) << c.what;
    }
}

TEST(LauncherUiSettingsRows, TickingRenderThreadFreesItsRowsInTheSameFrame) {
    Screen s;
    LauncherModel m = psx_model();
    m.offers_render_pipeline = 1;
    m.settings.renderer = 1;
    auto draw = [&] { ui::draw_display_controls(&m, &s.theme); };
    const Items before = s.settle(draw, 2);
    EXPECT_TRUE(find(before, "Render thread")->enabled);
    EXPECT_FALSE(find(before, "Present thread")->enabled);
    EXPECT_FALSE(find(before, "Smooth motion")->enabled);
    // The returned items are those of the release frame itself. The dependent rows can be free in
    // it only if they read the setting after the box has changed it, not at the start of the
    // frame.
    const Items after = s.click(draw, "Render thread");
    EXPECT_EQ(m.settings.render_thread, 1);
    EXPECT_TRUE(find(after, "Present thread")->enabled);
    EXPECT_TRUE(find(after, "Smooth motion")->enabled);
    // Freeing a row does not switch it on.
    EXPECT_EQ(m.settings.present_thread, 0);
}

TEST(LauncherUiSettingsRows, UntickingRewindGreysItsRowsInTheSameFrame) {
    Screen s;
    LauncherModel m = psx_model();
    m.offers_rewind = 1;
    m.settings.rewind_enabled = 1;
    auto draw = [&] { ui::draw_display_controls(&m, &s.theme); };
    const Items before = s.settle(draw, 2);
    EXPECT_TRUE(find(before, "Rewind buffer")->enabled);
    // Labels are compared whole, so this finds the box and not "Rewind buffer" or "Rewind
    // interval".
    const Items after = s.click(draw, "Rewind");
    EXPECT_EQ(m.settings.rewind_enabled, 0);
    EXPECT_FALSE(find(after, "Rewind buffer")->enabled);
    EXPECT_FALSE(find(after, "Rewind interval")->enabled);
    // A greyed row does not cycle.
    const int depth = m.settings.rewind_depth;
    // The click does land on the row; the unchanged depth shows that being greyed also stops the
    // action.
    s.click(draw, "Rewind buffer");
    EXPECT_EQ(m.settings.rewind_depth, depth);
}

TEST(LauncherUiSettingsRows, MovieFilteringIsHardPixelsWhileAntialiasingIsOff) {
    Screen s;
    // The third case has antialiasing at 0 but not offered, and the row stays enabled: the rule
    // applies only where the host offers antialiasing.
    struct Case {
        bool aa_offered;
        int aa;
        bool enabled;
    } cases[] = {{true, 0, false}, {true, 2, true}, {false, 0, true}};
    for (const Case &c : cases) {
        LauncherModel m = psx_model();
        m.offers_fmv_filter = 1;
        m.offers_antialiasing = c.aa_offered;
        m.settings.antialiasing = c.aa;
        auto draw = [&] { ui::draw_display_controls(&m, &s.theme); };
        const Items items = s.settle(draw, 2);
        const ui::LoggedItem *fmv = find(items, "FMV filtering");
        ASSERT_NE(fmv, nullptr);
        EXPECT_EQ(fmv->enabled, c.enabled) << c.aa_offered << c.aa;
        if (!c.enabled) {
            EXPECT_EQ(fmv->tooltip, "Antialiasing is off, so video is presented with hard pixels.");
            // The stored filter is left as it was while the row is greyed, so the user's choice is
            // still there when antialiasing comes back.
            const int before = m.settings.fmv_filter;
            s.click(draw, "FMV filtering");
            EXPECT_EQ(m.settings.fmv_filter, before);
        } else {
            s.click(draw, "FMV filtering");
            EXPECT_EQ(m.settings.fmv_filter, 1); // Bicubic goes round to Nearest
        }
    }
}

TEST(LauncherUiSettingsRows, AModForcingVsyncOffReplacesTheControlAndNamesIt) {
    Screen s;
    RecompLauncherCModProvider mods{};
    mods.feature_count = FakeMods::count;
    mods.feature_get = FakeMods::get;
    // Offering rewind selects the extended arrangement, so the same rule is checked in both.
    for (bool extended : {false, true}) {
        LauncherModel m = psx_model();
        m.offers_vsync = 1;
        m.offers_rewind = extended;
        m.mod_provider = &mods;
        const Items items = s.frame([&] { ui::draw_display_controls(&m, &s.theme); });
        // Exactly one: the greyed row stands in place of the usual control and not beside it.
        ASSERT_EQ(count(items, "VSync"), 1) << extended;
        EXPECT_FALSE(find(items, "VSync")->enabled);
        // The name in the text is the one FakeMods::get gives its feature.
        EXPECT_NE(find(items, "Off while this mod is on: Steady Cam"), nullptr) << extended;
    }
}

TEST(LauncherUiSettingsRows, AWindowScaleOutOfRangeShowsNothingThenSix) {
    Screen s;
    LauncherModel m = psx_model();
    m.settings.window_scale = 8;
    // The preview does not clamp high values: 8 gives an empty text until the panel is drawn, and
    // drawing is what corrects the model to 6. At the low end the preview already says "1x" for 0,
    // before the model has been corrected.
    EXPECT_STREQ(ui::window_scale_preview(8), "");
    s.frame([&] { ui::draw_display_controls(&m, &s.theme); });
    EXPECT_EQ(m.settings.window_scale, 6);
    EXPECT_STREQ(ui::window_scale_preview(m.settings.window_scale), "6x");
    m.settings.window_scale = 0;
    EXPECT_STREQ(ui::window_scale_preview(0), "1x");
    s.frame([&] { ui::draw_display_controls(&m, &s.theme); });
    EXPECT_EQ(m.settings.window_scale, 1);
}

TEST(LauncherUiSettingsRows, FullscreenIsChosenFromItsList) {
    Screen s;
    LauncherModel m = psx_model();
    auto draw = [&] { ui::draw_display_controls(&m, &s.theme); };
    s.click(draw, "Fullscreen");
    // The first click opened the list. This one draws two frames before it looks for the label, so
    // the entries are in the log by then.
    s.click(draw, "Borderless");
    EXPECT_EQ(m.settings.fullscreen, 1);
}

// The settings view draws the table's plain rows by walking it: a row
// given a view in the table is drawn at its place, edited there, handed
// back by the launcher and read by the next session unchanged. Here the
// JogCon's force feedback, which no view draws, is given a box among the
// render pipeline's.
TEST(LauncherUiSettingsRows, ARowGivenAViewInTheTableIsDrawnEditedAndKeptBySave) {
    using namespace QuorvalenV4;
    // A copy of the table, so the added row is seen only by the calls that are given this list.
    std::vector<SettingField> fields(setting_fields().begin(), setting_fields().end());
    // The table's own row stays in the list beside this copy; only the copy is given a view.
    SettingField added = *setting_field("jogcon_force_feedback");
    // The last member names the row this one depends on. The end of the test switches that row off
    // and expects the box to be greyed.
    added.view = {"render pipeline", "Wheel force feedback", nullptr, FieldWidget::Check, {}, "render_thread"};
    fields.push_back(added);
    Screen s;
    LauncherModel m = psx_model();
    m.offers_render_pipeline = 1;
    m.settings.render_thread = 1;
    UserSettings before;
    // The value is present but false, so the box starts unticked and the one click below makes it
    // true.
    before.has_jogcon_force_feedback = true, before.jogcon_force_feedback = false;
    launcher_fields_show(before, m.settings, fields);
    auto draw = [&] { ui::settings_field_rows(&m, &s.theme, "render pipeline", fields); };
    const Items shown = s.settle(draw, 2);
    EXPECT_EQ(order_of(shown, {"Render thread", "Present thread", "Smooth motion", "Wheel force feedback"}),
              (std::vector<std::string>{"Render thread", "Present thread", "Smooth motion", "Wheel force feedback"}));
    ASSERT_NE(find(shown, "Wheel force feedback"), nullptr);
    EXPECT_TRUE(find(shown, "Wheel force feedback")->enabled);
    s.click(draw, "Wheel force feedback");

    UserSettings adopted;
    // The way back: the edited record is turned into user settings through the same list that
    // filled it. The file is then written and read again to show that the value survives the whole
    // round.
    launcher_fields_adopt(m.settings, adopted, fields);
    EXPECT_TRUE(adopted.has_jogcon_force_feedback && adopted.jogcon_force_feedback);
    qvtest::TempDir tmp;
    ASSERT_TRUE(save_user_settings(tmp.path() / "settings.toml", adopted));
    const UserSettings read = load_user_settings(tmp.path() / "settings.toml");
    EXPECT_TRUE(read.has_jogcon_force_feedback && read.jogcon_force_feedback);

    // Its box waits for the row it needs, as the pipeline's own do.
    m.settings.render_thread = 0;
    // The temporary vector lives until the end of this expression, so the pointer into it can be
    // read here.
    EXPECT_FALSE(find(s.settle(draw, 2), "Wheel force feedback")->enabled);
}

// Every row the table gives a view has a place in the launcher's record.
TEST(LauncherUiSettingsRows, EveryRowWithAViewHasAValueInTheLaunchersRecord) {
    RecompLauncherCSettings l{};
    for (const QuorvalenV4::SettingField &f : QuorvalenV4::setting_fields()) {
        // Rows without a section are not drawn by a view and need no place in the record.
        if (!f.view.section) continue;
        // A row that is given a view but no place in the record fails here under its own name.
        EXPECT_NE(launcher_field_value(l, f), nullptr) << f.name;
    }
}

// ---- post-effect presets ----

struct PresetTree {
    fs::path root, shaders, cwd;
    explicit PresetTree(bool make_shaders = true) {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        root = fs::temp_directory_path() / ("qv_presets_" + std::to_string(::getpid()));
        // Clears what a killed run with the same id may have left, so the scan sees only the files
        // made below.
        fs::remove_all(root);
        shaders = root / "assets" / "shaders";
        if (make_shaders) {
            // Only "D.GLSLP" and "crt_royale_fast.glslp" are to be listed. The others begin with
            // "_" or ".", lie in a folder that does, or have another extension; the capitals show
            // that the extension is matched without regard to case.
            for (const char *f : {"_x/a.glsl", ".y/b.glsl", "_c.glsl", "D.GLSLP", "crt_royale_fast.glslp", "notes.txt"}) {
                fs::create_directories((shaders / f).parent_path());
                std::ofstream(shaders / f) << "pfx 1\n";
            }
            // This link points to its own folder, so a scan that followed it would go round in it.
            // The next one points to itself and cannot be resolved at all.
            fs::create_directory_symlink(".", shaders / "loop");
            fs::create_symlink("self", shaders / "self");
        } else {
            fs::create_directories(root);
        }
        // Some tests change the working folder, which belongs to the whole process, so it is
        // remembered here for the destructor.
        cwd = fs::current_path();
        ui::set_asset_base_for_test((root.string() + "/").c_str());
    }
    ~PresetTree() {
        // Back to the old folder first, so the process is not left standing in a tree that is
        // about to be removed.
        fs::current_path(cwd);
        ui::set_asset_base_for_test(nullptr);
        ui::set_folder_opener(nullptr);
        // With an error code remove_all reports a file system error instead of throwing, and an
        // exception leaving a destructor would end the program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

TEST(LauncherUiSettingsShaders, TheScanListsVisiblePresetsWithoutFollowingLinks) {
    PresetTree tree;
    ui::refresh_shader_presets();
    ASSERT_EQ(ui::shader_presets().size(), 2u);
    // The list is sorted by label, not in the order in which the folder gives its files; tests
    // below rely on index 0 being this preset.
    EXPECT_EQ(ui::shader_presets()[0].label, "Crt Royale Fast");
    EXPECT_EQ(ui::shader_presets()[0].path, (tree.shaders / "crt_royale_fast.glslp").generic_string());
    EXPECT_EQ(ui::shader_presets()[1].label, "D");
    EXPECT_EQ(ui::shader_preset_label("crt/royale_fast"), "Crt Royale Fast");
    // The separators "/", "_" and "-" become spaces and each word gets a capital. The two bytes of
    // the accented letter pass through unchanged.
    EXPECT_EQ(ui::shader_preset_label("a-b c\xc3\xa9_d"), "A B C\xc3\xa9 D");
}

TEST(LauncherUiSettingsShaders, AFolderThatCannotBeReadGivesWhatWasFound) {
    PresetTree tree;
    fs::create_directories(tree.shaders / "locked");
    std::ofstream(tree.shaders / "locked" / "x.glslp") << "pfx 1\n";
    // The name is not valid UTF-8. It has to be listed with its bytes as they are and must not end
    // the scan.
    std::ofstream(tree.shaders / "bad\xff\xfename.glsl") << "pfx 1\n";
    fs::permissions(tree.shaders / "locked", fs::perms::none);
    ui::refresh_shader_presets();
    // Restored right after the scan, so the destructor can empty and remove the folder.
    fs::permissions(tree.shaders / "locked", fs::perms::owner_all);
    std::vector<std::string> labels;
    for (const auto &e : ui::shader_presets()) labels.push_back(e.label);
    // Root can read the locked folder anyway; either way the scan ends.
    EXPECT_GE(labels.size(), 3u);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Bad\xff\xfename"), labels.end());
}

TEST(LauncherUiSettingsShaders, OnePresetWrittenThreeWaysMatches) {
    PresetTree tree;
    ui::refresh_shader_presets();
    const std::string preset = ui::shader_presets()[0].path;
    // The spelling that begins with "./_x/.." is meant from this working folder, while the one
    // that begins with "assets/" is meant from the program's. Both have to lead to the same file.
    fs::current_path(tree.shaders);
    for (const std::string &stored : {(tree.shaders / "crt_royale_fast.glslp").string(),
                                      std::string("assets/shaders/crt_royale_fast.glslp"),
                                      std::string("./_x/../crt_royale_fast.glslp"),
                                      (tree.root / "assets//shaders/./crt_royale_fast.glslp").string()}) {
        EXPECT_TRUE(ui::shader_path_matches(preset, stored.c_str())) << stored;
        EXPECT_EQ(ui::shader_preview(stored.c_str()), "Crt Royale Fast") << stored;
    }
    // An empty path stands for no preset and must not match one.
    EXPECT_FALSE(ui::shader_path_matches(preset, ""));
    EXPECT_FALSE(ui::shader_path_matches(ui::shader_presets()[1].path, "assets/shaders/crt_royale_fast.glslp"));
    EXPECT_EQ(ui::shader_preview(""), "None");
}

TEST(LauncherUiSettingsShaders, ADeletedPresetShowsCustomAndChangesNothing) {
    PresetTree tree;
    Screen s;
    LauncherModel m = psx_model();
    m.offers_shader = 1;
    // The tree holds no such file, so the stored path matches none of the listed presets.
    std::snprintf(m.settings.shader, sizeof m.settings.shader, "assets/shaders/gone.glslp");
    EXPECT_EQ(ui::shader_preview(m.settings.shader), "Custom");
    auto draw = [&] { ui::draw_shader_row(&m, &s.theme); };
    s.click(draw, "Shader"); // opens the list
    const Items open = s.frame(draw);
    ASSERT_NE(find(open, "Custom"), nullptr);
    // The entry only shows the present state. It is disabled, as there is nothing to choose behind
    // it, and opening the list leaves the stored path alone.
    EXPECT_FALSE(find(open, "Custom")->enabled);
    EXPECT_STREQ(m.settings.shader, "assets/shaders/gone.glslp");
    EXPECT_TRUE(fs::exists(tree.shaders / "D.GLSLP"));
}

TEST(LauncherUiSettingsShaders, ChoosingAPresetStoresItBelowTheProgramAndSwitchesToOpenGl) {
    PresetTree tree;
    Screen s;
    LauncherModel m = psx_model();
    m.offers_shader = 1;
    m.settings.renderer = 0;
    auto draw = [&] { ui::draw_shader_row(&m, &s.theme); };
    s.click(draw, "Shader");
    s.click(draw, "Crt Royale Fast");
    // The list holds absolute paths. What is stored is relative to the program's folder, so it
    // does not depend on the working folder, as the change of folder below shows.
    EXPECT_STREQ(m.settings.shader, "assets/shaders/crt_royale_fast.glslp");
    // Choosing a preset moves both fields along: the renderer goes from 0 to 1 and the output
    // method to 2.
    EXPECT_EQ(m.settings.renderer, 1);
    EXPECT_EQ(m.settings.output_method, 2);
    // Another working folder finds the same preset.
    fs::current_path(fs::temp_directory_path());
    EXPECT_EQ(ui::shader_preview(m.settings.shader), "Crt Royale Fast");
    // A file outside the program's folder is kept whole.
    EXPECT_EQ(ui::shader_stored_form("/elsewhere/x.glsl"), "/elsewhere/x.glsl");
    s.click(draw, "Clear");
    EXPECT_STREQ(m.settings.shader, "");
}

TEST(LauncherUiSettingsShaders, FolderCreatesTheMissingFolderAndOpensIt) {
    PresetTree tree(false);
    // Static because the opener below is a lambda without captures, which cannot reach an ordinary
    // local.
    static std::string s_opened;
    ui::set_folder_opener([](const char *p) {
        s_opened = p;
        return true;
    });
    Screen s;
    LauncherModel m = psx_model();
    m.offers_shader = 1;
    auto draw = [&] { ui::draw_shader_row(&m, &s.theme); };
    const Items items = s.settle(draw, 2);
    // Checked before the click, while the folder does not exist yet: the button is offered all the
    // same.
    EXPECT_EQ(find(items, "Folder")->tooltip, "Open assets/shaders to add presets.");
    EXPECT_FALSE(find(items, "Clear")->enabled);
    s.click(draw, "Folder");
    EXPECT_TRUE(fs::is_directory(tree.shaders));
    // Compared as paths and not as text, which leaves room for differences in how separators are
    // written.
    EXPECT_EQ(fs::path(s_opened), tree.shaders);
}

// ---- audio, system and hotkeys ----

TEST(LauncherUiSettingsPanels, ThePlayStationAudioPanelHasNoSampleRate) {
    Screen s;
    LauncherModel m = psx_model();
    // The rate is offered on purpose: the PlayStation profile has to leave the row out all the
    // same.
    m.offers_audio_rate = 1;
    const Items psx = s.frame([&] { ui::draw_audio_controls(&m, &s.theme); });
    EXPECT_EQ(find(psx, "Sample rate"), nullptr);
    // The volume's minus button proves that the panel was drawn, so the missing row above does not
    // come from an empty frame.
    EXPECT_NE(find(psx, "-"), nullptr);
    m.platform_profile = nullptr;
    const Items other = s.frame([&] { ui::draw_audio_controls(&m, &s.theme); });
    EXPECT_NE(find(other, "Sample rate"), nullptr);
}

TEST(LauncherUiSettingsPanels, VolumeStepsByFiveWithinItsRangeAndStaysCentred) {
    Screen s;
    // The starts near the ends show the clamping: 98 + 5 stops at 100 and 3 - 5 at 0, while a
    // start at either end stays there.
    struct Case {
        int start;
        const char *button;
        int want;
    } cases[] = {{50, "+", 55}, {98, "+", 100}, {100, "+", 100}, {50, "-", 45}, {3, "-", 0}, {0, "-", 0}};
    for (const Case &c : cases) {
        LauncherModel m = psx_model();
        m.settings.volume_percent = c.start;
        auto draw = [&] { ui::draw_audio_controls(&m, &s.theme); };
        s.click(draw, c.button);
        EXPECT_EQ(m.settings.volume_percent, c.want) << c.start << c.button;
    }
    float centres[2];
    int i = 0;
    // A short and a long text: their centres must agree although their widths differ.
    for (int v : {5, 100}) {
        LauncherModel m = psx_model();
        m.settings.volume_percent = v;
        const Items items = s.frame([&] { ui::draw_audio_controls(&m, &s.theme); });
        const std::string text = std::to_string(v) + "%";
        ASSERT_NE(find(items, text), nullptr);
        centres[i++] = (find(items, text)->min.x + find(items, text)->max.x) * 0.5f;
        // The middle of the space between the two buttons, from the right edge of "-" to the left
        // edge of "+".
        const float slot = (find(items, "-")->max.x + find(items, "+")->min.x) * 0.5f;
        // The index was already advanced above, so i - 1 is the centre just stored. One pixel is
        // allowed for rounding.
        EXPECT_NEAR(centres[i - 1], slot, 1.0f) << v;
    }
    EXPECT_NEAR(centres[0], centres[1], 1.0f);
}

TEST(LauncherUiSettingsPanels, TheDeviceListMarksTheDefaultWhenNoneIsChosen) {
    Screen s;
    static const char *const kDevices[] = {"USB Headset", "", "HDMI"};
    LauncherModel m = psx_model();
    m.audio_devices = kDevices;
    // The count includes the empty name in the middle; the device after it must still be listed
    // and can be chosen.
    m.audio_device_count = 3;
    auto draw = [&] { ui::draw_audio_controls(&m, &s.theme); };
    s.click(draw, "Output device");
    const Items open = s.frame(draw);
    EXPECT_NE(find(open, "(system default)"), nullptr);
    EXPECT_NE(find(open, "HDMI"), nullptr);
    s.click(draw, "HDMI");
    EXPECT_STREQ(m.settings.audio_device, "HDMI");
    EXPECT_STREQ(launcher_model_audio_device_label(&m), "HDMI");
}

TEST(LauncherUiSettingsPanels, OptimizeFmvPlaybackSaysWhyItIsDisabled) {
    Screen s;
    struct Case {
        const char *size_text;
        bool job;
        bool enabled;
        const char *tip;
    } cases[] = {
        {"--", false, false, "Select a disc image first."},
        {"700.0 MB", true, false, "A build job is already running."},
        {"700.0 MB", false, true,
         "Instrument \xe2\x86\x92 play intro (~3 min) \xe2\x86\x92 rebuild with PGO. Uses existing generated C (no "
         "setup wizard)."},
    };
    for (const Case &c : cases) {
        LauncherModel m = psx_model();
        // Nothing here presses the button, so the callback is not run.
        m.pgo_cb = [](const char *, char *, size_t, char *, size_t, RecompLauncherProgressFn, void *) { return 0; };
        // A disc is set in all three cases, so in the first one only the "--" size blocks the
        // button, the same mark for an unreadable disc as in the PLAY tooltip.
        m.media_set = 1;
        std::snprintf(m.media_path, sizeof m.media_path, "/discs/game.cue");
        std::snprintf(m.media_size_text, sizeof m.media_size_text, "%s", c.size_text);
        m.job_running = c.job;
        const Items items = s.frame([&] { ui::draw_system_controls(&m, &s.theme); });
        const ui::LoggedItem *b = find(items, "Optimize FMV Playback");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->enabled, c.enabled) << c.size_text;
        EXPECT_EQ(b->tooltip, c.tip) << c.size_text;
    }
}

TEST(LauncherUiSettingsPanels, UseOpenBiosOnlyWithABiosFileChosen) {
    Screen s;
    LauncherModel m = psx_model();
    const Items none = s.frame([&] { ui::draw_system_controls(&m, &s.theme); });
    // With no file chosen the panel names the built-in BIOS, and the button that would select it
    // has nothing to do.
    EXPECT_NE(find(none, "OpenBIOS"), nullptr);
    EXPECT_FALSE(find(none, "Use OpenBIOS")->enabled);
    EXPECT_EQ(find(none, "Use OpenBIOS")->tooltip, "OpenBIOS is already selected.");
    std::snprintf(m.settings.bios_path, sizeof m.settings.bios_path, "/bios/scph1001.bin");
    const Items chosen = s.frame([&] { ui::draw_system_controls(&m, &s.theme); });
    EXPECT_TRUE(find(chosen, "Use OpenBIOS")->enabled);
}

TEST(LauncherUiSettingsPanels, HotkeyColumnsFollowTheWidth) {
    struct Case {
        float width;
        int columns;
    } cases[] = {{0, 1}, {559, 1}, {560, 2}, {839, 2}, {840, 3}, {5000, 3}};
    // A column for each full 280 of width, at least one and at most three: 559 still gives one,
    // 560 = 2 * 280 gives two, and 5000 stays at three.
    for (const Case &c : cases) EXPECT_EQ(ui::hotkey_columns(c.width), c.columns) << c.width;
}

TEST(LauncherUiSettingsPanels, OnlyTheCapturedHotkeyWaitsForAKey) {
    Screen s;
    LauncherModel m = psx_model();
    // Each label carries its own index, so the log shows which hotkeys were drawn.
    for (int i = 0; i < 18; i++) std::snprintf(m.hotkey_labels[i], sizeof m.hotkey_labels[i], "Key%d", i);
    m.hotkey_labels[9][0] = '\0';
    m.hotkey_capture_active = 1;
    m.hotkey_capture_index = 4;
    auto draw = [&] { ui::panel_hotkeys_draw(&m, &s.theme); };
    const Items items = s.settle(draw, 2);
    EXPECT_EQ(count(items, "[ press... ]"), 1);
    // The waiting text takes the place of the captured key's label instead of standing beside it.
    EXPECT_EQ(find(items, "Key4"), nullptr);
    EXPECT_NE(find(items, "Key0"), nullptr);
    EXPECT_NE(find(items, "(unbound)"), nullptr); // hotkey 9 has no key
    // The PlayStation set: no Reset, no solar keys, no Open launcher.
    for (const char *hidden : {"Key1", "Key5", "Key11", "Key16"}) EXPECT_EQ(find(items, hidden), nullptr) << hidden;
    // Every button of a column starts at the same x, whatever its name.
    EXPECT_FLOAT_EQ(find(items, "Key0")->min.x, find(items, "Key8")->min.x);
    EXPECT_FLOAT_EQ(find(items, "[ press... ]")->min.x, find(items, "(unbound)")->min.x);
    // A click on the button that is already waiting neither ends the capture nor moves it to
    // another hotkey.
    s.click(draw, "[ press... ]");
    EXPECT_TRUE(m.hotkey_capture_active);
    EXPECT_EQ(m.hotkey_capture_index, 4);
    m.offers_launcher_hotkey = 1;
    // The mask has one bit for each hotkey index. Bit 16 is the key whose label was hidden above,
    // and the offer brings it in.
    EXPECT_NE(launcher_binds_hotkeys_shown(&m) & (1u << 16), 0u);
}

} // namespace

// ---- what the choices reach ----

namespace {

TEST(LauncherUiSettingsReach, AChosenPresetIsWrittenKeptAndFoundBelowTheProgram) {
    const fs::path dir = fs::temp_directory_path() / ("qv_preset_reach_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "settings.toml";
    RecompLauncherCSettings l{};
    std::snprintf(l.shader, sizeof l.shader, "assets/shaders/scanlines.glslp");
    QuorvalenV4::LauncherAdoption a;
    a.exe_dir = dir;
    // The choices are adopted inside the update, on the settings record that is then written to
    // the file.
    ASSERT_TRUE(QuorvalenV4::update_user_settings(file, [&](QuorvalenV4::UserSettings &s) {
        QuorvalenV4::adopt_launcher_choices(l, a, s);
    }));
    // Read back from the file and not from memory, so the stored form itself is checked: still
    // relative to the program's folder.
    const QuorvalenV4::UserSettings back = QuorvalenV4::load_user_settings(file);
    ASSERT_TRUE(back.has_post_shader);
    EXPECT_EQ(back.post_shader, "assets/shaders/scanlines.glslp");
    // The session resolves it below the program's folder, whatever the
    // working folder; an absolute one and "none" stay as they are.
    struct Case {
        const char *stored;
        fs::path want;
    } cases[] = {{"assets/shaders/scanlines.glslp", dir / "assets/shaders/scanlines.glslp"},
                 {"/presets/x.glslp", "/presets/x.glslp"},
                 {"", ""}};
    for (const Case &c : cases) {
        QuorvalenV4::HostRuntimeConfig cfg;
        cfg.exe_dir = dir;
        // The game's own preset is in place before the user's settings are applied, so each case
        // shows a replacement and not just a value being filled in.
        cfg.game.runtime.post_shader = "/from/game.glslp";
        QuorvalenV4::UserSettings s;
        // The flag makes the user's value count, so even an empty one replaces the game's preset.
        s.has_post_shader = true;
        s.post_shader = c.stored;
        QuorvalenV4::apply_settings_values(s, cfg);
        EXPECT_EQ(cfg.game.runtime.post_shader, c.want) << c.stored;
    }
    // Untouched, the launcher leaves game.toml's preset in force.
    QuorvalenV4::UserSettings untouched;
    RecompLauncherCSettings same{};
    std::snprintf(same.shader, sizeof same.shader, "/from/game.glslp");
    // The preset shown at the start equals the one handed back, so it counts as untouched. Writing
    // it down would fix the game's preset as the user's own choice.
    a.shader_at_start = "/from/game.glslp";
    QuorvalenV4::adopt_launcher_choices(same, a, untouched);
    EXPECT_FALSE(untouched.has_post_shader);
    fs::remove_all(dir);
}

TEST(LauncherUiSettingsReach, TheProjectsPresetsAreListedBesideTheProgramAndParse) {
    ui::set_asset_base_for_test((fs::path(QV_TOVALIN_EXE).parent_path().string() + "/").c_str());
    ui::refresh_shader_presets();
    // The base is put back at once; the list already scanned stays and is what the loop reads.
    ui::set_asset_base_for_test(nullptr);
    std::vector<std::string> labels;
    for (const ui::ShaderPresetEntry &e : ui::shader_presets()) {
        labels.push_back(e.label);
        PfxChain chain{};
        char msg[256] = "";
        // Each listed file is really parsed, and the parser's message joins the failure text.
        EXPECT_EQ(pfx_chain_load_file(e.path.c_str(), &chain, msg, sizeof msg), 1) << e.path << ": " << msg;
        pfx_chain_free(&chain);
    }
    // The list is exact and sorted by label, so adding a preset to the project's folder, or
    // renaming one, needs a change here.
    EXPECT_EQ(labels, (std::vector<std::string>{"Scanlines", "Sharpen"}));
}

} // namespace
