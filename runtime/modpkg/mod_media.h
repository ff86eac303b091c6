// Donor media a package pins by size and SHA-256: disc images (user data or
// raw Mode-2 sectors), N64 ROMs in any byte order, and plain files, read
// into one canonical form each and checked. Resolution loads every verified
// resource through here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace QuorvalenV4 {

// Sizes are checked before anything is allocated; on failure *out stays
// empty and *error (when given) says why.
bool load_mod_media(const std::filesystem::path &path, const std::string &kind, uint64_t size,
                    const std::string &sha256, std::shared_ptr<const std::vector<uint8_t>> *out,
                    std::string *error = nullptr);

// Files of a loaded "psx-mode2" donor by their ISO9660 path. Does not own
// the bytes. Sector n starts at n * 2336: 8 subheader bytes, then 2048 user
// bytes.
struct ModMode2Disc {
    const uint8_t *data = nullptr;
    uint64_t size = 0;

    bool find(const std::string &name, uint32_t *start, uint32_t *length) const;
    bool read(const std::string &name, std::vector<uint8_t> *bytes) const;
};

} // namespace QuorvalenV4
