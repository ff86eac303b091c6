// The menu model: pages from the first component of each item's section
// path, the entries of the current folder walked from the item array on
// every query (nothing is cached, so a provider may rewrite labels), and
// the input rules of the menu.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "savestate/runtime_ui_internal.h"

namespace {

// Turns a provider's flat item array into a navigable menu of pages, folders and rows, and writes
// values back only through the provider's callbacks. Creation fixes the page list once; after that
// the page, folder path, row and in_section fields say where the user is, and the walk helper
// works out the rows for that place. Input codes either move this position or act on the selected
// row, which may read a value, step it, store it and report the outcome on the status line. The
// status line and the pending confirmation are tied together: setting any status drops the pending
// item.
constexpr const char *kDefaultPage = "Settings";
// Equals the number of slots in the model's stack array, so raising it means enlarging that array
// too.
constexpr int kMaxDepth = 8;
// One less than the size of the model's folder buffer, leaving room for the terminator.
constexpr size_t kMaxFolderPath = 191;

// A null source gives an empty string, and text that is too long is cut to size - 1 characters and
// still terminated.
void copy_text(char *dst, size_t size, const char *src) {
    if (!size) return;
    std::snprintf(dst, size, "%s", src ? src : "");
}

// Null and empty pass because item_path maps them to the default page. The other tests rule out
// empty components, so each page and folder name taken from a valid path has at least one
// character.
bool path_valid(const char *s) {
    if (!s || !*s) return true;
    const size_t n = std::strlen(s);
    return s[0] != '/' && s[n - 1] != '/' && !std::strstr(s, "//");
}

// The page path of an item: its section, or the default page.
const char *item_path(const RecompRuntimeUiItem &it) {
    return it.section && it.section[0] ? it.section : kDefaultPage;
}

// For "Video/Filters" this is 5; without a slash it is the whole length.
size_t first_component_len(const char *s) {
    const char *slash = std::strchr(s, '/');
    return slash ? size_t(slash - s) : std::strlen(s);
}

// Compares key text, not addresses, so two item records with the same key count as the same item.
// A null item and a null key both compare as the empty string.
bool same_key(const RecompRuntimeUiItem *a, const RecompRuntimeUiItem *b) {
    return std::strcmp(a && a->key ? a->key : "", b && b->key ? b->key : "") == 0;
}

// False for any page number when no page exists, which happens when the paths of all items are
// invalid.
bool page_valid(const RecompRuntimeUi *ui) { return ui->page < ui->page_count; }

// The prefix the current folder's entries are found under: the page name,
// then '/' and the folder path when inside one.
bool folder_prefix(const RecompRuntimeUi *ui, char *out, size_t size) {
    if (!page_valid(ui)) return false;
    if (ui->depth > 0)
        std::snprintf(out, size, "%s/%s", ui->pages[ui->page], ui->folder);
    else
        std::snprintf(out, size, "%s", ui->pages[ui->page]);
    return true;
}

// Holds either an item or a folder name, never both. The name points into the section string of
// the folder's first item, so it must be used with name_len and lasts only as long as that string.
struct Entry {
    const RecompRuntimeUiItem *item; // null for a folder
    const char *name;                // the folder's name (not terminated)
    size_t name_len;
};

// The folder name item i produces under prefix, or null.
const char *folder_of(const RecompRuntimeUiItem &it, const char *prefix, size_t plen, size_t *len) {
    // With prefix "Video", the path "Video/Filters/CRT" yields "Filters/CRT" with a length of 7.
    const char *p = item_path(it);
    // The slash test after the prefix keeps "VideoExtra" from counting as part of "Video". Reading
    // p[plen] is in bounds because the comparison before it has already matched plen characters.
    if (std::strncmp(p, prefix, plen) != 0 || p[plen] != '/' || !p[plen + 1]) return nullptr;
    *len = first_component_len(p + plen + 1);
    return p + plen + 1;
}

// Visits the entries of the current folder in order; the visitor returns
// true to stop. Returns the number of entries visited.
template <typename F> size_t walk(const RecompRuntimeUi *ui, F &&visit) {
    char prefix[256];
    if (!folder_prefix(ui, prefix, sizeof prefix)) return 0;
    const size_t plen = std::strlen(prefix);
    // Counts entries, not items: hidden items, items of other folders and repeated folders do not
    // advance it, so it is the row number shown to the user.
    size_t n = 0;
    for (uint64_t i = 0; i < ui->d.item_count; i++) {
        const RecompRuntimeUiItem &it = ui->d.items[i];
        if (!path_valid(it.section)) continue;
        Entry e{};
        // A path equal to the prefix puts the item directly in this folder; a longer one can only
        // contribute a subfolder.
        if (std::strcmp(item_path(it), prefix) == 0) {
            e.item = &it;
        } else {
            e.name = folder_of(it, prefix, plen, &e.name_len);
            if (!e.name) continue;
            // A folder is listed once, at its first item.
            bool seen = false;
            // Looks back over the earlier items instead of keeping a set, so no memory is needed
            // but the cost grows with the square of the item count. Sections "Video/A", "Video",
            // "Video/A" give two entries on page "Video": folder A, then the item.
            for (uint64_t j = 0; j < i && !seen; j++) {
                const RecompRuntimeUiItem &other = ui->d.items[j];
                size_t olen = 0;
                const char *o = path_valid(other.section) ? folder_of(other, prefix, plen, &olen) : nullptr;
                seen = o && olen == e.name_len && std::memcmp(o, e.name, olen) == 0;
            }
            if (seen) continue;
        }
        // The entry that stopped the walk is counted too, hence n + 1.
        if (visit(n, e)) return n + 1;
        n++;
    }
    return n;
}

// The visitor never stops the walk, so the result is the full number of rows.
size_t entry_count(const RecompRuntimeUi *ui) {
    return walk(ui, [](size_t, const Entry &) { return false; });
}

// Leaves *out untouched and returns false when the index is past the last entry.
bool entry_at(const RecompRuntimeUi *ui, size_t index, Entry *out) {
    bool found = false;
    walk(ui, [&](size_t n, const Entry &e) {
        if (n != index) return false;
        *out = e;
        found = true;
        return true;
    });
    return found;
}

// Without an enabled callback items count as enabled. The callback's result is reduced to 0 or 1.
int item_enabled(const RecompRuntimeUi *ui, const RecompRuntimeUiItem *item) {
    return ui->d.enabled ? (ui->d.enabled(ui->d.user, item) != 0) : 1;
}

// Disabled rows stop navigation only when the provider asked for it.
bool skips(const RecompRuntimeUi *ui, const Entry &e) {
    // Folders are never skipped, since they have no item to ask the provider about.
    return (ui->d.nav_flags & 1) && e.item && ui->d.enabled && !item_enabled(ui, e.item);
}

// Falls back to row 0 when the folder is empty or each row is skipped, so callers must still check
// the entry and its enabled state before acting on it.
size_t first_selectable(const RecompRuntimeUi *ui) {
    const size_t n = entry_count(ui);
    for (size_t i = 0; i < n; i++) {
        Entry e{};
        if (entry_at(ui, i, &e) && !skips(ui, e)) return i;
    }
    return 0;
}

// Clears pending, so code that arms a confirmation must set pending after this call, not before.
// The serial rises even for an empty text, which lets callers detect that a callback set a status
// of its own.
void set_status_for(RecompRuntimeUi *ui, const char *text, uint32_t frames) {
    copy_text(ui->status, sizeof ui->status, text);
    // An empty text gets no display time.
    ui->status_frames = ui->status[0] ? frames : 0;
    ui->status_fraction = 0.0f;
    ui->pending = nullptr;
    ui->status_serial++;
}

// The saved rows in stack need no clearing, because depth 0 puts them out of use.
void clear_folder(RecompRuntimeUi *ui) {
    ui->folder[0] = 0;
    ui->depth = 0;
}

// Resets the position to the page list even when the menu is already open, but keeps the selected
// page. The visibility callback runs only on the change from closed to open, after the state is
// updated.
void show_open(RecompRuntimeUi *ui) {
    clear_folder(ui);
    ui->row = 0;
    ui->in_section = 0;
    if (!ui->open) {
        ui->open = 1;
        if (ui->d.visibility) ui->d.visibility(ui->d.user, 1);
    }
}

// Text entry and a waiting confirmation are dropped even if the menu is already closed.
void close_menu(RecompRuntimeUi *ui) {
    ui->text_active = 0;
    // Only a confirmation prompt is erased here; an ordinary status such as "Saved" keeps its
    // remaining frames.
    if (ui->pending) {
        ui->status[0] = 0;
        ui->status_frames = 0;
        ui->status_fraction = 0.0f;
        ui->pending = nullptr;
    }
    // Keeps the visibility callback from being told twice about the same close.
    if (!ui->open) return;
    ui->open = 0;
    ui->in_section = 0;
    clear_folder(ui);
    if (ui->d.visibility) ui->d.visibility(ui->d.user, 0);
}

const char *prompt_of(const RecompRuntimeUi *ui, const RecompRuntimeUiItem *item) {
    // The index into prompts comes from the item's position in the array, so an item outside the
    // array must be turned away before the subtraction below.
    if (!ui->prompts || item < ui->d.items || item >= ui->d.items + ui->d.item_count) return nullptr;
    return ui->prompts[item - ui->d.items];
}

// Moves to the next row that is not skipped, wrapping at both ends, and leaves the row as it was
// if none is found.
void move_row(RecompRuntimeUi *ui, int delta) {
    const size_t n = entry_count(ui);
    if (n == 0) return;
    // Entries are derived anew for each query, so a stored row may lie past the end; the search
    // then starts from row 0.
    size_t r = ui->row < n ? ui->row : 0;
    for (size_t tries = 0; tries < n; tries++) {
        // n is added before subtracting because r is unsigned. With 3 rows, up from row 0 gives (0
        // + 3 - 1) % 3 = 2.
        r = delta < 0 ? (r + n - 1) % n : (r + 1) % n;
        Entry e{};
        if (entry_at(ui, r, &e) && !skips(ui, e)) {
            ui->row = r;
            return;
        }
    }
}

// The remainder of a negative number is negative in C++, so n is added and the remainder taken
// again: wrap(-1, 4) goes from -1 to 3. n must be positive.
int64_t wrap(int64_t x, int64_t n) { return ((x % n) + n) % n; }


// Reads the current value, computes the neighbouring one and stores it only if it differs. Success
// sets the status first and calls changed last.
void adjust_value(RecompRuntimeUi *ui, const RecompRuntimeUiItem *item, int direction, int repeat) {
    if (!ui->d.set || !ui->d.get) return;
    int v = 0;
    if (!ui->d.get(ui->d.user, item, &v)) return;
    // Kept in 64 bits so that a step near the limits of int cannot overflow before it is clamped
    // or wrapped.
    int64_t next = v;
    const int d = direction < 0 ? -1 : 1;
    switch (item->kind) {
    case RECOMP_RUNTIME_UI_TOGGLE:
        // A held key must not flip the toggle back and forth.
        if (repeat) return;
        next = v == 0;
        break;
    case RECOMP_RUNTIME_UI_RANGE: {
        const int64_t s = item->step < 1 ? 1 : item->step;
        next = direction < 0 ? int64_t(v) - s : int64_t(v) + s;
        // Ranges stop at their ends instead of wrapping: 9 with step 4 and max 10 becomes 13, then
        // 10. A stored value outside the range is pulled back inside by the same clamp.
        if (next < item->min) next = item->min;
        if (next > item->max) next = item->max;
        break;
    }
    case RECOMP_RUNTIME_UI_CHOICE: {
        const int64_t n = runtime_ui_choice_count(item);
        // Also protects wrap from a zero divisor.
        if (n < 1) return;
        if (item->values) {
            // A value off the list steps from the first entry.
            const int64_t i = std::max<int64_t>(0, runtime_ui_choice_index(item, v));
            // Steps by position in the list, not by value. With values 1, 2, 4 and a current 4,
            // right gives wrap(3, 3) = 0 and so selects 1.
            next = item->values[wrap(i + d, n)];
        } else {
            // Wraps the offset from min. With min 2, four choices and a current 5, right gives
            // wrap(4, 4) = 0 and so returns to 2.
            next = int64_t(item->min) + wrap(int64_t(v) - item->min + d, n);
        }
        break;
    }
    default:
        return;
    }
    // At the end of a range, or with a single choice, nothing is stored or reported.
    if (next == v) return;
    // A line the provider set while storing the value (a restart notice)
    // is what the user needs to read, not "Saved".
    const uint32_t serial = ui->status_serial;
    if (!ui->d.set(ui->d.user, item, int(next))) return;
    if (ui->status_serial == serial) set_status_for(ui, "Saved", kRuntimeUiSavedFrames);
    if (ui->d.changed) ui->d.changed(ui->d.user);
}

} // namespace

// An explicit count wins; otherwise both ends are included, so 2 to 5 gives 4. The 64-bit
// arithmetic holds the difference of any two 32-bit limits.
int64_t runtime_ui_choice_count(const RecompRuntimeUiItem *item) {
    return item->count ? int64_t(item->count) : int64_t(item->max) - int64_t(item->min) + 1;
}

// With a value list this is the first match, so duplicates resolve to the earliest one. Without a
// list the index is the offset from min.
int64_t runtime_ui_choice_index(const RecompRuntimeUiItem *item, int v) {
    const int64_t n = runtime_ui_choice_count(item);
    if (item->values) {
        for (int64_t k = 0; k < n; k++)
            if (item->values[k] == v) return k;
        return -1;
    }
    const int64_t i = int64_t(v) - item->min;
    return i >= 0 && i < n ? i : -1;
}

const char *runtime_ui_choice_label(const RecompRuntimeUiItem *item, int v) {
    const int64_t i = runtime_ui_choice_index(item, v);
    return item->labels && i >= 0 ? item->labels[i] : nullptr;
}

// Actions are answered before the provider is asked for a value, since they have none to read.
void runtime_ui_value_text(const RecompRuntimeUi *ui, const RecompRuntimeUiItem *item, char *out, size_t size) {
    if (!size) return;
    out[0] = 0;
    if (item->kind == RECOMP_RUNTIME_UI_ACTION) return copy_text(out, size, ">");
    int v = 0;
    if (!ui->d.get || !ui->d.get(ui->d.user, item, &v)) return copy_text(out, size, "?");
    if (item->kind == RECOMP_RUNTIME_UI_TOGGLE) return copy_text(out, size, v ? "On" : "Off");
    if (item->kind == RECOMP_RUNTIME_UI_CHOICE && item->labels) {
        const char *label = runtime_ui_choice_label(item, v);
        // A value that matches no choice shows "?" rather than reading outside the labels.
        return copy_text(out, size, label ? label : "?");
    }
    // Reached by ranges and by choices without labels. A value below min counts as unknown, while
    // one above max is still printed.
    if (v < item->min) return copy_text(out, size, "?");
    std::snprintf(out, size, "%d", v);
}

extern "C" {

// The descriptor is copied but its item array is only pointed to, so that array must outlive the
// model. Zeroed memory makes the model start closed, on page 0, with no status or pending item.
RecompRuntimeUi *recomp_runtime_ui_create(const RecompRuntimeUiDesc *desc) {
    if (!desc || !desc->items || desc->item_count == 0) return nullptr;
    auto *ui = static_cast<RecompRuntimeUi *>(std::calloc(1, sizeof(RecompRuntimeUi)));
    if (!ui) return nullptr;
    ui->d = *desc;
    ui->dim = 150.0f / 255.0f;
    ui->opacity = 1.0f;
    // Each item adds at most one page, so item_count slots always suffice.
    ui->pages = static_cast<char **>(std::calloc(size_t(desc->item_count), sizeof(char *)));
    if (!ui->pages) {
        std::free(ui);
        return nullptr;
    }
    for (uint64_t i = 0; i < desc->item_count; i++) {
        const RecompRuntimeUiItem &it = desc->items[i];
        if (!path_valid(it.section)) continue;
        const char *p = item_path(it);
        const size_t len = first_component_len(p);
        bool known = false;
        // Comparing lengths first keeps memcmp within both names and stops "Video" from matching
        // "VideoExtra".
        for (size_t k = 0; k < ui->page_count && !known; k++)
            known = std::strlen(ui->pages[k]) == len && std::memcmp(ui->pages[k], p, len) == 0;
        if (known) continue;
        char *name = static_cast<char *>(std::malloc(len + 1));
        // A failed allocation skips this page for now; a later item on the same page tries again.
        if (!name) continue;
        std::memcpy(name, p, len);
        name[len] = 0;
        // Pages are listed in order of first appearance and are not rebuilt later, unlike the
        // entries inside them.
        ui->pages[ui->page_count++] = name;
    }
    return ui;
}

// An open menu first reports that it is closing, while the model is still intact. The other
// buffers may be null, which free accepts.
void recomp_runtime_ui_destroy(RecompRuntimeUi *ui) {
    if (!ui) return;
    if (ui->open && ui->d.visibility) ui->d.visibility(ui->d.user, 0);
    for (size_t i = 0; i < ui->page_count; i++) std::free(ui->pages[i]);
    std::free(ui->pages);
    std::free(ui->own_items);
    std::free(ui->own_view_labels);
    std::free(ui->own_view_values);
    std::free(ui->prompts);
    std::free(ui);
}

void recomp_runtime_ui_open(RecompRuntimeUi *ui) {
    if (ui) show_open(ui);
}

void recomp_runtime_ui_close(RecompRuntimeUi *ui) {
    if (ui) close_menu(ui);
}

int recomp_runtime_ui_is_open(const RecompRuntimeUi *ui) { return ui && ui->open ? 1 : 0; }

size_t recomp_runtime_ui_page_count(const RecompRuntimeUi *ui) { return ui ? ui->page_count : 0; }

// The returned string belongs to the model and is valid until it is destroyed.
const char *recomp_runtime_ui_page_name(const RecompRuntimeUi *ui, size_t page) {
    return ui && page < ui->page_count ? ui->pages[page] : nullptr;
}

// Shows the current path with " > " between its parts: "Video/Filters" becomes "Video > Filters".
void recomp_runtime_ui_page_title(const RecompRuntimeUi *ui, char *out, size_t size) {
    if (!out || !size) return;
    out[0] = 0;
    char path[256];
    if (!ui || !folder_prefix(ui, path, sizeof path)) return;
    size_t at = 0;
    // Requiring 5 free bytes per step leaves room for a whole separator and the terminator, so a
    // short buffer never ends in half a separator. A buffer under 5 bytes gets an empty title.
    for (const char *p = path; *p && size - at >= 5; p++) {
        if (*p == '/') {
            std::memcpy(out + at, " > ", 3);
            at += 3;
        } else {
            out[at++] = *p;
        }
    }
    out[at] = 0;
}

size_t recomp_runtime_ui_page_entry_count(const RecompRuntimeUi *ui) { return ui ? entry_count(ui) : 0; }

// Null means either a folder or no such entry. With a name buffer of at least 2 bytes they can be
// told apart, because a folder's name is never empty.
const RecompRuntimeUiItem *recomp_runtime_ui_page_entry(const RecompRuntimeUi *ui, size_t index, char *name,
                                                        size_t size) {
    if (name && size) name[0] = 0;
    Entry e{};
    if (!ui || !entry_at(ui, index, &e)) return nullptr;
    if (e.item) return e.item;
    if (name && size) {
        const size_t n = e.name_len < size - 1 ? e.name_len : size - 1;
        std::memcpy(name, e.name, n);
        name[n] = 0;
    }
    return nullptr;
}

// Checks everything before changing anything, so a refusal for an item row, too many levels or too
// long a path leaves the position as it was.
int recomp_runtime_ui_enter_folder(RecompRuntimeUi *ui, size_t index) {
    Entry e{};
    if (!ui || !entry_at(ui, index, &e) || e.item || ui->depth >= kMaxDepth) return 0;
    const size_t have = std::strlen(ui->folder);
    // Length of the new path including the joining slash: inside "A", entering "B" gives 1 + 1 + 1
    // = 3 for "A/B".
    const size_t want = (have ? have + 1 : 0) + e.name_len;
    if (want > kMaxFolderPath) return 0;
    // The row of the folder being entered is saved so that leaving it selects that folder again.
    ui->stack[ui->depth++] = ui->row;
    if (have) ui->folder[have] = '/';
    std::memcpy(ui->folder + (have ? have + 1 : 0), e.name, e.name_len);
    ui->folder[want] = 0;
    ui->row = 0;
    return 1;
}

// Undoes one enter: "A/B" becomes "A", and "A" becomes the page's top level. The path and depth
// must shrink together, as each level owns one saved row.
int recomp_runtime_ui_leave_folder(RecompRuntimeUi *ui) {
    if (!ui || ui->depth == 0) return 0;
    char *slash = std::strrchr(ui->folder, '/');
    if (slash)
        *slash = 0;
    else
        ui->folder[0] = 0;
    ui->row = ui->stack[--ui->depth];
    return 1;
}

// Selects row 0 even if it is disabled, unlike entry through the accept key. It does not open the
// menu by itself.
void recomp_runtime_ui_enter_section(RecompRuntimeUi *ui, size_t page) {
    if (!ui || page >= ui->page_count) return;
    ui->page = page;
    ui->in_section = 1;
    clear_folder(ui);
    ui->row = 0;
}

// The page number is kept, so the page list comes back with this page selected.
void recomp_runtime_ui_leave_section(RecompRuntimeUi *ui) {
    if (!ui) return;
    ui->in_section = 0;
    ui->row = 0;
    clear_folder(ui);
}

int recomp_runtime_ui_open_section(RecompRuntimeUi *ui, const char *name) {
    if (!ui) return 0;
    for (size_t i = 0; i < ui->page_count; i++)
        if (std::strcmp(ui->pages[i], name ? name : "") == 0) {
            // Must come before entering the section, because opening resets in_section to the page
            // list. An unknown name never gets here and leaves the menu unchanged.
            show_open(ui);
            recomp_runtime_ui_enter_section(ui, i);
            return 1;
        }
    return 0;
}

// Probes n upwards until the lookup fails, rescanning the items from the start each time.
size_t recomp_runtime_ui_section_item_count(const RecompRuntimeUi *ui, size_t page) {
    size_t n = 0;
    while (recomp_runtime_ui_section_item(ui, page, n)) n++;
    return n;
}

// Finds the n-th item placed directly on the page; items inside its folders are left out.
const RecompRuntimeUiItem *recomp_runtime_ui_section_item(const RecompRuntimeUi *ui, size_t page, size_t n) {
    if (!ui || page >= ui->page_count) return nullptr;
    for (uint64_t i = 0; i < ui->d.item_count; i++) {
        const RecompRuntimeUiItem &it = ui->d.items[i];
        // n drops only on a match, because the earlier tests short-circuit. For n = 1 the first
        // match lowers it to 0 and the second is returned.
        if (path_valid(it.section) && std::strcmp(item_path(it), ui->pages[page]) == 0 && n-- == 0) return &it;
    }
    return nullptr;
}

int recomp_runtime_ui_item_enabled(const RecompRuntimeUi *ui, const RecompRuntimeUiItem *item) {
    return ui && item ? item_enabled(ui, item) : 0;
}

int recomp_runtime_ui_current_value(const RecompRuntimeUi *ui, const RecompRuntimeUiItem *item, int *out) {
    if (!ui || !item || !out || !ui->d.get) return 0;
    return ui->d.get(ui->d.user, item, out) ? 1 : 0;
}

// The buffer starts empty and is emptied again if the provider reports failure, so partial text is
// not shown. The last byte is forced to zero in case the provider filled the whole buffer.
void recomp_runtime_ui_current_text(const RecompRuntimeUi *ui, const RecompRuntimeUiItem *item, char *buf,
                                    size_t size) {
    if (!buf || !size) return;
    buf[0] = 0;
    if (ui && item && ui->d.get_text && !ui->d.get_text(ui->d.user, item, buf, size)) buf[0] = 0;
    buf[size - 1] = 0;
}

// Acts on the selected row: activate marks an accept press, direction matters only for stepping
// values, and repeat marks a held key.
void recomp_runtime_ui_adjust_current(RecompRuntimeUi *ui, int direction, int activate, int repeat) {
    Entry e{};
    if (!ui || !entry_at(ui, ui->row, &e)) return;
    if (!e.item) {
        if (activate && !repeat) recomp_runtime_ui_enter_folder(ui, ui->row);
        return;
    }
    const RecompRuntimeUiItem *item = e.item;
    // Checked here because a disabled row can still be selected when navigation does not skip it.
    if (!item_enabled(ui, item)) return;
    switch (item->kind) {
    case RECOMP_RUNTIME_UI_ACTION: {
        if (!activate || repeat || !ui->d.action) return;
        if (const char *prompt = prompt_of(ui, item)) {
            // The first press shows the prompt and arms the item; a second press runs it only
            // while the prompt still has frames left and no other status has replaced it.
            if (!ui->pending || ui->status_frames == 0 || !same_key(ui->pending, item)) {
                set_status_for(ui, prompt, kRuntimeUiStatusFrames);
                // Has to follow set_status_for, which clears pending.
                ui->pending = item;
                return;
            }
            // Disarmed before the action runs, so the next press asks again.
            ui->pending = nullptr;
        }
        // "Done" replaces whatever the action put on the status line and clears pending. An action
        // that is still waiting on recomp_runtime_ui_confirm must therefore return 0.
        if (ui->d.action(ui->d.user, item)) set_status_for(ui, "Done", kRuntimeUiSavedFrames);
        return;
    }
    case RECOMP_RUNTIME_UI_TEXT:
        if (!activate || repeat) return;
        // Editing starts from the provider's current text, cut to the size of the edit buffer.
        recomp_runtime_ui_current_text(ui, item, ui->edit, sizeof ui->edit);
        ui->text_active = 1;
        return;
    // Accept arrives here with direction 1, so on a toggle, range or choice it works like the
    // right key.
    default:
        adjust_value(ui, item, direction, repeat);
    }
}

// A null text is stored as an empty string. A refusal by the provider leaves the status alone and
// does not call changed.
int recomp_runtime_ui_commit_text(RecompRuntimeUi *ui, const RecompRuntimeUiItem *item, const char *text) {
    if (!ui || !item || !ui->d.set_text) return 0;
    // As for values: a line the provider set while storing wins over "Saved".
    const uint32_t serial = ui->status_serial;
    if (!ui->d.set_text(ui->d.user, item, text ? text : "")) return 0;
    if (ui->status_serial == serial) set_status_for(ui, "Saved", kRuntimeUiSavedFrames);
    if (ui->d.changed) ui->d.changed(ui->d.user);
    return 1;
}

int recomp_runtime_ui_wants_text_input(const RecompRuntimeUi *ui) { return ui && ui->open && ui->text_active ? 1 : 0; }

// Meant to be called once per press: the first call shows the prompt and returns 0, and a repeat
// for the same key before the prompt expires returns 1. Another item, or a status set in between,
// starts the question over.
int recomp_runtime_ui_confirm(RecompRuntimeUi *ui, const RecompRuntimeUiItem *item, const char *prompt) {
    if (!ui) return 0;
    if (ui->pending && ui->status_frames > 0 && same_key(ui->pending, item)) {
        ui->pending = nullptr;
        return 1;
    }
    set_status_for(ui, prompt ? prompt : "Press again to confirm", kRuntimeUiStatusFrames);
    ui->pending = item;
    return 0;
}

// Also cancels a waiting confirmation, since the prompt is no longer on screen.
void recomp_runtime_ui_set_status(RecompRuntimeUi *ui, const char *text) {
    if (ui) set_status_for(ui, text, kRuntimeUiStatusFrames);
}

const char *recomp_runtime_ui_status(const RecompRuntimeUi *ui, uint32_t *frames) {
    if (frames) *frames = ui ? ui->status_frames : 0;
    return ui ? ui->status : "";
}

// Passing null or empty for both texts hides the toast.
void recomp_runtime_ui_set_toast(RecompRuntimeUi *ui, const char *title, const char *body) {
    if (!ui) return;
    copy_text(ui->toast_title, sizeof ui->toast_title, title);
    copy_text(ui->toast_body, sizeof ui->toast_body, body);
}

int recomp_runtime_ui_toast_visible(const RecompRuntimeUi *ui) {
    return ui && (ui->toast_title[0] || ui->toast_body[0]) ? 1 : 0;
}

void recomp_runtime_ui_set_backdrop(RecompRuntimeUi *ui, float dim, float opacity) {
    if (!ui) return;
    // Limits the value to 0 through 1. NaN fails the first comparison and becomes 0.
    auto unit = [](float v) { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; };
    ui->dim = unit(dim);
    ui->opacity = unit(opacity);
}

// Returns 1 when the menu consumed the input. While closed it takes only a fresh press of the
// toggle code; while open it claims everything, including releases and unknown codes.
int recomp_runtime_ui_handle_input(RecompRuntimeUi *ui, int code, int pressed, int repeat) {
    if (!ui) return 0;
    if (!ui->open) {
        if (code != RECOMP_RUNTIME_UI_IN_TOGGLE || !pressed || repeat) return 0;
        show_open(ui);
        return 1;
    }
    if (!pressed || code < 0 || code > RECOMP_RUNTIME_UI_IN_ACCEPT) return 1;
    switch (code) {
    case RECOMP_RUNTIME_UI_IN_TOGGLE:
        // Ignoring repeats here and in the closed state keeps a held key from opening and closing
        // the menu in turn.
        if (!repeat) close_menu(ui);
        break;
    case RECOMP_RUNTIME_UI_IN_BACK:
        if (repeat) break;
        // Back undoes one level per press: folder, then section, then the menu itself.
        if (ui->in_section && ui->depth > 0)
            recomp_runtime_ui_leave_folder(ui);
        else if (ui->in_section)
            recomp_runtime_ui_leave_section(ui);
        else
            close_menu(ui);
        break;
    case RECOMP_RUNTIME_UI_IN_UP:
    case RECOMP_RUNTIME_UI_IN_DOWN: {
        const int delta = code == RECOMP_RUNTIME_UI_IN_UP ? -1 : 1;
        if (ui->in_section) {
            move_row(ui, delta);
        } else if (ui->page_count) {
            const size_t n = ui->page_count;
            // Adds n - 1 instead of subtracting 1 to stay unsigned: with 3 pages, up from page 0
            // gives (0 + 2) % 3 = 2.
            ui->page = (ui->page % n + (delta < 0 ? n - 1 : 1)) % n;
        }
        break;
    }
    case RECOMP_RUNTIME_UI_IN_LEFT:
    case RECOMP_RUNTIME_UI_IN_RIGHT:
        if (ui->in_section)
            recomp_runtime_ui_adjust_current(ui, code == RECOMP_RUNTIME_UI_IN_LEFT ? -1 : 1, 0, repeat);
        break;
    case RECOMP_RUNTIME_UI_IN_ACCEPT:
        if (ui->in_section) {
            recomp_runtime_ui_adjust_current(ui, 1, 1, repeat);
        } else if (!repeat && page_valid(ui)) {
            ui->in_section = 1;
            clear_folder(ui);
            // The folder must be cleared first, because the search walks whichever folder is
            // current.
            ui->row = first_selectable(ui);
        }
        break;
    }
    return 1;
}

// Counts pages while the page list is shown and entries once inside a section; the selected row
// and row queries follow the same switch, so their indices agree.
size_t recomp_runtime_ui_view_row_count(const RecompRuntimeUi *ui) {
    if (!ui) return 0;
    return ui->in_section ? entry_count(ui) : ui->page_count;
}

size_t recomp_runtime_ui_view_selected_row(const RecompRuntimeUi *ui) {
    if (!ui) return 0;
    return ui->in_section ? ui->row : ui->page;
}

// Fills one row for display and returns 0, leaving *out untouched, when the index is out of range.
int recomp_runtime_ui_view_row(const RecompRuntimeUi *ui, size_t index, RecompRuntimeUiRow *out) {
    if (!ui || !out) return 0;
    if (!ui->in_section) {
        if (index >= ui->page_count) return 0;
        *out = RecompRuntimeUiRow{};
        out->enabled = 1;
        copy_text(out->label, sizeof out->label, ui->pages[index]);
        return 1;
    }
    Entry e{};
    if (!entry_at(ui, index, &e)) return 0;
    *out = RecompRuntimeUiRow{};
    out->enabled = 1;
    if (!e.item) {
        // The copy stops one byte short of the label's size, and the zeroed row supplies the
        // terminator.
        const size_t n = e.name_len < sizeof out->label - 1 ? e.name_len : sizeof out->label - 1;
        std::memcpy(out->label, e.name, n);
        return 1;
    }
    out->item = e.item;
    copy_text(out->label, sizeof out->label, e.item->label);
    out->enabled = item_enabled(ui, e.item);
    // Text items are read through get_text; the other kinds are formatted from their integer
    // value.
    if (e.item->kind == RECOMP_RUNTIME_UI_TEXT)
        recomp_runtime_ui_current_text(ui, e.item, out->value, sizeof out->value);
    else
        runtime_ui_value_text(ui, e.item, out->value, sizeof out->value);
    return 1;
}

} // extern "C"
