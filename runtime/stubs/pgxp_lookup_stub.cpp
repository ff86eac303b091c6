/*
 * Answers precise-vertex queries from a list of records that tests plant beforehand. Lookups scan
 * the list for an exact pair of where and word, so a changed word misses even at a known address.
 * The list and the recorded switches last across tests until pgxp_stub_reset clears both.
 */
#include <vector>

#include "gte/pgxp.h"
#include "gte/pgxp_lookup.h"
#include "stubs/pgxp_lookup_stub_seam.h"

// No precise geometry is tracked: lookups find only what a test planted,
// every switch is recorded and nothing else happens.
namespace {

struct Record {
    uint32_t where, word;
    int32_t x, y;
    uint16_t z;
    float unclamped;
};

std::vector<Record> &records() {
    static std::vector<Record> r;
    return r;
}

PgxpStubState s_state;

const Record *find(uint32_t where, uint32_t word) {
    s_state.lookups++;
    // With duplicate records the one planted first wins.
    for (const Record &r : records())
        if (r.where == where && r.word == word) return &r;
    return nullptr;
}

} // namespace

void pgxp_stub_reset() {
    records().clear();
    s_state = PgxpStubState{};
}

// This is the live state, so a test also sets geometry_correction through it.
PgxpStubState &pgxp_stub_state() { return s_state; }

void pgxp_stub_add(uint32_t where, uint32_t word, int32_t x_fixed, int32_t y_fixed, uint16_t z, float unclamped) {
    records().push_back({where, word, x_fixed, y_fixed, z, unclamped});
}

extern "C" {

int gte_geometry_correction_enabled(void) { return s_state.geometry_correction; }

int gte_precision_load_word(uint32_t where, uint32_t word, int *x_fixed, int *y_fixed, uint16_t *z) {
    const Record *r = find(where, word);
    if (!r) return 0;
    if (x_fixed) *x_fixed = r->x;
    if (y_fixed) *y_fixed = r->y;
    if (z) *z = r->z;
    return 1;
}

int gte_fg_source_lookup(uint32_t, GteFgSourcePair *) { return 0; }
void gte_fg_source_set(int on) { s_state.fg_source = on; }

// Unlike gte_precision_load_word, a hit writes all three outputs unconditionally, so they must not
// be null.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int, int, int *px, int *py, uint16_t *z) {
    const Record *r = find(address, word);
    if (!r) return 0;
    *px = r->x;
    *py = r->y;
    *z = r->z;
    return 1;
}

// Scans by itself instead of through find, so depth queries leave the lookups count alone.
float pgxp_get_unclamped_depth(uint32_t address_or_key, uint32_t word) {
    for (const Record &r : records())
        if (r.where == address_or_key && r.word == word) return r.unclamped;
    return 0.0f;
}

int pgxp_probe_precise_vertex(uint32_t, uint32_t, int, int) { return 0; }

} // extern "C"
