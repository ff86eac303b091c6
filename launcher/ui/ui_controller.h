/* The Dashboard's controller card, the Controller view with its binding
 * tables and capture step, the Assist Tools view and the save and
 * memory-card panel. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_CONTROLLER_H
#define PSX_LAUNCHER_UI_CONTROLLER_H

#include <stddef.h>
#include <stdint.h>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"

struct QvSdlEvent;

namespace ui {

// Registry rows "controller", "controller_config" and "save".
void panel_controller_draw(LauncherModel *m, const LauncherTheme *t);
void panel_controller_config_draw(LauncherModel *m, const LauncherTheme *t);
int avail_save(const LauncherModel *m);
void panel_save_draw(LauncherModel *m, const LauncherTheme *t);

void draw_assist_tools(LauncherModel *m, const LauncherTheme *t);

// ---- controllers (ui_controller.cpp) ----

/* Whether the model's profile is the PlayStation's (platform word "psx");
 * false without a model or a profile. */
bool profile_is_psx(const LauncherModel *m);

/* The pads the frame's poll found (at most 8), for the source lists, the
 * capture's device and the views. */
void controller_set_pads(const LauncherPadInfo *pads, int count);
const LauncherPadInfo *controller_pads(int *count);
/* One player's card of the dashboard panel, width wide. */
void draw_player_panel(LauncherModel *m, const LauncherTheme *t, int player, float width);
/* The items of a player's input-source combo. */
void draw_source_selectables(LauncherModel *m, int player);
/* The Controller view for the selected player. */
void draw_controller_config_view(LauncherModel *m, const LauncherTheme *t);
/* The label of a pad binding code: "(unbound)" for 0 or less, a button
 * label for 1..99 (button + 1), an axis and its sign for 100..999, the
 * held buttons joined by " + " for a chord (1000 + mask, at most 95
 * characters). The length written. */
int settings_pad_label(int code, char *buf, size_t size);
/* SDL's name of a gamepad button in the PlayStation's words ("back" reads
 * "select", the shoulders "l1"/"r1", the stick clicks "l3"/"r3");
 * "button" for one SDL does not name. */
const char *settings_pad_button_label(int button);
/* The dashboard's player tabs for n players in avail pixels: 0 (no tabs)
 * for one player, else each tab's width, at most 120. */
float controller_tab_width(int players, float avail);
/* The deadzone slider's upper end for a value: 50 while it is 50 or less,
 * else 100. */
int deadzone_slider_max(int value);
/* Which of the player's controls share a key: bit c (primary) or bit 24 + c
 * (alternate) for every bound label used more than once among the 48. */
uint64_t duplicate_key_slots(const LauncherModel *m, int player);

// ---- the capture step (ui_capture.cpp) ----

/* Every event while a binding, hotkey or camera capture runs: it binds,
 * clears, cancels or ignores, and consumes the event. False (nothing done)
 * when no capture runs. */
bool capture_event(LauncherModel *m, const QvSdlEvent &e);
/* Once per frame after the gamepad poll: a pad at rest ends the release
 * wait, and a D-pad direction that the pad reports only in its polled
 * state binds. */
void capture_polled_step(LauncherModel *m);
/* The pad a pad capture of player p listens to: the player's pad, else the
 * first polled pad with the player's GUID; 0 for none. */
uint32_t capture_target_pad(const LauncherModel *m, int player);

// ---- assist tools and shortcuts (ui_assist.cpp) ----

/* The Controller view's shortcut block, when the host lists shortcuts. */
void draw_controller_assist_binds(LauncherModel *m, const LauncherTheme *t);
void draw_assist_pad_chord_hint(const LauncherModel *m, const LauncherTheme *t);
/* Whether the shortcut tables show the Controller column. */
bool assist_pad_column_available(const LauncherModel *m);
/* A shortcut's pad text: "select + <label>" for a single input on the
 * PlayStation, the label alone for a chord or unbound. */
int assist_pad_text(int code, bool psx, char *buf, size_t size);
/* Whether any shortcut has a single-input pad code (1..999). */
bool assist_has_single_input(const LauncherModel *m);
/* The stored fast-forward speed (steps) for a typed speed v: clamped to
 * min..max steps, rounded; current when v is not finite. */
int assist_speed_steps(double v, int ff_min, int ff_max, int ff_steps, int current);
/* Whether the Assist Tools view offers the whole-speed slider. */
bool assist_whole_speed_shown(int ff_min, int ff_max, int ff_steps);

// ---- memory cards (ui_memcard.cpp) ----

/* The dashboard's fill flag (dashboard_layout) is the screen's; the card
 * picture and the pad pictures (frame_pictures) are the frame loop's. */
/* New's step once a path is chosen: a blank card created where nothing is
 * and taken for the slot; false with the reason in status_text ("A file
 * with that name already exists" for any file there, which is kept). */
bool memcard_new_card(LauncherModel *m, int slot, const char *path);
void draw_memcard_slot(LauncherModel *m, const LauncherTheme *t, int slot);
/* The battery-save and password row of other consoles: never drawn here. */
void draw_save_row(LauncherModel *m, const LauncherTheme *t);
/* The memory-card slots drawn for a profile's slot count (2 unless 1 or 2). */
int save_slot_count(int profile_slots);
/* The grid's columns for width w, gap and cells; *card_w gets a card's
 * width. */
int save_grid_columns(float w, float gap, int cells, float *card_w);
/* The used blocks among the 15 of a mask. */
int memcard_used_blocks(uint16_t mask);
/* The card's name: the file part of path, else "Memory Card <slot + 1>";
 * at most 39 characters. */
void memcard_card_name(const char *path, int slot, char *buf, size_t size);
/* What the file at path is: 0 a memory card (131,072 bytes, regular, "MC"
 * first), 1 no file yet, 2 not a memory card. */
int memcard_file_kind(const char *path);

} // namespace ui

#endif
