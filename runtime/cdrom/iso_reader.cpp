/*
 * Opens a disc image and serves its sectors by LBA, however they are stored. OpenOrThrow takes a
 * CHD through a DiscTrackSource, or image files, named alone or by a cue sheet, which SpanBuilder
 * lays out as spans of file sectors and zeros. ReadSector and ReadRawSector then ask the CHD
 * source, or find the span and turn the LBA into a file offset. Failures while opening travel as
 * exceptions up to Open, which closes the reader and keeps the text in last_error. Reads move
 * shared file streams, so one reader cannot serve two threads at once.
 */
#include "cdrom/iso_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "cdrom/cue_sheet.h"

namespace fs = std::filesystem;

namespace PS1 {

namespace {

using QuorvalenV4::CueSheet;
using QuorvalenV4::CueTrack;

struct OpenError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string in_quotes(const std::string &s) { return "\"" + s + "\""; }

// Refuses anything but a regular file: a directory cannot be read as an
// image, and opening a FIFO or a device for reading can block or never end.
void require_regular_file(const fs::path &path, const std::string &what) {
    // The error_code form keeps a failed query from throwing its own wording; such a failure ends
    // in the same message as a missing file. status follows symbolic links, so a link to a regular
    // file passes.
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (ec || !fs::status_known(st) || st.type() == fs::file_type::not_found)
        throw OpenError(what + " " + in_quotes(path.string()) + " does not exist");
    if (st.type() == fs::file_type::directory)
        throw OpenError(what + " " + in_quotes(path.string()) + " is a directory, not a file");
    if (st.type() != fs::file_type::regular)
        throw OpenError(what + " " + in_quotes(path.string()) + " is not a regular file (a device, FIFO or socket)");
}

// Whether the first data track of a file opens with the raw sync pattern
// where a raw file would hold it: 1 yes, 0 no, -1 when there is no such
// track or the file is too short to tell.
int data_track_synced(std::istream &in, const std::vector<CueTrack> &cue_tracks, uint64_t file_index) {
    for (const auto &t : cue_tracks) {
        if (t.file_index != file_index || t.audio) continue;
        uint8_t head[sizeof kSync] = {};
        in.clear();
        // index1 counts sectors from the start of the file, so at 150 the pattern is looked for at
        // byte 352800.
        in.seekg(static_cast<std::streamoff>(uint64_t(t.index1) * kRawSectorBytes), std::ios::beg);
        in.read(reinterpret_cast<char *>(head), sizeof head);
        const bool whole = in.gcount() == static_cast<std::streamsize>(sizeof head);
        in.clear();
        if (!whole) return -1;
        return std::memcmp(head, kSync, sizeof kSync) == 0 ? 1 : 0;
    }
    return -1;
}

// Decides whether one image file stores 2352- or 2048-byte sectors: from
// the sizes its cue tracks declare, else from the sync pattern at its start.
// False with a reason when the declarations cannot be served.
bool stored_file_is_raw(std::istream &in, uint64_t size, const std::vector<CueTrack> &cue_tracks, uint64_t file_index,
                        const std::string &file_name, bool &raw, std::string &why) {
    // 0 stands for no declaration yet. Tracks that give no size are passed over, and those that do
    // must agree, since a file is read with one sector size throughout.
    uint32_t declared = 0;
    for (const auto &t : cue_tracks) {
        if (t.file_index != file_index || t.sector_size == 0) continue;
        if (declared != 0 && declared != t.sector_size) {
            why = "the cue sheet declares both " + std::to_string(declared) + "- and " +
                  std::to_string(t.sector_size) + "-byte sectors for " + in_quotes(file_name);
            return false;
        }
        declared = t.sector_size;
    }
    if (declared == 2336) {
        why = "the cue sheet declares 2336-byte sectors for " + in_quotes(file_name) +
              ", a layout this reader cannot serve";
        return false;
    }
    // A declared size settles the matter without reading the file, so OpenOrThrow tests the file
    // against it afterwards.
    if (declared != 0) {
        raw = declared == kRawSectorBytes;
        return true;
    }
    uint8_t head[12] = {};
    in.clear();
    in.seekg(0, std::ios::beg);
    in.read(reinterpret_cast<char *>(head), sizeof head);
    std::streamsize got = in.gcount();
    in.clear();
    // A file with fewer than 12 bytes cannot hold the pattern and is judged by its size. 1 to 11
    // bytes are no multiple of 2352, so it counts as cooked.
    if (got == static_cast<std::streamsize>(sizeof head))
        raw = std::memcmp(head, kSync, sizeof kSync) == 0;
    else
        raw = size % kRawSectorBytes == 0;
    return true;
}

uint64_t stream_size(std::ifstream &in) {
    in.clear();
    in.seekg(0, std::ios::end);
    std::streamoff end = in.tellg();
    in.clear();
    // A failed seek makes tellg return -1; it becomes 0, which the callers refuse as an empty
    // file.
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

// One seek and one read; the stream's error state is cleared afterwards
// whatever happened, so that the next read starts clean.
bool read_at(std::ifstream &in, uint64_t offset, uint8_t *out, uint32_t n) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (!in) {
        in.clear();
        return false;
    }
    in.read(reinterpret_cast<char *>(out), n);
    const bool whole = in.gcount() == static_cast<std::streamsize>(n);
    in.clear();
    return whole;
}

// Two decimal digits, one per nibble: 74 gives 0x74. Hundreds are dropped, so 100 gives 0x00.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

// CRC-16 with polynomial 0x1021, initial value 0, MSB first (the CD
// subchannel Q checksum before its complement).
uint16_t crc16_q(const uint8_t *data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int b = 0; b < 8; b++)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Where a raw sector's 2048 user-data bytes start: after the 4-byte header
// in Mode 1, after the 8-byte subheader as well in Mode 2. A sector without
// the sync pattern has no mode byte and keeps the Mode 2 Form 1 layout.
uint32_t raw_user_data_offset(const uint8_t *sector) {
    if (std::memcmp(sector, kSync, sizeof kSync) == 0 && sector[15] == 1) return 16;
    return 24;
}

// Where a CHD frame holds the 2048 user-data bytes. Raw tracks keep the
// whole sector (after the header in Mode 1, after the subheader too in
// Mode 2); cooked tracks are stored from the frame's first byte, with the
// 8-byte subheader first in the 2336-byte Mode 2 forms.
uint32_t chd_user_data_offset(CHDTrackMode mode) {
    switch (mode) {
    case CHDTrackMode::Mode1Raw: return 16;
    case CHDTrackMode::Mode1:
    case CHDTrackMode::Mode2Form1:
    case CHDTrackMode::Mode2Form2: return 0;
    case CHDTrackMode::Mode2:
    case CHDTrackMode::Mode2FormMix: return 8;
    default: return 24;
    }
}

// A cooked CHD track has no raw form to give, as a 2048-byte image has none.
bool chd_track_is_raw(CHDTrackMode mode) {
    return mode == CHDTrackMode::Mode1Raw || mode == CHDTrackMode::Mode2Raw || mode == CHDTrackMode::Audio;
}

// Lays the files and their cue tracks out on the disc. Positions run in 64
// bits so that a sheet describing more than 2^32 sectors is refused rather
// than wrapped.
class SpanBuilder {
public:
    SpanBuilder(std::vector<BinSegment> &files, const std::vector<CueTrack> &cue, std::vector<BinSpan> &spans,
                std::vector<CDTrack> &tracks)
        : files_(files), cue_(cue), spans_(spans), tracks_(tracks) {}

    // Walks the files in order and, within each, its tracks in sheet order. g_ is the next free
    // LBA and m the number of file sectors already laid out; a track lays out what lies before it,
    // and its own sectors usually follow with the next track or the end of the file. Take one file
    // of 1000 sectors, track 1 at 0 and track 2 with index0 400 and index1 550: track 2 emits
    // sectors 0 to 399, gets pregap 400 and start 550, and the tail emits 400 to 999.
    uint32_t build() {
        for (size_t h = 0; h < files_.size(); h++) {
            files_[h].start_lba = lba(g_);
            uint64_t m = 0;
            const uint64_t l = files_[h].sector_count;
            for (size_t k = 0; k < cue_.size(); k++) {
                const CueTrack &t = cue_[k];
                if (t.file_index != h) continue;
                const uint64_t o = first_sector(t);
                uint64_t at;
                // The track begins before sectors already laid out, so it joins at the current
                // point and no file sector appears twice.
                if (o < m) {
                    at = std::min(m, l);
                } else {
                    at = std::min(o, l);
                    if (m < at) file_span(at - m, h, m);
                }
                const uint64_t pregap_at = g_;
                // This pregap is held by no file and is inserted as zeros. If g_ and the file
                // sector are both 400, a pregap of 150 gives pregap LBA 400 and start LBA 550, and
                // file sector 400 lands on LBA 550.
                if (t.pregap) zero_span(t.pregap);
                // When INDEX 01 lies past at, the distance is the pregap stored in the file, and
                // its sectors stay before the start.
                const uint64_t start = t.index1 > at ? g_ + (t.index1 - at) : g_;
                tracks_.push_back(CDTrack{t.number, t.audio, lba(start), lba(pregap_at)});
                if (t.postgap) {
                    // The zeros must follow the track's own sectors, so these are laid out now
                    // instead of by the next track. They end where the next track of this file
                    // begins, or at the end of the file.
                    const CueTrack *next = nullptr;
                    for (size_t j = k + 1; j < cue_.size(); j++)
                        if (cue_[j].file_index == h) {
                            next = &cue_[j];
                            break;
                        }
                    uint64_t end = l;
                    if (next) {
                        const uint64_t M = first_sector(*next);
                        if (M >= at) {
                            end = std::min(M, l);
                        } else {
                            if (l < at) at = l;
                            end = at;
                        }
                    }
                    if (at < end) {
                        file_span(end - at, h, at);
                        at = end;
                    }
                    zero_span(t.postgap);
                }
                m = at;
            }
            // What follows the last track's first sector, or the whole file when no track names
            // it, as with a single image.
            if (m < l) file_span(l - m, h, m);
        }
        return lba(g_);
    }

private:
    static uint64_t first_sector(const CueTrack &t) { return t.has_index0 ? t.index0 : t.index1; }

    static uint32_t lba(uint64_t v) {
        if (v > std::numeric_limits<uint32_t>::max())
            throw OpenError("the cue sheet describes more sectors than a disc can address");
        return static_cast<uint32_t>(v);
    }
    void file_span(uint64_t count, size_t file, uint64_t file_sector) {
        spans_.push_back(BinSpan{lba(g_), lba(count), static_cast<int32_t>(file), lba(file_sector)});
        g_ += count;
        // Called for its check alone: the end of the span must be addressable too, not just its
        // first sector.
        lba(g_);
    }
    void zero_span(uint64_t count) {
        // File index -1 marks a gap; the read functions test for a negative index and return
        // zeros.
        spans_.push_back(BinSpan{lba(g_), lba(count), -1, 0});
        g_ += count;
        lba(g_);
    }

    std::vector<BinSegment> &files_;
    const std::vector<CueTrack> &cue_;
    std::vector<BinSpan> &spans_;
    std::vector<CDTrack> &tracks_;
    uint64_t g_ = 0;
};

// 75 frames make a second and 4500 a minute: 4650 gives 01:02:00.
std::string frames_text(uint32_t frames) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", frames / 4500, (frames / 75) % 60, frames % 75);
    return buf;
}

} // namespace

ISOReader::ISOReader() = default;

ISOReader::~ISOReader() { Close(); }

// Returns the reader to its empty state and closes the files it holds. last_error is left alone,
// so the reason survives closing.
void ISOReader::Close() {
    chd.reset();
    files.clear();
    spans.clear();
    tracks.clear();
    sector_count = 0;
    root_lba = 0;
    root_size = 0;
    volume_id.clear();
    bin_path.clear();
    is_open = false;
}

bool ISOReader::Open(const std::string &path) {
    Close();
    last_error.clear();
    try {
        OpenOrThrow(path);
        return true;
    } catch (const std::exception &e) {
        // OpenOrThrow may have stored files, spans or a CHD source before it threw; none of it may
        // stay.
        Close();
        last_error = e.what();
        return false;
    }
}

void ISOReader::OpenOrThrow(const std::string &path) {
    {
        std::error_code ec;
        fs::file_status st = fs::status(path, ec);
        if (ec || !fs::status_known(st) || st.type() == fs::file_type::not_found)
            throw OpenError("disc image " + in_quotes(path) + " does not exist");
    }

    if (QuorvalenV4::path_has_extension_ci(path, ".chd")) {
        require_regular_file(path, "CHD image");
        std::string why;
        std::vector<CDTrack> chd_tracks;
        std::unique_ptr<DiscTrackSource> source = open_chd_track_source(path, chd_tracks, why);
        if (!source) throw OpenError(why.empty() ? "cannot open CHD image " + in_quotes(path) : why);
        if (chd_tracks.empty()) throw OpenError("CHD image " + in_quotes(path) + " describes no tracks");
        chd = std::move(source);
        tracks = std::move(chd_tracks);
        bin_path = path;
        is_open = true;
        // Needs is_open, as it reads through ReadSector. Failure is no error: a disc without a
        // file system, such as an audio disc, still mounts, and a root_lba of 0 makes the
        // directory lookups return nothing.
        if (!ParseVolumeDescriptor()) {
            volume_id.clear();
            root_lba = root_size = 0;
        }
        return;
    }

    std::vector<std::string> paths;
    std::vector<CueTrack> cue_tracks;
    const bool is_cue = QuorvalenV4::path_has_extension_ci(path, ".cue");
    if (is_cue) {
        require_regular_file(path, "cue sheet");
        CueSheet sheet = QuorvalenV4::parse_cue_sheet(path);
        if (!sheet.opened) throw OpenError("cannot read cue sheet " + in_quotes(path));
        if (sheet.files.empty()) throw OpenError("cue sheet " + in_quotes(path) + " names no FILE");
        for (const auto &f : sheet.files)
            if (!f.binary)
                throw OpenError("cue sheet " + in_quotes(path) + " names " + in_quotes(f.name) +
                                " with a type other than BINARY, which has no fixed sector layout");
        // The order must stay that of the sheet, because a cue track's file_index is the position
        // in paths and later in files.
        for (const auto &f : sheet.files) {
            require_regular_file(f.path, "cue sheet " + in_quotes(path) + " names a track file; the file");
            paths.push_back(f.path.string());
        }
        if (!sheet.bad_time.empty()) throw OpenError("cue sheet " + in_quotes(path) + " " + sheet.bad_time);
        cue_tracks = std::move(sheet.tracks);
    } else {
        require_regular_file(path, "disc image");
        paths.push_back(path);
    }

    for (size_t h = 0; h < paths.size(); h++) {
        BinSegment seg;
        seg.path = paths[h];
        // Opening a stream need not set errno, so it is cleared here; a stale value would
        // otherwise be reported as the reason.
        errno = 0;
        seg.stream.open(seg.path, std::ios::binary | std::ios::in);
        if (!seg.stream.is_open())
            throw OpenError("cannot open " + in_quotes(seg.path) + ": " +
                            (errno ? std::strerror(errno) : "unknown error"));
        const uint64_t size = stream_size(seg.stream);
        if (size < 1) throw OpenError("image file " + in_quotes(seg.path) + " is empty");
        std::string why;
        if (!stored_file_is_raw(seg.stream, size, cue_tracks, h, seg.path, seg.raw, why))
            throw OpenError("cannot open " + in_quotes(path) + ": " + why);
        const uint32_t bytes = seg.raw ? kRawSectorBytes : kUserDataBytes;
        // The division drops a partial last sector. A cue sheet's file is refused for it below,
        // but a single image is served without it: 5000 bytes cooked give 2 sectors and 904 bytes
        // unused.
        const uint64_t sectors = size / bytes;
        if (sectors > std::numeric_limits<uint32_t>::max())
            throw OpenError("image file " + in_quotes(seg.path) + " is larger than a disc can address");
        seg.sector_count = static_cast<uint32_t>(sectors);
        if (!is_cue && sectors == 0)
            throw OpenError("disc image " + in_quotes(seg.path) + " is " + std::to_string(size) +
                            " bytes, smaller than one " + std::to_string(bytes) + "-byte sector");
        if (is_cue) {
            // A cue sheet fixes what its files should hold; a partial last
            // sector or a track past the end means the copy was cut short.
            // A raw file under a 2048-byte declaration: its data track opens
            // with the sync pattern every raw data sector has.
            if (!seg.raw && data_track_synced(seg.stream, cue_tracks, h) == 1)
                throw OpenError("the cue sheet " + in_quotes(path) + " declares 2048-byte sectors for " +
                                in_quotes(seg.path) + ", but the file holds raw 2352-byte sectors (its data track "
                                "opens with the sync pattern): the track's mode in the cue sheet does not match "
                                "the file");
            // A whole number of 2048-byte sectors without the sync pattern
            // is a cooked image under a raw track mode, not a cut copy.
            if (size % bytes != 0 && seg.raw && size % kUserDataBytes == 0 &&
                data_track_synced(seg.stream, cue_tracks, h) == 0)
                throw OpenError("the cue sheet " + in_quotes(path) + " declares 2352-byte sectors for " +
                                in_quotes(seg.path) + ", but the file holds 2048-byte sectors (" +
                                std::to_string(size) + " bytes, no sync pattern): the track's mode in the cue "
                                "sheet does not match the file");
            // Comes after the two mode checks because a wrong mode can also leave a remainder: ten
            // 2048-byte sectors are 20480 bytes, 1664 over eight raw sectors, and would be called
            // truncated.
            if (size % bytes != 0)
                throw OpenError("track file " + in_quotes(seg.path) + " is " + std::to_string(size) +
                                " bytes, not a whole number of " + std::to_string(bytes) +
                                "-byte sectors: the file is truncated");
            // index1 counts from 0 in its own file, so with 1000 sectors 999 is the last that
            // fits.
            for (const auto &t : cue_tracks)
                if (t.file_index == h && t.index1 >= seg.sector_count)
                    throw OpenError("track " + std::to_string(t.number) + " of cue sheet " + in_quotes(path) +
                                    " starts (INDEX 01) at " + frames_text(t.index1) + ", past the end of " +
                                    in_quotes(seg.path) + ", whose " + std::to_string(seg.sector_count) +
                                    " sectors last " + frames_text(seg.sector_count) +
                                    ": the INDEX does not fit the file");
        }
        files.push_back(std::move(seg));
    }

    sector_count = SpanBuilder(files, cue_tracks, spans, tracks).build();
    // An image without a sheet becomes one data track from LBA 0.
    if (tracks.empty()) tracks.push_back(CDTrack{1, false, 0, 0});
    bin_path = files.front().path;
    is_open = true;
    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        root_lba = root_size = 0;
    }
}

uint32_t ISOReader::GetSectorCount() const {
    if (!is_open) return 0;
    if (chd) return chd->SectorCount();
    return sector_count;
}

// Looks the track up by its number, not its place in the list. 0 also answers an unknown number,
// so it cannot be told from a real start at LBA 0.
uint32_t ISOReader::TrackStartLBA(int number) const {
    for (const auto &t : tracks)
        if (t.number == number) return t.start_lba;
    return 0;
}

uint32_t ISOReader::TrackPregapLBA(int number) const {
    for (const auto &t : tracks)
        if (t.number == number) return t.pregap_lba;
    return 0;
}

bool ISOReader::TrackIsAudio(int number) const {
    for (const auto &t : tracks)
        if (t.number == number) return t.audio;
    return false;
}

const BinSpan *ISOReader::SpanForLBA(uint32_t lba) const {
    // Spans adjoin without overlap, so at most one matches; null means past the end of the disc.
    for (const auto &s : spans)
        if (lba >= s.first_lba && lba - s.first_lba < s.count) return &s;
    return nullptr;
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t *out) {
    if (!is_open || !out) return false;
    uint8_t frame[kRawSectorBytes];
    if (chd) {
        CHDTrackMode mode = CHDTrackMode::Mode2Form1;
        if (!chd->ReadFrame(lba, frame, &mode)) return false;
        std::memcpy(out, frame + chd_user_data_offset(mode), kUserDataBytes);
        return true;
    }
    const BinSpan *span = SpanForLBA(lba);
    if (!span) return false;
    if (span->file_index < 0) {
        std::memset(out, 0, kUserDataBytes);
        return true;
    }
    BinSegment &f = files[static_cast<size_t>(span->file_index)];
    // Distance into the span plus the span's place in the file: LBA 560 in a span from LBA 550 and
    // file sector 400 is file sector 410, byte 964320 in a raw file.
    const uint64_t sector = static_cast<uint64_t>(lba - span->first_lba) + span->file_sector;
    if (!f.raw) return read_at(f.stream, sector * kUserDataBytes, out, kUserDataBytes);
    // The whole sector is read because the place of the user data depends on the mode byte in its
    // header.
    if (!read_at(f.stream, sector * kRawSectorBytes, frame, kRawSectorBytes)) return false;
    std::memcpy(out, frame + raw_user_data_offset(frame), kUserDataBytes);
    return true;
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t *out) {
    if (!is_open || !out) return false;
    if (chd) {
        CHDTrackMode mode = CHDTrackMode::Mode2Raw;
        // The frame is read first since the mode is known only then; for a cooked track the result
        // is false although out may have been written.
        return chd->ReadFrame(lba, out, &mode) && chd_track_is_raw(mode);
    }
    const BinSpan *span = SpanForLBA(lba);
    if (!span) return false;
    if (span->file_index < 0) {
        std::memset(out, 0, kRawSectorBytes);
        return true;
    }
    BinSegment &f = files[static_cast<size_t>(span->file_index)];
    if (!f.raw) return false;
    const uint64_t sector = static_cast<uint64_t>(lba - span->first_lba) + span->file_sector;
    return read_at(f.stream, sector * kRawSectorBytes, out, kRawSectorBytes);
}

// Turns both positions into minutes, seconds and frames in BCD: LBA 0 has absolute 150, which is
// 00:02:00. absolute has 64 bits so that the callers can add 150 to the highest LBA without
// wrapping.
void FillSubChannelQ(uint8_t *out, uint8_t control, uint32_t track, uint32_t relative, uint64_t absolute) {
    out[0] = control;
    out[1] = bcd(track);
    out[2] = 0x01;
    out[3] = bcd(relative / 4500);
    out[4] = bcd((relative / 75) % 60);
    out[5] = bcd(relative % 75);
    out[6] = bcd(static_cast<uint32_t>(absolute / 4500));
    out[7] = bcd(static_cast<uint32_t>((absolute / 75) % 60));
    out[8] = bcd(static_cast<uint32_t>(absolute % 75));
    out[9] = 0x00;
    const uint16_t crc = static_cast<uint16_t>(~crc16_q(out, 10));
    out[10] = static_cast<uint8_t>(crc & 0xFF);
    out[11] = static_cast<uint8_t>(crc >> 8);
}

bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t *out, bool *valid) {
    if (!out || !valid || !is_open) return false;
    int32_t w = 1;
    for (const auto &t : tracks) {
        // Relies on tracks being in order of their start. The last one that has started wins, so a
        // pregap counts as part of the track before it, and sectors before the first start keep
        // the initial number 1.
        if (lba < t.start_lba) break;
        w = t.number;
    }
    const CDTrack *cur = nullptr;
    for (const auto &t : tracks)
        if (t.number == w) {
            cur = &t;
            break;
        }
    uint32_t rel = lba;
    // Before the first track's start the position is held at 0, where the unsigned subtraction
    // would wrap.
    if (cur) rel = lba >= cur->start_lba ? lba - cur->start_lba : 0;
    const uint64_t abs = static_cast<uint64_t>(lba) + 150;

    FillSubChannelQ(out, (cur && cur->audio) ? 0x01 : 0x41, static_cast<uint32_t>(w < 0 ? 0 : w), rel, abs);
    *valid = true;
    return true;
}

// Decides with the same stored_file_is_raw as opening does, but mounts nothing and touches no
// member. The caller's raw is written on success alone.
bool ISOReader::FirstFileIsRaw(const std::string &image_path, bool *raw) {
    if (!raw) return false;
    std::string file = image_path;
    std::vector<CueTrack> cue_tracks;
    if (QuorvalenV4::path_has_extension_ci(image_path, ".cue")) {
        CueSheet sheet = QuorvalenV4::parse_cue_sheet(image_path);
        if (!sheet.opened || sheet.files.empty()) return false;
        file = sheet.files.front().path.string();
        if (!sheet.bad_time.empty()) return false;
        cue_tracks = std::move(sheet.tracks);
    }
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(file, ec))) return false;
    std::ifstream in(file, std::ios::binary | std::ios::in);
    if (!in.is_open()) return false;
    const uint64_t size = stream_size(in);
    if (size < 1) return false;
    bool is_raw = false;
    std::string why;
    // Index 0 selects the tracks of the first file; a single image has none and is judged by its
    // content.
    if (!stored_file_is_raw(in, size, cue_tracks, 0, file, is_raw, why)) return false;
    *raw = is_raw;
    return true;
}

} // namespace PS1
