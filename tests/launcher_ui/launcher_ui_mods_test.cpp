// The Mods view's pages drawn headless over a fake provider whose
// catalogue lives in memory (and, once, over the real provider on a mods
// folder of the test's own): listing and search, the changes and their
// refusals, the option widgets driven by mouse and keyboard input, the
// feature files with their picker walk, and the links that may open.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/ui/ui_controller.h"
#include "launcher/ui/ui_folder_url.h"
#include "launcher/ui/ui_mods.h"
#include "launcher/ui/ui_theme.h"
#include "mods/mod_runtime.h"
#include "support/test_support.h"
#include "ui_harness.h"

namespace {

namespace fs = std::filesystem;

// The array length is deduced from the argument, so this takes the records' fixed text fields but
// not a plain pointer. Text longer than the field is cut to N - 1 characters and still ends in a
// zero.
template <size_t N> void put(char (&dst)[N], const std::string &s) { std::snprintf(dst, N, "%s", s.c_str()); }

// ---- the fake provider ----

struct FakeFeature {
    // The record handed to the view as it stands, except for its option count, which f_feature_get
    // fills from the options list. The resources are reached through callbacks of their own.
    RecompLauncherCModFeature f{};
    std::vector<RecompLauncherCModOption> options;
    std::vector<RecompLauncherCModResource> resources;
};

// The catalogue behind the provider's callbacks, together with a log of the changes asked for.
// Tests edit it between frames, and the callbacks read it afresh on each call, so an edit shows in
// the next frame drawn. A callback that changes something logs first and decides afterwards, so a
// refused call is in the log too.
struct Fake {
    std::vector<RecompLauncherCModPackage> packages;
    // Keyed by package id. The lookup in f_option_get adds an empty list for an unknown package,
    // so such a package simply has no options.
    std::map<std::string, std::vector<RecompLauncherCModOption>> package_options;
    // The key leaves out the package and the feature, so two options with the same id share one
    // list of choices.
    std::map<std::string, std::vector<RecompLauncherCModChoice>> choices; // by option id
    std::vector<std::string> versions;
    std::vector<FakeFeature> features;
    // Written when a switch or a path is refused. A later success does not clear it, so it holds
    // the latest refusal.
    std::string error;
    std::set<std::string> refused; // "package/feature" whose switch is refused
    std::vector<std::string> calls;

    // Returns a pointer into the vector, or null when no feature has both ids. It is good until
    // the features list is next replaced or resized.
    FakeFeature *find(const char *pkg, const char *id) {
        for (FakeFeature &x : features)
            if (!std::strcmp(x.f.package_id, pkg) && !std::strcmp(x.f.id, id)) return &x;
        return nullptr;
    }
};

// The user pointer is the fixture's Fake, stored in the provider by SetUp. The callbacks get at
// the catalogue through this cast, so a provider with another user pointer must not use them.
Fake &F(void *u) { return *static_cast<Fake *>(u); }

int f_package_count(void *u) { return static_cast<int>(F(u).packages.size()); }
// The convention of the getters here: 1 with the record copied out, or 0 with the output left
// untouched for an index outside the list.
int f_package_get(void *u, int i, RecompLauncherCModPackage *out) {
    if (i < 0 || i >= static_cast<int>(F(u).packages.size())) return 0;
    *out = F(u).packages[static_cast<size_t>(i)];
    return 1;
}
// The package is matched by id alone; the version goes into the log so that a test can check what
// the view passed. The loop is left straight after the erase, which invalidates the iterator.
int f_remove(void *u, const char *pkg, const char *version) {
    Fake &f = F(u);
    f.calls.push_back(std::string("remove ") + pkg + " " + version);
    for (auto it = f.packages.begin(); it != f.packages.end(); ++it)
        if (!std::strcmp(it->id, pkg)) {
            f.packages.erase(it);
            return 1;
        }
    return 0;
}
int f_option_get(void *u, const char *pkg, int i, RecompLauncherCModOption *out) {
    const auto &options = F(u).package_options[pkg];
    if (i < 0 || i >= static_cast<int>(options.size())) return 0;
    *out = options[static_cast<size_t>(i)];
    return 1;
}
int f_choice_get(void *u, const char *, const char *option, int i, RecompLauncherCModChoice *out) {
    const auto &choices = F(u).choices[option];
    if (i < 0 || i >= static_cast<int>(choices.size())) return 0;
    *out = choices[static_cast<size_t>(i)];
    return 1;
}
int f_feature_choice_get(void *u, const char *pkg, const char *, const char *option, int i, RecompLauncherCModChoice *out) {
    return f_choice_get(u, pkg, option, i, out);
}
// Logs the value but does not store it, so the view goes on drawing the old one. A test therefore
// checks the log, not a changed widget.
int f_set_option(void *u, const char *pkg, const char *option, const char *value) {
    F(u).calls.push_back(std::string("set ") + pkg + "/" + option + "=" + value);
    return 1;
}
int f_enable(void *u, const char *pkg, int on) {
    F(u).calls.push_back(std::string(on ? "on " : "off ") + pkg);
    return 1;
}
int f_version_count(void *u, const char *) { return static_cast<int>(F(u).versions.size()); }
// The first version in the list is reported as the selected one. f_select only logs, so picking
// another version does not move that mark.
int f_version_get(void *u, const char *, int i, RecompLauncherCModVersion *out) {
    if (i < 0 || i >= static_cast<int>(F(u).versions.size())) return 0;
    put(out->version, F(u).versions[static_cast<size_t>(i)]);
    out->selected = i == 0;
    return 1;
}
int f_select(void *u, const char *pkg, const char *version) {
    F(u).calls.push_back(std::string("select ") + pkg + " " + version);
    return 1;
}
int f_feature_count(void *u) { return static_cast<int>(F(u).features.size()); }
int f_feature_get(void *u, int i, RecompLauncherCModFeature *out) {
    if (i < 0 || i >= static_cast<int>(F(u).features.size())) return 0;
    const FakeFeature &x = F(u).features[static_cast<size_t>(i)];
    *out = x.f;
    // Taken from the list, so a test adds options to a feature without keeping a count. Packages
    // have no such help: their option_count is set by hand.
    out->option_count = static_cast<int32_t>(x.options.size());
    return 1;
}
int f_feature_option_get(void *u, const char *pkg, const char *id, int i, RecompLauncherCModOption *out) {
    FakeFeature *x = F(u).find(pkg, id);
    if (!x || i < 0 || i >= static_cast<int>(x->options.size())) return 0;
    *out = x->options[static_cast<size_t>(i)];
    return 1;
}
int f_feature_enable(void *u, const char *pkg, const char *id, int on) {
    Fake &f = F(u);
    f.calls.push_back(std::string(on ? "on " : "off ") + pkg + "/" + id);
    FakeFeature *x = f.find(pkg, id);
    // An unknown feature and one listed in refused end the same way: the error text is set, 0 is
    // returned and the switch keeps its state.
    if (!x || f.refused.count(std::string(pkg) + "/" + id)) {
        f.error = std::string("refused ") + pkg + "/" + id;
        return 0;
    }
    // Kept in the catalogue, so the next frame shows the new state and a hidden feature that was
    // switched off can drop out of the list.
    x->f.enabled = on;
    return 1;
}
int f_feature_set_option(void *u, const char *pkg, const char *id, const char *option, const char *value) {
    F(u).calls.push_back(std::string("set ") + pkg + "/" + id + "/" + option + "=" + value);
    return 1;
}
const char *f_error(void *u) { return F(u).error.c_str(); }
int f_resource_count(void *u, const char *pkg, const char *id) {
    FakeFeature *x = F(u).find(pkg, id);
    return x ? static_cast<int>(x->resources.size()) : 0;
}
int f_resource_get(void *u, const char *pkg, const char *id, int i, RecompLauncherCModResource *out) {
    FakeFeature *x = F(u).find(pkg, id);
    if (!x || i < 0 || i >= static_cast<int>(x->resources.size())) return 0;
    *out = x->resources[static_cast<size_t>(i)];
    return 1;
}
int f_resource_set_path(void *u, const char *pkg, const char *id, const char *res, const char *path) {
    Fake &f = F(u);
    f.calls.push_back(std::string("path ") + res + "=" + path);
    FakeFeature *x = f.find(pkg, id);
    if (!x) return 0;
    // The path itself chooses the refusal: one containing "refuse", such as
    // "/picked/refuse-c.bin", is turned down and the old path stays.
    if (std::strstr(path, "refuse")) {
        f.error = "that file is not the one the feature needs";
        return 0;
    }
    for (RecompLauncherCModResource &r : x->resources)
        if (!std::strcmp(r.id, res)) {
            put(r.path, path);
            // An empty path is how a selection is cleared, so it also takes the ready mark away.
            r.ready = path[0] != 0;
            return 1;
        }
    return 0;
}

RecompLauncherCModPackage package(const std::string &id, bool removable = true) {
    RecompLauncherCModPackage p{};
    put(p.id, id);
    put(p.name, "Package " + id);
    put(p.version, "1.0.0");
    p.removable = removable;
    return p;
}

// The package name and version are derived from the package id, which gives rows such as "Same"
// over "Package a  1.0.0". The channel matters to the search: 1 is found as experimental and 2 as
// developer.
FakeFeature feature(const std::string &pkg, const std::string &id, const std::string &name, const std::string &group = "",
                    int channel = 0) {
    FakeFeature x;
    put(x.f.package_id, pkg);
    put(x.f.package_name, "Package " + pkg);
    put(x.f.package_version, "1.0.0");
    put(x.f.id, id);
    put(x.f.name, name);
    put(x.f.group, group);
    x.f.channel = channel;
    return x;
}

// The id doubles as the label, so a pick's title and the status texts can be matched by id. Ready
// follows from a path being given; a test that wants a path with a missing file sets ready back to
// 0 afterwards.
RecompLauncherCModResource resource(const std::string &id, bool required, const std::string &path = "",
                                    const std::string &format = "file") {
    RecompLauncherCModResource r{};
    put(r.id, id);
    put(r.label, id);
    put(r.path, path);
    put(r.format, format);
    r.required = required;
    r.ready = !path.empty();
    return r;
}

// The value is text, as the provider hands it over, so a test can also pass something that is no
// number or lies outside the range.
RecompLauncherCModOption integer_option(int64_t min, int64_t max, int64_t step, const std::string &value) {
    RecompLauncherCModOption o{};
    put(o.id, "count");
    put(o.label, "Count");
    put(o.value, value);
    o.type = 2;
    o.min = min, o.max = max, o.step = step;
    return o;
}

// ---- seams the tests stand in ----

std::vector<ui::ModPickRequest> g_picks;
// Stands in for the file dialog. The request is only stored, and the view hears nothing until a
// test calls answer, which lets the test look at the state between asking and answering.
void record_pick(LauncherModel *, ui::ModPickRequest r) { g_picks.push_back(std::move(r)); }
std::vector<std::string> g_opened;
// Copies the address, and reports success so that the view goes on to its message for an opened
// link or folder.
bool record_url(const char *url) {
    g_opened.push_back(url);
    return true;
}

// Answers a recorded pick; the callback is copied first, because the
// answer may ask for the next pick (and so grow the record).
void answer(size_t i, const char *path) {
    // The checked at() turns a pick that was not asked for into a failing test. A null path given
    // to the callback stands for a cancelled dialog.
    const std::function<void(const char *)> cb = g_picks.at(i).on_picked;
    cb(path);
}

// The fixture links the model to the provider and the provider to the fake, all three owned here,
// so the pointers between them last as long as a test. A test changes the fake or the model, draws
// a page through frame or click, and then checks the item log, the fake's calls and the model's
// status text.
class ModsView : public ::testing::Test {
protected:
    // Naming the member like the namespace is harmless: a name in front of :: is looked up among
    // namespaces and types only, so ui::draw_mod_features still means the namespace. The size
    // matters, as some tests count on the width or click at fixed points.
    uitest::HeadlessUi ui{1280, 1000};
    Fake fake;
    RecompLauncherCModProvider provider{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();

    void SetUp() override {
        provider.user = &fake;
        provider.package_count = f_package_count;
        provider.package_get = f_package_get;
        provider.remove = f_remove;
        provider.error = f_error;
        provider.feature_count = f_feature_count;
        provider.feature_get = f_feature_get;
        provider.feature_option_get = f_feature_option_get;
        provider.feature_enable = f_feature_enable;
        provider.feature_set_option = f_feature_set_option;
        provider.feature_choice_get = f_feature_choice_get;
        provider.option_get = f_option_get;
        provider.choice_get = f_choice_get;
        provider.set_option = f_set_option;
        provider.enable = f_enable;
        provider.version_count = f_version_count;
        provider.version_get = f_version_get;
        provider.select = f_select;
        provider.feature_resource_count = f_resource_count;
        provider.feature_resource_get = f_resource_get;
        provider.feature_resource_set_path = f_resource_set_path;
        *model = LauncherModel{};
        // Set after the model has been reset to its defaults, as the reset would wipe the provider
        // and the disc state along with the rest.
        model->mod_provider = &provider;
        // The Mods screens may be used: a verified disc, no job.
        model->media_set = 1;
        model->disc_verdict = RECOMP_LAUNCHER_DISC_GOOD;
        // The records are globals shared by the tests of one process, so what an earlier test left
        // is dropped before the view can add to it.
        g_picks.clear();
        g_opened.clear();
        ui::set_mod_picker(record_pick);
        ui::set_url_opener(record_url);
    }
    void TearDown() override {
        // The hooks are set through free functions and outlive the fixture, so they are taken out
        // again; otherwise a later test without this fixture would still record here.
        ui::set_mod_picker(nullptr);
        ui::set_url_opener(nullptr);
    }

    using Draw = void (*)(LauncherModel *, const LauncherTheme *);
    const std::vector<ui::LoggedItem> &frame(Draw draw = ui::draw_mod_features) {
        return ui.frame([&] { draw(model.get(), &ui.theme); });
    }
    // For drawing something other than a whole page taking the model and the theme, such as a
    // single widget or a panel inside a narrow child window.
    const std::vector<ui::LoggedItem> &frame_with(const std::function<void()> &draw) { return ui.frame(draw); }

    // The nth item of the last frame with that label; null when none.
    static const ui::LoggedItem *item(const std::string &label, int nth = 0) {
        // The count goes down only on a matching label, because && stops before it otherwise. So
        // nth 1 is the second item with that label, whatever lies between. The pointer leads into
        // the log, so callers take what they need before drawing again.
        for (const ui::LoggedItem &it : ui::item_log_last_frame())
            if (it.label == label && nth-- == 0) return &it;
        return nullptr;
    }
    static std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const ui::LoggedItem &it : ui::item_log_last_frame()) out.push_back(it.label);
        return out;
    }
    static bool shows(const std::string &label) { return item(label) != nullptr; }

    // A press and a release at a point, as two frames of draw.
    void click_at(ImVec2 at, const std::function<void()> &draw) {
        // ImGui finds clicks by comparing the button with the frame before, so press and release
        // need a frame each; set and cleared within one frame, the press would go unseen. The
        // mouse stays at the point afterwards.
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = true;
        ui.frame(draw);
        io.MouseDown[0] = false;
        ui.frame(draw);
    }
    // Drawn once more first, so the item is where the current state puts it.
    void click(const std::string &label, int nth = 0, Draw draw = ui::draw_mod_features) {
        frame(draw);
        const ui::LoggedItem *it = item(label, nth);
        // A fatal assertion in a helper returns from the helper, not from the test. The test goes
        // on after a missing item, and its later checks may fail as a consequence.
        ASSERT_NE(it, nullptr) << label;
        // The centre is worked out before the first of the two frames is drawn, so the press does
        // not depend on the log entry outliving the redraw.
        click_at(ImVec2((it->min.x + it->max.x) / 2, (it->min.y + it->max.y) / 2),
                 [&] { draw(model.get(), &ui.theme); });
    }
    // The colour of the glyphs drawn inside an item's rectangle.
    static bool drawn_in(const ui::LoggedItem &it, ImU32 colour) {
        // Looks at the vertices of the last frame rather than at the style in force. One vertex of
        // another colour inside the rectangle fails the check, and so does a rectangle with no
        // vertices, so text that was not drawn cannot pass. The count is of vertices, several to a
        // glyph.
        const ImDrawData *d = ImGui::GetDrawData();
        int glyphs = 0;
        for (int l = 0; l < d->CmdListsCount; l++)
            for (const ImDrawVert &v : d->CmdLists[l]->VtxBuffer) {
                if (v.pos.x < it.min.x || v.pos.x > it.max.x || v.pos.y < it.min.y || v.pos.y > it.max.y) continue;
                if (v.col != colour) return false;
                glyphs++;
            }
        return glyphs > 0;
    }
    // Packs a theme colour into the 32-bit form stored in vertices, so that drawn_in can compare
    // for equality.
    ImU32 role(int r) const { return ImGui::ColorConvertFloat4ToU32(ui::colour(&ui.theme, r)); }
};

// ---- listing ----

TEST_F(ModsView, HiddenFeaturesAreListedOnlyWhileEnabledAndNeverWhenConcealed) {
    FakeFeature on = feature("a", "shown", "Hidden on"), off = feature("a", "gone", "Hidden off"),
                plain = feature("b", "plain", "Plain");
    on.f.hidden = off.f.hidden = 1;
    on.f.enabled = 1;
    fake.features = {on, off, plain};
    fake.packages = {package("a"), package("b")};
    struct Case {
        // With 0, the hidden feature that is on counts as listed and the one that is off does not,
        // which with the plain one makes two. With 1, both hidden ones go, package a has no listed
        // feature left and its row goes as well.
        int hide;
        std::vector<std::string> features;
        bool package_a_listed;
    } cases[] = {{0, {"Hidden on", "Plain"}, true}, {1, {"Plain"}, false}};
    for (const Case &c : cases) {
        provider.hide_hidden_features = c.hide;
        frame();
        std::vector<std::string> listed;
        for (const std::string &l : labels())
            if (l == "Hidden on" || l == "Hidden off" || l == "Plain") listed.push_back(l);
        EXPECT_EQ(listed, c.features) << "hide " << c.hide;
        // The model's own count and package check must agree with what the page draws.
        EXPECT_EQ(launcher_mod_listed_feature_count(&provider), static_cast<int>(c.features.size()));
        EXPECT_EQ(launcher_mod_package_listed(&provider, &fake.packages[0]), c.package_a_listed ? 1 : 0);
        frame(ui::draw_mod_packages);
        EXPECT_EQ(shows("Package a\n1.0.0"), c.package_a_listed) << "hide " << c.hide;
        EXPECT_TRUE(shows("Package b\n1.0.0"));
    }
    // Switched off, the hidden feature leaves the list.
    provider.hide_hidden_features = 0;
    frame();
    click("Hidden on");
    EXPECT_EQ(fake.calls, std::vector<std::string>{"off a/shown"});
    frame();
    EXPECT_FALSE(shows("Hidden on"));
}

TEST_F(ModsView, TheListIsSortedByGroupNameAndPackageAndSearchedOverItsTexts) {
    // Given out of order on purpose: b comes before a, so the two features called Same show that
    // the package decides when group and name are equal, and the one without a group comes last
    // but must be drawn first.
    fake.features = {feature("b", "x", "Same", "Look"), feature("a", "x", "Same", "Look"),
                     feature("c", "dev", "Probe", "Tools", 2), feature("c", "exp", "Risky", "Tools", 1),
                     feature("c", "plain", "Zed", "")};
    frame();
    // A feature's row has its name and its package on two lines of one label, while headings have
    // no line break, so the break tells the rows apart.
    auto rows = [] {
        std::vector<std::string> out;
        for (const ui::LoggedItem &it : ui::item_log_last_frame())
            if (it.label.find('\n') != std::string::npos) out.push_back(it.label);
        return out;
    };
    EXPECT_EQ(rows(), (std::vector<std::string>{"Zed\nPackage c  1.0.0", "Same\nPackage a  1.0.0",
                                                "Same\nPackage b  1.0.0", "Probe\nPackage c  1.0.0",
                                                "Risky\nPackage c  1.0.0"}));
    EXPECT_TRUE(shows("General")) << "the empty group's heading";
    // No text of the Probe feature contains this word, so the match can only come from its
    // channel, 2. The odd capitals show that case is ignored.
    put(model->mod_search, "DeVeLoPeR");
    frame();
    EXPECT_EQ(rows(), std::vector<std::string>{"Probe\nPackage c  1.0.0"});
    put(model->mod_search, "experimental");
    frame();
    EXPECT_EQ(rows(), std::vector<std::string>{"Risky\nPackage c  1.0.0"});
}

TEST_F(ModsView, ASearchThatMatchesNothingKeepsTheSelectionAndItsDetails) {
    FakeFeature a = feature("a", "one", "One"), b = feature("a", "two", "Two");
    // Gives the second feature a visible option, whose label then proves that its details are
    // still drawn when the list is empty.
    b.options.push_back(integer_option(0, 10, 1, "3"));
    fake.features = {a, b};
    fake.packages = {package("a"), package("b")};
    model->mod_selected_feature = 1;
    model->mod_selected_package = 1;
    put(model->mod_search, "nothing like it");
    frame();
    EXPECT_TRUE(shows("No matching features."));
    EXPECT_TRUE(shows("Count")) << "the selected feature's option is still shown";
    EXPECT_EQ(model->mod_selected_feature, 1);
    frame(ui::draw_mod_packages);
    EXPECT_TRUE(shows("No matching packages."));
    EXPECT_TRUE(shows("Remove")) << "the selected package's details stay";
    EXPECT_EQ(model->mod_selected_package, 1);

    // Nothing at all: both placeholders.
    fake.features.clear();
    fake.packages.clear();
    // The query must go too, or an empty list could be put down to the search. The selections
    // still point at index 1, past the end of the emptied lists, and the pages have to cope with
    // that.
    model->mod_search[0] = '\0';
    frame();
    EXPECT_TRUE(shows("No mod features installed."));
    frame(ui::draw_mod_packages);
    EXPECT_TRUE(shows("No matching packages."));
}

// ---- changes ----

TEST_F(ModsView, RemovingAPackageMovesTheSelectionUpUnlessItIsTheFirst) {
    // Of a, b and c, removing a at index 0 leaves the selection at 0, now on b. Removing c at
    // index 2 moves it to 1, again on b, since index 2 no longer exists.
    struct Case {
        int selected;
        std::string removed;
        int after;
    } cases[] = {{0, "a", 0}, {2, "c", 1}};
    for (const Case &c : cases) {
        // Filled anew for each case, because f_remove really takes the package out of the list.
        fake.packages = {package("a"), package("b"), package("c")};
        fake.calls.clear();
        model->mod_selected_package = c.selected;
        frame(ui::draw_mod_packages);
        click("Remove", 0, ui::draw_mod_packages);
        // Two frames let the confirmation open and settle in its place before its button is looked
        // up and clicked.
        frame(ui::draw_mod_packages);
        frame(ui::draw_mod_packages);
        // The page's own button is logged first, so the second item with this label is the one in
        // the confirmation.
        ASSERT_NE(item("Remove", 1), nullptr) << "the confirmation";
        click("Remove", 1, ui::draw_mod_packages);
        // The whole log is compared, so this also shows that the first click only opened the
        // confirmation and removed nothing.
        EXPECT_EQ(fake.calls, std::vector<std::string>{"remove " + c.removed + " 1.0.0"});
        EXPECT_EQ(model->mod_selected_package, c.after);
        frame(ui::draw_mod_packages);
        EXPECT_EQ(item("Remove", 1), nullptr) << "the confirmation closed";
    }
}

TEST_F(ModsView, DisableAllIsAllOrNothing) {
    fake.features = {feature("a", "one", "One"), feature("a", "two", "Two"), feature("b", "three", "Three")};
    for (FakeFeature &x : fake.features) x.f.enabled = 1;
    // The last of the three is refused, so two switches have already gone off by then and have to
    // be taken back.
    fake.refused = {"b/three"};
    frame();
    click("Disable all");
    // After the refusal of b/three the two that succeeded are switched on again in reverse order,
    // two and then one. The refused one never changed, so it gets no call of its own.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"off a/one", "off a/two", "off b/three", "on a/two", "on a/one"}));
    for (const FakeFeature &x : fake.features) EXPECT_EQ(x.f.enabled, 1) << x.f.id;
    EXPECT_STREQ(model->status_text, "refused b/three");

    fake.refused.clear();
    fake.calls.clear();
    click("Disable all");
    for (const FakeFeature &x : fake.features) EXPECT_EQ(x.f.enabled, 0) << x.f.id;
    EXPECT_STREQ(model->status_text, "All mod features disabled. Changes apply on PLAY.");
}

TEST_F(ModsView, ASwitchWhileTheModsMayNotBeUsedIsRefusedWithoutCallingTheProvider) {
    fake.features = {feature("a", "one", "One")};
    // SetUp leaves the mods usable, so the running job is the one thing that forbids the switch
    // here.
    model->job_running = 1;
    frame();
    click("One");
    EXPECT_TRUE(fake.calls.empty());
    // The fake's error text is empty in this test, so the message comes from the launcher and not
    // from the provider.
    EXPECT_STREQ(model->status_text, "The mod operation failed.");
    EXPECT_EQ(fake.features[0].f.enabled, 0);
}

// Type 0 is used for a switch holding "true" or "false", type 1 for a choice from a list. The
// range and step stay 0, so an integer option is made with integer_option instead.
RecompLauncherCModOption option(const std::string &id, const std::string &label, int type, const std::string &value,
                                const std::string &group = "", const std::string &description = "") {
    RecompLauncherCModOption o{};
    put(o.id, id);
    put(o.label, label);
    put(o.value, value);
    put(o.group, group);
    put(o.description, description);
    o.type = type;
    return o;
}

TEST_F(ModsView, PackageOptionsAreSearchedOnTheirOwnTextsAndSetThroughTheProvider) {
    // Without the feature slots the packages page owns enabling and options.
    provider.feature_count = nullptr;
    fake.packages = {package("a")};
    // Set by hand, since f_package_get copies the package record without counting the list in
    // package_options.
    fake.packages[0].option_count = 2;
    fake.package_options["a"] = {option("fast", "Fast mode", 0, "false", "Speed"),
                                 option("tint", "Colour", 1, "red", "", "the HUD's tint")};
    fake.package_options["a"][1].choice_count = 2;
    RecompLauncherCModChoice red{}, blue{};
    put(red.value, "red"), put(red.label, "Red"), put(blue.value, "blue"), put(blue.label, "Blue");
    fake.choices["tint"] = {red, blue};
    struct Case {
        const char *query;
        bool fast, colour;
    } cases[] = {{"", true, true}, {"SPEED", true, false}, {"hud's", false, true}, {"package a", false, false}};
    // The last query fits the package's name but no text of its options, so neither option may
    // show. The two before it match through the group and through the description.
    for (const Case &c : cases) {
        put(model->mod_search, c.query);
        frame(ui::draw_mod_packages);
        // The package's details stay while the search hides it in the list.
        EXPECT_EQ(shows("Fast mode"), c.fast) << c.query;
        EXPECT_EQ(shows("Colour"), c.colour) << c.query;
    }
    // The last case left a query that hides both options, and they are clicked next.
    model->mod_search[0] = '\0';
    click("Enabled", 0, ui::draw_mod_packages);
    click("Fast mode", 0, ui::draw_mod_packages);
    // The first click opens the list of choices. Those are items only once it is open, hence the
    // extra frame before Blue is clicked.
    click("Colour", 0, ui::draw_mod_packages);
    frame(ui::draw_mod_packages);
    click("Blue", 0, ui::draw_mod_packages);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"on a", "set a/fast=true", "set a/tint=blue"}));
}

TEST_F(ModsView, AnotherInstalledVersionIsPickedFromTheCombo) {
    fake.packages = {package("a")};
    fake.versions = {"1.0.0", "0.9.0"};
    frame(ui::draw_mod_packages);
    // The closed combo carries the selected version as its label. The fatal check also guards the
    // tooltip read that follows.
    ASSERT_NE(item("1.0.0"), nullptr);
    EXPECT_EQ(item("1.0.0")->tooltip, "Select an installed version (rollback)");
    click("1.0.0", 0, ui::draw_mod_packages);
    frame(ui::draw_mod_packages);
    click("0.9.0", 0, ui::draw_mod_packages);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"select a 0.9.0"});
    fake.versions = {"1.0.0"};
    frame(ui::draw_mod_packages);
    EXPECT_FALSE(shows("1.0.0")) << "one version: no combo";
}

TEST_F(ModsView, ADisabledFeatureOptionShowsItsValueAndSendsNothing) {
    FakeFeature x = feature("a", "x", "Extra");
    x.options = {option("on", "Locked", 0, "true"), option("free", "Free", 0, "false", "Tuning")};
    x.options[0].disabled = 1;
    fake.features = {x};
    frame();
    ASSERT_NE(item("Locked"), nullptr);
    EXPECT_FALSE(item("Locked")->enabled);
    EXPECT_TRUE(shows("Tuning")) << "the option's group heading";
    // A disabled item is still in the log with its rectangle, so it can be clicked like any other.
    // The single call expected below, from Free, shows that this click sent nothing.
    click("Locked");
    click("Free");
    EXPECT_EQ(fake.calls, std::vector<std::string>{"set a/x/free=true"});
}

TEST_F(ModsView, QuickModsListTheListedQuickFeaturesAndSwitchThem) {
    fake.features = {feature("a", "turbo", "Turbo"), feature("a", "slow", "Slow"), feature("b", "ghost", "Ghost")};
    // Three reasons side by side: Turbo is quick and listed, Slow is not quick, and Ghost is quick
    // but hidden while off.
    fake.features[0].f.quick = fake.features[2].f.quick = 1;
    fake.features[2].f.hidden = 1;
    frame(ui::draw_quick_mods);
    EXPECT_TRUE(shows("Turbo"));
    EXPECT_FALSE(shows("Slow"));
    EXPECT_FALSE(shows("Ghost")) << "hidden and off: not listed";
    click("Turbo", 0, ui::draw_quick_mods);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"on a/turbo"});
    model->job_running = 1;
    frame(ui::draw_quick_mods);
    EXPECT_FALSE(item("Turbo")->enabled) << "no switching while a job runs";
    click("Turbo", 0, ui::draw_quick_mods);
    // The log still holds only the earlier switch, so the click during the job did not reach the
    // provider.
    EXPECT_EQ(fake.calls.size(), 1u);
}

// The save panel gives the title's Quick Mods a third cell of its grid,
// after the two cards, and none when the title does not offer them.
TEST_F(ModsView, TheSavePanelShowsQuickModsAfterTheCards) {
    fake.features = {feature("a", "turbo", "Turbo")};
    fake.features[0].f.quick = 1;
    model->platform_profile = launcher_profile_psx();
    model->settings.memcard_enable1 = model->settings.memcard_enable2 = 1;
    for (int i = 0; i < 2; i++) frame(ui::panel_save_draw);
    EXPECT_FALSE(shows("Turbo")) << "quick controls not offered";
    // Shows that the panel and its second card were drawn, so the missing quick list above is not
    // just an empty panel.
    EXPECT_TRUE(shows("Browse 2"));

    model->quick_mods_enabled = 1;
    for (int i = 0; i < 2; i++) frame(ui::panel_save_draw);
    ASSERT_TRUE(shows("Turbo"));
    ASSERT_TRUE(shows("Browse 2"));
    // 1280 wide: three cells of 300 side by side, the quick list last.
    EXPECT_GT(item("Turbo")->min.x, item("Browse 2")->max.x);
    EXPECT_LT(item("Turbo")->min.y, item("Browse 2")->min.y) << "on the cards' row, at its top";
    click("Turbo", 0, ui::panel_save_draw);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"on a/turbo"});

    // A column too narrow for two cards puts the quick list on a row of its own.
    const auto narrow = [&] {
        // Height 0 takes the rest of the window, so the width of 320 is what forces the cells onto
        // separate rows.
        ImGui::BeginChild("narrow", ImVec2(320, 0));
        ui::panel_save_draw(model.get(), &ui.theme);
        ImGui::EndChild();
    };
    for (int i = 0; i < 4; i++) frame_with(narrow); // the self-sizing cells settle
    ASSERT_TRUE(shows("Turbo"));
    EXPECT_GT(item("Turbo")->min.y, item("Browse 2")->max.y);
}

// ---- option widgets ----

class ModOptionWidget : public ModsView {
protected:
    // The option drawn by each frame of the test. Changing it between frames is like the provider
    // reporting something new while the widget is in use.
    RecompLauncherCModOption option{};
    char out[128] = {};
    // Sticks at true once a frame reports a change, as a click takes two frames and the report may
    // come in either. Tests reset it before the next step.
    bool changed = false;
    void draw() {
        // The widget call stands left of || on purpose. The other way round, it would be skipped
        // once changed is true and the widget would vanish from the frame.
        if (option.type == 3) changed = ui::draw_mod_text_option(option, out) || changed;
        else changed = ui::draw_mod_integer_option(option, out) || changed;
    }
    // Hides the fixture's page drawing of the same name, so that a plain frame() in these tests
    // draws just the widget.
    void frame() { frame_with([&] { draw(); }); }
    void at(ImVec2 p) { click_at(p, [&] { draw(); }); }
    const ui::LoggedItem &field() const {
        const ui::LoggedItem *it = item(option.label);
        EXPECT_NE(it, nullptr);
        return *it;
    }
    // The +/- buttons sit at the right end of the field, "-" then "+".
    void press(char which) {
        // Works back from the right edge: half a button for the plus, a whole button and the
        // spacing more for the minus. With buttons of 20, a spacing of 4 and the edge at 300, the
        // plus is hit at 290 and the minus at 266.
        const ImGuiStyle &s = ImGui::GetStyle();
        const float side = ImGui::GetFrameHeight();
        const ui::LoggedItem &f = field();
        const float x = which == '+' ? f.max.x - side / 2 : f.max.x - side - s.ItemInnerSpacing.x - side / 2;
        at(ImVec2(x, (f.min.y + f.max.y) / 2));
    }
    // Characters are queued in ImGui's input and taken by the next frame, so one frame is enough
    // for the whole text. Each byte goes in as a character of its own, which suits ASCII only.
    void keys(const char *text) {
        for (const char *c = text; *c; c++) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(*c));
        frame();
    }
    void type(const char *text) {
        const ui::LoggedItem &f = field();
        // A little inside the left edge, which gives the field the focus and keeps clear of the
        // buttons at the right.
        at(ImVec2(f.min.x + 8, (f.min.y + f.max.y) / 2));
        keys(text);
    }
    // A click on an empty spot away from the widget. It takes the focus from the field, and that
    // is when a typed value is handed over.
    void leave() { at(ImVec2(1000, 650)); }
};

TEST_F(ModOptionWidget, AnIntegerIsClampedAndSnappedOntoItsGridWhenTaken) {
    // The grid starts at the minimum and runs 2, 6, 10. The unreadable value counts as 2, and one
    // step up gives 6.
    option = integer_option(2, 10, 4, "not a number");
    frame();
    press('+');
    EXPECT_TRUE(changed);
    EXPECT_STREQ(out, "6") << "the bad text showed the minimum, 2";

    option = integer_option(2, 10, 4, "2");
    changed = false;
    frame();
    type("9");
    EXPECT_FALSE(changed) << "nothing is taken while typing";
    leave();
    EXPECT_TRUE(changed);
    // 9 lies between 6 and 10 and is taken down to 6, although 10 is nearer.
    EXPECT_STREQ(out, "6");
}

TEST_F(ModOptionWidget, TheWholeSignedRangeIsExact) {
    // The span from the lowest to the highest value is 2^64 - 1, too large for a signed 64-bit
    // number and one more than a multiple of 7. So with step 7 the grid ends one below the
    // maximum, at 9223372036854775806, which the first case expects.
    struct Case {
        int64_t step;
        const char *value;
        char button;
        const char *taken;
    } cases[] = {
        {7, "9223372036854775807", '+', "9223372036854775806"},
        {1, "9223372036854775807", '+', "9223372036854775807"},
        {7, "-9223372036854775808", '-', "-9223372036854775808"},
        {7, "9223372036854775808", '+', "-9223372036854775801"}, // out of range: the minimum, one step up
        {-5, "12", '+', "13"},                                     // a negative step counts as 1
    };
    for (const Case &c : cases) {
        option = integer_option(INT64_MIN, INT64_MAX, c.step, c.value);
        // A widget of its own per case: the cache is kept per widget.
        put(option.label, std::string("Range ") + c.value + " " + std::to_string(c.step));
        changed = false;
        frame();
        press(c.button);
        // Holds at the limits as well: plus on the maximum with step 1 still reports a change,
        // with the same number as its value.
        EXPECT_TRUE(changed) << c.value;
        EXPECT_STREQ(out, c.taken) << c.value << " step " << c.step;
    }
}

TEST_F(ModOptionWidget, ARangeThatCannotBeChosenInIsShownDisabled) {
    struct Case {
        // A step of 0 and a minimum above the maximum. A negative step is not among these, because
        // it counts as 1 and leaves the widget usable.
        int64_t min, max, step;
    } cases[] = {{0, 10, 0}, {10, 0, 1}};
    for (const Case &c : cases) {
        option = integer_option(c.min, c.max, c.step, "5");
        changed = false;
        frame();
        EXPECT_FALSE(field().enabled) << c.min << " " << c.max << " " << c.step;
        // The button, typing and leaving the field are each tried, and none of them may produce a
        // value.
        press('+');
        type("7");
        leave();
        EXPECT_FALSE(changed);
    }
}

TEST_F(ModOptionWidget, ATextEditSurvivesFramesAndIsGivenWhenTheFieldIsLeft) {
    option = RecompLauncherCModOption{};
    put(option.id, "name");
    put(option.label, "Name");
    option.type = 3;
    frame();
    type("ab");
    // The value changes under the edit. Were the field to reload it, the typed "ab" would be lost
    // in one of the next four frames.
    put(option.value, "changed meanwhile");
    for (int i = 0; i < 4; i++) frame();
    // Typed without clicking the field again, so "abc" in the end shows that both the focus and
    // the earlier letters were kept.
    keys("c");
    EXPECT_FALSE(changed);
    leave();
    EXPECT_TRUE(changed);
    EXPECT_STREQ(out, "abc");
}

// ---- feature files ----

TEST_F(ModsView, ResourcePatternsAreTheNonEmptyPiecesOfTheList) {
    // The list is split at commas alone: the empty pieces go, but spaces stay part of a pattern,
    // as the second check shows.
    EXPECT_EQ(ui::mod_resource_patterns(",*.bin,,*.img,"), (std::vector<std::string>{"*.bin", "*.img"}));
    EXPECT_EQ(ui::mod_resource_patterns(" *.a , *.b"), (std::vector<std::string>{" *.a ", " *.b"}));
    EXPECT_TRUE(ui::mod_resource_patterns("").empty());
    RecompLauncherCModResource file = resource("disc", true), folder = resource("pack", true, "", "directory");
    put(file.file_patterns, ",*.cue,,*.iso,");
    put(file.file_description, "Disc images");
    // These picks are looked at but not answered, so no callback for the outcome is needed.
    ui::pick_mod_feature_resource(model.get(), "a", "x", file, nullptr);
    ui::pick_mod_feature_resource(model.get(), "a", "x", folder, nullptr);
    ASSERT_EQ(g_picks.size(), 2u);
    // Kind 0 asks for a file and kind 2 for a folder; the resource's format of "directory" makes
    // the difference.
    EXPECT_EQ(g_picks[0].kind, 0);
    EXPECT_EQ(g_picks[0].title, "disc");
    EXPECT_EQ(g_picks[0].filters, (std::vector<std::string>{"*.cue", "*.iso"}));
    EXPECT_EQ(g_picks[0].filter_description, "Disc images");
    EXPECT_EQ(g_picks[1].kind, 2);
}

TEST_F(ModsView, SwitchingAFeatureOnAsksForItsMissingRequiredFilesOneAtATime) {
    FakeFeature x = feature("a", "x", "Extra");
    x.resources = {resource("A", true), resource("B", true, "/there/b.bin"), resource("C", true),
                   resource("D", false)};
    fake.features = {x};
    // Goes straight to the function rather than through a click, as the test is about the walk
    // that follows the switch. The first pick must be there as soon as it returns.
    ui::change_mod_feature(model.get(), fake.features[0].f, true);
    ASSERT_EQ(g_picks.size(), 1u);
    EXPECT_EQ(g_picks[0].title, "A");
    // The answer stores the path in the fake and then looks for the next missing file from inside
    // the callback, which is why the second pick exists right after this call.
    answer(0, "/picked/a.bin");
    EXPECT_STREQ(model->status_text, "A verified. Changes apply on PLAY.");
    ASSERT_EQ(g_picks.size(), 2u) << "B is set and D optional: C comes next";
    EXPECT_EQ(g_picks[1].title, "C");
    answer(1, "/picked/refuse-c.bin");
    EXPECT_STREQ(model->status_text, "that file is not the one the feature needs");
    EXPECT_EQ(g_picks.size(), 2u) << "a refused path ends the walk";

    // A cancel leaves the reminder and asks for nothing more.
    for (RecompLauncherCModResource &r : fake.features[0].resources) r.path[0] = '\0';
    fake.calls.clear();
    g_picks.clear();
    ui::change_mod_feature(model.get(), fake.features[0].f, true);
    ASSERT_EQ(g_picks.size(), 1u);
    answer(0, nullptr);
    EXPECT_STREQ(model->status_text, "A not selected. Select it under Files before PLAY.");
    EXPECT_EQ(g_picks.size(), 1u);
    // The log has the switch and nothing after it, so a cancel neither stores a path nor switches
    // the feature off again.
    EXPECT_EQ(fake.calls, std::vector<std::string>{"on a/x"}) << "nothing stored for a cancel";
}

TEST_F(ModsView, TheFilesSectionShowsEachResourcesStateAndItsActions) {
    qvtest::TempDir tmp;
    fs::create_directories(tmp.file("My Pack"));
    std::ofstream(tmp.file("plain.bin")) << "x";
    FakeFeature x = feature("a", "x", "Extra");
    RecompLauncherCModResource missing = resource("Disc", true, "/gone/disc.cue"),
                               pack = resource("Pack", false, tmp.file("My Pack").string(), "folder"),
                               not_folder = resource("Other", false, tmp.file("plain.bin").string(), "directory"),
                               absent = resource("Textures", true);
    // The helper marked it ready because it has a path. Taking that back makes a selection whose
    // file is gone, which must be shown as a warning.
    missing.ready = 0;
    put(missing.status, "Selected path is missing");
    put(pack.status, "Selected");
    not_folder.ready = 1;
    put(absent.status, "Not installed: the pack needs the game's HD textures");
    x.resources = {missing, pack, not_folder, absent};
    fake.features = {x};
    frame();

    // The colour tells the states apart: a path that is not ready gets the warning colour, a ready
    // one the accent, and a resource without a path dim text.
    struct Shown {
        const char *text;
        int role;
    } shown[] = {{"Selected path is missing", ui::kWarning},
                 {"Selected", ui::kAccent},
                 {"Not installed: the pack needs the game's HD textures", ui::kDimText}};
    for (const Shown &s : shown) {
        const ui::LoggedItem *it = item(s.text);
        ASSERT_NE(it, nullptr) << s.text;
        EXPECT_TRUE(drawn_in(*it, role(s.role))) << s.text;
    }
    // The row shows the file name alone and keeps the full path for the tooltip.
    ASSERT_NE(item("disc.cue"), nullptr);
    EXPECT_EQ(item("disc.cue")->tooltip, "/gone/disc.cue");
    EXPECT_TRUE(shows("Change file"));
    EXPECT_TRUE(shows("Select file"));
    // Only the two optional resources with a path can be cleared.
    EXPECT_NE(item("Clear selection", 1), nullptr);
    EXPECT_EQ(item("Clear selection", 2), nullptr);

    click("Open folder", 0);
    // The folder name has a space in it, so the address must be the one the launcher's own path
    // conversion gives, not the bare path.
    EXPECT_EQ(g_opened, std::vector<std::string>{launcher_directory_path_url(tmp.file("My Pack"))});
    EXPECT_STREQ(model->status_text, "Pack opened.");
    click("Open folder", 1);
    // The second folder resource points at a plain file. It is turned down before the opener is
    // called, so the record does not grow.
    EXPECT_EQ(g_opened.size(), 1u);
    EXPECT_STREQ(model->status_text, "Could not open folder: The selected folder does not exist.");
    click("Clear selection", 0);
    // Clearing goes through the same callback as selecting, with an empty path.
    EXPECT_EQ(fake.calls.back(), "path Pack=");
    EXPECT_STREQ(model->status_text, "Pack selection cleared. Changes apply on PLAY.");
}

// ---- links ----

TEST_F(ModsView, OnlyWebAddressesWithAHostOpenAndEveryOtherLinkIsPlainText) {
    struct Case {
        const char *url;
        bool opens;
    } cases[] = {{"https://example.org/ann", true},   {"HTTP://example.org", true},
                 {"file:///etc/passwd", false},       {"javascript:alert(1)", false},
                 {"http://", false},                  {"https://example.org/a b", false},
                 {"https://example.org/\x01", false}, {"", false}};
    for (const Case &c : cases) {
        // Bob is listed before Ann while the text names Ann first, so the expected labels show
        // that the links follow the text and not the list.
        RecompLauncherCModAuthorLink links[2]{};
        put(links[0].name, "Bob");
        put(links[0].url, "https://example.org/bob");
        put(links[1].name, "Ann");
        put(links[1].url, c.url);
        auto draw = [&] { ui::draw_linkified_mod_author("Ann and Bob", links, 2, &ui.theme); };
        frame_with(draw);
        // Both names are links (plain ones too are items with the address
        // as their tooltip); the joining word is only text.
        if (c.url[0]) {
            EXPECT_EQ(labels(), (std::vector<std::string>{"Ann", "Bob"})) << c.url;
        }
        g_opened.clear();
        const ui::LoggedItem *ann = item("Ann");
        // Ann may be missing from the items only when her address is empty; in every other case a
        // missing item fails here.
        if (!ann) {
            EXPECT_EQ(c.url[0], '\0');
            continue;
        }
        EXPECT_EQ(ann->tooltip, c.url);
        click_at(ImVec2((ann->min.x + ann->max.x) / 2, (ann->min.y + ann->max.y) / 2), draw);
        // The opener must get the address unchanged, capitals included. A refused address leaves
        // the record empty, even though its name can still be clicked.
        EXPECT_EQ(g_opened, c.opens ? std::vector<std::string>{c.url} : std::vector<std::string>{}) << c.url;
    }
}

// ---- the real provider ----

class ModsViewOnTheRealTable : public qvtest::TempDirTest {
protected:
    fs::path mods() const { return tmp.file("mods"); }
    fs::path archive(const std::string &name, const std::map<std::string, std::string> &files) {
        // Each archive gets a source folder of its own, so the files of one cannot end up in
        // another.
        const fs::path src = tmp.file("src-" + name);
        for (const auto &[path, text] : files) {
            fs::create_directories((src / path).parent_path());
            std::ofstream(src / path, std::ios::binary) << text;
        }
        const fs::path out = tmp.file(name);
        // Zipping "." from inside the source folder keeps the entries relative, so manifest.toml
        // sits at the top of the archive. The check is not fatal because a fatal one cannot be
        // used in a function that returns a value.
        EXPECT_EQ(qvtest::run_process({"/usr/bin/zip", "-q", "-r", out.string(), "."}, {}, src).exit_code, 0);
        return out;
    }
    // Collects paths and not contents, leaving out anything under .staging. A folder that cannot
    // be read gives an empty or shortened set instead of an exception, because errors go into the
    // code and end the loop.
    static std::set<std::string> tree(const fs::path &root) {
        std::set<std::string> out;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().string().find("/.staging") == std::string::npos) out.insert(it->path().string());
        return out;
    }
};

TEST_F(ModsViewOnTheRealTable, InstallingThroughTheViewListsThePackageAndARefusalLeavesTheFolder) {
    fs::create_directories(mods());
    std::string why;
    // Has to come before the provider is fetched for the model. The game id is the one the good
    // package targets.
    ASSERT_TRUE(QuorvalenV4::mod_runtime_initialize(mods(), "SLUS-00001", 0x80010000u, {}, &why)) << why;
    uitest::HeadlessUi ui;
    auto model = std::make_unique<LauncherModel>();
    model->mod_provider = QuorvalenV4::mod_runtime_launcher_provider();
    g_picks.clear();
    ui::set_mod_picker(record_pick);
    auto draw = [&] { ui::draw_mod_packages(model.get(), &ui.theme); };
    const std::string manifest = "format_version = 11\nid = \"made\"\nversion = \"2.1.0\"\nname = \"Made Here\"\n"
                                 "\n[[target]]\ngame_id = \"SLUS-00001\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\n";
    const fs::path good = archive("good.zuvura", {{"manifest.toml", manifest}});
    // A manifest that stops after the id, with no version, name or target, so that the install has
    // something to refuse.
    const fs::path bad = archive("bad.zuvura", {{"manifest.toml", "format_version = 11\nid = \"broken\"\n"}});

    // Draws, presses and releases the install button, then answers the pick. The callback does the
    // installing, so the status text and the folder are up to date once answer returns, and the
    // last frame redraws the list.
    auto install = [&](const fs::path &path) {
        ui.frame(draw);
        const ui::LoggedItem *b = ui::item_log_find("Install .zuvura");
        ASSERT_NE(b, nullptr);
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = ImVec2((b->min.x + b->max.x) / 2, (b->min.y + b->max.y) / 2);
        io.MouseDown[0] = true;
        ui.frame(draw);
        io.MouseDown[0] = false;
        ui.frame(draw);
        ASSERT_EQ(g_picks.size(), 1u);
        EXPECT_EQ(g_picks[0].filters, std::vector<std::string>{"*.zuvura"});
        answer(0, path.c_str());
        // Emptied so that the next call again finds exactly one request, at index 0.
        g_picks.clear();
        ui.frame(draw);
    };

    const std::set<std::string> before = tree(mods());
    // The refused package goes first, while the folder is still as it was recorded, so any file
    // left behind would show up as a difference.
    install(bad);
    EXPECT_NE(std::string(model->status_text), "");
    EXPECT_EQ(std::string(model->status_text).find("Package installed"), std::string::npos);
    EXPECT_EQ(tree(mods()), before) << model->status_text;

    install(good);
    EXPECT_STREQ(model->status_text, "Package installed. Changes apply when you press PLAY.");
    EXPECT_NE(ui::item_log_find("Made Here\n2.1.0"), nullptr);
    EXPECT_TRUE(fs::exists(mods() / "installed" / "made" / "2.1.0" / "manifest.toml"));
    ui::set_mod_picker(nullptr);
}

} // namespace
