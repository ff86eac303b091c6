// The launcher's mod provider table on a mods folder of the test's own:
// the table's fixed shape, the records its queries fill, and the change
// procedure behind the launcher's and the in-game menu's changes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>

#include "hdtex/duck_pack_fixture.h"
#include "launcher/recomp_launcher.h"
#include "mod_runtime_fixture.h"
#include "mods/mod_netplay.h"
#include "mods/mod_provider.h"

namespace {

using namespace modrttest;

// The launcher is built against this shape: entry order, the two 32-bit
// fields sharing one entry, and the records' sizes.
static_assert(sizeof(RecompLauncherCModProvider) == 35 * sizeof(void *));
// Offsets are counted in pointers. Inserting or reordering an entry moves those after it, and a
// launcher built separately would then call the wrong function.
static_assert(offsetof(RecompLauncherCModProvider, package_count) == 1 * sizeof(void *));
static_assert(offsetof(RecompLauncherCModProvider, commit) == 12 * sizeof(void *));
static_assert(offsetof(RecompLauncherCModProvider, error) == 13 * sizeof(void *));
static_assert(offsetof(RecompLauncherCModProvider, diagnostic_get) == 21 * sizeof(void *));
static_assert(offsetof(RecompLauncherCModProvider, package_extension) == 22 * sizeof(void *));
static_assert(offsetof(RecompLauncherCModProvider, commit_netplay) == 24 * sizeof(void *));
static_assert(offsetof(RecompLauncherCModProvider, feature_resource_set_path) == 27 * sizeof(void *));
static_assert(offsetof(RecompLauncherCModProvider, reserved_b) == 29 * sizeof(void *));
static_assert(offsetof(RecompLauncherCModProvider, hide_hidden_features) == 30 * sizeof(void *));
// The two 32-bit fields fill entry 30 together. With 8-byte pointers they sit at 240 and 244, and
// prepare follows at 248 without padding.
static_assert(offsetof(RecompLauncherCModProvider, supports_preparation) == 30 * sizeof(void *) + 4);
static_assert(offsetof(RecompLauncherCModProvider, prepare) == 31 * sizeof(void *));
static_assert(offsetof(RecompLauncherCModProvider, feature_set_quick) == 33 * sizeof(void *));
static_assert(offsetof(RecompLauncherCModProvider, commit_with_progress) == 34 * sizeof(void *));
// The launcher allocates these records and the runtime fills them, so both sides must agree on the
// exact number of bytes.
static_assert(sizeof(RecompLauncherCModPackage) == 4148);
static_assert(sizeof(RecompLauncherCModVersion) == 40);
static_assert(sizeof(RecompLauncherCModOption) == 1128);
static_assert(offsetof(RecompLauncherCModOption, min) == 1096);
static_assert(sizeof(RecompLauncherCModChoice) == 256);
static_assert(sizeof(RecompLauncherCModFeature) == 4420);
static_assert(sizeof(RecompLauncherCModResource) == 2344);
static_assert(sizeof(RecompLauncherCModDiagnostic) == 900);

// Works on a mods folder of its own. Manifests and selections are written first, because init() is
// what reads them into the catalogue.
class ModProvider : public ModRuntimeTest {
protected:
    // Asks for the table anew on each use, so flags changed at run time are seen.
    const RecompLauncherCModProvider &P() { return *mod_runtime_launcher_provider(); }
    std::string error() { return P().error(nullptr); }
    // Reads the file on disk and not the catalogue in memory, so a change that was never saved
    // shows up as missing.
    std::string state_text() {
        std::ifstream in(root() / "state.toml");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The folder is always 1.0.0, so the text passed in should declare that version.
    void bundled(const std::string &id, const std::string &text) {
        write_text(root() / "bundled" / id / "1.0.0" / "manifest.toml", text);
    }
};

TEST_F(ModProvider, TheTableIsHandedOutWithItsRunTimeEntries) {
    // The flag is set before the table is requested and read from the table afterwards. The
    // request needs no initialised catalogue.
    mod_runtime_set_hide_hidden_features(true);
    const RecompLauncherCModProvider *p = mod_runtime_launcher_provider();
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->feature_set_quick, nullptr);
    EXPECT_EQ(p->hide_hidden_features, 1);
    EXPECT_EQ(p->supports_preparation, 0);
    EXPECT_EQ(p->user, nullptr);
    EXPECT_EQ(p->package_extension, nullptr);
    EXPECT_EQ(p->prepare, nullptr);
    EXPECT_EQ(p->revision, nullptr);
    EXPECT_EQ(p->commit_with_progress, nullptr);
    mod_runtime_set_hide_hidden_features(false);
    EXPECT_EQ(mod_runtime_launcher_provider()->hide_hidden_features, 0);
}

TEST_F(ModProvider, AnEmptyCatalogueListsNothing) {
    ASSERT_TRUE(init());
    RecompLauncherCModPackage pkg;
    // A pattern that no real record would hold, so that a write by the failing query can be seen.
    std::memset(&pkg, 0x5A, sizeof pkg);
    EXPECT_EQ(P().package_count(nullptr), 0);
    EXPECT_EQ(P().feature_count(nullptr), 0);
    EXPECT_EQ(P().package_get(nullptr, 0, &pkg), 0);
    EXPECT_EQ(static_cast<unsigned char>(pkg.id[0]), 0x5A) << "a failed query leaves the record alone";
}

TEST_F(ModProvider, TextsAreCutToTheirFieldsOnCharacterBoundaries) {
    std::string links;
    // Eleven links for a record with room for eight: n0 to n7 are kept and n8 to n10 dropped.
    for (int i = 0; i < 11; i++)
        links += "\n[[author_link]]\nname = \"n" + std::to_string(i) + "\"\nurl = \"https://example.org/" +
                 std::to_string(i) + "\"\n";
    // 510 ASCII bytes and a two-byte character straddling the 511-byte cut.
    const std::string straddling = std::string(510, 'a') + "\xC3\xA9" + std::string(88, 'b');
    std::string text = manifest("linked", "", "");
    // The description goes in before the first table header. In TOML, a key written after
    // [[target]] would belong to that target and not to the package.
    text.insert(text.find("\n[[target]]"), "\ndescription = \"" + straddling + "\"\n" + links);
    package("linked", text + feature("main"));
    const std::string six_hundred(600, 'd');
    std::string plain = manifest("plain", "", "");
    plain.insert(plain.find("\n[[target]]"), "\ndescription = \"" + six_hundred + "\"\n");
    package("plain", plain + feature("main"));
    // The longest text that fits. With the 600-byte one it pins the limit from both sides.
    const std::string whole(511, 'w');
    std::string exact = manifest("whole", "", "");
    exact.insert(exact.find("\n[[target]]"), "\ndescription = \"" + whole + "\"\n");
    package("whole", exact + feature("main"));
    std::string why;
    ASSERT_TRUE(init({}, kGame, &why)) << why;
    ASSERT_EQ(P().package_count(nullptr), 3);

    RecompLauncherCModPackage pkg;
    ASSERT_EQ(P().package_get(nullptr, 0, &pkg), 1);
    EXPECT_STREQ(pkg.id, "linked");
    EXPECT_EQ(pkg.link_count, 8);
    EXPECT_STREQ(pkg.links[7].name, "n7");
    EXPECT_STREQ(pkg.links[7].url, "https://example.org/7");
    EXPECT_EQ(std::string(pkg.description), std::string(510, 'a')) << "the character is not split";
    ASSERT_EQ(P().package_get(nullptr, 1, &pkg), 1);
    EXPECT_EQ(pkg.link_count, 0);
    // The same record was just filled with eight links. An empty first name shows that the query
    // cleared what the previous package had left.
    EXPECT_STREQ(pkg.links[0].name, "");
    EXPECT_EQ(std::string(pkg.description), std::string(511, 'd'));
    ASSERT_EQ(P().package_get(nullptr, 2, &pkg), 1);
    EXPECT_EQ(std::string(pkg.description), whole);
    // The index equal to the count and a negative one are both refused.
    EXPECT_EQ(P().package_get(nullptr, 3, &pkg), 0);
    EXPECT_EQ(P().package_get(nullptr, -1, &pkg), 0);

    RecompLauncherCModFeature f;
    ASSERT_EQ(P().feature_get(nullptr, 0, &f), 1);
    EXPECT_EQ(f.link_count, 8) << "a feature shows its package's links";
    EXPECT_STREQ(f.package_id, "linked");
}

TEST_F(ModProvider, RemovabilityFollowsTheOriginAndWhetherThePackageIsInUse) {
    bundled("shipped", manifest("shipped", "", feature("main")));
    package("user", manifest("user", "", feature("main")));
    std::string second = manifest("user", "", feature("main"));
    // Changes the first "1.0.0" in the manifest text; both strings are five characters long. The
    // result goes into a folder of its own beside version 1.0.0.
    second.replace(second.find("1.0.0"), 5, "2.0.0");
    write_text(root() / "installed" / "user" / "2.0.0" / "manifest.toml", second);
    // The added entry selects version 2.0.0, so the enabled feature is that of the newer package
    // and 1.0.0 is installed but idle.
    select({"user/main"}, "\n[[package]]\nid = \"user\"\nversion = \"2.0.0\"\n");
    std::string why;
    ASSERT_TRUE(init({}, kGame, &why)) << why;
    RecompLauncherCModPackage pkg;
    ASSERT_EQ(P().package_get(nullptr, 0, &pkg), 1);
    EXPECT_STREQ(pkg.id, "shipped");
    EXPECT_EQ(pkg.removable, 0) << "a bundled package never is";
    ASSERT_EQ(P().package_get(nullptr, 1, &pkg), 1);
    EXPECT_STREQ(pkg.version, "2.0.0");
    EXPECT_EQ(pkg.has_enabled_feature, 1);
    EXPECT_EQ(pkg.removable, 0) << "in use";
    ASSERT_EQ(P().version_count(nullptr, "user"), 2);
    RecompLauncherCModVersion v;
    ASSERT_EQ(P().version_get(nullptr, "user", 0, &v), 1);
    EXPECT_STREQ(v.version, "1.0.0");
    EXPECT_EQ(v.selected, 0);
    // In use is judged per version: 1.0.0 may be removed although another version of the same
    // package is enabled.
    EXPECT_EQ(v.removable, 1);
    ASSERT_EQ(P().version_get(nullptr, "user", 1, &v), 1);
    EXPECT_EQ(v.selected, 1);
    EXPECT_EQ(v.removable, 0);
    EXPECT_EQ(P().version_get(nullptr, "user", 2, &v), 0);
    EXPECT_EQ(P().version_count(nullptr, "unknown"), 0);
    ASSERT_EQ(P().version_get(nullptr, "shipped", 0, &v), 1);
    EXPECT_EQ(v.removable, 0);
    // Switched off, the installed package may go.
    ASSERT_EQ(P().feature_enable(nullptr, "user", "main", 0), 1) << error();
    // The record has to be fetched again, since it is a copy made at the time of the query.
    ASSERT_EQ(P().package_get(nullptr, 1, &pkg), 1);
    EXPECT_EQ(pkg.removable, 1);
}

TEST_F(ModProvider, OptionsReadTheirValuesAndDisabledStateByTheirOwnRules) {
    // The package-wide option order is a/off, a/level, b/level. The two choices come after b's
    // option and belong to it, which matters below because both features use the id "level".
    const std::string body =
        feature("a") + feature("b") +
        "\n[[option]]\nfeature = \"a\"\nid = \"off\"\nlabel = \"Off\"\ntype = \"boolean\"\ndefault = false\n"
        "\n[[option]]\nfeature = \"a\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = 9\n"
        "default = 3\ndisabled_by = \"off\"\n"
        "\n[[option]]\nfeature = \"b\"\nid = \"level\"\nlabel = \"Level B\"\ntype = \"choice\"\ndefault = \"y\"\n"
        "\n[[option.choice]]\nvalue = \"x\"\nlabel = \"X\"\n\n[[option.choice]]\nvalue = \"y\"\nlabel = \"Y\"\n";
    package("opts", manifest("opts", "", body));
    select({"opts/a", "opts/b"});
    std::string why;
    ASSERT_TRUE(init({}, kGame, &why)) << why;
    RecompLauncherCModOption o;
    ASSERT_EQ(P().option_get(nullptr, "opts", 1, &o), 1);
    EXPECT_STREQ(o.id, "level");
    // The manifest names no group and no step. "General" here and the step of 1 below are the
    // defaults for an option that leaves them out.
    EXPECT_STREQ(o.group, "General");
    EXPECT_STREQ(o.value, "3");
    EXPECT_EQ(o.type, 2);
    EXPECT_EQ(o.max, 9);
    EXPECT_EQ(o.step, 1);
    EXPECT_EQ(o.disabled, 0);
    EXPECT_EQ(P().option_get(nullptr, "opts", 3, &o), 0);
    // The same option id under two features: choices come from the first.
    RecompLauncherCModChoice c;
    // This query has no feature argument, so it stops at the first "level" it finds, the integer.
    // b's choices can be reached only through the query that names the feature.
    EXPECT_EQ(P().choice_get(nullptr, "opts", "level", 0, &c), 0) << "the integer of a has no choices";
    ASSERT_EQ(P().feature_choice_get(nullptr, "opts", "b", "level", 1, &c), 1);
    EXPECT_STREQ(c.value, "y");
    EXPECT_STREQ(c.label, "Y");

    // disabled_by reads the feature's own value on the feature listing; the
    // package listing keeps the package-level value (none stored here).
    struct Case {
        const char *value;
        int disabled;
    } cases[] = {{"true", 1}, {"false", 0}};
    for (const Case &k : cases) {
        ASSERT_EQ(P().feature_set_option(nullptr, "opts", "a", "off", k.value), 1) << error();
        ASSERT_EQ(P().feature_option_get(nullptr, "opts", "a", 1, &o), 1);
        EXPECT_EQ(o.disabled, k.disabled) << k.value;
        ASSERT_EQ(P().option_get(nullptr, "opts", 1, &o), 1);
        EXPECT_EQ(o.disabled, 0) << k.value;
    }
    // Only the exact text "true" disables: a stored "1" does not.
    modrt::state().catalogue.selections["opts"].values["off"] = "1";
    // The value was written straight into the package-level selection, where a spelling such as
    // "1" does not pass through the option's own checks. The comparison is with the text, not with
    // its truth.
    ASSERT_EQ(P().option_get(nullptr, "opts", 1, &o), 1);
    EXPECT_EQ(o.disabled, 0);
    modrt::state().catalogue.selections["opts"].values["off"] = "true";
    ASSERT_EQ(P().option_get(nullptr, "opts", 1, &o), 1);
    EXPECT_EQ(o.disabled, 1);
}

TEST_F(ModProvider, DiagnosticsAreCountedPerFeatureFromTheLastResolvedPlan) {
    package("diag", manifest("diag", "", feature("a") + feature("b") + feature("c")));
    std::string why;
    ASSERT_TRUE(init({}, kGame, &why)) << why;
    // A diagnostic has two subjects, the feature it was raised for and the related one. Both are
    // in the same package here, so the features alone tell them apart.
    auto diagnostic = [](const char *message, const char *f, const char *other) {
        ModResolution::Diagnostic d;
        d.message = message;
        d.code = "conflict";
        d.package = "diag";
        d.feature = f;
        d.related_package = "diag";
        d.related_feature = other;
        return d;
    };
    // Put directly into the last resolved plan, so that the queries can be tested without building
    // real conflicts.
    mods().last_resolved.diagnostics = {diagnostic("first", "a", "b"), diagnostic("second", "c", "a")};
    // A feature counts on either side: a is the subject of the first and the related feature of
    // the second, which makes two. A null feature matches neither.
    EXPECT_EQ(P().diagnostic_count(nullptr, "diag", "a"), 2);
    EXPECT_EQ(P().diagnostic_count(nullptr, "diag", "b"), 1);
    EXPECT_EQ(P().diagnostic_count(nullptr, "diag", nullptr), 0);
    RecompLauncherCModDiagnostic d;
    // The index counts within the matches for a, not in the whole list. In the second one a is the
    // related side, so the other feature reported is c.
    ASSERT_EQ(P().diagnostic_get(nullptr, "diag", "a", 1, &d), 1);
    EXPECT_EQ(d.severity, 2);
    EXPECT_STREQ(d.message, "second");
    EXPECT_STREQ(d.other_feature, "c") << "the subject that is not the feature asked about";
    EXPECT_EQ(P().diagnostic_get(nullptr, "diag", "a", 2, &d), 0);
    RecompLauncherCModFeature f;
    ASSERT_EQ(P().feature_get(nullptr, 0, &f), 1);
    EXPECT_EQ(f.has_diagnostic, 1);
    // The feature record has room for one message and takes the first match.
    EXPECT_STREQ(f.diagnostic, "first");
}

TEST_F(ModProvider, ResourcesReportWhetherTheChosenPathIsUsable) {
    const std::string body = feature("main") +
                             "\n[[resource]]\nfeature = \"main\"\nid = \"art\"\nlabel = \"Art\"\nformat = \"folder\"\n"
                             "\n[[resource]]\nfeature = \"main\"\nid = \"secret\"\nlabel = \"S\"\nhidden = true\n";
    package("res", manifest("res", "", body));
    select({"res/main"});
    std::string why;
    ASSERT_TRUE(init({}, kGame, &why)) << why;
    // Two resources are declared. The count and the index of the get query both skip the hidden
    // one, so index 0 is art.
    ASSERT_EQ(P().feature_resource_count(nullptr, "res", "main"), 1) << "hidden resources are not listed";
    RecompLauncherCModResource r;
    ASSERT_EQ(P().feature_resource_get(nullptr, "res", "main", 0, &r), 1);
    EXPECT_STREQ(r.status, "Not selected");
    EXPECT_EQ(r.ready, 0);
    // A file where a folder is wanted (as a hand-edited state.toml can say).
    const fs::path file = tmp.write("a-file", std::vector<uint8_t>{1});
    // Written into the catalogue without the provider's setter. The path is still reported back,
    // while the status judges whether it is the folder the format asks for.
    mods().catalogue.selections["res"].features["main"].resources["art"] = file.string();
    ASSERT_EQ(P().feature_resource_get(nullptr, "res", "main", 0, &r), 1);
    EXPECT_STREQ(r.path, file.c_str());
    EXPECT_STREQ(r.status, "Selected path is missing");
    ASSERT_EQ(P().feature_resource_set_path(nullptr, "res", "main", "art", tmp.path().c_str()), 1) << error();
    ASSERT_EQ(P().feature_resource_get(nullptr, "res", "main", 0, &r), 1);
    EXPECT_STREQ(r.status, "Selected");
    EXPECT_EQ(r.ready, 1);
    EXPECT_STREQ(r.format, "folder");
    ASSERT_EQ(P().feature_resource_set_path(nullptr, "res", "main", "art", ""), 1) << error();
    ASSERT_EQ(P().feature_resource_get(nullptr, "res", "main", 0, &r), 1);
    EXPECT_STREQ(r.status, "Not selected");
    // Not valid UTF-8. The path is refused, and the reason can be read through error().
    EXPECT_EQ(P().feature_resource_set_path(nullptr, "res", "main", "art", "\xFF\xFE"), 0);
    EXPECT_FALSE(error().empty());
}

TEST_F(ModProvider, ClearingASharedResourceForgetsThePathForTheNextRun) {
    // The manifest is written out here because it needs a format version, a prepare entry and a
    // shared source of its own.
    const std::string text = "format_version = 11\nid = \"shr\"\nversion = \"1.0.0\"\nname = \"shr\"\n"
                             "prepare = \"maker\"\n\n[[target]]\ngame_id = \"" + std::string(kGame) + "\"\n" +
                             feature("main") +
                             "\n[[resource]]\nfeature = \"main\"\nid = \"bios\"\nlabel = \"BIOS\"\nformat = \"file\"\n"
                             "shared_source = \"bios\"\ninput_only = true\n";
    package("shr", text);
    select({"shr/main"});
    std::string why;
    ASSERT_TRUE(init({}, kGame, &why)) << why;
    const fs::path file = tmp.write("bios.bin", std::vector<uint8_t>{1});
    ASSERT_EQ(P().feature_resource_set_path(nullptr, "shr", "main", "bios", file.c_str()), 1) << error();
    // The resource names a shared source, so its path is kept under "bios" and found from there.
    // Clearing must remove that binding too, or the path would come back through it.
    ASSERT_EQ(mods().catalogue.feature_resource_path("shr", "main", "bios"), file);
    ASSERT_EQ(P().feature_resource_set_path(nullptr, "shr", "main", "bios", ""), 1) << error();
    EXPECT_TRUE(mods().catalogue.feature_resource_path("shr", "main", "bios").empty());
    // The entry itself is gone. An empty path left in the map would still count as one.
    EXPECT_EQ(mods().catalogue.shared_sources.count("bios"), 0u);
    // What is saved for the next run holds no binding either.
    ASSERT_TRUE(mods().catalogue.save_state(&why)) << why;
    EXPECT_EQ(state_text().find(file.string()), std::string::npos) << state_text();
    EXPECT_EQ(P().feature_resource_set_path(nullptr, "shr", "main", "none", ""), 0);
    EXPECT_EQ(error(), "unknown feature resource");
}

TEST_F(ModProvider, TheShippedTexturePackageFindsThePackInsideTheFolderPicked) {
    const char *id = "psx.enhancement.hd-textures";
    // The shipped manifest is read from the source tree, so its ids and option names are tested as
    // they are and not as a copy in this test.
    std::ifstream in(fs::path(QV_SOURCE_DIR) / "runtime" / "mods" / "bundled" / id / "1.0.0" / "manifest.toml");
    bundled(id, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    select({std::string(id) + "/hd-textures"});
    std::string why;
    ASSERT_TRUE(init({}, kGame, &why)) << why;
    // A pack named after the game, one folder below the folder picked.
    const fs::path parent = tmp.file("packs");
    // Two images of 32 by 32 pixels and a configuration file are enough for a pack. Its count of
    // two is the number expected in the status below.
    const auto make_pack = [](const fs::path &pack) {
        for (uint64_t h : {1u, 2u})
            hdtest::put(pack / "replacements" / (ducktest::name(h) + ".png"), hdtest::png_rgba(32, 32, 7));
        hdtest::put_text(pack / "config.yaml", "ReplacementScaleLinearFilter: true\n");
    };
    make_pack(parent / "tovalin");
    ASSERT_EQ(P().feature_resource_set_path(nullptr, id, "hd-textures", "pack", parent.c_str()), 1) << error();
    EXPECT_EQ(mods().catalogue.feature_resource_path(id, "hd-textures", "pack"), parent / "tovalin")
        << "the folder that really holds the pack is kept";
    RecompLauncherCModResource r;
    ASSERT_EQ(P().feature_resource_get(nullptr, id, "hd-textures", 0, &r), 1);
    EXPECT_EQ(r.ready, 1);
    // Only the start of the status is compared, so whatever follows the image count may vary.
    EXPECT_EQ(std::string(r.status).rfind("Installed - 2 validated images", 0), 0u) << r.status;
    // A second pack for the game leaves the choice to the user.
    make_pack(parent / "more");
    // The folder "more" does not bear the game's name. Its game_ids entry makes it a match, in
    // upper case too, so the parent now holds two packs.
    hdtest::put_text(parent / "more" / "texture-pack.toml", "game_ids = [\"TOVALIN\"]\n");
    EXPECT_EQ(P().feature_resource_set_path(nullptr, id, "hd-textures", "pack", parent.c_str()), 0);
    EXPECT_NE(error().find("Several compatible packs found; select the desired pack folder."), std::string::npos)
        << error();
    // A refused choice leaves the previous folder selected.
    EXPECT_EQ(mods().catalogue.feature_resource_path(id, "hd-textures", "pack"), parent / "tovalin");
    // A folder holding no pack for the game is refused.
    const fs::path other = tmp.file("other");
    make_pack(other / "someone-else");
    EXPECT_EQ(P().feature_resource_set_path(nullptr, id, "hd-textures", "pack", other.c_str()), 0);
    EXPECT_NE(error().find("no target for tovalin"), std::string::npos) << error();
    // Turning replacements back on checks the chosen folder again.
    ASSERT_EQ(P().feature_set_option(nullptr, id, "hd-textures", "replacements", "false"), 1) << error();
    // Done while replacements are off. The stored path still exists but has no images left, so
    // turning them on again must look inside the folder and fail.
    fs::remove_all(parent / "tovalin" / "replacements");
    EXPECT_EQ(P().feature_set_option(nullptr, id, "hd-textures", "replacements", "true"), 0);
}

TEST_F(ModProvider, AFailedChangeKeepsItsReasonUntilTheNextSuccess) {
    package("legacy", manifest("legacy", "", ""));
    package("featured", manifest("featured", "", feature("main")));
    std::string why;
    ASSERT_TRUE(init({}, kGame, &why)) << why;
    // Switching the whole package does not apply once it declares features. The failure also
    // leaves the reason that the next checks expect to persist.
    EXPECT_EQ(P().enable(nullptr, "featured", 1), 0);
    EXPECT_EQ(error(), "feature-style packages must be enabled per feature");
    // Quick visibility leaves the reason of the failed change in place.
    EXPECT_EQ(P().feature_set_quick(nullptr, "featured", "main", 1), 1);
    // The quick setting succeeded and yet the text is the old one, so it is not among the changes
    // that reset the error.
    EXPECT_EQ(error(), "feature-style packages must be enabled per feature");
    // Null texts change nothing and say nothing.
    EXPECT_EQ(P().feature_enable(nullptr, nullptr, "main", 1), 0);
    EXPECT_EQ(P().set_option(nullptr, "featured", nullptr, "x"), 0);
    EXPECT_EQ(error(), "feature-style packages must be enabled per feature");
    ASSERT_EQ(P().feature_enable(nullptr, "featured", "main", 1), 1);
    // A successful change through the common procedure clears the reason, so a launcher does not
    // show an outdated one.
    EXPECT_EQ(error(), "");
    // The selection went to state.toml at once, through the publish helper
    // (the file is replaced whole, a new inode).
    struct stat before{};
    ASSERT_EQ(::stat((root() / "state.toml").c_str(), &before), 0);
    EXPECT_NE(state_text().find("package_id = \"featured\"\nid = \"main\"\nenabled = true"), std::string::npos)
        << state_text();
    ASSERT_EQ(P().feature_enable(nullptr, "featured", "main", 0), 1);
    struct stat after{};
    ASSERT_EQ(::stat((root() / "state.toml").c_str(), &after), 0);
    // A new file is renamed over the old one, and both exist for a moment, so their inodes differ.
    // Writing in place would keep the inode and could leave half a file after an interruption.
    EXPECT_NE(before.st_ino, after.st_ino);
    // The implicit feature of a package without declared features switches
    // the whole package.
    RecompLauncherCModFeature f;
    bool found = false;
    // The loop ends at the first index that is refused. The id of the implicit feature is taken
    // from the listing, so the test makes no assumption about its name.
    for (int i = 0; P().feature_get(nullptr, i, &f); i++)
        if (std::string(f.package_id) == "legacy") {
            found = true;
            ASSERT_EQ(P().feature_enable(nullptr, "legacy", f.id, 1), 1) << error();
        }
    EXPECT_TRUE(found);
    EXPECT_TRUE(mods().catalogue.selections["legacy"].enabled);
}

TEST_F(ModProvider, ThePlanIsRefreshedOnlyOnceADiscWasMeasured) {
    std::string disc_digest;
    const fs::path disc = make_disc(tmp.write("p.exe", std::vector<uint8_t>(2048, 0)));
    // Two packages writing different bytes at one place conflict.
    package("one", manifest("one", "", feature("main") + patch("main", "disc_user", 0x8000, "01", "02")));
    package("two", manifest("two", "", feature("main") + patch("main", "disc_user", 0x8000, "01", "03")));
    // One of the two conflicting packages is enabled from the start, so the conflict can be
    // switched on and off through the other.
    select({"one/main"});
    std::string why;
    ASSERT_TRUE(init({}, kGame, &why)) << why;
    // An empty path is what marks the disc as not measured. The change itself still succeeds then;
    // just the resolving is left out.
    mods().stock_disc_path.clear();
    ASSERT_EQ(P().feature_enable(nullptr, "two", "main", 1), 1) << error();
    EXPECT_TRUE(mods().last_resolved.diagnostics.empty()) << "no disc measured: an empty plan";
    EXPECT_FALSE(mods().last_resolved.ok);
    ASSERT_TRUE(init(disc, kGame, &why)) << why;
    ASSERT_FALSE(mods().stock_disc_path.empty());
    // With a disc known, each change resolves the plan again. Package one alone has no conflict,
    // so the plan is good.
    ASSERT_EQ(P().feature_enable(nullptr, "two", "main", 0), 1) << error();
    EXPECT_TRUE(mods().last_resolved.ok) << "resolved against the measured disc";
    // Enabling a conflicting feature is not an error of the change. The conflict appears as a
    // diagnostic of the new plan.
    ASSERT_EQ(P().feature_enable(nullptr, "two", "main", 1), 1) << error();
    EXPECT_EQ(P().diagnostic_count(nullptr, "two", "main"), 1);
}

TEST_F(ModProvider, TheMenuSavesTheSelectionOnlyOnceTheRuntimeIsInitialised) {
    qvtest::StderrCapture err;
    // Forced off to take the path before initialisation, where saving is refused and nothing is
    // written.
    mods().initialised = false;
    EXPECT_EQ(psx_mod_save_selection(), 0);
    package("menu", manifest("menu", "", feature("main")));
    std::string why;
    ASSERT_TRUE(init({}, kGame, &why)) << why;
    // Unlike the launcher's table, the menu changes the selection and saves it in two separate
    // calls.
    ASSERT_EQ(psx_mod_feature_enable("menu", "main", 1), 1);
    EXPECT_EQ(psx_mod_save_selection(), 1);
    EXPECT_NE(state_text().find("package_id = \"menu\""), std::string::npos);
    // A folder that cannot take the file says so.
    fs::remove(root() / "state.toml");
    ::chmod(root().c_str(), 0500);
    const bool writable = ::access(root().c_str(), W_OK) == 0; // root ignores the mode
    // The result is stored first and checked later, so that the folder gets its permissions back
    // before any expectation runs and can be cleaned up.
    const int saved = psx_mod_save_selection();
    ::chmod(root().c_str(), 0700);
    // The capture is taken either way: one left open stops the next case's.
    const std::string said = err.take();
    if (!writable) {
        EXPECT_EQ(saved, 0);
        EXPECT_NE(said.find("quorvalen: mods: could not save state.toml: "), std::string::npos);
    }
}

TEST(ModCopyText, CutsOnlyBetweenCharacters) {
    // The capacity includes the terminator, so 4 leaves three bytes of text. The euro sign takes
    // three bytes: with 'a' before it and the terminator it needs exactly 5, and at 4 it is left
    // out whole. A capacity of 1 leaves room for the terminator alone.
    struct Case {
        std::string text;
        size_t capacity;
        std::string want;
    } cases[] = {
        {"abc", 4, "abc"},
        {"abcd", 4, "abc"},
        {"ab\xC3\xA9", 4, "ab"},             // é would need bytes 3 and 4
        {"a\xE2\x82\xAC" "b", 5, "a\xE2\x82\xAC"}, // € fits exactly
        {"a\xE2\x82\xAC" "b", 4, "a"},
        {"\xF0\x9F\x98\x80", 4, ""},
        {"x", 1, ""},
    };
    for (const Case &c : cases) {
        char buf[16];
        // The filler makes a missing terminator visible: the string read back would run on into
        // the Zs.
        std::memset(buf, 'Z', sizeof buf);
        mod_copy_text(buf, c.capacity, c.text);
        EXPECT_EQ(std::string(buf), c.want) << c.text << " in " << c.capacity;
    }
}

TEST_F(ModProvider, ALobbyOfATitleWithALoadingFeatureListsOnlyThatFeature) {
    package("loading", manifest("loading", "", feature("resident") + feature("other")));
    package("extra", manifest("extra", "", feature("main")));
    select({"loading/resident", "extra/main"});
    ASSERT_TRUE(init());
    // Static because registration keeps the address. The clear that follows is needed since this
    // fixture does not reset the profile between cases.
    static ZUVUraNetplayProfile profile{};
    profile.package = "t.sim", profile.version = "v1";
    profile.loading_package = "loading", profile.loading_feature = "resident", profile.loading_option = "t.load";
    mod_netplay_clear_for_tests();
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    // The three are resident, other and main. The profile alone does not narrow the list; the
    // lobby view has to be on as well.
    EXPECT_EQ(P().feature_count(nullptr), 3) << "outside the lobby every feature is listed";
    mod_runtime_set_netplay_lobby_view(true);
    ASSERT_EQ(P().feature_count(nullptr), 1);
    RecompLauncherCModFeature f{};
    // Indices are counted in the filtered list, so 0 is the loading feature whatever its place in
    // the full one.
    ASSERT_EQ(P().feature_get(nullptr, 0, &f), 1);
    EXPECT_STREQ(f.package_id, "loading");
    EXPECT_STREQ(f.id, "resident");
    // The lobby view and the profile both outlive this case. Left in place, they would shorten the
    // feature lists of later ones.
    mod_runtime_set_netplay_lobby_view(false);
    mod_netplay_clear_for_tests();
}

} // namespace
