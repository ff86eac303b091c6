// The sections of the machine-state container, one table shared by the
// writer, the checker and the loader: for each tag its size, how it is
// written, how it is checked (pure: nothing changes), how it is applied
// and when a container must carry it. Internal to runtime/savestate.
#pragma once

#include <cstddef>
#include <cstdint>

struct CPUState;

namespace bs {

// Header word 4, 5 and 6: the code generator output this runtime matches.
constexpr uint32_t kCodegenHash = 0xE060FA62u;
constexpr uint32_t kAbiTag = 35u;
constexpr uint32_t kCodegenVersion = 18u;
constexpr uint32_t kVersionPlain = 9u;
constexpr uint32_t kVersionModBlob = 10u;
constexpr uint32_t kVersionMin = 7u;
constexpr uint32_t kVersionMax = 10u;
constexpr uint32_t kMaxSections = 256u;
constexpr uint32_t kHeaderWords = 9u;
// All inflated sections of one load together stay below this.
constexpr uint64_t kInflateTotalCap = 64u << 20;
// The two fixed terms of the layout word: one mixed in only while guest
// RAM runs in 8 MiB mode, and a constant.
constexpr uint32_t kLayout8MiB = 0x08A1B2C3u;
constexpr uint32_t kLayoutConst = 0x51E7D00Du;

constexpr uint32_t kTagCpu = 1, kTagRam = 2, kTagScratch = 3, kTagIrq = 4, kTagTimers = 5, kTagCycles = 6,
                   kTagGpu = 7, kTagVram = 8, kTagSpu = 9, kTagSpuRam = 10, kTagCdrom = 11, kTagDma = 12,
                   kTagSio = 13, kTagDirtyRam = 14, kTagMdec = 15, kTagIcache = 16, kTagModMem = 17,
                   kTagStarted = 18, kTagCycleScale = 19, kTagCpuTiming = 20, kTagSpuCd = 21, kTagModBlob = 22,
                   kTagDisc = 23;
constexpr uint32_t kVramBytes = 1024u * 512u * 2u;
constexpr uint32_t kCpuBytes = 524u;
constexpr uint32_t kCpuTimingBytes = 48u;

// What one save knows beyond the machine itself.
struct WriteCtx {
    CPUState *cpu;
    int raw;                  // no compression, VRAM through the mirror
    uint32_t mod_mem_bytes;   // size of section 17, 0 = absent
    uint32_t cycle_scale_div; // section 19 only when not 1
    const uint8_t *mod_blob;  // section 22 only when non-empty
    size_t mod_blob_len;
};

// What one load knows while checking and applying.
struct LoadCtx {
    CPUState *cpu;
    uint32_t version;
    uint32_t seen;   // bit t for each accepted section t <= 31
};

struct Section {
    uint32_t tag;
    // Upper bound of the data, and whether it is also the exact size; a
    // compressed section is inflated only up to this.
    uint64_t (*max_size)();
    int exact;
    // Writer: whether this save carries the section, its size, and its
    // bytes (scratch holds size bytes; the result may point elsewhere,
    // null on failure).
    int (*present)(const WriteCtx &w);
    uint64_t (*size)(const WriteCtx &w);
    const uint8_t *(*write)(WriteCtx &w, uint8_t *scratch, uint64_t size);
    // Loader: a pure check, then the apply (0 refuses).
    int (*validate)(const uint8_t *d, uint64_t n, const LoadCtx &l);
    int (*apply)(const uint8_t *d, uint64_t n, LoadCtx &l);
    // Whether a container for this session must carry the section.
    int (*required)(const LoadCtx &l);
};

// The sections in write order.
const Section *sections(size_t *count);
// The entry of a known tag, null for an unknown one.
const Section *section_for(uint32_t tag);

// The disc a save was taken on (section 23, outside the section table: a
// loader that does not look for it skips it), as the session names it;
// empty when no disc is in the drive. Longest identity kept.
constexpr size_t kDiscIdentityMax = 64;
void set_disc_identity(const char *identity);
const char *disc_identity();

// The layout word this session writes.
uint32_t layout_word();

inline uint32_t rd32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void wr32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint64_t rd64(const uint8_t *p) { return uint64_t(rd32(p)) | uint64_t(rd32(p + 4)) << 32; }
inline void wr64(uint8_t *p, uint64_t v) {
    wr32(p, uint32_t(v));
    wr32(p + 4, uint32_t(v >> 32));
}

} // namespace bs

// Reads a whole regular file of min..max bytes into a new buffer the
// caller frees. 1 on success; 0 with *size_out the file's size (-1 when
// it cannot be opened or measured).
namespace bs {
int read_file(const char *path, size_t min, size_t max, uint8_t **out, size_t *len, long *size_out);
}

// Test seams, all off at start: a buffer sink refuses to grow past
// sink_limit bytes (0 = no limit), standing in for a sink that fails
// mid-save; the next fail_apply_count applies of section fail_apply_tag
// refuse, standing in for a device reader that refuses what its check let
// through.
struct BootStateTestSeams {
    size_t sink_limit;
    uint32_t fail_apply_tag;
    uint32_t fail_apply_count;
};
BootStateTestSeams *boot_state_test_seams();
