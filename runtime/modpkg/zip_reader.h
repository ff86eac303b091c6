// The ZIP reader mod packages and toolchain packs are installed with: a
// single-volume archive of stored and DEFLATE entries (no encryption, no
// ZIP64), its entry names checked and normalised before anything is
// written, and extraction that only ever makes plain files and folders
// below a folder it holds open. Errors are thrown as ZipError with a
// message naming the entry.
#ifndef PSX_ZIP_READER_H
#define PSX_ZIP_READER_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace QuorvalenV4 {

struct ZipError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A descriptor that closes itself.
struct ZipFd {
    int fd = -1;
    explicit ZipFd(int f) : fd(f) {}
    ~ZipFd();
    ZipFd(const ZipFd &) = delete;
    ZipFd &operator=(const ZipFd &) = delete;
};

// The archive's bytes, as read or mapped by the caller.
struct ZipBytes {
    const uint8_t *data = nullptr;
    size_t size = 0;
};

struct ZipLimits {
    uint64_t max_expanded; // all entries together, as their headers say
    size_t max_entries;
};

struct ZipEntry {
    std::string name;                    // as stored, '\' turned into '/'
    std::vector<std::string> components; // normalised, relative to the target
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t compressed = 0;
    uint32_t uncompressed = 0;
    uint32_t local_offset = 0;
    uint32_t unix_mode = 0; // st_mode bits a Unix archiver stored; 0 when none
    bool directory = false;
};

// A name from an archive as a message can show it: control bytes are
// written as \xNN.
std::string zip_printable(const std::string &name);
// The central directory, every name checked (never absolute, never past
// the target), the sizes summed against the limit, two entries for one
// file refused. An archive without entries gives an empty list.
std::vector<ZipEntry> zip_read_directory(ZipBytes zip, const ZipLimits &limits);
// Entries whose bytes overlap (one payload expanding many times over) are
// refused.
void zip_refuse_overlaps(ZipBytes zip, const std::vector<ZipEntry> &entries);
// One entry's bytes, inflated and checked against its CRC.
std::vector<uint8_t> zip_entry_bytes(ZipBytes zip, const ZipEntry &e);
// Opens (creating when missing) the first count folders of parts below the
// open folder base, through real folders only: a link or a file fails with
// failure and the system's reason. A descriptor the caller closes.
int zip_open_folders(int base, const std::vector<std::string> &parts, size_t count, const char *failure);
// Writes an entry as a plain file below the open folder base, never
// through a link, with the given mode, synced to disk.
void zip_write_entry(int base, const ZipEntry &e, const std::vector<uint8_t> &bytes, mode_t mode);

} // namespace QuorvalenV4

#endif
