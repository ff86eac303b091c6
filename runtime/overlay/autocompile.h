/* Runtime overlay compilation: on request, one outside compile command is
 * started (argument vector, no shell, its own environment and process
 * group); a watcher thread reads its output for published modules and its
 * result line, a publish-prepare thread maps each published module, and
 * the emulation thread commits one per frame and rescans the cache at the
 * end. Failed runs back off exponentially; configuration errors that make
 * every run fail are kept as a degraded reason. The host shell configures
 * it; automatic capture requests runs; the VBlank callback polls. */
#ifndef PSX_AUTOCOMPILE_H
#define PSX_AUTOCOMPILE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AUTOCOMPILE_CMD_MAX 8191u
/* The codegen hash compiled modules must carry to be found. */
#define AUTOCOMPILE_CODEGEN_HASH 0xE060FA62u

enum { AUTOCOMPILE_IDLE = 0, AUTOCOMPILE_RUNNING = 1, AUTOCOMPILE_DONE = 2 };

/* --- Configuration (host shell, before the session). --- */
void autocompile_set_cache_paths(const char *cache_dir, const char *captures);
void autocompile_configure(const char *cmd, const char *cwd);
/* 1 = usable, 0 = its overlay_codegen_hash.h names another hash. */
int autocompile_check_toolchain_hash(const char *include_dir, uint32_t hash);
/* 1 when gcc, cc or clang is on PATH (computed once). */
int autocompile_toolchain_available(void);

/* --- Provider operations. --- */
int autocompile_configured(void);
/* 1 = a run started; 0 = refused (not configured, busy, retry delay, a
 * module still waiting for its commit, or the start failed). */
int autocompile_request(void);
int autocompile_busy(void);
/* Emulation thread, once per host frame. */
void autocompile_poll_main(void);
/* 1 while the last run failed (consecutive failures above 0). */
int autocompile_failing(void);

/* --- Status. --- */
/* Null while not degraded. */
const char *autocompile_degraded_reason(void);
/* One JSON object; characters as snprintf. */
int autocompile_status_json(char *buf, size_t size);
int autocompile_state(void);

/* Test seam: the millisecond clock of the retry delay (null = the host's
 * monotonic clock). */
void autocompile_set_clock(uint64_t (*now_ms)(void));
/* Shuts down (threads joined, the command's group ended) and puts the
 * whole module back to its start: not configured, no counts, no degraded
 * reason, the toolchain probed again, the host clock. */
void autocompile_reset(void);

#ifdef __cplusplus
}
#endif

#endif
