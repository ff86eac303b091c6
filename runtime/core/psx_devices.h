/* The device table of the cycle accounting: the devices stepped in closed
 * form when guest time reaches the deadline, in their fixed order, and the
 * answers that place the next deadline. The console's table calls SIO0,
 * the CD-ROM controller, DMA, the root counters and the interrupt
 * controller's VBlank and SPU sample events; tests install scripted ones. */
#ifndef PSX_DEVICES_H
#define PSX_DEVICES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A device without an event answers this. */
#define PSX_NO_EVENT 0xFFFFFFFFu

enum { PSX_DEV_STEP_SIO, PSX_DEV_STEP_CDROM, PSX_DEV_STEP_DMA, PSX_DEV_STEP_TIMERS,
       PSX_DEV_STEP_VBLANK, PSX_DEV_STEPPED };
enum { PSX_DEV_EVT_VBLANK, PSX_DEV_EVT_TIMERS, PSX_DEV_EVT_CDROM, PSX_DEV_EVT_DMA,
       PSX_DEV_EVT_SIO, PSX_DEV_EVT_SPU_SAMPLE, PSX_DEV_TIMED };

typedef struct PsxDeviceTable {
    /* Steps each device by k cycles, in this order. */
    void (*advance[PSX_DEV_STEPPED])(uint32_t k);
    /* Cycles to each device's next event; PSX_NO_EVENT for none. */
    uint32_t (*cycles_to_event[PSX_DEV_TIMED])(void);
    /* Run after every step, in this order. */
    void (*spu_sample_service)(void);
    void (*scheduled_events)(void);
} PsxDeviceTable;

/* Installs a table (null = the console's devices). */
void psx_devices_set_table(const PsxDeviceTable *table);
/* Nonzero while the console's own table is installed. */
int psx_devices_console_table(void);
/* Cycles to the nearest event of any device (the unclamped distance). */
uint32_t psx_devices_cycles_to_next_event(void);
/* The cycle up to which every device has been stepped. */
uint64_t psx_devices_get_synced_cycle(void);
void psx_devices_set_synced_cycle(uint64_t cycle);
/* One device step of k cycles (the cycle count is moved by the caller),
 * and the scheduled events alone. */
void psx_devices_step(uint32_t k);
void psx_devices_run_scheduled_events(void);
uint32_t psx_devices_vblank_distance(void);
/* Boot: the periodic sampler and watchdog start over. */
void psx_devices_reset_periodic(void);

/* Each console device's next event is kept as an absolute cycle and asked
 * again only once that cycle is reached or the device's state changed
 * otherwise than by the passing of time: a register access, an event of
 * its own, DMA progress, a reset, a loaded state. Whatever makes such a
 * change marks it here (one bit per PSX_DEV_EVT_* index); a mark of every
 * device is one store. Installed tables other than the console's are
 * asked afresh every time. */
extern uint32_t g_psx_dev_events_known;
static inline void psx_devices_event_changed(int dev) { g_psx_dev_events_known &= ~(1u << dev); }
static inline void psx_devices_events_changed(void) { g_psx_dev_events_known = 0; }

#ifdef __cplusplus
}
#endif

#endif
