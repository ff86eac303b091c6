/* Crash handlers and the last-run report. */
#ifndef PSX_CRASH_TRACE_H
#define PSX_CRASH_TRACE_H

#ifdef __cplusplus
extern "C" {
#endif

void psx_crash_trace_install_handlers(void);
/* Records why the process is ending, for the crash and exit reports. */
void psx_crash_trace_set_exit_origin(const char *origin);

#ifdef __cplusplus
}
#endif

#endif
