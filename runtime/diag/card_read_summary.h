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

#ifdef __cplusplus
}
#endif

#endif
