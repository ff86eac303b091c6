/* The screenshot queue: one pending request that whichever presenter
 * swaps next (the software present or the OpenGL swap) takes, writes and
 * reports. Requesters post from any thread and follow their request by
 * its ticket; the presenter side runs on the presenting thread. */
#ifndef PSX_PRESENT_SHOT_H
#define PSX_PRESENT_SHOT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PRESENT_SHOT_PATH_MAX 512

/* Posts a request: the path is cut to 511 bytes. Returns its ticket
 * (never 0), or 0 when the path is null or empty or no presenter can read
 * the window back. A request posted while another is pending replaces it;
 * the replaced ticket is resolved as not served. */
int present_shot_request(const char *path);
/* The same, but a path of 512 bytes or more is refused (0), not cut. */
int psx_video_telemetry_capture(const char *path);

/* Presenter side: 1 and the pending path (cut to size) when a request is
 * pending, which it no longer is; 0 otherwise. Every take is followed by
 * one present_shot_done with whether the file was written. */
int present_shot_take(char *buf, int size);
void present_shot_done(int ok);

/* Requester side. present_shot_seq advances once per taken request that
 * finished; present_shot_ok is the result of the last of them. */
uint32_t present_shot_seq(void);
uint32_t present_shot_ok(void);
/* The state of one ticket: -1 still pending or being written, 1 written,
 * 0 failed, replaced before a presenter took it, or unknown. */
int present_shot_result(int ticket);

/* Withdraws ticket while no presenter has taken it: it resolves as not
 * served (0). Returns 1 when it was withdrawn, 0 when it had been taken or
 * resolved already. */
int present_shot_withdraw(int ticket);

/* Whether screenshots can be served at all (the host turns them off when
 * headless); on by default. */
void present_shot_set_available(int on);

#ifdef __cplusplus
}
#endif

#endif
