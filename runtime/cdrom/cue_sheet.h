// Cue sheets: the text that says which image files hold a disc's tracks and
// where each track starts. Parsed without judgement; the disc image reader,
// FirstFileIsRaw and disc-path resolution decide what a sheet is good for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QuorvalenV4 {

struct CueFileRef {
    std::string name;            // as written in the sheet, without quotes
    std::filesystem::path path;  // resolved against the sheet's folder
    bool binary = false;         // the FILE type word is BINARY (any case)
    bool exists = false;         // path names a regular file
};

struct CueTrack {
    int32_t number = 0;
    bool audio = false;
    uint64_t file_index = 0;  // the FILE the track's INDEX 01 belongs to
    uint32_t index1 = 0;      // frames from the start of the file
    uint32_t index0 = 0;      // meaningful only with has_index0
    bool has_index0 = false;
    uint32_t pregap = 0;   // frames of silence not stored in the file
    uint32_t postgap = 0;  // frames of silence not stored in the file
    uint32_t sector_size = 0;  // 2048, 2336 or 2352 from the TRACK type; 0 unknown
};

struct CueSheet {
    bool opened = false;
    std::vector<CueFileRef> files;
    std::vector<CueTrack> tracks;
    // The first line that gives a time no disc has (seconds past 59,
    // frames past 74), as "line N: ..."; empty when every time is one.
    std::string bad_time;

    // Opened, at least one FILE, and every FILE BINARY and present.
    bool usable() const;
    bool has_non_binary_file() const;
    // FILE index of the first data track that names a FILE; 0 when none.
    uint64_t data_file_index() const;
};

// Never fails: a sheet that cannot be read comes back with opened = false.
CueSheet parse_cue_sheet(const std::filesystem::path &cue_path);

// A FILE name resolved against the sheet's folder; a name that differs from
// the file on disk only in ASCII letter case finds that file.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path &folder, const std::string &name);

// Case-insensitive test of a path's extension, dot included (".cue").
bool path_has_extension_ci(const std::filesystem::path &path, const char *extension);

} // namespace QuorvalenV4
