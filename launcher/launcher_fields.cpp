/*
 * Maps rows of the settings table to integers in the launcher's record. A few rows have members of
 * their own, found by name; the other single booleans and integers with a view share an array of
 * slots, numbered by their order in the table. launcher_fields_show and launcher_fields_adopt copy
 * only the slotted rows, one in each direction.
 */
#include "launcher/launcher_fields.h"

#include <cstring>

using namespace QuorvalenV4;

namespace {

// The rows the record had members for before the table gave them a view;
// the rest of the launcher reads those members directly.
struct NamedMember {
    const char *row;
    int32_t RecompLauncherCSettings::*member;
};
constexpr NamedMember kNamed[] = {
    {"fullscreen", &RecompLauncherCSettings::fullscreen},
    {"render_thread", &RecompLauncherCSettings::render_thread},
    {"present_thread", &RecompLauncherCSettings::present_thread},
    {"frame_generation", &RecompLauncherCSettings::frame_generation},
};

int32_t RecompLauncherCSettings::*named(const SettingField &f) {
    for (const NamedMember &n : kNamed)
        if (std::strcmp(n.row, f.name) == 0) return n.member;
    return nullptr;
}

} // namespace

bool launcher_field_slotted(const SettingField &f) {
    return f.view.section && (f.type == FieldType::Bool || f.type == FieldType::Int) && !f.per_player && !named(f);
}

// The slot is the number of slotted rows before f: in a table of slotted, fullscreen, slotted, the
// third row gets slot 1. f is found by address, so it must be an element of fields and not a copy,
// and showing and adopting must use the same table.
int32_t *launcher_field_value(RecompLauncherCSettings &s, const SettingField &f, std::span<const SettingField> fields) {
    if (!f.view.section) return nullptr;
    if (int32_t RecompLauncherCSettings::*m = named(f)) return &(s.*m);
    int slot = 0;
    for (const SettingField &g : fields) {
        if (&g == &f) return launcher_field_slotted(f) && slot < RECOMP_LAUNCHER_FIELD_SLOTS ? &s.field_slot[slot] : nullptr;
        slot += launcher_field_slotted(g);
    }
    return nullptr;
}

void launcher_fields_show(const UserSettings &from, RecompLauncherCSettings &s, std::span<const SettingField> fields) {
    for (const SettingField &f : fields) {
        int32_t *v = launcher_field_slotted(f) ? launcher_field_value(s, f, fields) : nullptr;
        if (!v) continue;
        // The cast only satisfies the accessor's signature; from is read, not changed.
        const void *value = f.value(const_cast<UserSettings &>(from), 0);
        *v = f.type == FieldType::Bool ? *static_cast<const bool *>(value) : *static_cast<const int32_t *>(value);
    }
}

void launcher_fields_adopt(const RecompLauncherCSettings &s, UserSettings &to, std::span<const SettingField> fields) {
    for (const SettingField &f : fields) {
        const int32_t *v =
            launcher_field_slotted(f) ? launcher_field_value(const_cast<RecompLauncherCSettings &>(s), f, fields) : nullptr;
        if (!v) continue;
        *f.has(to, 0) = true;
        if (f.type == FieldType::Bool) *static_cast<bool *>(f.value(to, 0)) = *v != 0;
        else *static_cast<int32_t *>(f.value(to, 0)) = *v;
    }
}
