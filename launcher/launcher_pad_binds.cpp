/*
 * Keeps the button mappings of game controllers in an ini file, one Store in memory for each spec,
 * and answers the launcher's queries from that copy. The entry points reach their Store through
 * store_for, which reads the file on first use, on a changed path or when a reload is asked for. A
 * change is made in memory first and then written by write_file, which reads the file again so
 * that sections it does not own survive. Pads are looked up by identity, and one that is not known
 * yet gets its record from the calls that change it, not from the queries. The stores are
 * process-wide and unlocked, so calls must not overlap.
 */
#include "launcher/launcher_pad_binds.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <string_view>
#include <vector>

#include "config/controller_map_text.h"
#include "config/psx_keybinds_file.h"
#include "platform/publish_file.h"
#include "platform/sdl_seam.h"

namespace {

// The controls' names in input.ini are keybinds.ini's, in its order.
static_assert(kPsxKbControlCount == 24);
// Filled while the program's statics are initialised; kPsxPadSpec holds only the array's address,
// so the names must not be read through it before that.
const char *kPsxPadKeyName[kPsxKbControlCount];
const bool kPsxPadKeyNamesSet = [] {
    for (int i = 0; i < kPsxKbControlCount; i++) kPsxPadKeyName[i] = kPsxKbControls[i].key;
    return true;
}();
// Paired by index with kPsxPadKeyName: entry i is the source control i starts with, so both must
// keep the same order and length.
const char *const kPsxPadDefaults[] = {"dpup",         "dpdown",        "dpleft",       "dpright",  "y",
                                       "b",            "a",             "x",            "leftshoulder",
                                       "lefttrigger",  "rightshoulder", "righttrigger", "leftstick",
                                       "rightstick",   "start",         "back",         "lefty-",   "lefty+",
                                       "leftx-",       "leftx+",        "righty-",      "righty+",  "rightx-",
                                       "rightx+"};
// Line starts that has_probe looks for; a file with no line starting with one of them is written
// anew at load. The null ends the scan.
const char *const kPsxLegacyProbe[] = {"ls_", "rs_", nullptr};
// Written only when the file holds nothing outside the mapping sections, as when it is new;
// otherwise the user's own lines take its place.
const char kPsxSeed[] = "; Quorvalen input mapping. PSX buttons are active when any listed\n"
                        "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
                        "; [gamepads] lists previously used pads (guid = display name).\n"
                        "\n"
                        "[controller]\n"
                        "enabled = true\n"
                        "device = 0\n"
                        "deadzone = 3277\n"
                        "\n";

// One pad's record. An empty row means no source and is saved as "none"; a record with in_use
// false is free, is passed over by lookups and is taken again by the next new pad.
struct PadMap {
    std::string identity, name;
    int custom = 0;
    int deadzone = 0;
    std::string rows[RUI_PAD_MAX_CONTROLS];
    bool in_use = false;
};

// What is known of one spec's file. A spec has one file at a time: asking for another path
// replaces all of this.
struct Store {
    const rui_pad_spec *spec = nullptr;
    std::string shared[RUI_PAD_MAX_CONTROLS];
    // Every pad the file names is kept, however many; the launcher itself
    // remembers pads as they are seen.
    std::vector<PadMap> pads;
    bool loaded = false;
    bool held_back = false; // the file failed its read: it is not written this run
    std::string path;
    std::string error;
};
// A slot belongs to the spec whose address it holds, and stays with it for the whole run.
Store s_stores[RUI_PAD_MAX_STORES];

// Bounds the count a spec gives by the size of the rows arrays, so loops up to it stay inside
// them.
int controls(const rui_pad_spec *spec) { return std::clamp(spec->control_count, 0, int(RUI_PAD_MAX_CONTROLS)); }

// Counts bytes, not characters.
std::string cut(std::string_view s, size_t max) { return std::string(s.substr(0, max)); }

// "Gamepad" says nothing about which pad it is, so it counts as no name at all.
bool no_name(const std::string &n) { return n.empty() || n == "Gamepad"; }

// Identities are kept as written and compared without regard to case, as
// the session compares them (it lower-cases the section's name).
PadMap *find(Store &st, const char *identity) {
    // The pointer returned below leads into st.pads and holds only until find_or_create adds a
    // record to the vector.
    if (!identity || !*identity) return nullptr;
    for (PadMap &p : st.pads)
        if (p.in_use && strcasecmp(p.identity.c_str(), identity) == 0) return &p;
    return nullptr;
}

// The pad's record, made from the pad layout's defaults and the shared rows when
// new; null with every record in use.
PadMap *find_or_create(Store &st, const char *identity) {
    if (!identity || !*identity) return nullptr;
    if (PadMap *p = find(st, identity)) return p;
    // A deleted pad's slot is used before the vector grows, so a new pad may come earlier in the
    // order than older ones.
    auto free_record = std::find_if(st.pads.begin(), st.pads.end(), [](const PadMap &p) { return !p.in_use; });
    // Growing the vector may move its records, so a PadMap pointer obtained earlier must not be
    // used after this.
    PadMap &p = free_record != st.pads.end() ? *free_record : st.pads.emplace_back();
    p = PadMap{};
    p.in_use = true;
    p.deadzone = st.spec->default_deadzone;
    p.identity = identity;
    // The rows are copied once: a later change to the shared rows does not reach this pad. A
    // shared row that is empty gives the spec's default, not an unbound control.
    for (int i = 0; i < controls(st.spec); i++) p.rows[i] = st.shared[i].empty() ? st.spec->defaults[i] : st.shared[i];
    return &p;
}

// A row keeps its whole list of sources ("a, x"): the session honours
// every one of them.
void mapping_line(const rui_pad_spec *spec, std::string *rows, const std::string &key_in, std::string_view value) {
    const std::string key = psx_text_lower(key_in, 31);
    for (int i = 0; i < controls(spec); i++) {
        // The key is in lower case by now, so a spec's keys must be too. A key that matches none
        // is ignored, and is gone from the file after the next write.
        if (key != spec->keys[i]) continue;
        std::string src = psx_text_lower(trim_copy(value));
        // Both words become the empty row, which write_file writes as "none"; a "disabled" in the
        // file therefore turns into "none".
        if (src == "none" || src == "disabled") src.clear();
        rows[i] = src;
        return;
    }
}

// Adds to what load has set up: rows the text does not mention keep their defaults, and a key
// given twice in a mapping section takes its last value.
void read_text(Store &st, const std::string &text) {
    std::string section;
    PadMap *current = nullptr;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        // The session's line grammar: a comment runs from ";" or "#" to the
        // end of the line, a section's name is all between its brackets.
        const std::string_view raw = std::string_view(text).substr(at, nl - at);
        const std::string line = input_ini_line_text(raw);
        at = nl + 1;
        if (line.empty()) continue;
        if (line.front() == '[') {
            // Takes off the two brackets: "[mapping.AB]" has 12 characters, and the 10 from index
            // 1 are "mapping.AB".
            const std::string name = trim_copy(std::string_view(line).substr(1, line.size() - 2));
            section = psx_text_lower(name);
            // Cleared at every header, so no pointer from an earlier section is held while another
            // one adds records.
            current = nullptr;
            // The section is recognised by its lower-cased name, but the identity comes from the
            // name as written: "Mapping.AB" gives "AB", the 8 skipped characters being "mapping.".
            if (section.rfind("mapping.", 0) == 0 && section.size() > 8) current = find_or_create(st, name.c_str() + 8);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim_copy(std::string_view(line).substr(0, eq));
        const std::string value = trim_copy(std::string_view(line).substr(eq + 1));
        // A pad's name is all after "=" (it may hold ";" or "#").
        const std::string whole = trim_copy(raw.substr(raw.find('=') + 1));
        // Read in file order: a pad first named above this section has already copied its rows and
        // does not see what is set here.
        if (section == "mapping") {
            mapping_line(st.spec, st.shared, key, value);
        } else if (section.rfind("mapping.", 0) == 0 && section.size() > 8) {
            if (!current) continue;
            const std::string k = psx_text_lower(key, 31);
            // Text that is not a number reads as 0.
            if (k == "deadzone") current->deadzone = std::clamp(std::atoi(value.c_str()), 0, 100);
            else if (k == "name_custom") current->custom = std::atoi(value.c_str()) != 0;
            else if (k == "name") {
                // A name from [gamepads] wins in either order: it is not replaced here, and the
                // [gamepads] branch overwrites one set here. write_file puts names only in
                // [gamepads].
                if (current->name.empty()) current->name = whole;
            } else mapping_line(st.spec, current->rows, key, value);
        } else if (section == "gamepads") {
            // Being listed is enough to be a known pad; without a section of its own it keeps the
            // rows it was created with.
            if (PadMap *p = find_or_create(st, key.c_str())) p->name = whole;
        }
    }
}

// A cardinal that holds another cardinal's own default while that one
// holds it too is put back (up = dpdown with down = dpdown: up = dpup).
bool heal_rows(const rui_pad_spec *spec, std::string *rows) {
    // Returns whether a row was put back, so that load knows to save the repair.
    bool changed = false;
    const int first = std::max(0, spec->first_cardinal);
    // The range is cut to the controls there are, whatever the spec says.
    const int end = std::min(controls(spec), first + std::max(0, spec->cardinal_count));
    for (int i = first; i < end; i++) {
        // An unbound cardinal and one at its own default are both left alone.
        if (rows[i].empty() || rows[i] == spec->defaults[i]) continue;
        for (int j = first; j < end; j++)
            if (j != i && rows[i] == spec->defaults[j] && rows[j] == spec->defaults[j]) {
                // Only a doubled source is undone. With up = dpdown and down = dpup, a plain swap,
                // down does not hold its own default, so neither row is touched.
                rows[i] = spec->defaults[i];
                changed = true;
                break;
            }
    }
    return changed;
}

// Looks at the raw lines of every section, blanks in front ignored and case respected. The spec's
// probe list must not be null here; load checks that first.
bool has_probe(const rui_pad_spec *spec, const std::string &text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        std::string_view line(text.data() + at, nl - at);
        at = nl + 1;
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
        for (const char *const *p = spec->legacy_probes; *p; p++)
            if (line.substr(0, std::strlen(*p)) == *p) return true;
    }
    return false;
}

// Tells whether a header opens a section that write_file writes itself, in any letter case.
// Without a closing bracket the rest of the line is taken as the name.
bool owned_section(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() != '[') return false;
    line.remove_prefix(1);
    const std::string name = psx_text_lower(line.substr(0, std::min(line.find(']'), line.size())), 95);
    return name == "mapping" || name == "gamepads" || name.rfind("mapping.", 0) == 0;
}

// Any header ends the section before it, so this decides where write_file starts or stops leaving
// lines out.
bool is_section(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return !line.empty() && line.front() == '[';
}

// Builds the whole file from the foreign sections now on disk and the mappings in memory. Edits
// made to the mapping sections on disk since the load are replaced.
bool write_file(Store &st) {
    // The error load recorded is left in place, so the caller can still show why nothing is saved.
    if (st.held_back) return false;
    const rui_pad_spec *spec = st.spec;
    int width = spec->key_width;
    if (width <= 0) {
        // 11 is the length of "name_custom", so with no width given the "=" signs line up for that
        // key and for the longest control name.
        width = 11;
        for (int i = 0; i < controls(spec); i++) width = std::max(width, int(std::strlen(spec->keys[i])));
    }
    // What is there now is kept, but for the sections this store writes.
    const PsxTextFileRead now = input_ini_read(st.path);
    // Going on would publish a file without the other sections, since their text could not be
    // read. A missing file does not stop the write.
    if (now.result == PsxTextFile::failed) {
        st.error = now.error + "; the change is not written";
        std::fprintf(stderr, "[pad_binds] %s\n", st.error.c_str());
        return false;
    }
    std::string text;
    // Starts as false, so lines above the first header are kept.
    bool dropping = false, kept = false;
    size_t at = 0;
    while (at < now.text.size()) {
        size_t nl = now.text.find('\n', at);
        if (nl == std::string::npos) nl = now.text.size();
        const std::string_view line(now.text.data() + at, nl - at);
        at = nl + 1;
        // Blank lines are not carried over.
        if (trim_copy(line).empty()) continue;
        // The choice holds until the next header: with [controller], [mapping] and another section
        // in turn, the first and last are kept and everything in [mapping] goes, comments
        // included.
        if (is_section(line)) dropping = owned_section(line);
        if (dropping) continue;
        text.append(line).append("\n");
        kept = true;
    }
    // The rows are appended to text below, so the seed has to come first.
    if (!kept) text = spec->seed;
    // Pads the key, never cuts it: at width 11, "deadzone" gets three blanks before " = ".
    auto row = [&](const char *key, const std::string &value) {
        std::string line = key;
        if (line.size() < size_t(width)) line.resize(size_t(width), ' ');
        text += line + " = " + value + "\n";
    };
    // The [gamepads] header is written only when some pad has a name to go under it.
    bool named = false;
    for (const PadMap &p : st.pads) named = named || (p.in_use && !p.name.empty());
    if (named) {
        text += "[gamepads]\n";
        for (const PadMap &p : st.pads)
            if (p.in_use && !p.name.empty()) text += p.identity + " = " + p.name + "\n";
        text += "\n";
    }
    text += "[mapping]\n";
    // Written as "none" rather than left out: on the next load a missing row would come back as
    // the spec's default.
    for (int i = 0; i < controls(spec); i++) row(spec->keys[i], st.shared[i].empty() ? "none" : st.shared[i]);
    text += "\n";
    // Each pad is written with all its rows, so its section does not depend on [mapping] when it
    // is read again.
    for (const PadMap &p : st.pads) {
        if (!p.in_use) continue;
        text += "[mapping." + p.identity + "]\n";
        row("deadzone", std::to_string(std::clamp(p.deadzone, 0, 100)));
        row("name_custom", p.custom ? "1" : "0");
        for (int i = 0; i < controls(spec); i++) row(spec->keys[i], p.rows[i].empty() ? "none" : p.rows[i]);
        text += "\n";
    }
    char err[256] = "";
    // A failure does not undo the change in memory: the launcher goes on using it, and the next
    // write that succeeds saves it too.
    if (!psx_publish_file(st.path.c_str(), text.data(), text.size(), err, sizeof err)) {
        st.error = "could not write " + st.path + " (" + err + "); it is left as it was";
        std::fprintf(stderr, "[pad_binds] %s\n", st.error.c_str());
        return false;
    }
    st.error.clear();
    return true;
}

void load(Store &st) {
    const rui_pad_spec *spec = st.spec;
    // Runs over the whole array, not just the spec's controls, so nothing of an earlier load stays
    // in the unused rows.
    for (int i = 0; i < RUI_PAD_MAX_CONTROLS; i++) st.shared[i] = i < controls(spec) ? spec->defaults[i] : "";
    st.pads.clear();
    st.held_back = false;
    st.error.clear();
    // Set before the read, so a file that fails is not tried again at every call; only a reload or
    // another path does that.
    st.loaded = true;
    const PsxTextFileRead r = input_ini_read(st.path);
    // The file is created at once with the seed and the defaults.
    if (r.result == PsxTextFile::missing) {
        write_file(st);
        return;
    }
    if (r.result == PsxTextFile::failed) {
        // From here write_file refuses, so the defaults in memory cannot replace a file whose
        // content is unknown. The next load lifts this.
        st.held_back = true;
        st.error = r.error + "; the default mapping is used and the file is not changed";
        std::fprintf(stderr, "[pad_binds] %s\n", st.error.c_str());
        return;
    }
    read_text(st, r.text);
    // Repairs come after the whole text is read, since they compare rows with each other.
    bool rewrite = heal_rows(spec, st.shared);
    for (PadMap &p : st.pads)
        if (p.in_use) rewrite = heal_rows(spec, p.rows) || rewrite;
    // Saving writes a row for every control of the spec, which also adds those the file did not
    // have.
    if (spec->legacy_probes && *spec->legacy_probes && !has_probe(spec, r.text)) rewrite = true;
    if (rewrite) write_file(st);
}

// Finds, claims or loads the store for a spec; null when the spec is null or every slot is taken,
// which the callers turn into 0 or a fallback text.
Store *store_for(const rui_pad_spec *spec, const char *path, bool reload) {
    if (!spec) return nullptr;
    // No path means "input.ini" in the working directory.
    const std::string want = path && *path ? cut(path, 1023) : "input.ini";
    Store *st = nullptr;
    // Compared by address: a second spec with equal contents would get a store of its own.
    for (Store &s : s_stores)
        if (s.spec == spec) st = &s;
    if (!st) {
        for (Store &s : s_stores)
            if (!s.spec) {
                s = Store{};
                s.spec = spec;
                st = &s;
                break;
            }
    }
    if (!st) {
        std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise RUI_PAD_MAX_STORES\n",
                     static_cast<const void *>(spec));
        return nullptr;
    }
    // Switching a spec between two paths reads the file at each switch and drops changes that
    // could not be saved.
    if (reload || !st->loaded || st->path != want) {
        st->path = want;
        load(*st);
    }
    return st;
}

// Cuts the text to size - 1 bytes and always ends it; with no buffer or a size of 0 nothing is
// written.
void put(char *buf, size_t size, const std::string &s) {
    if (buf && size) std::snprintf(buf, size, "%s", s.c_str());
}

// Filled by position, so the values must follow the member order of rui_pad_spec.
const rui_pad_spec kPsxPadSpec = {kPsxPadKeyName, kPsxPadDefaults, 24, 4, 10, 9, kPsxSeed, kPsxLegacyProbe, 0};

} // namespace

extern "C" {

// Callers must pass on this very pointer, since its address selects the store.
const rui_pad_spec *rui_psx_pad_spec(void) { return &kPsxPadSpec; }

// Reads the file again even when it is already loaded. 0 means no store or a failed read; a new
// file that could not be written still gives 1, with the reason in rui_pad_binds_error.
int rui_pad_binds_init(const rui_pad_spec *spec, const char *path) {
    Store *st = store_for(spec, path, true);
    return st && !st->held_back;
}

// Shows the first that is not empty of the pad's row, the shared row and the spec's default. An
// unknown pad therefore shows the shared mapping, and is not added.
void rui_pad_binds_label(const rui_pad_spec *spec, const char *path, const char *identity, int control, char *buf,
                         size_t size) {
    Store *st = store_for(spec, path, false);
    if (!st || control < 0 || control >= controls(spec)) return put(buf, size, "(unbound)");
    const PadMap *p = find(*st, identity);
    if (p && !p->rows[control].empty()) return put(buf, size, p->rows[control]);
    if (!st->shared[control].empty()) return put(buf, size, st->shared[control]);
    put(buf, size, spec->defaults[control] && *spec->defaults[control] ? spec->defaults[control] : "(unbound)");
}

// Replaces the control's whole list with one source: a row "a, x" is just "b" after that button is
// set. The first change to an unknown pad also creates its record.
int rui_pad_binds_set(const rui_pad_spec *spec, const char *path, const char *identity, int control, int kind,
                      int code, int direction) {
    Store *st = store_for(spec, path, false);
    if (!st || control < 0 || control >= controls(spec)) return 0;
    PadMap *p = find_or_create(*st, identity);
    if (!p) return 0;
    if (kind == 1) {
        const char *n = qv_sdl_gamepad_button_name(code);
        // A button without a name leaves the control unbound.
        p->rows[control] = n ? n : "";
    } else if (kind == 2) {
        const char *n = qv_sdl_gamepad_axis_name(code);
        // The sign picks the half of the axis: "leftx" with direction -1 gives "leftx-", while 0
        // or more gives "leftx+".
        p->rows[control] = std::string(n ? n : "axis") + (direction < 0 ? "-" : "+");
    } else {
        // Any other kind unbinds the control.
        p->rows[control].clear();
    }
    return write_file(*st);
}

int rui_pad_binds_reset(const rui_pad_spec *spec, const char *path, const char *identity) {
    Store *st = store_for(spec, path, false);
    PadMap *p = st ? find_or_create(*st, identity) : nullptr;
    if (!p) return 0;
    // Goes back to the spec's defaults, not to the shared rows; name and deadzone stay.
    for (int i = 0; i < controls(spec); i++) p->rows[i] = spec->defaults[i];
    return write_file(*st);
}

// Records a pad as it is seen, without overriding what the user chose. The file is written even
// when nothing changed.
int rui_pad_binds_remember(const rui_pad_spec *spec, const char *path, const char *identity, const char *name,
                           int deadzone) {
    Store *st = store_for(spec, path, false);
    PadMap *p = st ? find_or_create(*st, identity) : nullptr;
    if (!p) return 0;
    // A custom name stands unless it is empty, and a nameless pad does not wipe out a name known
    // from before.
    if ((!p->custom || p->name.empty()) && name && !no_name(name)) p->name = cut(name, 63);
    // A negative deadzone means none is given, and the stored one stays.
    if (deadzone >= 0) p->deadzone = std::min(deadzone, 100);
    return write_file(*st);
}

int rui_pad_binds_save_profile(const rui_pad_spec *spec, const char *path, const char *identity, const char *name,
                               int custom, int deadzone) {
    Store *st = store_for(spec, path, false);
    PadMap *p = st ? find_or_create(*st, identity) : nullptr;
    if (!p) return 0;
    // An empty name keeps the old one. Unlike in rui_pad_binds_remember, "Gamepad" is stored here
    // and a custom name can be replaced.
    if (name && *name) p->name = cut(name, 63);
    p->custom = custom != 0;
    // A negative deadzone goes back to the spec's default here.
    p->deadzone = std::clamp(deadzone < 0 ? spec->default_deadzone : deadzone, 0, 100);
    return write_file(*st);
}

int rui_pad_binds_rename(const rui_pad_spec *spec, const char *path, const char *identity, const char *name) {
    if (!name || !*name) return 0;
    Store *st = store_for(spec, path, false);
    PadMap *p = st ? find_or_create(*st, identity) : nullptr;
    if (!p) return 0;
    p->name = cut(name, 63);
    // Marks the name as the user's, so rui_pad_binds_remember leaves it alone from now on.
    p->custom = 1;
    return write_file(*st);
}

int rui_pad_binds_delete(const rui_pad_spec *spec, const char *path, const char *identity) {
    Store *st = store_for(spec, path, false);
    PadMap *p = st ? find(*st, identity) : nullptr;
    // Deleting an unknown pad returns 0 and writes nothing.
    if (!p) return 0;
    *p = PadMap{};
    // The pad's sections go from the file because write_file leaves out the old mapping sections
    // and writes only records in use.
    return write_file(*st);
}

int rui_pad_binds_known_count(const rui_pad_spec *spec, const char *path) {
    Store *st = store_for(spec, path, false);
    if (!st) return 0;
    int n = 0;
    for (const PadMap &p : st->pads) n += p.in_use;
    return n;
}

// The index counts pads in use, as rui_pad_binds_known_count does; a deletion or a new pad can
// shift it.
int rui_pad_binds_known_at(const rui_pad_spec *spec, const char *path, int index, char *identity,
                           size_t identity_size, char *name, size_t name_size) {
    Store *st = store_for(spec, path, false);
    if (!st || index < 0) return 0;
    for (const PadMap &p : st->pads) {
        // The index goes down only for records in use. With pads A, a free slot and B, index 1
        // becomes 0 at A, passes the free slot unchanged and stops at B.
        if (!p.in_use || index-- > 0) continue;
        put(identity, identity_size, p.identity);
        // A pad without a useful name is told apart by the last 8 characters of its identity, when
        // it has that many.
        if (!no_name(p.name)) put(name, name_size, p.name);
        else if (p.identity.size() >= 8) put(name, name_size, "Controller \xE2\x80\xA6" + p.identity.substr(p.identity.size() - 8));
        else put(name, name_size, "Controller");
        return 1;
    }
    return 0;
}

void rui_pad_binds_name(const rui_pad_spec *spec, const char *path, const char *identity, char *buf, size_t size) {
    Store *st = store_for(spec, path, false);
    const PadMap *p = st ? find(*st, identity) : nullptr;
    put(buf, size, p ? p->name : "");
}

int rui_pad_binds_name_is_custom(const rui_pad_spec *spec, const char *path, const char *identity) {
    Store *st = store_for(spec, path, false);
    const PadMap *p = st ? find(*st, identity) : nullptr;
    return p && p->custom ? 1 : 0;
}

int rui_pad_binds_deadzone(const rui_pad_spec *spec, const char *path, const char *identity) {
    Store *st = store_for(spec, path, false);
    const PadMap *p = st ? find(*st, identity) : nullptr;
    // An unknown pad gets the default it would be created with, and a null spec gives 0.
    return p ? std::clamp(p->deadzone, 0, 100) : spec ? spec->default_deadzone : 0;
}

// Does not load or clear anything. The text belongs to the store, so it must be used or copied
// before the next call that may change it.
const char *rui_pad_binds_error(const rui_pad_spec *spec) {
    for (const Store &s : s_stores)
        if (s.spec && s.spec == spec) return s.error.c_str();
    return "";
}

// Puts file_name in the folder of base: "/a/b.cfg" with "input.ini" gives "/a/input.ini". A null
// base or one without a slash or backslash gives the bare name.
void rui_pad_binds_sibling_path(const char *base, const char *file_name, char *buf, size_t size) {
    if (!buf || !size) return;
    if (!file_name || !*file_name) {
        buf[0] = '\0';
        return;
    }
    std::string folder;
    if (base) {
        const std::string b(base);
        const size_t cut_at = b.find_last_of("/\\");
        if (cut_at != std::string::npos) folder = b.substr(0, cut_at + 1);
    }
    put(buf, size, folder + file_name);
}

// This and the calls below bind the general ones to kPsxPadSpec, so they share one store with
// callers that pass rui_psx_pad_spec().
int rui_psx_pad_binds_init(const char *path) { return rui_pad_binds_init(&kPsxPadSpec, path); }
void rui_psx_pad_binds_label(const char *path, const char *identity, int control, char *buf, size_t size) {
    rui_pad_binds_label(&kPsxPadSpec, path, identity, control, buf, size);
}
int rui_psx_pad_binds_set(const char *path, const char *identity, int control, int kind, int code, int direction) {
    return rui_pad_binds_set(&kPsxPadSpec, path, identity, control, kind, code, direction);
}
int rui_psx_pad_binds_reset(const char *path, const char *identity) {
    return rui_pad_binds_reset(&kPsxPadSpec, path, identity);
}
int rui_psx_pad_binds_remember(const char *path, const char *identity, const char *name, int deadzone) {
    return rui_pad_binds_remember(&kPsxPadSpec, path, identity, name, deadzone);
}
int rui_psx_pad_binds_save_profile(const char *path, const char *identity, const char *name, int custom,
                                   int deadzone) {
    return rui_pad_binds_save_profile(&kPsxPadSpec, path, identity, name, custom, deadzone);
}
int rui_psx_pad_binds_rename(const char *path, const char *identity, const char *name) {
    return rui_pad_binds_rename(&kPsxPadSpec, path, identity, name);
}
int rui_psx_pad_binds_delete(const char *path, const char *identity) {
    return rui_pad_binds_delete(&kPsxPadSpec, path, identity);
}
int rui_psx_pad_binds_known_count(const char *path) { return rui_pad_binds_known_count(&kPsxPadSpec, path); }
int rui_psx_pad_binds_known_at(const char *path, int index, char *identity, size_t identity_size, char *name,
                               size_t name_size) {
    return rui_pad_binds_known_at(&kPsxPadSpec, path, index, identity, identity_size, name, name_size);
}
void rui_psx_pad_binds_name(const char *path, const char *identity, char *buf, size_t size) {
    rui_pad_binds_name(&kPsxPadSpec, path, identity, buf, size);
}
int rui_psx_pad_binds_name_is_custom(const char *path, const char *identity) {
    return rui_pad_binds_name_is_custom(&kPsxPadSpec, path, identity);
}
int rui_psx_pad_binds_deadzone(const char *path, const char *identity) {
    return rui_pad_binds_deadzone(&kPsxPadSpec, path, identity);
}

} // extern "C"
