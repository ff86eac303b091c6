// Reading manifest.toml: package keys, targets, features, options,
// constraints, requirements and conditions, the format-version gates and the
// bounds that keep a hostile file from crashing the reader.
#include <chrono>
#include <string>

#include "modpkg/manifest_fixture.h"

using namespace QuorvalenV4;

namespace {

using namespace modtest;

// Runs a table of whole manifests through expect_reason, which takes the manifest text and the
// expected refusal; an empty reason means the manifest must load. Most cases start from the
// accepted "minimal legacy" text and spoil one thing, so the reason can be traced to that change.
// When adding a case, keep the rest valid, or an earlier check may answer instead.
TEST_F(ModManifest, PackageKeysTargetsAndFeatures) {
    const Case cases[] = {
        {"minimal legacy", manifest(1, "", ""), ""},
        {"version 0", manifest(0, "", ""), "unsupported format_version"},
        {"version 12", manifest(12, "", ""), "unsupported format_version"},
        {"version beyond 32 bits", manifest(1, "", "").replace(17, 1, "4294967297"),
         "unsupported format_version"},
        {"bad id", manifest(1, "", "").replace(manifest(1, "", "").find("demo"), 4, "Demo"),
         "invalid package id"},
        {"bad version", manifest(1, "", "").replace(manifest(1, "", "").find("1.0.0"), 5, "1.0"),
         "invalid semantic version"},
        {"control byte in version",
         manifest(1, "", "").replace(manifest(1, "", "").find("1.0.0"), 5, "1.0.0-a\\u0001"),
         "version must not contain control characters"},
        {"empty name", manifest(1, "", "").replace(manifest(1, "", "").find("\"Demo\""), 6, "\"\""),
         "package name is empty"},
        {"bad link url", manifest(1, "", "[[author_link]]\nname = \"x\"\nurl = \"ftp://a\"\n"),
         "author link URL must use http or https"},
        {"repeated link",
         manifest(1, "",
                  "[[author_link]]\nname = \"x\"\nurl = \"https://a\"\n"
                  "[[author_link]]\nname = \"x\"\nurl = \"https://b\"\n"),
         "empty or duplicate author link name"},
        {"bad source url", manifest(1, "source_url = \"file:///x\"", ""),
         "source URL must use http or https"},
        {"bare builtin resolver", manifest(1, "resolver = \"builtin:\"", ""), ""},
        {"bad resolver", manifest(1, "resolver = \"script\"", ""),
         "resolver must be declarative or builtin:<id>"},
        {"bad save mode", manifest(1, "save_compatibility = \"own\"", ""),
         "save_compatibility must be shared or isolated"},
        {"bad channel", manifest(1, "channel = \"beta\"", ""),
         "channel must be stable, experimental or developer"},
        {"no target", manifest(1, "", "", false), "package has no [[target]] entries"},
        {"empty game id", manifest(1, "", "[[target]]\ngame_id = \"\"\n"), "target game_id is empty"},
        {"bad dependency", manifest(1, "", "[[dependency]]\nid = \"A\"\n"), "invalid dependency id"},
        {"bad conflict", manifest(1, "conflicts = [\"ok\", \"No\"]", ""), "invalid conflict id"},
        {"empty feature array", manifest(1, "feature = []", ""), "package has no [[feature]] entries"},
        {"duplicate feature", featured(1, kMain), "invalid or duplicate feature id"},
        {"uppercase feature", featured(1, "[[feature]]\nid = \"Main2\"\nname = \"x\"\n"),
         "invalid or duplicate feature id"},
        {"empty feature name", featured(1, "[[feature]]\nid = \"b\"\nname = \"\"\n"),
         "feature name is empty"},
        {"vsync other than off", featured(11, "[[feature]]\nid = \"b\"\nname = \"B\"\nvsync = \"on\"\n"),
         "feature vsync must be \"off\""},
        {"bad feature channel",
         featured(6, "[[feature]]\nid = \"b\"\nname = \"B\"\nchannel = \"nightly\"\n"),
         "channel must be stable, experimental or developer"},
    };
    // SCOPED_TRACE puts the case name into a failure message; without it a failure would only
    // point at the shared line in this loop.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        expect_reason(c.text, c.reason);
    }
}

// Each gate pairs a manifest fragment with the first format version that admits it. The fragment
// has to be valid in itself, because the same text must load at that version.
TEST_F(ModManifest, FormatVersionGates) {
    // from is the lowest accepted version. Gates can be layered: a constraint of the ordered kind
    // passes from 3, while kind requires_feature is still refused at 3 and passes from 4, each
    // with its own message.
    struct Gate {
        const char *what;
        int from;
        std::string sections;
        std::string root_extra;
        std::string reason;
    } gates[] = {
        {"constraint", 3,
         std::string(kIntOptions) +
             "[[constraint]]\nfeature = \"main\"\nkind = \"ordered_integer\"\n"
             "direction = \"nondecreasing\"\noptions = [\"low\", \"high\"]\n",
         "", "constraints require format_version 3"},
        {"requires_feature", 4,
         "[[feature]]\nid = \"b\"\nname = \"B\"\n"
         "[[constraint]]\nfeature = \"main\"\nkind = \"requires_feature\"\nrequires_feature = \"b\"\n",
         "", "requires_feature constraints require format_version 4"},
        {"feature channel", 6, "[[feature]]\nid = \"b\"\nname = \"B\"\nchannel = \"stable\"\n", "",
         "per-feature channel requires format_version 6"},
        {"requirement", 7,
         "[[requirement]]\nfeature = \"main\"\npackage = \"other\"\nrequires_feature = \"x\"\n", "",
         "requirements require format_version 7"},
        {"prepare", 9, "", "prepare = \"maker\"",
         "media preparation requires format_version 9 and a valid provider id"},
        {"vsync", 11, "[[feature]]\nid = \"b\"\nname = \"B\"\nvsync = \"off\"\n", "",
         "feature vsync requires format_version 11"},
    };
    for (const auto &g : gates) {
        SCOPED_TRACE(g.what);
        // Testing both sides of the boundary pins it exactly. For the feature channel, version 5
        // must give the reason and version 6 must load; a gate set one too high or too low fails
        // one of the two calls.
        expect_reason(featured(g.from - 1, g.sections, g.root_extra), g.reason);
        expect_reason(featured(g.from, g.sections, g.root_extra), "");
    }
    // The prepare message covers two conditions. Version 11 satisfies the version half, so the
    // refusal here can come only from the provider id "Bad".
    expect_reason(featured(11, "", "prepare = \"Bad\""),
                  "media preparation requires format_version 9 and a valid provider id");
}

TEST_F(ModManifest, ReadingRulesAndRecordFacts) {
    // The range check comes only after the keys of the first steps were read.
    std::string no_name = manifest(12, "", "");
    // 14 is the length of the name line including its newline, so the whole line goes. The text
    // then has two faults, version 12 and no name, and the expected error shows which is met
    // first.
    no_name.erase(no_name.find("name = \"Demo\"\n"), 14);
    expect_library(no_name, "key \"name\" not found");
    // Lenient flag of the wrong type: false; optional text of the wrong type: error.
    ModPackage pkg;
    // The quoted "yes" is a string where a boolean belongs. The manifest must still load, with the
    // flag read as false.
    expect_reason(featured(1, "[[feature]]\nid = \"b\"\nname = \"B\"\ndefault_enabled = \"yes\"\n"), "",
                  &pkg);
    // ASSERT rather than EXPECT, because it ends the test on a mismatch and so guards the index
    // below from reaching past the vector.
    ASSERT_EQ(pkg.features.size(), 2u);
    EXPECT_FALSE(pkg.features[1].default_enabled);
    expect_library(manifest(1, "author = 5", ""), "bad_cast");

    // A manifest with no [[feature]] gets one implicit feature with id "legacy", which takes its
    // name and channel from the package. A source_url without a source name gets the label
    // "Project page". The same pkg held two features before, so a size of 1 also shows that a read
    // replaces the old contents.
    expect_reason(manifest(11, "source_url = \"https://x.org\"\nchannel = \"experimental\"", ""), "", &pkg);
    EXPECT_EQ(pkg.source_name, "Project page");
    EXPECT_EQ(pkg.format_version, 11);
    ASSERT_EQ(pkg.features.size(), 1u);
    EXPECT_EQ(pkg.features[0].id, "legacy");
    EXPECT_TRUE(pkg.features[0].implicit);
    EXPECT_EQ(pkg.features[0].name, "Demo");
    EXPECT_EQ(pkg.features[0].channel, ModChannel::experimental);
    // serial - 1 is the number of the file written last, so this check must stay ahead of any
    // further expect_reason call.
    EXPECT_EQ(pkg.path, tmp.file("pkg" + std::to_string(serial - 1)));

    // A dependency that gives no version is stored with "*".
    expect_reason(manifest(1, "", "[[dependency]]\nid = \"base\"\n"), "", &pkg);
    ASSERT_EQ(pkg.dependencies.size(), 1u);
    EXPECT_EQ(pkg.dependencies[0].version, "*");
}

TEST_F(ModManifest, Options) {
    // Opens an option "o" of feature main and leaves the type to the body. The body comes last, so
    // it can end with [[option.choice]] tables that attach to this option; calling it twice in one
    // manifest yields a duplicate id.
    auto option = [](const std::string &body) {
        return "[[option]]\nfeature = \"main\"\nid = \"o\"\nlabel = \"O\"\n" + body;
    };
    auto integer = [&](const std::string &range) { return option("type = \"integer\"\n" + range); };
    // The integer grid is counted from min, not from zero. With 0..10 step 3 the valid values are
    // 0, 3, 6 and 9, so 9 passes and 10 fails although it equals max. With min -7 and step 7, 0
    // lies 7 above min and passes, while 1 lies 8 above and fails. In the int64 case max - min is
    // 2^64 - 1, which a signed 64-bit subtraction cannot hold. The "later" case needs disabled_by
    // to be resolved after all options are known.
    const Case cases[] = {
        {"grid 0..10 step 3 default 9", featured(1, integer("min = 0\nmax = 10\nstep = 3\ndefault = 9\n")), ""},
        {"default 10 off the grid", featured(1, integer("min = 0\nmax = 10\nstep = 3\ndefault = 10\n")),
         "invalid integer bounds/default"},
        {"step 0", featured(1, integer("min = 0\nmax = 10\nstep = 0\ndefault = 0\n")),
         "invalid integer bounds/default"},
        {"negative minimum", featured(1, integer("min = -7\nmax = 7\nstep = 7\ndefault = 0\n")), ""},
        {"negative minimum off grid", featured(1, integer("min = -7\nmax = 7\nstep = 7\ndefault = 1\n")),
         "invalid integer bounds/default"},
        {"whole int64 range",
         featured(1, integer("min = -9223372036854775808\nmax = 9223372036854775807\ndefault = 0\n")), ""},
        {"min above max", featured(1, integer("min = 5\nmax = 4\ndefault = 5\n")),
         "invalid integer bounds/default"},
        {"boolean default other", featured(1, option("type = \"boolean\"\ndefault = \"yes\"\n")),
         "boolean default must be true or false"},
        {"undeclared choice",
         featured(1, option("type = \"choice\"\ndefault = \"c\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n")),
         "choice default is not declared"},
        {"control byte in choice",
         featured(1, option("type = \"choice\"\ndefault = \"a\"\n[[option.choice]]\nvalue = \"a\\n\"\nlabel = \"A\"\n")),
         "choice value must not contain control characters"},
        {"control byte in default",
         featured(1, option("type = \"boolean\"\ndefault = \"true\\u007f\"\n")),
         "option default must not contain control characters"},
        {"unknown type", featured(1, option("type = \"float\"\n")), "unknown option type"},
        {"unknown feature", featured(1, "[[option]]\nfeature = \"nope\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"),
         "option references unknown feature"},
        {"duplicate in one feature",
         featured(1, option("type = \"boolean\"\n") + option("type = \"boolean\"\n")),
         "invalid or duplicate option id"},
        {"disabled_by a later boolean",
         featured(1, option("type = \"boolean\"\ndisabled_by = \"later\"\n") +
                         "[[option]]\nfeature = \"main\"\nid = \"later\"\nlabel = \"L\"\ntype = \"boolean\"\n"),
         ""},
        {"disabled_by itself", featured(1, option("type = \"boolean\"\ndisabled_by = \"o\"\n")),
         "option disabled_by references itself"},
        {"disabled_by an integer",
         featured(1, std::string(kIntOptions) + option("type = \"boolean\"\ndisabled_by = \"low\"\n")),
         "option disabled_by must name a boolean option in the same feature"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        expect_reason(c.text, c.reason);
    }
    // Same id in two features; a TOML boolean default reads as its value.
    ModPackage pkg;
    // Option ids need to be unique only within their feature. The TOML boolean true and the string
    // "true" must both end up as the text "true".
    expect_reason(featured(1, "[[feature]]\nid = \"b\"\nname = \"B\"\n" + option("type = \"boolean\"\ndefault = true\n") +
                                  "[[option]]\nfeature = \"b\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\ndefault = \"true\"\n"),
                  "", &pkg);
    ASSERT_EQ(pkg.options.size(), 2u);
    EXPECT_EQ(pkg.options[0].default_value, "true");
    EXPECT_EQ(pkg.options[1].default_value, "true");
    expect_reason(featured(1, option("type = \"boolean\"\ndefault = false\n")), "", &pkg);
    EXPECT_EQ(pkg.options[0].default_value, "false");
    // Integer defaults are kept as text too, sign included, and a missing step becomes 1.
    expect_reason(featured(1, integer("min = -5\nmax = 5\ndefault = -3\n")), "", &pkg);
    EXPECT_EQ(pkg.options[0].default_value, "-3");
    EXPECT_EQ(pkg.options[0].step, 1);
}

TEST_F(ModManifest, ConstraintsAndRequirements) {
    // options is pasted in as raw TOML array text, so callers pass the brackets and quotes
    // themselves. The defaults of low and high satisfy nondecreasing but not nonincreasing, so
    // low's default is strictly below high's; changing kIntOptions can upset the cases that rely
    // on this.
    auto ordered = [](const std::string &options, const char *direction = "nondecreasing") {
        return std::string(kIntOptions) + "[[constraint]]\nfeature = \"main\"\nkind = \"ordered_integer\"\n" +
               "direction = \"" + direction + "\"\noptions = " + options + "\n";
    };
    const std::string b = "[[feature]]\nid = \"b\"\nname = \"B\"\n"
                          "[[option]]\nfeature = \"b\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"boolean\"\n";
    // The constraint table comes last, so keys in extra land in it. Adding a new table after it
    // would redirect them.
    auto requires_b = [&](const std::string &extra) {
        return b + "[[constraint]]\nfeature = \"main\"\nkind = \"requires_feature\"\nrequires_feature = \"b\"\n" + extra;
    };
    auto requirement = [](const std::string &body) { return "[[requirement]]\nfeature = \"main\"\n" + body; };
    // The smallest accepted requirement, with no version and no condition. Cases append a single
    // key to it.
    const std::string req_ok = "package = \"other\"\nrequires_feature = \"x\"\n";
    // Some cases fix the order of checks. An unknown kind at version 1 reports the version gate,
    // and an unknown feature is reported ahead of the unknown kind beside it. A requirement in a
    // manifest without [[feature]] is refused, so the implicit feature cannot own one.
    const Case cases[] = {
        {"ordered defaults hold", featured(3, ordered("[\"low\", \"high\"]")), ""},
        {"defaults break it", featured(3, ordered("[\"low\", \"high\"]", "nonincreasing")),
         "constraint defaults are invalid: Low must be greater than or equal to High"},
        {"one option", featured(3, ordered("[\"low\"]")), "ordered_integer requires at least two options"},
        {"repeated", featured(3, ordered("[\"low\", \"high\", \"low\"]")), "ordered_integer contains a duplicate option"},
        {"boolean option", featured(3, ordered("[\"low\", \"flag\"]")),
         "ordered_integer must reference same-feature integer options"},
        {"bad direction", featured(3, ordered("[\"low\", \"high\"]", "up")),
         "ordered_integer direction must be nondecreasing or nonincreasing"},
        {"unknown kind, old version", featured(1, "[[constraint]]\nfeature = \"main\"\nkind = \"x\"\n"),
         "constraints require format_version 3"},
        {"unknown kind", featured(11, "[[constraint]]\nfeature = \"main\"\nkind = \"x\"\n"), "unknown constraint kind"},
        {"unknown constraint feature", featured(3, "[[constraint]]\nfeature = \"zz\"\nkind = \"x\"\n"),
         "constraint references unknown feature"},
        {"half an option pair", featured(4, requires_b("requires_option = \"mode\"\n")),
         "requires_feature option constraint requires both requires_option and requires_value"},
        {"unknown required option", featured(4, requires_b("requires_option = \"zz\"\nrequires_value = \"true\"\n")),
         "requires_feature references unknown option"},
        {"bad required value", featured(4, requires_b("requires_option = \"mode\"\nrequires_value = \"1\"\n")),
         "requires_feature references invalid option value"},
        {"required value", featured(4, requires_b("requires_option = \"mode\"\nrequires_value = \"true\"\n")), ""},
        {"unknown required feature",
         featured(4, "[[constraint]]\nfeature = \"main\"\nkind = \"requires_feature\"\nrequires_feature = \"zz\"\n"),
         "requires_feature references unknown feature"},
        {"requirement in legacy", manifest(7, "", requirement(req_ok)),
         "requirements require explicit [[feature]] ownership"},
        {"requirement unknown key", featured(7, requirement(req_ok + "colour = \"red\"\n")),
         "requirement has unknown field: colour"},
        {"requirement own package", featured(7, requirement("package = \"demo\"\nrequires_feature = \"x\"\n")),
         "requirement names its own package; use a requires_feature [[constraint]] instead"},
        {"requirement bad id", featured(7, requirement("package = \"Other\"\nrequires_feature = \"x\"\n")),
         "requirement references an invalid id"},
        {"requirement empty version", featured(7, requirement(req_ok + "version = \"\"\n")),
         "requirement version is empty"},
        {"requirement unknown feature",
         featured(7, "[[requirement]]\nfeature = \"zz\"\n" + req_ok), "requirement references unknown feature"},
        {"half a condition", featured(7, std::string(kIntOptions) + requirement(req_ok + "when_option = \"low\"\n")),
         "requirement condition requires both when_option and when_value"},
        {"conflicting conditions",
         featured(7, std::string(kIntOptions) +
                         requirement(req_ok + "when_option = \"low\"\nwhen_value = \"2\"\nwhen = { low = \"3\" }\n")),
         "requirement has conflicting conditions for low"},
        {"condition on an unknown option",
         featured(7, requirement(req_ok + "when = { nope = \"1\" }\n")), "requirement references unknown option"},
        {"condition value off range",
         featured(7, std::string(kIntOptions) + requirement(req_ok + "when = { low = \"11\" }\n")),
         "requirement condition has invalid option value"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        expect_reason(c.text, c.reason);
    }
    ModPackage pkg;
    // The when_option pair and the when table are merged. Both say low = "2", so it is stored once
    // beside flag, whereas the differing "2" and "3" in the table above are a conflict. The
    // integer version = 3 is read as "*", though an empty string there is refused.
    expect_reason(featured(7, std::string(kIntOptions) +
                                  requirement(req_ok + "version = 3\nwhen_option = \"low\"\nwhen_value = \"2\"\n"
                                                       "when = { low = \"2\", flag = \"true\" }\n")),
                  "", &pkg);
    ASSERT_EQ(pkg.requirements.size(), 1u);
    EXPECT_EQ(pkg.requirements[0].version, "*");
    EXPECT_EQ(pkg.requirements[0].conditions, (ModConditions{{"flag", "true"}, {"low", "2"}}));
    // Values inside when must be strings, even for an integer option: "2" is accepted, a bare 2 is
    // a bad cast.
    expect_library(featured(7, std::string(kIntOptions) + requirement(req_ok + "when = { low = 2 }\n")), "bad_cast");
}

TEST_F(ModManifest, HostileFilesAreRefusedInBoundedTime) {
    // Started before the inputs are built, so the limit at the end covers building and reading
    // alike.
    auto t0 = std::chrono::steady_clock::now();
    // About 5 MiB of padding sits in a comment, so the manifest is otherwise valid and only its
    // size can be the reason.
    std::string big = manifest(1, "", "") + "# " + std::string(5u << 20, 'x') + "\n";
    expect_reason(big, "manifest is too large");
    expect_reason(manifest(1, "deep = " + std::string(10000, '[') + std::string(10000, ']'), ""),
                  "nesting is too deep (more than 64 levels)");
    // The braces are never closed, yet the depth must be reported rather than a syntax error, so
    // the limit has to act before the parser reaches the end of the text.
    expect_reason(manifest(1, "deep = " + std::string(10000, '{') , ""), "nesting is too deep (more than 64 levels)");
    // A dotted key nests one table per part without using a bracket. This one has 10001 parts, so
    // counting brackets alone would miss it.
    std::string dotted = "k";
    for (int i = 0; i < 10000; i++) dotted += ".k";
    expect_reason(manifest(1, dotted + " = 1", ""), "nesting is too deep (more than 64 levels)");
    // Brackets inside strings and comments do not count; real nesting of 60 does not trip it.
    expect_reason(manifest(1, "s = \"" + std::string(200, '[') + "\" # " + std::string(200, '{') +
                                  "\nd = " + std::string(60, '[') + std::string(60, ']'),
                           ""),
                  "");
    std::string many = manifest(1, "", "");
    // 4097 is the smallest count over the limit. The ids all repeat, and the count is still the
    // reason expected.
    for (int i = 0; i < 4097; i++) many += "[[dependency]]\nid = \"d\"\n";
    expect_reason(many, "too many dependency entries (at most 4096)");
    // A ceiling for the whole test, meant to expose work that grows out of proportion to the
    // input. It is checked only after the reads have returned.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

} // namespace
