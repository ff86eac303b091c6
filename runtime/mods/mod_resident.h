/* Resident packs: disc files the title keeps in memory exactly as the
 * session's (mod-virtualised) disc presents them, with blobs it derives
 * from them, cached between runs in verified "PSXRES01" files. The title's
 * code declares a spec and calls psx_resident_prepare once the disc and
 * mod plan are known, then reads the pack through the queries below and
 * serves CD reads with psx_mod_resident_cd_read (mods/mod_guest_services.h).
 * The debug server's "resident_status" and "resident_events" return the
 * two JSON reports. Everything runs on the emulation thread. */
#ifndef PSX_MOD_RESIDENT_H
#define PSX_MOD_RESIDENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PSXResidentPack PSXResidentPack;
typedef struct PSXResidentSink PSXResidentSink;

typedef struct PSXResidentSpecFile {
    const char *path;   /* the file on the disc, as the disc-file services take it */
    uint32_t size;      /* expected length on the stock disc, 0 for any */
    const char *sha256; /* 64 lowercase hex digits of its whole sectors on the stock disc, or null */
} PSXResidentSpecFile;

/* Called once per stored file with its whole sectors (valid during the
 * call only); adds derived blobs with psx_resident_emit. Non-zero: success. */
typedef int (*PSXResidentDeriveFn)(PSXResidentSink *sink, uint32_t file, const uint8_t *bytes, uint32_t length,
                                   uint32_t stock, void *user);

typedef struct PSXResidentSpec {
    uint32_t struct_size; /* at least 72 */
    const char *title;    /* a folder name: no '.', '/', ':' or '\\' */
    const char *format;   /* letters, digits, '_', '-' and '.' */
    const PSXResidentSpecFile *files;
    uint32_t file_count;
    uint32_t strict;         /* 1: a file that differs from its digest fails the preparation */
    uint32_t max_file_bytes; /* 0: 737280000 */
    PSXResidentDeriveFn derive;
    void *user;
    uint32_t keep; /* other cache files of the format kept; 0: 3 */
} PSXResidentSpec;

typedef struct PSXResidentGuestRange {
    uint32_t start, end; /* end exclusive */
} PSXResidentGuestRange;

/* The pack of the request's title and format (valid until the next
 * preparation of the pair), or null for a refused request or a failure. */
PSXResidentPack *psx_resident_prepare(const PSXResidentSpec *spec);
int psx_resident_emit(PSXResidentSink *sink, uint32_t file, int32_t kind, const void *descriptor16,
                      const void *bytes, uint32_t length);

uint32_t psx_resident_file_count(const PSXResidentPack *pack);
const uint8_t *psx_resident_file(const PSXResidentPack *pack, uint32_t index, uint32_t *bytes, uint32_t *padded);
uint32_t psx_resident_file_lba(const PSXResidentPack *pack, uint32_t index);
uint32_t psx_resident_file_stock(const PSXResidentPack *pack, uint32_t index);
uint32_t psx_resident_modified_files(const PSXResidentPack *pack);
const uint8_t *psx_resident_find_lba(const PSXResidentPack *pack, uint32_t lba, uint32_t bytes, uint32_t *file);
uint32_t psx_resident_derived_count(const PSXResidentPack *pack);
const uint8_t *psx_resident_derived(const PSXResidentPack *pack, uint32_t index, uint32_t *file, int32_t *kind,
                                    uint8_t descriptor[16], uint32_t *size);
int psx_resident_guest_ranges_match(const PSXResidentGuestRange *ranges, uint32_t count, const char *sha256_hex);
/* op must live for the whole process. */
void psx_resident_record(const char *op, int32_t file, uint32_t lba, uint32_t bytes, int served);
/* 1 when the report fit (with its terminating zero) and was copied. */
int psx_resident_status_json(char *out, uint32_t size);
int psx_resident_events_json(char *out, uint32_t size, uint64_t lowest_frame, uint64_t highest_frame,
                             uint32_t max_entries);

#ifdef __cplusplus
}

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QuorvalenV4 {

/* No platform hash exists here: false, and the caller uses the project's
 * SHA-256. */
bool host_sha256_bytes(const void *bytes, uint64_t length, uint8_t out[32]);

namespace resident {

using Digest = std::array<uint8_t, 32>;

/* The data area's limit (2 GiB). */
constexpr uint64_t kMaxData = 0x80000000ull;

struct FileRec {
    uint32_t lba, bytes, padded_bytes, stock, blob;
};
struct DerivedRec {
    uint32_t file;
    int32_t kind;
    uint8_t descriptor[16];
    uint32_t blob;
};
struct Blob {
    uint64_t offset;
    uint32_t size;
    Digest sha256;
};

} // namespace resident
} // namespace QuorvalenV4

struct PSXResidentPack {
    std::vector<uint8_t> data;
    std::vector<QuorvalenV4::resident::FileRec> files;
    std::vector<QuorvalenV4::resident::DerivedRec> derived;
    std::vector<QuorvalenV4::resident::Blob> blobs;
    std::vector<uint32_t> lba_index;
    uint32_t modified = 0;
};

struct PSXResidentSink {
    PSXResidentPack *pack = nullptr;
    std::map<QuorvalenV4::resident::Digest, uint32_t> dedup;
    uint32_t file_count = 0;
    std::string error;
    /* The data limit; tests lower it. */
    uint64_t data_limit = QuorvalenV4::resident::kMaxData;
};

namespace QuorvalenV4::resident {

/* SHA-256 through the host hash, else the project's own. */
Digest digest_of(const void *bytes, uint64_t length);
/* Stores a blob (or finds the identical one); throws "pack size limit". */
uint32_t add_blob(PSXResidentSink &sink, const uint8_t *bytes, uint64_t length);
/* Rebuilds lba_index and modified. */
void index_lba(PSXResidentPack &pack);
/* Writes the pack as a cache file (published atomically); throws with
 * "cannot write " or "cannot publish " and the path (the latter with the
 * publish helper's reason). */
void publish(const std::filesystem::path &path, const PSXResidentPack &pack, const Digest &key);
/* The pack of a cache file whose every check passes, else null; why gets
 * the reason a file was refused, and stays empty when there is no file. */
std::unique_ptr<PSXResidentPack> load(const std::filesystem::path &path, const Digest &key, uint32_t file_count,
                                      uint64_t max_size = kMaxData, std::string *why = nullptr);
/* Keeps the current file and the keep newest other packs of the format. */
void prune(const std::filesystem::path &current, const std::string &format, uint32_t keep);
/* Frees the registry and the events (tests). */
void reset_for_tests();

} // namespace QuorvalenV4::resident
#endif

#endif
