// CHD CD images as a track source of the disc image reader (the hook of
// disc_track_source.h): the CD track metadata laid out on LBAs, and one
// 2352-byte sector read out of the image with a one-hunk cache.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cdrom/chd_file.h"
#include "cdrom/disc_track_source.h"
#include "cdrom/iso_reader.h"

namespace PS1 {

namespace {

// A CD has no track numbers above 99, so the loop in open_chd_track_source asks for no more
// descriptions than that.
constexpr uint32_t kMaxTracks = 99;

// A run of consecutive LBAs with one mode. Disc position and image position are kept apart because
// they drift: an unstored pregap uses up LBAs but no image frames, and the padding between tracks
// uses up image frames but no LBAs.
struct CHDSpan {
    uint32_t first_lba;
    uint32_t count;
    uint64_t first_frame;
    CHDTrackMode mode;
    bool has_data; // false: a pregap the image does not store, read as zeros
};

class CHDState final : public DiscTrackSource {
public:
    // The state owns the handle, so each early return of open_chd_track_source after a successful
    // open also closes the image.
    ~CHDState() override { chd_close(handle); }

    uint32_t SectorCount() const override { return sector_count; }
    bool ReadFrame(uint32_t lba, uint8_t *out, CHDTrackMode *mode) override;

    chd_file *handle = nullptr;
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    // Number of the hunk whose decoded bytes are in the hunk buffer, or -1 when the buffer holds
    // nothing usable.
    int32_t cached_hunk = -1;
    uint32_t sector_count = 0;
    std::vector<uint8_t> hunk;
    std::vector<CHDSpan> spans;
};

// Finds the span that holds the LBA, turns the LBA into a hunk and a byte offset, and decodes only
// if that hunk is not the cached one. The mode is stored before decoding, so it can be set even
// when the call returns false.
bool read_chd_raw(CHDState &s, uint32_t lba, uint8_t *out, CHDTrackMode *mode) {
    const CHDSpan *span = nullptr;
    for (const CHDSpan &c : s.spans)
        if (lba >= c.first_lba && lba - c.first_lba < c.count) {
            span = &c;
            break;
        }
    if (!span) return false;
    if (mode) *mode = span->mode;
    if (!span->has_data) {
        std::memset(out, 0, CHD_CD_SECTOR_BYTES);
        return true;
    }
    // With hunks of 19584 bytes there are 8 frames per hunk, so frame 21 lies in hunk 2 at byte 5
    // * 2448 = 12240.
    const uint64_t frame = span->first_frame + (lba - span->first_lba);
    const uint64_t h = frame / s.frames_per_hunk;
    const uint64_t at = (frame % s.frames_per_hunk) * CHD_CD_FRAME_BYTES;
    // The hunk number must fit the signed cached_hunk, where -1 is reserved for an empty cache.
    if (h > 0x7FFFFFFFu || s.hunk.size() < at + CHD_CD_SECTOR_BYTES) return false;
    if (int32_t(h) != s.cached_hunk) {
        if (chd_read(s.handle, uint32_t(h), s.hunk.data()) != CHD_OK) {
            // A failed chd_read zeroes the buffer, so the earlier hunk is gone too. Keeping its
            // number here would make later reads of it return zeros as if they were data.
            s.cached_hunk = -1;
            return false;
        }
        s.cached_hunk = int32_t(h);
    }
    // Only the sector is handed out; the 96 subcode bytes that follow it in the frame stay behind.
    std::memcpy(out, s.hunk.data() + at, CHD_CD_SECTOR_BYTES);
    // The image keeps CD-DA samples big-endian; the reader hands out the
    // little-endian samples a .bin holds.
    if (span->mode == CHDTrackMode::Audio)
        for (uint32_t i = 0; i < CHD_CD_SECTOR_BYTES; i += 2) std::swap(out[i], out[i + 1]);
    return true;
}

bool CHDState::ReadFrame(uint32_t lba, uint8_t *out, CHDTrackMode *mode) {
    return out && read_chd_raw(*this, lba, out, mode);
}

// The name must match exactly, case included; on no match mode is left as it was.
bool track_mode(const char *type, CHDTrackMode &mode) {
    static const struct {
        const char *name;
        CHDTrackMode mode;
    } kTypes[] = {
        {"MODE1", CHDTrackMode::Mode1},
        {"MODE1_RAW", CHDTrackMode::Mode1Raw},
        {"MODE2", CHDTrackMode::Mode2},
        {"MODE2_FORM1", CHDTrackMode::Mode2Form1},
        {"MODE2_FORM2", CHDTrackMode::Mode2Form2},
        {"MODE2_FORM_MIX", CHDTrackMode::Mode2FormMix},
        {"MODE2_RAW", CHDTrackMode::Mode2Raw},
        {"AUDIO", CHDTrackMode::Audio},
    };
    for (const auto &t : kTypes)
        if (std::strcmp(type, t.name) == 0) {
            mode = t.mode;
            return true;
        }
    return false;
}

// The %63s conversions of read_track_text rely on these 64-byte arrays: 63 characters and the NUL.
// Widths and sizes must change together.
struct TrackText {
    int track = 0, frames = 0, pregap = 0, postgap = 0;
    char type[64] = {}, subtype[64] = {}, pgtype[64] = {}, pgsub[64] = {};
};

// Reads the description of track index j: 'CHT2' first, then the older
// 'CHTR'. False at the end of the list; any other failure leaves its
// reason in why.
bool read_track_text(chd_file *chd, uint32_t j, TrackText &t, std::string &why) {
    char buf[256] = {};
    uint32_t length = 0;
    // At most 255 of the 256 zeroed bytes are filled, so the text always ends in a NUL for sscanf.
    int r = chd_get_metadata(chd, CHD_TAG_CHT2, j, buf, 255, &length, nullptr, nullptr);
    if (r == CHD_OK) {
        // All eight fields must convert. A text that fails still returns true, with why filled in,
        // so the caller can tell a bad entry from the end of the list.
        if (std::sscanf(buf,
                        "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s "
                        "PGSUB:%63s POSTGAP:%d",
                        &t.track, t.type, t.subtype, &t.frames, &t.pregap, t.pgtype, t.pgsub,
                        &t.postgap) != 8)
            why = "its track description " + std::to_string(j + 1) + " cannot be parsed: \"" +
                  std::string(buf) + "\"";
        return true;
    }
    // Cleared again so that no bytes of the first attempt can trail a shorter text.
    std::memset(buf, 0, sizeof buf);
    r = chd_get_metadata(chd, CHD_TAG_CHTR, j, buf, 255, &length, nullptr, nullptr);
    if (r == CHD_ERR_METADATA_NOT_FOUND) return false;
    if (r != CHD_OK) {
        why = std::string("its track metadata cannot be read: ") + chd_error_string(r);
        return true;
    }
    if (std::sscanf(buf, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &t.track, t.type, t.subtype,
                    &t.frames) != 4)
        why = "its track description " + std::to_string(j + 1) + " cannot be parsed: \"" +
              std::string(buf) + "\"";
    t.pregap = 0;
    return true;
}

} // namespace

// Lays the tracks out one after another from LBA 0 and builds the spans that read_chd_raw
// searches. On failure it returns null with the reason in error, and tracks keeps its old
// contents.
std::unique_ptr<DiscTrackSource> open_chd_track_source(const std::string &path, std::vector<CDTrack> &tracks,
                                                       std::string &error) {
    auto state = std::make_unique<CHDState>();
    char reason[512];
    if (chd_open(path.c_str(), &state->handle, reason, sizeof reason) != CHD_OK) {
        error = std::string("cannot open CHD image: ") + reason;
        return nullptr;
    }
    const ChdHeader *header = chd_get_header(state->handle);
    state->hunk_bytes = header->hunk_bytes;
    state->frames_per_hunk = header->hunk_bytes / CHD_CD_FRAME_BYTES;
    state->hunk.resize(state->hunk_bytes);
    const uint64_t image_frames = header->logical_bytes / CHD_CD_FRAME_BYTES;

    std::vector<CDTrack> found;
    // cur is the next free LBA on the disc, f the next unread frame in the image.
    uint64_t cur = 0, f = 0;
    auto refuse = [&](const std::string &why) {
        error = "CHD image \"" + path + "\": " + why;
        return nullptr;
    };
    for (uint32_t j = 0; j < kMaxTracks; j++) {
        TrackText t;
        std::string why;
        if (!read_track_text(state->handle, j, t, why)) break;
        if (!why.empty()) return refuse(why);
        CHDTrackMode mode{};
        // Entry j must describe track j + 1, so the numbers run from 1 without gaps or repeats.
        if (t.track != int(j + 1))
            return refuse("track description " + std::to_string(j + 1) + " is numbered " +
                          std::to_string(t.track));
        if (t.frames < 1)
            return refuse("track " + std::to_string(t.track) + " has " + std::to_string(t.frames) +
                          " frames");
        if (!track_mode(t.type, mode))
            return refuse("track " + std::to_string(t.track) + " has the unknown type \"" + t.type + "\"");
        // A pregap type starting with V means the pregap is stored and already counted in FRAMES.
        // Otherwise it gets its own zero span ahead of the data. With cur 5000, PREGAP 150 and
        // FRAMES 1000, the first case fills LBAs 5000-5999 and the second 5000-6149; in both the
        // track proper starts at 5150.
        uint64_t data_start = cur, pregap_in_data = 0;
        if (t.pregap > 0) {
            if (t.pgtype[0] == 'V' || t.pgtype[0] == 'v') {
                pregap_in_data = std::min<uint64_t>(uint64_t(t.pregap), uint64_t(t.frames));
            } else {
                state->spans.push_back(CHDSpan{uint32_t(cur), uint32_t(t.pregap), 0, mode, false});
                data_start = cur + uint64_t(t.pregap);
            }
        }
        // Every frame the track names must lie inside the image, or reads
        // would run off its end.
        if (f + uint64_t(t.frames) > image_frames || data_start + uint64_t(t.frames) > 0xFFFFFFFFu)
            return refuse("track " + std::to_string(t.track) + " runs past the end of the image");
        state->spans.push_back(CHDSpan{uint32_t(data_start), uint32_t(t.frames), f, mode, true});
        found.push_back(CDTrack{t.track, mode == CHDTrackMode::Audio,
                                uint32_t(data_start + pregap_in_data), uint32_t(cur)});
        // The padding below moves only f: a first track of 1001 frames without a pregap leaves cur
        // at 1001 and f at 1004.
        cur = data_start + uint64_t(t.frames);
        // Each track's frames are padded to a multiple of 4 in the image.
        f = (f + uint64_t(t.frames) + 3) & ~uint64_t(3);
    }
    if (found.empty()) return refuse("it describes no CD tracks");
    // The spans cover LBAs 0 to cur - 1 without holes, and the range check in the loop keeps cur
    // within 32 bits.
    state->sector_count = uint32_t(cur);
    tracks = std::move(found);
    return state;
}

} // namespace PS1
