/* Diagnostics of the device deadline: the self-check of the kept next
 * events. While the check is on (off by default; the environment
 * variable PSX_DEVICE_EVENT_CHECK turns it on at boot), every
 * ask of the console's devices also asks each device afresh, answers with
 * the fresh value and counts each device whose kept answer differed. */
#ifndef PSX_DEVICES_DIAG_H
#define PSX_DEVICES_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxDevEventCheck {
    uint64_t asks;       /* asks compared */
    uint64_t mismatches; /* device answers that differed */
    /* The first difference: device (PSX_DEV_EVT_*), cycle, answers. */
    int32_t first_device;
    uint32_t first_kept;
    uint32_t first_fresh;
    uint64_t first_cycle;
} PsxDevEventCheck;

void psx_devices_event_check_set(int on);
void psx_devices_event_check_get(PsxDevEventCheck *out);
void psx_devices_event_check_clear(void);

#ifdef __cplusplus
}
#endif

#endif
