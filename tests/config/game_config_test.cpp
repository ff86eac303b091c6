// game.toml: the loader, its typed readers and messages, [game]/[program]
// with the executable fallback, [recompiler], [netplay], [load_accel] and
// [widescreen].
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <unistd.h>

#include "config/game_config.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

// A [game] that needs no executable on disk, and the smallest [recompiler].
const std::string kGame = "[game]\nname = \"Tovalin\"\nexe = \"bin/GAME.EXE\"\nload_address = \"80010000\"\n"
                          "entry_pc = \"80010010\"\ntext_size = \"1000\"\nstack_base = \"801FFF00\"\n";
// Ends inside [recompiler], so a case can append further recompiler keys directly after it. Text
// that belongs to another table must bring its own header.
const std::string kRec = "[recompiler]\nseeds = \"seeds.txt\"\n";
// Built from the two strings above during static initialisation, which runs in order of definition
// within one source file; it has to stay below them.
const std::string kBase = kGame + kRec;

// Writes eight digits without a 0x prefix, the form the address keys take in these cases:
// 0x80010000 becomes 80010000. The buffer holds the digits and the terminator with room to spare.
std::string hex(uint32_t v) {
    char b[12];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// Gives each test a small project on disk: port/ with a CMakeLists.txt that marks it as the
// project root, and port/config/game.toml, which load() rewrites and parses. Keeping the
// configuration one folder below the root lets the tests tell paths taken from the root from paths
// taken from beside the file.
class GameToml : public qvtest::TempDirTest {
protected:
    // Cases move into their folder; the folder they started in comes back
    // before the temporary one goes.
    qvtest::ScopedCwd keep_cwd;
    fs::path root() const { return tmp.path() / "port"; }
    fs::path file() const { return root() / "config" / "game.toml"; }
    void SetUp() override {
        // The folders have to come first, since opening an output stream does not create them.
        fs::create_directories(root() / "config");
        std::ofstream(root() / "CMakeLists.txt") << "";
    }
    // Replaces the previous text, so one test can load many configurations in turn. Binary mode
    // writes the bytes as given, which the test that counts a byte offset in the file relies on.
    GameConfig load(const std::string &text) {
        // The stream is a temporary that is destroyed at the end of this statement, so the text is
        // flushed and the file closed before the loader opens it.
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << text;
        return load_game_config(file());
    }
    // The message of the load's std::runtime_error with the file's path
    // written as "@"; "" when the load succeeded.
    std::string message(const std::string &text) {
        // Catches std::runtime_error and what derives from it. An exception of another kind, such
        // as std::out_of_range for a missing key, leaves this function and fails the test that
        // called it.
        try {
            load(text);
        } catch (const std::runtime_error &e) {
            std::string m = e.what();
            const std::string p = file().string();
            // Starts the search again from the front after each replacement and ends because "@"
            // cannot contain the path. This keeps the expected texts free of the temporary
            // folder's name.
            for (size_t at; (at = m.find(p)) != std::string::npos;) m.replace(at, p.size(), "@");
            return m;
        }
        return "";
    }
};

// One configuration that must load and the checks on its result. The check is a std::function so
// that lambdas with and without captures fit the same table.
struct ValueCase {
    const char *what;
    std::string toml;
    std::function<void(const GameConfig &)> check;
};

TEST_F(GameToml, MembersTakeTheirValuesAndDefaults) {
    // The lambdas below capture this by reference; they run in the loop at the end of the same
    // function, while it is still alive.
    const fs::path r = root();
    std::vector<ValueCase> cases = {
        {"defaults", kBase,
         [&](const GameConfig &c) {
             EXPECT_EQ(c.config_path, file());
             // The root is port/, the parent of the folder that holds game.toml, and the relative
             // exe and seeds paths below are joined to it.
             EXPECT_EQ(c.project_root, r);
             EXPECT_EQ(c.name, "Tovalin");
             EXPECT_EQ(c.id, "");
             EXPECT_EQ(c.players, 1);
             EXPECT_EQ(c.exe, r / "bin/GAME.EXE");
             EXPECT_EQ(c.load_address, 0x80010000u);
             EXPECT_EQ(c.entry_pc, 0x80010010u);
             EXPECT_EQ(c.text_size, 0x1000u);
             EXPECT_EQ(c.stack_base, 0x801FFF00u);
             EXPECT_TRUE(c.discs.empty());
             EXPECT_FALSE(c.has_disc_crc);
             EXPECT_EQ(c.seeds, r / "seeds.txt");
             // An absent path stays empty and is not turned into the project root.
             EXPECT_EQ(c.bios_thunks, fs::path());
             EXPECT_EQ(c.out_dir, r / "generated");
             EXPECT_TRUE(c.strict);
             EXPECT_EQ(c.discovery, "whole-image");
             // Taken from the file name of exe without its extension: bin/GAME.EXE gives GAME.
             EXPECT_EQ(c.out_stem, "GAME");
             EXPECT_TRUE(c.native_wide);
             EXPECT_TRUE(c.offer);
             EXPECT_FALSE(c.adaptive_view);
             EXPECT_FALSE(c.offer_vulkan);
             EXPECT_EQ(c.bg2d_layer_base, 0x800971F8u);
             EXPECT_EQ(c.bg2d_ring_base, 0x800A21B8u);
             EXPECT_EQ(c.bg2d_map_size_addr, 0x800CD338u);
             EXPECT_EQ(c.bg2d_layer_stride_addr, 0x8008EC10u);
             EXPECT_EQ(c.bg2d_ring_cols, 64u);
             EXPECT_EQ(c.bg2d_layer_count, 3u);
             EXPECT_EQ(c.bg2d_layer_struct_stride, 84u);
             EXPECT_EQ(c.bg2d_packet_cap, 1000u);
             // These two lists are not empty by default, so a configuration without the keys still
             // carries widths and heights.
             EXPECT_EQ(c.screen_w_imms, (std::vector<uint32_t>{0x140, 0x141}));
             EXPECT_EQ(c.screen_h_imms, (std::vector<uint32_t>{0xE0, 0xF1}));
             EXPECT_EQ(c.aspect_cone_forward_offsets[1], 2u);
             EXPECT_TRUE(c.patches.empty());
         }},
        {"game keys",
         "[game]\nname = \"N\"\nid = \"SLUS_123\"\nregion = \"NTSC-U\"\nplayers = 0x100000002\nrom = \"/abs/r.bin\"\n"
         "load_address = \"0x80010000\"\nentry_pc = \"80010000\"\ntext_size = \"800\"\nstack_base = \"0\"\n"
         "disc = \"d/one.cue\"\ndisc_serials = [\"SLUS-1\", \"\"]\ndisc_crc = \"DEADBEEF\"\ndisc_sha1 = \"ABCdef\"\n"
         "required_disc_sha256 = [\"" +
             std::string(64, 'A') + "\"]\n" + kRec,
         [&](const GameConfig &c) {
             EXPECT_EQ(c.id, "SLUS_123");
             EXPECT_EQ(c.region, "NTSC-U");
             EXPECT_EQ(c.players, 2); // the low 32 bits
             // The rom key stands in for exe, and the absolute path is kept as written instead of
             // being joined to the root. The output stem follows from it in the same way.
             EXPECT_EQ(c.exe, fs::path("/abs/r.bin"));
             EXPECT_EQ(c.out_stem, "r");
             EXPECT_EQ(c.stack_base, 0u); // a present key always wins
             EXPECT_EQ(c.discs, (std::vector<fs::path>{r / "d/one.cue"}));
             // An empty serial keeps its place in the list.
             EXPECT_EQ(c.disc_serials, (std::vector<std::string>{"SLUS-1", ""}));
             EXPECT_TRUE(c.has_disc_crc);
             EXPECT_EQ(c.disc_crc, 0xDEADBEEFu);
             // Hash text is folded to lower case on loading, here and in required_disc_sha256
             // below, so later comparisons can work on one form.
             EXPECT_EQ(c.disc_sha1, "abcdef");
             EXPECT_EQ(c.required_disc_sha256, (std::vector<std::string>{std::string(64, 'a')}));
         }},
        {"discs wins over disc even when empty", kGame + "discs = []\ndisc = \"x.cue\"\n" + kRec,
         [](const GameConfig &c) { EXPECT_TRUE(c.discs.empty()); }},
        {"disc roster in order", kGame + "discs = [\"b.cue\", \"/m/a.chd\"]\n" + kRec,
         [&](const GameConfig &c) {
             // The order is the file's, not alphabetical. Joining leaves the absolute second path
             // as it is.
             EXPECT_EQ(c.discs, (std::vector<fs::path>{r / "b.cue", "/m/a.chd"}));
         }},
        {"negative players",
         "[game]\nname = \"N\"\nexe = \"x\"\nplayers = -3\nload_address = \"0\"\nentry_pc = \"0\"\n"
         "text_size = \"4\"\nstack_base = \"0\"\n" +
             kRec,
         [](const GameConfig &c) { EXPECT_EQ(c.players, -3); }},
        {"recompiler keys",
         kGame + "[recompiler]\nseeds = \"/s/seeds.txt\"\nbios_thunks = \"t.txt\"\nbios_config = \"b.toml\"\n"
                 "out_dir = \"out\"\nstrict = false\ndiscovery = \"reachable\"\nout_stem = \"custom\"\n"
                 "mod_instruction_sites = [\"80010000\", \"A01FFFFC\", \"00000100\"]\nhot_funcs = [\"80020000\"]\n"
                 "mod_function_entry_funcs = [\"1\", \"1\"]\n[data_shards]\nfuncs = [\"80030000\", \"80030000\"]\n",
         [&](const GameConfig &c) {
             EXPECT_EQ(c.seeds, fs::path("/s/seeds.txt"));
             // These recompiler paths do not exist in the test's folders and still come back as
             // paths under the project root.
             EXPECT_EQ(c.bios_thunks, r / "t.txt");
             EXPECT_EQ(c.bios_config, r / "b.toml");
             EXPECT_EQ(c.out_dir, r / "out");
             EXPECT_FALSE(c.strict);
             EXPECT_EQ(c.discovery, "reachable");
             EXPECT_EQ(c.out_stem, "custom");
             // The sites keep their segment bits: A01FFFFC passes the main RAM check as physical
             // 0x001FFFFC, yet is stored as 0xA01FFFFC.
             EXPECT_EQ(c.mod_instruction_sites, (std::vector<uint32_t>{0x80010000, 0xA01FFFFC, 0x100}));
             // The loader keeps repeated entries, here and in the shard list below.
             EXPECT_EQ(c.mod_function_entry_funcs, (std::vector<uint32_t>{1, 1}));
             EXPECT_EQ(c.data_shards_funcs, (std::vector<uint32_t>{0x80030000, 0x80030000}));
             EXPECT_FALSE(c.load_charge_batch);
             // Although hot_funcs is set in this case, the batch list stays empty because
             // load_charge_batch is off. The next three cases cover the switch turned on, a list
             // of its own beside it, and such a list with the switch off.
             EXPECT_TRUE(c.load_charge_batch_funcs.empty());
         }},
        {"batch charging takes the hot functions",
         kGame + kRec + "hot_funcs = [\"80020000\"]\nload_charge_batch = true\n",
         [](const GameConfig &c) { EXPECT_EQ(c.load_charge_batch_funcs, (std::vector<uint32_t>{0x80020000})); }},
        {"batch charging keeps its own list",
         kGame + kRec + "hot_funcs = [\"80020000\"]\nload_charge_batch = true\nload_charge_batch_funcs = [\"8\"]\n",
         [](const GameConfig &c) { EXPECT_EQ(c.load_charge_batch_funcs, (std::vector<uint32_t>{8})); }},
        {"a list of its own without batch charging stays", kGame + kRec + "load_charge_batch_funcs = [\"8\"]\n",
         [](const GameConfig &c) { EXPECT_EQ(c.load_charge_batch_funcs, (std::vector<uint32_t>{8})); }},
        {"out_stem from the last component of exe as written",
         "[game]\nname = \"N\"\nexe = \"../disc/SCUS_941.63.exe\"\nload_address = \"0\"\nentry_pc = \"0\"\n"
         "text_size = \"4\"\nstack_base = \"0\"\n" +
             kRec,
         [](const GameConfig &c) { EXPECT_EQ(c.out_stem, "SCUS_941.63"); }},
        {"exe ending in a separator gives an empty stem",
         "[game]\nname = \"N\"\nexe = \"bin/\"\nload_address = \"0\"\nentry_pc = \"0\"\ntext_size = \"4\"\n"
         "stack_base = \"0\"\n" +
             kRec,
         [](const GameConfig &c) { EXPECT_EQ(c.out_stem, ""); }},
        {"patches in file order",
         kBase + "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"1\"\nreplacement = \"2\"\n"
                 "note = \"first\"\n[[recompiler.patch]]\nid = \"b\"\naddress = \"80010004\"\nexpected = \"3\"\n"
                 "replacement = \"4\"\n",
         [](const GameConfig &c) {
             // A failed ASSERT returns from this lambda alone, which protects the indexing below
             // and lets the remaining cases run.
             ASSERT_EQ(c.patches.size(), 2u);
             EXPECT_EQ(c.patches[0].id, "a");
             EXPECT_EQ(c.patches[0].note, "first");
             EXPECT_EQ(c.patches[1].address, 0x80010004u);
             EXPECT_EQ(c.patches[1].expected, 3u);
             EXPECT_EQ(c.patches[1].replacement, 4u);
             // A patch without a note gets an empty one; the second patch leaves the key out.
             EXPECT_EQ(c.patches[1].note, "");
         }},
        {"video offer_vulkan", kBase + "[video]\noffer_vulkan = true\n",
         [](const GameConfig &c) { EXPECT_TRUE(c.offer_vulkan); }},
        {"netplay keys",
         kBase + "[netplay]\ncontent_negotiation = true\nrequire_cue = true\nrequired_tracks = 3\n"
                 "required_leadout_lba = 0x1FFFFFFFF\nrequired_disc_fp = \"ABC\"\nrequired_disc_fps = [\"X\", \"yZ\"]\n"
                 "local_viewport = \"VERTICAL_SPLIT\"\nlocal_viewport_aspect = \"Adaptive\"\n"
                 "local_viewport_renderer = \"Projection\"\nlocal_viewport_width_sites = [\"80010000\", \"80010004\"]\n"
                 "local_viewport_state_addr = \"800F0000\"\nlocal_viewport_state_values = [\"1\", \"2\"]\n",
         [](const GameConfig &c) {
             EXPECT_TRUE(c.content_negotiation);
             EXPECT_TRUE(c.require_cue);
             EXPECT_EQ(c.required_tracks, 3);
             EXPECT_TRUE(c.has_required_leadout_lba);
             // The low 32 bits of 0x1FFFFFFFF are 0xFFFFFFFF, which is -1 as a signed number. The
             // flag above is what tells a key that was given from one that was not, so -1 needs no
             // special meaning.
             EXPECT_EQ(c.required_leadout_lba, -1);
             // The fingerprints and the viewport words in this table are stored in lower case, so
             // VERTICAL_SPLIT is accepted. The auto_ui_anchor and discovery keys are matched with
             // case, as the refusal table shows.
             EXPECT_EQ(c.required_disc_fp, "abc");
             EXPECT_EQ(c.netplay_required_disc_fps, (std::vector<std::string>{"x", "yz"}));
             EXPECT_EQ(c.local_viewport, "vertical_split");
             EXPECT_EQ(c.local_viewport_aspect, "adaptive");
             EXPECT_EQ(c.local_viewport_renderer, "projection");
             EXPECT_EQ(c.local_viewport_width_sites.size(), 2u);
             EXPECT_EQ(c.local_viewport_state_addr, 0x800F0000u);
             EXPECT_EQ(c.local_viewport_state_values, (std::vector<uint32_t>{1, 2}));
         }},
        {"empty aspect needs no viewport", kBase + "[netplay]\nlocal_viewport_aspect = \"\"\n",
         [](const GameConfig &c) { EXPECT_EQ(c.local_viewport_aspect, ""); }},
        {"sixteen width sites",
         [] {
             std::string s = kBase + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = "
                                     "\"projection\"\nlocal_viewport_width_sites = [";
             // Sixteen distinct, aligned addresses from 0x80010000 to 0x8001003C. This is the
             // largest count accepted; the refusal table has the same list with one more.
             for (int i = 0; i < 16; i++) s += (i ? ", \"" : "\"") + hex(0x80010000 + i * 4) + "\"";
             return s + "]\n";
         }(),
         [](const GameConfig &c) { EXPECT_EQ(c.local_viewport_width_sites.size(), 16u); }},
        {"vsync query",
         kBase + "[load_accel.vsync_query]\nfunc = \"80011000\"\ncounter_addr = \"800A0000\"\ngpustat_ptr_addr = "
                 "\"800A0004\"\ntimer1_ptr_addr = \"800A0008\"\ntimer1_cache_addr = \"800A000C\"\n"
                 "event_horizon_sites = [\"80011100\"]\nevent_horizon_extra_sites = [\"80011200\", \"80011204\"]\n"
                 "event_horizon_any = true\n",
         [](const GameConfig &c) {
             EXPECT_EQ(c.vsync_query_func, 0x80011000u);
             EXPECT_EQ(c.vsync_query_counter_addr, 0x800A0000u);
             EXPECT_EQ(c.vsync_query_gpustat_ptr_addr, 0x800A0004u);
             EXPECT_EQ(c.vsync_query_timer1_ptr_addr, 0x800A0008u);
             EXPECT_EQ(c.vsync_query_timer1_cache_addr, 0x800A000Cu);
             // The two horizon lists stay separate: the extra sites are not merged into the first
             // list.
             EXPECT_EQ(c.event_horizon_sites, (std::vector<uint32_t>{0x80011100}));
             EXPECT_EQ(c.event_horizon_extra_sites.size(), 2u);
             EXPECT_TRUE(c.event_horizon_any);
         }},
        {"vsync query without routine keys reads no horizon keys",
         kBase + "[load_accel.vsync_query]\nevent_horizon_sites = [\"zz\", 5]\nevent_horizon_any = \"x\"\n",
         [](const GameConfig &c) {
             // The horizon values in this case are a bad hex string, an integer and a string where
             // a boolean belongs, and the load still succeeds. Without the routine keys they are
             // skipped before their types or texts matter.
             EXPECT_TRUE(c.event_horizon_sites.empty());
             EXPECT_FALSE(c.event_horizon_any);
             EXPECT_EQ(c.vsync_query_func, 0u);
         }},
        {"widescreen keys",
         kBase + "[widescreen]\nsprite_tag_funcs = [\"80012000\"]\nsprite_anchor_addr = \"800B0000\"\n"
                 "hud_sprt_squash = true\nauto_ui_squash = true\nauto_ui_anchor = \"in_place\"\n"
                 "auto_ui_size = \"proportional\"\nfull_2d = true\ngte_game_mode = true\nprecise_nclip = true\n"
                 "gameplay_state_addr = \"800C0000\"\ngameplay_state_values = [\"3\"]\nnative_wide = false\n"
                 "nw_hud_corners = true\nnw_left_hud_packet_lo = \"10\"\nnw_left_hud_packet_hi = \"20\"\n"
                 "nw_backdrop = true\nclear_reveal = true\nnw_flat_backdrop = true\nnw_phase_backdrop = true\n"
                 "nw_textured_edges = true\nnw_textured_edge_scale = 400\nnw_full_mirror = true\noffer = false\n"
                 "offer_ultrawide = true\nadaptive_view = true\n"
                 "[[widescreen.signed_x_bound]]\naddress = \"80013000\"\nexpected = \"3C08FFFF\"\n"
                 "[[widescreen.signed_x_bound]]\naddress = \"80013004\"\nexpected = \"2408FF60\"\n"
                 "[[widescreen.signed_x_bound]]\naddress = \"80013008\"\nexpected = \"34090140\"\n"
                 "[widescreen.bg2d]\ncount_site = \"1\"\ncap_site = \"7\"\nring_base = \"2\"\nring_cols = 1\n"
                 "packet_cap = 4294967295\n[widescreen.backdrop]\nx_sites = [\"5\"]\nunsquash_funcs = [\"6\", \"7\"]\n"
                 "[widescreen.dome]\ncall_sites = [\"9\"]\n",
         [](const GameConfig &c) {
             EXPECT_EQ(c.sprite_tag_funcs, (std::vector<uint32_t>{0x80012000}));
             EXPECT_EQ(c.sprite_anchor_addr, 0x800B0000u);
             // The words in_place and proportional become booleans here. The conditions are
             // joined, so a failure does not say which one was false.
             EXPECT_TRUE(c.hud_sprt_squash && c.auto_ui_squash && c.auto_ui_anchor_in_place &&
                         c.auto_ui_size_proportional && c.full_2d && c.gte_game_mode && c.precise_nclip);
             EXPECT_EQ(c.gameplay_state_addr, 0x800C0000u);
             EXPECT_EQ(c.gameplay_state_values, (std::vector<uint32_t>{3}));
             EXPECT_FALSE(c.native_wide);
             EXPECT_TRUE(c.nw_hud_corners);
             // Digits without a prefix are read as hexadecimal, so "10" is 0x10 and not ten. The
             // edge scale below is a plain TOML integer and is decimal.
             EXPECT_EQ(c.nw_left_hud_packet_lo, 0x10u);
             EXPECT_EQ(c.nw_left_hud_packet_hi, 0x20u);
             EXPECT_TRUE(c.nw_backdrop && c.clear_reveal && c.nw_flat_backdrop && c.nw_phase_backdrop &&
                         c.nw_textured_edges && c.nw_full_mirror);
             // The upper end of the accepted range; 401 is refused.
             EXPECT_EQ(c.nw_textured_edge_scale, 400);
             EXPECT_FALSE(c.offer);
             EXPECT_TRUE(c.offer_ultrawide && c.adaptive_view);
             ASSERT_EQ(c.signed_x_bound_sites.size(), 3u);
             // The three records cover the accepted instruction kinds: 3C08FFFF is LUI, 2408FF60
             // is ADDIU with -160, and 34090140 is ORI with 0x140. The last two read $zero and
             // write registers 8 and 9, as the checks on these records demand.
             EXPECT_EQ(c.signed_x_bound_sites[2].expected, 0x34090140u);
             EXPECT_EQ(c.bg2d_count_site, 1u);
             EXPECT_EQ(c.bg2d_cap_site, 7u);
             EXPECT_EQ(c.bg2d_ring_base, 2u);
             // The defaults apply key by key: the same table sets ring_base, while the absent
             // layer_base keeps its default.
             EXPECT_EQ(c.bg2d_layer_base, 0x800971F8u);
             // One is a power of two and the smallest count accepted; 0 and 48 are refused.
             EXPECT_EQ(c.bg2d_ring_cols, 1u);
             // The file gives 4294967295, the largest value that fits in 32 bits. The refusal
             // table holds the next one up.
             EXPECT_EQ(c.bg2d_packet_cap, 0xFFFFFFFFu);
             EXPECT_EQ(c.bg2d_layer_count, 3u);
             EXPECT_EQ(c.backdrop_x_sites, (std::vector<uint32_t>{5}));
             EXPECT_EQ(c.backdrop_unsquash_funcs, (std::vector<uint32_t>{6, 7}));
             EXPECT_EQ(c.dome_call_sites, (std::vector<uint32_t>{9}));
         }},
        {"bg2d with only init_func", kBase + "[widescreen.bg2d]\ninit_func = \"80014000\"\n",
         [](const GameConfig &c) {
             EXPECT_EQ(c.bg2d_init_func, 0x80014000u);
             // The table is present but sets just init_func, and the other members keep the values
             // they have without a table.
             EXPECT_EQ(c.bg2d_ring_cols, 64u);
             EXPECT_EQ(c.bg2d_map_size_addr, 0x800CD338u);
         }},
        {"edge scale 0 and 100 pass", kBase + "[widescreen]\nnw_textured_edge_scale = 100\n",
         [](const GameConfig &c) { EXPECT_EQ(c.nw_textured_edge_scale, 100); }},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the try so that the checks run after it, where an exception of their
        // own is not taken for a failed load.
        GameConfig cfg;
        try {
            cfg = load(c.toml);
        } catch (const std::exception &e) {
            // Records the failure and moves on, so one refused configuration neither hides the
            // cases after it nor has its checks run against an unfilled GameConfig.
            ADD_FAILURE() << e.what();
            continue;
        }
        c.check(cfg);
    }
}

// A configuration that must be refused and the whole text of the refusal, with "@" in place of the
// file's path as message() writes it.
struct MessageCase {
    const char *what;
    std::string toml;
    std::string message;
};

// Builds a patch record whose expected and replacement words are fixed and valid, so the id and
// address given by the caller are the only possible causes of a refusal.
std::string patch(const char *id, const char *address) {
    return std::string("[[recompiler.patch]]\nid = \"") + id + "\"\naddress = \"" + address +
           "\"\nexpected = \"0\"\nreplacement = \"0\"\n";
}

// Ends inside [netplay], so a case appends more netplay keys directly and puts kBase after them;
// the [game] header at the start of kBase then closes the table.
const std::string kViewport = "[netplay]\nlocal_viewport = \"vertical_split\"\n";

// The whole text is compared, prefix included, and the prefix is not uniform: some messages name
// the file, some begin with game.toml and others carry no file at all. A change of wording in the
// loader needs the same change here.
TEST_F(GameToml, RefusalsGiveTheirExactMessages) {
    // The executable does not exist, so its header cannot supply the keys that a case leaves out.
    const std::string noaddr = "[game]\nname = \"N\"\nexe = \"missing.exe\"\n";
    // Several rows hold two faults and so fix the order of the checks. An empty patch id is
    // reported before its misaligned address. The word 24200140 both reads register 1 and writes
    // $zero, and the reading is reported. The duplicate messages differ too: a repeated patch is
    // named by its physical address 0x00010000, a repeated signed bound by the address as written,
    // 0xA0013000.
    std::vector<MessageCase> cases = {
        {"no game block", kRec, "@: missing [game] (or [program]) block"},
        {"no exe", "[game]\nname = \"N\"\n" + kRec, "@: [game] missing 'exe' or 'rom' field"},
        {"no address keys and no executable", noaddr + kRec,
         "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
        {"no text size and no executable", noaddr + "load_address = \"80010000\"\n" + kRec,
         "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"},
        {"bad hex in game",
         "[game]\nname = \"N\"\nexe = \"x\"\nload_address = \"zz\"\nentry_pc = \"0\"\n"
         "text_size = \"4\"\nstack_base = \"0\"\n" +
             kRec,
         "config field 'game.load_address': expected hex string, got 'zz' (stoul)"},
        {"empty hash list", kGame + "required_disc_fps = []\n" + kRec, "game.required_disc_fps must not be empty"},
        {"short hash", kGame + "required_disc_sha256 = [\"" + std::string(63, 'a') + "\"]\n" + kRec,
         "game.required_disc_sha256 requires 64 hexadecimal characters per hash"},
        {"long hash", kGame + "required_disc_sha256 = [\"" + std::string(65, 'a') + "\"]\n" + kRec,
         "game.required_disc_sha256 requires 64 hexadecimal characters per hash"},
        {"hash with a non-hex character", kGame + "required_disc_fps = [\"" + std::string(63, 'a') + "g\"]\n" + kRec,
         "game.required_disc_fps requires 64 hexadecimal characters per hash"},
        {"no recompiler block", kGame, "@: missing [recompiler] block"},
        {"no seeds", kGame + "[recompiler]\nstrict = true\n", "@: [recompiler] missing 'seeds' field"},
        {"discovery case matters", kGame + kRec + "discovery = \"Reachable\"\n",
         "@: [recompiler].discovery must be 'whole-image' or 'reachable'"},
        {"empty patch id before misalignment", kBase + patch("", "80010002"), "recompiler.patch.id must not be empty"},
        {"misaligned patch", kBase + patch("p", "80010002"),
         "@: recompiler patch 'p' address 0x80010002 is not instruction-aligned"},
        {"duplicate patch id", kBase + patch("p", "80010000") + patch("p", "80010004"),
         "@: duplicate [[recompiler.patch]] id 'p'"},
        {"patches at KSEG0 and KUSEG forms of one site", kBase + patch("a", "80010000") + patch("b", "00010000"),
         "@: duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"},
        {"patches at KSEG1 and KSEG0 forms of one site", kBase + patch("a", "A0010000") + patch("b", "80010000"),
         "@: duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"},
        {"mod site in KSEG2", kBase + "mod_instruction_sites = [\"C0000000\"]\n",
         "mod instruction site must be aligned main RAM"},
        {"mod site past RAM", kBase + "mod_instruction_sites = [\"80800000\"]\n",
         "mod instruction site must be aligned main RAM"},
        {"mod site misaligned", kBase + "mod_instruction_sites = [\"80010002\"]\n",
         "mod instruction site must be aligned main RAM"},
        {"viewport other than vertical split", kBase + "[netplay]\nlocal_viewport = \"Horizontal\"\n",
         "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
        {"aspect not in the list", kViewport + "local_viewport_aspect = \"4:3\"\n" + kBase,
         "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '4:3'"},
        {"aspect without viewport", kBase + "[netplay]\nlocal_viewport_aspect = \"16:9\"\n",
         "[netplay] local_viewport_aspect requires local_viewport"},
        {"empty renderer", kViewport + "local_viewport_renderer = \"\"\n" + kBase,
         "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"},
        {"renderer without viewport", kBase + "[netplay]\nlocal_viewport_renderer = \"native_wide\"\n",
         "[netplay] local_viewport_renderer requires local_viewport"},
        {"width sites need projection", kViewport + "local_viewport_width_sites = [\"80010000\"]\n" + kBase,
         "[netplay] local_viewport_width_sites requires projection renderer"},
        {"seventeen width sites",
         [] {
             std::string s = kViewport + "local_viewport_renderer = \"projection\"\nlocal_viewport_width_sites = [";
             // Seventeen distinct, aligned addresses ending at 0x80010040. Each would pass alone,
             // so the count is the only fault in this case.
             for (int i = 0; i < 17; i++) s += (i ? ", \"" : "\"") + hex(0x80010000 + i * 4) + "\"";
             return s + "]\n" + kBase;
         }(),
         "[netplay] local_viewport_width_sites supports at most 16 sites"},
        {"width site outside RAM",
         kViewport + "local_viewport_renderer = \"projection\"\nlocal_viewport_width_sites = [\"1F801000\"]\n" + kBase,
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {"width sites at KSEG0 and KUSEG forms",
         kViewport +
             "local_viewport_renderer = \"projection\"\nlocal_viewport_width_sites = [\"80010000\", "
             "\"00010000\"]\n" +
             kBase,
         "[netplay] duplicate local_viewport_width_sites address"},
        {"state address alone", kViewport + "local_viewport_state_addr = \"1\"\n" + kBase,
         "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"},
        {"state without viewport",
         kBase + "[netplay]\nlocal_viewport_state_addr = \"1\"\n"
                 "local_viewport_state_values = []\n",
         "[netplay] local_viewport_state_addr requires local_viewport"},
        {"empty state values",
         kViewport + "local_viewport_state_addr = \"1\"\nlocal_viewport_state_values = []\n" + kBase,
         "[netplay] local_viewport_state_values must not be empty"},
        {"four of five vsync keys",
         kBase + "[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = \"3\"\n"
                 "timer1_ptr_addr = \"4\"\n",
         "@: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and timer1_cache_addr "
         "must be set together"},
        {"sprite tags without anchor", kBase + "[widescreen]\nsprite_tag_funcs = [\"1\"]\n",
         "@: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {"anchor case matters", kBase + "[widescreen]\nauto_ui_anchor = \"In_Place\"\n",
         "@: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"In_Place\""},
        {"ui size", kBase + "[widescreen]\nauto_ui_size = \"big\"\n",
         "@: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"big\""},
        {"state values without address", kBase + "[widescreen]\ngameplay_state_values = []\n",
         "@: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {"empty state values", kBase + "[widescreen]\ngameplay_state_addr = \"1\"\ngameplay_state_values = []\n",
         "@: [widescreen] gameplay_state_values must not be empty"},
        {"hud packet lo alone", kBase + "[widescreen]\nnw_left_hud_packet_lo = \"1\"\n",
         "@: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
        {"hud packet empty range",
         kBase + "[widescreen]\nnw_left_hud_packet_lo = \"20\"\nnw_left_hud_packet_hi = \"20\"\n",
         "@: [widescreen] nw_left_hud_packet range is empty or reversed"},
        {"edge scale 99", kBase + "[widescreen]\nnw_textured_edge_scale = 99\n",
         "@: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"edge scale 401", kBase + "[widescreen]\nnw_textured_edge_scale = 401\n",
         "@: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"edge scale negative", kBase + "[widescreen]\nnw_textured_edge_scale = -100\n",
         "@: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"ADDIU reading a register and writing zero",
         kBase + "[[widescreen.signed_x_bound]]\naddress = \"1\"\nexpected = \"24200140\"\n",
         "@: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
        {"ADDIU writing zero", kBase + "[[widescreen.signed_x_bound]]\naddress = \"1\"\nexpected = \"24000140\"\n",
         "@: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"},
        {"ORI writing zero", kBase + "[[widescreen.signed_x_bound]]\naddress = \"1\"\nexpected = \"34000140\"\n",
         "@: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"},
        {"ORI with zero edge", kBase + "[[widescreen.signed_x_bound]]\naddress = \"1\"\nexpected = \"34080000\"\n",
         "@: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"},
        {"not LUI or ADDIU/ORI", kBase + "[[widescreen.signed_x_bound]]\naddress = \"1\"\nexpected = \"8C080000\"\n",
         "@: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
        {"signed bounds at KSEG0 and KSEG1 forms",
         kBase + "[[widescreen.signed_x_bound]]\naddress = \"80013000\"\nexpected = \"3C28FFFF\"\n"
                 "[[widescreen.signed_x_bound]]\naddress = \"A0013000\"\nexpected = \"3C08FFFF\"\n",
         "@: duplicate [[widescreen.signed_x_bound]] address 0xA0013000"},
        {"ring_cols not a power of two", kBase + "[widescreen.bg2d]\nring_cols = 48\n",
         "widescreen.bg2d.ring_cols must be a power of two"},
        {"ring_cols zero", kBase + "[widescreen.bg2d]\nring_cols = 0\n",
         "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {"packet cap past 32 bits", kBase + "[widescreen.bg2d]\npacket_cap = 4294967296\n",
         "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
        {"quality tables", kBase + "[quality.high]\nx = 1\n",
         "@: [quality.*] graphics presets are no longer supported; delete the [quality] tables (the title's [video] "
         "keys are its only look, and players adjust it through the built-in CRT Filter and Image Filtering mods, "
         "docs/config_schema.md)"},
        {"an earlier fault wins over quality", kBase + "[quality]\n[widescreen]\nnw_textured_edge_scale = 1\n",
         "@: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
    };
    // A configuration that loads after all gives an empty message, which fails the comparison like
    // a wrong text would. The loop goes on to the remaining rows.
    for (const MessageCase &c : cases) EXPECT_EQ(message(c.toml), c.message) << c.what;
}

TEST_F(GameToml, Toml11ErrorsPassUnchanged) {
    // Missing required keys and values of the wrong type are toml11's own.
    EXPECT_THROW(load("[game]\nexe = \"x\"\n" + kRec), std::out_of_range);
    // There is no conversion between TOML types: the integer 1 is not a boolean here, and further
    // down "3" is not an integer nor "yes" a boolean.
    EXPECT_THROW(load(kGame + kRec + "strict = 1\n"), toml::type_error);
    EXPECT_THROW(load(kGame + "disc_crc = 0x1234\n" + kRec), toml::type_error); // an integer is no hex string
    EXPECT_THROW(load(kGame + "discs = \"one.cue\"\n" + kRec), toml::type_error);
    EXPECT_THROW(load(kGame + "disc_serials = [1]\n" + kRec), toml::type_error);
    EXPECT_THROW(load(kBase + "[netplay]\nrequired_tracks = \"3\"\n"), toml::type_error);
    // The record lacks its replacement key. A missing key gives std::out_of_range, a present key
    // of the wrong type gives toml::type_error.
    EXPECT_THROW(load(kBase + "[[recompiler.patch]]\nid = \"a\"\naddress = \"0\"\nexpected = \"0\"\n"),
                 std::out_of_range);
    // Single brackets make one table, where the loader expects the array that double brackets
    // build.
    EXPECT_THROW(load(kBase + "[recompiler.patch]\nid = \"a\"\n"), toml::type_error);
    EXPECT_THROW(load("game = 1\n" + kRec), toml::type_error);
    EXPECT_THROW(load(kBase + "[widescreen]\noffer = \"yes\"\n"), toml::type_error);
    // A syntax error is reported with the file's path and toml11's text.
    try {
        load(kBase + "broken = \n");
        ADD_FAILURE() << "no syntax error";
    } catch (const std::runtime_error &e) {
        // Finding the prefix at position 0 is a starts-with test. What follows is toml11's own
        // text and is not pinned.
        EXPECT_EQ(std::string(e.what()).rfind("TOML syntax error in " + file().string() + ": ", 0), 0u) << e.what();
    }
    // Bytes that are not UTF-8 in a literal string are refused before the
    // TOML reader sees them (it would read past its buffer).
    try {
        // The literal is split after \xe3 because a hex escape takes as many hex digits as follow,
        // and the d and e would become part of it. The byte 0xE3 opens a three-byte UTF-8
        // sequence, and the letter d cannot continue it.
        load(kBase + "note = 'ab\xe3" "de'\n");
        ADD_FAILURE() << "no UTF-8 error";
    } catch (const std::runtime_error &e) {
        // The reported position counts from zero over the whole file: the ten characters of note =
        // 'ab stand between the end of kBase and the bad byte.
        EXPECT_EQ(std::string(e.what()), file().string() + ": not UTF-8 text (byte " +
                                             std::to_string(kBase.size() + 10) + ")");
    }
}

TEST_F(GameToml, MissingFileAndRelativePathsAreNamedAbsolute) {
    try {
        // Asks for the file by its full path; nothing has been written there, so the loader's own
        // check speaks before any parsing.
        load_game_config(root() / "nope.toml");
        ADD_FAILURE();
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "game config not found: " + (root() / "nope.toml").string());
    }
    // A folder with a .toml name exists but cannot be read as text, and it gets a message
    // different from that of a missing path.
    fs::create_directories(root() / "folder.toml");
    try {
        load_game_config(root() / "folder.toml");
        ADD_FAILURE();
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "game config is not a regular file: " + (root() / "folder.toml").string());
    }
    std::ofstream(file()) << kGame;
    // Makes the relative paths below resolve inside the project. Had the change failed, they would
    // be looked up somewhere else, so the test stops here; the fixture puts the folder back
    // afterwards.
    ASSERT_EQ(::chdir(root().c_str()), 0);
    try {
        load_game_config("config/game.toml");
        ADD_FAILURE();
    } catch (const std::runtime_error &e) {
        // The path was given as config/game.toml, yet the message carries the absolute one.
        EXPECT_EQ(std::string(e.what()), file().string() + ": missing [recompiler] block");
    }
    std::ofstream(file()) << kBase;
    // The stored path is absolute as well, so it stays valid if the working folder changes later.
    EXPECT_EQ(load_game_config("config/game.toml").config_path, file());
}

TEST_F(GameToml, InputFilesAreFoundAtTheProjectRootElseBesideTheFile) {
    // The project root is port/ (its CMakeLists.txt); game.toml is in
    // port/config/. Each input named relative is taken from the root when
    // it is there, else from beside game.toml; one in neither place keeps
    // its root path, for the messages that name it.
    struct Case {
        // The first member labels the case; a null in either of the other two means that no file
        // is placed there.
        const char *what, *at_root, *beside;
        bool from_root;
    } const cases[] = {
        {"only at the root", "demo/d.iso", nullptr, true},
        {"only beside game.toml", nullptr, "demo/d.iso", false},
        {"in both places", "demo/d.iso", "demo/d.iso", true},
        {"in neither", nullptr, nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both folders are cleared first, since files left by one case would be found by the next
        // and the last case needs to find none.
        fs::remove_all(root() / "demo");
        fs::remove_all(root() / "config" / "demo");
        for (const char *placed : {c.at_root, c.beside}) {
            if (!placed) continue;
            const fs::path where = (placed == c.at_root ? root() : root() / "config") / placed;
            fs::create_directories(where.parent_path());
            std::ofstream(where) << "x";
            // The seeds file goes next to the disc file, so one load checks the lookup for two
            // different keys.
            std::ofstream(where.parent_path() / "seeds.txt") << "";
        }
        // The disc key directly follows kGame, which ends inside [game]. The seeds key is written
        // out here instead of using kRec because its path lies in demo.
        const GameConfig g = load(kGame + "disc = \"demo/d.iso\"\n[recompiler]\nseeds = \"demo/seeds.txt\"\n");
        const fs::path base = c.from_root ? root() : root() / "config";
        // Stops the test before the indexing below when the list is not exactly one entry long.
        ASSERT_EQ(g.discs.size(), 1u);
        EXPECT_EQ(g.discs[0], base / "demo" / "d.iso");
        EXPECT_EQ(g.seeds, base / "demo" / "seeds.txt");
    }
}

TEST_F(GameToml, ProgramTableStandsInForGame) {
    std::string program = kBase;
    // Replaces the six characters of [game] at the start of the text and leaves the keys below the
    // header as they were.
    program.replace(0, 6, "[program]");
    GameConfig c = load(program);
    EXPECT_EQ(c.name, "Tovalin");
    EXPECT_EQ(c.entry_pc, 0x80010010u);
    // With both, [program] is ignored, even when it is broken.
    c = load(kBase + "[program]\nname = 5\n");
    // The added table has an integer as its name, which would raise a type error if it were read.
    EXPECT_EQ(c.name, "Tovalin");
}

TEST_F(GameToml, AddressesComeFromTheExecutableWhenLeftOut) {
    // Takes whichever .exe the directory walk yields last. The checks below depend on its size and
    // on the addresses the guest programs share, not on which program it is.
    fs::path guest;
    for (auto &e : fs::directory_iterator(QV_GUEST_DIR))
        if (e.path().extension() == ".exe") guest = e.path();
    ASSERT_FALSE(guest.empty());
    fs::create_directories(root() / "bin");
    fs::copy_file(guest, root() / "bin" / "GAME.EXE");
    // The guest programs are linked at 0x80010000 with the stack at
    // 0x801FFF00; the text size in the header is padded to 2048 bytes.
    const uint32_t header_text = static_cast<uint32_t>(fs::file_size(guest) - 2048);
    // Rounds up to a multiple of 0x1000, as the loader must do with the header's size: 0x1800 plus
    // 0xFFF is 0x27FF, and clearing the low twelve bits gives 0x2000.
    const uint32_t rounded = (header_text + 0xFFF) & ~0xFFFu;
    const std::string head = "[game]\nname = \"N\"\nexe = \"bin/GAME.EXE\"\n";

    GameConfig c = load(head + kRec);
    EXPECT_EQ(c.load_address, 0x80010000u);
    EXPECT_EQ(c.entry_pc, 0x80010000u);
    EXPECT_EQ(c.text_size, rounded);
    EXPECT_EQ(c.stack_base, 0x801FFF00u);

    c = load(head + "text_size = \"1234\"\nentry_pc = \"80010008\"\n" + kRec);
    // A size from the configuration is used as written, without the rounding applied to the
    // header's. Keys and header mix freely: the load address below still comes from the header.
    EXPECT_EQ(c.text_size, 0x1234u);
    EXPECT_EQ(c.entry_pc, 0x80010008u);
    EXPECT_EQ(c.load_address, 0x80010000u);

    // A header stack base of 0 gives the default.
    auto bytes = qvtest::read_file(guest);
    // Clears the four bytes of the header's stack base at offset 0x30 in a copy held in memory, so
    // the guest program itself is not changed.
    for (int i = 0; i < 4; i++) bytes[0x30 + i] = 0;
    tmp.write("zero.exe", bytes);
    c = load("[game]\nname = \"N\"\nexe = \"" + tmp.file("zero.exe").string() + "\"\n" + kRec);
    EXPECT_EQ(c.stack_base, 0x801FFFF0u);

    // Without a readable header, entry_pc follows load_address.
    c = load("[game]\nname = \"N\"\nexe = \"gone.exe\"\nload_address = \"80020000\"\ntext_size = \"800\"\n" + kRec);
    // The executable does not exist here. Load address and text size are given because the loader
    // refuses to go on without them, while the entry point and the stack base have values to fall
    // back on.
    EXPECT_EQ(c.entry_pc, 0x80020000u);
    EXPECT_EQ(c.stack_base, 0x801FFFF0u);
}

// Leading space, a sign and a 0x prefix are accepted and reading stops at the first character that
// is not a hex digit, so "12zz" is 0x12 and "0x" is 0. A minus sign wraps within 32 bits: "-0x10"
// becomes 0xFFFFFFF0.
TEST(HexParser, ConvertsLikeStoulInto32Bits) {
    struct Case {
        const char *text;
        uint32_t value;
    } ok[] = {{"0x1F", 0x1F},
              {"1f", 0x1F},
              {"  1F", 0x1F},
              {"1Fxyz", 0x1F},
              {"0x", 0},
              {"-1", 0xFFFFFFFF},
              {"+10", 0x10},
              {"0XABCDEF01", 0xABCDEF01},
              {"000000001F", 0x1F},
              {"12zz", 0x12},
              {"FFFFFFFF", 0xFFFFFFFF},
              {"-0x10", 0xFFFFFFF0}};
    // The second argument is the field name for the message, not part of the number.
    for (const Case &c : ok) EXPECT_EQ(parse_hex(c.text, "f"), c.value) << c.text;
    // These texts either have no leading hex digit or hold a value above 32 bits. "100000000" is
    // refused, not cut down to 0.
    for (const char *bad : {"", "xyz", "100000000", "   ", "-", "0x100000000", "g1"}) {
        try {
            parse_hex(bad, "game.entry_pc");
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error &e) {
            // The message quotes the field and the rejected text as given, so empty text shows as
            // a pair of quotes with nothing between them.
            EXPECT_EQ(std::string(e.what()),
                      std::string("config field 'game.entry_pc': expected hex string, got '") + bad + "' (stoul)");
        }
    }
}

TEST_F(GameToml, RuntimeTablesAreReadAfterEveryOtherTable) {
    const GameConfig c = load(kBase + "[runtime]\nmemcard_dir = \"cards\"\n[video]\nrenderer = \"software\"\n");
    // The relative folder is joined to the project root, although game.toml lies in config/ and no
    // such folder exists.
    EXPECT_EQ(c.runtime.memcard_dir, root() / "cards");
    EXPECT_EQ(c.runtime.renderer, 0);
    // A bad [video] key loses to an earlier table's fault, and carries no
    // path of its own.
    EXPECT_EQ(message(kBase + "[video]\nrenderer = \"OpenGL\"\n"),
              "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": OpenGL");
    // This text has two faults, a missing [recompiler] and the bad renderer from the check above.
    // The missing table is the one reported, which shows that [video] is read later.
    EXPECT_EQ(message(kGame + "[video]\nrenderer = \"OpenGL\"\n"), "@: missing [recompiler] block");
}

TEST(TomlNumber, IntegersAndFloatsOnly) {
    // The same number in three TOML types: the integer is widened to a double, the float is
    // returned as it is, and the string is refused although its text is numeric.
    toml::value t = toml::table{{"i", 2}, {"f", 2.5}, {"s", "2"}};
    EXPECT_EQ(toml_number(t, "i"), 2.0);
    EXPECT_EQ(toml_number(t, "f"), 2.5);
    try {
        toml_number(t, "s");
        ADD_FAILURE();
    } catch (const toml::type_error &e) {
        // Looks for the name of toml11's accessor anywhere in the text, since the library's
        // formatting around it is not pinned.
        EXPECT_NE(std::string(e.what()).find("toml::value::as_floating(): "), std::string::npos) << e.what();
    }
    // A missing key is a different error from a wrong type, so a caller can tell the two apart.
    EXPECT_THROW(toml_number(t, "missing"), std::out_of_range);
}

} // namespace
