// The menu model, the standard catalogue and the software renderer: pages
// and folders from section paths, scripted input against recording
// callbacks, the value rules, the catalogue picked by flag bits, and pixel
// probes of the renderer whose expected values follow its layout rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "savestate/runtime_ui.h"

namespace {

// A provider that keeps values per key and records what the model did.
struct Provider {
    // A key that is missing here makes get() report no value, so a test seeds just the items whose
    // value matters to it.
    std::map<std::string, int> values;
    // Only the presence of a key counts; the mapped number is not read.
    std::map<std::string, int> disabled;
    std::vector<std::string> actions, sets;
    std::vector<int> visibility;
    int changed = 0;
    int action_result = 1;
};

int get(void *u, const RecompRuntimeUiItem *it, int *out) {
    auto &p = *static_cast<Provider *>(u);
    auto f = p.values.find(it->key);
    // Returning 0 leaves *out untouched, so the caller must look at the result before it uses the
    // value.
    if (f == p.values.end()) return 0;
    *out = f->second;
    return 1;
}
int set(void *u, const RecompRuntimeUiItem *it, int v) {
    auto &p = *static_cast<Provider *>(u);
    // The value is stored as well as logged, so a later get() returns it and a run of steps builds
    // on the one before: 4, 6, 8, 10.
    p.values[it->key] = v;
    p.sets.push_back(std::string(it->key) + "=" + std::to_string(v));
    return 1;
}
int action(void *u, const RecompRuntimeUiItem *it) {
    auto &p = *static_cast<Provider *>(u);
    p.actions.push_back(it->key);
    return p.action_result;
}
int enabled(void *u, const RecompRuntimeUiItem *it) {
    auto &p = *static_cast<Provider *>(u);
    return p.disabled.count(it->key) ? 0 : 1;
}
void changed(void *u) { static_cast<Provider *>(u)->changed++; }
void visibility(void *u, int open) { static_cast<Provider *>(u)->visibility.push_back(open); }

// The key doubles as the label, and only the pointers are stored, so the strings behind key and
// section must outlive the item. Fields not named here start at zero; choices add their labels,
// count and values afterwards.
RecompRuntimeUiItem item(const char *key, const char *section, uint32_t kind = RECOMP_RUNTIME_UI_TOGGLE,
                         int min = 0, int max = 1, int step = 1) {
    RecompRuntimeUiItem it{};
    it.key = key;
    it.section = section;
    it.label = key;
    it.kind = kind;
    it.min = min;
    it.max = max;
    it.step = step;
    return it;
}

// The descriptor points into the items vector and at the provider, so the vector must not grow
// while the descriptor is in use. The tests declare items and provider before the Ui, which makes
// C++ destroy the model first and the data it was given last.
RecompRuntimeUiDesc desc_for(std::vector<RecompRuntimeUiItem> &items, Provider &p, uint8_t nav = 0) {
    RecompRuntimeUiDesc d{};
    d.items = items.data();
    d.item_count = items.size();
    d.user = &p;
    d.get = get;
    d.set = set;
    d.action = action;
    d.enabled = enabled;
    d.changed = changed;
    d.visibility = visibility;
    d.platform = "psx";
    d.nav_flags = nav;
    return d;
}

RecompRuntimeUi *make(const RecompRuntimeUiDesc &d) { return recomp_runtime_ui_create(&d); }

// Owns the model passed to it and destroys it at the end of the scope, so each model belongs in
// one Ui only. A null pointer is accepted, since destroy takes null; tests that need a model
// assert it first.
struct Ui {
    RecompRuntimeUi *ui;
    explicit Ui(RecompRuntimeUi *u) : ui(u) {}
    ~Ui() { recomp_runtime_ui_destroy(ui); }
    // Sends a press and no release; repeat 1 plays the part of a key that is being held.
    void press(int code, int repeat = 0) { recomp_runtime_ui_handle_input(ui, code, 1, repeat); }
    std::vector<std::string> pages() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < recomp_runtime_ui_page_count(ui); i++) out.push_back(recomp_runtime_ui_page_name(ui, i));
        return out;
    }
    // The current folder's entries: item keys, folders as "[name]".
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < recomp_runtime_ui_page_entry_count(ui); i++) {
            char name[64];
            // A null result marks the entry as a folder, and its name is then in the buffer.
            const RecompRuntimeUiItem *it = recomp_runtime_ui_page_entry(ui, i, name, sizeof name);
            out.push_back(it ? std::string(it->key) : "[" + std::string(name) + "]");
        }
        return out;
    }
    std::string status() const { return recomp_runtime_ui_status(ui, nullptr); }
};

using Strings = std::vector<std::string>;

TEST(RuntimeUiModel, PagesComeFromFirstPathComponentsAndFoldersAreListedOnceAtTheirFirstItem) {
    // The rows cover the path rules: case matters ("display" is a page of its own), a null or
    // empty section goes to "Settings", and a path with a leading, trailing or doubled slash drops
    // its item.
    std::vector<RecompRuntimeUiItem> items = {
        item("a", "Display"),          item("b", "Display/Advanced"), item("c", "display"),
        item("d", ""),                 item("e", "Display"),          item("f", "Display/Advanced/Deep"),
        item("g", nullptr),            item("h", "Displayed"),        item("bad1", "/Display"),
        item("bad2", "Display/"),      item("bad3", "Display//X"),
    };
    Provider p;
    Ui m(make(desc_for(items, p)));
    ASSERT_NE(m.ui, nullptr);
    // Pages stand in the order of their first item: a, c, d, h. The three bad paths add none.
    EXPECT_EQ(m.pages(), (Strings{"Display", "display", "Settings", "Displayed"}));
    recomp_runtime_ui_enter_section(m.ui, 0);
    // b creates the folder between a and e. f lies in the same folder one level deeper, so it adds
    // no second entry here but puts [Deep] inside Advanced.
    EXPECT_EQ(m.entries(), (Strings{"a", "[Advanced]", "e"}));
    EXPECT_EQ(recomp_runtime_ui_section_item_count(m.ui, 0), 2u) << "items in folders are not the page's own";
    // The index counts items and folders together: 0 is a, 1 is [Advanced].
    ASSERT_EQ(recomp_runtime_ui_enter_folder(m.ui, 1), 1);
    EXPECT_EQ(m.entries(), (Strings{"b", "[Deep]"}));
    char title[64];
    recomp_runtime_ui_page_title(m.ui, title, sizeof title);
    EXPECT_STREQ(title, "Display > Advanced");
    EXPECT_EQ(recomp_runtime_ui_enter_folder(m.ui, 0), 0) << "an item is not a folder";
    // Choosing a page drops the folder that was open, so the entries are those of the page root.
    recomp_runtime_ui_enter_section(m.ui, 2);
    EXPECT_EQ(m.entries(), (Strings{"d", "g"}));
    EXPECT_EQ(recomp_runtime_ui_section_item(m.ui, 9, 0), nullptr);
}

TEST(RuntimeUiModel, FoldersStopAtEightLevelsAndA191CharacterPath) {
    struct Case {
        const char *what;
        std::string section;
        int enterable; // levels that open
    };
    const std::string n20(20, 'n');
    // 95 + 1 + 95 = 191 characters. The limit is measured on the folder path below the page, so
    // the leading "P/" of the cases is not part of it.
    const std::string fits = std::string(95, 'a') + "/" + std::string(95, 'b'); // 191
    const std::string over = std::string(95, 'a') + "/" + std::string(96, 'b'); // 192
    // P is the page and does not count as a level. In the second case both long folders open and
    // x, at 191 + 2 = 193 characters, does not; in the third the second folder already reaches
    // 192, which leaves one.
    const Case cases[] = {
        {"nine nested folders", "P/1/2/3/4/5/6/7/8/9/x", 8},
        {"a 191-character path", "P/" + fits + "/x", 2},
        {"a 192-character path", "P/" + over + "/x", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RecompRuntimeUiItem> items = {item("k", c.section.c_str())};
        Provider p;
        Ui m(make(desc_for(items, p)));
        recomp_runtime_ui_enter_section(m.ui, 0);
        // The single item makes entry 0 the only way down, so the loop counts levels until the
        // model refuses one. Leaving must then succeed exactly as often, and once more must fail.
        int entered = 0;
        while (recomp_runtime_ui_enter_folder(m.ui, 0)) entered++;
        EXPECT_EQ(entered, c.enterable);
        for (int i = 0; i < entered; i++) EXPECT_EQ(recomp_runtime_ui_leave_folder(m.ui), 1);
        EXPECT_EQ(recomp_runtime_ui_leave_folder(m.ui), 0) << "at the page root";
    }
}

// One long script in which each step starts from the state the last one left, so a press added or
// removed shifts the rows and counts expected after it.
TEST(RuntimeUiModel, ScriptedInputOpensWalksAndClosesWithOneVisibilityCallPerChange) {
    std::vector<RecompRuntimeUiItem> items = {
        item("t", "A"),           item("off", "A"), item("r", "A", RECOMP_RUNTIME_UI_RANGE, 0, 10, 2),
        item("f1", "A/Folder"),   item("f2", "A/Folder"), item("b", "B"),
    };
    Provider p;
    p.values = {{"t", 0}, {"r", 4}, {"f1", 0}, {"f2", 0}, {"b", 0}};
    p.disabled = {{"off", 1}};
    Ui m(make(desc_for(items, p, 1)));
    EXPECT_EQ(recomp_runtime_ui_handle_input(m.ui, RECOMP_RUNTIME_UI_IN_DOWN, 1, 0), 0) << "closed: only toggle";
    EXPECT_EQ(recomp_runtime_ui_handle_input(m.ui, RECOMP_RUNTIME_UI_IN_TOGGLE, 1, 1), 0) << "closed: a repeat";
    m.press(RECOMP_RUNTIME_UI_IN_TOGGLE);
    m.press(RECOMP_RUNTIME_UI_IN_TOGGLE, 1);
    // Still one call: the held toggle neither closed the menu nor reported it open again.
    EXPECT_EQ(p.visibility, (std::vector<int>{1}));
    // Page list: up from the first page wraps to the last.
    m.press(RECOMP_RUNTIME_UI_IN_UP);
    EXPECT_EQ(recomp_runtime_ui_view_selected_row(m.ui), 1u);
    // Wraps from the last page back to A, which the accept below then enters.
    m.press(RECOMP_RUNTIME_UI_IN_DOWN);
    m.press(RECOMP_RUNTIME_UI_IN_ACCEPT);
    EXPECT_EQ(recomp_runtime_ui_view_row_count(m.ui), 4u) << "t, off, r, [Folder]";
    // Held accept flips a toggle once.
    m.press(RECOMP_RUNTIME_UI_IN_ACCEPT);
    m.press(RECOMP_RUNTIME_UI_IN_ACCEPT, 1);
    m.press(RECOMP_RUNTIME_UI_IN_ACCEPT, 1);
    // This value alone would not show a held accept that flips, since 0, 1, 0, 1 ends at 1 as
    // well. The count of four stored values further down settles it.
    EXPECT_EQ(p.values["t"], 1);
    EXPECT_EQ(m.status(), "Saved");
    // Down skips the disabled row; held right keeps stepping the range.
    m.press(RECOMP_RUNTIME_UI_IN_DOWN);
    EXPECT_EQ(recomp_runtime_ui_view_selected_row(m.ui), 2u);
    m.press(RECOMP_RUNTIME_UI_IN_RIGHT);
    m.press(RECOMP_RUNTIME_UI_IN_RIGHT, 1);
    m.press(RECOMP_RUNTIME_UI_IN_RIGHT, 1);
    // One press and two repeats with step 2: 4, 6, 8, 10.
    EXPECT_EQ(p.values["r"], 10);
    m.press(RECOMP_RUNTIME_UI_IN_RIGHT, 1);
    // One store from the toggle and three from the range. The step past 10 clamps to the value
    // already there, so set() is not called.
    EXPECT_EQ(p.sets.size(), 4u) << "at max nothing is saved";
    // Into the folder and back to its row.
    m.press(RECOMP_RUNTIME_UI_IN_DOWN);
    m.press(RECOMP_RUNTIME_UI_IN_ACCEPT);
    EXPECT_EQ(m.entries(), (Strings{"f1", "f2"}));
    m.press(RECOMP_RUNTIME_UI_IN_DOWN);
    m.press(RECOMP_RUNTIME_UI_IN_DOWN);
    EXPECT_EQ(recomp_runtime_ui_view_selected_row(m.ui), 0u) << "wraps";
    m.press(RECOMP_RUNTIME_UI_IN_BACK);
    // Leaving a folder selects the row it was entered from, the fourth of page A, and not the
    // first.
    EXPECT_EQ(recomp_runtime_ui_view_selected_row(m.ui), 3u);
    m.press(RECOMP_RUNTIME_UI_IN_BACK);
    EXPECT_EQ(recomp_runtime_ui_view_row_count(m.ui), 2u) << "the page list again";
    m.press(RECOMP_RUNTIME_UI_IN_BACK, 1);
    EXPECT_TRUE(recomp_runtime_ui_is_open(m.ui)) << "a held back does nothing";
    m.press(RECOMP_RUNTIME_UI_IN_BACK);
    EXPECT_FALSE(recomp_runtime_ui_is_open(m.ui));
    EXPECT_EQ(p.visibility, (std::vector<int>{1, 0}));
    // One changed() call for each stored value, the same four that sets holds.
    EXPECT_EQ(p.changed, 4);
}

// The first half starts a fresh model for each case, reads the text shown, makes one step and
// compares the stored value. The second half follows one confirmable prompt through its whole life
// on the standard catalogue.
TEST(RuntimeUiModel, ValuesWrapClampAndConfirm) {
    static const char *const labels[] = {"x", "y", "z"};
    static const int32_t values[] = {5, 7, 9};
    auto choice = [](const char *key, bool with_values) {
        RecompRuntimeUiItem it = item(key, "P", RECOMP_RUNTIME_UI_CHOICE, 0, 2);
        it.labels = const_cast<const char **>(labels);
        it.count = 3;
        // Without a value list the stored number is the index itself, 0 to 2. With one, the stored
        // number is looked up in the list, and 5, 7, 9 stand at indexes 0, 1, 2.
        if (with_values) it.values = values;
        return it;
    };
    struct Case {
        const char *what;
        RecompRuntimeUiItem it;
        int start, direction, want;
        const char *shown; // value text before the change
    };
    // A choice value outside the list steps as if it stood at index 0: from 6, right lands on
    // index 1 (7) and left wraps to index 2 (9). A range steps first and clamps after: 2 - 4 = -2
    // becomes 0, and 1 + 1 = 2 becomes the minimum 3.
    const Case cases[] = {
        {"choice at its last value, right", choice("c", false), 2, 1, 0, "z"},
        {"choice at its first value, left", choice("c", false), 0, -1, 2, "x"},
        {"values: last wraps to first", choice("c", true), 9, 1, 5, "z"},
        {"values: not in the list, right", choice("c", true), 6, 1, 7, "?"},
        {"values: not in the list, left", choice("c", true), 6, -1, 9, "?"},
        {"range at max, right", item("r", "P", RECOMP_RUNTIME_UI_RANGE, 0, 10, 5), 10, 1, 10, "10"},
        {"range step 0 counts as 1", item("r", "P", RECOMP_RUNTIME_UI_RANGE, 0, 10, 0), 3, 1, 4, "3"},
        {"range clamps to min", item("r", "P", RECOMP_RUNTIME_UI_RANGE, 0, 10, 4), 2, -1, 0, "2"},
        {"range below min shows ?", item("r", "P", RECOMP_RUNTIME_UI_RANGE, 3, 10, 1), 1, 1, 3, "?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RecompRuntimeUiItem> items = {c.it};
        Provider p;
        p.values[c.it.key] = c.start;
        Ui m(make(desc_for(items, p)));
        recomp_runtime_ui_open_section(m.ui, "P");
        RecompRuntimeUiRow row;
        // Read before the step, because the row's text belongs to the old value.
        ASSERT_EQ(recomp_runtime_ui_view_row(m.ui, 0, &row), 1);
        EXPECT_STREQ(row.value, c.shown);
        recomp_runtime_ui_adjust_current(m.ui, c.direction, 0, 0);
        EXPECT_EQ(p.values[c.it.key], c.want);
        // set() must be called exactly when the value changes; of these cases only the range
        // already at its maximum leaves it out.
        EXPECT_EQ(p.sets.empty(), c.want == c.start);
    }

    // A confirmable action: the first press prompts, another confirmable
    // action takes the prompt over, the second press runs it.
    RecompRuntimeUiStandardDesc sd{};
    Provider p;
    std::vector<RecompRuntimeUiItem> none(1);
    sd.base = desc_for(none, p);
    // These two bits give the System page its launcher row and, below it, its quit row.
    sd.flags = (1u << 17) | (1u << 18);
    Ui m(recomp_runtime_ui_create_standard(&sd));
    recomp_runtime_ui_open_section(m.ui, "System");
    recomp_runtime_ui_adjust_current(m.ui, 1, 1, 0);
    EXPECT_EQ(m.status(), "Press again for the launcher");
    EXPECT_TRUE(p.actions.empty());
    m.press(RECOMP_RUNTIME_UI_IN_DOWN);
    m.press(RECOMP_RUNTIME_UI_IN_ACCEPT);
    // The prompt now belongs to quit, so the launcher prompt is gone and the next fresh accept
    // runs quit, not the launcher.
    EXPECT_EQ(m.status(), "Press again to quit");
    EXPECT_TRUE(p.actions.empty());
    m.press(RECOMP_RUNTIME_UI_IN_ACCEPT, 1);
    EXPECT_TRUE(p.actions.empty()) << "a held accept is no second press";
    m.press(RECOMP_RUNTIME_UI_IN_ACCEPT);
    EXPECT_EQ(p.actions, (Strings{"system.quit"}));
    EXPECT_EQ(m.status(), "Done");
    // A second press after the prompt ran out prompts again.
    m.press(RECOMP_RUNTIME_UI_IN_UP);
    m.press(RECOMP_RUNTIME_UI_IN_ACCEPT);
    std::vector<uint32_t> img(320 * 200);
    // Each software render takes one count off the status line, and a prompt lasts as long as its
    // line. After 180 renders the accept below counts as a first press again. The last argument is
    // the row length in bytes, four for each pixel.
    for (int i = 0; i < 180; i++) recomp_runtime_ui_render_argb8888(m.ui, img.data(), 320, 200, 320 * 4);
    m.press(RECOMP_RUNTIME_UI_IN_ACCEPT);
    // Still the one quit from before: the launcher was prompted twice and never run.
    EXPECT_EQ(p.actions.size(), 1u);
    EXPECT_EQ(m.status(), "Press again for the launcher");
}

// Null must be harmless in every call made here: the ones with a result give 0 or null, and the
// others simply return.
TEST(RuntimeUiModel, EveryCallTakesANullModel) {
    RecompRuntimeUiItem it = item("k", "P");
    RecompRuntimeUiRow row;
    // Starts non-empty so that the check below can see page_entry clear the name even when it has
    // no model.
    char buf[8] = "x";
    int v = 0;
    EXPECT_EQ(recomp_runtime_ui_create(nullptr), nullptr);
    recomp_runtime_ui_adjust_current(nullptr, 1, 1, 0);
    EXPECT_EQ(recomp_runtime_ui_item_enabled(nullptr, &it), 0);
    EXPECT_EQ(recomp_runtime_ui_current_value(nullptr, &it, &v), 0);
    EXPECT_EQ(recomp_runtime_ui_handle_input(nullptr, 0, 1, 0), 0);
    EXPECT_EQ(recomp_runtime_ui_view_row(nullptr, 0, &row), 0);
    EXPECT_EQ(recomp_runtime_ui_page_entry(nullptr, 0, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(recomp_runtime_ui_confirm(nullptr, &it, nullptr), 0);
    EXPECT_EQ(recomp_runtime_ui_create_standard(nullptr), nullptr);
    recomp_runtime_ui_render_argb8888(nullptr, nullptr, 0, 0, 0);
    recomp_runtime_ui_destroy(nullptr);
}

// ---- the standard catalogue ----

TEST(RuntimeUiStandard, TheCatalogueFollowsTheFlagBitsAndTheCallersItems) {
    Provider p;
    std::vector<RecompRuntimeUiItem> none(1);
    // disc brings a page the catalogue does not have, while gfx names one it can have; the last
    // case needs both.
    RecompRuntimeUiItem disc = item("media.disc", "Disc"), gfx = item("my.gfx", "Graphics");
    struct Case {
        const char *what;
        uint64_t flags;
        uint32_t view_flags;
        int32_t window_max, slots;
        std::vector<RecompRuntimeUiItem> extra;
        Strings pages;
        Strings view_labels;
        std::vector<int32_t> view_values;
        // 0 means that the case does not check this maximum.
        int32_t want_window_max, want_slots;
    };
    // Native comes first whatever the view flags are; 2 adds the fixed view with value 1, and 4
    // adds the adaptive one with value 2. Flags of 4 therefore give the values 0 and 2, with a
    // gap, so values must not be taken for indexes. A window maximum of 0 becomes 8 and a slot
    // count of -3 becomes 10, while 3 and 4 are kept.
    const Case cases[] = {
        {"flags 0 with one extra item", 0, 0, 0, 0, {disc}, {"Disc"}, {}, {}, 0, 0},
        {"view flags 0", 1u << 2 | 1u << 1, 0, 0, 0, {}, {"Display"}, {"Native"}, {0}, 8, 0},
        {"view flags bit 2", 1u << 2 | 1u << 21, 4, 0, -3, {}, {"Display", "System"}, {"Native", "Adaptive"}, {0, 2},
         0, 10},
        {"both views, set maxima", 1u << 2 | 1u << 1 | 1u << 21, 6, 3, 4, {}, {"Display", "System"},
         {"Native", "16:9 fixed", "Adaptive"}, {0, 1, 2}, 3, 4},
        {"extra pages", 1u << 0 | 1u << 4 | 1u << 10 | 1u << 12, 0, 0, 0, {disc, gfx},
         {"Display", "Graphics", "Audio", "System", "Disc"}, {}, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecompRuntimeUiStandardDesc sd{};
        sd.base = desc_for(none, p);
        sd.flags = c.flags;
        sd.view_flags = c.view_flags;
        sd.window_scale_max = c.window_max;
        sd.state_slot_count = c.slots;
        // The pointer goes into the case table, which outlives the model built in this round.
        sd.extra_items = c.extra.data();
        sd.extra_count = c.extra.size();
        Ui m(recomp_runtime_ui_create_standard(&sd));
        ASSERT_NE(m.ui, nullptr);
        // Pages of the catalogue come first in its own order; a page that only an extra item names
        // follows them.
        EXPECT_EQ(m.pages(), c.pages);
        // Searches each page's own items by key and does not look into folders. The result is null
        // when the flags did not select the item.
        auto find = [&](const char *key) -> const RecompRuntimeUiItem * {
            for (size_t pg = 0; pg < recomp_runtime_ui_page_count(m.ui); pg++)
                for (size_t n = 0; n < recomp_runtime_ui_section_item_count(m.ui, pg); n++) {
                    const RecompRuntimeUiItem *it = recomp_runtime_ui_section_item(m.ui, pg, n);
                    if (std::string(it->key) == key) return it;
                }
            return nullptr;
        };
        if (!c.view_labels.empty()) {
            const RecompRuntimeUiItem *view = find("display.view_mode");
            ASSERT_NE(view, nullptr);
            ASSERT_EQ(view->count, c.view_labels.size());
            for (size_t i = 0; i < c.view_labels.size(); i++) {
                // The right side is a std::string, so the texts are compared and not the pointers.
                EXPECT_EQ(view->labels[i], c.view_labels[i]);
                EXPECT_EQ(view->values[i], c.view_values[i]);
            }
        }
        if (c.want_window_max) {
            EXPECT_EQ(find("display.window_scale")->max, c.want_window_max);
        }
        if (c.want_slots) {
            EXPECT_EQ(find("system.state_slot")->max, c.want_slots);
        }
        if (c.extra.size() == 2) {
            // Page 1 is Graphics here, and item 0 on it is the catalogue's own.
            const RecompRuntimeUiItem *joined = recomp_runtime_ui_section_item(m.ui, 1, 1);
            ASSERT_NE(joined, nullptr);
            EXPECT_STREQ(joined->key, "my.gfx") << "it joins the Graphics page after the catalogue's item";
        }
    }
    RecompRuntimeUiStandardDesc empty{};
    empty.base = desc_for(none, p);
    empty.flags = 1u << 22;
    EXPECT_EQ(recomp_runtime_ui_create_standard(&empty), nullptr) << "a bit that selects nothing";
}

// ---- the software renderer ----

constexpr uint32_t kAccent = 0xFF2D7CFFu, kText = 0xFFE8EBF5u, kDim = 0xFF7D89A2u;

// Starts opaque white, so an untouched pixel is easy to tell and the darkening of the backdrop can
// be worked out from 255.
struct Canvas {
    int w, h;
    std::vector<uint32_t> px;
    Canvas(int width, int height, uint32_t fill = 0xFFFFFFFFu) : w(width), h(height), px(size_t(width) * height, fill) {}
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
    void render(RecompRuntimeUi *ui) { recomp_runtime_ui_render_argb8888(ui, px.data(), w, h, w * 4); }
};

TEST(RuntimeUiRender, ScaleBackdropPanelAndTitleFollowTheLayoutRules) {
    std::vector<RecompRuntimeUiItem> items = {item("k", "P")};
    Provider p;
    p.values["k"] = 0;
    RecompRuntimeUiDesc d = desc_for(items, p);
    const std::string long_title(100, 'A');
    d.title = long_title.c_str();
    Ui m(recomp_runtime_ui_create(&d));
    // Closed, without a toast: nothing is drawn.
    Canvas closed(320, 200);
    closed.render(m.ui);
    EXPECT_EQ(closed.px, std::vector<uint32_t>(320 * 200, 0xFFFFFFFFu));
    recomp_runtime_ui_open(m.ui);
    struct Case {
        int w, h, s;
    };
    for (const Case &c : {Case{640, 480, 2}, Case{320, 200, 1}}) {
        SCOPED_TRACE(c.w);
        Canvas cv(c.w, c.h);
        cv.render(m.ui);
        // At 640 x 480 the panel is min(488, 616) = 488 wide and starts at 76; at 320 x 200 it is
        // min(244, 308) = 244 and starts at 38.
        const int pw = std::min(244 * c.s, c.w - 12 * c.s), x0 = (c.w - pw) / 2;
        // Border of thickness s in accent, then the panel.
        for (int t = 0; t < c.s; t++) EXPECT_EQ(cv.at(x0 + t, c.h / 2), kAccent);
        EXPECT_NE(cv.at(x0 + c.s, c.h / 2), kAccent);
        // The default dim darkens white with alpha 130.
        EXPECT_EQ(cv.at(0, 0), 0xFF7D7D7Du);
        // The title is cut before the glyph that would pass the limit:
        // 'A' lights its whole fourth row.
        const int left = x0 + 8 * c.s, limit = x0 + pw - 8 * c.s, y = 14 * c.s + 3 * c.s;
        // A glyph is 5 units wide and the next starts 6 units on, so the last one needs room for 5
        // only. At scale 2: left 92, limit 548, (548 - 10 - 92) / 12 + 1 = 38 glyphs, the last at
        // x 536 and ending before 546. A 39th would start on the limit itself.
        const int glyphs = (limit - 5 * c.s - left) / (6 * c.s) + 1;
        const int last = left + (glyphs - 1) * 6 * c.s;
        EXPECT_EQ(cv.at(last + 4 * c.s, y), kAccent);
        EXPECT_NE(cv.at(last + 6 * c.s, y), kAccent) << "no part glyph after the last whole one";
    }
    // Dim 1.0 is alpha 220 in single precision; opacity 0 shows the
    // darkened game through the panel.
    recomp_runtime_ui_set_backdrop(m.ui, 1.0f, 0.0f);
    Canvas cv(320, 200);
    cv.render(m.ui);
    // 255 - 220 = 35, which is 23 in hex. The second probe lies inside the panel, away from its
    // text, and shows the same value because the panel adds nothing at opacity 0.
    EXPECT_EQ(cv.at(0, 0), 0xFF232323u);
    EXPECT_EQ(cv.at(160, 120), 0xFF232323u);
}

TEST(RuntimeUiRender, AStatusWiderThanThePanelStartsAtItsLeftEdgeAndIsCutAtTheLimit) {
    std::vector<RecompRuntimeUiItem> items = {item("k", "P")};
    Provider p;
    p.values["k"] = 0;
    Ui m(make(desc_for(items, p)));
    recomp_runtime_ui_open(m.ui);
    // 47 glyphs at scale 2 are 564 px, wider than the 456 px between the
    // panel's text edges at 640 x 480; 'A' lights its whole fourth row.
    const std::string status = "A" + std::string(46, ' ');
    recomp_runtime_ui_set_status(m.ui, status.c_str());
    Canvas cv(640, 480);
    cv.render(m.ui);
    const int s = 2, x0 = (640 - 244 * s) / 2, left = x0 + 8 * s, y = 480 - 18 * s + 3 * s;
    for (int x = left; x < left + 5 * s; x++) EXPECT_EQ(cv.at(x, y), kAccent) << "the first glyph at x " << x;
    // Starts after the border, which is drawn in the accent colour too.
    for (int x = x0 + s; x < left; x++) EXPECT_NE(cv.at(x, y), kAccent) << x;
}

TEST(RuntimeUiRender, AFooterHintWiderThanThePanelTakesTwoLinesBrokenAtABlank) {
    std::vector<RecompRuntimeUiItem> items = {item("k", "P")};
    Provider p;
    p.values["k"] = 0;
    Ui m(make(desc_for(items, p)));
    recomp_runtime_ui_open(m.ui);
    // At 640 x 480 (scale 2) 38 glyphs fit between the panel's text edges:
    // "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT" breaks after
    // CHANGE, and ENTER starts the second line at the left edge ('E' lights
    // its whole top row). At 1280 x 960 (scale 4) the same 38 glyphs fit.
    for (const int w : {640, 1280}) {
        SCOPED_TRACE(w);
        // 480 / 224 gives scale 2 and 960 / 224 gives 4, both rounded down, so the layout is the
        // same in units and one set of formulas serves both sizes.
        const int h = w * 3 / 4, s = h / 224;
        Canvas cv(w, h);
        cv.render(m.ui);
        const int x0 = (w - 244 * s) / 2, left = x0 + 8 * s;
        for (int x = left; x < left + 5 * s; x++) EXPECT_EQ(cv.at(x, h - 26 * s), kDim) << "ENTER at x " << x;
        // The first line ends with CHANGE's 'E': nothing of the hint after it.
        const int after_change = left + 33 * 6 * s;
        for (int x = after_change; x < x0 + 244 * s - 8 * s; x++)
            for (int y = h - 35 * s; y < h - 28 * s; y++) EXPECT_NE(cv.at(x, y), kDim) << x << "," << y;
    }
}

TEST(RuntimeUiRender, TheSelectionStaysOnTheLastVisibleRow) {
    // 320 x 300 at scale 1 shows 15 rows; each case marks one entry and
    // finds where (if anywhere) it is drawn.
    struct Case {
        int marked, row; // -1: not visible
    };
    // With entry 20 selected and 15 rows shown, the first visible entry is 20 - 14 = 6. Entries 6
    // and 20 are the two ends of the view, and 5 and 21 lie just outside it.
    const Case cases[] = {{5, -1}, {6, 0}, {20, 14}, {21, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.marked);
        // Sized once and never grown, so the key pointers taken from its strings stay valid while
        // the items use them.
        std::vector<std::string> keys(30);
        std::vector<RecompRuntimeUiItem> items;
        for (int i = 0; i < 30; i++) {
            keys[i] = "k" + std::to_string(i);
            RecompRuntimeUiItem it = item(keys[i].c_str(), "P", RECOMP_RUNTIME_UI_ACTION);
            // Only the marked entry has a visible label, so a lit pixel in the label column can
            // come from no other entry.
            it.label = i == c.marked ? "-" : "";
            items.push_back(it);
        }
        Provider p;
        Ui m(make(desc_for(items, p)));
        recomp_runtime_ui_open_section(m.ui, "P");
        for (int i = 0; i < 20; i++) m.press(RECOMP_RUNTIME_UI_IN_DOWN);
        // The index counts through the whole list, not through the rows on the screen.
        ASSERT_EQ(recomp_runtime_ui_view_selected_row(m.ui), 20u);
        Canvas cv(320, 300);
        cv.render(m.ui);
        const int left = (320 - 244) / 2 + 8;
        int found = -1;
        for (int r = 0; r < 15; r++) {
            // Rows start at y 38 and are 15 apart; 3 more reaches the fourth row of a glyph, where
            // the dash is drawn. Both colours count, because the entry may or may not be the
            // selected one.
            const uint32_t px = cv.at(left, 38 + 15 * r + 3);
            if (px == kDim || px == kText) found = r;
        }
        EXPECT_EQ(found, c.row);
        if (c.row == 14) {
            EXPECT_EQ(cv.at(left, 38 + 15 * 14 + 3), kText) << "selected rows use the text colour";
        }
    }
}

TEST(RuntimeUiRender, AToastAloneIsDrawnOnAClosedMenu) {
    std::vector<RecompRuntimeUiItem> items = {item("k", "P")};
    Provider p;
    Ui m(make(desc_for(items, p)));
    // The newline at the end opens no fourth line, as the height checked below shows.
    recomp_runtime_ui_set_toast(m.ui, "T", "one\ntwo\n");
    EXPECT_EQ(recomp_runtime_ui_toast_visible(m.ui), 1);
    Canvas cv(320, 200);
    cv.render(m.ui);
    // Three lines: 3 x 9 + 6 high from y 4; the widest line is 3 glyphs.
    const int w = 3 * 6 + 8, x = (320 - w) / 2;
    EXPECT_EQ(cv.at(x, 4), kAccent);
    // The box is 33 high, so its last row is 4 + 32 and the row after it is still white.
    EXPECT_EQ(cv.at(x, 4 + 32), kAccent);
    EXPECT_EQ(cv.at(x, 4 + 33), 0xFFFFFFFFu);
    EXPECT_EQ(cv.at(0, 0), 0xFFFFFFFFu) << "no backdrop while closed";
    // The title 'T' lights its whole first row in accent at (x + 4, 8).
    EXPECT_EQ(cv.at(x + 4, 8), kAccent);
    // An empty title with an empty body takes the toast away.
    recomp_runtime_ui_set_toast(m.ui, "", "");
    EXPECT_EQ(recomp_runtime_ui_toast_visible(m.ui), 0);
}

// A line the provider sets while storing a value or a text (its restart
// notice) is what stays; without one the model says "Saved".
RecompRuntimeUi *g_notice_ui;
int set_with_notice(void *u, const RecompRuntimeUiItem *it, int v) {
    // The line is set before the callback returns, while the model is still storing, so the model
    // has to notice it and keep its own "Saved" back.
    recomp_runtime_ui_set_status(g_notice_ui, "Restarts on close");
    return set(u, it, v);
}
int set_text_quiet(void *, const RecompRuntimeUiItem *, const char *) { return 1; }
int set_text_with_notice(void *, const RecompRuntimeUiItem *, const char *) {
    recomp_runtime_ui_set_status(g_notice_ui, "Restarts on close");
    return 1;
}

TEST(RuntimeUiModel, AProvidersLineWhileStoringWinsOverSaved) {
    for (const bool notice : {false, true}) {
        SCOPED_TRACE(notice ? "the provider sets a line" : "quiet provider");
        std::vector<RecompRuntimeUiItem> items = {item("t", "A"), item("name", "A", RECOMP_RUNTIME_UI_TEXT)};
        Provider p;
        p.values["t"] = 0;
        RecompRuntimeUiDesc d = desc_for(items, p);
        // The callbacks are exchanged before the model is made, as create is what receives the
        // descriptor.
        if (notice) d.set = set_with_notice;
        d.set_text = notice ? set_text_with_notice : set_text_quiet;
        Ui m(make(d));
        g_notice_ui = m.ui;
        const std::string want = notice ? "Restarts on close" : "Saved";
        recomp_runtime_ui_open(m.ui);
        // The first accept goes from the page list into page A; the toggle is flipped only by the
        // second.
        m.press(RECOMP_RUNTIME_UI_IN_ACCEPT);
        m.press(RECOMP_RUNTIME_UI_IN_ACCEPT); // flips the toggle
        EXPECT_EQ(p.values["t"], 1);
        EXPECT_EQ(m.status(), want) << "value";
        // Clears the line left by the toggle, since otherwise the text check would pass even if
        // storing a text set no line at all.
        recomp_runtime_ui_set_status(m.ui, "");
        EXPECT_EQ(recomp_runtime_ui_commit_text(m.ui, &items[1], "Ann"), 1);
        EXPECT_EQ(m.status(), want) << "text";
    }
}

} // namespace
