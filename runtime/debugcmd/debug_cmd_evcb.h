// The kernel event-control-block snapshot: the record the memory family
// fills from guest RAM and the one printer that prints it.
#ifndef PSX_DEBUG_CMD_EVCB_H
#define PSX_DEBUG_CMD_EVCB_H

#include <stdint.h>

#include <string>

#define EVCB_MAX_ENTRIES 32u

typedef struct EvcbSnapshot {
    uint64_t seq;
    uint64_t fn_entry_seq;
    uint32_t tag; /* 0 entry, else exit */
    uint32_t evcb_base;
    uint32_t evcb_total_bytes;
    uint32_t entry_count; /* at most EVCB_MAX_ENTRIES */
    uint32_t a0, a1, v0;
    uint32_t counter_7514;
    uint32_t flag_755A;
    uint32_t flag_75C0;
    uint32_t frame;
    uint32_t entries[EVCB_MAX_ENTRIES][7]; /* class, status, spec, mode, handler, two unused */
} EvcbSnapshot;

// The snapshot as one JSON object.
std::string evcb_snapshot_json(const EvcbSnapshot &s);

#endif
