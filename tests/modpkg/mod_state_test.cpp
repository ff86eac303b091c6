// The selection state file: the exact text a save writes, what a load keeps
// and refuses, values that must survive a round trip, and the saves that
// must not destroy what is on disk.
#include <fstream>
#include <string>

#include "modpkg/manifest_fixture.h"

using namespace QuorvalenV4;
namespace fs = std::filesystem;

namespace {

using namespace modtest;

class ModStateTest : public qvtest::TempDirTest {
protected:
    fs::path root() const { return tmp.path() / "mods"; }
    fs::path state() const { return root() / "state.toml"; }
    // Reads in binary so that the comparison covers the exact bytes, line ends included. A failed
    // save is recorded but does not stop the test, so the caller still compares whatever text is
    // there.
    std::string saved(const ModPackageManager &m) {
        std::string error;
        EXPECT_TRUE(m.save_state(&error)) << error;
        std::ifstream in(state(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Writes the file directly, past save_state, so a load can be given text that a save would not
    // produce. The folder is made first because the fixture does not create the mods root.
    void put_state(const std::string &text) {
        fs::create_directories(root());
        std::ofstream(state(), std::ios::binary) << text;
    }
};

TEST_F(ModStateTest, LegacyPackageExampleIsEightLines) {
    write_version(root() / "installed", "demo", "1.0.0");
    ModPackageManager m(root());
    ASSERT_TRUE(m.scan());
    m.selections["demo"].enabled = true;
    m.selections["demo"].version = "1.0.0";
    m.selections["demo"].values["speed"] = "2";
    // Option values are written as quoted strings even when they look like numbers. Sections with
    // nothing in them, such as quick_mods and sources, are left out altogether.
    EXPECT_EQ(saved(m), "format_version = 2\n"
                        "\n"
                        "[[package]]\n"
                        "id = \"demo\"\n"
                        "version = \"1.0.0\"\n"
                        "enabled = true\n"
                        "[package.values]\n"
                        "\"speed\" = \"2\"\n");
}

TEST_F(ModStateTest, EverySectionInOrder) {
    write_version(root() / "installed", "feat", "1.0.0",
                  "[[feature]]\nid = \"on\"\nname = \"On\"\ndefault_enabled = true\n"
                  "[[feature]]\nid = \"off\"\nname = \"Off\"\n");
    ModPackageManager m(root());
    ASSERT_TRUE(m.scan());
    // Entries come out in key order, not in the order they were added: "feat/off" precedes
    // "feat/on" in the text below.
    m.quick_mods["feat/on"] = true;
    m.quick_mods["feat/off"] = false;
    m.shared_sources["bios"] = "/data/bios.bin";
    ModSelection &feat = m.selections["feat"];
    feat.enabled = true; // a feature-style package has no package-level switch
    feat.values["ignored"] = "1";
    // enabled_set is false, so the stored enabled = false does not count as a choice. The manifest
    // default is in force, and the save writes enabled = true for this feature.
    feat.features["on"] = {false, false, {{"level", "3"}}, {{"disc", "/discs/a.cue"}}};
    feat.features["off"] = {true, true, {}, {}};
    // This package is not installed, so there is no manifest to consult. Its switch, values and
    // feature entry are written as stored, including a false that was not explicitly set.
    ModSelection &gone = m.selections["gone"];
    gone.version = "2.0.0";
    gone.enabled = true;
    gone.values["mode"] = "fast";
    gone.features["x"] = {false, false, {}, {}};
    // Packages come before features, each sorted by id. feat's entry shrinks to its id: the
    // version is empty, and the switch and values do not apply to a feature-style package.
    EXPECT_EQ(saved(m), "format_version = 2\n"
                        "\n[quick_mods]\n\"feat/off\" = false\n\"feat/on\" = true\n"
                        "\n[sources]\n\"bios\" = \"/data/bios.bin\"\n"
                        "\n[[package]]\nid = \"feat\"\n"
                        "\n[[package]]\nid = \"gone\"\nversion = \"2.0.0\"\nenabled = true\n"
                        "[package.values]\n\"mode\" = \"fast\"\n"
                        "\n[[feature]]\npackage_id = \"feat\"\nid = \"off\"\nenabled = true\n"
                        "\n[[feature]]\npackage_id = \"feat\"\nid = \"on\"\nenabled = true\n"
                        "[feature.values]\n\"level\" = \"3\"\n"
                        "[feature.resources]\n\"disc\" = \"/discs/a.cue\"\n"
                        "\n[[feature]]\npackage_id = \"gone\"\nid = \"x\"\nenabled = false\n");
    EXPECT_EQ(m.dormant_selections(), std::vector<std::string>{"gone"});

    // Read back: features are fixed at what was written; the dormant package
    // keeps its switch and values.
    ModPackageManager back(root());
    // This manager has not scanned, so loading must work without a catalog, keeping entries for
    // packages it knows nothing about.
    ASSERT_TRUE(back.load_state());
    EXPECT_TRUE(back.selections.at("feat").features.at("on").enabled);
    // The round trip is not an exact copy: enabled_set was false before the save and is true now.
    // A later change of the manifest default no longer reaches this feature.
    EXPECT_TRUE(back.selections.at("feat").features.at("on").enabled_set);
    EXPECT_EQ(back.selections.at("feat").features.at("on").resources.at("disc"), "/discs/a.cue");
    EXPECT_TRUE(back.selections.at("gone").enabled);
    EXPECT_EQ(back.selections.at("gone").values.at("mode"), "fast");
    EXPECT_EQ(back.selections.at("gone").version, "2.0.0");
    EXPECT_EQ(back.quick_mods, m.quick_mods);
    EXPECT_EQ(back.shared_sources.at("bios"), "/data/bios.bin");
}

TEST_F(ModStateTest, HostileValuesRoundTrip) {
    // "ctl\x01" and "byte" are separate literals because a hex escape takes in every hex digit
    // after it, and the b would be swallowed. The text with a literal backslash before u0041 must
    // not come back as the letter A.
    const std::string values[] = {
        "quote \" here", "back\\slash", "line\nfeed", "carriage\rreturn", "ctl\x01" "byte",
        "del\x7f", "tab\tbed", "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88", "\\u0041 stays text", "",
    };
    ModPackageManager m(root());
    int i = 0;
    for (const auto &v : values) {
        // The dot makes quoting of keys matter: a bare opt.key0 would be read in TOML as key0
        // inside a table opt.
        std::string key = "opt.key" + std::to_string(i++);
        m.selections["pkg"].values[key] = v;
        m.selections["pkg"].features["f"].values[key] = v;
        m.selections["pkg"].features["f"].enabled_set = true;
    }
    m.selections["pkg"].version = "1.0.0-rc\n2";
    // Keys need the same escaping as values, so a control character goes into one here.
    m.quick_mods["pkg/\x01"] = true;
    saved(m);
    ModPackageManager back(root());
    std::string error;
    ASSERT_TRUE(back.load_state(&error)) << error;
    EXPECT_EQ(back.selections.at("pkg").values, m.selections.at("pkg").values);
    EXPECT_EQ(back.selections.at("pkg").features.at("f").values, m.selections.at("pkg").features.at("f").values);
    EXPECT_EQ(back.selections.at("pkg").version, "1.0.0-rc\n2");
    EXPECT_EQ(back.quick_mods, m.quick_mods);
    EXPECT_EQ(quote_toml("a\x01\tb"), "\"a\\u0001\tb\"");
}

TEST_F(ModStateTest, LoadKeepsWhatItCanAndRefusesTheRest) {
    ModPackageManager m(root());
    // A missing state file counts as an empty state, not as a failure; otherwise a first start
    // could not load.
    EXPECT_TRUE(m.load_state());
    EXPECT_TRUE(m.selections.empty());

    // Wrong types here are dropped one by one without failing the load: "yes" is not a boolean, 3
    // is not a version string and 1 is not a quick switch. Scalar option values are turned into
    // text instead, so 3 becomes "3" and true becomes "true".
    put_state("format_version = 1\n[[package]]\nid = \"a\"\nenabled = \"yes\"\nversion = 3\n"
              "values = { n = 3, b = true, s = \"fast\" }\n"
              "[[package]]\nid = \"b\"\nenabled = true\n"
              "[[package]]\nid = \"b\"\nversion = \"2.0.0\"\n"
              "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n"
              "[quick_mods]\n\"a/f\" = 1\n\"a/g\" = false\n");
    std::string error;
    ASSERT_TRUE(m.load_state(&error)) << error;
    const ModSelection &a = m.selections.at("a");
    EXPECT_FALSE(a.enabled);
    EXPECT_EQ(a.version, "");
    EXPECT_EQ(a.values, (std::map<std::string, std::string>{{"b", "true"}, {"n", "3"}, {"s", "fast"}}));
    EXPECT_TRUE(a.features.empty()); // version 1 has no feature entries
    EXPECT_FALSE(m.selections.at("b").enabled); // the later entry wins whole
    EXPECT_EQ(m.selections.at("b").version, "2.0.0");
    EXPECT_EQ(m.quick_mods, (std::map<std::string, bool>{{"a/g", false}}));

    // No [[package]] entry exists for "new"; the feature entry alone has to create the selection.
    // An explicit false still counts as a set choice.
    put_state("format_version = 2\n[[feature]]\npackage_id = \"new\"\nid = \"f\"\nenabled = false\n");
    ASSERT_TRUE(m.load_state(&error)) << error;
    EXPECT_EQ(m.selections.at("new").version, "");
    EXPECT_TRUE(m.selections.at("new").features.at("f").enabled_set);

    const std::string prefix = state().string() + ": ";
    // Versions 0 and 3 sit just outside the accepted 1 and 2. The id cases use a capital letter as
    // the smallest invalid change. Unlike the dropped values above, each of these must fail the
    // whole load with exactly this reason after the file's path.
    const Case cases[] = {
        {"version 0", "format_version = 0\n", "unsupported state format_version"},
        {"version 3", "format_version = 3\n", "unsupported state format_version"},
        {"bad source", "format_version = 2\n[sources]\nBios = \"x\"\n", "invalid shared source binding"},
        {"source not a string", "format_version = 2\n[sources]\nbios = 1\n", "invalid shared source binding"},
        {"bad package id", "format_version = 2\n[[package]]\nid = \"A\"\n", "invalid state package id"},
        {"float value", "format_version = 2\n[[package]]\nid = \"a\"\nvalues = { x = 1.5 }\n",
         "state option values must be scalar"},
        {"bad feature id", "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"F\"\nenabled = true\n",
         "invalid state feature identity"},
        {"feature array value",
         "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nvalues = { x = [1] }\n",
         "state feature option values must be scalar"},
        {"bad resource id",
         "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nresources = { X = \"p\" }\n",
         "invalid state feature resource id"},
        {"resource not a string",
         "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nresources = { x = 1 }\n",
         "state feature resource paths must be strings"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        put_state(c.text);
        EXPECT_FALSE(m.load_state(&error));
        EXPECT_EQ(error, prefix + c.reason);
    }
    // These messages contain wording from the TOML library, so a fragment is matched instead of
    // the full text. A feature entry must have enabled, whereas package b above loaded without it.
    const std::pair<std::string, std::string> library[] = {
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\n", "key \"enabled\" not found"},
        {"[[package]]\nid = \"a\"\n", "key \"format_version\" not found"},
        {"format_version = 2\npackage = 1\n", "bad_cast"},
        {"format_version = = 2\n", ""},
    };
    for (const auto &[text, fragment] : library) {
        put_state(text);
        EXPECT_FALSE(m.load_state(&error));
        // Whatever the library says, the message must still begin with the path of the state file.
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
        EXPECT_NE(error.find(fragment), std::string::npos) << error;
    }
}

TEST_F(ModStateTest, SavesNeverDestroyWhatIsOnDisk) {
    // A state file that failed to load is not overwritten until a load succeeds.
    put_state("format_version = 9\n");
    ModPackageManager m(root());
    EXPECT_FALSE(m.load_state());
    // Gives the manager something new to save, so the refusal cannot be explained by there being
    // nothing to write.
    m.selections["a"].enabled = true;
    std::string error;
    EXPECT_FALSE(m.save_state(&error));
    EXPECT_EQ(error, "state was not loaded; not overwriting it");
    std::ifstream kept(state());
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "format_version = 9\n");
    put_state("format_version = 2\n");
    // A successful load lifts the block that the failed one set, and the same manager may then
    // save again.
    ASSERT_TRUE(m.load_state());
    EXPECT_TRUE(m.save_state(&error)) << error;

    // Too large a file is refused before it is parsed.
    put_state("format_version = 2\n#" + std::string(16u << 20, 'x') + "\n");
    // The padding is 16 << 20 = 16,777,216 characters inside a TOML comment. The file is otherwise
    // valid, so its size is the one reason to refuse it.
    EXPECT_FALSE(m.load_state(&error));
    EXPECT_EQ(error, state().string() + ": state file is too large");

    // A folder in the way: the publish step fails and the folder stays.
    ModPackageManager other(tmp.path() / "blocked");
    fs::create_directories(tmp.path() / "blocked" / "state.toml");
    // This manager has made no load at all, and that does not block a save; the block comes from a
    // load that failed. The error is therefore about publishing.
    EXPECT_FALSE(other.save_state(&error));
    EXPECT_EQ(error.rfind("cannot publish state: ", 0), 0u) << error;
    EXPECT_TRUE(fs::is_directory(tmp.path() / "blocked" / "state.toml"));
    // One entry, the folder itself: a failed publish must not leave its temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path() / "blocked"), fs::directory_iterator()), 1);

    // The mods root is made when missing; a file in its way is reported.
    std::ofstream(tmp.path() / "file") << "x";
    // The parent of this root is a plain file, so the directory cannot be created whatever rights
    // the test has.
    ModPackageManager under_file(tmp.path() / "file" / "mods");
    EXPECT_FALSE(under_file.save_state(&error));
    EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;
}

} // namespace
