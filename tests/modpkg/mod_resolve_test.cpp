// Resolution of a selection over real mods folders: which packages take
// part, the refusals in their order, the dependency order, patches turned
// into guarded writes, and the canonical plan text checked against golden
// files written by hand from the text's rules.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "modpkg/manifest_fixture.h"

using namespace QuorvalenV4;
namespace fs = std::filesystem;

namespace {

using namespace modtest;

// Passed to resolve() as the running game in each test here. Packages that target SLES-99999 are
// refused against it.
const char kGame[] = "SLUS-00001";

// Binary mode keeps line ends as stored, since the golden comparison is byte for byte. A file that
// cannot be opened reads as empty text, so a missing golden file shows up as a mismatch.
std::string read_text(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// place and form are given without a final newline, which is added here, while extra must bring
// its own. Because extra is written last, keys in it such as feature or order still belong to this
// patch table.
std::string patch(const std::string &place, const std::string &expected, const std::string &form,
                  const std::string &extra = "") {
    return "[[patch]]\n" + place + "\nexpected = \"" + expected + "\"\n" + form + "\n" + extra;
}
// std::to_string writes the address in decimal, so 0x80010000 reaches the manifest as 2147549184.
std::string main_patch(uint64_t address, const std::string &expected, const std::string &replace,
                       const std::string &extra = "") {
    return patch("target = \"main_exe\"\naddress = " + std::to_string(address), expected,
                 "replace = \"" + replace + "\"", extra);
}
// A feature is on by default here, which lets its package take part without any entry in the
// selections. Passing false leaves the key out.
std::string feature(const std::string &id, bool on = true) {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\n" + (on ? "default_enabled = true\n" : "");
}
// Mind the order of the numbers: default, then max, then min. int_option("f", "wide", 300, 1000,
// 44) allows 44 to 1000 and starts at 300.
std::string int_option(const std::string &feature_id, const std::string &id, int64_t def, int64_t max = 9,
                       int64_t min = 0) {
    return "[[option]]\n" + (feature_id.empty() ? std::string() : "feature = \"" + feature_id + "\"\n") +
           "id = \"" + id + "\"\nlabel = \"" + id + "\"\ntype = \"integer\"\nmin = " + std::to_string(min) +
           "\nmax = " +
           std::to_string(max) + "\ndefault = " + std::to_string(def) + "\n";
}
std::string depends(const std::string &id) { return "[[dependency]]\nid = \"" + id + "\"\n"; }

// Builds packages on disk, lets scanned() load them, then resolves. Built-in resolvers are not
// cleared by this fixture, so a test that registers some has to clear them itself.
class ModResolve : public ModRootTest {
protected:
    // scanned() seals the plugin registry for the whole process, so it is cleared on both sides of
    // each test.
    void SetUp() override { mod_clear_plugins_for_tests(); }
    void TearDown() override { mod_clear_plugins_for_tests(); }
    // Root keys (dependencies, conflicts) come before the tables.
    void add(const std::string &id, const std::string &version, const std::string &body,
             const std::string &root_keys = "") {
        // In TOML a plain key belongs to the last table opened above it. For the same reason a
        // root_keys string that mixes both kinds must put conflicts or resolver ahead of any
        // [[dependency]] table.
        ModRootTest::add(id, version, root_keys + body);
    }
    // Replaces a catalogue record with an edited copy, for states the
    // manifest reader never lets through.
    template <typename Edit> void edit(ModPackageManager &m, const std::string &id, Edit change) {
        auto &slot = m.catalog[id].begin()->second;
        auto copy = std::make_shared<ModPackage>(*slot);
        change(*copy);
        slot = copy;
    }
    // disc must be the same hash that was given to resolve(), as it goes into the plan text again
    // here. The ASSERT leaves only this helper, so the calling block runs on after a failed plan.
    void expect_golden(const ModResolution &plan, const std::string &disc, const std::string &name) {
        ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
        const fs::path golden = fs::path(QV_SOURCE_DIR) / "tests" / "golden";
        EXPECT_EQ(canonical_resolution(plan.packages, plan.selections, plan.writes, plan.overlays,
                                       plan.derived_discs, plan.plugins, plan.resources, disc),
                  read_text(golden / (name + ".txt")));
        std::string digest = read_text(golden / (name + ".sha256"));
        // The digest file ends in a newline and the fingerprint does not. A deliberate change to
        // the plan text means updating both the .txt and the .sha256 file.
        EXPECT_EQ(plan.fingerprint + "\n", digest);
    }
};

// All blocks share one mods folder. Each block that adds packages and has another after it empties
// the folder at its end, or the next scan would pick up its packages and change the next golden
// text.
TEST_F(ModResolve, GoldenPlans) {
    {
        SCOPED_TRACE("nothing selected");
        ModPackageManager m = scanned();
        ModResolution plan = m.resolve(kGame, "", "");
        EXPECT_TRUE(plan.writes.empty() && plan.packages.empty());
        expect_golden(plan, "", "mod_plan_empty");
    }
    {
        SCOPED_TRACE("two packages with plain writes");
        add("alpha", "1.0.0", main_patch(0x80010000, "01020304", "05060708"));
        add("beta", "2.0.0", patch("target = \"disc_raw\"\noffset = 2352", "aa", "replace = \"bb\""));
        ModPackageManager m = scanned();
        // These two bodies declare no feature that could switch them on by default, so the
        // packages are enabled in the selections.
        m.selections["alpha"].enabled = true;
        m.selections["beta"].enabled = true;
        const std::string disc = "5d41402abc4b2a76b9719d911017c592ae2a4f2d07ce7b5a3bf4e0c8b3e7a2c1";
        expect_golden(m.resolve(kGame, "", disc), disc, "mod_plan_two_packages");
        fs::remove_all(root());
    }
    {
        SCOPED_TRACE("a sparse write: the unchanged field goes, the list ends in a comma");
        // The fields are listed from the highest offset down. Offset 3 writes 00 over a guard byte
        // of 00 and drops out; what remains is ff at offset 0 and 07 at offset 2, the option's
        // default of 7 as one byte.
        add("sp", "1.0.0",
            feature("main") + int_option("main", "level", 7, 255) +
                patch("target = \"main_exe\"\naddress = 496", "00000000",
                      "fields = [{ offset = 3, replace = \"00\" }, { offset = 2, option = \"level\", encoding = "
                      "\"u8\" }, { offset = 0, replace = \"ff\" }]",
                      "feature = \"main\"\n"));
        ModPackageManager m = scanned();
        expect_golden(m.resolve(kGame, "", ""), "", "mod_plan_sparse");
        fs::remove_all(root());
    }
    {
        SCOPED_TRACE("a disabled feature lists its options; a value no option accepts stands as the default");
        add("opts", "1.0.0",
            feature("on") + feature("off", false) + int_option("on", "speed", 1) + int_option("off", "a", 3) +
                int_option("off", "b", 4) + main_patch(0, "00", "01", "feature = \"on\"\n") +
                main_patch(8, "00", "01", "feature = \"off\"\n"));
        ModPackageManager m = scanned();
        // The feature off is disabled, so its patch at 8 gives no write, but its options still
        // reach the plan text: a as 5, and b as its default 4, because 99 is above the maximum of
        // 9. In an enabled feature such a value refuses the plan, as RefusalsComeInStepOrder shows
        // for level.
        m.selections["opts"].features["off"].values = {{"a", "5"}, {"b", "99"}};
        ModResolution plan = m.resolve(kGame, "", "");
        expect_golden(plan, "", "mod_plan_disabled_feature");
        // A different invalid value gives the same plan.
        m.selections["opts"].features["off"].values["b"] = "-7";
        EXPECT_EQ(m.resolve(kGame, "", "").fingerprint, plan.fingerprint);
        fs::remove_all(root());
    }
    {
        SCOPED_TRACE("host-only features and packages are left out");
        const std::string host_plugin = "[[plugin]]\nfeature = \"host\"\nid = \"psx.host-tool\"\nnetplay = \"host_only\"\n";
        mod_clear_plugins_for_tests(); // the scans above sealed the registry
        // Has to come before scanned(), which seals the registry again.
        ASSERT_TRUE(mod_register_vblank_plugin("psx.host-tool", [] {}));
        // net mixes one ordinary and one host-only feature, so it stays in the plan with view and
        // its patch. hostonly has nothing else to offer and drops out as a whole.
        add("net", "1.0.0", feature("view") + feature("host") + host_plugin + main_patch(16, "00", "01", "feature = \"view\"\n"));
        add("hostonly", "1.0.0", feature("host") + host_plugin);
        ModPackageManager m = scanned();
        expect_golden(m.resolve(kGame, "", ""), "", "mod_plan_host_only");
        fs::remove_all(root());
    }
    {
        SCOPED_TRACE("patches in the order their order keys give");
        // Manifest order and address order are the same here, while the keys run 5, 2, none, -1,
        // so only the order keys can move a write in the golden text.
        add("ord", "1.0.0",
            main_patch(0x100, "00", "05", "order = 5\n") + main_patch(0x104, "00", "02", "order = 2\n") +
                main_patch(0x108, "00", "03") + main_patch(0x10c, "00", "04", "order = -1\n"));
        ModPackageManager m = scanned();
        m.selections["ord"].enabled = true;
        expect_golden(m.resolve(kGame, "", ""), "", "mod_plan_order");
    }
}

// One selection with many independent faults, to show that resolve() gathers them all instead of
// stopping at the first, and that it lists them by checking step and then by package id.
TEST_F(ModResolve, RefusalsComeInStepOrder) {
    // z-other targets another game: a participation refusal, listed before
    // the package checks though its id sorts last. y-off targets another
    // game too, but is off and so never counts.
    for (const char *id : {"z-other", "y-off"}) {
        const fs::path dir = root() / "installed" / id / "1.0.0";
        fs::create_directories(dir);
        std::ofstream(dir / "manifest.toml") << "format_version = 11\nid = \"" << id
                                             << "\"\nversion = \"1.0.0\"\nname = \"z\"\n"
                                             << feature("f", id[0] == 'z') << "[[target]]\ngame_id = \"SLES-99999\"\n";
    }
    // a carries three faults: a dependency that is not installed, a conflict with b, and, once
    // level is set to 12 below, a value above the maximum of 9. They must be reported in that
    // order.
    add("a", "1.0.0", feature("f") + int_option("f", "level", 1), "conflicts = [\"b\"]\n" + depends("missing"));
    // The dependency on a is met and gives no error. c is installed, but as 1.0.0, so the
    // requirement of 2.0.0 or later fails.
    add("b", "1.0.0", feature("f"), depends("a") + "[[dependency]]\nid = \"c\"\nversion = \">=2.0.0\"\n");
    add("c", "1.0.0", feature("f"), "resolver = \"builtin:gone\"\n");
    // m and n require each other. The cycle is reported once, under m, and not again for n.
    add("m", "1.0.0", feature("f"), depends("n"));
    add("v", "1.0.0", feature("f"));
    add("n", "1.0.0", feature("f"), depends("m"));
    ModPackageManager m = scanned();
    m.selections["a"].features["f"].values["level"] = "12";
    // Only 1.0.0 of v is installed, so the explicit choice of 9.9.9 cannot be met, and no other
    // version is taken in its place.
    m.selections["v"].version = "9.9.9";
    ModResolution plan = m.resolve(kGame, "", "");
    // The first two entries come from deciding who takes part, so they stand ahead of all checks
    // on a, b and c although v and z-other sort last. The cycle comes at the end, after the checks
    // on each package.
    const std::vector<std::string> expected = {
        "selected package/version is not installed: v",
        "package does not target this game/image: z-other",
        "a requires enabled package missing",
        "a conflicts with b",
        "a/f: invalid value for level",
        "b requires c >=2.0.0",
        "c: built-in resolver is unavailable: gone",
        "dependency cycle includes m",
    };
    EXPECT_EQ(plan.errors, expected);
    EXPECT_FALSE(plan.ok);
    // A refused plan carries its errors but no packages, writes, selections or fingerprint, so a
    // caller cannot apply half of it by mistake.
    EXPECT_TRUE(plan.packages.empty() && plan.writes.empty() && plan.selections.empty());
    EXPECT_TRUE(plan.fingerprint.empty());
}

// a needs b and c needs a, so b must move ahead of a. Plain id order would give a, b, c.
TEST_F(ModResolve, DependenciesComeFirst) {
    add("a", "1.0.0", feature("f"), depends("b"));
    add("b", "1.0.0", feature("f"));
    add("c", "1.0.0", feature("f"), depends("a"));
    add("d", "1.0.0", feature("f", false)); // off: takes no part
    ModPackageManager m = scanned();
    ModResolution plan = m.resolve(kGame, "", "");
    ASSERT_TRUE(plan.ok);
    std::vector<std::string> order;
    for (const auto &p : plan.packages) order.push_back(p->id);
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c"}));
    // Compares pointers, not contents: the plan shares the catalogue's record and does not copy
    // it.
    EXPECT_EQ(plan.packages[0].get(), m.catalog["b"]["1.0.0"].get()); // the catalogue's own record
}

// A hash named in a target must equal the one supplied. An empty hash does not pass as unknown:
// the third row names a disc hash, supplies none and is refused. A target that names no hash does
// not ask for one, as the "*" row shows with both left empty.
TEST_F(ModResolve, TargetsMatchExactly) {
    const std::string disc = std::string(64, 'a');
    struct Case {
        std::string target;
        std::string exe, disc;
        bool ok;
    } cases[] = {
        {"game_id = \"*\"\n", "", "", true},
        {"game_id = \"SLUS-00001\"\ndisc_sha256 = \"" + disc + "\"\n", "", disc, true},
        {"game_id = \"SLUS-00001\"\ndisc_sha256 = \"" + disc + "\"\n", "", "", false},
        {"game_id = \"SLUS-00001\"\nexe_sha256 = \"" + disc + "\"\n", disc, "", true},
        {"game_id = \"SLUS-00001\"\nexe_sha256 = \"" + disc + "\"\n", std::string(64, 'b'), "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        // Removes the previous row's package, so the scan finds only t with this row's target.
        fs::remove_all(root());
        const fs::path dir = root() / "installed" / "t" / "1.0.0";
        fs::create_directories(dir);
        std::ofstream(dir / "manifest.toml")
            << "format_version = 11\nid = \"t\"\nversion = \"1.0.0\"\nname = \"t\"\n" << feature("f")
            << "[[target]]\n" << c.target;
        ModPackageManager m = scanned();
        ModResolution plan = m.resolve(kGame, c.exe, c.disc);
        EXPECT_EQ(plan.ok, c.ok);
        if (!c.ok) {
            EXPECT_EQ(plan.errors, std::vector<std::string>{"package does not target this game/image: t"});
        }
    }
}

// Writes the word as eight hex digits, lowest byte first, as guest memory holds it: 0x3C040000
// becomes 0000043c. The buffer holds those eight digits and the terminator. Shifts bind tighter
// than &, so each byte is shifted down before it is masked.
std::string le_word(uint32_t w) {
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", w & 255, w >> 8 & 255, w >> 16 & 255, w >> 24);
    return text;
}

TEST_F(ModResolve, OptionValuesBecomeBytes) {
    // lui a0, 0; ori a0, a0, 0
    const std::string pair = le_word(15u << 26 | 4u << 16) + le_word(13u << 26 | 4u << 21 | 4u << 16);
    const std::string kF = "feature = \"f\"\n";
    // Six patches, one for each way an option or a fixed field can end up as bytes. The minimum of
    // 44 for wide matches its addend of -44, so the encoded number cannot fall below zero within
    // the manifest's range.
    add("enc", "1.0.0",
        feature("f") + int_option("f", "wide", 300, 1000, 44) + int_option("f", "addr", 0, 4294967295) +
            int_option("f", "small", 1) +
            patch("target = \"main_exe\"\naddress = 0", "ffffffff",
                  "replace_from = { option = \"wide\", encoding = \"u16le\", offset = 1, addend = -44 }", kF) +
            patch("target = \"main_exe\"\naddress = 16", pair,
                  "replace_from = { option = \"addr\", encoding = \"mips_lui_ori_u32\" }", kF) +
            patch("target = \"main_exe\"\naddress = 32", "05", "replace_from = { option = \"small\", encoding = \"u8\" }", kF) +
            patch("target = \"main_exe\"\naddress = 36", "05",
                  "replace_from = { option = \"small\", encoding = \"u8\", omit_when_default = true }", kF) +
            patch("target = \"main_exe\"\naddress = 48", pair,
                  "fields = [{ offset = 0, option = \"addr\", encoding = \"mips_lui_ori_u32\" }]", kF) +
            patch("target = \"main_exe\"\naddress = 64", "0000", "fields = [{ offset = 0, replace = \"0000\" }]", kF));
    ModPackageManager m = scanned();
    // A reference into the selections, so later assignments to it change what the next resolve()
    // sees. edit() touches only the catalogue and leaves it valid.
    auto &values = m.selections["enc"].features["f"].values;
    // addr is 0x12345678, which splits into 0x1234 for lui and 0x5678 for ori. small is 5, equal
    // to the guard byte in both of its patches but different from its default of 1.
    values = {{"wide", "300"}, {"addr", "305419896"}, {"small", "5"}};
    ModResolution plan = m.resolve(kGame, "", "");
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    // The guard 05 rewritten as 05 is no write, unless omit_when_default
    // asks for it; the sparse patch whose only field equals the guard is none.
    ASSERT_EQ(plan.writes.size(), 4u);
    // 300 - 44 is 256, or 0x0100, stored low byte first as 00 01 from offset 1. The guard bytes at
    // offsets 0 and 3 are carried over.
    EXPECT_EQ(plan.writes[0].replace, (std::vector<uint8_t>{0xff, 0x00, 0x01, 0xff}));
    std::vector<uint8_t> lui_ori = plan.writes[1].replace;
    EXPECT_EQ(lui_ori[0], 0x34);
    EXPECT_EQ(lui_ori[1], 0x12);
    EXPECT_EQ(lui_ori[4], 0x78);
    EXPECT_EQ(lui_ori[5], 0x56);
    EXPECT_EQ(lui_ori[2], plan.writes[1].expected[2]); // the opcode bytes keep the guard's
    EXPECT_EQ(lui_ori[7], plan.writes[1].expected[7]);
    EXPECT_EQ(plan.writes[2].address, 36u);
    EXPECT_EQ(plan.writes[2].replace, plan.writes[2].expected);
    // In the sparse form one option becomes two fields, the immediates at offsets 0 and 4. The
    // opcode bytes between them are not written at all, where the full form above repeats them
    // from the guard.
    ASSERT_EQ(plan.writes[3].fields.size(), 2u);
    EXPECT_EQ(plan.writes[3].fields[0].offset, 0u);
    EXPECT_EQ(plan.writes[3].fields[0].bytes, (std::vector<uint8_t>{0x34, 0x12}));
    EXPECT_EQ(plan.writes[3].fields[1].offset, 4u);
    EXPECT_EQ(plan.writes[3].fields[1].bytes, (std::vector<uint8_t>{0x78, 0x56}));

    values["small"] = "1"; // the default: omit_when_default gives nothing
    plan = m.resolve(kGame, "", "");
    ASSERT_TRUE(plan.ok);
    // The patch at 32 has the same option without omit_when_default and does write now, since 01
    // differs from its guard of 05. So the loop looks only for address 36.
    for (const auto &w : plan.writes) EXPECT_NE(w.address, 36u);

    // Values the manifest's own ranges would never let through reach the
    // encoder only through an edited record; it refuses them itself.
    edit(m, "enc", [](ModPackage &p) {
        // With the upper limit lifted, the values below pass the option's range check and get as
        // far as the encoder.
        for (auto &o : p.options) o.max = INT64_MAX;
    });
    // Both values miss by one: 65580 - 44 is 65536, where u16 ends at 65535, and 4294967296 is one
    // more than 32 bits can hold.
    struct Bad {
        const char *option;
        const char *value;
        const char *error;
    } bad[] = {
        {"wide", "65580", "enc/f: could not encode replace_from option wide"},
        {"addr", "4294967296", "enc/f: could not encode replace_from option addr"},
    };
    for (const Bad &b : bad) {
        // Assigning the map drops the other entries, so those options return to their defaults and
        // only the named one can fail.
        values = {{b.option, b.value}};
        plan = m.resolve(kGame, "", "");
        EXPECT_FALSE(plan.ok);
        ASSERT_FALSE(plan.errors.empty());
        // Only the first error is compared, because addr feeds two patches and gives two errors.
        // The full list for it is checked next.
        EXPECT_EQ(plan.errors[0], b.error);
    }
    values = {{"addr", "4294967296"}};
    plan = m.resolve(kGame, "", "");
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"enc/f: could not encode replace_from option addr",
                                                     "enc/f: could not encode sparse field option addr"}));
    // With the addend gone, 65536 is too large by itself. The edit works on the record already
    // edited above, so the raised limits still hold; patches[0] is the wide patch.
    values = {{"wide", "65536"}};
    edit(m, "enc", [](ModPackage &p) { p.patches[0].addend = 0; });
    plan = m.resolve(kGame, "", "");
    EXPECT_EQ(plan.errors, std::vector<std::string>{"enc/f: could not encode replace_from option wide"});
}

// Both packages change 0102 to 0304 at 0x10, and an identical write is no collision. The second
// patch of b wants 09 at 0x11, where a writes 04, and that is refused. The reported range excludes
// its end, so 0x11-0x12 is one byte.
TEST_F(ModResolve, WritesOfTwoPackagesAreAdmittedTogether) {
    const std::string f = "feature = \"f\"\n";
    add("a", "1.0.0", feature("f") + main_patch(0x10, "0102", "0304", f));
    add("b", "1.0.0", feature("f") + main_patch(0x10, "0102", "0304", f) + main_patch(0x11, "02", "09", f));
    ModPackageManager m = scanned();
    ModResolution plan = m.resolve(kGame, "", "");
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"b/f collides at main_exe:0x11-0x12 with a/f"});
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    EXPECT_EQ(plan.diagnostics[0].code, "main_exe:0x11-0x12");
    EXPECT_TRUE(plan.writes.empty());
}

TEST_F(ModResolve, BuiltinResolverWritesAreChecked) {
    // The fixture clears only plugins, so resolvers are cleared here and again at the end.
    // Registration must come before scanned(), which seals this registry as well.
    mod_clear_builtin_resolvers_for_tests();
    ASSERT_TRUE(mod_register_builtin_resolver(
        "shape", [](const ModPackage &p, const ModSelection &, const ModBuiltinResolverContext &ctx,
                    std::vector<ModResolution::Write> &writes, std::vector<std::string> &) {
            ModResolution::Write w;
            // Two guard bytes against one replacement byte: the lengths differ, and that makes the
            // write invalid.
            w.expected = {1, 2};
            w.replace = {3};
            w.package = p.id;
            w.feature = "f";
            writes.push_back(w);
            // Returns success only if the context holds the package being resolved. Were it
            // missing, r would be reported as a failed resolver and not for its write.
            return ctx.packages.count(p.id) == 1;
        }));
    ASSERT_TRUE(mod_register_builtin_resolver(
        "fails", [](const ModPackage &, const ModSelection &, const ModBuiltinResolverContext &,
                    std::vector<ModResolution::Write> &, std::vector<std::string> &) { return false; }));
    add("r", "1.0.0", feature("f"), "resolver = \"builtin:shape\"\n");
    add("s", "1.0.0", feature("f"), "resolver = \"builtin:fails\"\n");
    ModPackageManager m = scanned();
    ModResolution plan = m.resolve(kGame, "", "");
    // s stands before r although r sorts first: failed resolver calls are listed ahead of the
    // check on the writes that were emitted.
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"s: built-in resolver failed", "r/f: resolver emitted invalid write"}));
    mod_clear_builtin_resolvers_for_tests();
}

// The launcher resolves after every change: 50 packages of 200 patches.
TEST_F(ModResolve, DISABLED_PreviewOf50Packages) {
    std::string body = feature("f") + int_option("f", "v", 1, 255);
    // Odd patches use fixed bytes and even ones encode v, so both paths are timed. Each differs
    // from its zero guard (v at its default of 1 gives 00010000), so none is dropped as unchanged.
    for (int p = 0; p < 200; p++)
        body += patch("target = \"main_exe\"\naddress = " + std::to_string(0x80010000 + 4 * p), "00000000",
                      p % 2 ? "replace = \"01020304\"" : "replace_from = { option = \"v\", encoding = \"u8\", offset = 1 }",
                      "feature = \"f\"\n");
    for (int i = 0; i < 50; i++) add("pkg" + std::to_string(i), "1.0.0", body);
    ModPackageManager m = scanned();
    // Shift each package's writes apart so they meet no other package's.
    int n = 0;
    // edit() replaces the record under a key that exists and inserts nothing, so the loop over the
    // catalogue stays valid. The patches of one package span 800 bytes, far less than the 0x10000
    // between packages.
    for (auto &[id, versions] : m.catalog)
        edit(m, id, [&](ModPackage &p) {
            for (auto &patch_entry : p.patches) patch_entry.address += 0x10000 * n;
            n++;
        });
    const int runs = 20;
    // The clock starts after scanning and editing, so the average covers only the resolve() calls
    // and the checks in the loop.
    auto t0 = std::chrono::steady_clock::now();
    size_t writes = 0;
    for (int r = 0; r < runs; r++) {
        ModResolution plan = m.resolve(kGame, "", "", true);
        ASSERT_TRUE(plan.ok) << plan.errors[0];
        writes = plan.writes.size();
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / runs;
    // 50 times 200: every patch must have become a write, or the time would be for less work than
    // the printed line says.
    EXPECT_EQ(writes, 10000u);
    std::printf("resolve with preview, 50 packages x 200 patches: %.2f ms per call\n", ms);
}

} // namespace
