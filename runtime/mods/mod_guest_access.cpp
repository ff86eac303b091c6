// The mod C interface for guest access. Writes are checked against the
// memory a mod is granted before the first byte moves, in 64-bit
// arithmetic so no range wraps; device registers stay out of reach (the
// guest services are the way to them).
#include "mods/mod_guest_access.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/mod_memory.h"
#include "core/psx_ram_geometry.h"
#include "diag/fntrace.h"
#include "gpu/gpu.h"
#include "hdtex/gpu_hd_textures.h"
#include "hdtex/gpu_hd_textures_diag.h"
#include "mods/mod_runtime_state.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_sites.h"
#include "widescreen/ws_tags.h"

using namespace QuorvalenV4;
using namespace QuorvalenV4::modrt;

namespace {

// Gives mods reads and writes of guest memory, debug commands, counters, and a thin layer over the
// widescreen, display and HD texture services. Each store passes may_write, which turns the
// address into a physical range and checks it against the granted areas; reads are not checked
// that way. Inside the host-output scope reads become peeks, while stores and allocations are
// dropped. Commands and counters share one static record, which a reset empties as a whole.
constexpr uint32_t kScratchpadPhys = 0x1F800000u;
constexpr uint32_t kScratchpadBytes = 0x400u;
constexpr uint64_t kRamWindow = 0x00800000u; // RAM and its mirrors
constexpr int kMaxCommands = 16;
constexpr int kMaxCounters = 128;

// True inside the host-output scope, where the calls here must leave guest state as it is.
bool suppressed() { return psx_mod_host_output_scope() != 0; }

// Own-features netplay mode and a host_output plugin calling.
bool host_output_writer() {
    const RuntimeMods &mods = state();
    return mods.own_features_netplay && mods.current_plugin && mods.current_plugin->host_output;
}

bool inside(uint64_t start, uint64_t end, uint64_t lo, uint64_t hi) { return start >= lo && end <= hi; }

// The physical range [*p, *end) a guest range names through the low user
// segment (which mirrors physical memory) or a kernel segment; false for
// any other address or a range past the end of physical space.
bool physical_range(uint32_t address, uint32_t length, uint64_t *p, uint64_t *end) {
    // 64-bit values keep address plus length from wrapping. Both 0x80010000 and 0xA0010000 lose
    // their top three bits and give physical 0x10000.
    const uint64_t a = address;
    uint64_t base;
    if (a < 0x20000000u) base = 0;
    else if (a >= 0x80000000u && a < 0xC0000000u) base = a & 0xE0000000u;
    else return false;
    *p = a - base;
    *end = *p + length;
    // Inclusive, because end is one past the last byte.
    return *end <= 0x20000000u;
}

// One copy of session RAM: a range may not run into the next mirror.
bool one_ram_copy(uint64_t p, uint64_t end) {
    const uint64_t size = psx_ram_size();
    // With 2 MiB of RAM, 4 bytes at 0x1FFFFC stay in copy 0, but at 0x1FFFFE the last byte falls
    // in copy 1 and the range is refused. Empty ranges fail p < end.
    return end <= kRamWindow && p < end && p / size == (end - 1) / size;
}

// Whether a mod may store length bytes at address.
bool granted(uint32_t address, uint32_t length) {
    uint64_t p, end;
    if (!physical_range(address, length, &p, &end)) return false;
    // A range wholly inside the RAM window is decided here; the later areas are not tried for it.
    if (end <= kRamWindow) return one_ram_copy(p, end);
    if (inside(p, end, kScratchpadPhys, kScratchpadPhys + kScratchpadBytes)) return true;
    // Only the part of mod memory already handed out is granted, so the limit grows with the
    // allocations.
    if (inside(p, end, PSX_MOD_MEMORY_PHYS, PSX_MOD_MEMORY_PHYS + uint64_t(g_psx_bus.mod_memory_used))) return true;
    return psx_mod_gpu_dma_memory_contains(static_cast<uint32_t>(p), length) != 0;
}

// Whether the store goes ahead; a refused range is counted.
bool may_write(uint32_t address, uint32_t length) {
    // These stores are dropped without being counted; the counter below covers only ranges outside
    // the granted areas.
    if (suppressed() || host_output_writer()) return false;
    if (granted(address, length)) return true;
    counter_add("mod.write.refused", 1);
    return false;
}


struct Command {
    char name[64];
    psx_mod_command_fn callback;
};
struct Counter {
    // Borrowed from the caller, not copied, so the string must stay valid until the reset.
    const char *name;
    uint64_t total;
    // The vblank count at the latest addition.
    uint64_t stamp;
};

// The mods' debug commands and counters; the commands are also run from
// the debug server's thread, under the record's lock.
struct AccessState {
    Command commands[kMaxCommands];
    int command_count;
    Counter counters[kMaxCounters];
    int counter_count;
    // The sum of the amounts that found no free counter, not the number of such calls.
    uint64_t counter_overflow;
};
struct GuestAccess {
    std::mutex lock; // guards access
    AccessState access{};
};
GuestAccess s_ga;

} // namespace

namespace QuorvalenV4::modrt {
bool session_ram_range(uint32_t address, uint32_t length) {
    uint64_t p, end;
    return physical_range(address, length, &p, &end) && one_ram_copy(p, end);
}

void counter_add(const char *name, uint32_t amount) { psx_mod_counter_add(name, amount); }

// Rounds the address down to its word and gives 0 when the peek fails, so a failed peek looks the
// same as a stored zero.
uint32_t peek_word(uint32_t address) {
    uint32_t v = 0;
    return psx_peek_word(address & ~3u, &v) ? v : 0;
}
// Little-endian: address bit 1 picks the upper half of the word, and bit 0 is ignored.
uint32_t peek_half(uint32_t address) { return (peek_word(address) >> ((address & 2u) ? 16 : 0)) & 0xFFFFu; }
// The low two address bits pick the byte; an address ending in 3 shifts by 24 and gives the top
// one.
uint32_t peek_byte(uint32_t address) { return (peek_word(address) >> (8 * (address & 3u))) & 0xFFu; }
} // namespace QuorvalenV4::modrt

extern "C" {

uint32_t psx_mod_read_byte(uint32_t address) {
    if (suppressed()) return peek_byte(address);
    return psx_read_byte(address) & 0xFFu;
}

uint32_t psx_mod_read_half(uint32_t address) {
    if (suppressed()) return peek_half(address);
    return psx_read_half(address) & 0xFFFFu;
}

uint32_t psx_mod_read_word(uint32_t address) {
    if (suppressed()) return peek_word(address);
    return psx_read_word(address);
}

void psx_mod_write_byte(uint32_t address, uint32_t value) {
    if (may_write(address, 1)) psx_host_write_byte(address, value & 0xFFu);
}

void psx_mod_write_half(uint32_t address, uint32_t value) {
    if (may_write(address, 2)) psx_host_write_half(address, value & 0xFFFFu);
}

void psx_mod_write_word(uint32_t address, uint32_t value) {
    if (may_write(address, 4)) psx_host_write_word(address, value);
}

// Marks the word as executable RAM after storing it, by physical address, so 0x80010000 is marked
// as 0x10000. A refused store marks nothing.
void psx_mod_write_code_word(uint32_t address, uint32_t word) {
    if (!may_write(address, 4)) return;
    psx_host_write_word(address, word);
    dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4);
}

// Gives 0 inside the host-output scope without reaching the allocator.
uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment) {
    return suppressed() ? 0 : psx_mod_memory_alloc(length, alignment);
}

uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment) {
    return suppressed() ? 0 : psx_mod_gpu_dma_memory_alloc(length, alignment);
}

// Registering a known name swaps its callback, and this works even when the table is full. Names
// are copied and may have at most 63 characters, which leaves room for the terminator.
int psx_mod_register_command(const char *name, psx_mod_command_fn callback) {
    if (!name || !*name || std::strlen(name) >= sizeof s_ga.access.commands[0].name || !callback) return 0;
    std::lock_guard<std::mutex> lock(s_ga.lock);
    for (int i = 0; i < s_ga.access.command_count; i++)
        if (std::strcmp(s_ga.access.commands[i].name, name) == 0) {
            s_ga.access.commands[i].callback = callback;
            return 1;
        }
    if (s_ga.access.command_count >= kMaxCommands) return 0;
    Command &c = s_ga.access.commands[s_ga.access.command_count++];
    std::strcpy(c.name, name);
    c.callback = callback;
    return 1;
}

int psx_mod_run_command(const char *name, const char *arguments, char *output, int size) {
    if (!output || size <= 0) return -1;
    psx_mod_command_fn callback = nullptr;
    {
        // The lock covers only the lookup. The callback runs after it is released, so it can
        // register or run commands itself without locking the same mutex twice.
        std::lock_guard<std::mutex> lock(s_ga.lock);
        if (s_ga.access.command_count == 0 || !name) {
            output[0] = '\0';
            return -1;
        }
        for (int i = 0; i < s_ga.access.command_count; i++)
            if (std::strcmp(s_ga.access.commands[i].name, name) == 0) callback = s_ga.access.commands[i].callback;
    }
    output[0] = '\0';
    if (!callback) return -1;
    const int result = callback(arguments ? arguments : "", output, static_cast<uint32_t>(size));
    // Ends the text within the buffer even if the callback filled it to the last byte.
    output[size - 1] = '\0';
    return result;
}

void psx_mod_counter_add(const char *name, uint32_t amount) {
    if (!name || !*name) return;
    for (int i = 0; i < s_ga.access.counter_count; i++) {
        Counter &c = s_ga.access.counters[i];
        // Comparing pointers first saves the string compare when a caller passes the same literal
        // again.
        if (c.name == name || std::strcmp(c.name, name) == 0) {
            c.total += amount;
            c.stamp = mod_runtime_vblanks();
            return;
        }
    }
    if (s_ga.access.counter_count >= kMaxCounters) {
        s_ga.access.counter_overflow += amount;
        return;
    }
    s_ga.access.counters[s_ga.access.counter_count++] = {name, amount, mod_runtime_vblanks()};
}

void psx_mod_guest_access_reset(void) {
    std::lock_guard<std::mutex> lock(s_ga.lock);
    s_ga.access = AccessState{};
}

// Returns the number of counters in use, which can exceed max, so a caller can tell that its
// arrays were too short. Each output may be null, and the names are the borrowed pointers.
int psx_mod_counters_snapshot(const char **names, uint64_t *totals, uint64_t *stamps, int max, uint64_t *overflow) {
    const int used = s_ga.access.counter_count;
    for (int i = 0; i < used && i < max; i++) {
        if (names) names[i] = s_ga.access.counters[i].name;
        if (totals) totals[i] = s_ga.access.counters[i].total;
        if (stamps) stamps[i] = s_ga.access.counters[i].stamp;
    }
    if (overflow) *overflow = s_ga.access.counter_overflow;
    return used;
}

int psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }
int psx_mod_widescreen_view_x_margin(void) { return gpu_ws_configured_x_reveal(); }
void psx_mod_set_widescreen_view_anchor(int on, int anchor) { gpu_ws_set_manual_view_anchor(on, anchor); }
int psx_mod_tag_hud_primitive(uint32_t packet, int anchor) { return gpu_ws_tag_hud_primitive(packet, anchor); }
// The tagging call used here reports nothing back, so the result is 1 whatever happens to the
// packet.
int psx_mod_anchor_hud_primitive(uint32_t packet, int anchor) {
    gpu_ws_tag_hud_prim(packet, anchor);
    return 1;
}
int psx_mod_anchor_hud_primitive_projected(uint32_t packet, int anchor) {
    gpu_ws_tag_hud_prim_projected(packet, anchor);
    return 1;
}
int psx_mod_set_gte_sxy_tracking(int on) { return gpu_ws_set_gte_sxy_tracking(on); }
int psx_mod_gte_sxy_recent(int x, int y) { return gpu_ws_gte_sxy_recent(x, y); }
void psx_mod_tag_screen_mask_quad(uint32_t packet) { gpu_ws_tag_screen_mask_quad(packet); }
void psx_mod_tag_radial_screen_mask_quad(uint32_t packet, float radius_factor) {
    gpu_ws_tag_radial_screen_mask_quad(packet, radius_factor);
}
int psx_mod_tag_world_primitive(uint32_t packet, int flag) { return gpu_ws_tag_world_primitive(packet, flag); }
void psx_mod_tag_feedback_rect(uint32_t packet) { gpu_ws_tag_feedback_rect(packet); }
void psx_mod_set_adaptive_backdrop_preload(int on) { gpu_ws_set_adaptive_backdrop_preload(on); }

int psx_mod_display_width(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.width;
}

int psx_mod_display_height(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.picture_height;
}

int psx_mod_game_started(void) { return fntrace_is_game_started(); }

// Refuses with 0, changing nothing, while no texture root folder is set.
int psx_mod_set_hd_texture_dump(int on) {
    HdTextureDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    if (!diag.root || !*diag.root) return 0;
    gpu_hd_textures_set_dump_enabled(on);
    return 1;
}

// The reason for a failed reload goes to stderr; the caller gets only the result code.
int psx_mod_reload_hd_texture_pack(void) {
    char message[512] = {};
    const int ok = gpu_hd_textures_reload(message, sizeof message);
    if (!ok) std::fprintf(stderr, "quorvalen: HD textures: %s\n", message);
    return ok;
}

} // extern "C"
