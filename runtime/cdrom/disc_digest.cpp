/*
 * Turns a disc path into one SHA-256 string. The path goes through resolve_disc_path first; a CHD
 * mount path is then decoded through the reader, and for any other format the file at the resolved
 * data path is hashed in one call. Both branches fill the same 32-byte sum, which becomes text
 * only at the end, so each failure return leaves the digest as cleared on entry.
 */
#include "cdrom/disc_digest.h"

#include <cstdint>

#include "cdrom/checksum.h"
#include "cdrom/disc_resolve.h"
#include "cdrom/iso_reader.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

namespace {

bool is_chd(const fs::path &p) {
    std::string ext = p.extension().string();
    for (char &c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == ".chd";
}

bool fail(std::string *error, const char *text, const fs::path &p) {
    if (error) *error = text + p.string();
    return false;
}

} // namespace

bool disc_content_sha256(const fs::path &disc_path, std::string &digest, std::string *error) {
    digest.clear();
    if (disc_path.empty()) return true;
    const DiscPathResolution r = resolve_disc_path(disc_path);
    uint8_t sum[32];
    if (is_chd(r.mount_path)) {
        PS1::ISOReader reader;
        if (!reader.Open(r.mount_path.string())) return fail(error, "cannot decode image fingerprint: ", r.mount_path);
        PsxSha256Ctx ctx;
        psx_sha256_init(&ctx);
        uint8_t sector[PS1::kRawSectorBytes];
        const uint32_t count = reader.GetSectorCount();
        // Sectors go in by ascending LBA over the whole disc. One unreadable sector fails the
        // digest, since a hash with a gap would name a different disc.
        for (uint32_t lba = 0; lba < count; lba++) {
            if (!reader.ReadRawSector(lba, sector))
                return fail(error, "cannot finish decoding image fingerprint: ", r.mount_path);
            psx_sha256_update(&ctx, sector, sizeof sector);
        }
        psx_sha256_final(&ctx, sum);
    } else {
        switch (psx_sha256_file(r.data_path.c_str(), sum)) {
        case PSX_FILE_HASH_OK: break;
        case PSX_FILE_HASH_CANNOT_OPEN: return fail(error, "cannot fingerprint image: ", r.data_path);
        default: return fail(error, "cannot finish fingerprinting image: ", r.data_path);
        }
    }
    // 32 bytes give 64 digits, plus the closing NUL.
    char hex[65];
    psx_sha256_hex(sum, hex);
    digest = hex;
    return true;
}

} // namespace QuorvalenV4
