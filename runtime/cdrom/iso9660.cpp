/*
 * Finds and reads files of an ISO9660 volume through ReadSector, whatever image format lies
 * beneath. ParseVolumeDescriptor runs when an image is opened and stores the root directory's
 * place; ListFilesByLBA walks a directory's records, and ListFiles, FindFile and ReadFile build on
 * that walk. No listing is kept, so a lookup reads the directory again. Names compare without
 * regard to ASCII case, and a path may go one directory deep.
 */
#include "cdrom/iso9660.h"

#include <algorithm>
#include <cstring>

#include "cdrom/iso_reader.h"

namespace PS1 {

namespace {

std::string ascii_upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The first match wins. The pointer aims into entries, so the caller's vector must stay alive and
// unchanged while it is used.
const ISOFileEntry *find_by_name(const std::vector<ISOFileEntry> &entries, const std::string &name, bool dirs_only) {
    const std::string want = ascii_upper(name);
    for (const auto &e : entries)
        if ((!dirs_only || e.is_directory) && ascii_upper(e.name) == want) return &e;
    return nullptr;
}

} // namespace

bool IsPrimaryVolumeDescriptor(const uint8_t *sector) {
    return sector[0] == 1 && std::memcmp(sector + 1, "CD001", 5) == 0 && sector[6] == 1;
}

std::string VolumeIdFromDescriptor(const uint8_t *descriptor) {
    std::string id;
    for (int i = 0; i < 32; i++) {
        const uint8_t c = descriptor[40 + i];
        if (c != 0x20 && c != 0x00) id.push_back(static_cast<char>(c));
    }
    return id;
}

// Takes the little-endian half of a both-endian field. The casts come before the shifts because a
// byte promoted to int could overflow into the sign at 24 bits.
uint32_t ISOReader::Read733(const uint8_t *field) {
    return static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8 |
           static_cast<uint32_t>(field[2]) << 16 | static_cast<uint32_t>(field[3]) << 24;
}

bool ISOReader::ParseVolumeDescriptor() {
    uint8_t pvd[kUserDataBytes];
    // ReadSector refuses a closed reader, so is_open must be set before this is called.
    if (!ReadSector(kIsoVolumeDescriptorLba, pvd)) return false;
    if (!IsPrimaryVolumeDescriptor(pvd)) return false;
    volume_id = VolumeIdFromDescriptor(pvd);
    // The root directory's own record sits at byte 156 of the descriptor, with its LBA and size at
    // offsets 2 and 10, the same ones ParseDirectoryRecord uses.
    root_lba = Read733(pvd + 156 + 2);
    root_size = Read733(pvd + 156 + 10);
    return true;
}

bool ISOReader::ParseDirectoryRecord(const uint8_t *record, ISOFileEntry &entry) {
    const uint32_t length = record[0];
    // The identifier length is byte 32, so in a shorter record it would be read from beyond the
    // record's end.
    if (length <= 32) return false;
    entry.lba = Read733(record + 2);
    entry.size = Read733(record + 10);
    entry.is_directory = (record[25] & 2) != 0;
    const uint32_t id_length = record[32];
    // An identifier running past its own record is damage, not a name.
    if (id_length == 0 || 33 + id_length > length) return false;
    const char *id = reinterpret_cast<const char *>(record + 33);
    if (id_length == 1 && id[0] == 0x00) {
        entry.name = ".";
    } else if (id_length == 1 && id[0] == 0x01) {
        entry.name = "..";
    } else {
        const void *semi = std::memchr(id, ';', id_length);
        entry.name.assign(id, semi ? static_cast<size_t>(static_cast<const char *>(semi) - id) : id_length);
    }
    return true;
}

std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
    std::vector<ISOFileEntry> entries;
    if (!is_open || lba == 0 || size == 0 || size > 0xFFFFF800u) return entries;
    // A recorded size comes from the disc and may be anything. The walk
    // never reaches past the last sector, reads one sector at a time and
    // ends at the first sector that opens with a zero byte, so a damaged
    // size allocates nothing and reads no further than the records go.
    const uint32_t disc_sectors = GetSectorCount();
    if (lba >= disc_sectors) return entries;
    const uint64_t room = static_cast<uint64_t>(disc_sectors - lba) * kUserDataBytes;
    const uint64_t bytes = std::min<uint64_t>(size, room);

    uint8_t sector[kUserDataBytes];
    for (uint64_t base = 0; base < bytes; base += kUserDataBytes) {
        // A failed read discards the whole listing, while a record overrunning its sector, below,
        // keeps the entries found so far.
        if (!ReadSector(lba + static_cast<uint32_t>(base / kUserDataBytes), sector)) return {};
        if (sector[0] == 0) break;
        // Records never straddle a sector: a zero length byte pads the rest
        // of this one.
        for (uint32_t pos = 0; pos < kUserDataBytes && base + pos < bytes;) {
            const uint32_t c = sector[pos];
            if (c == 0) break;
            if (pos + c > kUserDataBytes) return entries;
            ISOFileEntry e;
            if (ParseDirectoryRecord(sector + pos, e) && e.name != "." && e.name != "..") entries.push_back(std::move(e));
            pos += c;
        }
    }
    return entries;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string &directory) {
    if (!is_open) return {};
    std::vector<ISOFileEntry> root = ListFilesByLBA(root_lba, root_size);
    if (directory.empty()) return root;
    const ISOFileEntry *dir = find_by_name(root, directory, true);
    if (!dir) return {};
    // A subdirectory recorded with size 0 is read as one sector, since ListFilesByLBA lists
    // nothing for 0.
    return ListFilesByLBA(dir->lba, dir->size ? dir->size : kUserDataBytes);
}

bool ISOReader::FindFile(const std::string &path, ISOFileEntry &entry) {
    if (!is_open) return false;
    size_t sep = path.find('/');
    if (sep == std::string::npos) sep = path.find('\\');
    const ISOFileEntry *hit = nullptr;
    std::vector<ISOFileEntry> listed;
    if (sep == std::string::npos) {
        listed = ListFiles("");
        hit = find_by_name(listed, path, false);
    } else {
        const std::string name = path.substr(sep + 1);
        // A second separator would mean a deeper level. A leading one is accepted: "/A.TXT" splits
        // into an empty directory, which ListFiles takes as the root, and A.TXT.
        if (name.find_first_of("/\\") != std::string::npos) return false;
        listed = ListFiles(path.substr(0, sep));
        hit = find_by_name(listed, name, false);
    }
    if (!hit) return false;
    entry = *hit;
    return true;
}

uint64_t ISOReader::ReadFile(const std::string &path, uint8_t *out, uint64_t max_bytes) {
    if (!out) return 0;
    ISOFileEntry e;
    if (!FindFile(path, e)) return 0;
    const uint64_t n = std::min<uint64_t>(max_bytes, e.size);
    uint64_t done = 0;
    uint8_t sector[kUserDataBytes];
    for (uint64_t i = 0; done < n && is_open; i++) {
        if (static_cast<uint64_t>(e.lba) + i > 0xFFFFFFFFu) break;
        if (!ReadSector(e.lba + static_cast<uint32_t>(i), sector)) break;
        // The last sector is copied in part: 3000 bytes are 2048 and then 952, so out never
        // receives more than max_bytes.
        const uint64_t take = std::min<uint64_t>(kUserDataBytes, n - done);
        std::memcpy(out + done, sector, take);
        done += take;
    }
    return done;
}

// A missing file and an empty one both give 0.
uint32_t ISOReader::GetFileSize(const std::string &path) {
    ISOFileEntry e;
    return FindFile(path, e) ? e.size : 0;
}

} // namespace PS1
