/* Reader of CHD version 5 CD images: the header, the hunk map, the metadata
 * chain (CD track descriptions) and whole-hunk decoding with the CD codecs.
 * Used by the disc image reader for .chd images. Read-only; images that
 * need a parent (delta) image are refused. Handles are independent and
 * each belongs to one thread at a time. */
#ifndef PSX_CHD_FILE_H
#define PSX_CHD_FILE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the chd_ calls: 0 is success. */
typedef enum ChdError {
    CHD_OK = 0,
    CHD_ERR_INVALID_ARGUMENT = 1,
    CHD_ERR_CANNOT_OPEN = 2,
    CHD_ERR_OUT_OF_MEMORY = 3,
    CHD_ERR_READ = 4,
    CHD_ERR_NOT_CHD = 5,
    CHD_ERR_UNSUPPORTED_VERSION = 6,
    CHD_ERR_INVALID_HEADER = 7,
    CHD_ERR_NOT_CD = 8,
    CHD_ERR_REQUIRES_PARENT = 9,
    CHD_ERR_INVALID_MAP = 10,
    CHD_ERR_UNSUPPORTED_CODEC = 11,
    CHD_ERR_INVALID_METADATA = 12,
    CHD_ERR_HUNK_OUT_OF_RANGE = 13,
    CHD_ERR_DECOMPRESSION = 14,
    CHD_ERR_HUNK_CRC = 15,
    /* The end of a metadata list: no entry with that tag and index. */
    CHD_ERR_METADATA_NOT_FOUND = 19
} ChdError;

/* Metadata tags of CD track descriptions (text, one entry per track). */
#define CHD_TAG_CHT2 0x43485432u /* "CHT2": with pregap and postgap keys */
#define CHD_TAG_CHTR 0x43485452u /* "CHTR": older form, four keys */

/* Stored CD frame: 2352 bytes of sector and 96 bytes of subcode. */
#define CHD_CD_FRAME_BYTES 2448u
#define CHD_CD_SECTOR_BYTES 2352u
#define CHD_CD_SUBCODE_BYTES 96u

typedef struct ChdHeader {
    uint32_t version;
    uint32_t compressors[4]; /* FOURCCs; 0 = slot unused */
    uint64_t logical_bytes;
    uint64_t map_offset;
    uint64_t meta_offset;
    uint32_t hunk_bytes; /* a non-zero multiple of 2448 */
    uint32_t unit_bytes;
    uint32_t hunk_count;
    uint8_t raw_sha1[20];
    uint8_t sha1[20];
    uint8_t parent_sha1[20];
} ChdHeader;

typedef struct chd_file chd_file;

/* Opens a CHD file and checks its header, hunk map and metadata chain.
 * On failure *out is null and a one-line reason naming the file goes to
 * reason (may be null). */
int chd_open(const char *path, chd_file **out, char *reason, size_t reason_cap);
/* The same over bytes in memory, which must outlive the handle. */
int chd_open_memory(const void *data, size_t size, chd_file **out, char *reason,
                    size_t reason_cap);
void chd_close(chd_file *chd);

const ChdHeader *chd_get_header(const chd_file *chd);

/* Copies entry number index (counting only entries with this tag) into
 * out, at most out_cap bytes; *out_length gets the entry's full length.
 * The three out pointers may be null. */
int chd_get_metadata(chd_file *chd, uint32_t tag, uint32_t index, void *out, uint32_t out_cap,
                     uint32_t *out_length, uint32_t *out_tag, uint8_t *out_flags);

/* Decodes one whole hunk (hunk_bytes bytes, frames interleaved with their
 * subcode; audio samples big-endian) and checks its CRC. On failure the
 * buffer is zeroed, never left holding damaged data. */
int chd_read(chd_file *chd, uint32_t hunk, void *out);

/* What went wrong in the last failed call on this handle (empty if none). */
const char *chd_last_error(const chd_file *chd);
const char *chd_error_string(int err);

/* Writes the P and Q parity (bytes 0x81C-0x92F) of a raw 2352-byte Mode 1
 * or Mode 2 Form 1 sector from its bytes 12-2075. */
void chd_cd_generate_ecc(uint8_t sector[2352]);

#ifdef __cplusplus
}
#endif

#endif
