// The runtime option tables of game.toml: defaults, [localization],
// [runtime] with its warm routes and overlay keys, [velmora_timing],
// [timing], [video], [launcher], [audio] and [controller].
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_accel.h"
#include "config/runtime_config.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

// Relative paths in the documents are expected joined to this root: memcard_dir = "cards" must
// read back as /port/cards, and post_shader follows the same rule. An empty post_shader stays an
// empty path instead of turning into the root itself.
const fs::path kRoot = "/port";

// Runs one document through the TOML parser and then the reader. The name passed to toml::parse is
// a label for the parser's own diagnostics, as the text comes from the string stream. Nothing is
// caught here, so a syntax error, a type error and a refusal by the reader each reach the caller
// as thrown.
RuntimeConfig parse(const std::string &text) {
    std::istringstream in(text);
    return parse_runtime_block(toml::parse(in, "game.toml"), kRoot);
}

// The reader's std::runtime_error text, "" when it accepted the document.
std::string refusal(const std::string &text) {
    // The handler takes std::runtime_error and nothing wider. A toml::type_error or a
    // std::out_of_range passes through and fails the calling test, which is why those two are
    // checked with EXPECT_THROW in a test of their own.
    try {
        parse(text);
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "";
}

// Either a check of the record read, or (with a null check) the message.
struct Case {
    // A null check selects the refusal path in run_cases, and message is read on that path alone.
    // Leaving both out of a row would therefore assert that the document is accepted, since
    // refusal returns "" then. Rows may pass a generic lambda taking auto &r; the std::function
    // signature fixes its argument to a const RuntimeConfig.
    Case(std::string t, std::function<void(const RuntimeConfig &)> c, std::string m = {})
        : toml(std::move(t)), check(std::move(c)), message(std::move(m)) {}
    std::string toml;
    std::function<void(const RuntimeConfig &)> check;
    std::string message;
};

// Runs the rows in order, each with a fresh record, so no row sees values left by an earlier one.
// A throw from an accepted document is fatal to this helper: it returns at once, the remaining
// rows are skipped, and the calling test carries on after the call.
void run_cases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        // Puts the document text into any failure raised below. Without it a failing expectation
        // would point at a shared lambda or at this loop and not say which row was running.
        SCOPED_TRACE(c.toml);
        if (c.check) {
            // Declared outside the macro because ASSERT_NO_THROW runs its statement in a block of
            // its own, where a declaration would be lost before the check could use it. An ASSERT
            // inside a check leaves that lambda and not this loop.
            RuntimeConfig r;
            ASSERT_NO_THROW(r = parse(c.toml));
            c.check(r);
        } else {
            EXPECT_EQ(refusal(c.toml), c.message);
        }
    }
}

// Builds n array-of-tables entries from one body. The first "{}" of each copy becomes 100 + i, so
// routes(16) arms at 100 to 115 and the copies do not count as duplicates of each other. A body
// without "{}" is repeated unchanged, which suits rows that need one exact route.
std::string routes(int n, const std::string &body = "arm_lba = {}\nlbas = [5]\n") {
    std::string s;
    for (int i = 0; i < n; i++) {
        // A fresh copy for each round, because the replacement consumes the placeholder and body
        // must still hold it for the next entry.
        std::string b = body;
        const size_t at = b.find("{}");
        if (at != std::string::npos) b.replace(at, 2, std::to_string(100 + i));
        // Each repeated double-bracket header appends one element to the same array, so position
        // in the text gives the index that the reader prints as "entry N".
        s += "[[runtime.warm_cd_routes]]\n" + b;
    }
    return s;
}

} // namespace

// Pins the values a game gets when its document names no table at all. Changing a default in the
// reader changes the behaviour of documents that omit the key, so it has to be changed here on
// purpose too.
TEST(RuntimeConfig, AnEmptyDocumentGivesTheDefaults) {
    const RuntimeConfig r = parse("");
    EXPECT_EQ(r.language, "en");
    EXPECT_TRUE(r.languages.empty());
    EXPECT_TRUE(r.openbios);
    EXPECT_TRUE(r.bios_hle);
    EXPECT_TRUE(r.hle_scheduler);
    EXPECT_FALSE(r.fast_boot);
    EXPECT_FALSE(r.overlay_cache);
    EXPECT_EQ(r.guest_cycle_scale, 1u);
    EXPECT_TRUE(r.guest_cycle_scale_gate.empty());
    EXPECT_TRUE(r.warm_cd_routes.empty());
    // The has_ flags record that a key was given, apart from the value it holds. They let a caller
    // tell an omitted key from one that was set to the default; multitap, for instance, reads true
    // below while has_multitap is false.
    EXPECT_FALSE(r.has_debug_port || r.has_window_title || r.has_controller || r.has_memcard_dir || r.has_disc_speed ||
                 r.has_instant_max_per_frame || r.has_overlay_region_floor || r.has_velmora_timing || r.has_pad_modes ||
                 r.has_deadzone || r.has_multitap || r.has_multitap_analog || r.has_multitap_port ||
                 r.has_anti_deadzone || r.has_p1_device);
    EXPECT_EQ(r.velmora_mode, "stock");
    EXPECT_EQ(r.supersampling, 1);
    EXPECT_EQ(r.depth24_trailing_margin, 8);
    EXPECT_EQ(r.internal_resolution, 0);
    EXPECT_EQ(r.dynamic_resolution_min, 720);
    EXPECT_EQ(r.resolution_reference_lines, 240);
    EXPECT_TRUE(r.antialiasing);
    // The factor is held as an integer in thousandths, so 1000 means 1.0 and a document value of
    // 1.25 is stored as 1250.
    EXPECT_EQ(r.supersample, 1000);
    // These integers are codes for the option names: "software" stores 0 for the renderer, so the
    // default of 1 is not the software one. The same holds for vsync, where 1 is also what "vsync"
    // stores, and for dithering, where 1 is what "scaled" stores.
    EXPECT_EQ(r.renderer, 1);
    EXPECT_DOUBLE_EQ(r.pgxp_tolerance, 0.5);
    EXPECT_TRUE(r.pgxp_position_fallback);
    EXPECT_EQ(r.anisotropic_filtering, 1);
    EXPECT_TRUE(r.accurate_blending);
    EXPECT_EQ(r.dithering, 1);
    EXPECT_DOUBLE_EQ(r.pgxp_depth_threshold, 4096.0);
    EXPECT_TRUE(r.offer_render_pipeline);
    EXPECT_TRUE(r.low_latency_input);
    EXPECT_EQ(r.vsync, 1);
    EXPECT_TRUE(r.offer_frame_interpolation);
    EXPECT_DOUBLE_EQ(r.scanline_strength, 0.5);
    EXPECT_TRUE(r.offer_skip_fmv);
    EXPECT_EQ(r.fmv_skip_no_xa_hold, 4);
    EXPECT_EQ(r.aspect_ratio[0], 4);
    EXPECT_EQ(r.aspect_ratio[1], 3);
    EXPECT_EQ(r.buffer_ms, 180);
    // Pad mode 1 is analog and 2 is digital, as the controller test shows. Both players start as
    // analog while has_pad_modes stays false.
    EXPECT_EQ(r.p1_mode, 1);
    EXPECT_EQ(r.p2_mode, 1);
    EXPECT_EQ(r.multitap_port, 1);
    EXPECT_TRUE(r.multitap);
    EXPECT_TRUE(r.multitap_analog);
}

TEST(RuntimeConfig, LanguageKeysAndRuntimeValues) {
    // The first two rows fix the precedence of the language keys: [localization] default beats
    // [localization] language, and [runtime] language beats both. Text keys differ in how they
    // treat case: "DualShock" is lowered before it is compared and stored, so the refusal of
    // "Analog" quotes it as 'analog'. A languages value that is not an array yields an empty list
    // and no error.
    run_cases({
        {"[localization]\nlanguage = \"ja\"\ndefault = \"fr\"\n", [](auto &r) { EXPECT_EQ(r.language, "fr"); }},
        {"[localization]\nlanguage = \"ja\"\ndefault = "
         "\"fr\"\n[runtime]\nlanguage = \"de\"\n",
         [](auto &r) { EXPECT_EQ(r.language, "de"); }},
        {"[localization]\nlanguages = [{label = \"X\"}, {code = \"\"}, {code = "
         "\"fr\"}, {code = \"ja\", label = "
         "\"Japanese\"}, {code = \"fr\"}]\n",
         [](auto &r) {
             // Five entries go in and three come out. The one without a code and the one with an
             // empty code are dropped, the first "fr" takes its code as its label, and the second
             // "fr" stays, so the list is not made unique.
             ASSERT_EQ(r.languages.size(), 3u);
             EXPECT_EQ(r.languages[0].code, "fr");
             EXPECT_EQ(r.languages[0].label, "fr");
             EXPECT_EQ(r.languages[1].label, "Japanese");
             EXPECT_EQ(r.languages[2].code, "fr");
         }},
        {"[localization]\nlanguages = \"en\"\n", [](auto &r) { EXPECT_TRUE(r.languages.empty()); }},
        {"[runtime]\ncontroller = \"DualShock\"\n", [](auto &r) { EXPECT_EQ(r.controller, "dualshock"); }},
        {"[runtime]\ncontroller = \"Analog\"\n", nullptr,
         "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
        {"[runtime]\ndebug_port = 65535\n",
         [](auto &r) {
             EXPECT_TRUE(r.has_debug_port);
             // 65535 is the highest port accepted. The two rows after this one step just outside
             // the range on either side, and the refusal quotes the number as it was written, not
             // one wrapped to 16 bits.
             EXPECT_EQ(r.debug_port, 65535);
         }},
        {"[runtime]\ndebug_port = 65536\n", nullptr, "[runtime] debug_port out of range (0..65535): 65536"},
        {"[runtime]\ndebug_port = -1\n", nullptr, "[runtime] debug_port out of range (0..65535): -1"},
        {"[runtime]\nmemcard_dir = \"cards\"\n",
         [](auto &r) {
             EXPECT_TRUE(r.has_memcard_dir);
             EXPECT_EQ(r.memcard_dir, kRoot / "cards");
         }},
        {"[runtime]\noverlay_autocompile_cmd = \"\"\noverlay_autocompile_cmd_tcc "
         "= \"tcc x\"\n",
         [](auto &r) {
             // An empty command counts as not given and leaves its flag false, while the tcc
             // variant beside it is tracked by a flag of its own.
             EXPECT_FALSE(r.has_overlay_autocompile_cmd);
             EXPECT_TRUE(r.has_overlay_autocompile_cmd_tcc);
             EXPECT_EQ(r.overlay_autocompile_cmd_tcc, "tcc x");
         }},
        {"[runtime]\nturbo_loads = false\nidle_skip_store_counter_sites = "
         "[\"80010000\", \"0x80020000\"]\n",
         [](auto &r) {
             // The flag follows the presence of the key, so turbo_loads = false still sets it.
             // Setting turbo_loads does not mark offer_turbo_loads as given.
             EXPECT_TRUE(r.has_turbo_loads);
             EXPECT_FALSE(r.has_offer_turbo_loads);
             // Strings are read as base 16 with or without the 0x prefix. A decimal reading of
             // "80010000" would give a different address and fail here.
             EXPECT_EQ(r.idle_skip_store_counter_sites, (std::vector<uint32_t>{0x80010000u, 0x80020000u}));
         }},
        {"[runtime]\noverlay_native_block = [\"zz\"]\n", nullptr,
         "config field 'runtime.overlay_native_block': expected hex string, got "
         "'zz' (stoul)"},
        {"[runtime]\noverlay_region_floor = \"0x80010000\"\n",
         [](auto &r) {
             // The range applies to the physical address, while the stored value keeps its segment
             // prefix. 0x80010000 is physical 0x10000, the lowest one accepted; 0x8000FFFC is
             // physical 0xFFFC and falls four bytes short; 0x00800000 is one past the top. A plain
             // integer is taken as well as a hex string, and 65536 is that same lower bound.
             EXPECT_TRUE(r.has_overlay_region_floor);
             EXPECT_EQ(r.overlay_region_floor, 0x80010000u);
         }},
        {"[runtime]\noverlay_region_floor = 65536\n", [](auto &r) { EXPECT_EQ(r.overlay_region_floor, 0x10000u); }},
        {"[runtime]\noverlay_region_floor = \"0x8000FFFC\"\n", nullptr,
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF "
         "physical, KSEG0/KSEG1 prefix allowed): "
         "0x8000FFFC"},
        {"[runtime]\noverlay_region_floor = \"0x00800000\"\n", nullptr,
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF "
         "physical, KSEG0/KSEG1 prefix allowed): "
         "0x00800000"},
        {"[runtime]\noverlay_region_floor = -1\n", nullptr,
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF "
         "physical, KSEG0/KSEG1 prefix allowed): -1"},
        {"[velmora_timing]\n", [](auto &r) { EXPECT_TRUE(r.has_velmora_timing); }},
        {"[velmora_timing]\nmode = \"MEDIUM\"\nextra_early = 60\n",
         [](auto &r) {
             // The mode is stored in lower case. An extra_early of 60 sits on the upper limit, and
             // the row after this one shows 61 refused for extra_late.
             EXPECT_EQ(r.velmora_mode, "medium");
             EXPECT_EQ(r.extra_early, 60);
         }},
        {"[velmora_timing]\nextra_late = 61\n", nullptr, "[velmora_timing] extra_late out of range (0..60): 61"},
        {"[launcher]\nquick_controls = true\n[audio]\nbuffer_ms = 30\nspu_hq = "
         "true\n",
         [](auto &r) {
             // One document fills two tables here, and 30 is the lower end of the buffer range;
             // the rows that follow test 500 and the first values outside on both sides.
             EXPECT_TRUE(r.quick_controls);
             EXPECT_EQ(r.buffer_ms, 30);
             EXPECT_TRUE(r.spu_hq);
         }},
        {"[audio]\nbuffer_ms = 500\n", [](auto &r) { EXPECT_EQ(r.buffer_ms, 500); }},
        {"[audio]\nbuffer_ms = 29\n", nullptr, "[audio] buffer_ms out of range (30..500): 29"},
        {"[audio]\nbuffer_ms = 501\n", nullptr, "[audio] buffer_ms out of range (30..500): 501"},
    });
}

// A value of the wrong TOML type is reported by the library and not in the reader's own words. An
// integer does not pass for a boolean, a float does not pass for an address, and a quoted "1" does
// not pass for a number.
TEST(RuntimeConfig, AWrongTomlTypeRaisesTomlsOwnError) {
    EXPECT_THROW(parse("[runtime]\nfast_boot = 1\n"), toml::type_error);
    EXPECT_THROW(parse("[runtime]\noverlay_region_floor = 1.5\n"), toml::type_error);
    EXPECT_THROW(parse("[video]\nbloom = \"1\"\n"), toml::type_error);
    // A single table is an accepted form of the gate, so this one gets as far as its fields. It
    // has no addr, and looking up a missing key raises std::out_of_range, which is a different
    // type from the three above.
    EXPECT_THROW(parse("[timing]\nguest_cycle_scale_gate = {value = 1}\n"), std::out_of_range);
}

TEST(RuntimeConfig, PersistFolderMustStayRelativeInsideTheProject) {
    const std::string field = "runtime.overlay_capture_persist_dir";
    struct P {
        std::string value; // TOML basic-string body
        // An empty message stands for a folder that is accepted, matching what refusal returns in
        // that case.
        std::string message;
    };
    // The values pass through C++ and then TOML escapes, so four backslashes here reach the reader
    // as one. A backslash counts as a separator: a\.. is refused just like a/.. would be. The ".."
    // rule looks at whole components, so "..b" and "..." pass, yet "a/../b" is refused although it
    // would resolve inside the project. The last row breaks all three rules and must report the
    // NUL byte, which fixes that check as the first.
    const P cases[] = {
        {"captures/a", ""},
        {"", ""},
        {"a/..b", ""},
        {"a/.../b", ""},
        {"a//b", ""},
        {"C", ""},
        {"/captures", field + " must be project-relative"},
        {"\\\\captures", field + " must be project-relative"},
        {"C:captures", field + " must be project-relative"},
        {"z:/x", field + " must be project-relative"},
        {"a/../b", field + " must stay inside the project"},
        {"a\\\\..", field + " must stay inside the project"},
        {"..", field + " must stay inside the project"},
        {"a\\u0000b", field + " must not contain a NUL byte"},
        {"/a\\u0000b/..", field + " must not contain a NUL byte"},
    };
    for (const P &c : cases) {
        const std::string doc = "[runtime]\noverlay_capture_persist_dir = \"" + c.value + "\"\n";
        EXPECT_EQ(refusal(doc), c.message) << c.value;
    }
    // The accepted folder is stored as the relative text it was given and is not joined to kRoot,
    // unlike memcard_dir and post_shader.
    EXPECT_EQ(parse("[runtime]\noverlay_capture_persist_dir = \"cap/x\"\n").overlay_capture_persist_dir, "cap/x");
}

TEST(RuntimeConfig, WarmRoutesTakeTheDeprecatedRouteAndOneToSixteenMore) {
    // Must exist before the parse, since the deprecation warning is printed while the document is
    // being read.
    qvtest::StderrCapture err;
    // The limit of 16 covers the array alone. The deprecated single route comes on top of it, so
    // this document is valid and yields 1 + 16 = 17 routes.
    const RuntimeConfig r = parse("[runtime.warm_cd_route]\narm_lba = 7\nlbas = [8, 9]\n" + routes(16));
    // A substring search, so other text on standard error does not fail the test; the warning
    // itself has to match to the letter, line end included.
    EXPECT_NE(err.take().find("quorvalen: warning: [runtime.warm_cd_route] is deprecated; use "
                              "[[runtime.warm_cd_routes]]\n"),
              std::string::npos);
    ASSERT_EQ(r.warm_cd_routes.size(), 17u);
    // The deprecated route is placed ahead of the array. Entry 0 of the array therefore sits at
    // index 1, and index 16 holds the sixteenth array entry, whose arm is 100 + 15 = 115.
    EXPECT_EQ(r.warm_cd_routes[0].arm_lba, 7u);
    EXPECT_EQ(r.warm_cd_routes[0].lbas, (std::vector<uint32_t>{8, 9}));
    // The value a route gets when it leaves out instant_max_per_frame.
    EXPECT_EQ(r.warm_cd_routes[0].instant_max_per_frame, 32u);
    EXPECT_EQ(r.warm_cd_routes[16].arm_lba, 115u);

    std::string lbas64 = "lbas = [";
    // Sixty-four distinct addresses counting down from 0x7FFFFFFF to 0x7FFFFFC0. One list thus
    // tests the highest count and the highest address together, as 2147483648 is refused below.
    for (int i = 0; i < 64; i++) lbas64 += (i ? ", " : "") + std::to_string(0x7FFFFFFF - i);
    // Exactly two characters close the list. A row below cuts them off with substr and appends ",
    // 5]" to make a list of 65 entries, so changing this ending means changing that row.
    lbas64 += "]\n";
    const std::string ctx0 = "[[runtime.warm_cd_routes]] entry 0";
    // Entries are checked in order: an empty lbas in entry 0 is reported before the stray 5 after
    // it, which comes up once entry 0 is valid. Two routes are duplicates when arm and first LBA
    // match, whatever follows: [3, 4] and [3] clash under arm 1, while [3, 4] and [4] do not. The
    // deprecated route takes part in that comparison, but the entry number in the message still
    // counts from the start of the array.
    run_cases({
        {routes(1, "arm_lba = 2147483647\n" + lbas64 + "instant_max_per_frame = 4096\n"),
         [](auto &r) {
             ASSERT_EQ(r.warm_cd_routes.size(), 1u);
             EXPECT_EQ(r.warm_cd_routes[0].lbas.size(), 64u);
             EXPECT_EQ(r.warm_cd_routes[0].instant_max_per_frame, 4096u);
         }},
        {"[runtime]\nwarm_cd_routes = []\n", nullptr, "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = 3\n", nullptr, "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {routes(17), nullptr, "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = [{arm_lba = 1, lbas = []}, 5]\n", nullptr,
         ctx0 + " lbas must contain 1..64 entries"},
        {"[runtime]\nwarm_cd_routes = [{arm_lba = 1, lbas = [2]}, 5]\n", nullptr,
         "[[runtime.warm_cd_routes]] entries must be tables"},
        {routes(1, "arm_lba = 1\n" + lbas64.substr(0, lbas64.size() - 2) + ", 5]\n"), nullptr,
         ctx0 + " lbas must contain 1..64 entries"},
        {routes(1, "lbas = [1]\n"), nullptr, ctx0 + " arm_lba and lbas are required"},
        {routes(1, "arm_lba = 2147483648\nlbas = [1]\n"), nullptr, ctx0 + " arm_lba out of range: 2147483648"},
        {routes(1, "arm_lba = 1\nlbas = [3, -1]\n"), nullptr, ctx0 + " LBA out of range: -1"},
        {routes(1, "arm_lba = 1\nlbas = [3]\ninstant_max_per_frame = 0\n"), nullptr,
         ctx0 + " instant_max_per_frame out of range (1..4096): 0"},
        {routes(1, "arm_lba = 1\nlbas = [3]\ninstant_max_per_frame = 4097\n"), nullptr,
         ctx0 + " instant_max_per_frame out of range (1..4096): 4097"},
        {routes(1, "arm_lba = 1\nlbas = [3, 4]\n") + routes(1, "arm_lba = 1\nlbas = [4]\n"),
         [](auto &r) { EXPECT_EQ(r.warm_cd_routes.size(), 2u); }},
        {routes(1, "arm_lba = 1\nlbas = [3, 4]\n") + routes(1, "arm_lba = 1\nlbas = [3]\n"), nullptr,
         "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 1 / first LBA "
         "3"},
        {"[runtime.warm_cd_route]\narm_lba = 9\nlbas = [10]\n" + routes(1, "arm_lba = 9\nlbas = [10, 11]\n"), nullptr,
         ctx0 + " duplicates route arm 9 / first LBA 10"},
        {"[runtime.warm_cd_route]\nlbas = [10]\n", nullptr, "[runtime.warm_cd_route] arm_lba and lbas are required"},
    });
}

TEST(RuntimeConfig, InstantRatesAcceptedAreExactlyWhatTheDriveKeeps) {
    // The drive clamps what it is given to 1..4096; every value the reader
    // lets through must arrive unclamped, and its neighbours are refused.
    for (uint32_t n : {1u, 2u, 32u, 4095u, 4096u}) {
        const RuntimeConfig r = parse("[runtime]\ninstant_max_per_frame = " + std::to_string(n) + "\n");
        ASSERT_TRUE(r.has_instant_max_per_frame);
        // The rate is state of the drive, not of the record, so each round sets it and reads it
        // back before the next round replaces it.
        cdrom_set_instant_rate(static_cast<int>(r.instant_max_per_frame));
        EXPECT_EQ(cdrom_get_instant_rate(), static_cast<int>(n));
    }
    // The nearest integers outside the range, plus a negative one. The quoted -1 shows that the
    // sign is still there when the range is checked and has not wrapped to a large unsigned value.
    for (const char *bad : {"0", "4097", "-1"})
        EXPECT_EQ(refusal(std::string("[runtime]\ninstant_max_per_frame = ") + bad + "\n"),
                  std::string("[runtime] instant_max_per_frame out of range (1..4096): ") + bad);
    // A route at the limits of the reader is one the drive registers.
    std::string lbas = "[";
    // The length comes from the drive's constant and not from a literal 64. If the drive's
    // constant grew past the reader's limit, the parse below would throw and the test would fail.
    for (int i = 0; i < CDROM_WARM_ROUTE_ENTRIES; i++) lbas += (i ? "," : "") + std::to_string(i);
    // The routes share one list and so the same first LBA, 0. The "{}" is what keeps them apart,
    // giving arms 100 to 115; with a fixed arm the second route would be refused as a duplicate.
    const RuntimeConfig r = parse(routes(16, "arm_lba = {}\nlbas = " + lbas + "]\ninstant_max_per_frame = 4096\n"));
    ASSERT_EQ(r.warm_cd_routes.size(), static_cast<size_t>(CDROM_WARM_ROUTES_MAX));
    for (const auto &w : r.warm_cd_routes) {
        // The drive takes a pointer to int while the record holds unsigned values, so the list is
        // copied over. The reader's ceiling of 2147483647 means that no address changes in the
        // conversion.
        std::vector<int> l(w.lbas.begin(), w.lbas.end());
        EXPECT_EQ(cdrom_register_warm_route(static_cast<int>(w.arm_lba), l.data(), static_cast<int>(l.size()),
                                            static_cast<int>(w.instant_max_per_frame)),
                  1);
    }
}

TEST(RuntimeConfig, CycleScaleAndItsRamGates) {
    // Three different faults share this text: an address not aligned to its size (0x80012345 with
    // size 2), one outside main RAM (0x80800000), and a size other than 1, 2 or 4.
    const std::string gate = "[timing] guest_cycle_scale_gate: addr must be an "
                             "aligned main-RAM address and size 1, "
                             "2 or 4";
    // Nine predicates, one over the limit. Each has an addr of -1, which would be refused by
    // itself, so the expected "at most 8" message shows that the count is checked before any
    // predicate is read.
    std::string nine = "[timing]\nguest_cycle_scale_gate = [";
    for (int i = 0; i < 9; i++) nine += std::string(i ? ", " : "") + "{addr = -1, value = 0}";
    nine += "]\n";
    run_cases({
        {"[timing]\nguest_cycle_scale = 64\nguest_cycle_scale_gated = "
         "true\nguest_cycle_scale_batch = true\n",
         [](auto &r) {
             // 64 is the highest scale accepted; the next two rows refuse 0 and 65.
             EXPECT_EQ(r.guest_cycle_scale, 64u);
             EXPECT_TRUE(r.guest_cycle_scale_gated);
             EXPECT_TRUE(r.guest_cycle_scale_batch);
         }},
        {"[timing]\nguest_cycle_scale = 0\n", nullptr, "[timing] guest_cycle_scale must be 1..64"},
        {"[timing]\nguest_cycle_scale = 65\n", nullptr, "[timing] guest_cycle_scale must be 1..64"},
        {"[timing.guest_cycle_scale_gate]\naddr = 0x80012346\nsize = 2\nvalue = "
         "3\n",
         [](auto &r) {
             // A plain table is accepted in place of an array and counts as one predicate. The
             // address keeps its segment prefix, and 0x80012346 is even, so it suits size 2.
             // Leaving out the mask selects all 32 bits.
             ASSERT_EQ(r.guest_cycle_scale_gate.size(), 1u);
             const auto &g = r.guest_cycle_scale_gate[0];
             EXPECT_EQ(g.addr, 0x80012346u);
             EXPECT_EQ(g.size, 2u);
             EXPECT_EQ(g.mask, 0xFFFFFFFFu);
             EXPECT_EQ(g.value, 3u);
         }},
        {"[timing]\nguest_cycle_scale_gate = []\n", [](auto &r) { EXPECT_TRUE(r.guest_cycle_scale_gate.empty()); }},
        {"[timing]\nguest_cycle_scale_gate = [{addr = 0xA0000004, value = 1, "
         "mask = 0xFF}, {addr = 0x1FF, size = 1, "
         "value = 2}]\n",
         [](auto &r) {
             // The first predicate omits size and the second omits mask, and both are accepted.
             // The addresses show a KSEG1 prefix and no prefix at all; 0x1FF is odd and passes
             // because a size of 1 needs no alignment.
             ASSERT_EQ(r.guest_cycle_scale_gate.size(), 2u);
             EXPECT_EQ(r.guest_cycle_scale_gate[0].mask, 0xFFu);
             EXPECT_EQ(r.guest_cycle_scale_gate[1].size, 1u);
         }},
        {"[timing.guest_cycle_scale_gate]\naddr = 0x80012345\nsize = 2\nvalue = "
         "3\n",
         nullptr, gate},
        {"[timing.guest_cycle_scale_gate]\naddr = 0x80800000\nsize = 4\nvalue = "
         "3\n",
         nullptr, gate},
        {"[timing.guest_cycle_scale_gate]\naddr = 0x80000000\nsize = 3\nvalue = "
         "3\n",
         nullptr, gate},
        {"[timing.guest_cycle_scale_gate]\naddr = 0x80000000\nvalue = 3\nmask = "
         "-1\n",
         nullptr, "[timing] guest_cycle_scale_gate: mask must be 0..0xFFFFFFFF"},
        {"[timing.guest_cycle_scale_gate]\naddr = 0x100000000\nvalue = 3\n", nullptr,
         "[timing] guest_cycle_scale_gate: addr must be 0..0xFFFFFFFF"},
        {nine, nullptr, "[timing] guest_cycle_scale_gate: at most 8 predicates"},
    });
}

TEST(RuntimeConfig, VideoKeysStoreTheirCodesOrRefuseWithTheirMessages) {
    // Wraps key lines in a [video] table. The caller's text may hold several lines, as the row
    // with the three thread and smoothing switches does.
    auto v = [](const std::string &kv) { return "[video]\n" + kv + "\n"; };
    // Names and line counts share this one message. 8640 is accepted, while 1, 8641 and a boolean
    // are refused with it, so a wrong type here does not raise toml::type_error. The resolution
    // name ignores case: "1080P" stores 1080.
    const std::string ir = "[video] internal_resolution must be 1x..32x, native, "
                           "720p, 1080p, 1440p, 4k, 5k, 8k, "
                           "display, auto, or a number of lines";
    // Differs from the text above in leaving out "auto", which this key refuses. "display" stores
    // -1 here and "auto" stores -2 there, so neither can be mistaken for a number of lines.
    const std::string dyn = "[video] dynamic_resolution_min must be 1x..32x, "
                            "native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
                            "display, or a number of lines";
// A macro because a member name cannot be passed as a function argument. The lambda captures
// nothing, so expected has to be a constant or something at namespace scope such as kRoot; a local
// variable of the test would not compile. It is undefined again after the table.
#define STORES(member, expected) [](const RuntimeConfig &r) { EXPECT_EQ(r.member, expected); }
    // Option names such as "FXAA", "OpenGL" and "ON" are case-sensitive. supersample is checked
    // before it is rounded to thousandths: 3.9999 gives 4000, but 4.0001 is refused although it
    // would round to the same. scanline_strength is clamped to 0..1 where bloom is refused outside
    // its range, NaN included. anisotropic_filtering = 4294967297, which is 2^32 + 1, stores 1,
    // and fmv_skip_movie_id = 4294967298 stores 2: both keep the low 32 bits.
    run_cases({
        {v("supersampling = 32"), STORES(supersampling, 32)},
        {v("supersampling = 0"), nullptr, "[video] supersampling out of range (1..32): 0"},
        {v("depth24_trailing_margin = 65"), nullptr, "[video] depth24_trailing_margin out of range (0..64): 65"},
        {v("internal_resolution = \"1080P\""), STORES(internal_resolution, 1080)},
        {v("internal_resolution = \"native\""), STORES(internal_resolution, 1)},
        {v("internal_resolution = \"auto\""), STORES(internal_resolution, -2)},
        {v("internal_resolution = 8640"), STORES(internal_resolution, 8640)},
        {v("internal_resolution = 1"), nullptr, ir},
        {v("internal_resolution = 8641"), nullptr, ir},
        {v("internal_resolution = true"), nullptr, ir},
        {v("dynamic_resolution_min = \"display\""), STORES(dynamic_resolution_min, -1)},
        {v("dynamic_resolution_min = \"auto\""), nullptr, dyn},
        {v("resolution_reference_lines = 119"), nullptr,
         "[video] resolution_reference_lines out of range (120..1024): 119"},
        {v("match_display_max_lines = 0"), STORES(match_display_max_lines, 0)},
        {v("match_display_max_lines = 240"), STORES(match_display_max_lines, 240)},
        {v("match_display_max_lines = 239"), nullptr,
         "[video] match_display_max_lines must be 0 (no cap) or 240..8640: 239"},
        {v("supersample_disable_at_lines = 8641"), nullptr,
         "[video] supersample_disable_at_lines must be 0 or 240..8640: 8641"},
        {v("window_width = 639"), nullptr, "[video] window_width out of range (640..7680): 639"},
        {v("antialiasing_mode = \"fxaa_hq\""), STORES(antialiasing_mode, 2)},
        {v("antialiasing_mode = \"FXAA\""), nullptr,
         "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": "
         "FXAA"},
        {v("bloom = 2"), STORES(bloom, 2.0f)},
        {v("bloom = -0.1"), nullptr, "[video] bloom out of range (0.0..2.0): -0.1"},
        {v("bloom = nan"), nullptr, "[video] bloom out of range (0.0..2.0): nan"},
        {v("post_shader = \"\""), STORES(post_shader, fs::path())},
        {v("post_shader = \"shaders/crt.glsl\""), STORES(post_shader, kRoot / "shaders/crt.glsl")},
        {v("supersample = 2"), STORES(supersample, 2000)},
        {v("supersample = 1.25"), STORES(supersample, 1250)},
        {v("supersample = 1.5"), STORES(supersample, 1500)},
        {v("supersample = 3.9999"), STORES(supersample, 4000)},
        {v("supersample = 4.0001"), nullptr, "[video] supersample out of range (1.0..4.0): 4.0001"},
        {v("texture_filtering = \"xbr\""), STORES(texture_filtering, 3)},
        {v("texture_filtering = \"sharp\""), nullptr,
         "[video] texture_filtering must be \"nearest\", \"bilinear\" or "
         "\"xbr\": sharp"},
        {v("fmv_filter = \"bicubic\""), STORES(fmv_filter, 3)},
        {v("renderer = \"software\""), STORES(renderer, 0)},
        {v("renderer = \"OpenGL\""), nullptr,
         "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": "
         "OpenGL"},
        {v("pgxp_tolerance = -3"),
         [](auto &r) {
             EXPECT_TRUE(r.has_pgxp_tolerance);
             // No range applies to this key: a negative tolerance is accepted and stored as
             // written, and an integer is taken where the record holds a double.
             EXPECT_DOUBLE_EQ(r.pgxp_tolerance, -3.0);
         }},
        {v("pgxp_position_fallback = false"),
         [](auto &r) {
             // The default is true, so the flag is what shows that false came from the document.
             EXPECT_TRUE(r.has_pgxp_position_fallback);
             EXPECT_FALSE(r.pgxp_position_fallback);
         }},
        {v("texture_lod = \"mipmap\""), STORES(texture_lod, 1)},
        {v("anisotropic_filtering = 16"), STORES(anisotropic_filtering, 16)},
        {v("anisotropic_filtering = 4294967297"), STORES(anisotropic_filtering, 1)},
        {v("anisotropic_filtering = 17"), nullptr, "[video] anisotropic_filtering must be 1..16: 17"},
        {v("dithering = \"scaled\""), STORES(dithering, 1)},
        {v("dithering = \"fine\""), STORES(dithering, 2)},
        {v("dithering = \"coarse\""), nullptr, "[video] dithering must be \"on\", \"fine\" or \"off\": coarse"},
        {v("pgxp_seam = \"wide\""), STORES(pgxp_seam, 2)},
        {v("pgxp_seam = \"x\""), nullptr, "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""},
        {v("crt_filter = \"trinitron\""), STORES(crt_filter, 3)},
        {v("crt_filter = \"lcd\""), nullptr,
         "[video] crt_filter must be "
         "\"raw\"|\"crt\"|\"composite\"|\"trinitron\": lcd"},
        {v("scanline_strength = 3"), STORES(scanline_strength, 1.0)},
        {v("scanline_strength = -2"), STORES(scanline_strength, 0.0)},
        {v("fmv_skip_movie_id = 4294967298"), STORES(fmv_skip_movie_id, 2u)},
        {v("fmv_skip_no_xa_hold = 3600"), STORES(fmv_skip_no_xa_hold, 3600)},
        {v("fmv_skip_no_xa_hold = 3"), nullptr, "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {v("frame_generation_method = \"reprojection\""), STORES(frame_generation_method, 1)},
        {v("frame_generation_method = \"warp\""), nullptr,
         "[video] frame_generation_method must be \"redraw\"|\"reprojection\": "
         "warp"},
        {v("vsync = \"vsync\""), STORES(vsync, 1)},
        {v("vsync = \"adaptive\""), STORES(vsync, -1)},
        {v("vsync = \"vrr\""), STORES(vsync, 2)},
        {v("vsync = \"ON\""), nullptr,
         "[video] vsync must be "
         "\"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": ON"},
        {v("frame_interpolation_fps = 90"), STORES(frame_interpolation_fps, 90)},
        {v("frame_interpolation_fps = 0"), STORES(frame_interpolation_fps, 0)},
        {v("frame_interpolation_fps = 89"), nullptr, "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {v("frame_interpolation_fps = -1"), nullptr, "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {v("aspect_ratio = \"21:9\""),
         [](auto &r) {
             // The ratio is kept as its two integers and not as a quotient. 21:9 lies between the
             // limits of 4:3 and 32:9; the 5:4 in the next row is 1.25, below 4:3 at about 1.33,
             // and is refused.
             EXPECT_EQ(r.aspect_ratio[0], 21);
             EXPECT_EQ(r.aspect_ratio[1], 9);
         }},
        {v("aspect_ratio = \"5:4\""), nullptr,
         "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no "
         "wider than 32:9 (e.g. \"4:3\", \"16:9\"): 5:4"},
        {v("render_thread = true\npresent_thread = true\nfmv_chroma_smoothing = "
           "true"),
         [](auto &r) { EXPECT_TRUE(r.render_thread && r.present_thread && r.fmv_chroma_smoothing); }},
    });
#undef STORES
}

TEST(RuntimeConfig, ControllerKeysLaterKeysWinForTheSamePlayer) {
    auto c = [](const std::string &kv) { return "[controller]\n" + kv + "\n"; };
    auto modes = [](int p1, int p2) {
        // Captures by value because the returned lambda runs after modes has returned, when its
        // parameters are gone.
        return [p1, p2](const RuntimeConfig &r) {
            EXPECT_TRUE(r.has_pad_modes);
            EXPECT_EQ(r.p1_mode, p1);
            EXPECT_EQ(r.p2_mode, p2);
        };
    };
    // The keys apply in a fixed order whatever their order in the document: default_analog, then
    // pN_analog, then default_mode, then pN_mode. In the fifth row p1_analog = true is written
    // last but still loses to default_mode = "digital", giving 2 for player one, while p2_mode
    // gives 1 for player two. An unknown name such as "wheel" counts as analog and overrides
    // default_analog = false; "hybrid" in any case is refused.
    run_cases({
        {c("default_analog = false"), modes(2, 2)},
        {c("default_analog = false\np1_analog = true"), modes(1, 2)},
        {c("default_analog = false\np1_analog = true\ndefault_mode = \"analog\""), modes(1, 1)},
        {c("p2_analog = true\ndefault_mode = \"digital\""), modes(2, 2)},
        {c("default_mode = \"digital\"\np2_mode = \"Analog\"\np1_analog = true"), modes(2, 1)},
        {c("p1_mode = \"Digital\""), modes(2, 1)},
        {c("p1_mode = \"wheel\"\ndefault_analog = false"), modes(1, 2)},
        {c("p1_mode = \"HYBRID\""), nullptr,
         "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a "
         "game-owned mod policy, not a game.toml "
         "value. Use \"analog\" or \"digital\" here."},
        {c("p1_device = \"\"\np2_device = \"jogcon\""),
         [](auto &r) {
             // An empty device name counts as not given. Naming a device does not mark the pad
             // modes as set, so the two settings stay independent.
             EXPECT_FALSE(r.has_p1_device);
             EXPECT_TRUE(r.has_p2_device);
             EXPECT_EQ(r.p2_device, "jogcon");
             EXPECT_FALSE(r.has_pad_modes);
         }},
        {c("deadzone = 32767\nanti_deadzone = 0"),
         [](auto &r) {
             // 32767 is the top of the range. An anti_deadzone of 0 still sets its flag, so an
             // explicit zero can be told from a missing key.
             EXPECT_TRUE(r.has_deadzone && r.has_anti_deadzone);
             EXPECT_EQ(r.deadzone, 32767);
         }},
        {c("deadzone = 32768"), nullptr, "[controller] deadzone out of range (0..32767): 32768"},
        {c("deadzone = -1"), nullptr, "[controller] deadzone out of range (0..32767): -1"},
        {c("anti_deadzone = 40000"), nullptr, "[controller] anti_deadzone out of range (0..32767): 40000"},
        {c("multitap_port = 2\nmultitap = false\nmultitap_analog = "
           "false\nlegacy_pad_config = true"),
         [](auto &r) {
             // Three of these keys carry a has_ flag, and the flags are set even though two of the
             // values are false. Both booleans default to true, so the false values have to come
             // from the document.
             EXPECT_EQ(r.multitap_port, 2);
             EXPECT_TRUE(r.has_multitap_port && r.has_multitap && r.has_multitap_analog);
             EXPECT_FALSE(r.multitap || r.multitap_analog);
             EXPECT_TRUE(r.legacy_pad_config);
         }},
        {c("multitap_port = 0"), nullptr, "[controller] multitap_port must be 1 or 2, got 0"},
        {c("multitap_port = 3"), nullptr, "[controller] multitap_port must be 1 or 2, got 3"},
        {c("direct_shortcut = \"rewind\"\ndirect_shortcut_button = \"back\""),
         [](auto &r) {
             // The pair belongs together. A button without a shortcut is dropped without an error
             // in the next row, while a shortcut without a button is refused in the last one.
             // Shortcut names are case-sensitive, so "Rewind" is refused.
             EXPECT_EQ(r.direct_shortcut, "rewind");
             EXPECT_EQ(r.direct_shortcut_button, "back");
         }},
        {c("direct_shortcut_button = \"back\""), [](auto &r) { EXPECT_TRUE(r.direct_shortcut_button.empty()); }},
        {c("direct_shortcut = \"Rewind\""), nullptr,
         "[controller] direct_shortcut must be rewind, save_state_menu, "
         "fast_forward or fast_forward_toggle, got "
         "'Rewind'"},
        {c("direct_shortcut = \"fast_forward_toggle\""), nullptr,
         "[controller] direct_shortcut needs direct_shortcut_button"},
    });
}
