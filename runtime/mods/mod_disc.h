/* The disc as the guest sees it under a committed content plan: the sector
 * patcher and the extent and CD-audio readers behind the CD-ROM's disc
 * content seam (cdrom/cdrom_seams.h), the effective-disc reader with its
 * ISO9660 lookup, the disc-file services of plugins, derived discs and the
 * stock-disc measurements. The disc reader reaches the first part through
 * the seam installed by mod_runtime_enable_disc_patches; plugins call the
 * psx_mod_* functions; the host calls the rest. Nothing here ever writes to
 * the user's image. */
#ifndef PSX_MOD_DISC_H
#define PSX_MOD_DISC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called by the session once its disc is mounted, before the guest runs:
 * from then on the drive reads through the plan. */
void mod_runtime_enable_disc_patches(void);
/* The disc content seam's operations (also callable directly). */
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t *out, uint32_t capacity);
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t *buf, uint32_t len);
uint32_t mod_runtime_disc_extent_start(void);
uint32_t mod_runtime_disc_sector_count(uint32_t stock_count);
int mod_runtime_cdda_track_count(void);
uint32_t mod_runtime_cdda_track_start(int index);
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t *dst, uint32_t capacity, uint32_t *source);

/* Multi-disc titles: the roster entry mounted now and its index. */
void mod_runtime_set_mounted_disc_resolver(const char *(*path)(void), int (*index)(void));
int psx_mod_mounted_disc(void);
/* The one plugin that may ask for a disc change (during activation only);
 * polled by the host once per VBlank through mod_runtime_disc_request
 * (mods/mod_host_frame.h). */
void psx_mod_set_disc_request_provider(int (*provider)(int *out));

/* Whole disc files through the effective disc; 1 or 0. */
int psx_mod_read_disc_file(const char *path, void *dst, uint32_t capacity, uint32_t *size);
int psx_mod_disc_file_extent(const char *path, uint32_t *lba, uint32_t *size);
/* The bytes of a resource of the calling plugin's feature. */
int psx_mod_current_resource_bytes(const char *resource_id, const void **data, uint64_t *size);

/* During plugin activation only. */
int psx_mod_replace_disc_file(const char *path, const void *data, uint32_t length, uint32_t *lba);
int psx_mod_append_disc_extent(const char *resource_id, uint64_t offset, uint32_t sectors, uint32_t *lba);
typedef struct ZUVUraCddaTrack {
    const char *resource; /* null: copy disc_track of the mounted image */
    uint64_t offset;      /* of the first 2352-byte sector in the resource */
    uint32_t sectors;
    uint32_t disc_track;
} ZUVUraCddaTrack;
int psx_mod_append_cdda_tracks(const ZUVUraCddaTrack *tracks, uint32_t count, uint32_t *starts, uint32_t *counts);

#ifdef __cplusplus
}

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cdrom/iso_reader.h"
#include "modpkg/mod_packages.h"

namespace QuorvalenV4 {

// A batch of disc reads on one thread opens the image once: while a
// session lives on a thread, the read services keep their reader.
struct ModDiscReadSessionState {
    int depth = 0;
    std::string path;
    std::unique_ptr<PS1::ISOReader> reader;
};
ModDiscReadSessionState &mod_disc_read_session_state();
class ModDiscReadSession {
public:
    ModDiscReadSession();
    ~ModDiscReadSession();
    ModDiscReadSession(const ModDiscReadSession &) = delete;
    ModDiscReadSession &operator=(const ModDiscReadSession &) = delete;
};
// The reader for image: the session's cached one, else fallback opened on
// it; null when it does not open.
PS1::ISOReader *mod_disc_read_reader(const std::string &image, PS1::ISOReader &fallback);

// A disc file through the effective disc, padded to whole sectors; 1, or 0
// with "<path>: <reason>" in error.
int mod_runtime_read_disc_file_sectors(const std::string &path, uint32_t max_size, std::vector<uint8_t> &bytes,
                                       uint32_t &lba, uint32_t &size, std::string *error);

// The text the Windows C runtime splits back into exactly argument; kept
// for a Windows build (this one starts the decoder with an argv vector).
std::wstring quote_windows_argument(const std::wstring &argument);

namespace modrt {
struct RuntimeMods;

// Applies the committed plan to a sector just read (raw: 2352 bytes, else
// 2048 user-data bytes); the buffer is left as read when a guard fails.
void patch_committed_disc_sector(RuntimeMods &mods, uint32_t lba, bool raw, uint8_t *buf, uint32_t length);
// Builds the sector indexes of the committed plan's disc writes and
// overlays the patcher looks them up in.
void index_committed_disc_plan(RuntimeMods &mods);
// 2048 user-data bytes of a sector as the guest would read them.
bool read_effective_user_sector(PS1::ISOReader &reader, uint32_t lba, uint8_t dst[2048]);
// An ISO9660 path on the effective disc; record_offset (may be null) gets
// the byte offset of the file's directory record in user-data space.
bool find_effective_file(PS1::ISOReader &reader, const std::string &path, uint32_t &lba, uint32_t &size,
                         bool &is_directory, uint64_t *record_offset);
// The image the drive has mounted now (the derived disc in place of the
// stock one); empty when none.
std::filesystem::path mounted_disc_path(const RuntimeMods &mods);
// The data file of an image (a cue sheet's first FILE); empty with the
// reason when a cue sheet cannot be read or names none.
std::filesystem::path raw_image_path(const std::filesystem::path &image, std::string *error);
// The plan's disc-write guards checked against the image the session will
// mount, before the plan is installed, by the patcher the reads use (so a
// user-space guard in a raw Form 1 read sees the raw changes); false with
// the reason of the first that fails. An empty image path checks nothing.
bool check_disc_write_guards(const std::filesystem::path &image, const ModResolution &plan, std::string *error);
} // namespace modrt
} // namespace QuorvalenV4
#endif

#endif
