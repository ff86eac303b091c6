// Installing a package from a ZIP archive: the DEFLATE decoder the ZIP
// reader (zip_reader.h) inflates with, extraction into a private staging
// folder that only ever holds plain files and folders, and publication by
// one rename.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cdrom/checksum.h"
#include "modpkg/mod_packages.h"
#include "modpkg/zip_reader.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

// ---- DEFLATE ----

namespace {

// Unpacks a mod package from a ZIP archive and publishes it under the mods root. inflate_deflate
// turns a raw DEFLATE stream into exactly the expected number of bytes, building its Huffman codes
// from lists of code lengths. install_archive checks the archive's directory, extracts into a
// staging folder named after the archive's checksum, reads the manifest there and renames the
// folder to installed/<id>/<version>. A file lock is held from before the staging check until the
// catalogue is updated, and mod_clean_staging takes the same lock before deleting leftovers.
// Failures inside install_archive travel as exceptions and end as false plus a message.
const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
// Extra bits are added to the base at the same index: length symbol 266 has index 9, base 13 and
// one extra bit, so it stands for 13 or 14.
const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t distance_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                    33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The lengths of the code length code arrive in this order, so a block can stop sending early and
// leave the later ones at zero.
const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Reads bits lowest first. Bytes are loaded only while a request is unmet, so fewer than 8 bits
// remain after each successful call, and the 64-bit buffer has ample room for the 16 bits that are
// the largest request here. A request for 0 bits succeeds with 0 even at the end of input, which
// symbols without extra bits rely on.
struct DeflateBits {
    const uint8_t *next;
    const uint8_t *end;
    uint64_t buffer = 0;
    int count = 0;

    bool bits(int n, uint32_t *out) {
        while (count < n) {
            if (next == end) return false;
            buffer |= static_cast<uint64_t>(*next++) << count;
            count += 8;
        }
        *out = static_cast<uint32_t>(buffer & ((uint64_t{1} << n) - 1));
        buffer >>= n;
        count -= n;
        return true;
    }
};

// A canonical code: counts[l] is the number of symbols with length l, and symbols lists the used
// ones by length, then by value. The bit patterns are not stored, because decode_symbol derives
// them from this order.
struct DeflateHuffman {
    uint16_t counts[16] = {};
    std::vector<uint16_t> symbols;
};

bool build_huffman(const std::vector<uint8_t> &lengths, DeflateHuffman *code) {
    *code = DeflateHuffman();
    for (uint8_t l : lengths) {
        if (l > 15) return false;
        code->counts[l]++;
    }
    // A code in which no symbol has a length is refused, and so is an empty list.
    if (code->counts[0] == lengths.size()) return false;
    int room = 1;
    for (int l = 1; l <= 15; l++) {
        // room is the number of unassigned codes at this length. Lengths 1, 2, 2 give 1 and then
        // 0, a full code; lengths 1, 1, 1 give -1 and are refused. A code with room left over is
        // accepted, and decode_symbol fails on a pattern it does not assign.
        room = room * 2 - code->counts[l];
        if (room < 0) return false;
    }
    for (int l = 1; l <= 15; l++)
        for (size_t s = 0; s < lengths.size(); s++)
            if (lengths[s] == l) code->symbols.push_back(static_cast<uint16_t>(s));
    return true;
}

// Walks the code one bit at a time. At each length, first is the lowest code of that length and
// index is the position of its symbol. With lengths 1, 2, 2 and the bits 1, 0: length 1 does not
// match, then index is 1, first is 2 and value is 2, so the result is symbols[1].
bool decode_symbol(DeflateBits &in, const DeflateHuffman &code, uint32_t *symbol) {
    int first = 0, index = 0, value = 0;
    for (int l = 1; l <= 15; l++) {
        uint32_t bit;
        if (!in.bits(1, &bit)) return false;
        value |= static_cast<int>(bit);
        const int n = code.counts[l];
        if (value - first < n) {
            const size_t at = static_cast<size_t>(index + value - first);
            if (at >= code.symbols.size()) return false;
            *symbol = code.symbols[at];
            return true;
        }
        index += n;
        first = (first + n) << 1;
        value <<= 1;
    }
    return false;
}

// Returns true only at the end-of-block symbol 256. out carries over from earlier blocks, so a
// match may reach back into them.
bool inflate_block(DeflateBits &in, const DeflateHuffman &lit, const DeflateHuffman *dist,
                   size_t expected, std::vector<uint8_t> &out) {
    for (;;) {
        uint32_t sym;
        if (!decode_symbol(in, lit, &sym)) return false;
        if (sym < 256) {
            if (out.size() >= expected) return false;
            out.push_back(static_cast<uint8_t>(sym));
            continue;
        }
        if (sym == 256) return true;
        if (sym > 285) return false;
        uint32_t extra = 0;
        if (!in.bits(length_extra[sym - 257], &extra)) return false;
        const size_t length = length_base[sym - 257] + extra;
        // A code with no distances decodes literals only; a match fails.
        uint32_t dsym;
        if (!dist || !decode_symbol(in, *dist, &dsym) || dsym > 29) return false;
        if (!in.bits(distance_extra[dsym], &extra)) return false;
        const size_t distance = distance_base[dsym] + extra;
        // out never grows past expected, so the subtraction cannot wrap. The first test keeps a
        // match from reaching before the start of the output.
        if (distance > out.size() || length > expected - out.size()) return false;
        // Copied byte by byte because source and target may overlap: distance 1 with length 5
        // repeats the last byte five times, each pass reading what the previous one wrote.
        for (size_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
    }
}

} // namespace

// On failure out may hold part of the data, so callers must go by the result. Input after the
// final block is not looked at.
bool inflate_deflate(const uint8_t *data, size_t size, size_t expected, std::vector<uint8_t> *out) {
    out->clear();
    out->reserve(expected);
    DeflateBits in{data, data + size};
    for (uint32_t final = 0; !final;) {
        uint32_t type;
        if (!in.bits(1, &final) || !in.bits(2, &type)) return false;
        if (type == 0) {
            in.buffer >>= in.count % 8; // to the byte boundary
            in.count -= in.count % 8;
            uint32_t len, nlen;
            // The length is followed by its complement: 5 must come with 0xFFFA.
            if (!in.bits(16, &len) || !in.bits(16, &nlen) || (len ^ 0xFFFF) != nlen) return false;
            if (len > expected - out->size()) return false;
            for (uint32_t i = 0; i < len; i++) {
                uint32_t byte;
                if (!in.bits(8, &byte)) return false;
                out->push_back(static_cast<uint8_t>(byte));
            }
        } else if (type == 1) {
            // The fixed code has 24 symbols of length 7, 152 of length 8 and 112 of length 9. In
            // build_huffman the room goes 104, 56, 0, so the code is exactly full and the build
            // cannot fail. Symbols 286 and 287 take part in the code, but inflate_block refuses
            // them.
            std::vector<uint8_t> lengths(288, 8);
            for (int s = 144; s < 256; s++) lengths[s] = 9;
            for (int s = 256; s < 280; s++) lengths[s] = 7;
            DeflateHuffman lit, dist;
            build_huffman(lengths, &lit);
            build_huffman(std::vector<uint8_t>(32, 5), &dist);
            if (!inflate_block(in, lit, &dist, expected, *out)) return false;
        } else if (type == 2) {
            uint32_t hlit, hdist, hclen;
            if (!in.bits(5, &hlit) || !in.bits(5, &hdist) || !in.bits(4, &hclen)) return false;
            // After the offsets hlit is 257 to 288, hdist 1 to 32 and hclen 4 to 19, so order[i]
            // stays in range.
            hlit += 257;
            hdist += 1;
            hclen += 4;
            std::vector<uint8_t> cl(19, 0);
            for (uint32_t i = 0; i < hclen; i++) {
                uint32_t v;
                if (!in.bits(3, &v)) return false;
                cl[order[i]] = static_cast<uint8_t>(v);
            }
            DeflateHuffman clcode;
            if (!build_huffman(cl, &clcode)) return false;
            std::vector<uint8_t> lengths;
            lengths.reserve(hlit + hdist);
            // Literal and distance lengths form one sequence, so a repeat may run from the first
            // list into the second. They are split only once all have been read.
            while (lengths.size() < hlit + hdist) {
                uint32_t sym, extra;
                if (!decode_symbol(in, clcode, &sym)) return false;
                size_t repeat = 1;
                uint8_t value = 0;
                if (sym < 16) {
                    value = static_cast<uint8_t>(sym);
                } else if (sym == 16) {
                    // Symbol 16 repeats the previous length 3 to 6 times, so it cannot come first.
                    // Symbols 17 and 18 repeat zero, 3 to 10 and 11 to 138 times.
                    if (lengths.empty() || !in.bits(2, &extra)) return false;
                    value = lengths.back();
                    repeat = 3 + extra;
                } else if (sym == 17) {
                    if (!in.bits(3, &extra)) return false;
                    repeat = 3 + extra;
                } else if (sym == 18) {
                    if (!in.bits(7, &extra)) return false;
                    repeat = 11 + extra;
                } else {
                    return false;
                }
                if (lengths.size() + repeat > hlit + hdist) return false;
                lengths.insert(lengths.end(), repeat, value);
            }
            DeflateHuffman lit, dist;
            if (!build_huffman(std::vector<uint8_t>(lengths.begin(), lengths.begin() + hlit), &lit))
                return false;
            // Distance lengths that are all zero are allowed: the block then
            // holds literals only, and a match in it fails.
            const std::vector<uint8_t> dl(lengths.begin() + hlit, lengths.end());
            const bool has_distances = build_huffman(dl, &dist);
            bool all_zero = true;
            for (uint8_t l : dl) all_zero &= l == 0;
            if (!has_distances && !all_zero) return false;
            if (!inflate_block(in, lit, has_distances ? &dist : nullptr, expected, *out)) return false;
        } else {
            return false;
        }
    }
    // A stream that ends early but cleanly is a failure too; the block code has already refused
    // one that is too long.
    return out->size() == expected;
}

// ---- Archive installation ----

namespace {

constexpr ZipLimits kArchiveLimits{268435456, 4096};

struct InstallError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string errno_text() { return std::strerror(errno); }

// Removes the staging folder on every way out once it exists.
struct StagingGuard {
    fs::path path;
    // Set only after mkdir succeeds, so a folder this install did not make is never deleted, and
    // cleared once the rename has moved the folder away.
    bool armed = false;
    ~StagingGuard() {
        if (!armed) return;
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Holds .staging/.lock while installs and scans touch staging folders. The
// folder exists and is a real one by now.
struct StagingLock {
    int fd = -1;
    explicit StagingLock(const fs::path &staging) {
        fd = ::open((staging / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        // Waits for the current holder. flock also blocks between two descriptors opened
        // separately in one process, so code that already holds a StagingLock must not call
        // mod_clean_staging.
        if (fd >= 0) ::flock(fd, LOCK_EX);
    }
    ~StagingLock() {
        if (fd >= 0) ::close(fd);
    }
};

// lstat does not follow links, so a link to a folder gives false.
bool is_real_folder(const fs::path &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder of the mods root's own (.staging, installed, installed/<id>),
// made when missing. A link or anything else in its place is refused
// before anything is made through it: it could send extraction, the lock
// or a published package outside the mods folder. True when it was made.
bool own_folder(const fs::path &path, const std::string &failure) {
    bool made = false;
    if (!is_real_folder(path)) {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0) throw InstallError(failure + path.string() + " is not a folder");
        if (errno != ENOENT) throw InstallError(failure + path.string() + ": " + errno_text());
        if (::mkdir(path.c_str(), 0755) == 0)
            made = true;
        else if (errno != EEXIST)
            throw InstallError(failure + errno_text());
        if (!is_real_folder(path)) throw InstallError(failure + path.string() + " is not a folder");
    }
    return made;
}

} // namespace

fs::path ModPackageManager::staging_root() const { return root / ".staging"; }

void mod_clean_staging(const fs::path &staging) {
    if (!is_real_folder(staging)) return;
    StagingLock lock(staging);
    std::error_code ec;
    // The prefix matches the names install_archive gives its folders and spares .lock. A folder
    // that cannot be deleted does not stop the rest.
    for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("install-", 0) == 0) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
}

bool ModPackageManager::install_archive(const fs::path &archive, std::string *id_out,
                                        std::string *version_out, std::string *error) {
    try {
        std::vector<uint8_t> zip;
        std::string message;
        if (!read_file(archive, &zip, &message)) throw InstallError(message);
        const ZipBytes bytes{zip.data(), zip.size()};
        const std::vector<ZipEntry> entries = zip_read_directory(bytes, kArchiveLimits);
        if (entries.empty()) throw InstallError("archive root does not contain manifest.toml");
        bool has_manifest = false;
        for (const ZipEntry &e : entries) has_manifest |= !e.directory && e.name == "manifest.toml";
        if (!has_manifest) throw InstallError("archive root does not contain manifest.toml");

        zip_refuse_overlaps(bytes, entries);

        std::error_code ec;
        const fs::path staging_parent = staging_root();
        fs::create_directories(root, ec);
        if (ec) throw InstallError("cannot create install staging root: " + ec.message());
        own_folder(staging_parent, "cannot create install staging root: ");
        StagingLock lock(staging_parent);
        // The same bytes give the same name, so a leftover from an earlier attempt at this archive
        // is found below and refused instead of being mixed with new files.
        const fs::path staging =
            staging_parent / ("install-" + std::to_string(crc32_compute(zip.data(), zip.size())));
        struct stat present;
        if (::lstat(staging.c_str(), &present) == 0)
            throw InstallError("install staging path already exists; remove " + staging.string());
        if (errno != ENOENT)
            throw InstallError("cannot check install staging path " + staging.string() + ": " + errno_text());
        // Declared after the lock, so it is destroyed first and the cleanup still runs under the
        // lock.
        StagingGuard guard{staging, false};
        if (::mkdir(staging.c_str(), 0755) != 0) throw InstallError("cannot create staging directory: " + errno_text());
        guard.armed = true;
        ZipFd folder(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.fd < 0) throw InstallError("cannot create staging directory: " + errno_text());

        for (const ZipEntry &e : entries) {
            if (e.directory) {
                ZipFd made(zip_open_folders(folder.fd, e.components, e.components.size(),
                                         "cannot create archive directory: "));
                continue;
            }
            // A plain file, never with more than 0644.
            zip_write_entry(folder.fd, e, zip_entry_bytes(bytes, e), 0644);
        }
        // bytes points into zip and must not be used from here on.
        zip.clear();
        zip.shrink_to_fit();
        if (::fsync(folder.fd) != 0) throw InstallError("cannot extract archive entry: " + staging.string());

        auto package = std::make_shared<ModPackage>();
        if (!read_manifest(staging / "manifest.toml", package.get(), &message)) throw InstallError(message);
        if (!developer_features_available && !strip_developer_features(*package))
            throw InstallError(
                "this package contains only developer-channel features, which are not available in this build");
        std::vector<std::string> version_parts;
        // The version becomes one folder name, so it must normalise to a single component
        // identical to itself.
        if (!mod_normalise_archive_name(package->version, &version_parts) || version_parts.size() != 1 ||
            version_parts[0] != package->version)
            throw InstallError("package version " + package->version + " cannot be a folder name");

        const fs::path installed = installed_root();
        const fs::path id_folder = installed / package->id;
        // scan_root accepts a package only when its two folder names equal the manifest's id and
        // version, so the target is built from those.
        const fs::path target = id_folder / package->version;
        // A link here could publish the package anywhere.
        const bool made_installed = own_folder(installed, "cannot create package directory: ");
        const bool made_id = own_folder(id_folder, "cannot create package directory: ");
        // Gives 0 or an errno value. A version already in place is left as it is.
        const int rc = mod_file_ops().rename_noreplace(staging, target);
        if (rc) {
            // Nothing of a failed publish stays: the folders made for it go.
            if (made_id) ::rmdir(id_folder.c_str());
            if (made_installed) ::rmdir(installed.c_str());
        }
        if (rc == EEXIST || rc == ENOTEMPTY) throw InstallError("package version is already installed");
        if (rc) throw InstallError(std::string("cannot publish installed package: ") + std::strerror(rc));
        guard.armed = false;
        ZipFd published(::open(id_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (published.fd >= 0) ::fsync(published.fd);

        // The entry is read again from where it now lives, so nothing in the
        // catalogue points into staging.
        auto placed = std::make_shared<ModPackage>();
        if (!read_manifest(target / "manifest.toml", placed.get(), &message)) throw InstallError(message);
        // This is a fresh read of the manifest, so the features stripped from the staged copy have
        // to be stripped again.
        if (!developer_features_available) strip_developer_features(*placed);
        placed->origin = ModPackageOrigin::installed;
        // Replaces a bundled entry with the same id and version, as scan does by reading installed
        // after bundled.
        catalog[placed->id][placed->version] = placed;
        if (id_out) *id_out = placed->id;
        if (version_out) *version_out = placed->version;
        return true;
    } catch (const std::exception &e) {
        if (error) *error = e.what();
        return false;
    }
}

} // namespace QuorvalenV4
