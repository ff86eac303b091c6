/*
 * Judges the BIOS file named in the launcher, prepares a retail dump on request and fills the BIOS
 * fields of the launcher's game information. ae_bios_verify settles the cases that need no file
 * and passes the others to verify_file, which writes the verdict and a status line into the
 * caller's record. ae_bios_prepare hands the path to the module builder and relays its progress.
 * The shared bios_launcher() record must hold argv0 before these run, since paths are resolved
 * from it. launcher_bios_fill_after_codegen sets can_regen, so a verdict given before that call
 * sees the earlier value.
 */
#include "host/bios_launcher.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "cdrom/checksum.h"
#include "config/project_paths.h"
#include "config/runtime_files.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_bios_module.h"
#include "host/bios_resolve.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {
BiosLauncher s_bios_launcher;
} // namespace

BiosLauncher &bios_launcher() { return s_bios_launcher; }

namespace {

// Signed and wide, so that it compares directly with a size of -1 and fits the %lld in the size
// message.
constexpr long long kImageBytes = PSX_BIOS_MODULE_IMAGE_SIZE;

std::string exe_dir_text() { return QuorvalenV4::bios_exe_dir(bios_launcher().argv0 ? bios_launcher().argv0 : "").string(); }

// Cuts the text to the record's status field and terminates it. A later call replaces the earlier
// text, which verify_file uses to refine its first wording.
template <typename... A>
void status(RecompLauncherCBiosVerify *out, const char *format, A... args) {
    std::snprintf(out->status, sizeof out->status, format, args...);
}

// Steps that open and judge the file; may throw.
void verify_file(const char *bios_path, bool buildable, const std::string &dir, RecompLauncherCBiosVerify *out) {
    std::string path = resolve_bios_path(bios_path, bios_launcher().argv0);
    // With nothing resolved, the text as typed goes to the open, which then reports why it fails.
    if (path.empty()) path = bios_path;
    // Only a regular file is opened: a FIFO or a device would block the
    // launcher's thread, a directory cannot be an image.
    FILE *f = nullptr;
    const PsxRegularOpen opened = psx_fopen_regular(path.c_str(), &f);
    // errno is read straight after the open, before another call can change it, and only for this
    // result.
    if (opened == PSX_REGULAR_OPEN_FAILED)
        return status(out, errno == ENOENT ? "BIOS file not found." : "Failed to read BIOS file.");
    if (opened != PSX_REGULAR_OK) return status(out, "The BIOS file %s.", psx_regular_open_text(opened));
    // Owns the handle from here on: it is closed on each return below and also when the buffer
    // allocation throws.
    std::unique_ptr<FILE, int (*)(FILE *)> in(f, std::fclose);
    // A failed seek gives -1, which can never equal the image size. The size is settled before the
    // buffer is filled, so a huge file is turned down unread.
    const long long size = std::fseek(f, 0, SEEK_END) == 0 ? static_cast<long long>(std::ftell(f)) : -1;
    if (size != kImageBytes)
        return status(out, "BIOS must be exactly %lld bytes (got %lld). Use %s.", kImageBytes, size,
                      psx_expected_bios_label());
    std::vector<char> bytes(static_cast<size_t>(kImageBytes));
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        return status(out, "Failed to read BIOS file.");
    const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
    if (crc == PSX_BIOS_CRC_SCPH1001) {
        status(out, "%s (CRC OK).", psx_expected_bios_label());
    } else {
        // Provisional: the branches below clear this flag again when the image is a known dump
        // that is ready or can be prepared.
        out->image_mismatch = 1;
        status(out, "CRC32 %08X (this build expects %s, CRC32 %08X).", crc, "SCPH-1001", PSX_BIOS_CRC_SCPH1001);
    }
    // Non-null only when modules can be built here and the CRC is a known one, so a label below
    // stands for a dump this program can prepare.
    const char *label = buildable ? psx_bios_module_known_id(crc, uint32_t(kImageBytes)) : nullptr;
    // With no seeded backend there is nothing compiled in to match, so an image of the right size
    // is usable whatever its CRC. The flag and text from the CRC check stay.
    if (psx_bios_registry_seeded_count() == 0) {
        out->usable = 1;
        return;
    }
    if (bios_backend_for_file(path, nullptr, nullptr)) {
        out->usable = 1;
        // A retail dump prepared in this process has its module registered:
        // it is ready, not a mismatch.
        if (label && crc != PSX_BIOS_CRC_SCPH1001) {
            out->image_mismatch = 0;
            status(out, "%s (CRC OK, ready).", label);
        }
        return;
    }
    out->usable = 0;
    if (label) {
        out->image_mismatch = 0;
        // Only looks for a finished module and builds nothing. A known dump that is not cached
        // leaves with usable 0, needs_action 1 and image_mismatch 0.
        if (psx_bios_module_is_cached(path.c_str(), dir.c_str())) {
            out->usable = 1;
            out->needs_action = 0;
            status(out, "%s (CRC OK, ready).", label);
        } else {
            out->needs_action = 1;
            status(out, "%s (CRC OK). Prepare it once for this build (about a minute); then it is ready every launch.",
                   label);
        }
    } else if (bios_launcher().can_regen) {
        out->needs_action = 1;
        status(out, "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS).");
    } else {
        out->needs_action = 0;
        status(out, "This BIOS is not compiled into this build and cannot be added to it. Use one this build "
                    "accepts, or clear the field for OpenBIOS.");
    }
}

// The bundled BIOS as the session would find it: usable when its image is
// beside the executable; true then.
bool bundled_status(RecompLauncherCBiosVerify *out) {
    // An image that is present but belongs to another backend also comes back empty, hence the
    // wording of the failure text.
    if (!bundled_bios_image(bios_launcher().argv0).empty()) {
        out->usable = 1;
        status(out, "Using bundled OpenBIOS.");
        return true;
    }
    out->usable = 0;
    status(out, "The bundled BIOS image %s is missing beside the program (or is not this build's): reinstall or "
                "rebuild.",
           kBundledBiosRel);
    return false;
}

} // namespace

extern "C" int ae_bios_verify(const char *bios_path, RecompLauncherCBiosVerify *out) {
    if (!out) return 0;
    // Each path below sets only the fields that differ from zero, so an early return from
    // verify_file leaves the file unusable.
    std::memset(out, 0, sizeof *out);
    const bool allowed = QuorvalenV4::bios_openbios_allowed();
    if (!bios_path || !*bios_path) {
        if (allowed && psx_bios_bundled()) {
            bundled_status(out);
        } else if (allowed && psx_bios_registry_seeded_count() == 0) {
            out->usable = 1;
            status(out,
                   "OpenBIOS will be emitted on Generate & rebuild (optional: pick %s). Play uses build-release/ "
                   "after rebuild.",
                   psx_expected_bios_label());
        } else {
            status(out, "PlayStation BIOS required (%s).", psx_expected_bios_label());
        }
        return 1;
    }
    const std::string dir = exe_dir_text();
    const bool buildable = psx_bios_module_supported(dir.c_str()) != 0;
    // A named file matters only if a rebuild could switch to it, a module could be built for it,
    // no backend is seeded or a selectable one exists. Otherwise the file is not even opened.
    if (!(bios_launcher().can_regen == 1 || buildable || psx_bios_registry_seeded_count() == 0 || psx_bios_has_selectable())) {
        // The session runs the bundled BIOS whatever the field names: the
        // field need not be cleared, only the bundled image be there.
        const std::string name = fs::path(bios_path).filename().string();
        // On success this sets usable to 1 and the next call replaces only the text. On failure
        // its message about the missing image is kept.
        if (allowed && psx_bios_bundled() && !bundled_status(out)) return 1;
        status(out, "This build runs its bundled OpenBIOS only: %s is not used.", name.c_str());
        return 1;
    }
    // Exceptions must not leave this C interface. usable is reset in the handlers because
    // verify_file may have set it before the throw.
    try {
        verify_file(bios_path, buildable, dir, out);
    } catch (const std::exception &e) {
        out->usable = 0;
        status(out, "BIOS check failed: %s", e.what());
    } catch (...) {
        out->usable = 0;
        status(out, "BIOS check failed.");
    }
    return 1;
}

extern "C" void ae_bios_prepare_progress(void *relay, float fraction, const char *text) {
    // The pointer must be the relay that ae_bios_prepare registered; a null relay or a null
    // function drops the report.
    const AeBiosProgressRelay *r = static_cast<const AeBiosProgressRelay *>(relay);
    if (r && r->fn) r->fn(r->ctx, fraction, text);
}

extern "C" int ae_bios_prepare(const char *bios_path, char *err, size_t err_size, RecompLauncherProgressFn progress,
                               void *progress_ctx) {
    if (err && err_size) err[0] = '\0';
    if (!bios_path || !*bios_path) {
        if (err && err_size) std::snprintf(err, err_size, "%s", "No BIOS selected.");
        return 0;
    }
    const std::string dir = exe_dir_text();
    std::string path = resolve_bios_path(bios_path, bios_launcher().argv0);
    if (path.empty()) path = bios_path;
    AeBiosProgressRelay relay{progress, progress_ctx};
    // The relay lives on this stack frame, so the callback is removed right after the acquire
    // call. Left registered, it would point at a dead object.
    psx_bios_module_set_progress(ae_bios_prepare_progress, &relay);
    char why[256] = {};
    const psx_bios_backend *b = psx_bios_module_acquire(path.c_str(), dir.c_str(), 1, why, sizeof why);
    psx_bios_module_set_progress(nullptr, nullptr);
    if (b) {
        // Sent directly, as the relay is already removed, so a module that was merely found also
        // ends at 1.0.
        if (progress) progress(progress_ctx, 1.0f, "BIOS ready.");
        return 1;
    }
    if (err && err_size) std::snprintf(err, err_size, "%s", why);
    return 0;
}

namespace QuorvalenV4 {

void launcher_bios_fill_preselection(LauncherBiosInfo &info, std::string &preselected_disc,
                                     const std::function<bool(const std::string &)> &disc_has_header) {
    info.verify = ae_bios_verify;
    RecompLauncherCBiosVerify v;
    if (info.preselected_bios[0]) {
        ae_bios_verify(info.preselected_bios, &v);
        if (v.usable) {
            const std::string resolved = resolve_bios_path(info.preselected_bios, bios_launcher().argv0);
            // A usable verdict doesn't prove that the file exists: a build that runs only its
            // bundled BIOS ignores the name. Such a name stays as typed.
            if (!resolved.empty() && path_entry_exists(resolved)) {
                std::error_code ec;
                fs::path c = fs::weakly_canonical(resolved, ec);
                if (ec) c = host_absolute(resolved, ec);
                std::snprintf(info.preselected_bios, sizeof info.preselected_bios, "%s", c.c_str());
            }
            info.bios_usable = true;
        } else {
            info.preselected_bios[0] = '\0';
            // Asks whether the program can run with no file named. The record is zeroed on entry,
            // so nothing of the refused verdict carries over.
            ae_bios_verify("", &v);
            info.bios_usable = v.usable != 0;
        }
    } else {
        ae_bios_verify("", &v);
        info.bios_usable = v.usable != 0;
    }
    info.setup = 1;
    if (!preselected_disc.empty()) {
        // Setup is skipped only with both a readable disc and a usable BIOS. Without a header
        // callback the disc is dropped, as calling an empty std::function would throw.
        if (path_entry_exists(preselected_disc) && disc_has_header && disc_has_header(preselected_disc))
            info.setup = info.bios_usable ? 0 : 1;
        else
            preselected_disc.clear();
    }
}

void launcher_bios_fill_after_codegen(LauncherBiosInfo &info, bool generate_installed) {
    // A program with no seeded backend counts as able to switch even when generate is not
    // installed.
    bios_launcher().can_regen = generate_installed ? 1 : (psx_bios_registry_seeded_count() == 0 ? 1 : 0);
    const std::string dir = exe_dir_text();
    const bool buildable = psx_bios_module_supported(dir.c_str()) != 0;
    info.retail_selectable = psx_bios_has_selectable() || bios_launcher().can_regen || buildable ? 1 : 0;
    // Preparation is offered only where no rebuild is installed; otherwise the group keeps its
    // null defaults.
    if (buildable && !generate_installed) {
        info.prepare = ae_bios_prepare;
        info.prepare_title = "Prepare this BIOS";
        info.prepare_note = "This BIOS is not part of the build yet. Preparing it compiles a backend from your own "
                            "image on this machine, once (about a minute); no disc or rebuild is needed. Or use "
                            "OpenBIOS to play now.";
        info.prepare_button = "Prepare BIOS";
        info.prepare_progress_title = "Compiling your BIOS for this build\xE2\x80\xA6";
        info.prepare_done = "BIOS ready \xE2\x80\x94 continue to the launcher.";
    }
}

} // namespace QuorvalenV4
