// The value rules every mod package record shares: ids, hashes, canonical
// integers, option values, semantic versions, constraints, conditions, and
// the file and digest helpers.
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "modpkg/mod_packages.h"
#include "support/test_support.h"

using namespace QuorvalenV4;

namespace {

// Length is inclusive at 96. Lowercase letters, digits, hyphen, underscore and dot pass in these
// cases, but a dot may not stand first or last. The two-byte UTF-8 letter shows that letters
// outside ASCII are refused.
TEST(ModValues, IdGrammar) {
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"a", true},
        {"my-mod_2.x", true},
        {std::string(96, 'a'), true},
        {std::string(97, 'a'), false},
        {"", false},
        {".a", false},
        {"a.", false},
        {"a.b", true},
        {"Abc", false},
        {"a b", false},
        {"a/b", false},
        {"\xc3\xa9", false},
    };
    for (const auto &c : cases) EXPECT_EQ(valid_id(c.text), c.ok) << c.text;
}

TEST(ModValues, Sha256TextAndChannels) {
    // A digest is exactly 64 lowercase hex digits. The 63 + "g" case has the right length, so only
    // the alphabet check can refuse it.
    EXPECT_TRUE(valid_sha256(std::string(64, 'a')));
    EXPECT_TRUE(valid_sha256(std::string(32, '0') + std::string(32, 'f')));
    EXPECT_FALSE(valid_sha256(std::string(64, 'A')));
    EXPECT_FALSE(valid_sha256(std::string(63, 'a')));
    EXPECT_FALSE(valid_sha256(std::string(65, 'a')));
    EXPECT_FALSE(valid_sha256(std::string(63, 'a') + "g"));

    EXPECT_STREQ(mod_channel_name(ModChannel::experimental), "experimental");
    EXPECT_STREQ(mod_channel_name(ModChannel::developer), "developer");
    // A value outside the enumerators falls back to "stable" instead of failing, so a caller gets
    // a usable name for any stored number tried here.
    EXPECT_STREQ(mod_channel_name(static_cast<ModChannel>(7)), "stable");
    ModChannel ch = ModChannel::developer;
    EXPECT_TRUE(mod_channel_from_name("stable", &ch));
    EXPECT_EQ(ch, ModChannel::stable);
    EXPECT_FALSE(mod_channel_from_name("Stable", &ch));
    EXPECT_EQ(ch, ModChannel::stable);
}

TEST(ModValues, CanonicalIntegers) {
    struct Case {
        std::string text;
        bool ok;
        bool written;
        int64_t value;
    } cases[] = {
        {"0", true, true, 0},
        {"-1", true, true, -1},
        {"9223372036854775807", true, true, INT64_MAX},
        {"-9223372036854775808", true, true, INT64_MIN},
        {"9223372036854775808", false, false, 0},
        {"-9223372036854775809", false, false, 0},
        {"-0", false, true, 0},
        {"+1", false, false, 0},
        {"05", false, true, 5},
        {" 5", false, false, 0},
        {"5 ", false, true, 5},
        {"", false, false, 0},
        {"-", false, false, 0},
    };
    for (const auto &c : cases) {
        // 77 is no expected value in the table, so finding it afterwards proves the output was not
        // written. A refusal does not promise that: "05" and "5 " return false yet leave 5 behind,
        // and "-0" leaves 0. Callers must go by the return value, never by the output alone.
        int64_t v = 77;
        EXPECT_EQ(parse_canonical_int64(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.written ? c.value : 77) << c.text;
    }
}

TEST(ModValues, OptionValuesAndStepGrids) {
    ModOption b;
    b.type = ModOptionType::boolean;
    EXPECT_TRUE(valid_option_value(b, "true"));
    EXPECT_TRUE(valid_option_value(b, "false"));
    EXPECT_FALSE(valid_option_value(b, "True"));

    ModOption c;
    c.type = ModOptionType::choice;
    // Each choice pairs the stored value with its label. Only the value counts and case matters,
    // so the label "Slow" is refused where "slow" passes.
    c.choices = {{"fast", "Fast"}, {"slow", "Slow"}};
    EXPECT_TRUE(valid_option_value(c, "slow"));
    EXPECT_FALSE(valid_option_value(c, "Slow"));

    struct Case {
        int64_t min, max, step;
        std::string text;
        bool ok;
    } cases[] = {
        {-5, 10, 3, "-5", true},
        {-5, 10, 3, "-2", true},
        {-5, 10, 3, "1", true},
        {-5, 10, 3, "10", true},
        {-5, 10, 3, "0", false},
        {-5, 10, 3, "-8", false},
        {-5, 10, 3, "13", false},
        {-5, 10, 0, "-5", false},
        {-5, 10, 3, "01", false},
        // The difference spans more than INT64_MAX; taken unsigned it stays exact.
        {INT64_MIN, INT64_MAX, 1, "9223372036854775807", true},
        {INT64_MIN, INT64_MAX, 2, "9223372036854775806", true},
        {INT64_MIN, INT64_MAX, 2, "9223372036854775807", false},
        {INT64_MIN, INT64_MAX, 2, "0", true},
        {INT64_MIN, INT64_MAX, 2, "1", false},
    };
    // The grid starts at min, not at zero: min -5 with step 3 allows -5, -2, 1, 4, 7 and 10, so 0
    // is off it. Step 0 refuses even min itself. Over the full range with step 2, INT64_MAX lies
    // 2^64 - 1 above min, which is odd and refused, while 0 lies 2^63 above it and passes.
    for (const auto &k : cases) {
        ModOption o;
        o.type = ModOptionType::integer;
        o.min = k.min;
        o.max = k.max;
        o.step = k.step;
        EXPECT_EQ(valid_option_value(o, k.text), k.ok)
            << k.min << ".." << k.max << " step " << k.step << " " << k.text;
    }
}

// Three digit runs are required, followed by the end of the text or a hyphen. Leading zeros are
// accepted and dropped by the number parse. Everything after the first hyphen is kept as it
// stands, so "rc.1+b5" stays whole, but "+build" straight after the patch is refused, and so is a
// number too big for int64_t.
TEST(ModValues, SemanticVersionGrammar) {
    struct Case {
        std::string text;
        bool valid;
        int64_t major, minor, patch;
        std::string pre;
    } cases[] = {
        {"1.2.3", true, 1, 2, 3, ""},
        {"0.0.0", true, 0, 0, 0, ""},
        {"01.002.3", true, 1, 2, 3, ""},
        {"1.2.3-rc-1", true, 1, 2, 3, "rc-1"},
        {"1.2.3-rc.1+b5", true, 1, 2, 3, "rc.1+b5"},
        {"1.2.3-", true, 1, 2, 3, ""},
        {"v1.2.3", false, 0, 0, 0, ""},
        {"1.2", false, 0, 0, 0, ""},
        {"1..3", false, 0, 0, 0, ""},
        {"1.2.x", false, 0, 0, 0, ""},
        {"1.2.3.4", false, 0, 0, 0, ""},
        {"1.2.3+build", false, 0, 0, 0, ""},
        {" 1.2.3", false, 0, 0, 0, ""},
        {"1.2.12345678901234567890", false, 0, 0, 0, ""},
    };
    for (const auto &c : cases) {
        SemanticVersion v = parse_semver(c.text);
        EXPECT_EQ(v.valid, c.valid) << c.text;
        // The numbers of a refused version are not part of the contract, so only the valid flag is
        // checked for it.
        if (!c.valid) continue;
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
        EXPECT_EQ(v.prerelease, c.pre) << c.text;
    }
}

// Major, minor and patch compare as numbers, then the prerelease as plain bytes. This differs from
// standard precedence: "rc.10" sorts before "rc.9" because '1' is less than '9'. An empty
// prerelease ranks above any text, which makes "1.2.3-" equal to "1.2.3". If a side does not
// parse, whole strings are compared, so "1.2" beats "1.10" at '2' against '1'.
TEST(ModValues, SemanticVersionOrder) {
    struct Case {
        std::string a, b;
        int sign;
    } cases[] = {
        {"1.10.0", "1.9.9", 1},
        {"1.10.0", "1.9.0", 1},
        {"1.0.0-alpha", "1.0.0-beta", -1},
        {"1.0.0-rc.10", "1.0.0-rc.9", -1},
        {"1.0.0-rc", "1.0.0", -1},
        {"1.0.0", "1.0.0-rc", 1},
        {"1.2.3-", "1.2.3", 0},
        {"01.2.3", "1.2.3", 0},
        {"1.0.0-Z", "1.0.0-a", -1},
        {"1.0.0-\xc3\xa9", "1.0.0-z", 1}, // bytes compare unsigned
        {"1.0.0-rc", "1.0.0-rc.1", -1},   // a proper prefix first
        {"beta", "1.0.0", 1},             // invalid: raw bytes decide
        {"1.2", "1.10", 1},
    };
    for (const auto &c : cases) {
        int r = compare_semver(c.a, c.b);
        // Only the sign of the result is meaningful, so it is reduced to -1, 0 or 1 before
        // comparing. The swapped call below checks that the order is antisymmetric, also for the
        // cases decided by raw bytes.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        int back = compare_semver(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

// Empty text and "*" accept even a version that does not parse. A requirement without an operator
// is matched as exact text, so "01.2.3" fails "1.2.3" although compare_semver calls them equal.
// The caret means at least the operand with the same major number, also for major 0: "^0.2.3"
// accepts 0.9.0.
TEST(ModValues, VersionRequirements) {
    struct Case {
        std::string version, requirement;
        bool ok;
    } cases[] = {
        {"anything", "", true},
        {"anything", "*", true},
        {"1.2.0", ">=1.2.0", true},
        {"1.2.0-rc", ">=1.2.0", false},
        {"1.3.0", ">=1.2.0", true},
        {"1.2.0", "<=1.2.0", true},
        {"1.2.1", "<=1.2.0", false},
        {"1.2.1", ">1.2.0", true},
        {"1.2.0", ">1.2.0", false},
        {"1.1.9", "<1.2.0", true},
        {"1.2.3", "^1.2.3", true},
        {"1.9.0", "^1.2.3", true},
        {"1.2.2", "^1.2.3", false},
        {"2.0.0", "^1.2.3", false},
        {"0.9.0", "^0.2.3", true},
        {"1.0.0", "^0.2.3", false},
        {"0.2.2", "^0.2.3", false},
        {"1.2.3", "1.2.3", true},
        {"01.2.3", "1.2.3", false},
        {"1.2.3", "=1.2.3", false},
        {"0.0.1", ">= 9.0.0", true}, // a blank makes the operand invalid: bytes decide
    };
    // In the ">= 9.0.0" case the operand keeps its leading blank and does not parse. The
    // comparison falls to bytes, where '0' (0x30) is above the blank (0x20), so 0.0.1 passes.
    for (const auto &c : cases)
        EXPECT_EQ(version_satisfies(c.version, c.requirement), c.ok)
            << c.version << " against " << c.requirement;
}

// A feature-style package with two integer options, a boolean and a choice
// in "main", and a second feature "extra" that is off by default.
ModPackage rules_package() {
    ModPackage p;
    p.id = "demo";
    ModFeature main;
    main.id = "main";
    main.name = "Main";
    main.default_enabled = true;
    // default_enabled is left alone here, and the tests below rely on that meaning off.
    ModFeature extra;
    extra.id = "extra";
    extra.name = "Extra Bits";
    p.features = {main, extra};
    auto integer = [](const char *feature, const char *id, const char *label, const char *def) {
        ModOption o;
        o.feature = feature;
        o.id = id;
        o.label = label;
        o.type = ModOptionType::integer;
        o.min = -10;
        o.max = 100;
        o.default_value = def;
        return o;
    };
    p.options.push_back(integer("main", "low", "Low", "1"));
    p.options.push_back(integer("main", "high", "High", "5"));
    // The choice belongs to "extra", not to "main", so a constraint in "main" can require a value
    // of another feature.
    ModOption mode;
    mode.feature = "extra";
    mode.id = "mode";
    mode.label = "Mode";
    mode.type = ModOptionType::choice;
    mode.choices = {{"a", "A"}, {"b", "B"}};
    mode.default_value = "a";
    p.options.push_back(mode);
    return p;
}

TEST(ModValues, FeatureStateAndOptionValues) {
    ModPackage p = rules_package();
    ModSelection s;
    EXPECT_TRUE(is_feature_enabled(p, s, p.features[0]));
    EXPECT_FALSE(is_feature_enabled(p, s, p.features[1]));
    s.features["main"].enabled = false; // not set: the default still decides
    EXPECT_TRUE(is_feature_enabled(p, s, p.features[0]));
    // enabled counts only once enabled_set is true. That lets a saved "off" be told apart from a
    // feature the user never touched.
    s.features["main"].enabled_set = true;
    EXPECT_FALSE(is_feature_enabled(p, s, p.features[0]));

    EXPECT_EQ(effective_option_value(p, s, "main", "low"), "1");
    // Stored text is returned without checking it against the option's type or range, so a caller
    // that needs a valid value must validate it separately.
    s.features["main"].values["low"] = "not validated";
    EXPECT_EQ(effective_option_value(p, s, "main", "low"), "not validated");
    // An unknown option and an unknown feature both give empty text, not an error.
    // conditions_match builds on this.
    EXPECT_EQ(effective_option_value(p, s, "main", "nothing"), "");
    EXPECT_EQ(effective_option_value(p, s, "ghost", "low"), "");

    // A legacy-style package reads the package-level switch and values.
    ModPackage legacy;
    ModFeature implicit;
    implicit.id = "legacy";
    // For an implicit feature the package-level enabled flag decides and default_enabled is
    // ignored: the feature reads as off until ls.enabled is set. Values follow the same rule, so
    // the "9" stored under features["legacy"] has no effect, and the "2" in ls.values does.
    implicit.implicit = true;
    implicit.default_enabled = true;
    legacy.features = {implicit};
    ModOption speed;
    speed.feature = "legacy";
    speed.id = "speed";
    speed.default_value = "1";
    legacy.options = {speed};
    ModSelection ls;
    EXPECT_FALSE(is_feature_enabled(legacy, ls, legacy.features[0]));
    ls.enabled = true;
    EXPECT_TRUE(is_feature_enabled(legacy, ls, legacy.features[0]));
    ls.features["legacy"].values["speed"] = "9";
    EXPECT_EQ(effective_option_value(legacy, ls, "legacy", "speed"), "1");
    ls.values["speed"] = "2";
    EXPECT_EQ(effective_option_value(legacy, ls, "legacy", "speed"), "2");
}

TEST(ModValues, ConditionsMatch) {
    ModPackage p = rules_package();
    ModSelection s;
    struct Case {
        ModConditions conditions;
        bool ok;
    } cases[] = {
        {{}, true},
        {{{"low", "1"}}, true},
        {{{"low", "1"}, {"high", "5"}}, true},
        {{{"low", "1"}, {"high", "6"}}, false},
        {{{"missing", ""}}, true},
        {{{"missing", "x"}}, false},
    };
    // Every pair must equal the effective value, and an empty list holds. An option that does not
    // exist reads as empty text, which is why {"missing", ""} matches while {"missing", "x"} does
    // not.
    for (const auto &c : cases) EXPECT_EQ(conditions_match(p, s, "main", c.conditions), c.ok);
    s.features["main"].values["high"] = "6";
    EXPECT_TRUE(conditions_match(p, s, "main", {{"low", "1"}, {"high", "6"}}));
}

TEST(ModValues, ConstraintResultsAndMessages) {
    ModPackage p = rules_package();
    ModConstraint order;
    order.feature = "main";
    order.kind = ModConstraintKind::ordered_integer;
    order.options = {"low", "high"};
    ModConstraint needs;
    needs.feature = "main";
    needs.kind = ModConstraintKind::requires_feature;
    needs.requires_feature = "extra";
    // Copying needs keeps its requires_feature, so this variant asks for "extra" to be on and also
    // for its mode to be "b".
    ModConstraint needs_value = needs;
    needs_value.requires_option = "mode";
    needs_value.requires_value = "b";

    struct Case {
        const char *what;
        std::map<std::string, std::string> main_values;
        bool main_on;
        bool extra_on;
        std::string extra_mode;
        ModConstraint constraint;
        bool ok;
        std::string message;
    } cases[] = {
        {"ordered holds", {}, true, false, "", order, true, ""},
        {"10 then 9", {{"low", "10"}, {"high", "9"}}, true, false, "", order, false,
         "Low must be less than or equal to High"},
        {"leading zero", {{"low", "01"}}, true, false, "", order, false,
         "constraint references a non-integer value"},
        {"plus sign", {{"high", "+5"}}, true, false, "", order, false,
         "constraint references a non-integer value"},
        {"empty", {{"low", ""}}, true, false, "", order, false,
         "constraint references a non-integer value"},
        {"own feature off", {{"low", "10"}, {"high", "9"}}, false, false, "", order, true, ""},
        {"required off", {}, true, false, "", needs, false, "requires Extra Bits to be enabled"},
        {"required off, own off", {}, false, false, "", needs, true, ""},
        {"required on", {}, true, true, "", needs, true, ""},
        {"required value differs", {}, true, true, "", needs_value, false,
         "requires Extra Bits Mode = b"},
        {"required value held", {}, true, true, "b", needs_value, true, ""},
    };
    // The pair 10 and 9 tells numeric order from text order: as text "10" sorts before "9" and
    // would pass. Operands must also be canonical integers, so "01" is refused though it would
    // parse as 1. When the constraint's own feature is off, it holds whatever the values are.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ModSelection s;
        // The literal true marks the switch as set. Without it main_on = false would be ignored,
        // and "main" would stay on by its default.
        s.features["main"] = {c.main_on, true, c.main_values, {}};
        s.features["extra"] = {c.extra_on, true, {}, {}};
        // With no stored mode the default "a" applies, and that is what makes "required value
        // differs" fail.
        if (!c.extra_mode.empty()) s.features["extra"].values["mode"] = c.extra_mode;
        // The preset text shows that success leaves the caller's message alone, so error means
        // something only after a false return.
        std::string error = "untouched";
        EXPECT_EQ(runtime_constraint_satisfied(p, s, c.constraint, &error), c.ok);
        EXPECT_EQ(error, c.ok ? "untouched" : c.message);
    }

    ModConstraint falling = order;
    falling.direction = ModOrderDirection::nonincreasing;
    std::string error;
    // This entry point takes its values from a callback instead of a selection, so a candidate set
    // can be tested before it is stored. Here low is 1 and high is 2, which breaks a nonincreasing
    // order.
    EXPECT_FALSE(constraint_satisfied(
        p, falling, [](const std::string &id) { return id == "low" ? "1" : "2"; }, &error));
    EXPECT_EQ(error, "Low must be greater than or equal to High");

    // Unknown options are named by id; an unknown kind is refused.
    ModConstraint ghost = order;
    ghost.options = {"x", "y"};
    EXPECT_FALSE(constraint_satisfied(
        p, ghost, [](const std::string &id) { return id == "x" ? "3" : "2"; }, &error));
    EXPECT_EQ(error, "x must be less than or equal to y");
    ModConstraint odd = order;
    odd.kind = static_cast<ModConstraintKind>(9);
    // An empty selection leaves "main" on by its default, so the check is not skipped as it is for
    // a feature that is off, and the unknown kind is reached.
    ModSelection on;
    EXPECT_FALSE(runtime_constraint_satisfied(p, on, odd, &error));
    EXPECT_EQ(error, "unsupported constraint kind");

    // The first failing constraint is the one reported.
    p.constraints = {order, needs};
    // Both constraints fail with this selection, since 10 exceeds 9 and "extra" is off, so the
    // message proves that list order decides which one is reported.
    ModSelection s;
    s.features["main"] = {true, true, {{"low", "10"}, {"high", "9"}}, {}};
    std::string feature;
    EXPECT_FALSE(package_constraints_satisfied(p, s, &feature, &error));
    EXPECT_EQ(feature, "main");
    EXPECT_EQ(error, "Low must be less than or equal to High");
}

// Both slashes separate components. ".." may cancel an earlier folder but not climb above the
// root: "a/../b" passes, "a/../../x" does not. The last component must name a file. Windows rules
// hold on every platform: no component ending in a dot or blank, no reserved device name in either
// case or with an extension. The limit is 512 bytes, and the name must be well-formed UTF-8.
TEST(ModValues, SafeArchiveNames) {
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"file.bin", true},
        {"dir/file.bin", true},
        {"dir\\file.bin", true},
        {"a/../b", true},
        {"a//b", true},
        {"./a", true},
        {"\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.bin", true},
        {std::string(512, 'a'), true},
        {std::string(513, 'a'), false},
        {"", false},
        {"/abs", false},
        {"\\abs", false},
        {"C:x", false},
        {"x:y", false},
        {"..", false},
        {"../x", false},
        {"a/../../x", false},
        {".", false},
        {"a/.", false},
        {"a/", false},
        {"a/..", false},
        {std::string("a\0b", 3), false},
        {"a\nb", false},
        {"a\x7f", false},
        {"a*b", false},
        {"a?b", false},
        {"a\"b", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        {"a./b", false},
        {"a /b", false},
        {"CON", false},
        {"con.txt", false},
        {"dir/aux.txt", false},
        {"LPT9", false},
        {"com1.dat", false},
        {"com0", true},
        {"console", true},
        {"\xc0\xaf", false},     // overlong "/"
        {"\xed\xa0\x80", false}, // surrogate
        {"\xff", false},
    };
    for (const auto &c : cases) EXPECT_EQ(safe_archive_name(c.name), c.ok) << c.name;
}

TEST(ModValues, FingerprintsAreFipsDigests) {
    EXPECT_EQ(fingerprint_text(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(fingerprint_text("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The byte and text helpers must give the same digest for the same content, so fingerprints
    // from either can be compared.
    EXPECT_EQ(fingerprint_bytes({'a', 'b', 'c'}), fingerprint_text("abc"));
}

class ModReadFile : public qvtest::TempDirTest {};

TEST_F(ModReadFile, LimitIsInclusiveAndCheckedBeforeReading) {
    // ftruncate extends the file without writing data, so a 256 MiB file takes almost no disk
    // space on file systems with sparse files. The checks are EXPECT because a failed ASSERT
    // returns without a value, which does not compile in a lambda that returns a path.
    auto sparse = [&](const char *name, off_t size) {
        auto path = tmp.file(name);
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    };
    std::vector<uint8_t> bytes;
    std::string error = "untouched";
    ASSERT_TRUE(read_file(sparse("limit.bin", 268435456), &bytes, &error));
    EXPECT_EQ(bytes.size(), 268435456u);
    EXPECT_EQ(error, "untouched");
    // Known contents let the refusal show that it leaves the caller's buffer alone. 268435457 is
    // one byte over the limit.
    bytes = {1, 2, 3};
    EXPECT_FALSE(read_file(sparse("over.bin", 268435457), &bytes, &error));
    EXPECT_EQ(error, "archive is too large");
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3})); // nothing allocated or read

    // An empty file is a success, not an error, and it replaces the three bytes left in the
    // buffer.
    ASSERT_TRUE(read_file(tmp.write("empty.bin", {}), &bytes, &error));
    EXPECT_TRUE(bytes.empty());

    EXPECT_FALSE(read_file(tmp.file("missing.bin"), &bytes, &error));
    EXPECT_EQ(error, "cannot open " + tmp.file("missing.bin").string());
}

TEST_F(ModReadFile, FifoAndFolderAreRefusedWithoutBlocking) {
    // Opening a FIFO for reading normally waits until a writer appears, and none ever does here. A
    // blocking open would hang the test, and the two-second bound catches a slow refusal.
    auto fifo = tmp.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> bytes;
    std::string error;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(read_file(fifo, &bytes, &error));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(error, "cannot read " + fifo.string());
    // A folder can be opened read-only on POSIX, so its refusal comes after the open, with "cannot
    // read" where a missing file gives "cannot open".
    EXPECT_FALSE(read_file(tmp.path(), &bytes, &error));
    EXPECT_EQ(error, "cannot read " + tmp.path().string());
}

} // namespace
