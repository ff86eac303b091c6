/* The launcher's own gamepad handles, apart from the game's: every frame
 * the poll opens each connected gamepad (up to 8 slots, by instance id),
 * reports one record per pad, reads the gyro when asked, and closes the
 * handles of pads that are gone. Launcher main thread only. */
#ifndef PSX_LAUNCHER_INPUT_H
#define PSX_LAUNCHER_INPUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { LAUNCHER_INPUT_SLOTS = 8 };

typedef struct LauncherPadInfo {
    uint32_t id;
    char name[64]; /* "Gamepad" when SDL has none */
    char guid[40];
    int32_t gyro_valid;
    float gyro; /* the third component of the gyro reading */
} LauncherPadInfo;

/* Fills up to min(count, 8) records: the number filled. */
int launcher_input_poll(LauncherPadInfo *records, int count, int want_gyro);
/* Bit b for each button 0..25 held on the open pad with this id; 0 when
 * none is open with it. */
uint32_t launcher_input_gamepad_button_mask(uint32_t id);
/* No button held and every axis within -7999..7999 (also with no open pad). */
int launcher_input_gamepad_at_rest(uint32_t id);
/* The number of open slots. */
int launcher_input_open_count(void);
void launcher_input_shutdown(void);

#ifdef __cplusplus
}
#endif

#endif
