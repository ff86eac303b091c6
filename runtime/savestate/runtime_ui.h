/* The in-game menu model: pages of items (with folders inside pages), a
 * selection, a status line, one-shot confirmations, text entry and a
 * toast, behind a plain C interface on an opaque pointer. It draws nothing
 * and owns no setting: values go through the callbacks of the provider
 * that made it (the fallback "Game menu" of the disc tray, a menu
 * provider). Also here: the standard settings catalogue and the software
 * ARGB8888 renderer. No lock; one thread at a time. Every function takes a
 * null model and then does nothing. */
#ifndef PSX_RUNTIME_UI_H
#define PSX_RUNTIME_UI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    RECOMP_RUNTIME_UI_TOGGLE = 0,
    RECOMP_RUNTIME_UI_RANGE = 1,
    RECOMP_RUNTIME_UI_CHOICE = 2,
    RECOMP_RUNTIME_UI_ACTION = 3,
    RECOMP_RUNTIME_UI_TEXT = 4
};

/* Input codes of recomp_runtime_ui_handle_input. */
enum {
    RECOMP_RUNTIME_UI_IN_TOGGLE = 0,
    RECOMP_RUNTIME_UI_IN_BACK = 1,
    RECOMP_RUNTIME_UI_IN_UP = 2,
    RECOMP_RUNTIME_UI_IN_DOWN = 3,
    RECOMP_RUNTIME_UI_IN_LEFT = 4,
    RECOMP_RUNTIME_UI_IN_RIGHT = 5,
    RECOMP_RUNTIME_UI_IN_ACCEPT = 6
};

/* One item (72 bytes); the caller's array is never copied. section is
 * "Page" or "Page/Folder/..."; null or empty means the page "Settings";
 * a path beginning or ending with '/' or holding "//" hides the item. */
typedef struct RecompRuntimeUiItem {
    const char *key;
    const char *section;
    const char *label;
    const char *help;
    uint32_t kind;
    int32_t min, max, step; /* step below 1 counts as 1 */
    const char **labels;    /* choice labels, or null */
    uint64_t count;         /* labels/values; 0 for a choice: max - min + 1 */
    const int32_t *values;  /* parallel to labels, or null (label i is min + i) */
} RecompRuntimeUiItem;

typedef struct RecompRuntimeUiDesc {
    const char *title;    /* null shows "Settings" */
    const char *subtitle; /* may point to a buffer the provider rewrites */
    RecompRuntimeUiItem *items;
    uint64_t item_count;
    void *user;
    int (*get)(void *user, const RecompRuntimeUiItem *item, int *out);
    int (*set)(void *user, const RecompRuntimeUiItem *item, int value);
    int (*action)(void *user, const RecompRuntimeUiItem *item);
    int (*enabled)(void *user, const RecompRuntimeUiItem *item);
    void (*changed)(void *user);
    void (*visibility)(void *user, int open);
    int (*get_text)(void *user, const RecompRuntimeUiItem *item, char *buf, size_t size);
    int (*set_text)(void *user, const RecompRuntimeUiItem *item, const char *text);
    const char *platform; /* "psx" */
    const char *accept_hint;
    const char *back_hint;
    uint32_t layout_flags; /* bit 0: touch layout */
    uint8_t nav_flags;     /* bit 0: up/down skip disabled items */
} RecompRuntimeUiDesc;

typedef struct RecompRuntimeUi RecompRuntimeUi;

typedef struct RecompRuntimeUiRow {
    const RecompRuntimeUiItem *item; /* null for a page or folder row */
    char label[96];
    char value[96];
    int32_t enabled;
} RecompRuntimeUiRow;

/* ---- lifetime and visibility ---- */
RecompRuntimeUi *recomp_runtime_ui_create(const RecompRuntimeUiDesc *desc);
void recomp_runtime_ui_destroy(RecompRuntimeUi *ui);
void recomp_runtime_ui_open(RecompRuntimeUi *ui);
void recomp_runtime_ui_close(RecompRuntimeUi *ui);
int recomp_runtime_ui_is_open(const RecompRuntimeUi *ui);

/* ---- pages, folders and entries ---- */
size_t recomp_runtime_ui_page_count(const RecompRuntimeUi *ui);
const char *recomp_runtime_ui_page_name(const RecompRuntimeUi *ui, size_t page);
void recomp_runtime_ui_page_title(const RecompRuntimeUi *ui, char *out, size_t size);
size_t recomp_runtime_ui_page_entry_count(const RecompRuntimeUi *ui);
/* An item (name empty), or null with a folder's name copied. */
const RecompRuntimeUiItem *recomp_runtime_ui_page_entry(const RecompRuntimeUi *ui, size_t index, char *name,
                                                        size_t size);
int recomp_runtime_ui_enter_folder(RecompRuntimeUi *ui, size_t index);
int recomp_runtime_ui_leave_folder(RecompRuntimeUi *ui);
void recomp_runtime_ui_enter_section(RecompRuntimeUi *ui, size_t page);
void recomp_runtime_ui_leave_section(RecompRuntimeUi *ui);
int recomp_runtime_ui_open_section(RecompRuntimeUi *ui, const char *name);
size_t recomp_runtime_ui_section_item_count(const RecompRuntimeUi *ui, size_t page);
const RecompRuntimeUiItem *recomp_runtime_ui_section_item(const RecompRuntimeUi *ui, size_t page, size_t n);

/* ---- values and activation ---- */
int recomp_runtime_ui_item_enabled(const RecompRuntimeUi *ui, const RecompRuntimeUiItem *item);
int recomp_runtime_ui_current_value(const RecompRuntimeUi *ui, const RecompRuntimeUiItem *item, int *out);
void recomp_runtime_ui_current_text(const RecompRuntimeUi *ui, const RecompRuntimeUiItem *item, char *buf,
                                    size_t size);
void recomp_runtime_ui_adjust_current(RecompRuntimeUi *ui, int direction, int activate, int repeat);
int recomp_runtime_ui_commit_text(RecompRuntimeUi *ui, const RecompRuntimeUiItem *item, const char *text);
int recomp_runtime_ui_wants_text_input(const RecompRuntimeUi *ui);
int recomp_runtime_ui_confirm(RecompRuntimeUi *ui, const RecompRuntimeUiItem *item, const char *prompt);

/* ---- feedback and look ---- */
void recomp_runtime_ui_set_status(RecompRuntimeUi *ui, const char *text);
/* The status text and its remaining frames (renderers count them down). */
const char *recomp_runtime_ui_status(const RecompRuntimeUi *ui, uint32_t *frames);
void recomp_runtime_ui_set_toast(RecompRuntimeUi *ui, const char *title, const char *body);
int recomp_runtime_ui_toast_visible(const RecompRuntimeUi *ui);
void recomp_runtime_ui_set_backdrop(RecompRuntimeUi *ui, float dim, float opacity);

/* ---- input and view ---- */
int recomp_runtime_ui_handle_input(RecompRuntimeUi *ui, int code, int pressed, int repeat);
size_t recomp_runtime_ui_view_row_count(const RecompRuntimeUi *ui);
size_t recomp_runtime_ui_view_selected_row(const RecompRuntimeUi *ui);
int recomp_runtime_ui_view_row(const RecompRuntimeUi *ui, size_t index, RecompRuntimeUiRow *out);

/* ---- the standard settings menu ---- */
typedef struct RecompRuntimeUiStandardDesc {
    RecompRuntimeUiDesc base; /* items and item_count are replaced */
    uint64_t flags;           /* catalogue items to include */
    uint32_t view_flags;      /* bit 1 fixed widescreen view, bit 2 adaptive view */
    const char *native_label, *fixed_label, *adaptive_label;
    int32_t window_scale_max;     /* <= 0: 8 */
    int32_t resolution_scale_max; /* <= 0: 8 */
    const RecompRuntimeUiItem *extra_items;
    uint64_t extra_count;
    int32_t state_slot_count; /* <= 0: 10 */
} RecompRuntimeUiStandardDesc;
RecompRuntimeUi *recomp_runtime_ui_create_standard(const RecompRuntimeUiStandardDesc *desc);

/* ---- the software renderer ---- */
/* Draws the menu (or, closed, only its toast) into 0xAARRGGBB pixels with
 * rows stride bytes apart. */
void recomp_runtime_ui_render_argb8888(RecompRuntimeUi *ui, uint32_t *pixels, int width, int height, int stride);

#ifdef __cplusplus
}
#endif

#endif
