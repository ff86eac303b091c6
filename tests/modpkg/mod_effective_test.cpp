// Effective selections: features switched on inside a package by its
// requires_feature constraints, and across packages by [[requirement]]
// entries, with the reasons a requirement cannot be met.
#include <string>

#include "modpkg/manifest_fixture.h"

using namespace QuorvalenV4;
namespace fs = std::filesystem;

namespace {

using namespace modtest;

// When on is false the key is left out altogether, so the feature takes the reader's default
// rather than an explicit false.
std::string feature(const std::string &id, bool on = false) {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\n" +
           (on ? "default_enabled = true\n" : "");
}
// With an empty option the constraint asks only that the other feature is on. Otherwise it also
// asks for a value, and the two keys are written together.
std::string requires_feature(const std::string &owner, const std::string &required,
                             const std::string &option = "", const std::string &value = "") {
    std::string s = "[[constraint]]\nfeature = \"" + owner +
                    "\"\nkind = \"requires_feature\"\nrequires_feature = \"" + required + "\"\n";
    if (!option.empty()) s += "requires_option = \"" + option + "\"\nrequires_value = \"" + value + "\"\n";
    return s;
}
// The when text is placed straight after the version line, so its keys still belong to this
// [[requirement]] table. It has to end in a newline, because the next table header follows
// directly.
std::string requirement(const std::string &owner, const std::string &package, const std::string &feature_id,
                        const std::string &version = "*", const std::string &when = "") {
    return "[[requirement]]\nfeature = \"" + owner + "\"\npackage = \"" + package +
           "\"\nrequires_feature = \"" + feature_id + "\"\nversion = \"" + version + "\"\n" + when;
}
// The range is fixed at 0 to 9, so defaults and required values used in the tests have to stay
// inside it.
std::string int_option(const std::string &feature_id, const std::string &id, int def) {
    return "[[option]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           "\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = " + std::to_string(def) + "\n";
}

class ModEffective : public ModRootTest {
protected:
    // A package without an entry among the effective selections is judged by an empty selection,
    // which means its defaults. The feature must exist in the chosen package, since the result of
    // find_feature is dereferenced.
    static bool on(const ModPackageManager &m, const std::map<std::string, ModSelection> &eff,
                   const std::string &id, const std::string &feature_id) {
        const ModPackage *p = find_selected(m.catalog, id, eff.count(id) ? eff.at(id) : ModSelection{});
        return p && is_feature_enabled(*p, eff.count(id) ? eff.at(id) : ModSelection{}, *find_feature(*p, feature_id));
    }
};

TEST_F(ModEffective, SamePackageRequirementsSwitchOnAndCascadeOff) {
    // c's constraint is declared first, so switching a off takes two passes.
    add("one", "1.0.0",
        feature("a") + feature("b") + feature("c") + int_option("a", "level", 1) +
            requires_feature("c", "b") + requires_feature("b", "a", "level", "7") + requires_feature("a", "b"));
    ModPackageManager m = scanned();
    const ModPackage &p = *m.selected_package("one");

    ModSelection s;
    s.features["a"].values["level"] = "3";
    std::set<std::string> visiting;
    // The walk goes from c to b, from b to a with level 7, and from a back to b, where it must
    // end. It switches on what c needs but not c itself, which is why c is set by hand further
    // down.
    ASSERT_TRUE(apply_feature_requirements(p, s, "c", visiting));
    EXPECT_TRUE(visiting.empty());
    for (const char *f : {"a", "b"}) {
        EXPECT_TRUE(s.features[f].enabled && s.features[f].enabled_set) << f;
    }
    EXPECT_EQ(s.features["a"].values["level"], "7"); // the user's 3 is overwritten

    s.features["c"] = {true, true, {}, {}};
    s.features["a"].enabled = false;
    // In the first pass c still sees b on and passes, then b falls because a is off. Only the
    // second pass finds c without b, so the cascade has to repeat until nothing changes.
    cascade_unsatisfied_feature_requirements(p, s);
    EXPECT_FALSE(s.features["b"].enabled);
    EXPECT_FALSE(s.features["c"].enabled);
    // Only enabled is cleared; the mark that the feature was set explicitly stays.
    EXPECT_TRUE(s.features["c"].enabled_set);
}

TEST_F(ModEffective, RequirementOfTheImplicitFeatureIsInvalid) {
    ModPackage p;
    p.id = "legacy-one";
    // The package is assembled in memory, so the requirement is checked by the function itself,
    // without the manifest reader in between.
    p.features.push_back({});
    p.features[0].id = "legacy";
    p.features[0].implicit = true;
    p.features.push_back({});
    p.features[1].id = "x";
    ModConstraint c;
    c.feature = "x";
    c.kind = ModConstraintKind::requires_feature;
    c.requires_feature = "legacy";
    p.constraints.push_back(c);
    ModSelection s;
    std::set<std::string> visiting;
    std::string error;
    EXPECT_FALSE(apply_feature_requirements(p, s, "x", visiting, &error));
    EXPECT_EQ(error, "x: has an invalid feature requirement");
    // The set of features being visited is emptied on failure too, so a caller can use it again.
    EXPECT_TRUE(visiting.empty());
}

TEST_F(ModEffective, LongRequirementChainsDoNotUseTheCallStack) {
    ModPackage p;
    const int n = 3000;
    for (int i = 0; i < n; i++) {
        ModFeature f;
        f.id = "f" + std::to_string(i);
        p.features.push_back(f);
        // The last feature requires nothing, which ends the chain: f0 needs f1, and so on up to
        // f2999.
        if (i + 1 < n) {
            ModConstraint c;
            c.feature = f.id;
            c.kind = ModConstraintKind::requires_feature;
            c.requires_feature = "f" + std::to_string(i + 1);
            p.constraints.push_back(c);
        }
    }
    ModSelection s;
    std::set<std::string> visiting;
    ASSERT_TRUE(apply_feature_requirements(p, s, "f0", visiting));
    // f1 to f2999 are recorded and f0 is not, which makes 2999. The size is checked before the
    // next line, whose operator[] could add an entry.
    EXPECT_EQ(s.features.size(), static_cast<size_t>(n - 1));
    EXPECT_TRUE(s.features["f" + std::to_string(n - 1)].enabled);
}

TEST_F(ModEffective, CrossPackageRequirementsAndTheirReasons) {
    // p: every feature on by default; each requires something that fails in
    // its own way, one requirement is met, and one is met only in a second
    // pass (q/g, once on, requires r/h).
    add("p", "1.0.0",
        feature("missing", true) + feature("oldver", true) + feature("nofeat", true) + feature("samepkg", true) +
            feature("gone", true) + feature("good", true) + feature("good2", true) + feature("off") +
            int_option("good", "mode", 1) + requirement("missing", "nobody", "x") +
            requirement("oldver", "q", "g", ">=2.0.0") + requirement("nofeat", "q", "nothing") +
            requirement("samepkg", "s", "broken") + requirement("gone", "v", "g") +
            requirement("good", "q", "g") + requirement("good2", "q", "g") + requirement("off", "q", "k") +
            requirement("good", "q", "k", "*", "when_option = \"mode\"\nwhen_value = \"5\"\n"));
    // k has two possible requirers and neither is active: p/off is not enabled, and p/good asks
    // for it only at mode 5 while the default is 1.
    add("q", "1.0.0", feature("g") + feature("k") + requirement("g", "r", "h"));
    add("r", "0.9.9-beta", feature("h"));
    add("s", "1.0.0", feature("broken") + feature("x"));
    add("v", "1.0.0", feature("g"));
    ModPackageManager m = scanned();
    // s's "broken" requires x, but x is unknown to the reader; give it a
    // requirement the reader cannot check: the implicit feature.
    auto s_pkg = std::make_shared<ModPackage>(*m.catalog["s"]["1.0.0"]);
    ModConstraint c;
    c.feature = "broken";
    c.kind = ModConstraintKind::requires_feature;
    c.requires_feature = "nowhere";
    s_pkg->constraints.push_back(c);
    // The changed copy replaces the catalogue entry, so the scan's own package object is left
    // alone.
    m.catalog["s"]["1.0.0"] = s_pkg;
    // v is in the catalogue but its selection points at a version that is not, which must give a
    // different reason from a package that is missing altogether.
    m.selections["v"].version = "2.0.0"; // no longer installed
    m.selections["q"].features["g"] = {false, true, {}, {}}; // explicitly off

    std::vector<ModResolution::ImplicitFeature> implicit;
    std::vector<ModResolution::Diagnostic> diagnostics;
    // The entry already present shows that messages are appended. It also shifts the indexes:
    // diagnostics[0] goes with errors[1].
    std::vector<std::string> errors{"earlier"};
    auto eff = m.effective_selections(&implicit, &diagnostics, &errors);

    // The reasons come in the order in which p declares its requirements. The order of its
    // features would give the same list here, so a change to one of them should keep both in step.
    const std::vector<std::string> expected = {
        "earlier",
        "p/missing requires nobody/x, but package nobody is not in this build's mod catalog",
        "p/oldver requires q/g, but q 1.0.0 does not satisfy >=2.0.0",
        "p/nofeat requires q/nothing, but q 1.0.0 has no feature nothing",
        "p/samepkg requires s/broken, but broken: has an invalid feature requirement",
        "p/gone requires v/g, but the selected version of v is not installed",
    };
    EXPECT_EQ(errors, expected);
    ASSERT_EQ(diagnostics.size(), 5u);
    EXPECT_EQ(diagnostics[0].code, "requirement:nobody/x");
    EXPECT_EQ(diagnostics[3].code, "requirement:s/broken");
    EXPECT_EQ(diagnostics[3].package, "p");
    EXPECT_EQ(diagnostics[3].feature, "samepkg");
    EXPECT_EQ(diagnostics[3].related_package, "s");
    EXPECT_EQ(diagnostics[3].related_feature, "broken");
    EXPECT_EQ(diagnostics[0].message, errors[1]);

    // g once, credited to the first edge (good before good2); h of r in the
    // second pass, though r is a pre-release; k is never asked for.
    ASSERT_EQ(implicit.size(), 2u);
    EXPECT_EQ(implicit[0].package, "q");
    EXPECT_EQ(implicit[0].feature, "g");
    EXPECT_EQ(implicit[0].required_by_package, "p");
    EXPECT_EQ(implicit[0].required_by_feature, "good");
    EXPECT_EQ(implicit[1].package, "r");
    EXPECT_EQ(implicit[1].feature, "h");
    EXPECT_EQ(implicit[1].required_by_package, "q");
    EXPECT_TRUE(on(m, eff, "q", "g")); // the explicit off is overridden
    EXPECT_FALSE(on(m, eff, "q", "k"));
    EXPECT_TRUE(on(m, eff, "p", "missing")); // a failed requirement leaves its owner on
    // Switching on r/h records no version, so the choice of package version stays with the normal
    // selection rule.
    EXPECT_EQ(eff.at("r").version, "");
    EXPECT_EQ(m.selections.count("r"), 0u); // stored selections untouched
    EXPECT_FALSE(m.selections.at("q").features.at("g").enabled);

    EXPECT_TRUE(m.feature_implicitly_enabled("q", "g"));
    EXPECT_TRUE(m.feature_implicitly_enabled("r", "h"));
    EXPECT_FALSE(m.feature_implicitly_enabled("q", "k"));
    EXPECT_FALSE(m.feature_implicitly_enabled("p", "good")); // on by itself
}

TEST_F(ModEffective, RequirementCycleAcrossPackagesEnds) {
    add("a", "1.0.0", feature("x", true) + requirement("x", "b", "y"));
    add("b", "1.0.0", feature("y") + requirement("y", "a", "x"));
    ModPackageManager m = scanned();
    std::vector<ModResolution::ImplicitFeature> implicit;
    std::vector<std::string> errors;
    // x is on by default and brings in b/y, which asks for x again; that is met already, so the
    // passes stop. Only y counts as implicit. The null argument shows that diagnostics are
    // optional.
    auto eff = m.effective_selections(&implicit, nullptr, &errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(implicit.size(), 1u);
    EXPECT_EQ(implicit[0].package, "b");
    EXPECT_TRUE(on(m, eff, "b", "y"));
}

} // namespace
