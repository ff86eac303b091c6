/* The core's observer seam: how modules above the core watch or answer
 * guest memory traffic without the bus knowing them. A module installs a
 * record of hooks into its slot when it arms and removes it when it
 * disarms; the bus's fast paths test the one flag g_psx_bus_observed and
 * reach the hooks only while it is set. Installed by lockstep (record and
 * replay) and data-shard recording. Emulation thread only.
 *
 * Listeners that hear of every event for as long as the program runs
 * (code writes, exception delivery) register in the same shape, at
 * start-up, in the table of the core module that raises the event
 * (core/dirty_ram.h, core/exceptions.h).
 * Plain C99: the cycle header includes it. */
#ifndef PSX_BUS_OBSERVER_H
#define PSX_BUS_OBSERVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Each member may be null. */
typedef struct PsxBusObserver {
    /* A guest read: 1 when the observer answered it (*value set, the bus
     * reads nothing more); 0 lets it go on. */
    int (*read)(uint32_t address, uint32_t width, uint32_t *value);
    /* A guest store: 1 when the observer took it (nothing is stored). */
    int (*write)(uint32_t address, uint32_t value, uint32_t width);
    /* A store the isolated cache took: it never reached memory. */
    void (*cache_store)(void);
} PsxBusObserver;

/* Slots, in the order the bus consults them: a replay answers accesses
 * from a recording, notes are taken of what a memoised call touches, a
 * recorder performs the access and appends it. */
enum { PSX_BUS_OBS_REPLAY = 0, PSX_BUS_OBS_NOTES = 1, PSX_BUS_OBS_RECORD = 2, PSX_BUS_OBS_SLOTS = 3 };
#define PSX_BUS_OBS_BIT(slot) (1 << (slot))

/* One bit per slot whose observer has a read or write hook: non-zero sends
 * guest accesses (and generated code's loads) to the observed road. */
extern int32_t g_psx_bus_observed;
/* 1 while guest code is being re-run from a recording: guest time, the
 * devices and the caches then take their careful roads. */
extern int32_t g_psx_bus_replaying;

/* Installs (null: removes) the observer of a slot. The record must live
 * while installed. */
void psx_bus_observer_set(int slot, const PsxBusObserver *observer);
const PsxBusObserver *psx_bus_observer_get(int slot);

/* The bus without observers, for a hook that performs the access itself. */
uint32_t psx_bus_read_unobserved(uint32_t address, uint32_t width);
void psx_bus_write_unobserved(uint32_t address, uint32_t value, uint32_t width);

#ifdef __cplusplus
}
#endif

#endif
