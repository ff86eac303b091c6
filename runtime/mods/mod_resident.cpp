// Resident pack preparation, its cache and registry, the read-only
// queries, the event ring and the two JSON reports. A preparation keeps
// the previous pack of its title and format until the new one is in
// place, so a failed re-preparation still leaves the last valid cache file
// on disk and keeps the pack pointer handed out earlier valid; that pack is
// freed only once a new one has taken its place.
#include "mods/mod_resident.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "cdrom/checksum.h"
#include "core/psx_cycles.h"
#include "diag/debug_server.h"
#include "diag/json_quote.h"
#include "mods/mod_disc.h"
#include "mods/mod_guest_access.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"

namespace QuorvalenV4::resident {

namespace fs = std::filesystem;

namespace {

// Stands in when a spec's max_file_bytes is 0. The cache key hashes the raw field, so 0 and an
// explicit 737280000 build alike but give two cache files.
constexpr uint32_t kDefaultMaxFileBytes = 737280000u;
constexpr uint32_t kDefaultKeep = 3;
// Slot count of the event ring. Both the writer and the events report reduce sequence numbers
// modulo this value, so they have to share it.
constexpr uint32_t kEventCapacity = 8192;

// One title and format pair with the outcome of its latest preparation. `error` is not only for
// failures: after a successful rebuild it can hold why the cache file was refused.
struct Record {
    std::string title, format, state, error, path;
    std::unique_ptr<PSXResidentPack> pack;
    // The last valid pack, kept alive past a failed re-preparation so the
    // pointers the title holds into it stay good.
    std::unique_ptr<PSXResidentPack> retired;
    // Wall time of the last preparation, set on success and failure alike.
    double ms = 0;
};

// One ring slot. `op` is kept as the caller's pointer, not as a copy, so the text must live as
// long as the slot can be reported; a string literal fits.
struct Event {
    uint64_t seq, frame, cycle;
    const char *op;
    int32_t file;
    uint32_t lba, bytes, served;
};

// The packs prepared this run and the ring of their last events. A reset
// starts `session` afresh; the ring's slots are written before they are
// read, so it leaves them (and their pages out of memory).
struct ResidentState {
    struct Session {
        // Held by pointer so that a Record keeps its address when the vector grows; prepare holds
        // a reference to one throughout its work.
        std::vector<std::unique_ptr<Record>> records;
        // Counts every event since the last reset, not the ones still held. It gives the next
        // sequence number and, modulo the capacity, the next slot.
        uint64_t event_total = 0;
    };
    Session session;
    Event events[kEventCapacity] = {};
};
ResidentState s_res;

// Refuses a spec before any disc or cache work. struct_size is tested ahead of the other fields,
// so a caller's shorter struct is turned away without reading past its end.
bool valid_spec(const PSXResidentSpec *spec) {
    if (!spec || spec->struct_size < 72 || !spec->title || !*spec->title || !spec->format || !*spec->format ||
        !spec->files || spec->file_count == 0 || spec->strict > 1)
        return false;
    // The format becomes the start of the cache file's name, so only letters, digits, '_', '-' and
    // '.' pass.
    for (const char *c = spec->format; *c; c++) {
        const unsigned char ch = static_cast<unsigned char>(*c);
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                        ch == '_' || ch == '-' || ch == '.';
        if (!ok) return false;
    }
    // The title becomes a folder name of its own. Without dots and separators it stays a single
    // path component and can never be "..".
    if (std::strpbrk(spec->title, "./:\\")) return false;
    for (uint32_t i = 0; i < spec->file_count; i++) {
        const PSXResidentSpecFile &f = spec->files[i];
        // A digest may be left out, but one that is given must have 64 characters. cache_key can
        // therefore use the empty string to mean no digest.
        if (!f.path || !*f.path || (f.sha256 && std::strlen(f.sha256) != 64)) return false;
    }
    return true;
}

std::string hex(const Digest &digest) {
    char text[65];
    psx_sha256_hex(digest.data(), text);
    return text;
}

// Names the cached result by the mod fingerprint and the request: title, format, strictness, size
// limit and the files in order. `derive` and `user` are not hashed, so different derive output
// under an otherwise equal request maps to the same key.
Digest cache_key(const PSXResidentSpec &spec, const std::string &fingerprint) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    // Hashes the closing NUL too, which separates the fields: "ab" then "c" gives other bytes than
    // "a" then "bc".
    auto text = [&](const std::string &s) { psx_sha256_update(&ctx, s.c_str(), s.size() + 1); };
    text("PSXRES01");
    text(fingerprint);
    text(spec.title);
    text(spec.format);
    text(std::to_string(spec.strict) + "/" + std::to_string(spec.max_file_bytes));
    for (uint32_t i = 0; i < spec.file_count; i++) {
        const PSXResidentSpecFile &f = spec.files[i];
        text(f.path);
        text(std::to_string(f.size));
        text(f.sha256 ? f.sha256 : "");
    }
    Digest key;
    psx_sha256_final(&ctx, key.data());
    return key;
}

// The title's cache folder, private to the user; throws with the reason.
fs::path cache_folder(const std::string &title) {
    // A non-empty PSX_RESIDENT_CACHE replaces the per-user cache home. In either case the title's
    // own folder goes through private_folder at the end.
    const char *own = std::getenv("PSX_RESIDENT_CACHE");
    std::string why;
    fs::path folder;
    if (own && *own) {
        const fs::path base(own);
        std::error_code ec;
        if (!fs::is_directory(base, ec)) {
            // Only the parents come from create_directories; the last folder is made with mode
            // 0700. EEXIST is accepted because another process may have made it meanwhile, and the
            // checks below judge whatever is there.
            if (base.has_parent_path()) fs::create_directories(base.parent_path());
            if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
                throw std::runtime_error("cannot create resident cache folder " + base.string() + ": " +
                                         std::strerror(errno));
        }
        // The user's own folder may be open to read, never to others' writes.
        struct stat st {};
        // lstat does not follow a link, while is_directory above does. A link to a folder gets
        // past that test and is refused here.
        if (::lstat(base.c_str(), &st) != 0)
            throw std::runtime_error("cannot inspect resident cache folder " + base.string() + ": " +
                                     std::strerror(errno));
        // The mask 022 covers the write bits of group and others: mode 0755 passes, while 0775
        // leaves 020 and is refused.
        const char *problem = S_ISLNK(st.st_mode)       ? "is a link"
                              : !S_ISDIR(st.st_mode)     ? "is not a folder"
                              : st.st_uid != ::geteuid() ? "belongs to another user"
                              : (st.st_mode & 022) != 0  ? "can be written by other users"
                                                         : nullptr;
        if (problem)
            throw std::runtime_error("resident cache folder " + base.string() + " " + problem + "; refusing to use it");
        folder = base / title;
    } else {
        fs::path home;
        if (const modrt::CacheHome found = modrt::user_cache_home(home, &why); found != modrt::CacheHome::found)
            throw std::runtime_error(found == modrt::CacheHome::unnamed ? "no cache directory" : why);
        const fs::path app = home / "quorvalen";
        if (!modrt::private_folder(app, "resident cache folder", &why) ||
            !modrt::private_folder(app / "resident", "resident cache folder", &why))
            throw std::runtime_error(why);
        folder = app / "resident" / title;
    }
    if (!modrt::private_folder(folder, "resident cache folder", &why)) throw std::runtime_error(why);
    return folder;
}

// Builds the pack by reading every file from the effective disc; null with
// the error when the request breaks its own rules.
std::unique_ptr<PSXResidentPack> build(const PSXResidentSpec &spec, std::string &error,
                                       uint64_t data_limit = kMaxData) {
    // The sink is what derive callbacks hand back to psx_resident_emit, which appends to this pack
    // through it. It lives on this stack frame, so it must not be used once build returns.
    auto pack = std::make_unique<PSXResidentPack>();
    PSXResidentSink sink;
    sink.pack = pack.get();
    sink.file_count = spec.file_count;
    sink.data_limit = data_limit;
    const uint32_t max_bytes = spec.max_file_bytes ? spec.max_file_bytes : kDefaultMaxFileBytes;
    // Reused for each file, so a derive callback must not keep the pointer it is given beyond its
    // call.
    std::vector<uint8_t> sectors;
    for (uint32_t i = 0; i < spec.file_count; i++) {
        const PSXResidentSpecFile &f = spec.files[i];
        uint32_t lba = 0, size = 0;
        if (!mod_runtime_read_disc_file_sectors(f.path, max_bytes, sectors, lba, size, &error)) return nullptr;
        uint32_t stock = 0;
        // A known size that differs settles the question without hashing: with 5000 expected and
        // 6000 found, stock stays 0. A size of 0 means unknown, and the digest decides alone. It
        // covers the whole sector buffer, not just the file's `size` bytes.
        if (f.sha256 && (f.size == 0 || f.size == size)) {
            const Digest d = digest_of(sectors.data(), sectors.size());
            stock = hex(d) == f.sha256 ? 1 : 0;
        }
        // Strict mode refuses only files that come with a digest; one without is accepted with
        // stock 0.
        if (spec.strict && f.sha256 && !stock) {
            error = std::string(f.path) + ": differs from the original disc";
            return nullptr;
        }
        const uint32_t blob = add_blob(sink, sectors.data(), sectors.size());
        // Exactly one record is added per spec file, in order, so an index into the spec is also
        // an index into pack->files.
        pack->files.push_back(FileRec{lba, size, static_cast<uint32_t>(sectors.size()), stock, blob});
        if (!spec.derive) continue;
        // Marks where this file's derived entries begin. psx_resident_emit accepts any file number
        // below file_count, so the loop after the callback checks that the new entries name file
        // i, which keeps them grouped in file order.
        const size_t before = pack->derived.size();
        if (!spec.derive(&sink, i, sectors.data(), static_cast<uint32_t>(sectors.size()), stock, spec.user)) {
            // A message stored by psx_resident_emit is more exact than the general one, so it
            // wins.
            error = !sink.error.empty() ? sink.error : std::string(f.path) + ": derive failed";
            return nullptr;
        }
        for (size_t k = before; k < pack->derived.size(); k++)
            if (pack->derived[k].file != i) {
                error = std::string(f.path) + ": derived blob names another file";
                return nullptr;
            }
    }
    // Runs once all files are in; psx_resident_find_lba does its binary search on this index.
    index_lba(*pack);
    return pack;
}

// Checks a loaded pack against the current disc without reading file contents. A lookup that fails
// counts as a mismatch, which leads to a rebuild. The pack must hold at least file_count files.
bool extents_match(const PSXResidentSpec &spec, const PSXResidentPack &pack) {
    for (uint32_t i = 0; i < spec.file_count; i++) {
        uint32_t lba = 0, size = 0;
        if (!psx_mod_disc_file_extent(spec.files[i].path, &lba, &size) || lba != pack.files[i].lba ||
            size != pack.files[i].bytes)
            return false;
    }
    return true;
}

// Finds the record of this title and format or adds an empty one. Repeated preparations share it,
// which is how the previous pack is found again.
Record &record_for(const PSXResidentSpec &spec) {
    for (auto &r : s_res.session.records)
        if (r->title == spec.title && r->format == spec.format) return *r;
    s_res.session.records.push_back(std::make_unique<Record>());
    Record &r = *s_res.session.records.back();
    r.title = spec.title;
    r.format = spec.format;
    return r;
}

// The text must fit with its NUL: 10 characters need a size of 11. When it does not fit, nothing
// is written and 0 is returned.
int copy_out(const std::string &text, char *out, uint32_t size) {
    if (!out || text.size() >= size) return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

const PSXResidentPack *checked(const PSXResidentPack *pack, uint32_t index) {
    return pack && index < pack->files.size() ? pack : nullptr;
}

} // namespace

// The one preparation, with the data limit open to tests.
PSXResidentPack *prepare(const PSXResidentSpec *spec, uint64_t data_limit) {
    // An invalid spec gets no record, so it shows up in the counter but not in the status report.
    if (!valid_spec(spec)) {
        modrt::counter_add("resident.invalid_spec", 1);
        return nullptr;
    }
    // Stays in scope until return, so both the extent check of a cached pack and a full build run
    // within the same session.
    ModDiscReadSession disc;
    Record &rec = record_for(*spec);
    rec.error.clear();
    // The test matters after a failure. If pack A is followed by two failed attempts, the second
    // finds `pack` null and must leave A in `retired`; moving unconditionally would free A while
    // the title may still point into it.
    rec.path.clear();
    // The old pack stays alive until a new one takes its place.
    if (rec.pack) rec.retired = std::move(rec.pack);
    const auto started = std::chrono::steady_clock::now();
    try {
        const std::string &fingerprint = mod_runtime_fingerprint();
        const Digest key = cache_key(*spec, fingerprint);
        std::unique_ptr<PSXResidentPack> built;
        std::string reason, cache_note;
        bool memory_only = false;
        // Stores the reason in the record before throwing, so the outer handler finds it set and
        // keeps it.
        auto build_or_throw = [&] {
            std::string error;
            built = build(*spec, error, data_limit);
            if (!built) {
                rec.error = error;
                throw std::runtime_error(error);
            }
        };
        // Without a fingerprint there is nothing to tie a cache file to, so the pack is built and
        // kept in memory only.
        if (fingerprint.empty()) {
            build_or_throw();
            rec.state = "prepared (uncached: no mod plan)";
        } else {
            fs::path path;
            // A cache folder that cannot be used does not fail the preparation; it only switches
            // to memory-only, with the reason kept for the state text.
            try {
                const fs::path folder = cache_folder(spec->title);
                // The name carries the first 32 of the key's 64 hex digits; load receives the
                // whole key.
                path = folder / (std::string(spec->format) + "-" + hex(key).substr(0, 32) + ".pack");
            } catch (const std::exception &e) {
                reason = e.what();
                memory_only = true;
            }
            const uint32_t keep = spec->keep ? spec->keep : kDefaultKeep;
            if (!memory_only) {
                rec.path = path.string();
                std::string refused;
                // Loading uses kMaxData, not data_limit; the caller's limit applies to building
                // alone.
                auto loaded = load(path, key, spec->file_count, kMaxData, &refused);
                if (loaded && !extents_match(*spec, *loaded)) {
                    loaded.reset();
                    refused = "its files moved on the disc";
                }
                if (loaded) {
                    rec.state = "verified";
                    std::error_code ec;
                    // Makes the reused file's time current before prune runs. An error lands in
                    // `ec` and is ignored, since the pack is already loaded.
                    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
                    prune(path, spec->format, keep);
                    modrt::counter_add("resident.verified", 1);
                    rec.pack = std::move(loaded);
                    // From here on, pointers into the title's earlier pack are dead, even though
                    // the new pack may hold the same bytes.
                    rec.retired.reset();
                    rec.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                                 .count();
                    return rec.pack.get();
                }
                std::error_code ec;
                // Counts a rejection only if something exists at the path, so a plain first-time
                // miss is not counted. symlink_status also sees a link whose target is gone.
                if (fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec)
                    modrt::counter_add("resident.cache_rejected", 1);
                if (!refused.empty()) {
                    cache_note = "cache file " + rec.path + " refused: " + refused;
                    std::fprintf(stderr, "quorvalen: resident cache file %s refused (%s); rebuilding it\n",
                                 rec.path.c_str(), refused.c_str());
                }
            }
            // Sits outside the inner handlers on purpose: a failed build fails the whole
            // preparation, while a failed write to the cache does not.
            build_or_throw();
            if (!memory_only) {
                try {
                    publish(path, *built, key);
                    prune(path, spec->format, keep);
                } catch (const std::exception &e) {
                    // The built pack is still good, so the title gets it from memory and the state
                    // text says why.
                    reason = e.what();
                    memory_only = true;
                }
            }
            rec.state = memory_only ? "prepared (memory only: " + reason + ")" : "prepared";
        }
        if (memory_only) modrt::counter_add("resident.cache_write_failed", 1);
        modrt::counter_add("resident.prepared", 1);
        rec.pack = std::move(built);
        rec.retired.reset();
        // A rebuilt pack keeps why its cache file was not used, so the
        // report says it.
        rec.error = cache_note;
    } catch (const std::exception &e) {
        // The caller gets null, while pointers from an earlier success stay valid through
        // `retired`.
        rec.pack.reset();
        rec.state = "failed";
        if (rec.error.empty()) rec.error = e.what();
        modrt::counter_add("resident.prepare_failed", 1);
    }
    rec.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return rec.pack.get();
}

// Frees all packs, so every pointer handed out before is dead. Old ring slots stay in place but
// cannot be reported, because the total is back at 0.
void reset_for_tests() { s_res.session = ResidentState::Session{}; }

} // namespace QuorvalenV4::resident

using namespace QuorvalenV4;
using namespace QuorvalenV4::resident;

extern "C" {

PSXResidentPack *psx_resident_prepare(const PSXResidentSpec *spec) { return prepare(spec, kMaxData); }

// Called from a derive callback to add one derived blob. Exceptions stop here rather than cross
// the C interface: the text goes into the sink, and build reports it when the callback returns 0.
int psx_resident_emit(PSXResidentSink *sink, uint32_t file, int32_t kind, const void *descriptor16, const void *bytes,
                      uint32_t length) {
    if (!sink || !sink->pack || file >= sink->file_count || (!bytes && length)) return 0;
    try {
        // An empty blob may come with a null pointer; this gives add_blob a real address in that
        // case.
        static const uint8_t kNone[1] = {0};
        const uint32_t blob = add_blob(*sink, bytes ? static_cast<const uint8_t *>(bytes) : kNone, length);
        // The descriptor starts as zeros and stays so when the caller passes none.
        DerivedRec d{file, kind, {}, blob};
        if (descriptor16) std::memcpy(d.descriptor, descriptor16, 16);
        sink->pack->derived.push_back(d);
        return 1;
    } catch (const std::exception &e) {
        sink->error = e.what();
        return 0;
    }
}

uint32_t psx_resident_file_count(const PSXResidentPack *pack) {
    return pack ? static_cast<uint32_t>(pack->files.size()) : 0;
}

// Returns a pointer into the pack's own storage, valid only while the pack lives. `bytes` is the
// file's size and `padded` the stored length in whole sectors; neither is written when the index
// is out of range.
const uint8_t *psx_resident_file(const PSXResidentPack *pack, uint32_t index, uint32_t *bytes, uint32_t *padded) {
    if (!checked(pack, index)) return nullptr;
    const FileRec &f = pack->files[index];
    if (bytes) *bytes = f.bytes;
    if (padded) *padded = f.padded_bytes;
    return pack->data.data() + pack->blobs[f.blob].offset;
}

// A result of 0 also stands for a null pack or a bad index.
uint32_t psx_resident_file_lba(const PSXResidentPack *pack, uint32_t index) {
    return checked(pack, index) ? pack->files[index].lba : 0;
}

uint32_t psx_resident_file_stock(const PSXResidentPack *pack, uint32_t index) {
    return checked(pack, index) ? pack->files[index].stock : 0;
}

uint32_t psx_resident_modified_files(const PSXResidentPack *pack) { return pack ? pack->modified : 0; }

// Finds stored bytes for a disc read that lies wholly inside one file. With files at 100 (4096
// bytes padded) and 200, a read of 2048 bytes at 101 starts at offset 2048 and fits; the same read
// at 102 starts at 4096 and gives null.
const uint8_t *psx_resident_find_lba(const PSXResidentPack *pack, uint32_t lba, uint32_t bytes, uint32_t *file) {
    if (!pack || pack->files.empty()) return nullptr;
    const auto &index = pack->lba_index;
    // Finds the first file starting beyond lba; the entry before it has the nearest start at or
    // below. If there is none before it, lba lies ahead of all files.
    const auto above = std::upper_bound(index.begin(), index.end(), lba,
                                        [&](uint32_t l, uint32_t i) { return l < pack->files[i].lba; });
    if (above == index.begin()) return nullptr;
    const uint32_t candidate = *(above - 1);
    const FileRec &f = pack->files[candidate];
    const uint64_t offset = uint64_t(lba - f.lba) * 2048;
    // The offset is compared first so that the subtraction cannot wrap below zero.
    if (offset > f.padded_bytes || bytes > f.padded_bytes - offset) return nullptr;
    if (file) *file = candidate;
    return pack->data.data() + pack->blobs[f.blob].offset + offset;
}

uint32_t psx_resident_derived_count(const PSXResidentPack *pack) {
    return pack ? static_cast<uint32_t>(pack->derived.size()) : 0;
}

const uint8_t *psx_resident_derived(const PSXResidentPack *pack, uint32_t index, uint32_t *file, int32_t *kind,
                                    uint8_t descriptor[16], uint32_t *size) {
    if (!pack || index >= pack->derived.size()) return nullptr;
    const DerivedRec &d = pack->derived[index];
    const Blob &b = pack->blobs[d.blob];
    if (file) *file = d.file;
    if (kind) *kind = d.kind;
    if (descriptor) std::memcpy(descriptor, d.descriptor, 16);
    if (size) *size = b.size;
    return pack->data.data() + b.offset;
}

// Hashes all ranges in order as one run of bytes and compares the result with one digest. `end` is
// exclusive, an empty range adds nothing and a reversed one gives 0.
int psx_resident_guest_ranges_match(const PSXResidentGuestRange *ranges, uint32_t count, const char *sha256_hex) {
    if (count == 0 || !ranges || !sha256_hex) return 0;
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t buffer[256];
    for (uint32_t r = 0; r < count; r++) {
        const PSXResidentGuestRange &range = ranges[r];
        if (range.end < range.start) return 0;
        uint32_t filled = 0;
        // Peeked: the check must not touch a device register a range
        // happens to cover.
        for (uint64_t a = range.start; a < range.end; a++) {
            // Bytes go to the hash in batches of 256: a range of 600 is fed as 256, 256 and 88,
            // the last by the line after the loop.
            buffer[filled++] = static_cast<uint8_t>(modrt::peek_byte(static_cast<uint32_t>(a)));
            if (filled == sizeof buffer) {
                psx_sha256_update(&ctx, buffer, filled);
                filled = 0;
            }
        }
        if (filled) psx_sha256_update(&ctx, buffer, filled);
    }
    Digest digest;
    psx_sha256_final(&ctx, digest.data());
    // A plain text comparison, so the letter case must match what psx_sha256_hex writes.
    return std::strlen(sha256_hex) == 64 && hex(digest) == sha256_hex ? 1 : 0;
}

void psx_resident_record(const char *op, int32_t file, uint32_t lba, uint32_t bytes, int served) {
    // The old total becomes this event's number. Event 8192 lands in slot 0 again and overwrites
    // event 0.
    const uint64_t n = s_res.session.event_total++;
    s_res.events[n % kEventCapacity] = Event{n,   s_frame_count, psx_get_cycle_count(), op && *op ? op : "?",
                                         file, lba,                 bytes,                 served ? 1u : 0u};
}

int psx_resident_status_json(char *out, uint32_t size) {
    std::string text = "[";
    for (size_t i = 0; i < s_res.session.records.size(); i++) {
        const Record &r = *s_res.session.records[i];
        // Null after a failed preparation, so the counts read 0 even while a retired pack is still
        // alive.
        const PSXResidentPack *p = r.pack.get();
        if (i) text += ',';
        text += "{\"title\":";
        json_append_quoted(text, r.title.c_str());
        text += ",\"format\":";
        json_append_quoted(text, r.format.c_str());
        text += ",\"state\":";
        json_append_quoted(text, r.state.c_str());
        text += ",\"error\":";
        json_append_quoted(text, r.error.c_str());
        text += ",\"path\":";
        json_append_quoted(text, r.path.c_str());
        char numbers[256];
        std::snprintf(numbers, sizeof numbers,
                      ",\"files\":%zu,\"modified\":%u,\"derived\":%zu,\"blobs\":%zu,\"bytes\":%llu,\"ms\":%.1f}",
                      p ? p->files.size() : 0, p ? p->modified : 0u, p ? p->derived.size() : 0,
                      p ? p->blobs.size() : 0, static_cast<unsigned long long>(p ? p->data.size() : 0), r.ms);
        text += numbers;
    }
    text += ']';
    return copy_out(text, out, size);
}

int psx_resident_events_json(char *out, uint32_t size, uint64_t lowest_frame, uint64_t highest_frame,
                             uint32_t max_entries) {
    const uint64_t total = s_res.session.event_total;
    const uint64_t held = std::min<uint64_t>(total, kEventCapacity);
    std::vector<const Event *> picked;
    // Walks from the newest event back, so max_entries keeps the latest matches. With 8195
    // recorded, it starts at event 8194 in slot 2 and ends at event 3 in slot 3. Bounding k by
    // `held` keeps it off slots not written since the last reset.
    for (uint64_t k = 0; k < held && picked.size() < max_entries; k++) {
        const Event &e = s_res.events[(total - 1 - k) % kEventCapacity];
        if (e.frame >= lowest_frame && e.frame <= highest_frame) picked.push_back(&e);
    }
    char head[96];
    std::snprintf(head, sizeof head, "{\"total\":%llu,\"capacity\":%u,\"entries\":[",
                  static_cast<unsigned long long>(total), kEventCapacity);
    std::string text = head;
    // Runs backwards over the picks, so the report lists the oldest first. `i` is already lowered
    // inside the body, and a comma follows as long as entries remain.
    for (size_t i = picked.size(); i-- > 0;) {
        const Event &e = *picked[i];
        char numbers[160];
        std::snprintf(numbers, sizeof numbers, "{\"seq\":%llu,\"frame\":%llu,\"cycle\":%llu,\"op\":",
                      static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.frame),
                      static_cast<unsigned long long>(e.cycle));
        text += numbers;
        json_append_quoted(text, e.op);
        std::snprintf(numbers, sizeof numbers, ",\"file\":%d,\"lba\":%u,\"bytes\":%u,\"served\":%u}", e.file, e.lba,
                      e.bytes, e.served);
        text += numbers;
        if (i) text += ',';
    }
    text += "]}";
    return copy_out(text, out, size);
}

} // extern "C"
