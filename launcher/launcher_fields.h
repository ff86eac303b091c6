// Where the launcher's record keeps the value of a settings-table row its
// views draw: the record's own member for the rows it names, else one of
// its table slots. The settings view's table walk, the host's hand-off to
// the launcher and its adoption of the choices use it, so a row given a
// view in the table is shown, edited and handed back with no code of its
// own. Launcher main thread.
#pragma once

#include <cstdint>
#include <span>

#include "config/settings_fields.h"
#include "launcher/recomp_launcher.h"

// The row's value in s (booleans 0 or 1), or null for a row without a view
// or beyond the slots. fields is the table the row belongs to.
int32_t *launcher_field_value(RecompLauncherCSettings &s, const QuorvalenV4::SettingField &f,
                              std::span<const QuorvalenV4::SettingField> fields = QuorvalenV4::setting_fields());
// True for a row kept in a slot of the record (a single boolean or integer
// with a view and no member of its own).
bool launcher_field_slotted(const QuorvalenV4::SettingField &f);
// The slotted rows' values shown from the settings record, and taken back
// into it (each then present).
void launcher_fields_show(const QuorvalenV4::UserSettings &from, RecompLauncherCSettings &s,
                          std::span<const QuorvalenV4::SettingField> fields = QuorvalenV4::setting_fields());
void launcher_fields_adopt(const RecompLauncherCSettings &s, QuorvalenV4::UserSettings &to,
                           std::span<const QuorvalenV4::SettingField> fields = QuorvalenV4::setting_fields());
