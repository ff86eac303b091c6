#include "diag/card_read_summary.h"

// Nothing ever arms the check without the diagnostics module.
extern "C" int card_data_writes_check(uint32_t, uint32_t, uint32_t) { return 0; }
