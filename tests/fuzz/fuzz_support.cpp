/*
 * Puts fuzz input on disk for parsers that take a path, and holds the steps that several targets
 * share. The first call for the scratch folder creates it, and later writes go below that same
 * folder, so a name used twice is overwritten. A scratch file that cannot be opened or fully
 * written aborts the process, so a target never runs on a partial input.
 */
#include "fuzz_support.h"

#include "cdrom/iso_reader.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qvfuzz {

namespace {

struct Scratch {
    std::string path;
    Scratch() {
        std::string templ = (std::filesystem::temp_directory_path() / "qvfuzz-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the path is copied only after it
        // succeeds.
        if (!::mkdtemp(templ.data())) {
            std::perror("qvfuzz: mkdtemp");
            std::abort();
        }
        path = templ;
    }
    ~Scratch() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

} // namespace

const std::string &scratch_dir() {
    static Scratch s;
    return s.path;
}

std::string write_scratch(const std::string &name, const uint8_t *data, size_t size) {
    const std::string path = scratch_dir() + "/" + name;
    std::error_code ec;
    // A failure here is not checked, because the fopen below then fails and aborts.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::abort();
    }
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

std::set<std::string> files_below(const std::string &folder) {
    std::set<std::string> out;
    std::error_code ec;
    // Stepping with increment(ec) ends the walk on an error instead of throwing; a missing folder
    // gives an empty set.
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out.insert(it->path().string());
    return out;
}

std::string write_scratch(const std::string &name, const std::string &text) {
    return write_scratch(name, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

void read_disc(PS1::ISOReader &r, uint32_t max_sectors) {
    uint8_t buf[2352];
    bool valid = false;
    const uint32_t n = r.GetSectorCount();
    for (uint32_t lba = 0; lba < n && lba < max_sectors; lba++) {
        r.ReadSector(lba, buf);
        r.ReadRawSector(lba, buf);
        r.ReadSubChannelQ(lba, buf, &valid);
    }
    // Asks for the last sector even when it lies past max_sectors, and for sector 0 when the count
    // is zero.
    r.ReadSector(n ? n - 1 : 0, buf);
    // With three tracks this asks for 0 to 4, so numbers outside the track count are tried too.
    for (int t = 0; t <= static_cast<int>(r.TrackCount()) + 1; t++) {
        r.TrackStartLBA(t);
        r.TrackPregapLBA(t);
        r.TrackIsAudio(t);
    }
}

std::vector<std::string> split_input(const uint8_t *data, size_t size, size_t most) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; i++) {
        // With most at 2, "a", NUL, "b", NUL, "c" gives "a" and "b", NUL, "c". Even empty input
        // gives one part.
        if (data[i] == 0 && parts.size() < most) {
            parts.emplace_back();
            continue;
        }
        parts.back().push_back(static_cast<char>(data[i]));
    }
    return parts;
}

} // namespace qvfuzz
