// The one table of the user's settings: for every field of UserSettings its
// settings.toml table and key, the environment variable and command-line
// option that override it, its type and accepted range, and where the
// resolved value is applied. The settings.toml reader and writer, the
// precedence pass of start-up and the launcher's adoption take their field
// lists from here, so a new setting is one row and a round trip can be
// checked for every field at once.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "config/user_settings.h"
#include "config/value_parsers.h"

namespace QuorvalenV4 {

struct HostRuntimeConfig;

enum class FieldType : uint8_t { Bool, Int, Real, Text, Path, Aspect };

// How a file value becomes the record's value, beyond the type's own rule
// (booleans as read, integers inside lo..hi compared without sign, texts
// and paths when not empty, reals any number).
enum class FieldRule : uint8_t {
    Plain,
    Words,            // one of words, compared exactly, stored as its code
    FoldedWords,      // a text folded to ASCII lower case, one of words, stored folded
    Fullscreen,       // an integer (its low 32 bits, 0 unless 0..2) or a boolean
    InterpFps,        // the low 32 bits as signed: 0 or at least 90
    FastForwardSpeed, // finite, rounded to one decimal, then 1..5; written made safe
    DiscNumber,       // the low 32 bits as signed, below 1 read as 1
    PadMode,          // a mode word (any text; the legacy analog boolean first)
    SharedDeadzone,   // in range; also the value of every player without one of the same key
    EmptyIsNone,      // a text that may be empty, which chooses none
};

// Where a resolved value came from, lowest first: each layer overrides the
// ones before it.
enum class SettingOrigin : uint8_t { Default, GameToml, SettingsToml, Environment, CommandLine, Launcher };
const char *setting_origin_name(SettingOrigin origin);

// How the launcher's settings view draws a row: a check box for a boolean,
// a list of choices for an integer. Rows without a section are drawn by
// hand-written views or not at all.
enum class FieldWidget : uint8_t { None, Check, Choice };
struct FieldChoice {
    int32_t value;
    const char *label; // also its translation key
};
struct FieldView {
    const char *section = nullptr; // the place in the view that draws it; null: none
    const char *label = nullptr;   // the row's label, which is also its translation key
    const char *tip = nullptr;     // shown after the usual delay; null: none
    FieldWidget widget = FieldWidget::None;
    std::span<const FieldChoice> choices;
    const char *needs = nullptr; // the row that must be on for this one to be edited, or null
};

struct SettingField {
    const char *name;   // the UserSettings member
    const char *table;  // settings.toml table
    const char *key;    // its key; a per-player row's key follows "pN_"
    const char *assign; // the writer's text between the key and the value
    const char *game_key; // game.toml's key of the same value, or null
    const char *env;    // the environment variable laid over it, or null
    const char *option; // the command-line option laid over everything, or null
    FieldType type;
    FieldRule rule;
    int64_t lo, hi;     // integers: the accepted range
    std::span<const ConfigWord> words; // Words and FoldedWords rules, pad modes
    const char *applied; // where the resolved value is applied
    bool per_player;    // five values, element 0 player 1
    bool written;       // false: read only, dropped at the next save
    bool launcher;      // edited in the launcher and handed back with the session
    // The presence flag and the value of player p (0 for a single value);
    // the value's type is the row's type (Aspect: int32_t[2]).
    bool *(*has)(UserSettings &s, int p);
    void *(*value)(UserSettings &s, int p);
    // Lays player p's value over the configuration (null: its consumer
    // reads the settings record itself).
    void (*apply)(const UserSettings &s, int p, HostRuntimeConfig &cfg);
    // Lays the environment variable's text (null when unset) over the
    // configuration; true when it was taken.
    bool (*from_env)(const char *text, HostRuntimeConfig &cfg);
    FieldView view;
};

// Every row, in the writer's order of tables and keys.
std::span<const SettingField> setting_fields();
// The row named name, or null.
const SettingField *setting_field(const std::string &name);

inline int field_values(const SettingField &f) { return f.per_player ? kSettingsPlayers : 1; }
// The row's key for player p ("p2_deadzone" for player index 1).
std::string field_key(const SettingField &f, int p);

// The reason a row is not applied by this build (its `applied` text after
// "not applied: "), or null for a row that is.
const char *field_unavailable(const SettingField &f);

// A row's present flag and value read through a const record.
bool field_present(const SettingField &f, const UserSettings &s, int p);
// True when the row's value of player p is the same in a and b (presence
// not compared).
bool field_value_equal(const SettingField &f, const UserSettings &a, const UserSettings &b, int p);
// Player p's value of the row copied from `from` into `to`, with its flag.
void field_copy(const SettingField &f, const UserSettings &from, UserSettings &to, int p);
// The value as settings.toml writes it (without the quotes of a text).
std::string field_text(const SettingField &f, const UserSettings &s, int p);

// Where each resolved value came from, by row name (player p's row names
// carry "[p]" for players after the first); absent rows are defaults.
struct SettingOrigins {
    std::map<std::string, SettingOrigin> by_name;
    void set(const SettingField &f, int p, SettingOrigin origin);
    SettingOrigin of(const SettingField &f, int p = 0) const;
    SettingOrigin of(const std::string &name) const;
};

} // namespace QuorvalenV4
