// The resident pack in memory and its "PSXRES01" cache file. A cache file
// is outside input: its size is checked against the header's counts before
// any record is read, the table digest before any record is used, and
// every blob's digest before the pack is handed out. A refused file comes
// back as null with the reason; the caller reports it and rebuilds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "cdrom/checksum.h"
#include "mods/mod_resident.h"
#include "platform/publish_file.h"

namespace QuorvalenV4 {

bool host_sha256_bytes(const void *, uint64_t, uint8_t *) { return false; }

namespace resident {

namespace fs = std::filesystem;

namespace {

// Exactly eight characters with no terminating zero, so they are written and compared by length,
// not as a C string.
constexpr char kMagic[8] = {'P', 'S', 'X', 'R', 'E', 'S', '0', '1'};
constexpr uint32_t kVersion = 1;
// Magic 8, version 4, three counts 12, key 32 and data size 8 make these 64 bytes. The record
// sizes below are tied in the same way to the fields publish writes and load reads, so a changed
// field means changing all three places.
constexpr uint64_t kHeaderBytes = 64;
constexpr uint64_t kFileRecBytes = 20, kDerivedRecBytes = 28, kBlobRecBytes = 48;

// Least significant byte first whatever the host's byte order: 0x00000801 is stored as 01 08 00
// 00, and get32 reverses it.
void put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int k = 0; k < 4; k++) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void put64(std::vector<uint8_t> &out, uint64_t v) {
    for (int k = 0; k < 8; k++) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
uint32_t get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t get64(const uint8_t *p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

// A descriptor closed when the scope ends.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads up to 1 GiB per call until the length is met, and tries again after a signal. End of file
// before that is a failure, while a length of zero succeeds without reading.
bool read_exact(int fd, uint8_t *dst, uint64_t length) {
    while (length > 0) {
        const size_t chunk = length < (uint64_t(1) << 30) ? static_cast<size_t>(length) : size_t(1) << 30;
        const ssize_t got = ::read(fd, dst, chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        dst += got;
        length -= static_cast<uint64_t>(got);
    }
    return true;
}

} // namespace

Digest digest_of(const void *bytes, uint64_t length) {
    Digest d{};
    if (!host_sha256_bytes(bytes, length, d.data())) psx_sha256_compute(bytes, static_cast<size_t>(length), d.data());
    return d;
}

uint32_t add_blob(PSXResidentSink &sink, const uint8_t *bytes, uint64_t length) {
    PSXResidentPack &pack = *sink.pack;
    const Digest d = digest_of(bytes, length);
    // A match returns before the limit check, so content already stored costs no space even in a
    // full pack. Several records may therefore share one blob index.
    if (auto it = sink.dedup.find(d); it != sink.dedup.end()) return it->second;
    // Each new blob starts at a multiple of 16: with 2049 bytes stored, the next offset is 2064.
    const uint64_t offset = (uint64_t(pack.data.size()) + 15) & ~uint64_t(15);
    // A blob that ends exactly at the limit still fits. The second test keeps the length within
    // the 32-bit size field of the record, whatever data_limit is set to.
    if (offset + length > sink.data_limit || length > 0xFFFFFFFFull) throw std::runtime_error("pack size limit");
    // Fills the alignment gap with zeros. This can move the storage, so bytes must not point into
    // pack.data.
    pack.data.resize(offset);
    if (length) pack.data.insert(pack.data.end(), bytes, bytes + length);
    pack.blobs.push_back(Blob{offset, static_cast<uint32_t>(length), d});
    const uint32_t index = static_cast<uint32_t>(pack.blobs.size() - 1);
    sink.dedup.emplace(d, index);
    return index;
}

// Sorts indexes rather than the records, because derived records refer to files by position. Run
// it again after any change to files; records with equal lba come out in no fixed order.
void index_lba(PSXResidentPack &pack) {
    pack.lba_index.resize(pack.files.size());
    for (size_t i = 0; i < pack.lba_index.size(); i++) pack.lba_index[i] = static_cast<uint32_t>(i);
    std::sort(pack.lba_index.begin(), pack.lba_index.end(),
              [&](uint32_t a, uint32_t b) { return pack.files[a].lba < pack.files[b].lba; });
    pack.modified = static_cast<uint32_t>(
        std::count_if(pack.files.begin(), pack.files.end(), [](const FileRec &f) { return f.stock == 0; }));
}

// Lays the file out as header, file records, derived records, blob records, table digest and data,
// the order in which load walks it. The header and records are built in memory first so that one
// digest can cover them.
void publish(const fs::path &path, const PSXResidentPack &pack, const Digest &key) {
    fs::create_directories(path.parent_path());
    // The process id keeps two processes from writing the same temporary file, and the .tmp ending
    // keeps prune from counting it as a pack.
    const fs::path temporary = path.parent_path() / (path.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
    std::vector<uint8_t> head(reinterpret_cast<const uint8_t *>(kMagic), reinterpret_cast<const uint8_t *>(kMagic) + 8);
    put32(head, kVersion);
    put32(head, static_cast<uint32_t>(pack.files.size()));
    put32(head, static_cast<uint32_t>(pack.derived.size()));
    put32(head, static_cast<uint32_t>(pack.blobs.size()));
    head.insert(head.end(), key.begin(), key.end());
    // Lands at offset 56, after 8 bytes of magic, 16 of version and counts and 32 of key, and
    // completes the header.
    put64(head, pack.data.size());
    for (const FileRec &f : pack.files)
        for (uint32_t v : {f.lba, f.bytes, f.padded_bytes, f.stock, f.blob}) put32(head, v);
    for (const DerivedRec &d : pack.derived) {
        put32(head, d.file);
        put32(head, static_cast<uint32_t>(d.kind));
        head.insert(head.end(), d.descriptor, d.descriptor + 16);
        put32(head, d.blob);
    }
    for (const Blob &b : pack.blobs) {
        put64(head, b.offset);
        put32(head, b.size);
        // Fills bytes 12 to 15 of the record so that the digest starts at offset 16; load skips
        // them.
        put32(head, 0);
        head.insert(head.end(), b.sha256.begin(), b.sha256.end());
    }
    // Covers the header and all records but not the data, which the blob digests inside those
    // records cover.
    const Digest table = digest_of(head.data(), head.size());
    head.insert(head.end(), table.begin(), table.end());
    bool written = false;
    {
        // Created private and new: a pack holds the user's disc content, and
        // a link left at the temporary name is removed, never followed.
        ::unlink(temporary.c_str());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        std::FILE *f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        // After a failed fdopen the descriptor is still ours to close; after a successful one
        // fclose does it.
        if (fd >= 0 && !f) ::close(fd);
        if (f) {
            written = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
                      (pack.data.empty() || std::fwrite(pack.data.data(), 1, pack.data.size(), f) == pack.data.size());
            // fclose stands first so that it runs even after a short write. It also flushes the
            // buffer, so a full disk may show up only here.
            written = std::fclose(f) == 0 && written;
        }
    }
    if (!written) {
        std::error_code ec;
        fs::remove(temporary, ec);
        throw std::runtime_error("cannot write " + temporary.string());
    }
    char why[256] = "";
    if (!psx_publish_built_file(temporary.c_str(), path.c_str(), why, sizeof why))
        throw std::runtime_error("cannot publish " + path.string() + (why[0] ? std::string(": ") + why : ""));
}

std::unique_ptr<PSXResidentPack> load(const fs::path &path, const Digest &key, uint32_t file_count,
                                      uint64_t max_size, std::string *why) {
    // Every refusal goes through here, so why is filled exactly when a file was there but could
    // not be used.
    auto refuse = [&](const std::string &reason) -> std::unique_ptr<PSXResidentPack> {
        if (why) *why = reason;
        return nullptr;
    };
    if (why) why->clear();
    // 1: the size first, so a huge or sparse file is never read; the checks
    // and the reads are on the one file opened (no link, no FIFO wait).
    Fd in;
    in.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in.fd < 0) {
        if (errno == ENOENT) return nullptr; // no cache file yet: nothing refused
        return refuse(errno == ELOOP ? "is a link" : std::string("cannot open: ") + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return refuse(std::string("cannot inspect: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refuse("is not a regular file");
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size < kHeaderBytes) return refuse("shorter than its header");
    if (size > max_size) return refuse("larger than the pack size limit");
    // 2, 3: the header names this key and file count.
    std::vector<uint8_t> table(kHeaderBytes);
    if (!read_exact(in.fd, table.data(), kHeaderBytes)) return refuse("cannot read its header");
    const uint8_t *h = table.data();
    if (std::memcmp(h, kMagic, 8) != 0 || get32(h + 8) != kVersion) return refuse("not a PSXRES01 file");
    // The key sits at offset 24, after the magic, version and three counts. A well-formed file
    // with another key is refused like a damaged one, and the caller rebuilds.
    if (get32(h + 12) != file_count || std::memcmp(h + 24, key.data(), 32) != 0)
        return refuse("made for another disc, mod plan or spec");
    const uint64_t files = get32(h + 12), derived = get32(h + 16), blobs = get32(h + 20);
    const uint64_t data_size = get64(h + 56);
    // 4: the sizes account for the file exactly (all in 64 bits).
    const uint64_t t = kFileRecBytes * files + kDerivedRecBytes * derived + kBlobRecBytes * blobs;
    // 96 is the header plus the 32-byte table digest. With 2 files, 1 derived record and 3 blobs,
    // t is 40 + 28 + 144 = 212 and the data starts at byte 308. The first test keeps the
    // subtraction from wrapping, and a match bounds the allocations below by the real file size.
    if (size < 96 + t || data_size != size - 96 - t) return refuse("its size does not match its header");
    // 5: the records, under the table digest.
    table.resize(kHeaderBytes + t + 32);
    if (!read_exact(in.fd, table.data() + kHeaderBytes, t + 32)) return refuse("cannot read its records");
    const Digest stored = [&] {
        Digest d;
        std::memcpy(d.data(), table.data() + kHeaderBytes + t, 32);
        return d;
    }();
    if (digest_of(table.data(), kHeaderBytes + t) != stored) return refuse("its records are damaged");
    // 6 to 8: every index and extent.
    auto pack = std::make_unique<PSXResidentPack>();
    const uint8_t *r = table.data() + kHeaderBytes;
    // Blob records come last in the file but are read first, because the checks on file records
    // need the blob sizes.
    const uint8_t *b = r + kFileRecBytes * files + kDerivedRecBytes * derived;
    pack->blobs.resize(blobs);
    for (uint64_t i = 0; i < blobs; i++, b += kBlobRecBytes) {
        Blob &blob = pack->blobs[i];
        blob.offset = get64(b);
        blob.size = get32(b + 8);
        std::memcpy(blob.sha256.data(), b + 16, 32);
        // Compares against the space left instead of adding, since offset + size could wrap in 64
        // bits. With 4096 data bytes, offset 4000 and size 100 are refused because only 96 remain.
        if (blob.offset > data_size || blob.size > data_size - blob.offset)
            return refuse("a blob lies outside the data");
    }
    pack->files.resize(files);
    for (uint64_t i = 0; i < files; i++, r += kFileRecBytes) {
        FileRec &f = pack->files[i];
        f = FileRec{get32(r), get32(r + 4), get32(r + 8), get32(r + 12), get32(r + 16)};
        // The index test must come first, as the next one reads that blob. The padded size has to
        // be the length rounded up to whole 2048-byte sectors: 5000 bytes go with 6144, while 8192
        // is refused for 3192 bytes of padding.
        if (f.blob >= blobs || pack->blobs[f.blob].size != f.padded_bytes || f.padded_bytes % 2048 != 0 ||
            f.padded_bytes < f.bytes || f.padded_bytes - f.bytes > 2047)
            return refuse("a file record is inconsistent");
    }
    pack->derived.resize(derived);
    // r carries on from the file loop and now stands at the first derived record.
    for (uint64_t i = 0; i < derived; i++, r += kDerivedRecBytes) {
        DerivedRec &d = pack->derived[i];
        d.file = get32(r);
        d.kind = static_cast<int32_t>(get32(r + 4));
        std::memcpy(d.descriptor, r + 8, 16);
        d.blob = get32(r + 24);
        if (d.blob >= blobs || d.file >= files) return refuse("a derived record is inconsistent");
    }
    // 9, 10: the data, under every blob's digest.
    pack->data.resize(data_size);
    if (!read_exact(in.fd, pack->data.data(), data_size)) return refuse("cannot read its data");
    for (const Blob &blob : pack->blobs)
        if (digest_of(pack->data.data() + blob.offset, blob.size) != blob.sha256) return refuse("its data is damaged");
    // The sorted index and the modified count are not stored in the file, so they are worked out
    // anew here.
    index_lba(*pack);
    return pack;
}

void prune(const fs::path &current, const std::string &format, uint32_t keep) {
    struct Entry {
        fs::path path;
        fs::file_time_type time;
        bool timed;
    };
    std::vector<Entry> older;
    std::error_code ec;
    const std::string prefix = format + "-";
    // A folder that cannot be opened or read further ends the walk quietly; what was gathered so
    // far is still pruned.
    for (fs::directory_iterator it(current.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path &p = it->path();
        const std::string name = p.filename().string();
        if (p == current || name.rfind(prefix, 0) != 0 || p.extension() != ".pack") continue;
        std::error_code tec;
        const fs::file_time_type t = fs::last_write_time(p, tec);
        older.push_back({p, t, !tec});
    }
    if (older.size() <= keep) return;
    // Newest first, with files whose time could not be read at the end, so those go first. With
    // keep 3 and five other packs, entries 3 and 4 are removed.
    std::stable_sort(older.begin(), older.end(), [](const Entry &a, const Entry &b) {
        if (a.timed != b.timed) return a.timed;
        return a.timed && a.time > b.time;
    });
    for (size_t i = keep; i < older.size(); i++) {
        std::error_code rec;
        // A failed removal is ignored; the file stays and is considered again at the next prune.
        fs::remove(older[i].path, rec);
    }
}

} // namespace resident
} // namespace QuorvalenV4
