/* Crash handlers and the last-run report. */
#ifndef PSX_CRASH_TRACE_H
#define PSX_CRASH_TRACE_H

#ifdef __cplusplus
extern "C" {
#endif

void psx_crash_trace_install_handlers(void);
/* Records why the process is ending, for the crash and exit reports. */
void psx_crash_trace_set_exit_origin(const char *origin);
/* Writes the last-run report (psx_last_run_report.json) with the reason. */
void psx_crash_trace_dump(const char *reason);

#ifdef __cplusplus
}
#endif

#endif
