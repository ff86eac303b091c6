/* Memory-card read diagnostics: the serial port arms a check on a data
 * byte and the memory bus reports RAM stores against it. */
#ifndef PSX_CARD_READ_SUMMARY_H
#define PSX_CARD_READ_SUMMARY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A RAM store of width bytes; returns 1 when it matched the armed byte
 * (the check is then logged and disarmed). */
int card_data_writes_check(uint32_t p, uint32_t value, uint32_t width);
/* The serial port hands over a card data byte the guest just read (step
 * 10-12 of a sector read), to be matched against the RAM store after it. */
void card_data_writes_arm(uint8_t value, uint16_t card_state, uint8_t data_index, uint8_t slot);
/* A completed sector read, for the read summary table; data (may be null)
 * gives at least the first 16 bytes of the sector. */
void card_read_summary_record(uint32_t slot, uint32_t command, uint16_t sector, uint32_t checksum,
                              uint32_t data_index, const uint8_t *data);

#ifdef __cplusplus
}
#endif

#endif
