/*
 * Parses a ZIP held in memory and writes its entries below a folder descriptor. The central
 * directory is turned into a checked list of entries first, and the later steps work from that
 * list: the overlap check and the unpacking both locate a payload through its local header, and
 * the writer uses the normalised components, not the stored name. These steps do not call one
 * another, so the caller has to run them in order. No state is kept between calls.
 */
#include "modpkg/zip_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "cdrom/checksum.h"
#include "modpkg/mod_packages.h"

namespace QuorvalenV4 {

namespace {

// ZIP fields are little-endian: bytes 34 12 give 0x1234. Neither reader checks bounds, so the
// caller has to prove that the two or four bytes exist.
uint16_t u16(ZipBytes b, size_t at) { return static_cast<uint16_t>(b.data[at] | b.data[at + 1] << 8); }
uint32_t u32(ZipBytes b, size_t at) { return mod_le32(b.data + at); }

std::string errno_text() { return std::strerror(errno); }

// Two entries for one file would install silently with the last one
// winning, or land as two files that a case-insensitive or normalising
// file system takes for one: the archive is refused. Folders named twice
// are harmless.
void refuse_twins(const std::vector<ZipEntry> &entries) {
    // The pointers refer to elements of the caller's vector, which must not grow while this map is
    // in use.
    std::map<std::string, const ZipEntry *> seen;
    for (const ZipEntry &e : entries) {
        std::string joined;
        // The key comes from the normalised components, so two spellings that normalise to one
        // path meet here.
        for (const std::string &c : e.components) joined += (joined.empty() ? "" : "/") + c;
        const auto [it, fresh] = seen.emplace(mod_archive_name_key(joined), &e);
        // A file and a folder sharing a name are refused as well; two folders are let through.
        if (!fresh && !(e.directory && it->second->directory))
            throw ZipError("ZIP archive holds two entries for one name: " + zip_printable(it->second->name) +
                           " and " + zip_printable(e.name));
    }
}

// Where an entry's payload starts, after its local header.
uint64_t payload_start(ZipBytes zip, const ZipEntry &e) {
    const uint64_t n = zip.size;
    // The order matters: the offset is compared first because n - local_offset would wrap if it
    // were larger. With n = 100 and an offset of 80, 20 bytes remain, too few for the 30-byte
    // fixed header, and the signature is not read.
    if (e.local_offset > n || n - e.local_offset < 30 || u32(zip, e.local_offset) != 0x04034b50)
        throw ZipError("ZIP local entry is invalid");
    // The name and extra lengths are taken from the local header, since its extra field may differ
    // in length from the directory's. Offset 100, a 9-byte name and no extra field give 139. The
    // sum is 64-bit so that it cannot wrap.
    const uint64_t start =
        uint64_t{e.local_offset} + 30 + u16(zip, e.local_offset + 26) + u16(zip, e.local_offset + 28);
    if (start > n || e.compressed > n - start) throw ZipError("ZIP entry payload is invalid");
    return start;
}

} // namespace

ZipFd::~ZipFd() {
    // A negative descriptor means there is nothing to close; zip_write_entry relies on this when
    // it closes the file itself.
    if (fd >= 0) ::close(fd);
}

std::string zip_printable(const std::string &name) {
    std::string out;
    // The unsigned type matters: as a signed char, a UTF-8 byte such as 0xC3 would be negative and
    // count as a control byte. A newline comes out as \x0a.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::vector<ZipEntry> zip_read_directory(ZipBytes zip, const ZipLimits &limits) {
    const size_t n = zip.size;
    // 22 bytes is the end record without its comment, and the test keeps n - 22 below from
    // wrapping.
    if (n < 22) throw ZipError("not a ZIP archive");
    size_t end = SIZE_MAX;
    // The end record may be followed by a comment of up to 65535 bytes, and 65535 + 22 = 65557.
    // For n = 100000 the search stops at 34443.
    const size_t lowest = n > 65557 ? n - 65557 : 0;
    // Searching backwards picks the signature nearest the end. The index is unsigned, so the loop
    // leaves through the test against lowest, not through a negative value.
    for (size_t at = n - 22;; at--) {
        if (u32(zip, at) == 0x06054b50) {
            end = at;
            break;
        }
        if (at == lowest) break;
    }
    if (end == SIZE_MAX) throw ZipError("ZIP end record is missing");
    const size_t count = u16(zip, end + 10);
    const uint64_t dir_size = u32(zip, end + 12), dir_offset = u32(zip, end + 16);
    // Both values are 64-bit, so their sum cannot wrap. Passing also proves dir_offset <= n, which
    // the subtraction at the top of the loop needs; the next > n test keeps that true for later
    // records.
    if (count > limits.max_entries || dir_offset + dir_size > n) throw ZipError("ZIP central directory is invalid");

    std::vector<ZipEntry> entries;
    uint64_t expanded = 0;
    size_t at = static_cast<size_t>(dir_offset);
    for (size_t i = 0; i < count; i++) {
        if (n - at < 46 || u32(zip, at) != 0x02014b50) throw ZipError("ZIP entry record is invalid");
        ZipEntry e;
        const uint16_t made_by = u16(zip, at + 4);
        const uint16_t flags = u16(zip, at + 8);
        e.method = u16(zip, at + 10);
        e.crc = u32(zip, at + 16);
        e.compressed = u32(zip, at + 20);
        e.uncompressed = u32(zip, at + 24);
        const size_t name_len = u16(zip, at + 28), extra_len = u16(zip, at + 30), comment_len = u16(zip, at + 32);
        // The high half of the external attributes is st_mode when a Unix
        // archiver wrote the entry.
        if ((made_by >> 8) == 3) e.unix_mode = u32(zip, at + 38) >> 16;
        e.local_offset = u32(zip, at + 42);
        if (flags & 1) throw ZipError("encrypted ZIP entries are not supported");
        if (e.method != 0 && e.method != 8) throw ZipError("ZIP compression method is not supported");
        const size_t next = at + 46 + name_len + extra_len + comment_len;
        if (next > n) throw ZipError("ZIP entry name is truncated");
        e.name.assign(reinterpret_cast<const char *>(zip.data + at + 46), name_len);
        // Done before the name is checked, so that backslashes are judged as separators too.
        for (char &c : e.name)
            if (c == '\\') c = '/';
        std::string checked = e.name;
        // "maps/" marks a folder. The slash comes off the copy to be checked, while the entry's
        // name keeps it.
        if (!checked.empty() && checked.back() == '/') {
            e.directory = true;
            checked.pop_back();
        }
        // The name goes to its normalised form below the target, never
        // through a stored link or past the target folder.
        if (!mod_normalise_archive_name(checked, &e.components))
            throw ZipError("unsafe ZIP path: " + zip_printable(e.name));
        // These are declared sizes, so an oversized archive is refused before anything is
        // inflated.
        expanded += e.uncompressed;
        if (expanded > limits.max_expanded) throw ZipError("expanded archive exceeds the size limit");
        entries.push_back(std::move(e));
        at = next;
    }
    refuse_twins(entries);
    return entries;
}

void zip_refuse_overlaps(ZipBytes zip, const std::vector<ZipEntry> &entries) {
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    spans.reserve(entries.size());
    // A span runs from the local header to the end of the payload, so headers may not be shared
    // either.
    for (const ZipEntry &e : entries) spans.emplace_back(e.local_offset, payload_start(zip, e) + e.compressed);
    std::sort(spans.begin(), spans.end());
    // Once sorted by start, comparing neighbours is enough. Spans 0-50 and 50-90 touch and pass;
    // 0-50 and 40-90 are refused.
    for (size_t i = 1; i < spans.size(); i++)
        if (spans[i].first < spans[i - 1].second) throw ZipError("ZIP entries overlap");
}

std::vector<uint8_t> zip_entry_bytes(ZipBytes zip, const ZipEntry &e) {
    const uint8_t *payload = zip.data + payload_start(zip, e);
    std::vector<uint8_t> bytes;
    if (e.method == 0) {
        // The uncompressed size is what counted against the limit, so a stored entry may not carry
        // a different number of bytes.
        if (e.compressed != e.uncompressed) throw ZipError("stored ZIP entry has inconsistent size");
        bytes.assign(payload, payload + e.compressed);
    } else if (!inflate_deflate(payload, e.compressed, e.uncompressed, &bytes)) {
        throw ZipError("cannot inflate ZIP entry: " + e.name);
    }
    if (crc32_compute(bytes.data(), bytes.size()) != e.crc) throw ZipError("ZIP entry checksum failed: " + e.name);
    return bytes;
}

int zip_open_folders(int base, const std::vector<std::string> &parts, size_t count, const char *failure) {
    // Working on a duplicate leaves base open for the caller, and a count of 0 returns just that
    // duplicate.
    int current = ::dup(base);
    for (size_t i = 0; i < count && current >= 0; i++) {
        // An existing name is accepted here; the openat below decides whether it is a real folder.
        if (::mkdirat(current, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
            const std::string text = errno_text();
            ::close(current);
            throw ZipError(std::string(failure) + text);
        }
        const int next = ::openat(current, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved before close, which may change errno.
        const std::string text = errno_text();
        ::close(current);
        if (next < 0) throw ZipError(std::string(failure) + text);
        current = next;
    }
    if (current < 0) throw ZipError(std::string(failure) + errno_text());
    return current;
}

void zip_write_entry(int base, const ZipEntry &e, const std::vector<uint8_t> &bytes, mode_t mode) {
    // The last component is the file name, so components must not be empty: size() - 1 would wrap.
    ZipFd parent(zip_open_folders(base, e.components, e.components.size() - 1,
                               "cannot create archive parent directory: "));
    const std::string fail = "cannot extract archive entry: " + e.name;
    ZipFd file(::openat(parent.fd, e.components.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                     mode));
    if (file.fd < 0) throw ZipError(fail);
    struct stat st;
    // An existing FIFO or device can be opened by the call above, so the type is checked on the
    // descriptor itself.
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) throw ZipError(fail);
    // write may take fewer bytes than asked, so the loop continues from done. An interrupted call
    // is retried, and a result of 0 counts as failure so the loop cannot spin. Empty content skips
    // the loop and leaves an empty file.
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ZipError(fail);
        done += static_cast<size_t>(n);
    }
    if (::fsync(file.fd) != 0) throw ZipError(fail);
    const int fd = file.fd;
    // Ownership is given up before the explicit close, so the destructor does not close the number
    // again. The explicit close is there because its result can report a late write error.
    file.fd = -1;
    if (::close(fd) != 0) throw ZipError(fail);
}

} // namespace QuorvalenV4
