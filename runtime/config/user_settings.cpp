/*
 * Loads, edits and saves the settings file through one list of rows, setting_fields(), in which
 * each row ties a table and key to a value and presence flag inside UserSettings. Loading parses
 * the whole text, then read_document walks the tables and read_field takes each value that passes
 * its row's rule. Saving renders the present values in the same row order into one string and
 * hands it to the atomic writer. The update functions join the two and stop before saving when the
 * load set syntax_error.
 */
#include "config/user_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <toml.hpp>

#include "config/project_paths.h"
#include "config/runtime_files.h"
#include "config/settings_fields.h"
#include "config/toml_readers.h"
#include "config/value_parsers.h"
#include "platform/publish_file.h"
#include "platform/toml_text.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

double safe_fast_forward_speed(double speed) {
    if (!std::isfinite(speed)) return 4.0;
    if (speed < 1.0) return 1.0;
    return std::floor(std::fmin(speed, 5.0) * 10.0 + 0.5) / 10.0;
}

namespace {

// ---- reading: each key by itself; a wrong type or a value outside its
// rule is skipped as if the key were absent.

const toml::value *key_of(const toml::value &t, const char *key) { return t.contains(key) ? &t.at(key) : nullptr; }

// Accepts a TOML integer as well, so a hand-written 2 reads as 2.0. A null v, the absent key,
// gives false with out untouched.
bool number_of(const toml::value *v, double &out) {
    if (v && v->is_floating()) return out = v->as_floating(), true;
    if (v && v->is_integer()) return out = static_cast<double>(v->as_integer()), true;
    return false;
}

// Player p's value of the row from its table t: the row's flag raised
// only when the value is taken.
void read_field(const toml::value &t, const SettingField &f, UserSettings &s, int p) {
    // Both has and out point into s, so a skipped value leaves whatever the record held before.
    bool &has = *f.has(s, p);
    void *out = f.value(s, p);
    if (f.rule == FieldRule::PadMode) {
        // The older analog switch, read before the mode word that wins.
        const std::string legacy = "p" + std::to_string(p + 1) + "_analog";
        // Player index 0 reads "p1_analog". When the mode key is absent or not a string, the value
        // set here stands.
        if (const toml::value *v = key_of(t, legacy.c_str()); v && v->is_boolean())
            *static_cast<int32_t *>(out) = v->as_boolean() ? kPadModeAnalog : kPadModeDigital, has = true;
    }
    const toml::value *v = key_of(t, field_key(f, p).c_str());
    if (!v) return;
    switch (f.type) {
    case FieldType::Bool: {
        int32_t code = 0;
        // The word's code goes through a local integer because out points at a bool here.
        if (f.rule == FieldRule::Words) {
            if (v->is_string() && config_word_code(f.words, v->as_string().str, &code))
                *static_cast<bool *>(out) = code != 0, has = true;
        } else if (v->is_boolean()) {
            *static_cast<bool *>(out) = v->as_boolean(), has = true;
        }
        return;
    }
    case FieldType::Int: {
        int32_t &n = *static_cast<int32_t *>(out);
        switch (f.rule) {
        case FieldRule::Words:
            if (v->is_string() && config_word_code(f.words, v->as_string().str, &n)) has = true;
            return;
        case FieldRule::PadMode:
            // Any string is taken: an unknown word gives analog and replaces what the older switch
            // set.
            if (v->is_string()) n = pad_mode_from_settings_string(v->as_string().str, kPadModeAnalog), has = true;
            return;
        case FieldRule::Fullscreen:
            if (v->is_integer()) {
                // As unsigned, -1 becomes 4294967295, so negative numbers take the same road as
                // those above 2 and give 0, windowed.
                const uint32_t low = static_cast<uint32_t>(v->as_integer());
                n = low <= 2 ? static_cast<int32_t>(low) : 0, has = true;
            } else if (v->is_boolean()) {
                n = v->as_boolean() ? 1 : 0, has = true;
            }
            return;
        case FieldRule::InterpFps:
            if (v->is_integer()) {
                const int32_t fps = static_cast<int32_t>(v->as_integer());
                // 0 and rates from 90 up are taken; 60 is skipped and the flag stays down.
                if (fps == 0 || fps >= 90) n = fps, has = true;
            }
            return;
        case FieldRule::DiscNumber:
            if (v->is_integer()) {
                const int32_t d = static_cast<int32_t>(v->as_integer());
                // Raised to 1 rather than skipped: 0 or -3 counts as a present choice of disc 1.
                n = d < 1 ? 1 : d, has = true;
            }
            return;
        default:
            // A 64-bit integer compared without sign against lo..hi, so
            // that a negative value falls outside.
            if (v->is_integer()) {
                const uint64_t u = static_cast<uint64_t>(v->as_integer());
                if (u >= static_cast<uint64_t>(f.lo) && u <= static_cast<uint64_t>(f.hi))
                    n = static_cast<int32_t>(v->as_integer()), has = true;
            }
            return;
        }
    }
    case FieldType::Real: {
        double d = 0;
        if (!number_of(v, d)) return;
        if (f.rule == FieldRule::FastForwardSpeed) {
            // The range applies to the speed rounded to one decimal, so
            // 5.04 is taken as 5.0 while 5.2 is refused.
            if (!std::isfinite(d)) return;
            d = std::floor(d * 10.0 + 0.5) / 10.0;
            // An out-of-range speed is skipped here, whereas safe_fast_forward_speed clamps it.
            if (d < static_cast<double>(f.lo) || d > static_cast<double>(f.hi)) return;
        }
        *static_cast<double *>(out) = d, has = true;
        return;
    }
    case FieldType::Text: {
        if (!v->is_string()) return;
        const std::string &text = v->as_string().str;
        // A folded word is stored as lower-case text; its code only proves that the word is in the
        // row's list. For the other text rows an empty string is a choice only under EmptyIsNone
        // and is skipped elsewhere.
        if (f.rule == FieldRule::FoldedWords) {
            const std::string folded = toml_readers::lower(text);
            int32_t code = 0;
            if (config_word_code(f.words, folded, &code)) *static_cast<std::string *>(out) = folded, has = true;
        } else if (!text.empty() || f.rule == FieldRule::EmptyIsNone) {
            *static_cast<std::string *>(out) = text, has = true;
        }
        return;
    }
    case FieldType::Path:
        if (v->is_string() && !v->as_string().str.empty())
            *static_cast<fs::path *>(out) = fs::path(v->as_string().str), has = true;
        return;
    case FieldType::Aspect:
        if (v->is_string()) {
            int32_t *a = static_cast<int32_t *>(out);
            // The parser writes both sides or neither, so the pair in the record is never half
            // replaced.
            if (parse_aspect_ratio(v->as_string().str, &a[0], &a[1])) has = true;
        }
        return;
    }
}

// The rows of one table in the order they are read and written: every
// player's rows, player by player, then the table's own.
template <typename Fn> void each_in_table(const char *table, Fn &&fn) {
    // Reader and writer both go through this walk, which keeps the written order equal to the read
    // order. Rows that belong to no player are called with p = 0.
    const std::span<const SettingField> fields = setting_fields();
    for (int p = 0; p < kSettingsPlayers; p++)
        for (const SettingField &f : fields)
            if (f.per_player && std::strcmp(f.table, table) == 0) fn(f, p);
    for (const SettingField &f : fields)
        if (!f.per_player && std::strcmp(f.table, table) == 0) fn(f, 0);
}

// The tables as the writer lays them out: in the order of their first row.
std::vector<const char *> tables_in_order() {
    std::vector<const char *> tables;
    // Names are compared by content, and a table whose rows are scattered is listed once: rows of
    // video, launcher, video give video, launcher. The pointers belong to the rows.
    for (const SettingField &f : setting_fields())
        if (std::none_of(tables.begin(), tables.end(), [&](const char *t) { return std::strcmp(t, f.table) == 0; }))
            tables.push_back(f.table);
    return tables;
}

void read_document(const toml::value &doc, UserSettings &s) {
    for (const char *name : tables_in_order()) {
        const toml::value *t = key_of(doc, name);
        if (!t || !t->is_table()) continue;
        each_in_table(name, [&](const SettingField &f, int p) { read_field(*t, f, s, p); });
        // A shared value fills every player without one of the same key.
        for (const SettingField &shared : setting_fields()) {
            // This pass must follow the walk above, because it relies on the presence flags of the
            // shared row and of every player's row. A shared value that was refused has no flag
            // and fills nothing.
            if (shared.rule != FieldRule::SharedDeadzone || std::strcmp(shared.table, name) != 0 ||
                !field_present(shared, s, 0))
                continue;
            // With a shared 5000 and player 2 at 3000, player 2 keeps 3000 and the other four get
            // 5000. Their flags are raised too, so consumers treat the value as present.
            for (const SettingField &f : setting_fields())
                if (f.per_player && std::strcmp(f.table, name) == 0 && std::strcmp(f.key, shared.key) == 0)
                    for (int p = 0; p < kSettingsPlayers; p++)
                        if (!field_present(f, s, p))
                            *f.has(s, p) = true,
                            *static_cast<int32_t *>(f.value(s, p)) = *static_cast<int32_t *>(shared.value(s, 0));
        }
    }
}

// ---- writing

class Writer {
public:
    // The folder is the base against which path() makes paths relative.
    explicit Writer(fs::path folder) : folder_(std::move(folder)) {}
    void table(const char *name) { out_ << "\n[" << name << "]\n"; }
    void line(const char *lead, const std::string &value) { out_ << lead << value << "\n"; }
    void text(const char *lead, const std::string &value) { line(lead, psx_toml_quote(value)); }
    void path(const char *lead, const fs::path &p) {
        std::string s = relative_to_folder(p, folder_).string();
        // Forward slashes keep the stored form the same whichever separator the platform uses.
        for (char &c : s)
            if (c == '\\') c = '/';
        text(lead, s);
    }
    std::ostringstream out_;

private:
    fs::path folder_;
};

// Whether player p's value of the row is written: a read-only row never
// is, and a text the reader would refuse when empty is left out rather
// than written empty.
bool written(const SettingField &f, const UserSettings &s, int p) {
    if (!f.written || !field_present(f, s, p)) return false;
    // Only Plain text is dropped when empty; an empty EmptyIsNone text is written, since it
    // records a choice of none. The const_cast is needed because value() takes a mutable record,
    // and nothing is changed through it.
    if (f.type == FieldType::Text && f.rule == FieldRule::Plain)
        return !static_cast<const std::string *>(f.value(const_cast<UserSettings &>(s), p))->empty();
    return true;
}

std::string render(const fs::path &file, const UserSettings &s) {
    std::error_code ec;
    // Made absolute first, since a bare file name has no parent path to serve as the base.
    Writer w(host_absolute(file, ec).parent_path());
    w.out_ << "# quorvalen user settings - written by the launcher. Safe to "
              "hand-edit.\n"
              "# Overrides the bundled game.toml; the command line overrides "
              "this file.\n\n[video]\n";
    for (const char *name : tables_in_order()) {
        // The preamble has already opened [video], and TOML forbids defining a table twice. Its
        // rows must therefore follow directly, so the first row of setting_fields() has to be a
        // video one. Other tables get their header with their first written row, so a table with
        // nothing to write leaves no header.
        bool header = std::strcmp(name, "video") == 0;
        each_in_table(name, [&](const SettingField &f, int p) {
            if (!written(f, s, p)) return;
            if (!header) w.table(name), header = true;
            const std::string lead = field_key(f, p) + f.assign;
            const std::string text = field_text(f, s, p);
            switch (f.type) {
            case FieldType::Bool:
                // Words are quoted as TOML strings; plain booleans and numbers go out bare, as the
                // reader expects their own TOML types.
                if (f.rule == FieldRule::Words) w.text(lead.c_str(), text);
                else w.line(lead.c_str(), text);
                break;
            case FieldType::Int:
                if (f.rule == FieldRule::Words || f.rule == FieldRule::PadMode) w.text(lead.c_str(), text);
                else w.line(lead.c_str(), text);
                break;
            case FieldType::Real: w.line(lead.c_str(), text); break;
            case FieldType::Text:
            case FieldType::Aspect: w.text(lead.c_str(), text); break;
            case FieldType::Path:
                // Takes the path itself instead of text, so that the writer can make it relative.
                w.path(lead.c_str(), *static_cast<const fs::path *>(f.value(const_cast<UserSettings &>(s), p)));
                break;
            }
        });
    }
    return w.out_.str();
}

} // namespace

UserSettings load_user_settings(const fs::path &file) {
    UserSettings s;
    // No file is not an error: syntax_error stays false, so an update may go on to create it.
    if (file.empty() || !path_entry_exists(file)) return s;
    try {
        // Read whole first: toml11 sizes its buffer from the stream's end,
        // which a folder or a pipe does not give.
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) throw std::runtime_error("not a regular file");
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot open");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Reaching the end of the file does not set bad(); only a read error does, and a cut-off
        // text must not be parsed as the whole.
        if (in.bad()) throw std::runtime_error("cannot read");
        read_document(psx_toml_parse_text(text, file.string()), s);
    } catch (const std::exception &) {
        // Starts from a new record so that nothing read before the exception gets out.
        UserSettings fresh;
        fresh.syntax_error = true;
        return fresh;
    }
    return s;
}

bool save_user_settings(const fs::path &file, const UserSettings &settings) {
    // Skipped for a bare file name, which has no folder to create. The error code is not examined;
    // the result comes from the write alone.
    if (file.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
    }
    const std::string text = render(file, settings);
    return psx::atomic_write_file(file.c_str(), text.data(), text.size(), nullptr);
}

bool update_user_settings_if(const fs::path &file, const std::function<bool(UserSettings &)> &edit) {
    UserSettings s = load_user_settings(file);
    // Tested before edit runs, so edit never sees defaults that stand in for an unreadable file.
    if (s.syntax_error) return false;
    if (!edit(s)) return true;
    return save_user_settings(file, s);
}

bool update_user_settings(const fs::path &file, const std::function<void(UserSettings &)> &change) {
    // Returning true every time makes this save even when change altered nothing.
    return update_user_settings_if(file, [&](UserSettings &s) {
        change(s);
        return true;
    });
}

} // namespace QuorvalenV4
