/* Codegen host: installing the portable toolchain pack, from a zip the user
 * picked or by downloading the pinned release, and telling whether a newer
 * one was published. The release's addresses, pinned version and SHA-256
 * come from the shipped manifest "toolchain-release.json" beside the
 * executable. Debian's curl fetches into a private temporary folder; the
 * digest is checked before anything is unpacked, and unpacking runs here,
 * refusing unsafe entries. The launcher's job thread calls these, one at a
 * time. */
#ifndef PSX_CODEGEN_TOOLCHAIN_DOWNLOAD_H
#define PSX_CODEGEN_TOOLCHAIN_DOWNLOAD_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace QuorvalenV4::codegen {

/* (user data, fraction 0..1 or -1 when there is none, message). */
using ToolchainProgress = void (*)(void *user, float fraction, const char *message);

/* The shipped release settings. */
struct ToolchainRelease {
    std::string latest_json_url; /* JSON description of the latest release */
    std::string latest_page_url; /* page that redirects to .../releases/tag/<tag> */
    std::string download_url;    /* the pinned release's asset */
    std::string accept;          /* Accept header of the JSON request */
    std::string version;         /* the pinned version */
    std::string asset;           /* the asset's file name */
    std::string sha256;          /* the asset's digest, 64 lower-case hex digits */
};
/* The manifest's path: beside the executable, unless set (tests). */
std::string toolchain_release_path();
void set_toolchain_release_path(const std::string &path);
/* Reads and checks the manifest; false with a message naming the file.
 * to_request: its addresses are about to be asked, so a placeholder host
 * (".invalid") refuses it; verifying a zip against its digest needs none. */
bool load_toolchain_release(ToolchainRelease &out, std::string *why, bool to_request = false);

/* The folder a pack version installs into: letters, digits, "-", "." and
 * "_" kept, anything else "_", at most 79 bytes; "offline" for an empty
 * version or "latest". Empty, with why, for a name that is not safe as a
 * folder (".." in it, or a leading "."). */
std::string toolchain_folder_name(const std::string &version, std::string *why);
/* A tag from the release service usable as a version: 1 to 63 bytes, no
 * "/", "..", blank or control character. */
bool remote_tag_acceptable(const std::string &tag);
/* The tag of a release reply (a JSON object with "tag_name"); false with
 * why for a reply that is not JSON, an HTML page or has no usable tag. */
bool parse_release_reply(const std::string &body, std::string &tag, std::string *why);
/* The tag after "/releases/tag/" in an address. */
bool tag_from_release_address(const std::string &address, std::string &tag);
/* Unpacks a toolchain zip into the empty folder dest: absolute, "..",
 * link and oversize entries refuse the whole archive; executable bits are
 * kept. False with why; dest may then hold part of the archive. */
bool extract_toolchain_zip(const std::string &zip, const std::string &dest, std::string *why);

/* The pack download's limits: the file's size and the time in all. */
struct DownloadLimits {
    uint64_t bytes;
    int ms;
};
DownloadLimits toolchain_download_limits();
/* Sets them (tests). */
void set_toolchain_download_limits(const DownloadLimits &limits);

/* Modes: 0 use what is there or the zip, never download; 1 also download
 * when needed; 2 update (replace the pack by the zip or a download). */
int host_ensure_toolchain_with_progress(int mode, const char *zip, char *err, size_t err_size,
                                        ToolchainProgress progress, void *user);
int host_install_toolchain_from_zip(const char *zip, ToolchainProgress progress, void *user, char *err,
                                    size_t err_size);
/* Whether the last install on this thread failed because the pack's digest
 * is not the pinned release's (set by the two calls above and below). */
bool host_toolchain_last_refused();
int host_download_and_install_toolchain(ToolchainProgress progress, void *user, char *err, size_t err_size);
/* 1 when the active pack is older than the published release and than the
 * pinned one (the only one that can be installed verified). No request is
 * made with DAPLENT_TOOLCHAIN_SKIP_UPDATE, without a project or without a
 * pack; the check gives up after 15 s in all. */
int host_toolchain_update_available(char *local, size_t local_size, char *remote, size_t remote_size);
int host_local_toolchain_version(char *out, size_t size);
int host_remote_toolchain_version(char *out, size_t size);

} // namespace QuorvalenV4::codegen

#endif
