// Shared pieces of the fuzz targets: a private scratch folder per process
// and writing the input to a named file there, for parsers that read
// files by path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace PS1 {
class ISOReader;
}

namespace qvfuzz {

// A folder made once per process under the system temporary folder and
// removed at exit.
const std::string &scratch_dir();
// Writes the bytes to scratch_dir()/name (its folders made) and returns the
// path.
std::string write_scratch(const std::string &name, const uint8_t *data, size_t size);
std::string write_scratch(const std::string &name, const std::string &text);

// Every path below the folder (made or changed by what a target ran).
std::set<std::string> files_below(const std::string &folder);

// The input cut at NUL bytes into at most `most` parts (the last one keeps
// any further NUL bytes), for targets that read several files or values.
std::vector<std::string> split_input(const uint8_t *data, size_t size, size_t most);

// Reads the first sectors of an open disc every way the drive does (user
// data, raw, subchannel Q) and asks after every track.
void read_disc(PS1::ISOReader &reader, uint32_t max_sectors);

} // namespace qvfuzz
