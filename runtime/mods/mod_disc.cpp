// The read side of the virtual disc. Every sector the drive reads comes
// here through the disc content seam: extents appended by plugins are
// served in place of the image, and every sector is patched with the
// committed plan's directory patches, disc writes and overlays. The patcher
// works on a copy of the sector, so a sector whose guard fails reaches the
// guest exactly as the image holds it, never half patched. The same
// patcher serves the effective-disc reader the rest of the mod runtime
// looks files up with.
#include "mods/mod_disc.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>

#include "cdrom/cdrom_seams.h"
#include "diag/fntrace.h"
#include "mods/mod_host_frame.h"
#include "mods/mod_runtime_state.h"
#include "netplay/netplay.h"

namespace fs = std::filesystem;

namespace QuorvalenV4::modrt {

namespace {

// Bytes an extent stores per sector: a raw sector of 2352 without its 12 sync and 4 header bytes.
// A body starts with the 8-byte subheader, so its user data begins at offset 8.
constexpr uint32_t kExtentBody = 2336;

// The host's mounted-disc callbacks and the plugin's disc request
// provider with its owner, atomic: other threads read them.
struct DiscHooks {
    std::atomic<const char *(*)(void)> mounted_path{nullptr};
    std::atomic<int (*)(void)> mounted_index{nullptr};
    std::atomic<int (*)(int *)> request_provider{nullptr};
    // The plugin that was being activated when the provider was set; it is made the current plugin
    // again while the provider runs.
    std::atomic<const ModResolution::Plugin *> request_owner{nullptr};
};
constinit DiscHooks s_disc;

// Copies the part of [at, at + size) that falls in the sector's span
// [first, first + length) of the same space.
void copy_clipped(uint8_t *buf, uint64_t first, uint32_t length, uint64_t at, const uint8_t *bytes, size_t size) {
    // For a user sector at 4096 and 200 bytes laid at 4000, from is 4096 and to is 4200, so 104
    // bytes go to the start of buf, taken from offset 96 of the source.
    const uint64_t end = first + length;
    const uint64_t from = std::max(first, at);
    const uint64_t to = std::min(end, at + size);
    // Needed before the subtraction below: without an overlap, to - from would wrap to a huge
    // length.
    if (from >= to) return;
    std::memcpy(buf + (from - first), bytes + (from - at), static_cast<size_t>(to - from));
}

// What the patcher lays over a sector: a plan's disc writes and overlays
// with their sector indexes, and the directory patches of plugin file
// replacements.
struct PatchSet {
    // Holds references alone, so the plan, the indexes and the patch list must outlive the set. It
    // lets the same patcher serve both the committed plan and one that is still being checked.
    const ModResolution &plan;
    const SectorIndex &raw_writes, &user_writes, &raw_overlays, &user_overlays;
    const std::vector<DirectoryPatch> &directory_patches;
};

PatchSet committed_set(const RuntimeMods &mods) {
    return {mods.committed,    mods.raw_writes,    mods.user_writes,
            mods.raw_overlays, mods.user_overlays, mods.directory_patches};
}

// The guard that failed: the plan's write and the byte offset in the
// sector of its space.
struct GuardFailure {
    // An index into plan.writes, from which check_disc_write_guards finds the package and feature
    // to name.
    uint64_t write = 0;
    size_t at = 0;
};

// One pass of the patcher over a sector of the pass's space; false with
// the failing guard (the plan is then rejected).
bool patch_pass(const PatchSet &set, bool raw, uint32_t lba, uint8_t *buf, uint32_t length, GuardFailure &failure) {
    // Raw and user data are separate flat address spaces, sector number times sector size, widened
    // to 64 bits before multiplying. User sector 16 covers 32768 up to 34816.
    const uint64_t first = static_cast<uint64_t>(lba) * length;
    const uint64_t end = first + length;
    // Directory patches carry no guard and go in before the guards are compared, so a user-data
    // write touching the same directory bytes must expect the patched ones.
    if (!raw)
        for (const DirectoryPatch &d : set.directory_patches)
            copy_clipped(buf, first, length, d.offset, d.bytes.data(), d.bytes.size());
    const ModPatchTarget kind = raw ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;
    const SectorIndex &writes = raw ? set.raw_writes : set.user_writes;
    const auto w = writes.find(lba);
    if (w != writes.end()) {
        // Passes a write whose guarded bytes lie wholly in this sector, which keeps the comparison
        // below within buf.
        auto fits = [&](const ModResolution::Write &write) {
            return write.target == kind && write.address >= first && write.address + write.expected.size() <= end;
        };
        // Every guard is compared before a single write is applied. In one merged loop, an earlier
        // write could change bytes that a later write's guard expects and make a valid plan fail.
        for (uint64_t i : w->second) {
            const ModResolution::Write &write = set.plan.writes[i];
            if (!fits(write)) continue;
            const size_t at = static_cast<size_t>(write.address - first);
            if (std::memcmp(buf + at, write.expected.data(), write.expected.size()) != 0) {
                failure = {i, at};
                return false;
            }
        }
        // Applies in plan order, so where two writes overlap the later one in the plan wins.
        for (uint64_t i : w->second) {
            const ModResolution::Write &write = set.plan.writes[i];
            if (!fits(write)) continue;
            const size_t at = static_cast<size_t>(write.address - first);
            if (write.fields.empty()) {
                std::memcpy(buf + at, write.replace.data(), write.replace.size());
            } else {
                // A write with fields touches just those pieces and leaves the bytes between them
                // as they are, including changes made by other writes.
                for (const ModResolution::Write::Field &f : write.fields)
                    std::memcpy(buf + at + f.offset, f.bytes.data(), f.bytes.size());
            }
        }
    }
    // Overlays have no guard and come after the writes, so they cover whatever the writes left in
    // the same bytes.
    const SectorIndex &overlays = raw ? set.raw_overlays : set.user_overlays;
    const auto o = overlays.find(lba);
    if (o != overlays.end())
        for (uint64_t j : o->second) {
            // index_plan files every overlay that is not raw under the user index, so the target
            // is tested again here.
            const ModResolution::Overlay &overlay = set.plan.overlays[j];
            if (overlay.target == kind)
                copy_clipped(buf, first, length, overlay.offset, overlay.data.data(), overlay.data.size());
        }
    return true;
}

// Both passes over a sector as read (raw: 2352 bytes, else 2048 user-data
// bytes): a raw Form 1 sector gets the raw pass and then the user pass over
// its user data, which so sees the raw pass's changes. buf is left part
// patched when a guard fails.
bool patch_sector(const PatchSet &set, uint32_t lba, bool raw, uint8_t *buf, uint32_t length, GuardFailure &failure) {
    // The raw pass has to run first: the mode and submode bytes tested next, and the guards of the
    // user pass, are taken from what it left.
    if (!patch_pass(set, raw, lba, buf, length, failure)) return false;
    // Byte 15 is the sector mode and bit 0x20 of byte 18 marks Form 2. The user data of a Form 1
    // sector starts at 24, so 2072 bytes are the least that hold it. A Mode 1 sector gets no user
    // pass here.
    const bool form1 = raw && length >= 2072 && buf[15] == 2 && (buf[18] & 0x20) == 0;
    return !form1 || patch_pass(set, false, lba, buf + 24, 2048, failure);
}

// Sector indexes of a plan's disc writes and overlays, in plan order so
// each sector's list ascends.
void index_plan(const ModResolution &plan, SectorIndex &raw_writes, SectorIndex &user_writes,
                SectorIndex &raw_overlays, SectorIndex &user_overlays) {
    raw_writes.clear(), user_writes.clear(), raw_overlays.clear(), user_overlays.clear();
    for (uint64_t i = 0; i < plan.writes.size(); i++) {
        // A write is filed under the one sector holding its first byte: user address 33000 goes to
        // sector 33000 / 2048 = 16.
        const ModResolution::Write &w = plan.writes[i];
        if (w.target == ModPatchTarget::disc_raw)
            raw_writes[static_cast<uint32_t>(w.address / 2352)].push_back(i);
        else if (w.target == ModPatchTarget::disc_user)
            user_writes[static_cast<uint32_t>(w.address / 2048)].push_back(i);
    }
    for (uint64_t j = 0; j < plan.overlays.size(); j++) {
        const ModResolution::Overlay &o = plan.overlays[j];
        // Empty data would make the last-byte calculation below step back before the offset, and
        // wrap for an overlay at offset 0.
        if (o.data.empty()) continue;
        const bool raw = o.target == ModPatchTarget::disc_raw;
        const uint64_t size = raw ? 2352 : 2048;
        SectorIndex &index = raw ? raw_overlays : user_overlays;
        // The last sector is included, so an overlay spanning several is listed under each. 200
        // user bytes at 4000 end at 4199, giving sectors 1 and 2, and copy_clipped takes each
        // one's share.
        const uint64_t last = (o.offset + o.data.size() - 1) / size;
        for (uint64_t lba = o.offset / size; lba <= last; lba++) index[static_cast<uint32_t>(lba)].push_back(j);
    }
}

bool plan_touches_disc(const RuntimeMods &mods) {
    return !mods.raw_writes.empty() || !mods.user_writes.empty() || !mods.raw_overlays.empty() ||
           !mods.user_overlays.empty() || !mods.directory_patches.empty();
}

// Testing lba - first_lba against the count avoids first_lba + sector_count, which could wrap. The
// pointer goes into disc_extents and holds while that vector is unchanged.
const DiscExtent *extent_holding(const RuntimeMods &mods, uint32_t lba) {
    for (const DiscExtent &e : mods.disc_extents)
        if (lba >= e.first_lba && lba - e.first_lba < e.sector_count) return &e;
    return nullptr;
}

const AudioTrack *track_holding(const RuntimeMods &mods, uint32_t lba) {
    for (const AudioTrack &t : mods.audio_tracks)
        if (lba >= t.first_lba && lba - t.first_lba < t.sector_count) return &t;
    return nullptr;
}

// Puts the tens in the high four bits: 59 becomes 0x59. Meant for values below 100, which the
// seconds and frames of a disc address keep to.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// An extent_start of 0 stands for no extents, since the seam reports their absence with the same
// value.
bool extents_served(const RuntimeMods &mods) {
    return mods.disc_patching_enabled && !mods.disc_extents.empty() && mods.extent_start != 0;
}

bool audio_served(const RuntimeMods &mods) { return mods.disc_patching_enabled && !mods.audio_tracks.empty(); }

// A negative length becomes 0, which the patcher refuses; a plain cast would turn it into a very
// large one.
uint32_t seam_patch_length(int length) { return length > 0 ? static_cast<uint32_t>(length) : 0; }
void seam_patch(uint32_t lba, int raw, uint8_t *data, int length) {
    mod_runtime_patch_disc_sector(lba, raw, data, seam_patch_length(length));
}
// Filled by position, so the order must follow CdromDiscContentSeam. Its address also serves as
// the mark by which reset_disc_callbacks recognises its own seam.
const CdromDiscContentSeam kDiscSeam = {mod_runtime_disc_extent_start, mod_runtime_disc_sector_count,
                                        mod_runtime_read_disc_extent,  seam_patch,
                                        mod_runtime_cdda_track_count,  mod_runtime_cdda_track_start,
                                        mod_runtime_read_cdda_sector};

// ISO 9660 stores these numbers in both byte orders, little-endian first. Reading byte by byte
// works at the unaligned offsets 2 and 10 of a directory record.
uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The cast matters because toupper is undefined for the negative values a signed char can hold.
std::string upper(std::string text) {
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// The patcher proper: up to two passes on a copy, handed back only when
// every guard held.
void patch_committed_disc_sector(RuntimeMods &mods, uint32_t lba, bool raw, uint8_t *buf, uint32_t length) {
    // Once a plan is rejected, every later sector leaves here untouched, as does one that no patch
    // of the plan could concern.
    if (!mods.initialised || mods.disc_plan_rejected || !buf || length == 0 || !plan_touches_disc(mods)) return;
    uint8_t stack[2352];
    std::vector<uint8_t> heap;
    uint8_t *copy = stack;
    // A full raw sector fits the stack buffer, so the heap is used just for longer reads.
    if (length > sizeof stack) {
        heap.resize(length);
        copy = heap.data();
    }
    std::memcpy(copy, buf, length);
    GuardFailure failure;
    if (!patch_sector(committed_set(mods), lba, raw, copy, length, failure)) {
        std::fprintf(stderr,
                     "quorvalen: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc "
                     "overlay disabled)\n",
                     mods.committed.fingerprint.c_str(), lba, failure.at);
        // One failed guard turns off the patches for the whole disc, not merely for this sector.
        // The current buf has not been written to, so it still holds what was read.
        mods.disc_plan_rejected = true;
        return;
    }
    std::memcpy(buf, copy, length);
}

// Must run again whenever the committed plan changes: the indexes hold positions in its write and
// overlay lists, which would otherwise point at other entries or past the end.
void index_committed_disc_plan(RuntimeMods &mods) {
    index_plan(mods.committed, mods.raw_writes, mods.user_writes, mods.raw_overlays, mods.user_overlays);
}

// Every sector a disc write guards, read from the image both ways the drive
// reads it and put through the read side's patcher: cooked (the user pass
// alone) and raw (the raw pass, then in a Form 1 sector the user pass over
// what it left). Plugins' directory patches come later, at activation.
bool check_disc_write_guards(const fs::path &image, const ModResolution &plan, std::string *error) {
    if (image.empty()) return true;
    // Local indexes, so checking a plan leaves the committed one and its rejection flag alone.
    SectorIndex raw_writes, user_writes, raw_overlays, user_overlays;
    index_plan(plan, raw_writes, user_writes, raw_overlays, user_overlays);
    // A named object because the set keeps a reference to it; a temporary would be gone before the
    // first sector is patched.
    const std::vector<DirectoryPatch> no_directory_patches;
    const PatchSet set{plan, raw_writes, user_writes, raw_overlays, user_overlays, no_directory_patches};
    // Merges both kinds of writes, so a sector written in both spaces is checked once, in
    // ascending order. Overlays add no sectors, having no guard to check.
    std::set<uint32_t> sectors;
    for (const auto &[lba, list] : raw_writes) sectors.insert(lba);
    for (const auto &[lba, list] : user_writes) sectors.insert(lba);
    // A plan without disc writes passes without the image being opened.
    if (sectors.empty()) return true;
    PS1::ISOReader reader;
    if (!reader.Open(image.string())) {
        if (error) *error = reader.GetLastError();
        return false;
    }
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    for (uint32_t lba : sectors) {
        // One past the stock disc lies in sectors plugins add at session
        // start.
        if (lba >= reader.GetSectorCount()) continue;
        uint8_t sector[2352];
        GuardFailure failure;
        bool held = true;
        // The cooked read is checked without the raw pass, so a user write whose guard holds only
        // after a raw write has changed the bytes fails here.
        if (user_writes.count(lba)) {
            if (!reader.ReadSector(lba, sector))
                return fail("cannot read sector " + std::to_string(lba) + " of " + image.string() +
                            " to check a disc write");
            held = patch_sector(set, lba, false, sector, 2048, failure);
        }
        // Testing held first keeps the cooked check's failure from being overwritten. If the image
        // gives no raw sector, that is an error just when a raw write needs one; for user writes
        // the cooked check is enough.
        if (held && reader.ReadRawSector(lba, sector)) {
            held = patch_sector(set, lba, true, sector, 2352, failure);
        } else if (held && raw_writes.count(lba)) {
            return fail("cannot read raw sector " + std::to_string(lba) + " of " + image.string() +
                        " to check a disc write");
        }
        if (!held) {
            const ModResolution::Write &w = plan.writes[failure.write];
            return fail(w.package + "/" + w.feature + ": disc write does not match the disc at LBA " +
                        std::to_string(lba) + "+" + std::to_string(failure.at) + " (expected-byte guard failed)");
        }
    }
    return true;
}

void reset_disc_callbacks() {
    s_disc.mounted_path.store(nullptr, std::memory_order_release);
    s_disc.mounted_index.store(nullptr, std::memory_order_release);
    reset_disc_request_provider();
    // Unhooks the drive just when the seam is this one, so a seam that other code has set stays in
    // place.
    if (cdrom_disc_content_seam() == &kDiscSeam) cdrom_disc_content_seam_set(nullptr);
}

// A later request that finds the provider null returns before it looks at the owner.
void reset_disc_request_provider() {
    s_disc.request_provider.store(nullptr, std::memory_order_release);
    s_disc.request_owner.store(nullptr, std::memory_order_release);
}

// Tries three sources in turn: an appended extent, the raw sector, then the cooked one. It does
// not look at disc_patching_enabled, so lookups see the patched disc even where the drive's own
// reads are not patched.
bool read_effective_user_sector(PS1::ISOReader &reader, uint32_t lba, uint8_t dst[2048]) {
    RuntimeMods &mods = state();
    if (const DiscExtent *e = extent_holding(mods, lba)) {
        std::memcpy(dst, e->bodies + static_cast<size_t>(lba - e->first_lba) * kExtentBody + 8, 2048);
        patch_committed_disc_sector(mods, lba, false, dst, 2048);
        // The flag may also stem from an earlier sector: once the plan is rejected, each read
        // through here fails.
        return !mods.disc_plan_rejected;
    }
    uint8_t raw[2352];
    if (reader.ReadRawSector(lba, raw)) {
        const uint8_t mode = raw[15];
        // A sector of another mode, or a Form 2 one, has no 2048-byte user data area to return, so
        // it fails.
        if ((mode != 1 && mode != 2) || (mode == 2 && (raw[18] & 0x20) != 0)) return false;
        patch_committed_disc_sector(mods, lba, true, raw, sizeof raw);
        // In Mode 2 the user data follows 12 sync, 4 header and 8 subheader bytes; Mode 1 has no
        // subheader, so it starts at 16.
        if (mode == 2) {
            std::memcpy(dst, raw + 24, 2048);
        } else {
            std::memcpy(dst, raw + 16, 2048);
            // patch_sector adds the user pass for Mode 2 Form 1 alone, so a Mode 1 sector gets it
            // here, on the data the raw pass left.
            patch_committed_disc_sector(mods, lba, false, dst, 2048);
        }
        return !mods.disc_plan_rejected;
    }
    if (!reader.ReadSector(lba, dst)) return false;
    // With no raw bytes at hand, just the user-space patches can be applied.
    patch_committed_disc_sector(mods, lba, false, dst, 2048);
    return !mods.disc_plan_rejected;
}

bool find_effective_file(PS1::ISOReader &reader, const std::string &path, uint32_t &lba, uint32_t &size,
                         bool &is_directory, uint64_t *record_offset) {
    uint8_t sector[2048];
    // Sector 16 holds the primary volume descriptor, type 1 with the mark "CD001"; anything else
    // means there is no file system to walk.
    if (!read_effective_user_sector(reader, 16, sector) || sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5) != 0)
        return false;
    // The root's directory record sits at byte 156 of the descriptor, with the first sector at +2
    // and the size in bytes at +10, as in every other directory record.
    uint32_t cur_lba = le32(sector + 156 + 2), cur_size = le32(sector + 156 + 10);
    bool cur_dir = true;
    // Where the record lies in the user-data space, 32768 + 156 = 32924 for the root. An empty
    // path gives the root back with this offset.
    uint64_t cur_record = 16ull * 2048 + 156;
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        // Both slashes separate, and empty parts are dropped, so "\\A//B" gives A and B.
        if (c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    for (const std::string &component : parts) {
        // A path that goes on below a plain file is not found.
        if (!cur_dir) return false;
        const std::string want = upper(component);
        // The upper limit keeps the rounding below within 32 bits: 0xFFFFF800 + 2047 is exactly
        // 0xFFFFFFFF.
        if (cur_size == 0 || cur_size > 0xFFFFF800u) return false;
        const uint32_t sectors = (cur_size + 2047) / 2048;
        bool found = false;
        for (uint32_t s = 0; s < sectors && !found; s++) {
            if (!read_effective_user_sector(reader, cur_lba + s, sector)) return false;
            for (uint32_t at = 0; at < 2048;) {
                const uint32_t len = sector[at];
                // A zero length marks the end of the records in this sector, as records do not
                // cross sectors; the search goes on with the next one.
                if (len == 0) break;
                // The order of the tests counts: the name length at +32 is read after the record
                // is known to fit the sector. A length above 33 also guarantees that the loop
                // moves forward.
                if (len <= 33 || at + len > 2048 || len < 33u + sector[at + 32]) return false;
                const uint32_t name_len = sector[at + 32];
                const char *name = reinterpret_cast<const char *>(sector + at + 33);
                // One-byte names 0 and 1 are the directory's entries for itself and its parent, so
                // they are passed over.
                if (!(name_len == 1 && (name[0] == 0 || name[0] == 1))) {
                    std::string n(name, name_len);
                    // Drops the version suffix, so "GAME.BIN;1" on the disc matches "game.bin" in
                    // the path.
                    if (const size_t semi = n.find(';'); semi != std::string::npos) n.resize(semi);
                    if (upper(n) == want) {
                        // Has to come before cur_lba is replaced on the next line, since it needs
                        // the directory's sector and not the found file's.
                        cur_record = static_cast<uint64_t>(cur_lba + s) * 2048 + at;
                        cur_lba = le32(sector + at + 2);
                        cur_size = le32(sector + at + 10);
                        cur_dir = (sector[at + 25] & 0x02) != 0;
                        found = true;
                        break;
                    }
                }
                at += len;
            }
        }
        if (!found) return false;
    }
    // The outputs are written once the whole path has been found; on failure the caller's values
    // stay as they were.
    lba = cur_lba;
    size = cur_size;
    is_directory = cur_dir;
    if (record_offset) *record_offset = cur_record;
    return true;
}

fs::path mounted_disc_path(const RuntimeMods &mods) {
    const auto resolver = s_disc.mounted_path.load(std::memory_order_acquire);
    // With no resolver from the host, the derived disc is preferred to the stock one.
    if (!resolver) return !mods.derived_disc_path.empty() ? mods.derived_disc_path : mods.stock_disc_path;
    const char *text = resolver();
    // A null or empty answer means that nothing is mounted, and is not replaced by the stock disc.
    if (!text || !*text) return {};
    const fs::path mounted(text);
    if (!mods.derived_disc_path.empty()) {
        std::error_code ec;
        // Compares the files themselves, so a different spelling of the stock path still leads to
        // the derived disc. When the comparison fails, the mounted path is returned as it is.
        if (fs::equivalent(mounted, mods.stock_disc_path, ec) && !ec) return mods.derived_disc_path;
    }
    return mounted;
}

} // namespace QuorvalenV4::modrt

using namespace QuorvalenV4;
using namespace QuorvalenV4::modrt;

extern "C" {

void mod_runtime_enable_disc_patches(void) {
    state().disc_patching_enabled = true;
    cdrom_disc_content_seam_set(&kDiscSeam);
}

int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t *out, uint32_t capacity) {
    const RuntimeMods &mods = state();
    // The buffer must hold the full form asked for. A 0 tells the drive that this sector is not an
    // appended one.
    if (!out || capacity < (raw ? 2352u : 2048u) || !extents_served(mods)) return 0;
    const DiscExtent *e = extent_holding(mods, lba);
    if (!e) return 0;
    const uint8_t *body = e->bodies + static_cast<size_t>(lba - e->first_lba) * kExtentBody;
    if (!raw) {
        std::memcpy(out, body + 8, 2048);
        return 1;
    }
    // The extent stores no sync or header, so those 16 bytes are rebuilt here in front of the
    // body.
    std::memcpy(out, PS1::kSync, sizeof PS1::kSync);
    // Disc time starts 150 frames before LBA 0, with 75 frames to a second and 4500 to a minute.
    // LBA 10000 becomes 10150, that is 2 minutes, 15 seconds and 25 frames, stored as 02 15 25 in
    // BCD.
    const uint32_t at = lba + 150;
    out[12] = bcd(at / 4500);
    out[13] = bcd(at / 75 % 60);
    out[14] = bcd(at % 75);
    // Mode 2, which the subheader at the start of each body belongs to; patch_sector reads this
    // byte to choose the user pass.
    out[15] = 2;
    std::memcpy(out + 16, body, kExtentBody);
    return 1;
}

void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t *buf, uint32_t len) {
    RuntimeMods &mods = state();
    if (mods.disc_patching_enabled) patch_committed_disc_sector(mods, lba, raw != 0, buf, len);
}

uint32_t mod_runtime_disc_extent_start(void) {
    const RuntimeMods &mods = state();
    return mods.disc_patching_enabled && !mods.disc_extents.empty() ? mods.extent_start : 0;
}

uint32_t mod_runtime_disc_sector_count(uint32_t stock_count) {
    const RuntimeMods &mods = state();
    if (!extents_served(mods)) return stock_count;
    // Takes the end of the last extent as the end of the disc, which relies on the list being in
    // ascending order.
    const DiscExtent &last = mods.disc_extents.back();
    return std::max(stock_count, last.first_lba + last.sector_count);
}

int mod_runtime_cdda_track_count(void) {
    const RuntimeMods &mods = state();
    // One more than the audio tracks, for the data track in front of them: three audio tracks give
    // 4.
    return audio_served(mods) ? static_cast<int>(mods.audio_tracks.size()) + 1 : 0;
}

uint32_t mod_runtime_cdda_track_start(int index) {
    const RuntimeMods &mods = state();
    if (!audio_served(mods)) return 0;
    const int n = static_cast<int>(mods.audio_tracks.size());
    // Index 0 gives the sector after the last audio track. The audio tracks themselves start at
    // index 2, and index 1 falls through to 0.
    if (index == 0) return mods.audio_tracks.back().first_lba + mods.audio_tracks.back().sector_count;
    if (index >= 2 && index <= n + 1) return mods.audio_tracks[static_cast<size_t>(index - 2)].first_lba;
    return 0;
}

int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t *dst, uint32_t capacity, uint32_t *source) {
    const RuntimeMods &mods = state();
    if (capacity < 2352 || !dst || !source || !audio_served(mods)) return 0;
    const AudioTrack *t = track_holding(mods, lba);
    if (!t) return 0;
    // Result 1 means that the samples are in dst and *source is untouched. Otherwise the result is
    // 2, dst is untouched and the caller reads the sector named in *source.
    if (t->sectors) {
        std::memcpy(dst, t->sectors + static_cast<size_t>(lba - t->first_lba) * 2352, 2352);
        return 1;
    }
    *source = t->source_lba + (lba - t->first_lba);
    return 2;
}

void mod_runtime_set_mounted_disc_resolver(const char *(*path)(void), int (*index)(void)) {
    s_disc.mounted_path.store(path, std::memory_order_release);
    s_disc.mounted_index.store(index, std::memory_order_release);
}

int psx_mod_mounted_disc(void) {
    const auto index = s_disc.mounted_index.load(std::memory_order_acquire);
    // Disc 0 when the host has installed no index callback.
    return index ? index() : 0;
}

void psx_mod_set_disc_request_provider(int (*provider)(int *out)) {
    // Null removes the provider at any time, without the activation checks below.
    if (!provider) {
        reset_disc_request_provider();
        return;
    }
    // A provider is taken just while a plugin is being activated and no netplay is involved. A
    // refused call changes nothing, so an earlier provider stays.
    const RuntimeMods &mods = state();
    if (!mods.initialised || !mods.committed.ok || !mods.activating || !mods.current_plugin ||
        mods.own_features_netplay || psx_netplay_active())
        return;
    s_disc.request_provider.store(provider, std::memory_order_release);
    s_disc.request_owner.store(mods.current_plugin, std::memory_order_release);
}

int mod_runtime_disc_request(int *out) {
    if (!out) return 0;
    *out = 0;
    const auto provider = s_disc.request_provider.load(std::memory_order_acquire);
    RuntimeMods &mods = state();
    // Checked again at each request because netplay may have started after the provider was
    // accepted, and the game may not be running yet. *out is already 0 by then, so a refusal
    // leaves a defined value.
    if (!provider || !mods.initialised || !mods.committed.ok || mods.own_features_netplay || psx_netplay_active() ||
        !fntrace_is_game_started())
        return 0;
    // The provider may run in the middle of another plugin's call, so that call's context is saved
    // and put back afterwards.
    FunctionEntryContext saved;
    mod_runtime_function_entry_context_save(&saved);
    // Makes the owner the current plugin, so option and resource lookups made by the provider
    // refer to its feature. There is no guest CPU at this point, hence the null.
    mods.current_plugin = s_disc.request_owner.load(std::memory_order_acquire);
    mods.current_cpu = nullptr;
    mods.plugin_finished = false;
    int result = 0;
    // The context must also be restored when the provider throws, or later calls would run as the
    // wrong plugin; the exception then goes on to the caller.
    try {
        result = provider(out);
    } catch (...) {
        mod_runtime_function_entry_context_restore(&saved);
        throw;
    }
    mod_runtime_function_entry_context_restore(&saved);
    return result;
}

} // extern "C"
