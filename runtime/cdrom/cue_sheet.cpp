/*
 * Reads a cue sheet into a list of the files it names and a list of tracks with their INDEX,
 * PREGAP and POSTGAP times in frames. parse_cue_sheet goes line by line, trying FILE, TRACK,
 * PREGAP, POSTGAP and INDEX in turn, and skips any line that fits none. A track is collected from
 * its TRACK line on and joins the list only when its INDEX 01 arrives, tied to the latest file
 * listed. File names are resolved against the sheet's folder, ignoring upper and lower case if the
 * exact name is not there. The sheet's own queries then tell whether its files can be used and
 * which one holds the data track.
 */
#include "cdrom/cue_sheet.h"

#include <fstream>
#include <limits>
#include <system_error>

namespace fs = std::filesystem;

namespace QuorvalenV4 {

namespace {

// Changes only a-z, whatever the locale, so bytes of non-ASCII names pass through and the length
// stays the same.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_upper(std::string s) {
    for (char &c : s) c = ascii_upper(c);
    return s;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A cursor over one line with the few conversions cue keywords need. It
// reads numbers the way a %d conversion does (blanks, sign, digits), but
// refuses values outside 32 bits instead of wrapping them.
class LineScan {
public:
    // Keeps a reference, not a copy, so the string must outlive the scan.
    explicit LineScan(const std::string &line) : s_(line) {}

    void skip_blanks() {
        while (pos_ < s_.size() && is_blank(s_[pos_])) pos_++;
    }
    // Matches a prefix only: what follows need not be a blank. Blanks skipped on the way stay
    // skipped even when the word does not match, and case counts, so callers pass an upper-cased
    // line.
    bool keyword(const char *word) {
        skip_blanks();
        size_t n = std::char_traits<char>::length(word);
        if (s_.compare(pos_, n, word) != 0) return false;
        pos_ += n;
        return true;
    }
    bool literal(char c) {
        if (pos_ >= s_.size() || s_[pos_] != c) return false;
        pos_++;
        return true;
    }
    // On failure out is untouched and the cursor has moved past blanks only.
    bool integer(int32_t &out) {
        skip_blanks();
        size_t p = pos_;
        bool negative = false;
        if (p < s_.size() && (s_[p] == '-' || s_[p] == '+')) negative = s_[p++] == '-';
        size_t digits_at = p;
        int64_t v = 0;
        while (p < s_.size() && s_[p] >= '0' && s_[p] <= '9') {
            v = v * 10 + (s_[p++] - '0');
            // The limit is one above the largest int32_t so that -2147483648 can still be read;
            // the check after the sign refuses a positive 2147483648. Stopping here also keeps v
            // far from overflowing 64 bits.
            if (v > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return false;
        }
        // No digits, or a sign alone, is no number.
        if (p == digits_at) return false;
        if (negative) v = -v;
        if (v > std::numeric_limits<int32_t>::max()) return false;
        out = static_cast<int32_t>(v);
        pos_ = p;
        return true;
    }
    bool word(std::string &out) {
        skip_blanks();
        size_t p = pos_;
        while (p < s_.size() && !is_blank(s_[p])) p++;
        if (p == pos_) return false;
        out = s_.substr(pos_, p - pos_);
        pos_ = p;
        return true;
    }
    // mm:ss:ff as frames; a negative field or a total past 32 bits is no
    // time. Seconds past 59 or frames past 74 name no place on a disc:
    // the time is taken apart so the caller can refuse it (out_of_range).
    bool time(uint32_t &frames, bool *out_of_range = nullptr) {
        int32_t mm, ss, ff;
        if (!integer(mm) || !literal(':') || !integer(ss) || !literal(':') || !integer(ff)) return false;
        if (mm < 0 || ss < 0 || ff < 0) return false;
        // Set before the total is checked, and it does not make the call fail: 00:75:00 still
        // yields 5625 frames, and the caller decides what to do.
        if (out_of_range) *out_of_range = ss > 59 || ff > 74;
        // 75 frames a second and 4500 a minute: 02:10:30 is 9000 + 750 + 30 = 9780. The sum is
        // done in 64 bits so that large minutes cannot wrap.
        uint64_t total = static_cast<uint64_t>(mm) * 4500u + static_cast<uint64_t>(ss) * 75u + static_cast<uint64_t>(ff);
        if (total > std::numeric_limits<uint32_t>::max()) return false;
        frames = static_cast<uint32_t>(total);
        return true;
    }

private:
    const std::string &s_;
    size_t pos_ = 0;
};

// The first word of the line, up to a blank or a quote.
bool first_word_is_file(const std::string &upper, size_t &after) {
    size_t p = 0;
    while (p < upper.size() && is_blank(upper[p])) p++;
    size_t start = p;
    while (p < upper.size() && !is_blank(upper[p]) && upper[p] != '"') p++;
    // The whole word must be FILE, so FILES is refused, while FILE"a.bin" passes because a quote
    // also ends the word.
    if (upper.compare(start, p - start, "FILE") != 0 || p - start != 4) return false;
    // The caller uses this position in the original line too, which works because upper-casing
    // keeps every character in place.
    after = p;
    return true;
}

// Bytes per sector declared by a TRACK type word (already upper-cased).
uint32_t declared_sector_size(const std::string &type) {
    // Audio is taken as 2352 whatever else the word says. Otherwise the number after the slash
    // counts: MODE1/2048 gives 2048, while a missing or unlisted size gives 0.
    if (type.find("AUDIO") != std::string::npos) return 2352;
    size_t slash = type.find('/');
    if (slash == std::string::npos) return 0;
    uint32_t v = 0;
    size_t p = slash + 1;
    size_t digits = 0;
    // Nine digits at most keep v within 32 bits.
    while (p < type.size() && type[p] >= '0' && type[p] <= '9' && digits < 9) {
        v = v * 10 + static_cast<uint32_t>(type[p++] - '0');
        digits++;
    }
    return (v == 2048 || v == 2336 || v == 2352) ? v : 0;
}

// The error-code form of status does not throw on a missing path, and it follows symbolic links,
// so a link to a regular file counts.
bool names_regular_file(const fs::path &p) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(p, ec));
}

} // namespace

// One missing or non-BINARY file is enough to make the whole sheet unusable. Tracks and bad_time
// are not looked at here.
bool CueSheet::usable() const {
    if (!opened || files.empty()) return false;
    for (const auto &f : files)
        if (!f.binary || !f.exists) return false;
    return true;
}

bool CueSheet::has_non_binary_file() const {
    for (const auto &f : files)
        if (!f.binary) return true;
    return false;
}

// The file of the first non-audio track. 0 is also the answer when there is no such track, so it
// does not prove that a data track exists.
uint64_t CueSheet::data_file_index() const {
    for (const auto &t : tracks)
        if (!t.audio && t.file_index < files.size()) return t.file_index;
    return 0;
}

// A result with opened false means the sheet could not be read; lines that make no sense are
// skipped, not reported.
CueSheet parse_cue_sheet(const fs::path &cue_path) {
    CueSheet sheet;
    // Only a regular file is read: opening a FIFO or a device for reading
    // could block or never end.
    if (!names_regular_file(cue_path)) return sheet;
    std::ifstream in(cue_path);
    if (!in) return sheet;
    sheet.opened = true;
    const fs::path folder = cue_path.parent_path();

    // At most one of these two is set. TRACK sets current, and INDEX 01 moves the number to
    // finished, which is what a later POSTGAP refers to.
    int32_t current = -1;   // TRACK being described, -1 when none
    int32_t finished = -1;  // last TRACK whose INDEX 01 was seen
    uint32_t index0 = 0;
    bool has_index0 = false;
    uint32_t pregap = 0;
    bool audio = false;
    uint32_t sector_size = 0;

    std::string line;
    int line_number = 0;
    // A time no disc has is kept as the sheet's fault (the first one).
    auto check_time = [&](bool out_of_range, const char *keyword) {
        // Only the first bad time is kept, and the time itself is still used by the caller.
        if (!out_of_range || !sheet.bad_time.empty()) return;
        std::string text = line;
        while (!text.empty() && is_blank(text.front())) text.erase(text.begin());
        sheet.bad_time = "line " + std::to_string(line_number) + " (\"" + text + "\") gives " + keyword +
                         " a time past 59 seconds or 74 frames, which no disc has";
    };
    while (std::getline(in, line)) {
        line_number++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Keywords are matched in the upper-cased copy, but file names are cut from line so that
        // their case survives.
        const std::string upper = ascii_upper(line);

        size_t after_file = 0;
        if (first_word_is_file(upper, after_file)) {
            std::string name;
            size_t after_name = std::string::npos;
            size_t quote = line.find('"', after_file);
            if (quote != std::string::npos) {
                size_t close = line.find('"', quote + 1);
                // An unclosed or empty pair of quotes gives no name, and then no file is added.
                if (close != std::string::npos && close > quote + 1) {
                    name = line.substr(quote + 1, close - quote - 1);
                    after_name = close + 1;
                }
            } else {
                // An unquoted name ends at the first blank, so a name with spaces must be quoted.
                size_t p = after_file;
                while (p < line.size() && is_blank(line[p])) p++;
                size_t start = p;
                while (p < line.size() && !is_blank(line[p])) p++;
                if (p > start) {
                    name = line.substr(start, p - start);
                    after_name = p;
                }
            }
            if (after_name != std::string::npos) {
                std::string type;
                std::string rest = line.substr(after_name);
                LineScan(rest).word(type);
                CueFileRef ref;
                ref.name = name;
                ref.path = resolve_cue_relative_file(folder, name);
                // The type must be exactly BINARY in any case; a line without a type counts as not
                // binary.
                ref.binary = ascii_upper(type) == "BINARY";
                ref.exists = names_regular_file(ref.path);
                sheet.files.push_back(std::move(ref));
            }
            // A new FILE drops a track whose INDEX 01 has not come yet.
            current = finished = -1;
            index0 = 0;
            has_index0 = false;
            pregap = 0;
            continue;
        }

        {
            // Every keyword gets a fresh scan from the start of the line, since a failed attempt
            // may leave the cursor moved.
            LineScan s(upper);
            int32_t number;
            std::string type;
            if (s.keyword("TRACK") && s.integer(number) && s.word(type)) {
                // A second TRACK before INDEX 01 replaces the one being described, and the gaps
                // collected so far are dropped with it.
                current = number;
                audio = type.find("AUDIO") != std::string::npos;
                sector_size = declared_sector_size(type);
                index0 = 0;
                has_index0 = false;
                pregap = 0;
                finished = -1;
                continue;
            }
        }
        {
            LineScan s(upper);
            uint32_t frames;
            bool out_of_range = false;
            if (s.keyword("PREGAP") && s.time(frames, &out_of_range)) {
                check_time(out_of_range, "PREGAP");
                // Counts only between TRACK and its INDEX 01; at any other place the line is read
                // but has no effect.
                if (current > 0) pregap = frames;
                continue;
            }
        }
        {
            LineScan s(upper);
            uint32_t frames;
            bool out_of_range = false;
            if (s.keyword("POSTGAP") && s.time(frames, &out_of_range)) {
                check_time(out_of_range, "POSTGAP");
                // POSTGAP comes after INDEX 01, when the track is already in the list, so the last
                // entry is amended in place.
                if (finished >= 0 && !sheet.tracks.empty() && sheet.tracks.back().number == finished)
                    sheet.tracks.back().postgap = frames;
                continue;
            }
        }
        {
            LineScan s(upper);
            int32_t which;
            uint32_t frames;
            bool out_of_range = false;
            if (s.keyword("INDEX") && s.integer(which) && s.time(frames, &out_of_range)) {
                check_time(out_of_range, "INDEX");
                // Without an open track or a file the line is dropped, which also keeps
                // files.size() - 1 below from wrapping. INDEX 02 and higher end here once INDEX 01
                // has closed the track.
                if (current <= 0 || sheet.files.empty()) continue;
                if (which == 0) {
                    index0 = frames;
                    has_index0 = true;
                } else if (which == 1) {
                    // TRACK 02 AUDIO with INDEX 00 00:00:00 and INDEX 01 00:02:00 gives number 2,
                    // index0 0 and index1 150. has_index0 tells such an INDEX 00 at time zero from
                    // one that was never given.
                    CueTrack t;
                    t.number = current;
                    t.audio = audio;
                    t.file_index = sheet.files.size() - 1;
                    t.index1 = frames;
                    t.index0 = index0;
                    t.has_index0 = has_index0;
                    t.pregap = pregap;
                    t.sector_size = sector_size;
                    sheet.tracks.push_back(t);
                    finished = current;
                    current = -1;
                }
                continue;
            }
        }
        // REM, TITLE, PERFORMER, FLAGS, CATALOG, ISRC and anything unknown.
    }
    return sheet;
}

// Tries the name as written, then looks in its folder for the same name in another case. With no
// match it returns the path as written, so the caller must check that it exists.
fs::path resolve_cue_relative_file(const fs::path &folder, const std::string &name) {
    std::string text = name;
    // Sheets may use backslashes between folders, which only Windows treats as separators.
    for (char &c : text)
        if (c == '\\') c = '/';
    const fs::path named(text);
    const fs::path candidate = named.is_absolute() ? named : folder / named;

    std::error_code ec;
    fs::file_status st = fs::status(candidate, ec);
    // Anything found under the exact name wins, even a folder; the caller's regular-file check
    // sorts that out.
    if (fs::status_known(st) && st.type() != fs::file_type::not_found) return candidate;

    const fs::path parent = candidate.parent_path();
    // The parent is empty for a bare name with no folder. The current directory is searched then,
    // and the match is returned without a leading "./".
    if (!fs::is_directory(parent.empty() ? fs::path(".") : parent, ec)) return candidate;
    const std::string want = ascii_upper(candidate.filename().string());
    fs::directory_iterator it(parent.empty() ? fs::path(".") : parent, ec);
    // The error-code calls end the loop on a failure instead of throwing, and the path as written
    // is returned.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string have = it->path().filename().string();
        // Only the last part of the path is compared this way; folder names must match the file
        // system as they stand. If several names differ only in case, the first one listed wins,
        // and that order is not fixed.
        if (have.size() == want.size() && ascii_upper(have) == want)
            return parent.empty() ? it->path().filename() : it->path();
    }
    return candidate;
}

// The extension must be given with its dot: ".cue" matches GAME.CUE, but "cue" matches nothing.
bool path_has_extension_ci(const fs::path &path, const char *extension) {
    const std::string ext = path.extension().string();
    const std::string want(extension);
    return ext.size() == want.size() && ascii_upper(ext) == ascii_upper(want);
}

} // namespace QuorvalenV4
