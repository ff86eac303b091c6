// Disc image fixtures for tests: raw CD sectors built the way a mastering
// tool writes them (sync, header, subheader, EDC and Reed-Solomon ECC),
// CD-DA tracks, cue sheets, and ISO9660 volumes made by genisoimage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvtest::cd {

constexpr size_t kRaw = 2352;
constexpr size_t kCooked = 2048;

// EDC of a data sector: CRC-32 with the reflected polynomial 0xD8018001,
// initial value 0, no final inversion.
uint32_t edc(const uint8_t *data, size_t length);

// One 2352-byte sector at a disc LBA (its header carries LBA + 150 as BCD
// minutes, seconds and frames).
std::vector<uint8_t> mode1_sector(uint32_t lba, const uint8_t *user_data_2048);
std::vector<uint8_t> mode2_form1_sector(uint32_t lba, const uint8_t *user_data_2048, uint8_t submode = 0x08);
std::vector<uint8_t> mode2_form2_sector(uint32_t lba, const uint8_t *user_data_2324, uint8_t submode = 0x20);

// Recomputes the P and Q parity of a sector from its definition as
// Reed-Solomon codewords over GF(2^8): true when every codeword's two
// syndromes are zero. Mode 2 Form 1 parity is taken with a zeroed header.
bool ecc_codewords_valid(const uint8_t *sector, bool mode2);

// 2048 bytes that tell sector lba of fixture `tag` apart from every other.
std::vector<uint8_t> cooked_pattern(uint32_t lba, uint8_t tag);
// One CD-DA sector (588 stereo 16-bit frames) that depends on lba and tag.
std::vector<uint8_t> audio_pattern(uint32_t lba, uint8_t tag);

// A 2048-byte image turned into raw sectors starting at disc LBA first_lba.
std::vector<uint8_t> raw_from_cooked(const std::vector<uint8_t> &cooked, uint32_t first_lba, bool mode1);

// Concatenation of `count` sectors made by one of the pattern functions.
std::vector<uint8_t> cooked_track(uint32_t first_lba, uint32_t count, uint8_t tag);
std::vector<uint8_t> raw_data_track(uint32_t first_lba, uint32_t count, uint8_t tag, bool mode1);
std::vector<uint8_t> audio_track(uint32_t first_lba, uint32_t count, uint8_t tag);

void write_text(const std::filesystem::path &path, const std::string &text);

// Runs a program with an argument vector (no shell); its exit status.
int run_program(const std::vector<std::string> &argv);

// Builds an ISO9660 image (2048-byte sectors) of a folder with genisoimage.
std::vector<uint8_t> make_iso(const std::filesystem::path &folder, const std::string &volume_id,
                              const std::filesystem::path &out);

} // namespace qvtest::cd
