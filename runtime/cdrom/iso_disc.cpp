// The disc reader interface: the image through PS1::ISOReader, with the
// extent, patches and CD-audio plan of a mod content plan laid over it
// (installed by the mod runtime, cdrom/cdrom_seams.h).
#include "cdrom/iso_disc.h"

#include <cstdio>
#include <exception>
#include <new>

#include "cdrom/cdrom_seams.h"
#include "cdrom/iso_reader.h"
#include "diag/host_span.h"

// What the opaque handle of the C interface points at. The reader's file streams carry a read
// position, which is why one handle belongs to one thread.
struct IsoDisc {
    PS1::ISOReader reader;
};

namespace {

// The installed content plan (a mod's), or null.
const CdromDiscContentSeam *s_content_seam;

// The content plan's answers; without one, the image as it is.
const CdromDiscContentSeam *plan() { return s_content_seam; }
// Nonzero means the plan has filled out and the image need not be asked; 0, also the answer
// without a plan, sends read_patched to the image.
int plan_read_extent(uint32_t lba, int raw, uint8_t *out, uint32_t length) {
    const CdromDiscContentSeam *p = plan();
    return p ? p->read_extent(lba, raw, out, length) : 0;
}
void plan_patch_sector(uint32_t lba, int raw, uint8_t *data, int length) {
    if (const CdromDiscContentSeam *p = plan()) p->patch_sector(lba, raw, data, length);
}
uint32_t plan_sector_count(uint32_t base) {
    const CdromDiscContentSeam *p = plan();
    return p ? p->sector_count(base) : base;
}
// 0 means no CD-audio plan, and the iso_cdda_ functions then answer from the data view.
int plan_cdda_track_count() {
    const CdromDiscContentSeam *p = plan();
    return p ? p->cdda_track_count() : 0;
}
// Only asked while the plan has tracks.
uint32_t plan_cdda_track_start(int track) { return plan()->cdda_track_start(track); }
// Calls through plan() without a null test, so it may run only after plan_cdda_track_count has
// answered nonzero.
int plan_read_cdda_sector(uint32_t lba, uint8_t *out, uint32_t length, uint32_t *mapped) {
    return plan()->read_cdda_sector(lba, out, length, mapped);
}

// The cooked and raw reads share one shape: the mod extent first, then the
// image, then the committed patches over whichever gave the sector.
int read_patched(IsoDisc *disc, uint32_t lba, uint8_t *out, int out_length, bool raw) {
    const int size = raw ? static_cast<int>(PS1::kRawSectorBytes) : static_cast<int>(PS1::kUserDataBytes);
    if (!out || out_length < size || !disc) return 0;
    const uint64_t start = host_span_begin();
    if (!plan_read_extent(lba, raw ? 1 : 0, out, static_cast<uint32_t>(out_length))) {
        const bool ok = raw ? disc->reader.ReadRawSector(lba, out) : disc->reader.ReadSector(lba, out);
        if (!ok) {
            // The span is closed on this path too, so begin and end stay paired; a failed sector
            // is left unpatched.
            host_span_end(HOST_SPAN_DISC_READ, start, static_cast<int>(lba));
            return 0;
        }
    }
    host_span_end(HOST_SPAN_DISC_READ, start, static_cast<int>(lba));
    plan_patch_sector(lba, raw ? 1 : 0, out, size);
    return 1;
}

// 0 stands for no extent, so callers compare with 0 before using the value as an LBA or adding a
// track.
uint32_t extent_start() {
    const CdromDiscContentSeam *p = plan();
    return p ? p->extent_start() : 0;
}

} // namespace

extern "C" {

// Keeps the pointer as given, so the table must outlive its installation; null takes the plan
// away. It holds for every handle at once, not for one disc.
void cdrom_disc_content_seam_set(const CdromDiscContentSeam *seam) { s_content_seam = seam; }
const CdromDiscContentSeam *cdrom_disc_content_seam(void) { return s_content_seam; }

int iso_open_disc(const char *path, IsoDisc **out, char *why, size_t why_size) {
    if (out) *out = nullptr;
    auto say = [&](const char *text) {
        if (why && why_size) std::snprintf(why, why_size, "%s", text);
    };
    if (!out || !path) {
        say("no disc image was named");
        return 0;
    }
    IsoDisc *disc = new (std::nothrow) IsoDisc;
    if (!disc) {
        say("out of memory opening a disc image");
        return 0;
    }
    // No exception may cross into C callers. Open already turns a std::exception into a false
    // result, but building its std::string argument can throw as well.
    try {
        if (disc->reader.Open(path)) {
            *out = disc;
            return 1;
        }
        say(disc->reader.GetLastError().c_str());
    } catch (const std::exception &e) {
        say(e.what());
    } catch (...) {
        say("unknown error opening a disc image");
    }
    // Reached by every failure after the allocation; on success the handle has already gone to the
    // caller, who releases it with iso_close.
    delete disc;
    return 0;
}

IsoDisc *iso_open(const char *path) {
    if (!path) return nullptr;
    IsoDisc *disc = nullptr;
    char why[512];
    if (!iso_open_disc(path, &disc, why, sizeof why)) std::fprintf(stderr, "quorvalen: cannot mount disc: %s\n", why);
    return disc;
}

void iso_close(IsoDisc *disc) {
    if (!disc) return;
    disc->reader.Close();
    delete disc;
}

int iso_read_sector(IsoDisc *disc, int lba, uint8_t *out, int out_length) {
    return read_patched(disc, static_cast<uint32_t>(lba), out, out_length, false);
}

int iso_read_raw_sector(IsoDisc *disc, int lba, uint8_t *out, int out_length) {
    return read_patched(disc, static_cast<uint32_t>(lba), out, out_length, true);
}

int iso_read_subq(IsoDisc *disc, int lba, uint8_t *out, int out_length, int *valid) {
    if (!disc || !out || !valid || out_length < static_cast<int>(PS1::kSubQBytes)) return 0;
    const uint32_t pos = static_cast<uint32_t>(lba);
    const uint32_t e = extent_start();
    // Sectors of the extent belong to no track of the image, so their record is made here. With
    // three image tracks and an extent at 300000, sector 300075 is track 4, relative 75
    // (00:01:00), absolute 300225.
    if (e != 0 && pos >= e && pos < plan_sector_count(e)) {
        const uint32_t track = static_cast<uint32_t>(disc->reader.TrackCount()) + 1;
        PS1::FillSubChannelQ(out, 0x41, track, pos - e, static_cast<uint64_t>(pos) + 150);
        *valid = 1;
        return 1;
    }
    bool flag = false;
    if (!disc->reader.ReadSubChannelQ(pos, out, &flag)) return 0;
    *valid = flag ? 1 : 0;
    return 1;
}

int iso_sector_count(IsoDisc *disc) {
    if (!disc) return 0;
    return static_cast<int>(plan_sector_count(disc->reader.GetSectorCount()));
}

int iso_track_count(IsoDisc *disc) {
    if (!disc) return 1;
    // The extent adds one track at the end: an image with 3 tracks counts 4, and the start and
    // pregap queries below take number 4 as the extent.
    return static_cast<int>(disc->reader.TrackCount()) + (extent_start() != 0 ? 1 : 0);
}

int iso_track_start_lba(IsoDisc *disc, int track) {
    if (!disc) return 0;
    const uint32_t e = extent_start();
    if (e != 0 && track == static_cast<int>(disc->reader.TrackCount()) + 1) return static_cast<int>(e);
    return static_cast<int>(disc->reader.TrackStartLBA(track));
}

int iso_track_pregap_lba(IsoDisc *disc, int track) {
    if (!disc) return 0;
    const uint32_t e = extent_start();
    // The extent track has no pregap.
    if (e != 0 && track == static_cast<int>(disc->reader.TrackCount()) + 1) return static_cast<int>(e);
    return static_cast<int>(disc->reader.TrackPregapLBA(track));
}

int iso_track_is_audio(IsoDisc *disc, int track) {
    if (!disc) return 0;
    // The reader answers false for a track number it does not hold, so the extent track counts as
    // data without a case of its own.
    return disc->reader.TrackIsAudio(track) ? 1 : 0;
}

int iso_cdda_track_count(IsoDisc *disc) {
    const int plan = plan_cdda_track_count();
    if (plan) return plan;
    return iso_track_count(disc);
}

int iso_cdda_track_start_lba(IsoDisc *disc, int track) {
    if (plan_cdda_track_count()) return static_cast<int>(plan_cdda_track_start(track));
    return iso_track_start_lba(disc, track);
}

int iso_cdda_track_pregap_lba(IsoDisc *disc, int track) {
    // The plan has no pregaps.
    if (plan_cdda_track_count()) return static_cast<int>(plan_cdda_track_start(track));
    return iso_track_pregap_lba(disc, track);
}

int iso_cdda_track_is_audio(IsoDisc *disc, int track) {
    const int plan = plan_cdda_track_count();
    // Track 1 of a plan is not audio: with 3 tracks, 2 and 3 are audio while 1 and 4 are not.
    if (plan) return (track > 1 && track <= plan) ? 1 : 0;
    return iso_track_is_audio(disc, track);
}

int iso_cdda_sector_count(IsoDisc *disc) {
    // Track 0 asks the plan for its lead-out.
    if (plan_cdda_track_count()) return static_cast<int>(plan_cdda_track_start(0));
    return iso_sector_count(disc);
}

int iso_read_cdda_sector(IsoDisc *disc, int lba, uint8_t *out, int out_length) {
    if (!out || out_length < static_cast<int>(PS1::kRawSectorBytes) || !disc) return 0;
    if (!plan_cdda_track_count()) return iso_read_raw_sector(disc, lba, out, out_length);
    uint32_t mapped = 0;
    // 1 means the plan filled out itself, 2 that the sector is the image's, at mapped. The second
    // case reads through the reader directly, so neither the extent nor the sector patches apply
    // to it.
    switch (plan_read_cdda_sector(static_cast<uint32_t>(lba), out, static_cast<uint32_t>(out_length), &mapped)) {
    case 1:
        return 1;
    case 2:
        return disc->reader.ReadRawSector(mapped, out) ? 1 : 0;
    default:
        return 0;
    }
}

} // extern "C"
