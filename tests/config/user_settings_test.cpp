// settings.toml: the lenient reader, the fixed-layout writer, the atomic
// publication and the load-change-save road that never overwrites a file
// the reader could not parse.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <limits>
#include <sys/resource.h>

#include "config/user_settings.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

// Returns the file byte for byte, so comparisons also cover line endings and padding.
std::string slurp(const fs::path &p) {
    const std::vector<uint8_t> bytes = qvtest::read_file(p);
    return std::string(bytes.begin(), bytes.end());
}

// The header runs up to and including the [video] line, because the writer is expected to put that
// section out even when no video setting is present.
const std::string kHeader = "# quorvalen user settings - written by the launcher. Safe to hand-edit.\n"
                            "# Overrides the bundled game.toml; the command line overrides this "
                            "file.\n\n[video]\n";

// Each test gets a temporary folder, and read() and written() share the one settings.toml in it.
// Each call replaces what the one before left, and the file stays on disk afterwards, so a test
// can load or inspect it again through file().
class Settings : public qvtest::TempDirTest {
protected:
    fs::path file() const { return tmp.path() / "settings.toml"; }
    UserSettings read(const std::string &text) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the loader opens it.
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << text;
        return load_user_settings(file());
    }
    std::string written(const UserSettings &s) {
        // EXPECT and not ASSERT, since ASSERT returns without a value and so cannot be used in a
        // function that returns a string.
        EXPECT_TRUE(save_user_settings(file(), s));
        return slurp(file());
    }
};

// One row of the table below: a document, to which the loop adds the final newline, and the checks
// to run on what was loaded from it.
struct ReadCase {
    std::string toml;
    std::function<void(const UserSettings &)> check;
};

} // namespace

TEST_F(Settings, MissingEmptyAndCommentOnlyFilesGiveTheDefaults) {
    // The braced list is evaluated from left to right, so file() is loaded while it does not exist
    // yet. Putting a read() call earlier would create the file and lose the missing-file case.
    for (const UserSettings &s : {load_user_settings(""), load_user_settings(file()), read(""), read("# only\n")}) {
        EXPECT_FALSE(s.syntax_error);
        EXPECT_FALSE(s.has_renderer);
        EXPECT_EQ(s.renderer, 1);
        EXPECT_EQ(s.window_width, 1280);
        EXPECT_EQ(s.player_device[0], "keyboard");
        // Player arrays count from 0: index 0 is p1 in the file and index 4 is p5.
        EXPECT_EQ(s.player_device[4], "none");
        EXPECT_EQ(s.player_deadzone[2], 3277);
        EXPECT_EQ(s.rewind_pad, 1272);
        EXPECT_EQ(s.save_state_menu_pad, 2040);
        EXPECT_EQ(s.fast_forward_pad, 1528);
        EXPECT_DOUBLE_EQ(s.fast_forward_speed, 4.0);
        EXPECT_TRUE(s.memcard_enable1 && s.memcard_enable2 && s.multitap && s.multitap_analog);
        EXPECT_EQ(s.language, "en");
        EXPECT_EQ(s.velmora_mode, "stock");
    }
}

// The renderer line is valid and stands before the broken [hotkeys header, yet it must not
// survive. A caller sees either a whole parsed file or the defaults with syntax_error set, not a
// mixture.
TEST_F(Settings, ASyntaxErrorAnywhereDiscardsEveryValue) {
    const UserSettings s = read("[video]\nrenderer = \"software\"\nwindow_width "
                                "= 800\n[hotkeys\nrewind_pad = 1\n");
    EXPECT_TRUE(s.syntax_error);
    EXPECT_FALSE(s.has_renderer);
    EXPECT_FALSE(s.has_window_width);
    EXPECT_EQ(s.renderer, 1);
    // So does text that is not UTF-8, which is refused before it is parsed.
    EXPECT_TRUE(read("[video]\nrenderer = 'ab\xe3" "de'\n").syntax_error);
    // Something that is not a file to read counts the same.
    fs::remove(file());
    // The read() above left a regular file at this path, which had to be removed before a folder
    // could take the name.
    fs::create_directory(file());
    EXPECT_TRUE(load_user_settings(file()).syntax_error);
}

// A key that is refused leaves its has_ flag false and its default in place, and does not disturb
// its neighbours or set syntax_error. Some keys correct a bad value instead of refusing it, so the
// flag and the value are checked separately where they can differ. A speed is taken to one
// decimal: 2.25 becomes 2.3 and 5.04 becomes 5.0, while 5.2 and 0.9 are refused.
TEST_F(Settings, EachKeyIsTakenOrSkippedByItsOwnRule) {
    const ReadCase cases[] = {
        {"[video]\nwindow_width = 640",
         [](auto &s) {
             // 640 and 7680 are both accepted and 639 and 7681 are both refused, so the range
             // includes its ends.
             EXPECT_TRUE(s.has_window_width);
             EXPECT_EQ(s.window_width, 640);
         }},
        {"[video]\nwindow_width = 7680", [](auto &s) { EXPECT_EQ(s.window_width, 7680); }},
        {"[video]\nwindow_width = 639",
         [](auto &s) {
             EXPECT_FALSE(s.has_window_width);
             EXPECT_EQ(s.window_width, 1280);
         }},
        {"[video]\nwindow_width = 7681", [](auto &s) { EXPECT_FALSE(s.has_window_width); }},
        {"[video]\nwindow_width = -1", [](auto &s) { EXPECT_FALSE(s.has_window_width); }},
        {"[video]\nwindow_width = 800.0", [](auto &s) { EXPECT_FALSE(s.has_window_width); }},
        {"[video]\nrenderer = \"vulkan\"", [](auto &s) { EXPECT_EQ(s.renderer, 2); }},
        {"[video]\nrenderer = \"OpenGL\"", [](auto &s) { EXPECT_FALSE(s.has_renderer); }},
        {"[video]\nfov_scale = 2",
         [](auto &s) {
             // A whole number is accepted for a floating-point setting; the float 800.0 is not
             // accepted for the integer window_width.
             EXPECT_TRUE(s.has_fov_scale);
             EXPECT_DOUBLE_EQ(s.fov_scale, 2.0);
         }},
        {"[video]\nfullscreen = true",
         [](auto &s) {
             // fullscreen takes a boolean as well as an integer, and true is stored as 1.
             EXPECT_TRUE(s.has_fullscreen);
             EXPECT_EQ(s.fullscreen, 1);
         }},
        {"[video]\nfullscreen = 2", [](auto &s) { EXPECT_EQ(s.fullscreen, 2); }},
        {"[video]\nfullscreen = 7",
         [](auto &s) {
             // An integer outside the known modes still counts as present but is stored as 0,
             // unlike window_width, where a number out of range is dropped.
             EXPECT_TRUE(s.has_fullscreen);
             EXPECT_EQ(s.fullscreen, 0);
         }},
        {"[video]\nfullscreen = -1",
         [](auto &s) {
             EXPECT_TRUE(s.has_fullscreen);
             EXPECT_EQ(s.fullscreen, 0);
         }},
        {"[video]\nfullscreen = \"2\"", [](auto &s) { EXPECT_FALSE(s.has_fullscreen); }},
        {"[video]\nvsync = \"ON\"", [](auto &s) { EXPECT_FALSE(s.has_vsync); }},
        {"[video]\nvsync = \"immediate\"",
         [](auto &s) {
             // The flag matters here: it tells a stored code 0 apart from a key that was skipped.
             EXPECT_TRUE(s.has_vsync);
             EXPECT_EQ(s.vsync, 0);
         }},
        {"[video]\nvsync = \"vrr\"", [](auto &s) { EXPECT_EQ(s.vsync, 2); }},
        {"[video]\nframe_interpolation_fps = 0", [](auto &s) { EXPECT_TRUE(s.has_frame_interpolation_fps); }},
        {"[video]\nframe_interpolation_fps = 90", [](auto &s) { EXPECT_EQ(s.frame_interpolation_fps, 90); }},
        {"[video]\nframe_interpolation_fps = 89", [](auto &s) { EXPECT_FALSE(s.has_frame_interpolation_fps); }},
        {"[video]\nframe_interpolation_fps = -5", [](auto &s) { EXPECT_FALSE(s.has_frame_interpolation_fps); }},
        {"[video]\naspect_ratio = \"16:9\"",
         [](auto &s) {
             EXPECT_EQ(s.aspect_ratio[0], 16);
             EXPECT_EQ(s.aspect_ratio[1], 9);
         }},
        {"[video]\naspect_ratio = \"21:9\"", [](auto &s) { EXPECT_TRUE(s.has_aspect_ratio); }},
        {"[video]\naspect_ratio = \"2:1\"", [](auto &s) { EXPECT_TRUE(s.has_aspect_ratio); }},
        {"[video]\naspect_ratio = \"5:4\"",
         [](auto &s) {
             // The first number must still be the default 4. A 5 would mean that a refused ratio
             // had been partly stored.
             EXPECT_FALSE(s.has_aspect_ratio);
             EXPECT_EQ(s.aspect_ratio[0], 4);
         }},
        {"[video]\naspect_ratio = \"4:1\"", [](auto &s) { EXPECT_FALSE(s.has_aspect_ratio); }},
        {"[video]\naspect_ratio = \"16:9 \"", [](auto &s) { EXPECT_FALSE(s.has_aspect_ratio); }},
        {"[hotkeys]\nfast_forward_speed = 2.25", [](auto &s) { EXPECT_DOUBLE_EQ(s.fast_forward_speed, 2.3); }},
        {"[hotkeys]\nfast_forward_speed = 2.24", [](auto &s) { EXPECT_DOUBLE_EQ(s.fast_forward_speed, 2.2); }},
        {"[hotkeys]\nfast_forward_speed = 3", [](auto &s) { EXPECT_DOUBLE_EQ(s.fast_forward_speed, 3.0); }},
        {"[hotkeys]\nfast_forward_speed = 5.04", [](auto &s) { EXPECT_DOUBLE_EQ(s.fast_forward_speed, 5.0); }},
        {"[hotkeys]\nfast_forward_speed = 0.9", [](auto &s) { EXPECT_FALSE(s.has_fast_forward_speed); }},
        {"[hotkeys]\nfast_forward_speed = 5.2", [](auto &s) { EXPECT_FALSE(s.has_fast_forward_speed); }},
        {"[hotkeys]\nfast_forward_speed = nan", [](auto &s) { EXPECT_FALSE(s.has_fast_forward_speed); }},
        {"[hotkeys]\nfast_forward_speed = inf", [](auto &s) { EXPECT_FALSE(s.has_fast_forward_speed); }},
        {"[hotkeys]\nfast_forward_mode = \"Toggle\"", [](auto &s) { EXPECT_FALSE(s.has_fast_forward_mode); }},
        {"[hotkeys]\nfast_forward_mode = \"toggle\"",
         [](auto &s) { EXPECT_TRUE(s.has_fast_forward_mode && s.fast_forward_mode); }},
        {"[hotkeys]\nrewind_pad = 2098151\nsave_state_menu_pad = "
         "0\nfast_forward_toggle_pad = 2098151",
         [](auto &s) {
             // 2098151 is the highest pad value accepted and 0 the lowest; the next row goes one
             // past each end, with 2098152 and -1, and both keys are skipped.
             EXPECT_EQ(s.rewind_pad, 2098151);
             EXPECT_TRUE(s.has_save_state_menu_pad && s.has_fast_forward_toggle_pad);
         }},
        {"[hotkeys]\nrewind_pad = 2098152\nfast_forward_pad = -1",
         [](auto &s) { EXPECT_FALSE(s.has_rewind_pad || s.has_fast_forward_pad); }},
        {"[disc]\nselected = 0",
         [](auto &s) {
             // A disc number below 1 is raised to 1 and counts as present, so 0 and -3 both select
             // disc 1.
             EXPECT_TRUE(s.has_disc_selected);
             EXPECT_EQ(s.disc_selected, 1);
         }},
        {"[disc]\nselected = -3", [](auto &s) { EXPECT_EQ(s.disc_selected, 1); }},
        {"[disc]\nselected = 2\npath = \"discs/a.cue\"",
         [](auto &s) {
             EXPECT_EQ(s.disc_selected, 2);
             EXPECT_EQ(s.disc_path, "discs/a.cue");
         }},
        {"[bios]\npath = \"\"", [](auto &s) { EXPECT_FALSE(s.has_bios_path); }},
        {"[netplay]\nplayer_name = \"\"\nlobby_url = \"ws://x\"",
         [](auto &s) {
             // An empty string counts as not set, and the other key in the same table is still
             // taken.
             EXPECT_FALSE(s.has_player_name);
             EXPECT_TRUE(s.has_lobby_url);
         }},
        {"[memcard]\ndir = \"cards\"\nenable2 = false",
         [](auto &s) {
             EXPECT_EQ(s.memcard_dir, "cards");
             // The default is true, so a false that was read shows both in the flag and in the
             // value.
             EXPECT_TRUE(s.has_memcard_enable2 && !s.memcard_enable2);
         }},
        {"[localization]\nlanguage = \"xx\"", [](auto &s) { EXPECT_EQ(s.language, "xx"); }},
        {"[velmora_timing]\nmode = \"Medium\"\nextra_early = 60\nextra_late = 61",
         [](auto &s) {
             // This mode is matched without regard to case and stored in lower case, whereas
             // "OpenGL", "ON" and "Toggle" are refused for their keys above. The timing values
             // stop at 60: 61 is skipped without affecting extra_early.
             EXPECT_EQ(s.velmora_mode, "medium");
             EXPECT_TRUE(s.has_extra_early);
             EXPECT_FALSE(s.has_extra_late);
         }},
        {"[velmora_timing]\nmode = \"hard\"", [](auto &s) { EXPECT_FALSE(s.has_velmora_mode); }},
        {"video = 3\n[launcher]\nskip_launcher = true",
         [](auto &s) { EXPECT_TRUE(s.has_skip_launcher && s.skip_launcher); }},
    };
    for (const ReadCase &c : cases) {
        // The checks are lambdas shared by one loop, so a failure alone would not tell which row
        // it belongs to. The trace adds the row's TOML to the message.
        SCOPED_TRACE(c.toml);
        const UserSettings s = read(c.toml + "\n");
        // A wrong type, an unknown word or a number out of range is not a syntax error. That holds
        // even for the last row, where video is a number instead of a table and [launcher] is
        // still read.
        EXPECT_FALSE(s.syntax_error);
        c.check(s);
    }
}

TEST_F(Settings, ControllerPlayersTakeTheirKeysAndTheSharedDeadzone) {
    UserSettings s = read("[controller]\np2_analog = false\np2_mode = \"analog\"\np3_mode = "
                          "\"HYBRID\"\n"
                          "p4_analog = false\np5_device = \"pad:1\"\np5_mode = \"dual\"\n");
    // p2 has both keys, and p2_mode = "analog" wins over p2_analog = false, giving 1. p4 has only
    // p4_analog = false, which gives 2.
    EXPECT_EQ(s.player_pad_mode[1], 1);
    EXPECT_EQ(s.player_pad_mode[2], 1);
    EXPECT_EQ(s.player_pad_mode[3], 2);
    // "dual" sets the flag and gives 1, the same code as "analog" and "HYBRID" above.
    EXPECT_TRUE(s.has_player_pad_mode[4]);
    EXPECT_EQ(s.player_pad_mode[4], 1);
    EXPECT_FALSE(s.has_player_pad_mode[0]);
    EXPECT_EQ(s.player_device[4], "pad:1");
    EXPECT_FALSE(s.has_player_deadzone[0]);

    s = read("[controller]\ndeadzone = 5000\np1_deadzone = 100\np4_deadzone = "
             "40000\n");
    EXPECT_TRUE(s.has_deadzone);
    EXPECT_EQ(s.deadzone, 5000);
    // A player's own key wins over the shared one: 100, not 5000.
    EXPECT_EQ(s.player_deadzone[0], 100);
    // Players without a usable key of their own take the shared 5000 and are marked as having a
    // dead zone. That includes p4, index 3, whose 40000 is refused and replaced by the shared
    // value.
    for (int p = 1; p < kSettingsPlayers; p++) {
        EXPECT_TRUE(s.has_player_deadzone[p]) << p;
        EXPECT_EQ(s.player_deadzone[p], 5000) << p;
    }
}

TEST_F(Settings, TheWriterLaysOutOnlyPresentSettings) {
    UserSettings none;
    EXPECT_EQ(written(none), kHeader);

    UserSettings skip;
    // The flag and the value are separate fields. The writer goes by the flag, so a value set
    // without it would not be written.
    skip.has_skip_launcher = skip.skip_launcher = true;
    EXPECT_EQ(written(skip), kHeader + "\n[launcher]\nskip_launcher = true\n");

    UserSettings s;
    // 7 is not a renderer code and is expected to come out as "software".
    s.has_renderer = true, s.renderer = 7;
    s.has_fov_scale = true, s.fov_scale = 1.25;
    s.has_fullscreen = true, s.fullscreen = 2;
    s.has_render_thread = s.render_thread = true;
    s.has_vsync = true, s.vsync = -1;
    s.has_aspect_ratio = true, s.aspect_ratio[0] = 16, s.aspect_ratio[1] = 9;
    s.has_fast_forward_speed = true, s.fast_forward_speed = 3.0;
    // Only the flag is set, so the default value goes out, as the word "hold". multitap_analog
    // below is written from its default in the same way.
    s.has_fast_forward_mode = true;
    s.has_player_name = true; // empty: no [netplay]
    s.has_disc_selected = true, s.disc_selected = 2;
    s.has_memcard_enable1 = true, s.memcard_enable1 = false;
    // Index 2 is written as p3, and code 2 as the word "digital". The dead zone of index 0 is set
    // after it but is expected first, since the output follows player order and not the order of
    // assignment.
    s.has_player_pad_mode[2] = true, s.player_pad_mode[2] = 2;
    s.has_player_deadzone[0] = true, s.player_deadzone[0] = 5000;
    s.has_multitap_analog = true;
    s.has_language = true, s.language = "fr";
    s.has_extra_late = true, s.extra_late = 12;
    // The whole text is compared, so section order, blank lines and the spaces before each equals
    // sign are all part of the layout. Some keys are padded into columns and others, such as
    // render_thread, are not.
    EXPECT_EQ(written(s), kHeader + "renderer          = \"software\"\n"
                                    "fov_scale         = 1.25\n"
                                    "fullscreen        = 2\n"
                                    "render_thread = true\n"
                                    "vsync             = \"adaptive\"\n"
                                    "aspect_ratio      = \"16:9\"\n"
                                    "\n[hotkeys]\nfast_forward_speed = 3\nfast_forward_mode = \"hold\"\n"
                                    "\n[disc]\nselected = 2\n"
                                    "\n[memcard]\nenable1 = false\n"
                                    "\n[controller]\np1_deadzone = 5000\np3_mode   = \"digital\"\n"
                                    "multitap_analog = true\n"
                                    "\n[localization]\nlanguage = \"fr\"\n"
                                    "\n[velmora_timing]\nextra_late = 12\n");
}

TEST_F(Settings, CodesAreWrittenAsTheirWordsAndTheSpeedMadeSafe) {
    // Codes outside the known set still have to become a word: a negative one, such as -5, is
    // written as "adaptive" and a large one, such as 5, as "on".
    const std::pair<int, const char *> vsyncs[] = {{1, "on"},  {-1, "adaptive"}, {-5, "adaptive"},
                                                   {2, "vrr"}, {5, "on"},        {0, "immediate"}};
    for (auto [code, word] : vsyncs) {
        UserSettings s;
        s.has_vsync = true, s.vsync = code;
        // The search string runs from the padded key to the closing quote and newline, so a longer
        // word that merely starts the same way would not match.
        EXPECT_NE(written(s).find(std::string("vsync             = \"") + word + "\"\n"), std::string::npos) << code;
    }
    // -1 falls back to "software", as 7 does in the layout test above.
    const std::pair<int, const char *> renderers[] = {{0, "software"}, {1, "opengl"}, {2, "vulkan"}, {-1, "software"}};
    for (auto [code, word] : renderers) {
        UserSettings s;
        s.has_renderer = true, s.renderer = code;
        EXPECT_NE(written(s).find(std::string("renderer          = \"") + word + "\"\n"), std::string::npos) << code;
    }
    // Speeds are rounded to one decimal and kept within 1 to 5: 2.25 gives 2.3, 4.96 gives 5, 7
    // gives 5 and 0.5 gives 1. NaN and infinity have no nearest value in that range and become 4,
    // the default.
    const std::pair<double, const char *> speeds[] = {{2.25, "2.3"}, {7, "5"},
                                                      {0.5, "1"},    {std::nan(""), "4"},
                                                      {3.0, "3"},    {-std::numeric_limits<double>::infinity(), "4"},
                                                      {4.96, "5"},   {1.04, "1"}};
    for (auto [v, text] : speeds) {
        UserSettings s;
        s.has_fast_forward_speed = true, s.fast_forward_speed = v;
        EXPECT_NE(written(s).find(std::string("fast_forward_speed = ") + text + "\n"), std::string::npos) << v;
        // file() still holds what written() has just saved. Loading it shows that the reader
        // accepts the number written; the comparison is with the text and not with v, which may be
        // NaN or out of range.
        EXPECT_DOUBLE_EQ(load_user_settings(file()).fast_forward_speed, std::stod(text)) << v;
    }
}

TEST_F(Settings, TextIsEscapedAndPathsAreFolderRelativeWithSlashes) {
    UserSettings s;
    s.has_player_name = true, s.player_name = "a \"quoted\" back\\slash\ttab\x01 \xC3\xA9";
    // This path lies inside the folder of settings.toml and is written relative to it. The disc
    // path below lies outside, so it stays absolute and only its backslash becomes a slash.
    s.has_bios_path = true, s.bios_path = tmp.path() / "bios" / "scph.bin";
    s.has_disc_path = true, s.disc_path = "/elsewhere/game\\x.cue";
    // The folder of settings.toml itself has no name relative to itself, so it is expected as a
    // single dot.
    s.has_memcard_dir = true, s.memcard_dir = tmp.path();
    const std::string text = written(s);
    EXPECT_NE(text.find("player_name = \"a \\\"quoted\\\" "
                        "back\\\\slash\\ttab\\u0001 \xC3\xA9\"\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n[bios]\npath = \"bios/scph.bin\"\n"), std::string::npos);
    EXPECT_NE(text.find("\n[disc]\npath = \"/elsewhere/game/x.cue\"\n"), std::string::npos);
    EXPECT_NE(text.find("dir     = \".\"\n"), std::string::npos);
    const UserSettings back = load_user_settings(file());
    EXPECT_FALSE(back.syntax_error);
    EXPECT_EQ(back.player_name, s.player_name);
    // The loader returns the relative path as it stands in the file; it is not joined to the
    // settings folder again.
    EXPECT_EQ(back.bios_path, "bios/scph.bin");
}

TEST_F(Settings, LoadSaveLoadKeepsEveryPresentValue) {
    const std::string text = "[video]\nrenderer = \"vulkan\"\nwindow_width = 1920\nfov_scale = "
                             "1.5\nauto_skip_fmv = "
                             "true\nfast_boot = true\nbios_hle = true\nfullscreen = "
                             "1\nlow_latency_input = false\n"
                             "render_thread = true\npresent_thread = true\nframe_generation = "
                             "true\nvsync = \"off\"\n"
                             "frame_interpolation = true\nframe_interpolation_fps = 120\naspect_ratio "
                             "= \"21:9\"\n"
                             "adaptive_view = true\n[hotkeys]\nrewind_pad = 1\nsave_state_menu_pad = "
                             "2\n"
                             "fast_forward_speed = 2.5\nfast_forward_mode = "
                             "\"toggle\"\nfast_forward_pad = 3\n"
                             "fast_forward_toggle_pad = 4\n[launcher]\nskip_launcher = "
                             "false\n[netplay]\n"
                             "player_name = \"me\"\nlobby_url = \"ws://l\"\n[bios]\npath = "
                             "\"b.bin\"\n[disc]\n"
                             "path = \"/d/x.cue\"\nselected = 3\n[memcard]\ndir = \"m\"\ncard1 = "
                             "\"m/1.mcd\"\n"
                             "card2 = \"m/2.mcd\"\nenable1 = false\nenable2 = "
                             "true\n[localization]\nlanguage = \"ja\"\n"
                             "[velmora_timing]\nmode = \"easy\"\nextra_early = 3\nextra_late = "
                             "4\n[controller]\n"
                             "p1_device = \"pad:0\"\np1_mode = \"digital\"\np1_deadzone = "
                             "10\np2_device = \"pad:1\"\n"
                             "p5_deadzone = 20\nmultitap = false\nmultitap_analog = "
                             "false\njogcon_force_feedback = "
                             "true\n";
    // The first load turns the text into a; b is then loaded from what the writer made of a.
    // Comparing a with b covers both directions, whatever layout the original text had.
    const UserSettings a = read(text);
    // These are ASSERTs because a failed parse leaves only defaults. If both loads failed, a and b
    // would match and the comparisons below would pass without testing anything.
    ASSERT_FALSE(a.syntax_error);
    ASSERT_TRUE(save_user_settings(file(), a));
    const UserSettings b = load_user_settings(file());
    ASSERT_FALSE(b.syntax_error);
// Compares the has_ flag and the value of one setting and names the setting on failure. It expands
// to two statements, the last one ended by the caller's semicolon, so it must not be the unbraced
// body of an if or a loop.
#define SAME(m)                                                                                                        \
    EXPECT_EQ(a.has_##m, b.has_##m) << #m;                                                                             \
    EXPECT_EQ(a.m, b.m) << #m
    SAME(renderer);
    SAME(window_width);
    SAME(fov_scale);
    SAME(auto_skip_fmv);
    SAME(fast_boot);
    SAME(bios_hle);
    SAME(fullscreen);
    SAME(low_latency_input);
    SAME(render_thread);
    SAME(present_thread);
    SAME(frame_generation);
    SAME(vsync);
    SAME(frame_interpolation);
    SAME(frame_interpolation_fps);
    SAME(adaptive_view);
    SAME(rewind_pad);
    SAME(save_state_menu_pad);
    SAME(fast_forward_speed);
    SAME(fast_forward_mode);
    SAME(fast_forward_pad);
    SAME(fast_forward_toggle_pad);
    SAME(skip_launcher);
    SAME(player_name);
    SAME(lobby_url);
    SAME(bios_path);
    SAME(disc_path);
    SAME(disc_selected);
    SAME(memcard_dir);
    SAME(memcard_card1);
    SAME(memcard_card2);
    SAME(memcard_enable1);
    SAME(memcard_enable2);
    SAME(language);
    SAME(velmora_mode);
    SAME(extra_early);
    SAME(extra_late);
    SAME(multitap);
    SAME(multitap_analog);
    SAME(jogcon_force_feedback);
#undef SAME
    // The ratio and the per-player settings are indexed, so they are compared by element here and
    // not through SAME.
    EXPECT_EQ(b.aspect_ratio[0], 21);
    for (int p = 0; p < kSettingsPlayers; p++) {
        EXPECT_EQ(a.has_player_device[p], b.has_player_device[p]) << p;
        EXPECT_EQ(a.player_device[p], b.player_device[p]) << p;
        EXPECT_EQ(a.has_player_pad_mode[p], b.has_player_pad_mode[p]) << p;
        EXPECT_EQ(a.player_pad_mode[p], b.player_pad_mode[p]) << p;
    }
    // Player 1's own dead zone stays player 1's: it once went out as the
    // shared key too and came back for players 2 to 4.
    for (int p = 0; p < kSettingsPlayers; p++) {
        EXPECT_EQ(a.has_player_deadzone[p], b.has_player_deadzone[p]) << p;
        EXPECT_EQ(a.player_deadzone[p], b.player_deadzone[p]) << p;
    }
    // The loop above only shows that a and b agree. These two lines pin the actual result: with
    // just p1 and p5 in the text, player 3 has no dead zone and the shared key does not appear.
    EXPECT_FALSE(b.has_player_deadzone[2]);
    EXPECT_FALSE(b.has_deadzone);
}

TEST_F(Settings, DeadZonesComeBackAsTheyWereSaved) {
    // The four shapes are one player's own key, the shared key alone, the shared key with two
    // exceptions, and own keys without a shared one, including an explicit 0. Loading spreads the
    // shared value over the players, so saving has to keep it distinguishable from values they set
    // themselves.
    const char *texts[] = {
        "[controller]\np1_deadzone = 100\n",
        "[controller]\ndeadzone = 5000\n",
        "[controller]\ndeadzone = 5000\np1_deadzone = 100\np4_deadzone = 7\n",
        "[controller]\np2_deadzone = 9\np5_deadzone = 0\n",
    };
    for (const char *text : texts) {
        const UserSettings a = read(text);
        ASSERT_TRUE(save_user_settings(file(), a));
        const UserSettings b = load_user_settings(file());
        EXPECT_EQ(a.has_deadzone, b.has_deadzone) << text;
        // The shared value is compared as well as its flag, so it cannot return as one player's
        // own number.
        EXPECT_EQ(a.deadzone, b.deadzone) << text;
        for (int p = 0; p < kSettingsPlayers; p++) {
            EXPECT_EQ(a.has_player_deadzone[p], b.has_player_deadzone[p]) << text << p;
            EXPECT_EQ(a.player_deadzone[p], b.player_deadzone[p]) << text << p;
        }
    }
}

TEST_F(Settings, AFailedPublishLeavesTheOldFileIntact) {
    const std::string old = "[video]\nrenderer = \"software\"\n";
    std::ofstream(file(), std::ios::binary) << old;
    UserSettings s;
    s.has_renderer = true, s.renderer = 2;
    {
        // The new text cannot be written in full: the write of the
        // temporary file fails part-way, as on a full disk.
        rlimit saved{};
        // The file size limit applies to the whole process, so the old value is kept and put back
        // as soon as the save returns.
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going over the limit raises SIGXFSZ, which ends the process by default. Ignoring it
        // makes the write fail with an error instead, so it must be set before the limit is
        // lowered and restored only after the limit is back.
        void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // 16 bytes is shorter than the fixed header, so no complete file can be written. Only the
        // soft limit changes, which lets the process raise it again without special rights.
        small.rlim_cur = 16;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is kept and checked after the limit is restored, because a failure message
        // could itself go to a file and hit the limit.
        const bool saved_ok = save_user_settings(file(), s);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);
        EXPECT_FALSE(saved_ok);
    }
    EXPECT_EQ(slurp(file()), old);
    // A folder standing where settings.toml goes cannot be replaced.
    const fs::path folder = tmp.path() / "as_folder.toml";
    fs::create_directory(folder);
    // The text can be written this time; it is the last step, putting it in place of a folder,
    // that has to fail.
    EXPECT_FALSE(save_user_settings(folder, s));
    EXPECT_TRUE(fs::is_directory(folder));
    // Two entries are expected, settings.toml and as_folder.toml. A third would be a temporary
    // file left by one of the two failed saves. The cast to void only keeps the compiler from
    // warning about the unused e.
    size_t entries = 0;
    for (const auto &e : fs::directory_iterator(tmp.path())) entries++, (void)e;
    EXPECT_EQ(entries, 2u) << "a temporary file was left behind";
}

TEST_F(Settings, UpdatesNeverOverwriteAFileTheReaderCouldNotParse) {
    // The [video header lacks its closing bracket, so the file does not parse. Saving defaults
    // over it would destroy both the setting and the comment, which the loaded struct cannot
    // carry.
    const std::string broken = "[video\nrenderer = \"software\"\n# the user's notes\n";
    std::ofstream(file(), std::ios::binary) << broken;
    bool changed = false;
    // The callback must not run at all when loading fails, so a caller gets no chance to act on
    // defaults as if they were the user's settings. The false result is the only sign that nothing
    // was saved.
    EXPECT_FALSE(update_user_settings(file(), [&](UserSettings &s) { changed = true, s.has_renderer = true; }));
    EXPECT_FALSE(changed);
    EXPECT_EQ(slurp(file()), broken);

    std::ofstream(file(), std::ios::binary | std::ios::trunc) << "[video]\nwindow_width = 800\n";
    // With a file that parses, the update loads it, lets the callback change the struct and saves
    // the result, returning true.
    EXPECT_TRUE(update_user_settings(file(), [](UserSettings &s) { s.has_fullscreen = true, s.fullscreen = 1; }));
    const UserSettings s = load_user_settings(file());
    // The callback did not touch window_width, so 800 shows that the save started from the loaded
    // values and not from an empty struct.
    EXPECT_EQ(s.window_width, 800);
    EXPECT_EQ(s.fullscreen, 1);
}
