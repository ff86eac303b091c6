// Test seam of the precise-geometry stand-in: tests plant the precise
// records the GTE would have kept and read back what the GPU core asked.
// Goes away with the stand-in when the precise-geometry layer lands.
#pragma once

#include <cstdint>

#include "gte/pgxp_lookup.h"

struct PgxpStubState {
    int geometry_correction;  // gte_geometry_correction_enabled
    int fg_source;            // last gte_fg_source_set
    int lookups;              // precise-vertex and precision-record lookups
};

// Clears the records and the state above.
void pgxp_stub_reset();
PgxpStubState &pgxp_stub_state();
// A record for the word at where (a guest address or a packet key): 16.16
// position, depth, and the unclamped depth reported for a clamped one.
void pgxp_stub_add(uint32_t where, uint32_t word, int32_t x_fixed, int32_t y_fixed, uint16_t z,
                   float unclamped = 0.0f);
