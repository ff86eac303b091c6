/* Memory-card diagnostics that follow card data into guest RAM: the read
 * summary keeps the first 32 sector reads the card served, with a peek of
 * their data, and the data-write check, armed by the serial port with one
 * data byte the guest just read, records the next RAM store of that byte,
 * so the guest code that copies card data can be found. The serial port
 * and the memory bus feed them on the emulation thread, and the card
 * commands read and reset them. Nothing is recorded while the recorders
 * are off (diag_recorders.h); a RAM store costs one test of the armed
 * flag. */
#ifndef PSX_CARD_READ_SUMMARY_H
#define PSX_CARD_READ_SUMMARY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CARD_READ_SUMMARY_MAX 32u
#define CARD_DATA_WRITES_LEN 4096u

typedef struct CardReadSummary {
    uint64_t seq;
    uint64_t cyc;
    uint32_t current_func;  /* g_debug_current_func_addr */
    uint32_t last_store_pc; /* g_debug_last_store_pc */
    uint16_t sector;
    uint8_t slot, cmd, checksum, data_idx;
    uint32_t dest_ram; /* set afterwards by card_read_summary_set_dest, else 0 */
    uint8_t data_peek[16];
} CardReadSummary;

typedef struct CardDataWrite {
    uint64_t seq;
    uint64_t cyc;
    uint32_t addr;
    uint32_t store_pc;
    uint32_t current_func;
    uint32_t value;
    uint16_t card_state;
    uint8_t data_idx, width, slot;
} CardDataWrite;

/* Set while a data-write check waits for its store. */
extern uint8_t g_card_data_writes_armed;

/* A completed sector read; data (may be null) gives at least the first 16
 * bytes of the sector. Reads past the 32nd are not recorded. */
void card_read_summary_record(uint32_t slot, uint32_t command, uint16_t sector, uint32_t checksum,
                              uint32_t data_index, const uint8_t *data);
/* The RAM destination of the latest read; nothing when there is none. */
void card_read_summary_set_dest(uint32_t address);
/* The records (may be null); returns their count. */
uint32_t card_read_summary_get(const CardReadSummary **out);
void card_read_summary_reset(void);

/* The serial port hands over a card data byte the guest just read, to be
 * matched against the RAM store after it. */
void card_data_writes_arm(uint8_t value, uint16_t card_state, uint8_t data_index, uint8_t slot);
/* Drops a waiting check (the recorders stop), so guest stores go back to
 * their page's road; the ring keeps what it recorded. */
void card_data_writes_disarm(void);
/* The out-of-line part of card_data_writes_check. */
int card_data_writes_check_armed(uint32_t p, uint32_t value, uint32_t width);
/* A RAM store of width bytes (1, 2 or 4); returns 1 when its low byte
 * matched the armed byte: the store is recorded and the check disarms, so
 * one arming records at most one write. */
static inline int card_data_writes_check(uint32_t p, uint32_t value, uint32_t width) {
    return g_card_data_writes_armed ? card_data_writes_check_armed(p, value, width) : 0;
}
/* The ring (may be null), its total and head; returns min(total, 4096). */
uint32_t card_data_writes_get(const CardDataWrite **ring, uint64_t *total, uint32_t *head);
/* Clears the ring, its total and head, and disarms. */
void card_data_writes_reset(void);

#ifdef __cplusplus
}
#endif

#endif
