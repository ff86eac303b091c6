// The package catalogue on temporary mods roots: what a scan takes and
// reports, which version a selection chooses, and the migration of the
// legacy "packages" folder.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "modpkg/manifest_fixture.h"

using namespace QuorvalenV4;
namespace fs = std::filesystem;

namespace {

using namespace modtest;

// The path helpers only compose paths below the temporary directory and create nothing on disk.
// Each test therefore decides, by what it writes before the first scan, which of the three roots
// exist.
class ModCatalogTest : public qvtest::TempDirTest {
protected:
    fs::path root() const { return tmp.path() / "mods"; }
    fs::path bundled() const { return root() / "bundled"; }
    fs::path installed() const { return root() / "installed"; }
    fs::path legacy() const { return root() / "packages"; }
    // A scan that fails is recorded with EXPECT, because ASSERT cannot be used in a function that
    // returns a value; the test then goes on with the manager it gets. Trouble with single
    // packages does not fail the scan, it lands in scan_problems.
    ModPackageManager scanned() {
        ModPackageManager m(root());
        std::string error;
        EXPECT_TRUE(m.scan(&error)) << error;
        return m;
    }
    // An id that is not in the catalogue gives an empty list, so a test can compare against the
    // expected versions without first checking that the package is there.
    static std::vector<std::string> versions_of(const ModPackageManager &m, const std::string &id) {
        std::vector<std::string> out;
        auto it = m.catalog.find(id);
        if (it != m.catalog.end())
            for (const auto &[version, package] : it->second) out.push_back(version);
        return out;
    }
};

TEST_F(ModCatalogTest, ScanTakesMatchingPackagesAndReportsTheRest) {
    {
        // No package has been written yet at this point: an empty catalogue is a successful scan
        // and not a problem to report.
        ModPackageManager empty = scanned();
        EXPECT_TRUE(empty.catalog.empty());
        EXPECT_TRUE(empty.scan_problems.empty());
    }
    write_version(bundled(), "shared", "1.0.0", "description = \"bundled\"\n");
    // The same id and version stands in both roots, and the installed copy has to win. The two
    // descriptions differ only so that the winner can be told apart below.
    write_version(installed(), "shared", "1.0.0", "description = \"installed\"\n");
    // This version exists in the bundled root alone. It must stay in the catalogue beside the
    // installed 1.0.0, since an installed copy hides one version and not the whole id.
    write_version(bundled(), "shared", "0.9.0");
    // The folder is Foo and the manifest says foo: a difference in case alone is already a
    // mismatch. The next package has the right id, but its folder says 2.0.0 and its manifest
    // 2.0.1.
    write_version(installed(), "Foo", "1.0.0", "", "foo");
    write_version(installed(), "bar", "2.0.0", "", "", "2.0.1");
    auto broken = write_version(installed(), "broken", "1.0.0");
    // Opening the stream truncates the good manifest, and the temporary closes it at the end of
    // the statement, so the scan reads the broken text in full.
    std::ofstream(broken / "manifest.toml") << "this is not toml";
    write_version(installed(), "dev", "1.0.0");
    {
        // Only developer-channel features: left out without a word.
        auto dir = installed() / "devonly" / "1.0.0";
        fs::create_directories(dir);
        std::ofstream(dir / "manifest.toml") << "format_version = 1\nid = \"devonly\"\nversion = \"1.0.0\"\n"
                                                "name = \"D\"\nchannel = \"developer\"\n"
                                             << kTarget;
    }
    // A version folder without a manifest, and loose files at the root or inside an id folder, are
    // passed over silently. They would otherwise raise the count of three problems checked below.
    fs::create_directories(installed() / "nomanifest" / "1.0.0");
    std::ofstream(installed() / "stray.txt") << "x";
    std::ofstream(installed() / "dev" / "note.txt") << "x";

    ModPackageManager m = scanned();
    EXPECT_EQ(versions_of(m, "shared"), (std::vector<std::string>{"0.9.0", "1.0.0"}));
    const auto &winner = *m.catalog.at("shared").at("1.0.0");
    EXPECT_EQ(winner.origin, ModPackageOrigin::installed);
    EXPECT_EQ(winner.description, "installed");
    EXPECT_EQ(winner.path, installed() / "shared" / "1.0.0");
    EXPECT_EQ(m.catalog.at("shared").at("0.9.0")->origin, ModPackageOrigin::bundled);
    // The counts cannot be negative, so one sum of zero proves that all six are missing. Using
    // count also adds no empty entry to the catalogue, which operator[] would do.
    EXPECT_EQ(m.catalog.count("foo") + m.catalog.count("Foo") + m.catalog.count("bar") + m.catalog.count("broken") +
                  m.catalog.count("devonly") + m.catalog.count("nomanifest"),
              0u);
    EXPECT_EQ(versions_of(m, "dev"), std::vector<std::string>{"1.0.0"});

    std::vector<std::string> problems = m.scan_problems;
    // Sorting a copy keeps the test free of the order in which folders are visited. The capital F
    // of Foo sorts before the lower-case b, and bar comes before broken, which gives the indexes
    // used below.
    std::sort(problems.begin(), problems.end());
    ASSERT_EQ(problems.size(), 3u);
    const std::string bar = (installed() / "bar" / "2.0.0" / "manifest.toml").string();
    const std::string foo = (installed() / "Foo" / "1.0.0" / "manifest.toml").string();
    const std::string bad = (broken / "manifest.toml").string();
    EXPECT_EQ(problems[0], foo + ": package path does not match manifest id/version");
    EXPECT_EQ(problems[1], bar + ": package path does not match manifest id/version");
    // Finding the prefix at position 0 with rfind is a starts-with test. What follows the path is
    // the parser's own wording, so only the path is pinned.
    EXPECT_EQ(problems[2].rfind(bad + ": ", 0), 0u) << problems[2];
    EXPECT_NE(problems[2].rfind(bad + ": " + bad + ": ", 0), 0u) << "the path is given once";

    // Excluded ids are left out; a rescan rebuilds the problem list.
    m.excluded_package_ids = {"dev"};
    ASSERT_TRUE(m.scan());
    EXPECT_EQ(m.catalog.count("dev"), 0u);
    // The same three problems are found again. Six here would mean that the second scan had added
    // to the first list instead of replacing it.
    EXPECT_EQ(m.scan_problems.size(), 3u);
}

TEST_F(ModCatalogTest, SelectedVersionAndRescans) {
    // Version parts compare as numbers: 1.10.0 beats 1.9.9 because 10 is greater than 9, although
    // as text it would sort first.
    for (const char *v : {"1.2.0", "1.10.0", "1.9.9"}) write_version(installed(), "a", v);
    // A release ranks above its own pre-releases, so 1.0.0 has to win over both beta and rc.1 with
    // no selection stored.
    for (const char *v : {"1.0.0-beta", "1.0.0", "1.0.0-rc.1"}) write_version(installed(), "b", v);
    ModPackageManager m = scanned();
    ASSERT_NE(m.selected_package("a"), nullptr);
    EXPECT_EQ(m.selected_package("a")->version, "1.10.0");
    EXPECT_EQ(m.selected_package("b")->version, "1.0.0");
    EXPECT_EQ(m.selected_package("none"), nullptr);
    m.selections["a"].version = "1.9.9";
    EXPECT_EQ(m.selected_package("a")->version, "1.9.9");
    // A selected version that is not in the catalogue gives null. There is no fall back to 1.10.0,
    // so callers have to handle a selection that points at nothing.
    m.selections["a"].version = "2.0.0";
    EXPECT_EQ(m.selected_package("a"), nullptr);

    // A plan's hold on a package outlives a rescan that drops it.
    std::shared_ptr<const ModPackage> held = m.catalog.at("b").at("1.0.0");
    // held shares ownership of the package, so the rescan can drop its own pointer without ending
    // the object's life. A plain reference into the catalogue would dangle after the next scan.
    fs::remove_all(installed() / "b");
    ASSERT_TRUE(m.scan());
    EXPECT_EQ(m.catalog.count("b"), 0u);
    EXPECT_EQ(held->id, "b");

    // These entries, and the selection of a made above, are there to show what a change of root
    // clears: the catalogue, the selections and the shared sources go, while quick_mods stays.
    m.quick_mods["a/x"] = true;
    m.shared_sources["bios"] = "/x";
    m.set_root(tmp.path() / "other");
    EXPECT_TRUE(m.catalog.empty());
    EXPECT_TRUE(m.selections.empty());
    EXPECT_TRUE(m.shared_sources.empty());
    EXPECT_EQ(m.quick_mods.size(), 1u);
}

TEST_F(ModCatalogTest, LegacyVersionsMoveIntoInstalled) {
    auto a = write_version(legacy(), "a", "1.0.0");
    std::ofstream(a / "data.bin") << "payload";
    std::ofstream(legacy() / "loose.txt") << "x";
    std::ofstream(legacy() / "a" / "loose.txt") << "x";
    ModPackageManager m = scanned();
    EXPECT_FALSE(fs::exists(legacy()));
    std::ifstream moved(installed() / "a" / "1.0.0" / "data.bin");
    // The braces stand for the end iterator, so the whole file is read byte for byte. Had the file
    // not moved, the string would be empty and the comparison would fail.
    std::string content((std::istreambuf_iterator<char>(moved)), {});
    EXPECT_EQ(content, "payload");
    ASSERT_EQ(versions_of(m, "a"), std::vector<std::string>{"1.0.0"});
    EXPECT_EQ(m.catalog.at("a").at("1.0.0")->origin, ModPackageOrigin::installed);
    // Stray files beside the id and version folders are no package, but
    // they are the user's: kept aside, not deleted with the old root.
    const fs::path kept = root() / "packages.kept";
    // Both loose files are covered by one message that names the old root, the new one and the
    // folder where the rest was kept.
    EXPECT_EQ(m.scan_problems, std::vector<std::string>{legacy().string() + ": what was not migrated to " +
                                                        installed().string() + " was kept in " + kept.string()});
    EXPECT_TRUE(fs::is_regular_file(kept / "loose.txt"));
    EXPECT_TRUE(fs::is_regular_file(kept / "a" / "loose.txt"));
}

TEST_F(ModCatalogTest, ALegacyCopyHoldingMoreThanTheInstalledOneIsKeptAside) {
    // The same bytes as the installed copy: dropped.
    write_version(legacy(), "same", "1.0.0");
    write_version(installed(), "same", "1.0.0");
    // Files the installed copy lacks, or holds otherwise: kept.
    std::ofstream(write_version(legacy(), "more", "1.0.0") / "save.dat") << "mine";
    write_version(installed(), "more", "1.0.0");
    // Both data.bin files are three bytes long, so sizes alone cannot tell them apart; the
    // migration has to compare contents to see that this legacy copy is different.
    std::ofstream(write_version(legacy(), "other", "2.0.0") / "data.bin") << "old";
    std::ofstream(write_version(installed(), "other", "2.0.0") / "data.bin") << "new";
    fs::create_directories(root() / "packages.kept"); // a name already taken
    ModPackageManager m = scanned();
    // The taken name is neither reused nor merged into: the next free one, with the suffix -2, is
    // chosen and reported.
    const fs::path kept = root() / "packages.kept-2";
    EXPECT_EQ(m.scan_problems, std::vector<std::string>{legacy().string() + ": what was not migrated to " +
                                                        installed().string() + " was kept in " + kept.string()});
    EXPECT_FALSE(fs::exists(legacy()));
    EXPECT_FALSE(fs::exists(kept / "same"));
    EXPECT_EQ(qvtest::read_file(kept / "more" / "1.0.0" / "save.dat"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(qvtest::read_file(kept / "other" / "2.0.0" / "data.bin"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // The two copies are not merged. The installed version stays as it was, and the extra file is
    // found only in the folder kept aside.
    EXPECT_FALSE(fs::exists(installed() / "more" / "1.0.0" / "save.dat"));
    EXPECT_EQ(versions_of(m, "more"), std::vector<std::string>{"1.0.0"});
}

TEST_F(ModCatalogTest, LegacyVersionsAreDroppedOnlyBesideCompleteCopies) {
    write_version(legacy(), "a", "1.0.0");
    write_version(bundled(), "a", "1.0.0", "description = \"bundled\"\n");
    write_version(legacy(), "b", "1.0.0");
    write_version(installed(), "b", "1.0.0", "description = \"kept\"\n");
    ModPackageManager m = scanned();
    EXPECT_FALSE(fs::exists(legacy()));
    // Their manifests differ from the copies in place, so they are kept aside.
    ASSERT_EQ(m.scan_problems.size(), 1u);
    EXPECT_TRUE(fs::exists(root() / "packages.kept" / "a" / "1.0.0" / "manifest.toml"));
    EXPECT_TRUE(fs::exists(root() / "packages.kept" / "b" / "1.0.0" / "manifest.toml"));
    EXPECT_EQ(m.catalog.at("b").at("1.0.0")->description, "kept");
    // The bundled copy already provides a 1.0.0, so the migration does not add an installed one
    // that would hide it.
    EXPECT_FALSE(fs::exists(installed() / "a"));

    // An empty leftover at the target is no copy: the legacy version stays.
    write_version(legacy(), "c", "1.0.0");
    // This folder has no manifest, so it does not count as a copy, yet it occupies the name that
    // the move needs. In d both copies exist but their manifest names another id, so neither is
    // accepted; together they make the count of 2 below.
    fs::create_directories(installed() / "c" / "1.0.0");
    write_version(legacy(), "d", "1.0.0", "", "other");
    write_version(installed(), "d", "1.0.0", "", "other");
    ModPackageManager again = scanned();
    EXPECT_TRUE(fs::exists(legacy() / "c" / "1.0.0" / "manifest.toml"));
    EXPECT_TRUE(fs::exists(legacy() / "d" / "1.0.0" / "manifest.toml"));
    // Only the first entry is pinned, because the scan that follows the migration may add problems
    // of its own, such as the mismatched installed d.
    ASSERT_FALSE(again.scan_problems.empty());
    EXPECT_EQ(again.scan_problems[0], legacy().string() + ": could not migrate 2 package version(s) to " +
                                          installed().string() + "; the old catalog was left in place");
}

TEST_F(ModCatalogTest, LegacyFileIsReportedAndKept) {
    fs::create_directories(root());
    std::ofstream(legacy()) << "not a folder";
    ModPackageManager m = scanned();
    ASSERT_EQ(m.scan_problems.size(), 1u);
    // A plain file has no versions to count, hence the 0, but the migration still failed and has
    // to say so.
    EXPECT_EQ(m.scan_problems[0], legacy().string() + ": could not migrate 0 package version(s) to " +
                                      installed().string() + "; the old catalog was left in place");
    EXPECT_TRUE(fs::is_regular_file(legacy()));
}

TEST_F(ModCatalogTest, LegacyCopyWhenRenameFails) {
    auto a = write_version(legacy(), "a", "1.0.0");
    fs::create_directories(a / "sub");
    std::ofstream(a / "sub" / "f.bin") << "bytes";
    // The link is relative and points at its neighbour. The copy must recreate it as a link with
    // the same text, neither following it nor rewriting it to an absolute path.
    fs::create_directory_symlink("sub", a / "link");
    // A move across file systems: the first rename of each version fails.
    mod_file_ops().rename_noreplace = [&](const fs::path &from, const fs::path &to) {
        // For packages/a/1.0.0 the grandparent is the legacy root, so only the move out of it
        // fails. Renames that start elsewhere go through, which lets the copying path finish its
        // work.
        if (from.parent_path().parent_path() == legacy()) return EXDEV;
        return mod_rename_noreplace(from, to);
    };
    ModPackageManager m = scanned();
    // The hook is shared state outside the fixture, so it is put back before the first check that
    // could end the test.
    mod_file_ops().rename_noreplace = mod_rename_noreplace;
    const fs::path target = installed() / "a" / "1.0.0";
    EXPECT_TRUE(m.scan_problems.empty());
    EXPECT_FALSE(fs::exists(legacy()));
    EXPECT_TRUE(fs::is_symlink(target / "link"));
    EXPECT_EQ(fs::read_symlink(target / "link"), "sub");
    EXPECT_TRUE(fs::is_regular_file(target / "sub" / "f.bin"));
    EXPECT_EQ(versions_of(m, "a"), std::vector<std::string>{"1.0.0"});
}

TEST_F(ModCatalogTest, FailedCopyLeavesNothingAtTheTarget) {
    write_version(legacy(), "a", "1.0.0");
    // Here every rename fails, so the fallback cannot put its finished copy in place either and
    // has to clean up after itself.
    mod_file_ops().rename_noreplace = [](const fs::path &, const fs::path &) { return EXDEV; };
    ModPackageManager m = scanned();
    mod_file_ops().rename_noreplace = mod_rename_noreplace;
    ASSERT_EQ(m.scan_problems.size(), 1u);
    EXPECT_NE(m.scan_problems[0].find("could not migrate 1 package version(s)"), std::string::npos);
    EXPECT_TRUE(fs::exists(legacy() / "a" / "1.0.0" / "manifest.toml"));
    EXPECT_TRUE(fs::is_empty(installed() / "a")); // no copy and no temporary left behind
    // The next scan, with renames working again, moves it.
    ModPackageManager later = scanned();
    EXPECT_TRUE(later.scan_problems.empty());
    EXPECT_EQ(versions_of(later, "a"), std::vector<std::string>{"1.0.0"});
}

// Run by hand for the figure: scan of 500 installed packages with 3
// features, 10 options and 20 patches each.
TEST_F(ModCatalogTest, DISABLED_ScanOf500Packages) {
    std::string body;
    for (int f = 0; f < 3; f++)
        body += "[[feature]]\nid = \"f" + std::to_string(f) + "\"\nname = \"F\"\n";
    for (int o = 0; o < 10; o++)
        body += "[[option]]\nfeature = \"f" + std::to_string(o % 3) + "\"\nid = \"o" + std::to_string(o) +
                "\"\nlabel = \"O\"\ntype = \"integer\"\nmin = 0\nmax = 255\ndefault = 1\n";
    // Taking p % 3 for both the feature and the option keeps each patch on an option of its own
    // feature: patch 4 belongs to f1 and reads o1. Addresses are 4 apart, the width of u32le, so
    // no two patches overlap.
    for (int p = 0; p < 20; p++)
        body += "[[patch]]\nfeature = \"f" + std::to_string(p % 3) + "\"\ntarget = \"main_exe\"\naddress = " +
                std::to_string(0x80010000 + 4 * p) + "\nexpected = \"00000000\"\nreplace_from = { option = \"o" +
                std::to_string(p % 3) + "\", encoding = \"u32le\" }\n";
    for (int i = 0; i < 500; i++) write_version(installed(), "pkg" + std::to_string(i), "1.0.0", body);
    // The manager is built directly, not through scanned(), so that the clock covers the scan
    // alone and not the writing of 500 packages.
    ModPackageManager m(root());
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(m.scan());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(m.catalog.size(), 500u);
    // The streamed text is evaluated only when the check fails, so indexing the first problem does
    // not touch an empty list.
    EXPECT_TRUE(m.scan_problems.empty()) << m.scan_problems[0];
    std::printf("scan of 500 packages: %.3f s\n", seconds);
}

} // namespace
