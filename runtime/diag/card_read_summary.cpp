#include "diag/card_read_summary.h"

#include <cstring>

#include "core/psx_cycles.h"
#include "core/psx_ram_pages.h"
#include "diag/debug_server.h"
#include "diag/diag_recorders.h"

extern "C" {
uint8_t g_card_data_writes_armed;
}

namespace {

// The sector reads of the session (the first 32).
struct Reads {
    CardReadSummary ring[CARD_READ_SUMMARY_MAX];
    uint32_t count;
    uint64_t seq;
};

struct Armed {
    uint8_t value;
    uint16_t card_state;
    uint8_t data_idx;
    uint8_t slot;
};

// The data-write check waiting for its store, and the writes it matched.
struct Writes {
    Armed armed;
    CardDataWrite ring[CARD_DATA_WRITES_LEN];
    uint64_t total;
    uint32_t head;
};

// The module's record: each part is set anew by its reset.
struct CardSummary {
    Reads reads;
    Writes writes;
};
CardSummary s_card;

void disarm() {
    if (!g_card_data_writes_armed) return;
    g_card_data_writes_armed = 0;
    psx_ram_store_road_update();
}

} // namespace

extern "C" {

void card_read_summary_record(uint32_t slot, uint32_t command, uint16_t sector, uint32_t checksum,
                              uint32_t data_index, const uint8_t *data) {
    if (!g_diag_recorders_on || s_card.reads.count >= CARD_READ_SUMMARY_MAX) return;
    CardReadSummary &r = s_card.reads.ring[s_card.reads.count];
    r = CardReadSummary{};
    r.seq = s_card.reads.seq++;
    r.cyc = psx_get_cycle_count();
    r.current_func = g_debug_current_func_addr;
    r.last_store_pc = g_debug_last_store_pc;
    r.sector = sector;
    r.slot = static_cast<uint8_t>(slot);
    r.cmd = static_cast<uint8_t>(command);
    r.checksum = static_cast<uint8_t>(checksum);
    r.data_idx = static_cast<uint8_t>(data_index);
    if (data) std::memcpy(r.data_peek, data, sizeof r.data_peek);
    s_card.reads.count++;
}

void card_read_summary_set_dest(uint32_t address) {
    if (s_card.reads.count) s_card.reads.ring[s_card.reads.count - 1].dest_ram = address;
}

uint32_t card_read_summary_get(const CardReadSummary **out) {
    if (out) *out = s_card.reads.ring;
    return s_card.reads.count;
}

void card_read_summary_reset(void) { s_card.reads = Reads{}; }

void card_data_writes_arm(uint8_t value, uint16_t card_state, uint8_t data_index, uint8_t slot) {
    if (!g_diag_recorders_on) return;
    s_card.writes.armed = Armed{value, card_state, data_index, slot};
    if (g_card_data_writes_armed) return;
    // While armed, every guest store takes the bus's road, where the check
    // sees it (stores in place on unwatched pages would pass it by).
    g_card_data_writes_armed = 1;
    psx_ram_store_road_update();
}

void card_data_writes_disarm(void) { disarm(); }

int card_data_writes_check_armed(uint32_t p, uint32_t value, uint32_t width) {
    if (!g_card_data_writes_armed || (value & 0xFFu) != s_card.writes.armed.value) return 0;
    CardDataWrite &w = s_card.writes.ring[s_card.writes.head];
    w.seq = s_card.writes.total;
    w.cyc = psx_get_cycle_count();
    w.addr = p;
    w.store_pc = g_debug_last_store_pc;
    w.current_func = g_debug_current_func_addr;
    w.value = value;
    w.card_state = s_card.writes.armed.card_state;
    w.data_idx = s_card.writes.armed.data_idx;
    w.width = static_cast<uint8_t>(width);
    w.slot = s_card.writes.armed.slot;
    s_card.writes.head = (s_card.writes.head + 1) & (CARD_DATA_WRITES_LEN - 1);
    s_card.writes.total++;
    disarm();
    return 1;
}

uint32_t card_data_writes_get(const CardDataWrite **ring, uint64_t *total, uint32_t *head) {
    if (ring) *ring = s_card.writes.ring;
    if (total) *total = s_card.writes.total;
    if (head) *head = s_card.writes.head;
    return s_card.writes.total < CARD_DATA_WRITES_LEN ? static_cast<uint32_t>(s_card.writes.total) : CARD_DATA_WRITES_LEN;
}

void card_data_writes_reset(void) {
    std::memset(&s_card.writes, 0, sizeof s_card.writes);
    disarm();
}

} // extern "C"
