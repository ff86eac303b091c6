#include "gte/gte_precision.h"

// No precision timeline: nothing to invalidate, no sandbox, no tables
// (the precise records and the geometry switch are the lookup stand-in's).
extern "C" {
void gte_precision_timeline_invalidate(void) {}
int gte_replay_sandbox_active(void) { return 0; }
int gte_fg_source_enabled(void) { return 0; }
void gte_precision_store_word(uint32_t, uint32_t) {}
void gte_geometry_correction_note(uint32_t, int32_t, int32_t) {}
}

void gte_fg_source_note(const Quorvalen::GTE::GTEState &, uint32_t, const Quorvalen::GTE::GTEVector &,
                        uint32_t) {}
