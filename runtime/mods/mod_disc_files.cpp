// Disc files for plugins and the resident packs: whole files read through
// the effective disc, and during plugin activation only, files replaced by
// new bytes, data extents appended from a resource, and CD-audio tracks
// from a resource or the disc's own audio. What plugins add lives in the
// runtime record until the next activation empties it; resource-backed
// additions point into the committed plan's bytes.
#include "mods/mod_disc.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "mods/mod_runtime_state.h"

namespace QuorvalenV4 {

namespace {

using modrt::RuntimeMods;

// Reads whole files through the effective disc and, while a plugin is activating, extends that
// disc with data extents, directory patches and audio tracks. Reads start from the mounted image
// and take their reader from a per-thread session, which keeps one image open across nested
// scopes. Additions look at the activation image instead and append to lists in the shared runtime
// record. Each new entry starts where the last one in its list ends, so the order of calls decides
// the LBAs. Failures come back as 0, and exceptions raised while working on the disc are turned
// into that same result.
constexpr uint32_t kMaxFileBytes = 737280000u; // 360000 sectors of 2048 bytes
constexpr uint32_t kDataEnd = 449850;          // first free LBA after the last extent, at most
constexpr uint32_t kAudioEnd = 449849;
constexpr uint32_t kMaxAudioTracks = 98;
constexpr uint32_t kMaxImageTracks = 98;
// A raw 2352-byte sector without its 12 sync and 4 header bytes: 8 subheader bytes, 2048 of data,
// 4 of EDC and 276 of ECC.
constexpr uint32_t kExtentBody = 2336;

// The CD-ROM EDC: reflected polynomial 0xD8018001, initial value 0, no
// final inversion.
uint32_t cd_edc(const uint8_t *data, size_t length) {
    // Built once, on the first call, and only read afterwards.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t r = i;
            // Eight single-bit steps per entry. For i = 0x80 seven plain shifts bring r to 1, and
            // the eighth leaves 0xD8018001.
            for (int b = 0; b < 8; b++) r = (r >> 1) ^ ((r & 1) ? 0xD8018001u : 0);
            t[i] = r;
        }
        return t;
    }();
    uint32_t edc = 0;
    for (size_t i = 0; i < length; i++) edc = (edc >> 8) ^ table[(edc ^ data[i]) & 0xFF];
    return edc;
}

// ISO 9660 stores such numbers twice, little-endian and then big-endian. For v = 0x00012345 the
// eight bytes are 45 23 01 00 00 01 23 45.
void put_both_orders(uint8_t *out, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        out[i] = static_cast<uint8_t>(v >> (8 * i));
        out[7 - i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// The image the activation-time services work on: the derived disc when
// the plan built one, else the stock disc.
bool open_activation_disc(const RuntimeMods &mods, PS1::ISOReader &reader) {
    const std::filesystem::path &path = !mods.derived_disc_path.empty() ? mods.derived_disc_path : mods.stock_disc_path;
    return !path.empty() && reader.Open(path.string());
}

// Extents are packed without gaps, so the last one alone gives the next free sector. image_sectors
// counts only while the list is empty.
uint32_t first_free_lba(const RuntimeMods &mods, uint32_t image_sectors) {
    if (mods.disc_extents.empty()) return image_sectors;
    const modrt::DiscExtent &last = mods.disc_extents.back();
    return last.first_lba + last.sector_count;
}

// A file on the mounted disc: its extent through the effective disc.
bool lookup_file(const std::string &path, PS1::ISOReader &own, PS1::ISOReader *&reader, uint32_t &lba,
                 uint32_t &size) {
    const std::filesystem::path mounted = modrt::mounted_disc_path(modrt::state());
    if (mounted.empty()) return false;
    // The reader may be own itself, so the caller must keep own alive for as long as it uses
    // reader.
    reader = mod_disc_read_reader(mounted.string(), own);
    bool dir = false;
    // Directories, empty files and files above the size limit are all reported as not found.
    return reader && modrt::find_effective_file(*reader, path, lba, size, dir, nullptr) && !dir && size >= 1 &&
           size <= kMaxFileBytes;
}

// One audio track appended after the existing ones (LBA 150 onwards).
bool append_audio_track(RuntimeMods &mods, uint32_t sectors, uint32_t source_lba, const uint8_t *data,
                        uint32_t &start) {
    if (!mods.activating || sectors == 0 || mods.audio_tracks.size() >= kMaxAudioTracks) return false;
    // Tracks follow each other directly: a first track of 1000 sectors takes LBA 150 to 1149, and
    // the second starts at 1150.
    const uint32_t first =
        mods.audio_tracks.empty() ? 150 : mods.audio_tracks.back().first_lba + mods.audio_tracks.back().sector_count;
    // Added in 64 bits, because a huge sector count could wrap a 32-bit sum and pass the check.
    if (static_cast<uint64_t>(first) + sectors > kAudioEnd) return false;
    // A null data pointer marks a track taken from the disc at source_lba; resource tracks carry a
    // pointer and a source_lba of 0.
    mods.audio_tracks.push_back({first, sectors, source_lba, data});
    start = first;
    return true;
}

// Track numbers start at 1. The track's length is worked out from the image, so the caller gets it
// back in count.
bool append_disc_audio_track(RuntimeMods &mods, uint32_t track, uint32_t &start, uint32_t &count) {
    if (!mods.activating) return false;
    PS1::ISOReader reader;
    if (!open_activation_disc(mods, reader)) return false;
    const uint32_t tracks = static_cast<uint32_t>(reader.TrackCount());
    if (track < 1 || track > tracks || !reader.TrackIsAudio(static_cast<int>(track))) return false;
    const uint32_t first = reader.TrackStartLBA(static_cast<int>(track));
    // Stops at the next track's pregap, so that gap is not copied along. The last track has no
    // successor and runs to the end of the image.
    const uint32_t end = track < tracks ? reader.TrackPregapLBA(static_cast<int>(track) + 1) : reader.GetSectorCount();
    if (end <= first) return false;
    count = end - first;
    return append_audio_track(mods, count, first, nullptr, start);
}

} // namespace

// Each thread has its own session state, so a cached reader is not shared between threads.
ModDiscReadSessionState &mod_disc_read_session_state() {
    thread_local ModDiscReadSessionState s;
    return s;
}

ModDiscReadSession::ModDiscReadSession() { mod_disc_read_session_state().depth++; }

// Only the end of the outermost session on this thread closes the cached reader; inner sessions
// just lower the depth.
ModDiscReadSession::~ModDiscReadSession() {
    ModDiscReadSessionState &s = mod_disc_read_session_state();
    if (--s.depth > 0) return;
    s.depth = 0;
    s.reader.reset();
    s.path.clear();
}

// Returns a borrowed pointer, or null if the image can't be opened. A session's reader stays valid
// until the outermost session ends or a different image is asked for on the same thread.
PS1::ISOReader *mod_disc_read_reader(const std::string &image, PS1::ISOReader &fallback) {
    ModDiscReadSessionState &s = mod_disc_read_session_state();
    if (s.depth <= 0) return fallback.Open(image) ? &fallback : nullptr;
    if (s.reader && s.path == image) return s.reader.get();
    // The old image is dropped before the new one is opened, and the path is stored only after a
    // successful open, so a failed open leaves nothing cached under a wrong name.
    s.reader.reset();
    s.path.clear();
    auto reader = std::make_unique<PS1::ISOReader>();
    if (!reader->Open(image)) return nullptr;
    s.reader = std::move(reader);
    s.path = image;
    return s.reader.get();
}

// Hands back whole sectors: a file of 2049 bytes gives size = 2049 but 4096 bytes in the vector. A
// max_size of 0 sets no limit beyond the general one. error is written only on failure.
int mod_runtime_read_disc_file_sectors(const std::string &path, uint32_t max_size, std::vector<uint8_t> &bytes,
                                       uint32_t &lba, uint32_t &size, std::string *error) {
    bytes.clear();
    lba = size = 0;
    std::string why;
    try {
        const std::filesystem::path mounted = modrt::mounted_disc_path(modrt::state());
        PS1::ISOReader own;
        PS1::ISOReader *reader = nullptr;
        uint32_t first = 0, length = 0;
        bool dir = false;
        if (mounted.empty()) {
            why = "no disc mounted";
        } else if (!(reader = mod_disc_read_reader(mounted.string(), own))) {
            why = "cannot open disc";
        } else if (!modrt::find_effective_file(*reader, path, first, length, dir, nullptr) || dir) {
            why = "not found on the disc";
        } else if (length == 0 || length > kMaxFileBytes || (max_size != 0 && length > max_size)) {
            why = "unsupported size " + std::to_string(length);
        } else {
            const uint32_t sectors = (length + 2047) / 2048;
            bytes.resize(static_cast<size_t>(sectors) * 2048);
            // The first unreadable sector fills in why, which also ends the loop.
            for (uint32_t s = 0; s < sectors && why.empty(); s++)
                if (!modrt::read_effective_user_sector(*reader, first + s, bytes.data() + static_cast<size_t>(s) * 2048))
                    why = "unreadable sector " + std::to_string(first + s);
            if (why.empty()) {
                lba = first;
                size = length;
                return 1;
            }
        }
    } catch (const std::exception &e) {
        why = e.what();
    }
    // Reached by every failure, including exceptions, so a partly filled buffer is not handed out.
    bytes.clear();
    lba = size = 0;
    if (error) *error = path + ": " + why;
    return 0;
}

} // namespace QuorvalenV4

using namespace QuorvalenV4;
using QuorvalenV4::modrt::RuntimeMods;

extern "C" {

// A null dst with capacity 0 asks for the size only. If a read fails midway, dst may already hold
// the first sectors while *size is still 0.
int psx_mod_read_disc_file(const char *path, void *dst, uint32_t capacity, uint32_t *size) {
    if (!size) return 0;
    *size = 0;
    if (!path || !*path || (!dst && capacity != 0)) return 0;
    try {
        PS1::ISOReader own;
        PS1::ISOReader *reader = nullptr;
        uint32_t lba = 0, length = 0;
        if (!lookup_file(path, own, reader, lba, length)) return 0;
        if (!dst) return *size = length, 1;
        // A buffer that is too small gets no partial data, and *size stays 0; the size query is
        // the way to learn the length.
        if (capacity < length) return 0;
        uint8_t sector[2048];
        auto *out = static_cast<uint8_t *>(dst);
        // A long read keeps the host's watchdog told: before every 2 MiB
        // and once at the end.
        constexpr uint32_t kKeepAliveBytes = 2u << 20;
        // Sectors go through a local buffer because the last one may be partial: at length 2050
        // the second pass copies 2 bytes, not 2048.
        for (uint32_t done = 0; done < length; done += 2048) {
            if (done % kKeepAliveBytes == 0) modrt::keep_alive();
            if (!modrt::read_effective_user_sector(*reader, lba + done / 2048, sector)) return 0;
            std::memcpy(out + done, sector, std::min<uint32_t>(2048, length - done));
        }
        modrt::keep_alive();
        *size = length;
        return 1;
    } catch (...) {
        return 0;
    }
}

int psx_mod_disc_file_extent(const char *path, uint32_t *lba, uint32_t *size) {
    if (!lba || !size) return 0;
    *lba = *size = 0;
    if (!path || !*path) return 0;
    try {
        PS1::ISOReader own;
        PS1::ISOReader *reader = nullptr;
        uint32_t first = 0, length = 0;
        if (!lookup_file(path, own, reader, first, length)) return 0;
        *lba = first;
        *size = length;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Finds a resource of the plugin now running, matched by package, feature and id. The bytes belong
// to the committed plan and must not be freed or written.
int psx_mod_current_resource_bytes(const char *resource_id, const void **data, uint64_t *size) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (!data || !size || !resource_id || !*resource_id) return 0;
    const RuntimeMods &mods = modrt::state();
    const ModResolution::Plugin *plugin = mods.current_plugin;
    if (!mods.initialised || !mods.committed.ok || !plugin) return 0;
    for (const ModResolution::Resource &r : mods.committed.resources)
        if (r.package == plugin->package && r.feature == plugin->feature && r.id == resource_id && r.data) {
            *data = r.data->data();
            *size = r.data->size();
            return 1;
        }
    return 0;
}

// Leaves the old file data in place: the new bytes become an extent after the image, and a patch
// of the directory record points the path at it.
int psx_mod_replace_disc_file(const char *path, const void *data, uint32_t length, uint32_t *lba) {
    if (!lba) return 0;
    *lba = 0;
    RuntimeMods &mods = modrt::state();
    if (!mods.activating || !mods.current_plugin || !path || !*path || !data || length < 1 || length > kMaxFileBytes)
        return 0;
    try {
        PS1::ISOReader reader;
        if (!open_activation_disc(mods, reader)) return 0;
        uint32_t old_lba = 0, old_size = 0;
        bool dir = false;
        uint64_t record = 0;
        if (!modrt::find_effective_file(reader, path, old_lba, old_size, dir, &record) || dir) return 0;
        // The image's sector count is the start for the first extent; later ones continue after
        // the previous extent.
        const uint32_t first = first_free_lba(mods, reader.GetSectorCount());
        const uint32_t sectors = (length + 2047) / 2048;
        if (first == 0 || static_cast<uint64_t>(first) + sectors > kDataEnd) return 0;
        // The record's location and length fields.
        const uint64_t fields = record + 2;
        modrt::DirectoryPatch *same = nullptr;
        // A patch of exactly these 16 bytes is reused, so replacing a file twice keeps one patch.
        // One that only partly overlaps is refused: with fields at 1000, a patch starting at 1008
        // would leave the result dependent on patch order.
        for (modrt::DirectoryPatch &d : mods.directory_patches) {
            const uint64_t end = d.offset + d.bytes.size();
            if (d.offset == fields && d.bytes.size() == 16) {
                same = &d;
            } else if (d.offset < fields + 16 && end > fields) {
                return 0;
            }
        }
        // Zero-filled, so the unused tail of the last sector reads as zeros.
        std::vector<uint8_t> bodies(static_cast<size_t>(sectors) * kExtentBody, 0);
        const auto *bytes = static_cast<const uint8_t *>(data);
        for (uint32_t s = 0; s < sectors; s++) {
            uint8_t *body = bodies.data() + static_cast<size_t>(s) * kExtentBody;
            // The submode byte with its data bit set, written in both copies of the 4-byte
            // subheader.
            body[2] = body[6] = 0x08;
            const uint32_t at = s * 2048;
            std::memcpy(body + 8, bytes + at, std::min<uint32_t>(2048, length - at));
            // Covers the 8 subheader bytes and 2048 data bytes, so it has to come after both are
            // written.
            const uint32_t edc = cd_edc(body, 2056);
            for (int i = 0; i < 4; i++) body[2056 + i] = static_cast<uint8_t>(edc >> (8 * i));
        }
        std::vector<uint8_t> patch(16);
        put_both_orders(patch.data(), first);
        put_both_orders(patch.data() + 8, length);
        mods.extent_bodies.push_back(std::move(bodies));
        // Points into the vector just stored in the record, not the local one it was moved from.
        // The record must keep those bytes for as long as the extent is listed.
        mods.disc_extents.push_back({first, sectors, mods.extent_bodies.back().data()});
        if (same)
            same->bytes = std::move(patch);
        else
            mods.directory_patches.push_back({fields, std::move(patch)});
        if (mods.extent_start == 0) mods.extent_start = first;
        *lba = first;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Takes ready-made 2336-byte sector bodies from the plugin's resource and lists them without
// copying.
int psx_mod_append_disc_extent(const char *resource_id, uint64_t offset, uint32_t sectors, uint32_t *lba) {
    if (!lba) return 0;
    *lba = 0;
    RuntimeMods &mods = modrt::state();
    if (!mods.activating || sectors == 0) return 0;
    try {
        const void *data = nullptr;
        uint64_t size = 0;
        if (!psx_mod_current_resource_bytes(resource_id, &data, &size)) return 0;
        const uint64_t need = static_cast<uint64_t>(sectors) * kExtentBody;
        // Testing offset first keeps size - offset from wrapping. Two sectors need 4672 bytes from
        // offset onwards.
        if (offset > size || size - offset < need) return 0;
        uint32_t first = 0;
        // Only the first extent needs the image opened; after that the list itself gives the next
        // free sector.
        if (mods.disc_extents.empty()) {
            PS1::ISOReader reader;
            if (!open_activation_disc(mods, reader) || reader.TrackCount() > kMaxImageTracks ||
                reader.GetSectorCount() == 0)
                return 0;
            first = reader.GetSectorCount();
        } else {
            first = first_free_lba(mods, 0);
        }
        if (static_cast<uint64_t>(first) + sectors > kDataEnd) return 0;
        const uint8_t *bodies = static_cast<const uint8_t *>(data) + offset;
        for (uint32_t s = 0; s < sectors; s++) {
            const uint8_t *body = bodies + static_cast<size_t>(s) * kExtentBody;
            // The subheader is stored twice, and a mismatch shows that the data is not in this
            // layout or that the offset is misaligned.
            if (std::memcmp(body, body + 4, 4) != 0) return 0;
        }
        mods.disc_extents.push_back({first, sectors, bodies});
        // Keeps the LBA of the first extent; later extents leave it alone.
        if (mods.extent_start == 0) mods.extent_start = first;
        *lba = first;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Adds all the tracks or none. An entry without a resource names a disc track and must leave
// offset and sectors at 0; one with a resource must leave disc_track at 0.
int psx_mod_append_cdda_tracks(const ZUVUraCddaTrack *tracks, uint32_t count, uint32_t *starts, uint32_t *counts) {
    if (count < 1 || count > kMaxAudioTracks || !starts || !counts) return 0;
    std::memset(starts, 0, sizeof *starts * count);
    std::memset(counts, 0, sizeof *counts * count);
    RuntimeMods &mods = modrt::state();
    if (!mods.activating || !tracks || mods.audio_tracks.size() + count > kMaxAudioTracks) return 0;
    const size_t before = mods.audio_tracks.size();
    bool ok = true;
    try {
        for (uint32_t i = 0; i < count && ok; i++) {
            const ZUVUraCddaTrack &t = tracks[i];
            if (!t.resource) {
                ok = t.offset == 0 && t.sectors == 0 && append_disc_audio_track(mods, t.disc_track, starts[i], counts[i]);
                continue;
            }
            const void *data = nullptr;
            uint64_t size = 0;
            // The checks run left to right: the resource must be found before its size is used,
            // and offset is compared before the subtraction. Each audio sector takes 2352 bytes.
            ok = t.disc_track == 0 && t.sectors > 0 && psx_mod_current_resource_bytes(t.resource, &data, &size) &&
                 t.offset <= size && size - t.offset >= static_cast<uint64_t>(t.sectors) * 2352 &&
                 append_audio_track(mods, t.sectors, 0, static_cast<const uint8_t *>(data) + t.offset, starts[i]);
            if (ok) counts[i] = t.sectors;
        }
    } catch (...) {
        ok = false;
    }
    if (ok) return 1;
    // Cuts off the tracks added by this call and keeps those from earlier calls; the outputs are
    // cleared again because some may be filled in.
    mods.audio_tracks.resize(before);
    std::memset(starts, 0, sizeof *starts * count);
    std::memset(counts, 0, sizeof *counts * count);
    return 0;
}

} // extern "C"
