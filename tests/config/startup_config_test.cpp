// The start-up configuration road: where game.toml is looked for, the push
// into the machine core and the serial port, settings.toml with its .bad
// rename, the host-owned values, the environment, the writable-state
// folder, and whole runs of the program that stop before the session.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "config/codegen_hash.h"
#include "config/runtime_files.h"
#include "config/startup_config.h"
#include "host/session_apply.h"
#include "core/dirty_ram.h"
#include "diag/starvation.h"
#include "core/guest_cycle_scale.h"
#include "core/idle_skip.h"
#include "gpu/gpu_precise_tri.h"
#include "exec/guest_threads.h"
#include "regional/regional.h"
#include "gl/render_pass_policy.h"
#include "sio/sio.h"
#include "video/host_look.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_gpu_stage.h"
#include "widescreen/ws_cull.h"
#include "widescreen/ws_sites.h"
#include "widescreen/ws_tags.h"
#include "mods/mod_immediate.h"
#include "mods/mod_netplay.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "xlate/text_xlate_diag.h"
#include "widescreen/ws_bg2d.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

// The string ends inside the [recompiler] table, so text appended to it has to open with a table
// header of its own. A bare key added at the end would be read as a key of [recompiler].
const std::string kGameToml = "[game]\nname = \"Tovalin\"\nid = \"SLUS_000.01\"\nexe = \"GAME.EXE\"\n"
                              "load_address = \"80010000\"\nentry_pc = \"80010000\"\ntext_size = \"30000\"\n"
                              "stack_base = \"801FFF00\"\n[recompiler]\nseeds = \"seeds.txt\"\n";

// Parent folders are made first, so a test can name a nested path straight away. Truncation makes
// a second write to the same path replace the first, and binary mode keeps the newlines exactly as
// given. The temporary stream closes at the end of its statement, so the text is out of the
// stream's buffer before the next step opens the file.
void write(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Built from the whole byte range rather than from a C string, so a zero byte in the file would
// not cut the comparison short.
std::string slurp(const fs::path &p) {
    const std::vector<uint8_t> b = qvtest::read_file(p);
    return std::string(b.begin(), b.end());
}

// An environment made of a map, so that a test does not depend on the variables of the process it
// runs in.
struct FakeEnv {
    std::map<std::string, std::string> vars;
    // The returned lookup holds a pointer to this object, so the FakeEnv must outlive its use.
    // FakeEnv{}.lookup() written inside a call is fine, because the temporary lives until the full
    // expression ends. The pointers it gives out stay valid while vars is unchanged.
    EnvLookup lookup() const {
        return [this](const char *name) -> const char * {
            auto it = vars.find(name);
            // A missing variable gives null and one set to nothing gives an empty string. The
            // difference matters: PSX_NO_LAUNCHER set to "" counts as given in the environment
            // test below.
            return it == vars.end() ? nullptr : it->second.c_str();
        };
    }
};

// game.toml's values resolved and applied, as the start-up does.
void resolve_and_apply_game_config(HostRuntimeConfig &cfg, const EnvLookup &env) {
    // The environment enters here and not in the apply step, which is handed cfg alone. An
    // override therefore has to be in cfg before apply_game_config passes the values on.
    resolve_game_config(cfg, env);
    apply_game_config(cfg);
}

// The values applied from cfg land in process-wide state such as ws_config and the site tables,
// which outlives the fixture. A test that relies on a change therefore plants a different value
// first, as the hud_sprt and negsub checks do.
class Startup : public qvtest::TempDirTest {
protected:
    // tmp/ is the project (it holds .gitignore); the program sits in bin/.
    void SetUp() override {
        // This empty marker ends the upward search for game.toml at the temporary folder. Without
        // it the search from bin/ could go on into the folders above and pick up a file that
        // belongs to something else.
        write(tmp.path() / ".gitignore", "");
        fs::create_directories(bin());
        cfg.exe_dir = bin();
    }
    fs::path bin() const { return tmp.path() / "bin"; }
    // Writes the file and loads it as if it had been named on the command line. A result of -1
    // lets the start-up go on, while 1 is the exit code of a run that must end. The ASSERT leaves
    // this helper but not the test that called it, so the caller's next lines still run after a
    // failure.
    void load(const std::string &extra, const fs::path &where) {
        write(where, kGameToml + extra);
        LaunchOptions args;
        args.has_game_path = true;
        args.game_path = where.string();
        ASSERT_EQ(find_and_load_game_config(args, regional_backend_game_toml(), cfg), -1);
    }
    // Kept across several load calls within one test, so values from an earlier load may still be
    // there. A test that needs a clean start assigns a fresh object, as the direct shortcut test
    // does.
    HostRuntimeConfig cfg;
};

} // namespace

TEST_F(Startup, GameTomlIsLookedForUpToTheProjectBoundaryOnly) {
    EXPECT_TRUE(find_runtime_file_in_project(bin(), "game.toml").empty());
    write(tmp.path() / "game.toml", "");
    // The folder "deeper" is never made: the search climbs by path, so a starting point that does
    // not exist still leads up to tmp/.
    EXPECT_EQ(find_runtime_file_in_project(bin() / "deeper", "game.toml"), tmp.path() / "game.toml");
    write(bin() / "game.toml", "");
    // With a file at both levels, the one nearest to the starting folder is taken.
    EXPECT_EQ(find_runtime_file_in_project(bin(), "game.toml"), bin() / "game.toml");
    // A project marker between the program and the file stops the search.
    write(bin() / "sub" / "CMakeLists.txt", "");
    // With this copy gone, the one file left is tmp/game.toml, two levels above bin/sub. The
    // CMakeLists.txt in sub has to end the search for the result to be empty.
    fs::remove(bin() / "game.toml");
    EXPECT_TRUE(find_runtime_file_in_project(bin() / "sub", "game.toml").empty());
    // An empty name must find nothing. Joined to a folder it would give the folder itself, which
    // exists.
    EXPECT_TRUE(find_runtime_file_in_project(bin(), "").empty());
}

// Trust is settled while the file is loaded, from where it lies relative to the program's folder.
// Resolving then drops the command, both its flag and its text, and names the file on stderr. The
// second half shows that a file below bin/ keeps its command.
TEST_F(Startup, AGameTomlOutsideTheProgramsFolderGivesNoCommands) {
    load("[runtime]\noverlay_autocompile_cmd = \"touch ran\"\n", tmp.path() / "game.toml");
    EXPECT_FALSE(cfg.overlay_commands_trusted);
    qvtest::StderrCapture err;
    resolve_and_apply_game_config(cfg, FakeEnv{}.lookup());
    EXPECT_NE(err.take().find("quorvalen: overlay_autocompile_cmd ignored: " + (tmp.path() / "game.toml").string()),
              std::string::npos);
    EXPECT_FALSE(cfg.game.runtime.has_overlay_autocompile_cmd);
    EXPECT_TRUE(cfg.game.runtime.overlay_autocompile_cmd.empty());

    // A second configuration, so that neither the trust flag nor the emptied command of the first
    // can colour this result.
    HostRuntimeConfig inside;
    inside.exe_dir = bin();
    write(bin() / "port" / "game.toml", kGameToml + "[runtime]\noverlay_autocompile_cmd = \"make\"\n");
    LaunchOptions args;
    args.has_game_path = true;
    args.game_path = "port/game.toml"; // relative: found beside the program
    ASSERT_EQ(find_and_load_game_config(args, regional_backend_game_toml(), inside), -1);
    EXPECT_TRUE(inside.overlay_commands_trusted);
    resolve_and_apply_game_config(inside, FakeEnv{}.lookup());
    EXPECT_EQ(inside.game.runtime.overlay_autocompile_cmd, "make");
}

TEST_F(Startup, SiteListsReachTheirSettersPhysicalAndSorted) {
    // The segment bits go before sorting: 0xA0012340 becomes 0x00012340 and 0x9FC00000 becomes
    // 0x1FC00000. Sorted as written, 0x00012320 would come first and 0xA0012340 last.
    EXPECT_EQ(physical_sorted({0xA0012340u, 0x80012300u, 0x00012320u, 0x9FC00000u}),
              (std::vector<uint32_t>{0x00012300u, 0x00012320u, 0x00012340u, 0x1FC00000u}));
    load("[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"21:9\"\n"
         "local_viewport_renderer = \"projection\"\n"
         "local_viewport_width_sites = [\"A0012340\", \"80012300\", \"00012320\"]\n"
         "local_viewport_state_addr = \"800F0000\"\nlocal_viewport_state_values = [\"3\", \"1\"]\n",
         bin() / "game.toml");
    resolve_and_apply_game_config(cfg, FakeEnv{}.lookup());
    // The queries use three different segment prefixes for code that lies in the same physical
    // memory, so the lookup has to reduce its argument in the same way as the list was reduced.
    for (uint32_t a : {0x80012300u, 0x00012320u, 0xA0012340u}) EXPECT_EQ(psx_ws_is_local_viewport_width_site(a), 1);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x00012304u), 0);
    EXPECT_EQ(ws_config.local_viewport_native, 0) << "the projection renderer has no native-wide viewport";
    // Unlike the code sites, this data address keeps its segment bits as written in the file.
    EXPECT_EQ(ws_config.local_viewport_state_addr, 0x800F0000u);
    // The state values keep the order of the file, 3 before 1. They are not sorted as the sites
    // are.
    EXPECT_EQ((std::vector<uint32_t>(ws_config.local_viewport_state_values,
                                     ws_config.local_viewport_state_values + ws_config.local_viewport_state_count)),
              (std::vector<uint32_t>{3u, 1u}));
    EXPECT_TRUE(cfg.local_viewport_split);
    // 21:9 is choice 2, the same number that the netplay profile's aspect choice further down
    // turns into 21 and 9.
    EXPECT_EQ(cfg.local_viewport_aspect, 2);
}

using Words = std::vector<uint32_t>;

// The lists are written out of order and with mixed segment prefixes on purpose. Records must move
// as a whole when they are sorted: if addresses were sorted apart from their words and limits, the
// site at 0x00040000 would get 900 instead of -7. Two immediate sites share the address 80050000
// and differ in their expected word, so a lookup needs both.
TEST_F(Startup, CodeSitesOfGameTomlReachTheirSettersPhysicalAndSorted) {
    // addiu $5,$4,1 and sll $2,$4,2 read $4; addiu $2,$3,5 and lui $2,0x8000
    // carry an immediate.
    load("[widescreen.cull]\nbias_sites = [\"80012340\", \"A0012300\", \"00012320\"]\n"
         "depth_sites = [\"80020008\", \"80020000\"]\nguard_pixels = 12\n"
         "[[draw_distance.clamp]]\naddress = \"80040010\"\nexpected = \"24850001\"\nreg = 4\nmax = 900\n"
         "[[draw_distance.clamp]]\naddress = \"A0040000\"\nexpected = \"00041080\"\nreg = 4\nmax = -7\n"
         "[[mod_immediate.sites]]\naddress = \"80050000\"\nexpected = \"3C028000\"\ngroup = 2\nvalues = [9]\n"
         "[[mod_immediate.sites]]\naddress = \"80050000\"\nexpected = \"24620005\"\ngroup = 1\n"
         "values = [1, -2, 65535]\n"
         "[[mod_immediate.sites]]\naddress = \"8004FFFC\"\nexpected = \"24620005\"\ngroup = 63\nvalues = [4]\n",
         bin() / "game.toml");
    // Planted before the configuration is applied. The file names no negsub list, so the later
    // check that this site is gone shows that an absent list is passed on as an empty one rather
    // than skipped.
    const uint32_t earlier = 0x00033330u;
    gpu_ws_set_negsub_cull_sites(&earlier, 1);
    resolve_and_apply_game_config(cfg, FakeEnv{}.lookup());

    for (uint32_t a : {0x00012300u, 0x00012320u, 0x00012340u}) {
        EXPECT_EQ(psx_ws_is_cull_bias_site(a), 1) << std::hex << a;
        // The three cull lists are separate: an address given as a bias site must not also answer
        // as an slti or a range site.
        EXPECT_EQ(psx_ws_is_cull_slti_site(a) + psx_ws_is_cull_range_site(a), 0) << "slti, range";
    }
    EXPECT_EQ(psx_ws_is_cull_depth_site(0x80020000u) + psx_ws_is_cull_depth_site(0x80020008u), 2);
    EXPECT_EQ(psx_ws_is_cull_depth_site(0x80020004u), 0);
    EXPECT_EQ(psx_ws_is_cull_negsub_site(0x00033330u), 0) << "an absent list is cleared";
    EXPECT_EQ(ws_site_settings()->cull_guard_pixels, 12);
    const WsSiteSettings &sites = *ws_site_settings();
    // The text loaded here names no width or height immediates, so these are the values in force
    // without it: 320 and 321 for the width, 224 and 241 for the height.
    EXPECT_EQ((Words(sites.cull_w_imms, sites.cull_w_imms + sites.cull_w_n)), (Words{0x140u, 0x141u}));
    EXPECT_EQ((Words(sites.cull_h_imms, sites.cull_h_imms + sites.cull_h_n)), (Words{0xE0u, 0xF1u}));

    ASSERT_EQ(psx_draw_distance_clamp_site_count(), 2);
    // The file wrote this address as A0040000. The instruction word is part of the key, so a site
    // does not match when other code is loaded at the same address.
    const DrawDistanceClamp *low = psx_draw_distance_clamp_find(0x00040000u, 0x00041080u);
    ASSERT_NE(low, nullptr) << "found by its physical address";
    EXPECT_EQ(low->max, -7) << "the fields travel with their address";
    const DrawDistanceClamp *high = psx_draw_distance_clamp_find(0x80040010u, 0x24850001u);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->max, 900);

    // Each site answers through its own group's selector, with the value
    // the selector picks; the stored word keeps its upper half.
    ASSERT_EQ(psx_mod_immediate_site_count(), 3);
    // The selectors are set between the begin and end of an activation, and the patches are asked
    // for after it has closed.
    psx_mod_immediate_begin_session(0);
    psx_mod_immediate_begin_activation();
    // Selectors count from 1. Choice 2 of group 1 is the second of [1, -2, 65535], so the patch
    // below holds -2 as 0xFFFE under the kept upper half 0x2462. Choice 1 of group 63 is its
    // single value, 4.
    ASSERT_EQ(psx_mod_set_immediate_selector(1, 2), 1);
    ASSERT_EQ(psx_mod_set_immediate_selector(63, 1), 1);
    psx_mod_immediate_end_activation();
    EXPECT_EQ(psx_mod_immediate_patch(0x80050000u, 0x24620005u), 0x2462FFFEu);
    // Same address as the patch above but another word, hence another site and group. With no
    // selector set for group 2, the word comes back unchanged.
    EXPECT_EQ(psx_mod_immediate_patch(0x80050000u, 0x3C028000u), 0x3C028000u) << "group 2 has no selector";
    EXPECT_EQ(psx_mod_immediate_patch(0x8004FFFCu, 0x24620005u), 0x24620004u);
    // The chosen selectors are process-wide, so they are dropped here before another test can see
    // them.
    psx_mod_immediate_reset();
}

TEST_F(Startup, WidescreenSwitchesTranslationAndProjectionReachTheirReceivers) {
    load("[video]\nfov_scale = 1.25\n[widescreen]\nhud_sprt_squash = true\nfull_2d = true\n"
         "sprite_tag_funcs = [\"80031000\", \"A0030000\"]\nsprite_anchor_addr = \"800D0000\"\n[localization]\ndefault = \"fr\"\nlanguages = [{code = \"en\", label = "
         "\"English\"}, {code = \"fr\", label = \"Fran\u00e7ais\"}]\n",
         bin() / "game.toml");
    fs::create_directories(bin() / "translations");
    // One entry with a French text, matching the default language "fr". It is what the diagnostics
    // below count as one table entry.
    std::ofstream(bin() / "translations" / "menu.toml") << "[[entry]]\nsrc_hex = \"82a082a2\"\nfr = \"Oui\"\n";
    // These fields are set after load and before resolving. Loading fills cfg.game from the file,
    // so set any earlier they could be overwritten.
    cfg.game.nw_left_hud_packet_lo = 0x80100000u;
    cfg.game.gameplay_state_addr = 0x800C0000u;
    cfg.game.gameplay_state_values = {3, 4};
    // Cleared first, so that the 1 checked below can have come only from this run of the
    // configuration.
    ws_config.hud_sprt = 0;
    resolve_and_apply_game_config(cfg, FakeEnv{}.lookup());
    EXPECT_EQ(ws_config.hud_sprt, 1);
    EXPECT_EQ(ws_config.nw_left_hud_lo, 0x00100000u) << "a packet address is physical";
    EXPECT_EQ(ws_config.full_2d, 1);
    EXPECT_TRUE(cfg.game.native_wide) << "native wide is on by default";
    EXPECT_EQ(gpu_ws_sprite_tag_func(0x80031000u), 1);
    // Written as A0030000 in the file and found by its physical address. The anchor and gameplay
    // state addresses checked below keep their 0x800 prefix instead.
    EXPECT_EQ(gpu_ws_sprite_tag_func(0x00030000u), 1) << "sprite functions are physical";
    EXPECT_EQ(gpu_ws_sprite_tag_func(0x00030004u), 0);
    EXPECT_EQ(ws_config.anchor_addr, 0x800D0000u);
    EXPECT_EQ(ws_config.gameplay_state_addr, 0x800C0000u);
    const WsConfig &ws = ws_config;
    EXPECT_EQ((Words(ws.gameplay_state_values, ws.gameplay_state_values + ws.gameplay_state_count)),
              (Words{3u, 4u}));
    uint32_t bg2d[GPU_WS_BG2D_PARAMS];
    gpu_ws_bg2d_config(bg2d);
    EXPECT_EQ(bg2d[7], 0x800971F8u) << "the layer base's default";
    EXPECT_EQ(bg2d[11], 64u) << "ring columns";
    char xlate[512];
    // A result below the buffer's size means that the text fitted. The searches that follow would
    // otherwise fail on cut-off text for the wrong reason.
    ASSERT_LT(text_xlate_debug_json("stats", xlate, sizeof xlate), static_cast<int>(sizeof xlate));
    EXPECT_NE(std::string(xlate).find("\"lang\":\"fr\",\"apply\":true"), std::string::npos)
        << "game.toml's language, with the table beside it loaded: " << xlate;
    EXPECT_NE(std::string(xlate).find("\"table_entries\":1,"), std::string::npos) << xlate;
    EXPECT_DOUBLE_EQ(cfg.video.fov_scale, 1.25);
}

// A pad hotkey is 1000 plus a mask with the button's bit set: "a" is bit 0 and gives 1001, "back"
// is bit 4 and gives 1016, "dpup" is bit 11 and gives 3048. The index is the action's place in
// pad_hotkeys, which does not follow the order of the rows here.
TEST(DirectShortcut, AKnownActionAndButtonNameGiveTheActionsPadHotkey) {
    struct Case {
        const char *action, *button;
        bool known;
        int index;
        int32_t hotkey;
    };
    const Case cases[] = {
        {"rewind", "a", true, 0, 1001},
        {"save_state_menu", "back", true, 1, 1000 + (1 << 4)},
        {"fast_forward_toggle", "dpup", true, 3, 1000 + (1 << 11)},
        {"fast_forward", "rightshoulder", true, 2, 1000 + (1 << 10)},
        {"rewind", "turbo", false, 0, 0},
        {"rewind", "", false, 0, 0},
        {"jump", "a", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.action) + " / " + c.button);
        int index = -1;
        int32_t hotkey = -1;
        EXPECT_EQ(direct_shortcut_hotkey(c.action, c.button, &index, &hotkey), c.known);
        // For an unknown action or button only the return value is checked, so a caller should not
        // rely on what the two outputs hold then.
        if (c.known) {
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(hotkey, c.hotkey);
        }
    }
}

TEST_F(Startup, TheDirectShortcutSetsItsHotkeyOrIsReportedAndIgnored) {
    load("[controller]\ndirect_shortcut = \"fast_forward\"\ndirect_shortcut_button = \"x\"\n", bin() / "game.toml");
    resolve_and_apply_game_config(cfg, FakeEnv{}.lookup());
    // Button "x" is bit 2, so the hotkey is 1004, stored in slot 2, the place of fast_forward.
    EXPECT_EQ(cfg.pad_hotkeys[2], 1000 + (1 << 2));
    EXPECT_EQ(cfg.pad_hotkeys[0], 1272) << "the other actions keep their defaults";
    // The action's index plus one, 2 + 1. This leaves 0 free to mean that no shortcut was taken,
    // as the second half checks.
    EXPECT_EQ(cfg.direct_shortcut, 3);

    HostRuntimeConfig fresh;
    fresh.exe_dir = bin();
    // Starts over from the defaults. Otherwise the shortcut value 3 from the first half would
    // still be there, and a rejected setting could not be told from one left alone.
    cfg = fresh;
    load("[controller]\ndirect_shortcut = \"rewind\"\ndirect_shortcut_button = \"turbo\"\n", bin() / "game.toml");
    testing::internal::CaptureStdout();
    resolve_and_apply_game_config(cfg, FakeEnv{}.lookup());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quorvalen: [controller] direct_shortcut 'rewind' / button 'turbo' not recognised; ignored\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(cfg.pad_hotkeys[0], 1272);
    EXPECT_EQ(cfg.direct_shortcut, 0);
}

TEST_F(Startup, ARegionalBackendRunsOnlyWithItsOwnGameToml) {
    namespace rg = QuorvalenV4::regional;
    // The profile's program path and self are the same file, which makes this process count as
    // that region's backend. From then on the game.toml beside that path is the one it needs.
    rg::state().profiles = {rg::Profile{"SLES_000.01", std::string(64, 'a'), 1, tmp.path() / "eu" / "tovalin"}};
    rg::state().self = tmp.path() / "eu" / "tovalin";
    write(bin() / "game.toml", kGameToml); // beside the program, but not the backend's
    LaunchOptions args;
    qvtest::StderrCapture err;
    // The file beside the program would load, but it is not a fallback for a backend: the run ends
    // with 1 and no configuration is taken.
    EXPECT_EQ(find_and_load_game_config(args, regional_backend_game_toml(), cfg), 1);
    EXPECT_NE(err.take().find("Missing regional backend game.toml\n"), std::string::npos);
    EXPECT_FALSE(cfg.has_game_config);

    write(tmp.path() / "eu" / "game.toml", kGameToml);
    EXPECT_EQ(find_and_load_game_config(args, regional_backend_game_toml(), cfg), -1);
    EXPECT_EQ(cfg.game_config_path, tmp.path() / "eu" / "game.toml");

    // The disc the regional start-up accepted stands in for --disc, never over it.
    rg::state().selected_disc = (tmp.path() / "eu.cue").string();
    std::string disc = "given.cue";
    // The first argument says whether a disc was already given. If so, the name is left untouched
    // and the result is false.
    EXPECT_FALSE(take_regional_disc(true, disc));
    EXPECT_EQ(disc, "given.cue");
    EXPECT_TRUE(take_regional_disc(false, disc));
    EXPECT_EQ(disc, rg::state().selected_disc);
    // The regional state is shared by the whole process. Left as it is, later tests would run as
    // this backend and look for its game.toml.
    rg::state() = rg::State{};
}

// The records are put straight into cfg.game after an empty load, so the test covers the way from
// the configuration to the setters without the parser. Each list is given with the higher physical
// address first, apart from the cone list, which has one entry.
TEST_F(Startup, SiteRecordsAreSortedWithTheirFields) {
    load("", bin() / "game.toml");
    GameConfig &g = cfg.game;
    // As written, the second address is the larger. Without their segment bits they are 0x00030010
    // and 0x00030000, so the second record must come out first.
    g.masked_reject_sites = {{0x80030010u, 0x14400002u, 0x4u}, {0xA0030000u, 0x04600002u, 0x8u}};
    WidescreenSxyCullSite quad;
    quad.kind = 4;
    // The quad's branch at 0x80060010 lies after the triangle's at 0x8005000C. The quad is listed
    // first, so the sorted result has to swap the two with all their folds and registers.
    quad.fold_addresses = {0x80060000u, 0x80060004u, 0x80060008u, 0x8006000Cu};
    quad.fold_expected = {1, 2, 3, 4};
    quad.vertex_regs = {8, 9, 10, 11};
    quad.consumer_address = 0x80060010u;
    quad.consumer_expected = 0x10400005u;
    WidescreenSxyCullSite tri;
    tri.kind = 3;
    tri.fold_addresses = {0x80050000u, 0x80050004u, 0x80050008u};
    tri.fold_expected = {5, 6, 7};
    tri.vertex_regs = {12, 13, 14};
    tri.consumer_address = 0x8005000Cu;
    tri.consumer_expected = 0x14400005u;
    g.cull_sxy_sites = {quad, tri};
    WidescreenAspectConeSite cone;
    cone.address = 0x80070000u;
    cone.queue_guard = false;
    g.aspect_cone_sites = {cone};
    g.aspect_cone_forward_addr = 0x800F0000u;
    resolve_and_apply_game_config(cfg, FakeEnv{}.lookup());

    const WsMaskedRejectSite *first = ws_masked_reject_find(0xA0030000u, 0x04600002u);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mask, 0x8u) << "the fields travel with their address";
    ASSERT_NE(ws_masked_reject_find(0x80030010u, 0x14400002u), nullptr);
    EXPECT_EQ(ws_masked_reject_find(0x80030010u, 0x04600002u), nullptr) << "another word";
    // Both lookups return pointers into one table, so their distance gives the order in which the
    // records are stored.
    EXPECT_EQ(ws_masked_reject_find(0x80030010u, 0x14400002u) - first, 1) << "by address";
    int n = 0;
    const WsSxyCullSite *sxy = ws_sxy_cull_sites(&n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(sxy[0].kind, 3u) << "by branch address";
    EXPECT_EQ(sxy[1].kind, 4u);
    EXPECT_EQ((Words(sxy[0].fold_address, sxy[0].fold_address + 4)),
              (Words{0x00050000u, 0x00050004u, 0x00050008u, 0u}))
        << "four slots a site, the fourth of a triangle empty";
    EXPECT_EQ((Words(sxy[1].fold_expected, sxy[1].fold_expected + 4)), (Words{1u, 2u, 3u, 4u}));
    EXPECT_EQ((Words(sxy[0].vertex_reg, sxy[0].vertex_reg + 4)), (Words{12u, 13u, 14u, 0u}));
    EXPECT_EQ(sxy[0].consumer_address, 0x0005000Cu);
    EXPECT_EQ(sxy[1].consumer_expected, 0x10400005u);
    const WsAspectConeSite *cone_site = ws_aspect_cone_find(0x80070000u, 0);
    ASSERT_NE(cone_site, nullptr);
    EXPECT_EQ(cone_site->address, 0x00070000u);
    EXPECT_EQ(cone_site->queue_guard, 0u) << "queue guard off";
    // The test sets the forward address and no offsets, so 0, 2 and 4 are what the receiver gets
    // by default: three values, two bytes apart.
    uint32_t forward_offsets[3] = {};
    EXPECT_EQ(ws_aspect_cone_forward(forward_offsets), 0x000F0000u);
    EXPECT_EQ((Words(forward_offsets, forward_offsets + 3)), (Words{0u, 2u, 4u}));
}

TEST_F(Startup, OverlayConfigHashFollowsTheCodegenInputsOfTheLoadedGame) {
    // Rewrites the same game.toml, runs the whole load, resolve and apply, and returns the hash.
    // Inside, it compares that hash with one taken from a separate load of the file, so values
    // left in cfg from an earlier call or changed while resolving would show up as a difference.
    const auto hash_of = [this](const std::string &extra) {
        load(extra, bin() / "game.toml");
        resolve_and_apply_game_config(cfg, FakeEnv{}.lookup());
        EXPECT_EQ(cfg.overlay_config_hash, overlay_codegen_config_hash(load_game_config(bin() / "game.toml")));
        return cfg.overlay_config_hash;
    };
    const uint32_t plain = hash_of("");
    // The hash has to stay the same for settings that do not alter generated code, and change for
    // those that do. The cull site and the immediate site below are of the second kind.
    EXPECT_EQ(hash_of("[runtime]\nwindow_title = \"Other\"\n"), plain) << "not a codegen input";
    EXPECT_NE(hash_of("[widescreen.cull]\nbias_sites = [\"80012340\"]\n"), plain);
    EXPECT_NE(hash_of("[[mod_immediate.sites]]\naddress = \"80050000\"\nexpected = \"24620005\"\ngroup = 1\n"
                      "values = [1]\n"),
              plain);
}

// The floor is the physical end of the text, unless an explicit floor with a usable page part
// replaces it. In the second row 0x80020000 + 0x30000 ends at 0x80050000, giving 0x50000. The low
// bound becomes the physical start only if that is above 0x10000 and below the floor: with floor
// 0x60000 a start of 0x20000 is taken, with floor 0x10000 it is not.
TEST_F(Startup, OverlayRegionFloorRule) {
    struct Case {
        uint32_t start, size;
        bool has_explicit;
        uint32_t explicit_floor, floor, lo;
    };
    const Case cases[] = {
        {0x80010000u, 0x30000u, false, 0, 0x40000u, 0x10000u}, // text end; start not above 0x10000
        {0x80020000u, 0x30000u, false, 0, 0x50000u, 0x20000u},
        {0x80000000u, 0x8000u, false, 0, 0x10000u, 0x10000u}, // end below 0x10001: floor kept
        {0x80020000u, 0x30000u, true, 0x80060000u, 0x60000u, 0x20000u},
        {0x80020000u, 0x30000u, true, 0x8000FFFFu, 0x50000u, 0x20000u}, // bits 16..28 clear: ignored
        {0x80020000u, 0x30000u, true, 0xE0010000u, 0x10000u, 0x10000u}, // low 29 bits; start not below floor
    };
    for (const Case &c : cases) {
        // Both are read as well as written. They begin at 0x10000, and a rule that does not apply
        // leaves that value, as in the third row, where the text ends at 0x8000.
        uint32_t floor = 0x10000u, lo = 0x10000u;
        overlay_region_bounds(c.start, c.size, c.has_explicit, c.explicit_floor, &floor, &lo);
        EXPECT_EQ(floor, c.floor) << std::hex << c.start << " " << c.explicit_floor;
        EXPECT_EQ(lo, c.lo) << std::hex << c.start << " " << c.explicit_floor;
    }
}

TEST_F(Startup, GameValuesReachTheCoreAndTheEnvironmentOverridesThem) {
    load("[runtime]\nidle_skip = true\nhle_scheduler = false\noverlay_region_floor = \"0x80030000\"\n"
         "[timing]\nguest_cycle_scale = 3\nguest_cycle_scale_gate = {addr = 0x80001000, value = 1}\n"
         "[controller]\nmultitap_analog = false\nlegacy_pad_config = true\n",
         bin() / "game.toml");
    {
        // The capture ends with its block, so that the second run below can open one of its own.
        qvtest::StderrCapture err;
        resolve_and_apply_game_config(cfg, FakeEnv{}.lookup());
        EXPECT_NE(err.take().find("[timing] guest_cycle_scale 3, RAM gate (instructions charge 1/3"),
                  std::string::npos);
    }
    // These getters read the core and not cfg, so they show that the values arrived there. The
    // false settings are checked too, since a receiver that ignored them could still pass on the
    // true ones.
    EXPECT_EQ(psx_idle_skip_setting(), 1);
    EXPECT_EQ(psx_guest_cycle_scale_config(), 3u);
    EXPECT_EQ(psx_hle_scheduler_enabled(), 0);
    EXPECT_EQ(sio_get_multitap_analog(), 0);
    EXPECT_EQ(sio_get_legacy_cfg(), 1);
    // Without generated text in this build the floor stays where it is.
    EXPECT_EQ(g_dirty_ram.overlay_region_floor, 0x10000u);
    EXPECT_EQ(g_dirty_ram.text_image_lo, 0x10000u);

    FakeEnv env;
    // Each variable contradicts the file. "yes" does not begin with 1 and so turns idle skip off
    // over the file's true, and the cycle scale goes from 3 to 5.
    env.vars = {{"PSX_IDLE_SKIP", "yes"}, {"PSX_GUEST_CYCLE_SCALE", "5"}, {"PSX_OVERLAY_REGION_FLOOR", "0x8004FFFF"}};
    {
        qvtest::StderrCapture err;
        resolve_and_apply_game_config(cfg, env.lookup());
        err.take();
    }
    EXPECT_EQ(psx_idle_skip_setting(), 0) << "only a leading 1 turns idle skip on";
    EXPECT_EQ(psx_guest_cycle_scale_config(), 5u);
    EXPECT_EQ(g_dirty_ram.overlay_region_floor, 0x10000u);
}

// The order of the calls is the rule under test. Settings are laid over game.toml, the host then
// takes back what it owns, and the environment comes last. The host's limits must hold against it
// too, which is why frame interpolation stays off although a variable asks for it.
TEST_F(Startup, SettingsApplyThenHostOwnedValuesThenTheEnvironment) {
    load("[video]\nvsync = \"off\"\nrenderer = \"software\"\n", bin() / "game.toml");
    resolve_and_apply_game_config(cfg, FakeEnv{}.lookup());
    // Every value here meets a different fate: Vulkan is replaced, the aspect is clamped,
    // interpolation is refused, fov_scale 9 lies above the limit of 8 and is dropped, and the
    // width and the device are taken.
    write(bin() / "settings.toml", "[video]\nrenderer = \"vulkan\"\naspect_ratio = \"16:9\"\nframe_interpolation = "
                                   "true\nfov_scale = 9\nwindow_width = 1920\n[controller]\np1_device = \"pad:0\"\n");
    testing::internal::CaptureStdout();
    apply_user_settings(cfg);
    apply_host_owned_values(cfg);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quorvalen: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
                       "using OpenGL.\n"),
              std::string::npos);
    EXPECT_NE(out.find("quorvalen: settings.toml [video] fov_scale 9 ignored (must be > 0 and <= 8)\n"),
              std::string::npos);
    EXPECT_NE(out.find("quorvalen: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n"),
              std::string::npos);
    EXPECT_NE(out.find("quorvalen: Frame interpolation is mod-owned for this title"), std::string::npos);
    // OpenGL, the substitute for the Vulkan that was asked for. The software renderer from
    // game.toml does not come back when the settings' choice is refused.
    EXPECT_EQ(cfg.video.renderer, 1);
    // settings.toml says nothing about vsync, so the "off" of game.toml shows through.
    EXPECT_EQ(cfg.video.vsync, 0);
    EXPECT_EQ(cfg.video.window_width, 1920);
    EXPECT_EQ(cfg.video.aspect[0], 4);
    EXPECT_FALSE(cfg.video.frame_interpolation);
    EXPECT_EQ(cfg.controller_device, "pad:0");

    FakeEnv env;
    env.vars = {{"PSX_FRAME_INTERPOLATION", "1"},
                {"PSX_FRAME_INTERPOLATION_FPS", "60"},
                {"PSX_RENDER_THREAD", "off"},
                {"PSX_PRESENT_THREAD", "1"},
                {"PSX_PRESENT_THREAD_SLOTS", "0"},
                {"PSX_SCANLINE_STRENGTH", "1.5"},
                {"PSX_VSYNC", "2"},
                {"PSX_NO_LAUNCHER", ""}};
    // Turned on by hand, so that the "off" in the environment has something to turn off.
    cfg.video.render_thread = true;
    testing::internal::CaptureStdout();
    apply_environment(cfg, env.lookup());
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(cfg.video.frame_interpolation) << "mod-owned: the environment does not turn it on";
    // The rate is refused together with the switch: 60 is reported as not applied and the value
    // stays 0.
    EXPECT_EQ(cfg.video.frame_interpolation_fps, 0);
    EXPECT_NE(said.find("quorvalen: PSX_FRAME_INTERPOLATION=1 not applied: frame interpolation is mod-owned for this "
                        "title; it stays off unless a mod turns it on\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("quorvalen: PSX_FRAME_INTERPOLATION_FPS=60 not applied: "), std::string::npos) << said;
    EXPECT_FALSE(cfg.video.render_thread) << "\"off\" is off";
    EXPECT_TRUE(cfg.video.present_thread);
    // The requested 0 does not reach the configuration, which ends with 3 slots. The scanline
    // strength below goes the same way: 1.5 is asked for and 0.5 is in force.
    EXPECT_EQ(cfg.video.present_thread_slots, 3);
    EXPECT_DOUBLE_EQ(cfg.video.scanline_strength, 0.5);
    EXPECT_EQ(cfg.video.vsync, 2);
    EXPECT_TRUE(cfg.no_launcher_env);
}

TEST_F(Startup, ASettingsSyntaxErrorIsMovedAsideWithAWarning) {
    const std::string broken = "[video\nrenderer = \"software\"\n";
    write(bin() / "settings.toml", broken);
    // A .bad file from an earlier run is already there. The move has to replace it, and comparing
    // the content afterwards with the broken text shows that it did.
    write(bin() / "settings.toml.bad", "older");
    // In force until the end of the test. The warning then comes out on stderr, where the capture
    // below can read it.
    const qvtest::HeadlessPrompts headless;
    qvtest::StderrCapture err;
    apply_user_settings(cfg);
    const std::string text = err.take();
    EXPECT_NE(text.find("Settings file ignored: settings.toml has a TOML syntax error, so ALL settings in it were "
                        "ignored this run"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("The broken file was preserved as:\n" + (bin() / "settings.toml.bad").string()),
              std::string::npos);
    EXPECT_FALSE(fs::exists(bin() / "settings.toml"));
    EXPECT_EQ(slurp(bin() / "settings.toml.bad"), broken);
    EXPECT_FALSE(cfg.settings.has_renderer);
}

TEST_F(Startup, WritableStateFolderIsMadeOrTheRunStops) {
    LaunchOptions args;
    // With no folder named on the command line, state goes beside the program.
    ASSERT_EQ(prepare_writable_dir(args, cfg), -1);
    EXPECT_EQ(cfg.writable_dir, bin());

    args.has_memcard_dir = true;
    // A relative path is taken from the program's folder and not from the working directory, and
    // its dot parts are folded away: the printed result is bin/state/cards.
    args.memcard_dir = "state/./cards/../cards";
    testing::internal::CaptureStdout();
    ASSERT_EQ(prepare_writable_dir(args, cfg), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quorvalen: CLI writable-state directory = " + (bin() / "state/cards").string() + "\n");
    EXPECT_TRUE(fs::is_directory(bin() / "state" / "cards"));

    // A plain file stands where a parent folder is needed, so the folder cannot be made whatever
    // rights the test runs with.
    write(bin() / "file", "");
    args.memcard_dir = (bin() / "file" / "cards").string();
    qvtest::StderrCapture err;
    EXPECT_EQ(prepare_writable_dir(args, cfg), 1);
    EXPECT_NE(err.take().find("quorvalen: cannot create --memcard-dir " + args.memcard_dir + ": "), std::string::npos);
}

TEST_F(Startup, GameOptionsFileIsNamedByTheSanitisedGameId) {
    write(bin() / "game_options.toml", "[[option]]\nname = \"vibration\"\naddr = \"800A0000\"\nsize = 1\n");
    load("", bin() / "game.toml");
    // Characters that could lead out of the folder become underscores: the two dots and the slash
    // give "___", and the second slash gives one more, so the name is ___SLUS_1.options inside the
    // state folder.
    cfg.game.id = "../SLUS/1";
    cfg.writable_dir = bin() / "state";
    testing::internal::CaptureStdout();
    arm_game_options(cfg);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quorvalen: game options persistence armed (0 field(s)) -> " +
                                                          (bin() / "state" / "___SLUS_1.options").string() + "\n");
    // A size other than 1 or 2 is an error of the whole file. It is reported with the option's
    // name and its size, and the call returns normally, so the start-up could go on.
    write(bin() / "game_options.toml", "[[option]]\nname = \"v\"\naddr = \"800A0000\"\nsize = 4\n");
    qvtest::StderrCapture err;
    arm_game_options(cfg);
    EXPECT_NE(
        err.take().find("quorvalen: game_options.toml ignored: game_options [[option]] 'v' size must be 1 or 2: 4"),
        std::string::npos);
}

// Whole runs of the program, each in its own folder holding a copy of the
// executable. A run that gets through the configuration road says so with
// the line of its last step (reading the mods folder, which holds a broken
// manifest) and then stops before any guest code runs: the copy has no
// BIOS beside it.
const std::string kRoadDone = "quorvalen: mod manifest ignored: ";

// The program is copied into bin/ of a temporary project, so that its own folder, where it looks
// for its files, is one the test controls. Nothing is written beside the real build.
class StartupProcess : public qvtest::TempDirTest {
protected:
    void SetUp() override {
        write(tmp.path() / ".gitignore", "");
        fs::create_directories(tmp.path() / "bin");
        fs::copy_file(QV_TOVALIN_EXE, exe());
        // A key without a value is a TOML syntax error. Reading it prints the kRoadDone line,
        // which is how a test tells from stderr how far a run came.
        write(tmp.path() / "bin" / "mods" / "installed" / "broken" / "1.0.0" / "manifest.toml", "id = \n");
        // 512 KiB, the size of a PlayStation BIOS image, filled with zeros.
        bios = tmp.write("bios.bin", std::vector<uint8_t>(524288, 0));
    }
    fs::path exe() const { return tmp.path() / "bin" / "tovalin"; }
    // Extra arguments go after the fixed ones. The run is headless, so no window or launcher waits
    // for a user.
    qvtest::ProcessResult run(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{exe().string(), "--bios", bios.string(), "--headless"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return qvtest::run_process(argv, {}, tmp.path());
    }
    fs::path bios;
};

TEST_F(StartupProcess, NoGameTomlRunsOnTheBuiltInDefaults) {
    const auto r = run();
    // Exit code 1 is expected even though the configuration went well, because the run stops
    // later. The kRoadDone line, not the exit code, is what tells the two apart.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.find("loaded game config"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(kRoadDone), std::string::npos) << r.err;
}

TEST_F(StartupProcess, ABadGameTomlEndsTheRunWithItsMessage) {
    // The renderer's name is matched with its exact spelling: "opengl" is accepted and "OpenGL" is
    // an error, quoted back in the message.
    write(tmp.path() / "bin" / "game.toml", kGameToml + "[video]\nrenderer = \"OpenGL\"\n");
    const auto r = run();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("quorvalen: failed to load --game " + (tmp.path() / "bin" / "game.toml").string() +
                         ": [video] renderer must be \"software\", \"opengl\" or \"vulkan\": OpenGL\n"),
              std::string::npos)
        << r.err;
    // Without this line the run is known to have ended while still reading its configuration.
    EXPECT_EQ(r.err.find(kRoadDone), std::string::npos);
}

TEST_F(StartupProcess, ASettingsSyntaxErrorLeavesTheBadFileAndWarns) {
    write(tmp.path() / "bin" / "game.toml", kGameToml);
    write(tmp.path() / "bin" / "settings.toml", "[video\n");
    const auto r = run();
    EXPECT_NE(r.out.find("quorvalen: loaded game config " + (tmp.path() / "bin" / "game.toml").string() +
                         " (Tovalin, SLUS_000.01)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("Settings file ignored: settings.toml has a TOML syntax error"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(tmp.path() / "bin" / "settings.toml.bad"), "[video\n");
    // Unlike a bad game.toml, a broken settings file does not stop the run: it carries on to the
    // end of the road without those settings.
    EXPECT_NE(r.err.find(kRoadDone), std::string::npos) << r.err;
}

TEST_F(StartupProcess, AnUncreatableWritableStateFolderEndsTheRun) {
    write(tmp.path() / "blocker", "");
    const auto r = run({"--memcard-dir", (tmp.path() / "blocker" / "cards").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("quorvalen: cannot create --memcard-dir " + (tmp.path() / "blocker" / "cards").string()),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(kRoadDone), std::string::npos);
}

TEST_F(StartupProcess, CommandsOfAGameTomlAboveTheProgramsFolderAreNeverRun) {
    // Both commands would create this file, so finding it missing once the run has ended shows
    // that neither was carried out.
    const fs::path marker = tmp.path() / "command-ran";
    // The overlay cache is switched on along with the commands, and the file lies one level above
    // the program's folder, where the search finds it but its commands are not taken.
    write(tmp.path() / "game.toml", kGameToml + "[runtime]\noverlay_cache = true\noverlay_autocompile_cmd = \"touch " +
                                        marker.string() + "\"\noverlay_autocompile_cmd_tcc = \"touch " +
                                        marker.string() + "\"\n");
    const auto r = run();
    EXPECT_NE(r.out.find("quorvalen: loaded game config " + (tmp.path() / "game.toml").string()), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("quorvalen: overlay_autocompile_cmd ignored: " + (tmp.path() / "game.toml").string()),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(kRoadDone), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(marker));
}

// After the road, the launcher phase: a headless run skips the launcher,
// joins the overlay worker and looks for the game's disc, which a game
// configuration must have.
TEST_F(StartupProcess, AGameWithoutADiscEndsTheRunAfterTheRoad) {
    write(tmp.path() / "bin" / "game.toml", kGameToml + "[runtime]\noverlay_cache = true\n");
    const auto r = run();
    EXPECT_EQ(r.exit_code, 1);
    const size_t road = r.err.find(kRoadDone);
    const size_t no_disc = r.err.find("quorvalen: no disc image selected; exiting.\n");
    // This must be asserted before the comparison. A text that is not found gives npos, the
    // largest size_t, and the comparison below would then hold for any position of the road line.
    // The other way round, a missing road line is npos itself and fails the comparison, so it
    // needs no check of its own.
    ASSERT_NE(no_disc, std::string::npos) << r.err;
    EXPECT_LT(road, no_disc);
    EXPECT_EQ(r.err.find("loading BIOS"), std::string::npos) << r.err;
}

// The host's part of the reset, recorded in order with how far the mod
// runtime's own resets had come by then; the widescreen and render-pass
// resets it sees tell where those ran.
std::vector<std::string> s_host_calls;
// The recording steps are lambdas that capture nothing, so what they see has to go into globals
// like this one. These keep their values from one test to the next.
void (*s_hook_at_sink)(void);
int s_backdrop_at_baseline, s_backdrop_at_presentation;
int s_host_controller_mode;
bool s_host_turbo_sink;
int s_resolver_calls;
// The steps record their names and check, from inside the reset, what has already been undone at
// that moment. Checks made after the reset returned could not tell the order.
SessionResetHostSteps recording_host_steps() {
    SessionResetHostSteps h;
    h.restore_turbo_audio_sink = [](bool configured) {
        s_host_turbo_sink = configured;
        s_hook_at_sink = modrt::g_progress_hook;
        s_host_calls.emplace_back("host:turbo_audio_sink");
    };
    h.cadence_baseline = [](bool first) {
        // Cross-multiplied, so it holds for 21 and 9 as well as for a reduced 7 and 3. The ceiling
        // left by the last mod must still be there at this step. Every test that uses these steps
        // therefore sets 21:9 before each reset.
        EXPECT_EQ(ws_config.adaptive_max_num * 9, ws_config.adaptive_max_den * 21)
            << "widescreen reset before the baseline";
        s_backdrop_at_baseline = ws_site_settings()->backdrop_margin;
        // The first session of a process records its cadence values as the baseline, and later
        // ones go back to it.
        s_host_calls.emplace_back(first ? "host:cadence_record" : "host:cadence_restore");
    };
    h.clear_presentation = [] {
        EXPECT_EQ(ws_config.auto_ui_proportional, host_runtime_config().game.auto_ui_size_proportional ? 1 : 0);
        EXPECT_EQ(gpu_ws_native_wide_projection_correction(nullptr), 0) << "a mod's correction is cleared";
        EXPECT_EQ(ws_config.adaptive_max_num, 16) << "the adaptive view's ceiling is the game's again";
        EXPECT_EQ(ws_config.adaptive_max_den, 9);
        s_backdrop_at_presentation = ws_site_settings()->backdrop_margin;
        s_host_calls.emplace_back("host:clear_presentation");
    };
    h.controller_mode = [](int mode) {
        s_host_controller_mode = mode;
        s_host_calls.emplace_back("host:controller_mode");
    };
    return h;
}

// Does nothing. Its address is what counts: it stands for a hook left behind, and must have been
// replaced by the reset.
void stale_progress_hook() {}

// Each case starts as the first session of a process in which no mods were
// set up, and leaves the mod runtime that way.
class SessionModStateReset : public ::testing::Test {
protected:
    // Used before and after each case, because these registries belong to the process. The last
    // call is what makes the next reset count as a first session and record a baseline again.
    static void fresh() {
        mod_runtime_reset_for_tests();
        mod_netplay_clear_for_tests();
        session_mod_state_reset_for_tests();
    }
    void SetUp() override { fresh(); }
    void TearDown() override { fresh(); }
};

TEST_F(SessionModStateReset, EachSessionStartsFromTheNoModState) {
    session_mod_state_reset_for_tests();
    HostVideoConfig &v = host_runtime_config().video;
    const SessionResetHostSteps host = recording_host_steps();
    // Holds the calls of any test that ran before, and the list is compared as a whole below.
    s_host_calls.clear();
    // A mod of the previous session widened the adaptive view's ceiling.
    gpu_ws_set_adaptive_view_max(21, 9);
    // Set to the opposite of the game's own value, so that the check in clear_presentation cannot
    // pass unless the reset has put it back.
    gpu_ws_set_auto_ui_proportional(!host_runtime_config().game.auto_ui_size_proportional);
    psx_mod_set_native_wide_projection_correction(1);
    // What the previous session's mods left: their keep-alive hook and the
    // adaptive view's backdrop preload.
    mod_runtime_set_progress_hook(stale_progress_hook);
    psx_mod_set_adaptive_backdrop_preload(1);
    ASSERT_EQ(ws_site_settings()->backdrop_margin, -2) << "the mods' switch is the widescreen engine's";
    // A store a pass of the previous session dropped, and no bus answers.
    psx_render_pass_count_drop(PSX_RP_DROP_GPU);
    // Takes away the seam, so that finding one afterwards, with the expected store function, shows
    // that the reset installed it.
    psx_render_pass_seam_set(nullptr);
    psx_mod_set_render_projective(1);
    host_runtime_config().turbo_audio_sink = true;
    ASSERT_TRUE(session_mod_state_reset(false, host));
    EXPECT_TRUE(s_host_turbo_sink);
    // Long mod work calls the starvation watchdog's heartbeat from the
    // reset's first step on; the backdrop preload goes off after the baseline and before
    // the presentation is cleared.
    EXPECT_EQ(s_hook_at_sink, &starvation_watchdog_heartbeat);
    EXPECT_EQ(modrt::g_progress_hook, &starvation_watchdog_heartbeat);
    EXPECT_EQ(s_backdrop_at_baseline, -2);
    EXPECT_EQ(s_backdrop_at_presentation, 0);
    EXPECT_EQ(psx_render_pass_dropped_writes()[PSX_RP_DROP_GPU], 0u) << "the render-pass session was reset";
    ASSERT_NE(psx_render_pass_seam(), nullptr);
    EXPECT_EQ(psx_render_pass_seam()->store_to, render_pass_store_to);
    EXPECT_EQ(gpu_render_projective_requested(), 0) << "a mod's projective passes end with the session";
    // The host's steps in the reset's own order; no mod chose a controller
    // mode.
    EXPECT_EQ(s_host_calls,
              (std::vector<std::string>{"host:turbo_audio_sink", "host:cadence_record", "host:clear_presentation"}));

    // What a mod changed in one session does not reach the next.
    const int vsync = v.vsync, fps = v.frame_interpolation_fps;
    // Counts its calls and returns 0, so a null result alone would not show that it is gone. The
    // count staying at zero does.
    psx_mod_set_texture_bank_resolver([](uint64_t, uint64_t) { return s_resolver_calls++, 0; });
    psx_mod_set_texture_bank_batching(1);
    int32_t bank_w = 0, bank_h = 0;
    v.vsync = vsync + 5;
    v.frame_interpolation_fps = fps + 120;
    psx_mod_set_adaptive_backdrop_preload(1);
    s_host_calls.clear();
    // Needed again: the first reset brought the ceiling back to 16:9, and the recording baseline
    // step expects to meet 21:9.
    gpu_ws_set_adaptive_view_max(21, 9);
    ASSERT_TRUE(session_mod_state_reset(false, host));
    EXPECT_NE(std::find(s_host_calls.begin(), s_host_calls.end(), "host:cadence_restore"), s_host_calls.end());
    EXPECT_EQ(v.vsync, vsync);
    EXPECT_EQ(v.frame_interpolation_fps, fps);
    EXPECT_EQ(mod_texture_bank_pixels(5, &bank_w, &bank_h), nullptr);
    EXPECT_EQ(s_resolver_calls, 0) << "the old session's bank resolver is cleared";
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0) << "and bank batching is off";
}

TEST_F(SessionModStateReset, TheSessionTakesWhatItsModsChose) {
    HostVideoConfig &v = host_runtime_config().video;
    const SessionResetHostSteps host = recording_host_steps();
    // A title profile that lets the peers choose any aspect.
    static ZUVUraNetplayProfile profile{};
    // 7 has its three lowest bits set, which admits the choices 0, 1 and 2 used in the rows below.
    profile.package = "tovalin.netplay", profile.version = "np1", profile.aspects = 7;
    struct Case {
        bool netplay;
        int aspect; // the profile's choice, -1 without a profile
        int accel, release; // what a loading mod chose; -1: none chose
        int want_aspect[2];
        const char *printed;
    };
    // Choice 0 is 4:3, 1 is 16:9 and 2 is 21:9. An acceleration of 0 means uncapped and is a real
    // choice, which is why -1 stands for none.
    const Case cases[] = {
        {true, 1, -1, -1, {16, 9}, ""},
        {true, 2, 4, 12, {21, 9}, "quorvalen: mod selected 4x load acceleration (12 release frames)\n"},
        {true, 0, 0, 6, {4, 3}, "quorvalen: mod selected uncapped load acceleration (6 release frames)\n"},
        {true, -1, -1, -1, {5, 4}, ""}, // no profile fixes the aspect: kept
        {false, 1, -1, -1, {5, 4}, ""}, // offline the netplay profile does not apply
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.aspect) + " " + std::to_string(c.accel));
        mod_netplay_clear_for_tests();
        if (c.aspect >= 0) {
            ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
            ASSERT_EQ(psx_mod_netplay_set_aspect(static_cast<uint32_t>(c.aspect)), 1);
        }
        // 5:4 is not a result of any profile choice, so finding it afterwards means that the
        // aspect was left alone.
        v.aspect[0] = 5, v.aspect[1] = 4;
        gpu_ws_set_adaptive_view_max(21, 9);
        host_look()->mod_load_wall_multiplier = host_look()->mod_load_release_frames = -1;
        if (c.accel >= 0) {
            ASSERT_EQ(psx_mod_set_load_acceleration(unsigned(c.accel), unsigned(c.release)), 1);
        }
        testing::internal::CaptureStdout();
        const bool ok = session_mod_state_reset(c.netplay, host);
        // Taken before the ASSERT. A failure there leaves the test at once, and the capture would
        // then stay open for the tests that follow.
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok);
        EXPECT_EQ(v.aspect[0], c.want_aspect[0]);
        EXPECT_EQ(v.aspect[1], c.want_aspect[1]);
        // The whole output is compared, so a row with an empty text also requires that nothing at
        // all is printed.
        EXPECT_EQ(out, c.printed);
    }
    // The fixture's clean-up does not cover the host's aspect or the load choices in host_look, so
    // they are put back here for the tests that follow.
    mod_netplay_clear_for_tests();
    host_look()->mod_load_wall_multiplier = host_look()->mod_load_release_frames = -1;
    v.aspect[0] = 4, v.aspect[1] = 3;
}
