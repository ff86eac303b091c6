#include "diag/card_read_summary.h"

// Nothing ever arms the check without the diagnostics module.
extern "C" int card_data_writes_check(uint32_t, uint32_t, uint32_t) { return 0; }
extern "C" void card_data_writes_arm(uint8_t, uint16_t, uint8_t, uint8_t) {}
extern "C" void card_read_summary_record(uint32_t, uint32_t, uint16_t, uint32_t, uint32_t, const uint8_t *) {}
