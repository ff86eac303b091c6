// Selection operations, resource paths and package removal over real
// packages in a temporary mods root: exact refusals, all-or-nothing changes,
// paths that must stay inside their package, and removals that leave
// nothing half done.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "modpkg/manifest_fixture.h"

using namespace QuorvalenV4;
namespace fs = std::filesystem;

namespace {

using namespace modtest;

// The name repeats the id. default_enabled and quick are left out rather than written as false, so
// a plain feature("a") also exercises the manifest defaults. The trailing newline lets these
// builders be joined with + in one manifest body.
std::string feature(const std::string &id, bool on = false, bool quick = false) {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\n" + (on ? "default_enabled = true\n" : "") +
           (quick ? "quick = true\n" : "");
}
// An empty feature_id leaves out the feature key, which makes the option belong to the package
// itself, as in "leg" below. min is fixed at 0 and step sets the grid above it: with max 10 and
// step 5, "5" is accepted and "3" is refused.
std::string int_option(const std::string &feature_id, const std::string &id, int def, int max = 10, int step = 1) {
    return "[[option]]\n" + (feature_id.empty() ? std::string() : "feature = \"" + feature_id + "\"\n") + "id = \"" +
           id + "\"\nlabel = \"" + id + "\"\ntype = \"integer\"\nmin = 0\nmax = " + std::to_string(max) +
           "\nstep = " + std::to_string(step) + "\ndefault = " + std::to_string(def) + "\n";
}
// The owner needs the required feature. The manager applies this both ways: switching the owner on
// brings the required one on, and switching the required one off takes the owner off.
std::string requires_feature(const std::string &owner, const std::string &required) {
    return "[[constraint]]\nfeature = \"" + owner + "\"\nkind = \"requires_feature\"\nrequires_feature = \"" +
           required + "\"\n";
}
// Demands a <= b within one feature; equal values satisfy it. The order of the two ids therefore
// matters to the caller.
std::string ordered(const std::string &feature_id, const std::string &a, const std::string &b) {
    return "[[constraint]]\nfeature = \"" + feature_id + "\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"" + a +
           "\", \"" + b + "\"]\n";
}
// extra is pasted into the same [[resource]] table, so it must hold whole key lines ending in a
// newline and no new table header.
std::string resource(const std::string &feature_id, const std::string &id, const std::string &format,
                     const std::string &extra = "") {
    return "[[resource]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           "\"\nformat = \"" + format + "\"\n" + extra;
}

class ModSelectionTest : public ModRootTest {
protected:
    // Parent folders are made first, so a nested name such as "elsewhere/out.bin" works. The
    // stream is a temporary that closes at the end of its statement, so the byte is on disk before
    // the path is returned.
    fs::path make_file(const std::string &name) {
        fs::path p = tmp.path() / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        return p;
    }
};

// One step of a scenario: a label for failure output, the call, and the exact refusal expected.
// The empty error text doubles as the success marker, so there is no separate flag.
struct Op {
    const char *what;
    std::function<bool(ModPackageManager &, std::string *)> call;
    std::string error; // empty: succeeds
};

// Steps run in order on the same manager, so each one sees what the earlier ones stored. The error
// string starts as "untouched": a success must leave it alone, and a refusal must replace it with
// exactly the expected text. EXPECT is used so that one bad step does not hide the later ones.
void run_ops(ModPackageManager &m, const std::vector<Op> &ops) {
    for (const Op &op : ops) {
        std::string error = "untouched";
        bool ok = op.call(m, &error);
        EXPECT_EQ(ok, op.error.empty()) << op.what;
        EXPECT_EQ(error, op.error.empty() ? "untouched" : op.error) << op.what;
    }
}

TEST_F(ModSelectionTest, LegacyPackageOperations) {
    // Two versions with the same option let the version change while the stored value stays valid.
    // "feat" declares a feature, which is what turns the package-level calls on it into refusals.
    add("leg", "1.0.0", int_option("", "speed", 0, 10, 5));
    add("leg", "2.0.0", int_option("", "speed", 0, 10, 5));
    add("feat", "1.0.0", feature("a") + int_option("a", "speed", 0));
    ModPackageManager m = scanned();
    // The refusals are mixed in between the successes on purpose: "leg" is switched on and speed
    // becomes "5" before "3" and an unknown option are tried, so a refusal that still stored
    // something would show in the checks below.
    run_ops(m, {
                   {"on", [](auto &mm, auto *e) { return mm.set_enabled("leg", true, e); }, ""},
                   {"feature-style", [](auto &mm, auto *e) { return mm.set_enabled("feat", true, e); },
                    "feature-style packages must be enabled per feature"},
                   {"unknown id", [](auto &mm, auto *e) { return mm.set_enabled("none", true, e); },
                    "package is not installed"},
                   {"option", [](auto &mm, auto *e) { return mm.set_option("leg", "speed", "5", e); }, ""},
                   {"off the grid", [](auto &mm, auto *e) { return mm.set_option("leg", "speed", "3", e); },
                    "invalid option value"},
                   {"unknown option", [](auto &mm, auto *e) { return mm.set_option("leg", "nope", "1", e); },
                    "unknown package option"},
                   {"feature-style option", [](auto &mm, auto *e) { return mm.set_option("feat", "speed", "1", e); },
                    "feature-style package options must name a feature"},
                   {"version", [](auto &mm, auto *e) { return mm.select_version("leg", "1.0.0", e); }, ""},
                   {"empty version", [](auto &mm, auto *e) { return mm.select_version("leg", "", e); },
                    "package version is not installed"},
               });
    EXPECT_EQ(m.selections["leg"].values["speed"], "5"); // kept across the version change
    EXPECT_EQ(m.selected_package("leg")->version, "1.0.0");
    // Written straight into the map, because select_version refuses a version that is not
    // installed. It stands for a chosen version that has disappeared since. Even switching such a
    // package off is then refused.
    m.selections["leg"].version = "9.0.0";
    run_ops(m, {{"chosen version gone", [](auto &mm, auto *e) { return mm.set_enabled("leg", false, e); },
                 "package/version is not installed"},
                {"option, version gone", [](auto &mm, auto *e) { return mm.set_option("leg", "speed", "5", e); },
                 "package/version is not installed"}});
}

TEST_F(ModSelectionTest, FeatureOperationsAreAllOrNothing) {
    // c's constraint first: switching a off takes a second cascade pass.
    add("p", "1.0.0",
        feature("a") + feature("b") + feature("c") + feature("d", true, true) + int_option("d", "low", 2) +
            int_option("d", "high", 8) + int_option("d", "fine", 0, 10, 5) + requires_feature("c", "b") +
            requires_feature("b", "a") + ordered("d", "low", "high"));
    ModPackageManager m = scanned();
    // fine is set to "5" before "3" is refused, so the later check can tell a kept value from the
    // default 0. low = 9 lies within 0 to 10 and on a step of 1; its sole conflict is with high,
    // which is still at its default 8.
    run_ops(m, {
                   {"c on brings b and a", [](auto &mm, auto *e) { return mm.set_feature_enabled("p", "c", true, e); }, ""},
                   {"unknown feature", [](auto &mm, auto *e) { return mm.set_feature_enabled("p", "x", true, e); },
                    "unknown package feature"},
                   {"on the grid", [](auto &mm, auto *e) { return mm.set_feature_option("p", "d", "fine", "5", e); }, ""},
                   {"off the grid", [](auto &mm, auto *e) { return mm.set_feature_option("p", "d", "fine", "3", e); },
                    "invalid feature option value"},
                   {"unknown option", [](auto &mm, auto *e) { return mm.set_feature_option("p", "d", "x", "1", e); },
                    "unknown feature option"},
                   {"breaks the order", [](auto &mm, auto *e) { return mm.set_feature_option("p", "d", "low", "9", e); },
                    "p/d: low must be less than or equal to high"},
               });
    // The call named just c. b came on through c's constraint and a through b's, so the pull has
    // to follow the whole chain and not one link.
    for (const char *f : {"a", "b", "c"}) EXPECT_TRUE(m.feature_enabled("p", f)) << f;
    // enabled_set marks a stored choice as opposed to the manifest default. A feature brought on
    // by another one gets it too; without it a would fall back to its default, which is off.
    EXPECT_TRUE(m.selections["p"].features["a"].enabled_set);
    EXPECT_EQ(m.feature_option_value("p", "d", "low"), "2"); // unchanged by the refusal
    EXPECT_EQ(m.feature_option_value("p", "d", "fine"), "5");
    // A read of an unknown option gives an empty string and no error, unlike the write above,
    // which is refused.
    EXPECT_EQ(m.feature_option_value("p", "d", "x"), "");
    EXPECT_TRUE(m.feature_enabled("p", "d")); // default, though its entry now exists

    // Traced in manifest order: when c is looked at, b is still on, so c stays; then b loses a and
    // goes off. c falls when the constraints are gone through again. Stopping after one pass would
    // leave c on without b.
    ASSERT_TRUE(m.set_feature_enabled("p", "a", false));
    for (const char *f : {"a", "b", "c"}) EXPECT_FALSE(m.feature_enabled("p", f)) << f;

    // A plan carries its own selections, and this overload reads from them first. low is "4" in
    // the plan while the manager itself still reads "2"; high is not in the plan and comes out as
    // its default, "8".
    ModResolution plan;
    plan.selections["p"].features["d"].values["low"] = "4";
    EXPECT_EQ(m.feature_option_value(plan, "p", "d", "low"), "4");
    EXPECT_EQ(m.feature_option_value(plan, "p", "d", "high"), "8");
}

TEST_F(ModSelectionTest, QuickModsRollBackWhenTheSaveFails) {
    // a is quick by its manifest and b is not, so the test starts with one visible and one hidden
    // feature and can change each against its default.
    add("p", "1.0.0", feature("a", false, true) + feature("b"));
    ModPackageManager m = scanned();
    EXPECT_TRUE(m.quick_visible("p", "a"));
    // Stores false over the manifest's quick = true and saves the state at once. This is the one
    // entry that must still be there after the failed save further down.
    ASSERT_TRUE(m.set_quick_visible("p", "a", false));
    EXPECT_FALSE(m.quick_visible("p", "a"));
    std::string error;
    EXPECT_FALSE(m.set_quick_visible("p", "x", true, &error));
    EXPECT_EQ(error, "unknown feature: p/x");

    // A folder at the state file's path makes the final replace fail whatever rights the test runs
    // with; removing write permission would not stop a privileged user.
    fs::remove(root() / "state.toml");
    fs::create_directory(root() / "state.toml");
    EXPECT_FALSE(m.set_quick_visible("p", "b", true, &error));
    // rfind with position 0 tests for a prefix. The rest of the message is left open because it
    // depends on the system.
    EXPECT_EQ(error.rfind("cannot publish state: ", 0), 0u) << error;
    EXPECT_FALSE(m.quick_visible("p", "b"));
    EXPECT_FALSE(m.quick_visible("p", "a"));
    // Reading b as hidden is not enough, since that is also its default. The size shows that the
    // rollback removed the new entry instead of leaving a false behind; the entry left is the one
    // for a.
    EXPECT_EQ(m.quick_mods.size(), 1u);
}

TEST_F(ModSelectionTest, ResourcePaths) {
    // Shared sources are inputs of a preparer.
    const fs::path dir_a = add("a", "1.0.0",
                               "prepare = \"maker\"\n" + feature("f") + resource("f", "disc", "file") + resource("f", "pack", "folder") +
                                   resource("f", "bios", "file", "shared_source = \"bios\"\ninput_only = true\n") +
                                   resource("f", "own", "file", "default = \"data/own.bin\"\n") +
                                   resource("f", "out", "file", "default = \"data/out.bin\"\n") +
                                   resource("f", "gen", "folder"));
    // Names the same shared source as package a, so a path bound through either package has to
    // serve both.
    add("b", "1.0.0", "prepare = \"maker\"\n" + feature("g") + resource("g", "bios", "file", "shared_source = \"bios\"\ninput_only = true\n"));
    fs::create_directories(dir_a / "data");
    std::ofstream(dir_a / "data" / "own.bin") << "own";
    std::ofstream(dir_a / "data" / "out.bin") << "in";
    // The scan sees out.bin as a plain file inside the package. The swap comes after it, so the
    // check on where the default leads has to happen when the path is read, not just at scan time.
    ModPackageManager m = scanned();
    // Changed after installation into a link that leads out of the package.
    fs::remove(dir_a / "data" / "out.bin");
    // The link's target exists, so an empty result below cannot be put down to a missing file.
    fs::create_symlink(make_file("elsewhere/out.bin"), dir_a / "data" / "out.bin");
    const fs::path file = make_file("disc.bin");
    const fs::path folder = tmp.path() / "folder";
    fs::create_directories(folder);

    // Refused calls follow a success on the same resource, so disc and pack must still hold their
    // first paths at the end. The lambdas capture locals by reference, which works because run_ops
    // finishes before they go out of scope.
    run_ops(m, {
                   {"a file", [&](auto &mm, auto *e) { return mm.set_feature_resource_path("a", "f", "disc", file, e); }, ""},
                   {"a folder for a file", [&](auto &mm, auto *e) { return mm.set_feature_resource_path("a", "f", "disc", folder, e); },
                    "selected resource path is not a file"},
                   {"a folder", [&](auto &mm, auto *e) { return mm.set_feature_resource_path("a", "f", "pack", folder, e); }, ""},
                   {"missing folder", [&](auto &mm, auto *e) {
                        return mm.set_feature_resource_path("a", "f", "pack", tmp.path() / "none", e);
                    }, "selected resource path is not a directory"},
                   {"empty", [&](auto &mm, auto *e) { return mm.set_feature_resource_path("a", "f", "disc", "", e); },
                    "resource path is empty"},
                   {"unknown", [&](auto &mm, auto *e) { return mm.set_feature_resource_path("a", "f", "x", file, e); },
                    "unknown feature resource"},
                   {"not UTF-8", [&](auto &mm, auto *e) {
                        // The byte 0xFF cannot occur in UTF-8. make_file runs first so that a
                        // missing file is not what the refusal is about. The path has to be text
                        // because it is later written to the TOML state file.
                        return mm.set_feature_resource_path("a", "f", "disc", make_file("bad\xff.bin"), e);
                    }, "resource path must be UTF-8 text without control characters"},
                   {"a line feed", [&](auto &mm, auto *e) {
                        return mm.set_feature_resource_path("a", "f", "disc", make_file("bad\n.bin"), e);
                    }, "resource path must be UTF-8 text without control characters"},
                   {"shared", [&](auto &mm, auto *e) { return mm.set_feature_resource_path("a", "f", "bios", file, e); }, ""},
                   {"generated", [&](auto &mm, auto *e) {
                        // A generated default is relative to the mods root, not to the package
                        // folder, and it may name something that does not exist yet: cache/packs
                        // is not created in this test.
                        return mm.set_generated_feature_resource_default("a", "f", "gen", "cache/packs", e);
                    }, ""},
                   {"generated ..", [&](auto &mm, auto *e) {
                        // This would come out as "x", still inside the root. It is refused all the
                        // same: a dot-dot part is not resolved first, and "./x" and "x/" are
                        // turned down in the same strict way.
                        return mm.set_generated_feature_resource_default("a", "f", "gen", "cache/../x", e);
                    }, "generated resource default must stay relative to mods root"},
                   {"generated .", [&](auto &mm, auto *e) {
                        return mm.set_generated_feature_resource_default("a", "f", "gen", "./x", e);
                    }, "generated resource default must stay relative to mods root"},
                   {"generated trailing slash", [&](auto &mm, auto *e) {
                        return mm.set_generated_feature_resource_default("a", "f", "gen", "x/", e);
                    }, "generated resource default must stay relative to mods root"},
                   {"generated absolute", [&](auto &mm, auto *e) {
                        // An absolute path is caught by a different check from the dotted ones,
                        // hence the other message.
                        return mm.set_generated_feature_resource_default("a", "f", "gen", "/abs", e);
                    }, "invalid generated resource default"},
                   {"generated shared", [&](auto &mm, auto *e) {
                        // The path "x" has an acceptable form. The refusal comes from the
                        // resource: bios is a shared input, so it takes its path from a binding
                        // and not from a generated default.
                        return mm.set_generated_feature_resource_default("a", "f", "bios", "x", e);
                    }, "invalid generated resource default"},
               });
    EXPECT_EQ(m.feature_resource_path("a", "f", "disc"), file);
    EXPECT_EQ(m.feature_resource_path("a", "f", "pack"), folder);
    EXPECT_EQ(m.feature_resource_path("b", "g", "bios"), file); // bound through a
    // No path was chosen for own, so its manifest default applies, resolved against the folder of
    // the package version.
    EXPECT_EQ(m.feature_resource_path("a", "f", "own"), dir_a / "data/own.bin");
    EXPECT_EQ(m.feature_resource_path("a", "f", "out"), fs::path()); // the link leaves the package
    EXPECT_EQ(m.feature_resource_path("a", "f", "gen"), fs::absolute(root() / "cache/packs"));
    // An unknown package gives an empty path instead of an error, so callers have to test for
    // empty.
    EXPECT_EQ(m.feature_resource_path("nobody", "f", "disc"), fs::path());

    // Saved under [sources], not under the feature.
    std::string error;
    ASSERT_TRUE(m.save_state(&error)) << error;
    std::ifstream in(root() / "state.toml");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The expected text uses the path unescaped, which holds as long as the temporary folder's
    // name has no quote or backslash in it.
    EXPECT_NE(text.find("[sources]\n\"bios\" = \"" + file.string() + "\"\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"bios\" = \"" + file.string() + "\"\n[feature"), std::string::npos);

    // Unbound: the first package in id order with a stored selection and a
    // path wins; packages without a selection are skipped.
    m.shared_sources.clear();
    // With the binding cleared and a's own selection gone, a's bios can come just from b. The path
    // given to b does not exist; a stored path is handed back as it is.
    m.selections.erase("a");
    m.selections["b"].features["g"].resources["bios"] = "/b/bios.bin";
    EXPECT_EQ(m.feature_resource_path("a", "f", "bios"), "/b/bios.bin");
}

class ModRemoval : public ModSelectionTest {
protected:
    // Puts the real rename back even when an ASSERT ends a test early. The operations table
    // outlives a single test, so a stub left in it would break later removals.
    void TearDown() override { mod_file_ops().rename_noreplace = mod_rename_noreplace; }
};

TEST_F(ModRemoval, RefusalsInOrderAndWhatARemovalLeaves) {
    // app depends on lib under "*"; req's feature needs helper/h.
    add("app", "1.0.0", "[[dependency]]\nid = \"lib\"\nversion = \"*\"\n" + feature("f", true));
    // The selection is pinned to 1.0.0 below, so 2.0.0 is installed but not active. It is then
    // app's "*" dependency that holds it, and not its own use.
    add("lib", "1.0.0", feature("f"));
    add("lib", "2.0.0", feature("f"));
    add("req", "1.0.0", feature("r", true) +
                            "[[requirement]]\nfeature = \"r\"\npackage = \"helper\"\nrequires_feature = \"h\"\n");
    add("helper", "1.0.0", feature("h"));
    add("old", "1.0.0", feature("f"));
    const fs::path old2 = add("old", "2.0.0", feature("f"));
    // The last argument puts this version under the bundled folder instead of installed, which is
    // what makes its removal a refusal of its own kind.
    add("base", "1.0.0", feature("f"), "bundled");
    ModPackageManager m = scanned();
    m.selections["lib"].version = "1.0.0";
    // The fields are enabled, enabled_set, values and resources, in that order.
    m.selections["lib"].features["f"] = {true, true, {}, {}};

    // The cases pin the order of the checks. app is active without any selection because f is on
    // by default. lib 7.0.0 does not exist, yet the dependency is reported first; old 7.0.0 has
    // nothing depending on it and gets "not installed".
    run_ops(m, {
                   {"active", [](auto &mm, auto *e) { return mm.remove_version("app", "1.0.0", e); },
                    "cannot remove an active package version"},
                   {"required by P/F", [](auto &mm, auto *e) { return mm.remove_version("helper", "1.0.0", e); },
                    "cannot remove a version required by req/r"},
                   {"depended on under *", [](auto &mm, auto *e) { return mm.remove_version("lib", "2.0.0", e); },
                    "cannot remove a version required by app"},
                   {"not installed but depended on", [](auto &mm, auto *e) { return mm.remove_version("lib", "7.0.0", e); },
                    "cannot remove a version required by app"},
                   {"not installed", [](auto &mm, auto *e) { return mm.remove_version("old", "7.0.0", e); },
                    "package version is not installed"},
                   {"bundled", [](auto &mm, auto *e) { return mm.remove_version("base", "1.0.0", e); },
                    "cannot remove a bundled package; it ships with the game"},
               });
    EXPECT_TRUE(fs::exists(root() / "bundled" / "base" / "1.0.0" / "manifest.toml"));

    // A failed rename-aside changes nothing.
    mod_file_ops().rename_noreplace = [](const fs::path &, const fs::path &) { return EXDEV; };
    std::string error;
    EXPECT_FALSE(m.remove_version("old", "2.0.0", &error));
    // The stub returns the error code as its result and does not set errno, so the message must be
    // built from the returned value.
    EXPECT_EQ(error, std::string("cannot remove package version: ") + std::strerror(EXDEV));
    // Disk and catalog must agree after the failure: the manifest is still in place and both
    // versions are still listed.
    EXPECT_TRUE(fs::exists(old2 / "manifest.toml"));
    EXPECT_EQ(m.catalog["old"].size(), 2u);
    mod_file_ops().rename_noreplace = mod_rename_noreplace;

    // The selected version goes: the selection falls to the newest left, and
    // plans are still made.
    m.selections["old"].version = "2.0.0";
    ASSERT_TRUE(m.remove_version("old", "2.0.0", &error)) << error;
    EXPECT_FALSE(fs::exists(old2));
    EXPECT_EQ(m.catalog["old"].size(), 1u);
    // An empty version means that nothing is pinned, so the lookup falls to the newest version
    // left, here 1.0.0. Keeping "2.0.0" would point the selection at a version that no longer
    // exists.
    EXPECT_EQ(m.selections["old"].version, "");
    EXPECT_EQ(m.selected_package("old")->version, "1.0.0");
    EXPECT_TRUE(m.resolve("SLUS-00001", "", "").ok);

    // The last version takes the id with it; the id folder stays.
    ASSERT_TRUE(m.remove_version("old", "1.0.0", &error)) << error;
    // count is used because operator[] would insert the missing id and hide what is being checked.
    EXPECT_EQ(m.catalog.count("old"), 0u);
    EXPECT_TRUE(fs::is_directory(root() / "installed" / "old"));
    // Versions are renamed into the trash and then deleted there. An empty trash folder shows that
    // both removals ran to the end.
    EXPECT_TRUE(fs::is_empty(m.trash_root()));

    // With app off, lib 2.0.0 may go.
    m.selections["app"].features["f"] = {false, true, {}, {}};
    // f is on by default in app, so switching it off takes enabled = false together with
    // enabled_set = true. app is then inactive and its dependency no longer holds lib. The
    // selected lib is 1.0.0, so 2.0.0 is not active either.
    EXPECT_TRUE(m.remove_version("lib", "2.0.0", &error)) << error;
}

TEST_F(ModRemoval, ScanDeletesLeftoverTrash) {
    add("p", "1.0.0", feature("f"));
    ModPackageManager m = scanned();
    // A half-deleted version left in the trash is never listed and goes.
    const fs::path left = m.trash_root() / "p-0.9.0-0";
    // The subfolder makes the leftover a real tree, so the cleanup has to delete recursively.
    fs::create_directories(left / "sub");
    // This text is not valid TOML. If the scan read the trash as packages, it would turn up in
    // scan_problems, which must stay empty.
    std::ofstream(left / "manifest.toml") << "broken";
    ASSERT_TRUE(m.scan());
    // The scan removes the trash folder itself, whereas remove_version leaves it in place and
    // empty.
    EXPECT_FALSE(fs::exists(m.trash_root()));
    EXPECT_EQ(m.catalog.size(), 1u);
    EXPECT_TRUE(m.scan_problems.empty());
}

} // namespace
