// The overlay cache: start-up, scan, index, lazy index and warm-up. All
// tables are fixed-size statics so that the dispatcher's lookups never
// allocate; only reading manifests does.
#include "overlay/overlay_cache.h"

#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "config/game_id.h"
#include "core/dirty_ram.h"
#include "core/psx_ram_geometry.h"
#include "exec/data_shards.h"
#include "include/psx_env.h"
#include "overlay/loader_diag.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_module.h"
#include "platform/overlay_posix.h"
#include "platform/publish_file.h"

namespace {

// Keeps the low 29 bits, so one location seen through different segments compares equal:
// 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
// One bit per aligned 4-byte address below the limit, 32 bits to a word.
constexpr uint32_t kBitmapWords = OVERLAY_MAN_PHYS_LIMIT / 4 / 32;
constexpr char kResidentTag[] = "quorvalen bios resident shard v1";
constexpr uint32_t kDefaultWarmDelayMs = 5000;

// Warm loads queued and not yet finished, and libraries loaded warm: the
// warm thread and the main thread update them atomically.
struct WarmCounts {
    // pending counts queue items the warm thread has not passed yet, cancelled ones included.
    // loaded goes up with each library published warm and does not come down when one is released
    // or dropped; a reset clears both.
    int32_t pending, loaded;
};

// The cache's settings, counts and warm-up bookkeeping; a reset
// re-initialises it whole.
struct CacheRun {
    char cache_dir[512] = {};
    char game_id[PSX_GAME_ID_MAX + 1] = {};
    uint32_t config_hash = 0;
    // Raised at the end of overlay_loader_init; until then no PC counts as a candidate.
    int active = 0;
    char last_msg[OVERLAY_MSG_SIZE] = {};
    int32_t cache_n = 0;
    int32_t lazy_n = 0;
    // Set when the entry table or the link table ran out, which leaves the lazy index incomplete.
    int lazy_overflow = 0;
    int32_t lazy_link_n = 0;
    uint32_t exact_entry_any = 0;  // some bit of the bitmap is set
    // Stays set until a reset and keeps overlay_image_warm_seed_boot_text from queueing again.
    int warm_dropped = 0;
    uint32_t warm_delay_ms = kDefaultWarmDelayMs;
    WarmCounts warm_counts = {};
    struct timespec warm_not_before = {};
    pthread_t warm_thread = {};
    // Set while warm_thread still has to be joined, even if it has already finished its work.
    int warm_thread_started = 0;
};

// One node of a page's chain: entry is an index into lazy_man, next an index into
// lazy_range_links, -1 at the end.
struct LazyLink {
    int32_t entry;
    int32_t next;
};

// The index's fixed tables, megabytes in all. They have no initialisers so
// that static storage keeps their pages untouched (and out of memory) until
// a run indexes modules; their valid part is bounded by the counts in
// CacheRun and rebuild_lazy_manifest_index sets the chains anew, so a reset
// leaves them as they are.
struct CacheTables {
    overlay_cache_entry index[OVERLAY_CACHE_IDX_CAP];
    // Warm slots, one per index entry: a state moved by compare-and-swap
    // between this thread and the warm-up thread, and the library the
    // warm-up thread mapped.
    int32_t warm_state[OVERLAY_CACHE_IDX_CAP];
    psx_library *warm_handle[OVERLAY_CACHE_IDX_CAP];
    overlay_lazy_entry lazy_man[OVERLAY_LAZY_CAP];
    // Heads and tails hold indexes, with -1 for an empty chain.
    int32_t lazy_entry_head[OVERLAY_LAZY_HASH_SLOTS];
    int32_t lazy_entry_tail[OVERLAY_LAZY_HASH_SLOTS];
    int32_t lazy_bundle_head[OVERLAY_CACHE_IDX_CAP];
    int32_t lazy_page_head[OVERLAY_LAZY_PAGES];
    int32_t lazy_page_tail[OVERLAY_LAZY_PAGES];
    LazyLink lazy_range_links[OVERLAY_LAZY_LINK_CAP];
    uint32_t exact_entry_bitmap[kBitmapWords];
};

struct OverlayCache {
    CacheRun run;
    CacheTables t;
};
OverlayCache s_oc;

// What the inline candidate test reads: raised while the loader is active
// and some entry bit is set, so a PC can be a candidate only then.
void publish_candidate_live() { g_overlay_candidate_live = (s_oc.run.active && s_oc.run.exact_entry_any) ? 1u : 0u; }

// Carries its own copy of the path, so the warm thread does not have to read the index entry.
struct WarmItem {
    int32_t index;
    char path[OVERLAY_PATH_MAX];
};
// Allocated as one block with its items running on past the declared array. Once pthread_create
// succeeds, the warm thread owns the block and frees it.
struct WarmQueue {
    int32_t n;
    struct timespec not_before;
    WarmItem items[1];
};

// The result is 0 to 65535, so the head and tail tables need at least that many slots. It depends
// only on the low 16 bits of phys: 0x00010000 and 0x00020000 both land in slot 0. A chain can thus
// mix addresses, and whoever walks it must compare the full address.
uint32_t lazy_hash(uint32_t phys) { return (phys * 0x9E3779B1u) & 0xFFFFu; }

// Base 0 accepts decimal, 0x hexadecimal and leading-0 octal; text that is no number gives 0.
// Callers test psx_env_value first, because strtoul needs a non-null string.
uint32_t env_number(const char *name) { return static_cast<uint32_t>(strtoul(psx_env_value(name), nullptr, 0)); }

bool file_exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// "<name>.resident" beside the module, naming the module a BIOS-resident
// shard in its first 255 bytes.
int read_resident_flag(const char *module_path) {
    const size_t suffix = sizeof OVERLAY_MODULE_SUFFIX - 1;
    size_t n = strlen(module_path);
    if (n < suffix) return 0;
    char path[OVERLAY_PATH_MAX + 16];
    // The module suffix is cut off by length, so the flag file shares the module's stem. A flag
    // file that cannot be opened means not resident.
    snprintf(path, sizeof path, "%.*s.resident", static_cast<int>(n - suffix), module_path);
    FILE *f = fopen(path, "rb");
    if (!f) return 0;
    char buf[256];
    size_t got = fread(buf, 1, 255, f);
    fclose(f);
    buf[got] = '\0';
    // The bound keeps memcmp inside the bytes really read, and a file shorter than the tag never
    // enters the loop. Adding on the left avoids an unsigned wrap that got minus the tag length
    // would have.
    for (size_t i = 0; i + sizeof kResidentTag - 1 <= got; i++)
        if (memcmp(buf + i, kResidentTag, sizeof kResidentTag - 1) == 0) return 1;
    return 0;
}

struct IndexWalk {
    int tier;
    int full_reported;
};

// Directory walk callback that appends one module to the index. Names that do not parse, paths
// that do not fit and paths already indexed are passed over with 0; 1 is returned only when the
// table is full.
int index_one(void *user, const char *dir, const char *name, uint64_t mtime_ns) {
    IndexWalk *w = static_cast<IndexWalk *>(user);
    uint32_t region, checksum;
    if (!psx_overlay_cache_name_parse(name, &region, &checksum)) return 0;
    if (s_oc.run.cache_n >= OVERLAY_CACHE_IDX_CAP) {
        overlay_loader_msg("*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED — their "
                           "regions will run interpreted. Raise CACHE_IDX_CAP.",
                           OVERLAY_CACHE_IDX_CAP, dir);
        w->full_reported = 1;
        return 1;
    }
    char path[OVERLAY_PATH_MAX];
    // snprintf returns the length the whole path would have had, so a value at or above the buffer
    // size means it was cut.
    if (snprintf(path, sizeof path, "%s/%s", dir, name) >= static_cast<int>(sizeof path)) return 0;
    // Makes repeated scans harmless to the table: a known path keeps its entry and is not added
    // twice.
    if (overlay_cache_find_path(path) >= 0) return 0;
    overlay_cache_entry &e = s_oc.t.index[s_oc.run.cache_n];
    memset(&e, 0, sizeof e);
    e.region = region;
    e.checksum = checksum;
    e.segment = cache_seg_from_path(path);
    e.mtime_ns = mtime_ns;
    e.tier = static_cast<uint8_t>(w->tier);
    e.loaded_check_paths = -1;
    memcpy(e.path, path, sizeof path);
    e.bios_resident = read_resident_flag(path);
    s_oc.t.warm_state[s_oc.run.cache_n] = OVERLAY_WARM_IDLE;
    s_oc.t.warm_handle[s_oc.run.cache_n] = nullptr;
    // Counted last, after the entry and its warm slot are filled in.
    s_oc.run.cache_n++;
    return 0;
}

// Fills the gap with the last entry instead of shifting the rest: with 5 entries, removing 1 moves
// entry 4 into slot 1 and leaves 4. Order is lost and the moved module's index changes, so the
// lazy index, which stores cache indexes, has to be rebuilt afterwards; overlay_cache_scan does so
// after its sweeps.
void remove_index_entry(int32_t i) {
    int32_t last = s_oc.run.cache_n - 1;
    if (i != last) {
        s_oc.t.index[i] = s_oc.t.index[last];
        s_oc.t.warm_state[i] = s_oc.t.warm_state[last];
        s_oc.t.warm_handle[i] = s_oc.t.warm_handle[last];
    }
    s_oc.t.warm_state[last] = OVERLAY_WARM_IDLE;
    s_oc.t.warm_handle[last] = nullptr;
    s_oc.run.cache_n = last;
}

// Whether the module at path reports this build's interface revision.
bool module_abi_current(const char *path) {
    char err[256];
    psx_library *lib = psx_overlay_posix_library_open(path, err, sizeof err);
    if (!lib) return false;
    // A module without the symbol counts as not current, like one that cannot be opened. The
    // function is called while the library is still mapped.
    overlay_abi_fn abi = reinterpret_cast<overlay_abi_fn>(psx_overlay_posix_library_symbol(lib, "overlay_abi"));
    bool ok = abi && abi() == OVERLAY_ABI_VERSION;
    psx_overlay_posix_library_close(lib);
    return ok;
}

struct SweepWalk {
    int stale;
    int kept;
};

// Counts one module as kept or stale and takes a stale one out of the index. The file itself stays
// on disk, so without a marker the next scan meets it again.
int sweep_one(void *user, const char *dir, const char *name, uint64_t) {
    SweepWalk *w = static_cast<SweepWalk *>(user);
    if (!psx_overlay_cache_name_parse(name, nullptr, nullptr)) return 0;
    char path[OVERLAY_PATH_MAX];
    if (snprintf(path, sizeof path, "%s/%s", dir, name) >= static_cast<int>(sizeof path)) return 0;
    if (module_abi_current(path)) {
        w->kept++;
        return 0;
    }
    w->stale++;
    // The file may have no entry, for instance when the index was already full; there is then
    // nothing to remove.
    int32_t i = overlay_cache_find_path(path);
    if (i >= 0) remove_index_entry(i);
    return 0;
}

// A folder whose modules all passed keeps a marker so that later scans
// need not map them again; one stale file keeps the marker away.
void abi_sweep(const char *dir) {
    char marker[OVERLAY_PATH_MAX + 32];
    if (snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", dir, OVERLAY_ABI_VERSION) >= static_cast<int>(sizeof marker))
        return;
    if (file_exists(marker)) return;
    SweepWalk w = {0, 0};
    // A failed walk leaves no marker, so the next scan tries again.
    if (psx_overlay_posix_scan_cache_dir(dir, sweep_one, &w) < 0) return;
    if (w.stale > 0) {
        overlay_loader_msg("abi preflight: rejected %d stale DLL(s), kept %d in %s", w.stale, w.kept, dir);
        return;
    }
    char err[256];
    // The result is not checked: if the marker cannot be written, a later scan merely repeats the
    // sweep.
    psx_publish_file(marker, "", 0, err, sizeof err);
}

struct TagWalk {
    const char *tier;
    const char *own_tag;
};

// Each call overwrites the message of the one before, so with several foreign tags the last one
// reported is what remains.
void report_other_tag(void *user, const char *tag) {
    const TagWalk *w = static_cast<const TagWalk *>(user);
    overlay_loader_msg("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The "
                       "autocompile is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL "
                       "overlays run INTERPRETED (slow). Fix overlay_autocompile_cmd's --recompiler/--runtime-include "
                       "to match THIS build's framework.",
                       w->tier, w->own_tag, w->tier, tag);
}

// Searches one level above the folder overlay_cache_tier_dir names, where the tag folders lie side
// by side, and passes this build's own tag for comparison.
void warn_on_cgtag_mismatch(const char *tier) {
    char dir[OVERLAY_PATH_MAX], tag[64];
    if (snprintf(dir, sizeof dir, "%s/%s/%s/%s", s_oc.run.cache_dir, s_oc.run.game_id, tier, OVERLAY_ARCH_ABI) >=
        static_cast<int>(sizeof dir))
        return;
    overlay_cache_tag(tag, sizeof tag);
    TagWalk w = {tier, tag};
    psx_overlay_posix_find_other_cache_tag(dir, tag, report_other_tag, &w);
}

// The function counts come from rebuild_lazy_manifest_index, so this has to run after it.
void print_inventory() {
    fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", s_oc.run.cache_n,
            OVERLAY_ARCH_ABI);
    for (int32_t i = 0; i < s_oc.run.cache_n; i++) {
        const overlay_cache_entry &e = s_oc.t.index[i];
        fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, overlay_path_file_name(e.path), e.region,
                e.indexed_count, e.bios_resident ? ", BIOS-resident" : "");
    }
    fflush(stderr);
}

bool range_in_ram(uint32_t start, uint32_t len) {
    uint32_t phys = start & kPhysMask;
    // Rejects physical addresses from 0x00800000 up, such as the scratchpad at 0x1F800000 and the
    // BIOS at 0x1FC00000.
    if (phys & 0x1F800000u) return false;
    // The start is folded by the RAM mask first, then the end is compared in 64 bits, so a huge
    // length cannot wrap around and pass.
    return static_cast<uint64_t>(phys & g_psx_ram_mask) + len <= psx_ram_size();
}

// Links entry into the chain of every page its ranges touch, once per
// page. False when the link table is full.
bool link_pages(int32_t entry, const overlay_man_entry &m) {
    for (int r = 0; r < m.nranges; r++) {
        uint32_t phys = m.start[r] & kPhysMask;
        if (phys >= OVERLAY_MAN_PHYS_LIMIT) continue;
        uint32_t first = phys >> 12;
        // The end is inclusive. A range at 0x00010FF0 of length 0x20 ends at 0x0001100F and so
        // touches pages 0x10 and 0x11; an exclusive end would add a page whenever a range stops on
        // a boundary.
        uint64_t end = static_cast<uint64_t>(phys) + m.len[r] - 1;
        uint32_t last = static_cast<uint32_t>(end >> 12);
        if (last >= OVERLAY_LAZY_PAGES) last = OVERLAY_LAZY_PAGES - 1;
        for (uint32_t page = first; page <= last; page++) {
            int32_t tail = s_oc.t.lazy_page_tail[page];
            // Looking at the tail is enough to find a duplicate: entries are linked one after
            // another, so an earlier link of this entry to this page must be the newest one there.
            if (tail >= 0 && s_oc.t.lazy_range_links[tail].entry == entry) continue;
            // Links made before the table filled up stay in their chains.
            if (s_oc.run.lazy_link_n >= OVERLAY_LAZY_LINK_CAP) return false;
            int32_t link = s_oc.run.lazy_link_n++;
            s_oc.t.lazy_range_links[link] = {entry, -1};
            if (tail >= 0)
                s_oc.t.lazy_range_links[tail].next = link;
            else
                s_oc.t.lazy_page_head[page] = link;
            // New links go to the tail, so a page's chain runs in the order the entries were
            // indexed, unlike the address and file chains, which grow at the head.
            s_oc.t.lazy_page_tail[page] = link;
        }
    }
    return true;
}

// The deadline is absolute, so an interrupted sleep is simply repeated without working out the
// time left. A deadline already past returns at once.
void sleep_until(const struct timespec &t) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

// Maps the queued libraries one by one. The slot's state decides who wins: the main thread may
// take or cancel a slot at any moment, and this thread then gives up its own result.
void *warm_main(void *arg) {
    WarmQueue *q = static_cast<WarmQueue *>(arg);
    // Below normal, so mapping never competes with the emulation thread.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    sleep_until(q->not_before);
    for (int32_t k = 0; k < q->n; k++) {
        const WarmItem &it = q->items[k];
        int32_t *slot = &s_oc.t.warm_state[it.index];
        // A slot taken or cancelled during the delay is skipped without opening the file.
        if (__atomic_load_n(slot, __ATOMIC_ACQUIRE) == OVERLAY_WARM_QUEUED) {
            char err[256];
            psx_library *lib = psx_overlay_posix_library_open(it.path, err, sizeof err);
            int32_t expected = OVERLAY_WARM_QUEUED;
            if (lib) {
                // Stored before the state changes, so a thread that sees OVERLAY_WARM_LOADED also
                // sees the handle.
                s_oc.t.warm_handle[it.index] = lib;
                if (__atomic_compare_exchange_n(slot, &expected, OVERLAY_WARM_LOADED, false, __ATOMIC_ACQ_REL,
                                                __ATOMIC_ACQUIRE)) {
                    __atomic_fetch_add(&s_oc.run.warm_counts.loaded, 1, __ATOMIC_ACQ_REL);
                } else {
                    // The slot was taken or cancelled while the library was being opened. Nobody
                    // else has been told of the handle, so it is withdrawn and closed here, and
                    // the slot becomes idle again.
                    s_oc.t.warm_handle[it.index] = nullptr;
                    psx_overlay_posix_library_close(lib);
                    __atomic_store_n(slot, OVERLAY_WARM_IDLE, __ATOMIC_RELEASE);
                }
            } else if (!__atomic_compare_exchange_n(slot, &expected, OVERLAY_WARM_FAILED, false, __ATOMIC_ACQ_REL,
                                                    __ATOMIC_ACQUIRE)) {
                __atomic_store_n(slot, OVERLAY_WARM_IDLE, __ATOMIC_RELEASE);
            }
        }
        // Done for skipped and failed items too, matching the one increment each item got when it
        // was queued.
        __atomic_fetch_sub(&s_oc.run.warm_counts.pending, 1, __ATOMIC_ACQ_REL);
    }
    free(q);
    return nullptr;
}

}  // namespace

extern "C" {

// Zero until the loader is active and at least one entry bit is set; publish_candidate_live keeps
// it in step with those two conditions.
uint32_t g_overlay_candidate_live;


// Either pointer may be null. The two counts are loaded separately, so they need not belong to the
// same instant.
void overlay_image_warm_counts(int32_t *loaded, int32_t *pending) {
    if (loaded) *loaded = __atomic_load_n(&s_oc.run.warm_counts.loaded, __ATOMIC_ACQUIRE);
    if (pending) *pending = __atomic_load_n(&s_oc.run.warm_counts.pending, __ATOMIC_ACQUIRE);
}

// Holds a single message: a new one replaces the old, and text beyond the buffer is cut. Arguments
// must not point into last_msg, since vsnprintf does not allow its source and destination to
// overlap.
void overlay_loader_msg(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(s_oc.run.last_msg, sizeof s_oc.run.last_msg, fmt, ap);
    va_end(ap);
}

const char *overlay_loader_last_msg(void) { return s_oc.run.last_msg; }

void overlay_loader_check_cache(void) {}

int overlay_loader_is_active(void) { return s_oc.run.active; }

const char *overlay_cache_dir(void) { return s_oc.run.cache_dir; }
const char *overlay_cache_game_id(void) { return s_oc.run.game_id; }

// Reads config_hash, so that must be set before any cache path is built. A config hash of 0x1A
// appears as gc0000001a; another value leads to another folder.
void overlay_cache_tag(char *out, size_t size) {
    snprintf(out, size, "cg%d_%08x_gc%08x_f%u", OVERLAY_CODEGEN_GENERATION, OVERLAY_CODEGEN_HASH, s_oc.run.config_hash,
             OVERLAY_CODEGEN_FLAVOUR);
}

int overlay_cache_tier_dir(const char *tier, char *out, size_t size) {
    char tag[64];
    overlay_cache_tag(tag, sizeof tag);
    int n = snprintf(out, size, "%s/%s/%s/%s/%s", s_oc.run.cache_dir, s_oc.run.game_id, tier, OVERLAY_ARCH_ABI, tag);
    // Returns 0 when the path was cut; out then holds a shortened path that must not be used.
    return n > 0 && static_cast<size_t>(n) < size;
}

int32_t overlay_cache_count(void) { return s_oc.run.cache_n; }

// The pointer leads into the static table. After a module is removed, the same slot may hold a
// different one.
overlay_cache_entry *overlay_cache_entry_at(int32_t i) {
    return i >= 0 && i < s_oc.run.cache_n ? &s_oc.t.index[i] : nullptr;
}

int32_t overlay_cache_find_path(const char *path) {
    for (int32_t i = 0; i < s_oc.run.cache_n; i++)
        if (cache_path_equal(s_oc.t.index[i].path, path)) return i;
    return -1;
}

// Indexes both tiers, sweeps out stale modules and rebuilds the lazy index. The gcc folders are
// walked first, so if the table fills up it is tcc modules that go without a place before any gcc
// ones do. Entries from earlier scans stay; this only adds new paths and removes stale ones.
void overlay_cache_scan(void) {
    static const struct {
        const char *name;
        int tier;
    } kTiers[] = {{"gcc", OVERLAY_TIER_GCC}, {"tcc", OVERLAY_TIER_TCC}};
    static const char *const kSubdirs[] = {"", "/seg-kuseg", "/seg-kseg1"};
    for (const auto &t : kTiers) {
        char base[OVERLAY_PATH_MAX];
        if (!overlay_cache_tier_dir(t.name, base, sizeof base)) continue;
        for (const char *sub : kSubdirs) {
            char dir[OVERLAY_PATH_MAX + 16];
            snprintf(dir, sizeof dir, "%s%s", base, sub);
            IndexWalk w = {t.tier, 0};
            // A folder that cannot be walked is passed over without a sweep.
            if (psx_overlay_posix_scan_cache_dir(dir, index_one, &w) < 0) continue;
            abi_sweep(dir);
        }
    }
    // index_one leaves known paths untouched, so the flag is read again here to pick up a flag
    // file that appeared or vanished since the last scan.
    for (int32_t i = 0; i < s_oc.run.cache_n; i++)
        s_oc.t.index[i].bios_resident = read_resident_flag(s_oc.t.index[i].path);
    rebuild_lazy_manifest_index();
    if (s_oc.run.cache_n == 0)
        for (const auto &t : kTiers) warn_on_cgtag_mismatch(t.name);
    if (psx_env_on("PSX_OVERLAY_CACHE_INVENTORY")) print_inventory();
}

// Builds the entry bitmap and the address, file and page chains from the manifests of all indexed
// modules. It starts from nothing each time, so indexes into lazy_man or the link table obtained
// before a rebuild are no longer valid.
void rebuild_lazy_manifest_index(void) {
    memset(s_oc.t.exact_entry_bitmap, 0, sizeof s_oc.t.exact_entry_bitmap);
    s_oc.run.exact_entry_any = 0;
    // Lowers the live flag along with the bitmap, so the inline test rejects everything until a
    // bit is set again.
    publish_candidate_live();
    s_oc.run.lazy_n = 0;
    s_oc.run.lazy_link_n = 0;
    s_oc.run.lazy_overflow = 0;
    // Filling with 0xFF bytes makes every int32_t -1, the empty-chain value.
    memset(s_oc.t.lazy_entry_head, 0xFF, sizeof s_oc.t.lazy_entry_head);
    memset(s_oc.t.lazy_entry_tail, 0xFF, sizeof s_oc.t.lazy_entry_tail);
    memset(s_oc.t.lazy_bundle_head, 0xFF, sizeof s_oc.t.lazy_bundle_head);
    memset(s_oc.t.lazy_page_head, 0xFF, sizeof s_oc.t.lazy_page_head);
    memset(s_oc.t.lazy_page_tail, 0xFF, sizeof s_oc.t.lazy_page_tail);
    for (int32_t ci = 0; ci < s_oc.run.cache_n; ci++) {
        overlay_cache_entry &c = s_oc.t.index[ci];
        c.manifest_accepted = 0;
        c.manifest_count = 0;
        c.indexed_count = 0;
        char man_path[OVERLAY_PATH_MAX + 8];
        overlay_manifest m;
        // A module without a readable manifest stays in the index with no accepted manifest and
        // zero counts.
        if (!overlay_manifest_path(c.path, man_path, sizeof man_path) ||
            !overlay_manifest_read(man_path, &m, nullptr, 0))
            continue;
        if (m.segment != c.segment) {
            overlay_loader_msg("manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter",
                               man_path, m.segment, c.segment);
            overlay_manifest_free(&m);
            continue;
        }
        c.manifest_accepted = 1;
        c.manifest_count = m.count;
        bool stop = false;
        for (int32_t k = 0; k < m.count && !stop; k++) {
            const overlay_man_entry &me = m.entries[k];
            if (!me.valid || me.nranges <= 0) continue;
            // Set before the capacity test, so the entry that no longer fits the table still has
            // its address marked as a candidate.
            overlay_cache_set_exact_entry(me.addr);
            if (s_oc.run.lazy_n >= OVERLAY_LAZY_CAP) {
                s_oc.run.lazy_overflow = 1;
                stop = true;
                break;
            }
            int32_t li = s_oc.run.lazy_n++;
            overlay_lazy_entry &le = s_oc.t.lazy_man[li];
            le.cache_index = ci;
            // Copied by value, because the manifest is freed at the end of this pass.
            le.man = me;
            le.gen_sum = 0;
            le.state = OVERLAY_LAZY_UNCHECKED;
            uint32_t h = lazy_hash(me.addr & kPhysMask);
            // Entries go in at the head, so a walk meets the most recently indexed one first.
            le.next_same_addr = s_oc.t.lazy_entry_head[h];
            if (s_oc.t.lazy_entry_head[h] < 0) s_oc.t.lazy_entry_tail[h] = li;
            s_oc.t.lazy_entry_head[h] = li;
            le.next_same_file = s_oc.t.lazy_bundle_head[ci];
            s_oc.t.lazy_bundle_head[ci] = li;
            c.indexed_count++;
            // Only ranges that lie wholly in RAM are watched, under their folded address;
            // link_pages below applies its own limit instead.
            for (int r = 0; r < me.nranges; r++)
                if (range_in_ram(me.start[r], me.len[r]))
                    overlay_watch_set_range(me.start[r] & kPhysMask & g_psx_ram_mask, me.len[r]);
            // On failure the entry keeps its place in the table and in the address and file
            // chains, but some of its pages may lack a link. lazy_overflow records this.
            if (!link_pages(li, me)) {
                s_oc.run.lazy_overflow = 1;
                stop = true;
            }
        }
        // Both ways out of the inner loop pass here, so the manifest is freed before an overflow
        // ends the outer loop.
        overlay_manifest_free(&m);
        if (stop) break;
    }
    overlay_loader_mark_registered_exact();
}

int32_t overlay_loader_lazy_manifest_count(void) { return s_oc.run.lazy_n; }
int overlay_loader_lazy_manifest_overflow(void) { return s_oc.run.lazy_overflow; }
overlay_lazy_entry *overlay_lazy_at(int32_t i) { return i >= 0 && i < s_oc.run.lazy_n ? &s_oc.t.lazy_man[i] : nullptr; }
// Returns the head of a hash chain, not a match: the entry may have another address. -1 means the
// slot is empty.
int32_t overlay_lazy_addr_head(uint32_t phys) { return s_oc.t.lazy_entry_head[lazy_hash(phys & kPhysMask)]; }
int32_t overlay_lazy_file_head(int32_t ci) {
    return ci >= 0 && ci < OVERLAY_CACHE_IDX_CAP ? s_oc.t.lazy_bundle_head[ci] : -1;
}
int32_t overlay_lazy_page_head(uint32_t page) { return page < OVERLAY_LAZY_PAGES ? s_oc.t.lazy_page_head[page] : -1; }
// One step of a page walk: start with overlay_lazy_page_head and feed next back in until it is -1.
// A link out of range also yields -1 for next, so a walk that hands one in still ends.
int32_t overlay_lazy_page_link(int32_t link, int32_t *next) {
    if (link < 0 || link >= s_oc.run.lazy_link_n) {
        if (next) *next = -1;
        return -1;
    }
    if (next) *next = s_oc.t.lazy_range_links[link].next;
    return s_oc.t.lazy_range_links[link].entry;
}

// Unaligned addresses and those at or past the limit are ignored. For 0x80010004 the physical
// address is 0x00010004, its word number 0x4001, and so bit 1 of bitmap word 0x200 is set.
void overlay_cache_set_exact_entry(uint32_t addr) {
    uint32_t phys = addr & kPhysMask;
    if ((phys & 3u) || phys >= OVERLAY_MAN_PHYS_LIMIT) return;
    uint32_t word = phys >> 2;
    s_oc.t.exact_entry_bitmap[word >> 5] |= 1u << (word & 31u);
    s_oc.run.exact_entry_any = 1;
    publish_candidate_live();
}

int overlay_loader_is_candidate(uint32_t pc) {
    // One mask rejects both misaligned PCs and physical addresses from 0x00800000 up. What passes
    // indexes the bitmap without a further check, so the bitmap has to cover everything below that
    // address.
    if (!g_overlay_candidate_live || (pc & 0x1F800003u)) return 0;
    uint32_t word = (pc & kPhysMask) >> 2;
    return (s_oc.t.exact_entry_bitmap[word >> 5] >> (word & 31u)) & 1u;
}

// Queues the modules of region 0x00010000 that have 1 to 8 manifest functions and are not
// suppressed, then starts the warm thread on them. It relies on the manifest counts, so the scan
// must come first.
void overlay_image_warm_seed_boot_text(void) {
    if (s_oc.run.warm_dropped || overlay_loader_candidate_table_full()) return;
    int32_t picked[OVERLAY_CACHE_IDX_CAP];
    int32_t n = 0;
    for (int32_t i = 0; i < s_oc.run.cache_n; i++) {
        const overlay_cache_entry &e = s_oc.t.index[i];
        if (e.region == 0x00010000u && !e.suppressed && e.manifest_count >= 1 && e.manifest_count <= 8)
            picked[n++] = i;
    }
    if (n == 0) return;
    // The struct already contains one item, so the block has room for n items and one to spare.
    WarmQueue *q = static_cast<WarmQueue *>(malloc(sizeof(WarmQueue) + sizeof(WarmItem) * static_cast<size_t>(n)));
    if (!q) return;
    q->n = 0;
    q->not_before = s_oc.run.warm_not_before;
    for (int32_t k = 0; k < n; k++) {
        int32_t expected = OVERLAY_WARM_IDLE;
        // Claims the slot only if it is idle; one that is loaded, taken or failed is left out of
        // the queue.
        if (!__atomic_compare_exchange_n(&s_oc.t.warm_state[picked[k]], &expected, OVERLAY_WARM_QUEUED, false,
                                         __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            continue;
        WarmItem &it = q->items[q->n++];
        it.index = picked[k];
        memcpy(it.path, s_oc.t.index[picked[k]].path, sizeof it.path);
        // Raised before the thread exists, so its decrements cannot take the count below zero.
        __atomic_fetch_add(&s_oc.run.warm_counts.pending, 1, __ATOMIC_ACQ_REL);
    }
    if (q->n == 0) {
        free(q);
        return;
    }
    // One warm thread at a time: until overlay_image_warm_join has run, a second call undoes its
    // claims and counts here, just as when the thread cannot be created.
    if (s_oc.run.warm_thread_started || pthread_create(&s_oc.run.warm_thread, nullptr, warm_main, q) != 0) {
        for (int32_t k = 0; k < q->n; k++) {
            int32_t expected = OVERLAY_WARM_QUEUED;
            __atomic_compare_exchange_n(&s_oc.t.warm_state[q->items[k].index], &expected, OVERLAY_WARM_IDLE, false,
                                        __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
            __atomic_fetch_sub(&s_oc.run.warm_counts.pending, 1, __ATOMIC_ACQ_REL);
        }
        free(q);
        return;
    }
    s_oc.run.warm_thread_started = 1;
}

int overlay_warm_state(int32_t i) {
    if (i < 0 || i >= OVERLAY_CACHE_IDX_CAP) return OVERLAY_WARM_IDLE;
    return __atomic_load_n(&s_oc.t.warm_state[i], __ATOMIC_ACQUIRE);
}

// Claims a queued slot for the caller, so the warm thread skips it or discards what it has just
// opened. Any other state, OVERLAY_WARM_LOADED included, stays as it is.
void overlay_warm_take(int32_t i) {
    if (i < 0 || i >= OVERLAY_CACHE_IDX_CAP) return;
    int32_t expected = OVERLAY_WARM_QUEUED;
    __atomic_compare_exchange_n(&s_oc.t.warm_state[i], &expected, OVERLAY_WARM_TAKEN, false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
}

// Ends the slot's warm phase: a loaded library is closed, a taken slot becomes idle. A queued or
// failed slot is not changed.
void overlay_warm_release(int32_t i) {
    if (i < 0 || i >= OVERLAY_CACHE_IDX_CAP) return;
    int32_t expected = OVERLAY_WARM_LOADED;
    if (__atomic_compare_exchange_n(&s_oc.t.warm_state[i], &expected, OVERLAY_WARM_IDLE, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
        // Winning the exchange makes this thread the handle's owner, so it can be closed without a
        // lock.
        psx_overlay_posix_library_close(s_oc.t.warm_handle[i]);
        s_oc.t.warm_handle[i] = nullptr;
        return;
    }
    expected = OVERLAY_WARM_TAKEN;
    __atomic_compare_exchange_n(&s_oc.t.warm_state[i], &expected, OVERLAY_WARM_IDLE, false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
}

// Does not wait for a load in progress. The warm thread finds the state changed when it tries to
// publish, and closes its library itself.
void overlay_warm_cancel(int32_t i) {
    if (i < 0 || i >= OVERLAY_CACHE_IDX_CAP) return;
    int32_t expected = OVERLAY_WARM_QUEUED;
    __atomic_compare_exchange_n(&s_oc.t.warm_state[i], &expected, OVERLAY_WARM_IDLE, false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
}

void overlay_warm_drop_all(void) {
    if (s_oc.run.warm_dropped) return;
    s_oc.run.warm_dropped = 1;
    for (int32_t i = 0; i < OVERLAY_CACHE_IDX_CAP; i++) {
        // Cancelling comes before the check for a loaded library. In the other order, a load that
        // finished between the two steps would escape both and stay mapped.
        overlay_warm_cancel(i);
        int32_t expected = OVERLAY_WARM_LOADED;
        if (__atomic_compare_exchange_n(&s_oc.t.warm_state[i], &expected, OVERLAY_WARM_IDLE, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
            psx_overlay_posix_library_close(s_oc.t.warm_handle[i]);
            s_oc.t.warm_handle[i] = nullptr;
        }
    }
}

int overlay_warm_dropped(void) { return s_oc.run.warm_dropped; }

// Has to be called before overlay_loader_init, which turns the delay into a deadline. A reset
// restores the default.
void overlay_image_warm_set_delay_ms(uint32_t ms) { s_oc.run.warm_delay_ms = ms; }

// Waits for the whole queue, including what is left of the start delay, because nothing wakes the
// thread early: one second after the deadline was set with the default 5000 ms, that is about four
// seconds plus the loads. Dropping the slots first saves the loads, not the sleep.
void overlay_image_warm_join(void) {
    if (!s_oc.run.warm_thread_started) return;
    pthread_join(s_oc.run.warm_thread, nullptr);
    s_oc.run.warm_thread_started = 0;
}

// Sets the directory, game id and config hash before the scan, which builds its paths from them,
// and raises active only at the end. The switches read from the environment share one message
// buffer, so the last one reported is the one left to read.
void overlay_loader_init(const char *cache_dir, const char *game_id, uint32_t config_hash) {
    if (psx_env_on("PSX_RUNTIME_PERF_DIAG")) overlay_loader_perf_diag_enable();
    overlay_loader_registration_reset();
    snprintf(s_oc.run.cache_dir, sizeof s_oc.run.cache_dir, "%s", cache_dir ? cache_dir : "");
    psx_game_id_sanitize(game_id, s_oc.run.game_id);
    s_oc.run.config_hash = config_hash;
    overlay_cache_root_set(s_oc.run.cache_dir);
    ds_init(s_oc.run.cache_dir, s_oc.run.game_id);
    overlay_loader_callbacks();

    overlay_cache_scan();
    overlay_loader_preload_resident();

    // The delay counts from the end of the scan and the preload. With 1250 ms, 1 goes to the
    // seconds and 250000000 to the nanoseconds.
    clock_gettime(CLOCK_MONOTONIC, &s_oc.run.warm_not_before);
    s_oc.run.warm_not_before.tv_sec += s_oc.run.warm_delay_ms / 1000;
    s_oc.run.warm_not_before.tv_nsec += static_cast<long>(s_oc.run.warm_delay_ms % 1000) * 1000000l;
    // Both addends are below one second, so a single carry is enough. Without it clock_nanosleep
    // would refuse the time and the delay would be lost.
    if (s_oc.run.warm_not_before.tv_nsec >= 1000000000l) {
        s_oc.run.warm_not_before.tv_sec++;
        s_oc.run.warm_not_before.tv_nsec -= 1000000000l;
    }
    if (psx_env_parse_on_off(getenv("PSX_OVERLAY_IMAGE_WARM")) != 0) overlay_image_warm_seed_boot_text();

    if (const char *list = getenv("PSX_NATIVE_BLOCK")) {
        int seeded = 0;
        const char *p = list;
        while (*p) {
            while (*p == ' ' || *p == '\t' || *p == ',') p++;
            if (!*p) break;
            char *end = nullptr;
            unsigned long v = strtoul(p, &end, 0);
            // strtoul consumed nothing, so the word has to be skipped by hand or the loop would
            // stay on it forever. From '0x80010000, foo 0' only 0x00010000 is added.
            if (end == p) {
                // Not a number: skip the word.
                while (*p && *p != ' ' && *p != '\t' && *p != ',') p++;
                continue;
            }
            p = end;
            if (v == 0) continue;
            int r = overlay_loader_native_block_add(static_cast<uint32_t>(v) & kPhysMask);
            // Keeps the highest value returned, not the number of calls, as the figure for the
            // message.
            if (r > seeded) seeded = r;
        }
        overlay_loader_msg("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", seeded,
                           seeded == 1 ? "y" : "ies", list);
    }

    if (psx_env_on("PSX_OVERLAY_NATIVE_OFF")) {
        overlay_loader_set_native_exec(0);
        overlay_loader_msg("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    if (psx_env_on("PSX_OVERLAY_IRQ_SUPPRESS")) {
        overlay_loader_set_irq_suppress(1, 0);
        overlay_loader_msg("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (psx_env_value("PSX_OVERLAY_IRQ_RATELIMIT")) {
        uint32_t n = env_number("PSX_OVERLAY_IRQ_RATELIMIT");
        // Zero, which also stands for text that is no number, becomes 1, because 0 in the next
        // call is what the full suppression above passes.
        if (n == 0) n = 1;
        overlay_loader_set_irq_suppress(1, n);
        overlay_loader_msg("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", n);
    }
    if (psx_env_value("PSX_OVERLAY_IRQ_BUDGET")) {
        uint32_t n = env_number("PSX_OVERLAY_IRQ_BUDGET");
        overlay_loader_set_irq_budget(n);
        overlay_loader_msg("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)", n);
    }
    if (psx_env_on("PSX_OVERLAY_IRQ_NO_CDROM")) {
        overlay_loader_set_irq_no_cdrom(1);
        overlay_loader_msg("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (psx_env_on("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        overlay_loader_set_irq_defer_cdrom(1);
        overlay_loader_msg("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (psx_env_on("PSX_OVERLAY_IRQ_POST_PUMP")) {
        overlay_loader_set_irq_post_pump(1);
        overlay_loader_msg("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
    if (psx_env_on("PSX_OVERLAY_DIFF")) {
        overlay_loader_set_diff_mode(1);
        overlay_loader_msg("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    if (psx_env_value("PSX_OVERLAY_DIFF_ADDR")) {
        uint32_t a = env_number("PSX_OVERLAY_DIFF_ADDR");
        // The filter gets the physical address, while the message shows the address as it was
        // given.
        overlay_loader_set_diff_addr(a & kPhysMask);
        overlay_loader_msg("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", a);
    }
    s_oc.run.active = 1;
    // The scan may have set entry bits while active was still 0; this is where they take effect.
    publish_candidate_live();
}

void overlay_cache_reset(void) {
    // Must come first: the warm thread writes the slots, handles and counts that are cleared
    // below.
    overlay_image_warm_join();
    overlay_loader_reset();
    overlay_loader_native_block_clear();
    // With the thread gone, plain access is enough. The loop covers the full capacity, not just
    // cache_n, so no handle is left behind.
    for (int32_t i = 0; i < OVERLAY_CACHE_IDX_CAP; i++) {
        if (s_oc.t.warm_handle[i]) psx_overlay_posix_library_close(s_oc.t.warm_handle[i]);
        s_oc.t.warm_handle[i] = nullptr;
        s_oc.t.warm_state[i] = OVERLAY_WARM_IDLE;
    }
    // Puts every setting back to its default, the warm-up delay and the dropped mark included.
    s_oc.run = CacheRun{};
    publish_candidate_live();
    overlay_cache_root_set("");
    // With no modules left this just empties the bitmap and the chains, so lookups after a reset
    // find nothing from the old index.
    rebuild_lazy_manifest_index();
}

}  // extern "C"
