/*
 * Finds the BIOS image a session will run and activates the backend that matches it.
 * resolve_bios_for_runtime chooses between the named file, the remembered one, the bundled image
 * and the picker, and an empty path from it means that no BIOS can run. Files are matched by size
 * and CRC-32 in bios_backend_for_file, and validate_bios_for_launch adds the building of a module
 * for a known dump. The module folder in s_bios is set only by resolve_bios_for_runtime, so before
 * that call validation and the accepted list treat modules as not buildable.
 * discover_retail_bios_near works out its own folder and activates nothing.
 */
#include "host/bios_resolve.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cdrom/checksum.h"
#include "config/bios_config.h"
#include "config/project_paths.h"
#include "config/runtime_files.h"
#include "exec/psx_bios_module.h"
#include "host/disc_resolution.h"
#include "launcher/launcher_files.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

// The resolver's state: the game name of the BIOS and disc prompts, the
// folder the BIOS modules are built from, whether the bundled BIOS may be
// used and where the executable's folder comes from (tests set their own).
struct BiosResolveState {
    std::string picker_game_name = "Quorvalen";
    std::string bios_exe_dir;
    bool openbios_allowed = true;
    QuorvalenV4::BiosExeDirSource exe_dir_source = nullptr;
};
BiosResolveState s_bios;

constexpr uint32_t kRetailSize = PSX_BIOS_MODULE_IMAGE_SIZE;

// Callers leave their count uninitialised and rely on this call to fill it before the loop reads
// it.
const psx_bios_backend *const *registry(uint32_t &count) {
    return psx_bios_registry(&count);
}

// Gives a printable label even for a null backend or one without an image, so messages can be
// built without further checks.
const char *label_of(const psx_bios_backend *b) {
    return b && b->image && b->image->image_id ? b->image->image_id : "?";
}

// An empty folder means it has not been worked out yet, so the module code is not asked.
bool modules_buildable(const std::string &dir) { return !dir.empty() && psx_bios_module_supported(dir.c_str()); }

// The error_code form makes a missing or unreachable path count as not regular instead of
// throwing.
bool is_regular(const fs::path &p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::string absolute_text(const fs::path &p) {
    std::error_code ec;
    fs::path a = QuorvalenV4::host_absolute(p, ec);
    return ec ? p.string() : a.string();
}

// Resolves links and dot segments as far as the path exists, and falls back to the plain absolute
// form on an error.
std::string canonical_text(const fs::path &p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? absolute_text(p) : c.string();
}

// Whether a file of this size can be a registered or a known image: only
// those are read for their CRC-32.
bool size_worth_reading(uint64_t size) {
    // The retail size counts even when no registered backend has it, because a known dump must get
    // its CRC before a module can be built for it.
    if (size == kRetailSize) return true;
    uint32_t n;
    const psx_bios_backend *const *r = registry(n);
    for (uint32_t i = 0; i < n; i++)
        if (r[i]->image && r[i]->image->size == size) return true;
    return false;
}

// The CRC-32 of a whole file, read in blocks; false on a short read.
bool stream_crc(std::FILE *f, uint64_t size, uint32_t &crc) {
    unsigned char buf[65536];
    // The running value starts as all ones and is inverted at the end, the usual CRC-32
    // convention; crc32_update carries the uninverted value between blocks.
    uint32_t reg = 0xFFFFFFFFu;
    uint64_t left = size;
    while (left) {
        // The last block may be partial: 100000 bytes are read as 65536 and then 34464. Anything
        // less than asked for is a failed read.
        const size_t want = left < sizeof buf ? size_t(left) : sizeof buf;
        const size_t got = std::fread(buf, 1, want, f);
        if (got != want) return false;
        reg = crc32_update(reg, buf, got);
        left -= got;
    }
    // Written only on success, so after a failed read the caller's value is untouched.
    crc = ~reg;
    return true;
}

// OpenBIOS image (the bundled backend): the image beside the executable
// must be the bundled backend's own.
std::string use_bundled_image(const psx_bios_backend *bundled, const char *argv0) {
    const std::string path = bundled_bios_image(argv0);
    // The image is checked before the backend is activated, so a missing or foreign file leaves
    // the active backend as it was. An empty return means the warning has been shown.
    if (!path.empty() && psx_bios_activate(bundled)) return path;
    std::string text = std::string("This build ships its own BIOS (") + label_of(bundled) +
                       "), but the bundled image is missing or does not match.\n\nExpected next to the executable:\n" +
                       (*kBundledBiosRel ? kBundledBiosRel : "(default path)") + "\n\nReinstall or rebuild.";
    launcher_warning("Bundled BIOS Missing", text.c_str());
    return {};
}

std::string run_picker(const char *argv0) {
    const std::string &n = s_bios.picker_game_name;
    const std::string a = bios_accepted_images();
    const std::string title = n + " \xE2\x80\x94 PlayStation BIOS needed";
    const std::string text =
        n + " requires a PlayStation BIOS.\n\nStep 1 of 2 \xE2\x80\x94 PlayStation BIOS\n\nIn the next window, select your "
            "PlayStation BIOS dump. This build requires the exact image it was compiled from: " +
        a + ". Usually named " + psx_expected_bios_label() +
        " and exactly 512 KB. Dump from your own console or otherwise legally obtain it.\n\n(This is NOT the game "
        "disc \xE2\x80\x94 that is asked for next.)";
    launcher_notice(title.c_str(), text.c_str());
    const std::string pick_title = n + " \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS (" + a + ")";
    // Labels and patterns alternate, each ended by a NUL. The last written NUL and the literal's
    // own terminator together form the double NUL that closes the list.
    static const char kFilters[] = "PlayStation BIOS (*.bin)\0*.bin\0All Files (*.*)\0*.*\0";
    // Repeats until a file passes or the picker gives none.
    for (;;) {
        fs::path chosen;
        if (!pick_runtime_file(pick_title.c_str(), kFilters, chosen, "--bios")) return {};
        if (validate_bios_for_launch(chosen.string())) {
            // Saved only after validation, so a refused file is never remembered.
            // resolve_bios_for_runtime reads the same bios.cfg on a later run without a named
            // BIOS.
            write_cached_path_in(bios_exe_dir(argv0), "bios.cfg", chosen);
            return chosen.string();
        }
    }
}

} // namespace

const std::string &picker_game_name() { return s_bios.picker_game_name; }

namespace QuorvalenV4 {

void bios_set_openbios_allowed(bool allowed) { s_bios.openbios_allowed = allowed; }
bool bios_openbios_allowed() { return s_bios.openbios_allowed; }
void bios_set_exe_dir_source(BiosExeDirSource source) { s_bios.exe_dir_source = source; }
std::filesystem::path bios_exe_dir(const char *argv0) {
    // A source that has been set replaces the argv lookup entirely, so every search in this code
    // starts from the folder it returns.
    return s_bios.exe_dir_source ? s_bios.exe_dir_source(argv0) : exe_dir_from_argv(argv0);
}
void bios_set_picker_game_name(const std::string &name) {
    // An empty name is ignored, so the prompts keep the name they had.
    if (!name.empty()) s_bios.picker_game_name = name;
}

} // namespace QuorvalenV4


const char *psx_expected_bios_label() { return "SCPH1001.BIN"; }

// Lists the registered images that are not bundled, then the known models a module can be built
// for. A size of 524288 bytes shows as 512 KB.
std::string bios_accepted_images() {
    std::string text;
    auto item = [&text](const char *label, uint64_t size, const char *note) {
        if (!text.empty()) text += ", ";
        text += std::string(label) + " (" + std::to_string(size / 1024) + " KB" + note + ")";
    };
    uint32_t n;
    const psx_bios_backend *const *r = registry(n);
    for (uint32_t i = 0; i < n; i++)
        if (r[i]->image && !r[i]->image->bundled) item(label_of(r[i]), r[i]->image->size, "");
    if (modules_buildable(s_bios.bios_exe_dir)) {
        const char *model = nullptr;
        // A model whose name already occurs in the text is skipped, so a dump with a registered
        // backend is not listed again as built on first use.
        for (uint32_t i = 0; psx_bios_module_known_at(i, nullptr, &model, nullptr); i++)
            if (text.find(model) == std::string::npos) item(model, kRetailSize, ", built on first use");
    }
    return text.empty() ? "(this build ships its own BIOS)" : text;
}

// Null can mean an unreadable file or simply no match; the outputs tell more. A readable file of
// 1000 bytes, with no registered image of that size, gives size 1000 and CRC 0, because its
// contents are not read.
const psx_bios_backend *bios_backend_for_file(const std::string &path, uint32_t *crc_out, uint64_t *size_out) {
    if (crc_out) *crc_out = 0;
    if (size_out) *size_out = 0;
    // Tested before the open, since opening a FIFO for reading would block until a writer appears.
    if (!is_regular(path)) return nullptr;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    const bool at_end = ::fseeko(f, 0, SEEK_END) == 0;
    const off_t end = at_end ? ::ftello(f) : -1;
    // A failed seek or tell and an empty file all become size 0, which the next test turns down.
    const uint64_t size = end > 0 ? uint64_t(end) : 0;
    if (size_out) *size_out = size;
    uint32_t crc = 0;
    // The order matters: the size tests spare a pointless read, and the rewind is needed because
    // the position is still at the end.
    const bool read = size >= 1 && size_worth_reading(size) && ::fseeko(f, 0, SEEK_SET) == 0 && stream_crc(f, size, crc);
    std::fclose(f);
    if (!read) return nullptr;
    if (crc_out) *crc_out = crc;
    uint32_t n;
    const psx_bios_backend *const *r = registry(n);
    // Both size and CRC must agree, and the first registered match wins.
    for (uint32_t i = 0; i < n; i++)
        if (r[i]->image && r[i]->image->size == size && r[i]->image->crc32 == crc) return r[i];
    return nullptr;
}

// Returns empty only for an empty name. When every search fails the name comes back unchanged, so
// callers must still check that the path exists.
std::string resolve_bios_path(const char *name, const char *argv0) {
    if (!name || !*name) return {};
    const fs::path p(name);
    if (path_entry_exists(p)) return absolute_text(p);
    const fs::path same = resolve_bios_rom(p);
    // A result that differs from the request is taken as the file to use in its place; an equal
    // one means the search goes on.
    if (same != p) return absolute_text(same);
    // An absolute name refers to one place only, so it is not looked for around the executable.
    if (host_path_is_absolute(p)) return name;
    const fs::path exe_dir = bios_exe_dir(argv0);
    const fs::path holder = find_upward(exe_dir, p);
    // find_upward yields the folder that holds the file, not the file, hence the join.
    if (!holder.empty()) return (holder / p).string();
    std::error_code ec;
    fs::path level = host_absolute(exe_dir, ec);
    if (ec) level = exe_dir;
    // Repeats the climb with resolve_bios_rom at each level, for files the exact search missed.
    // From /a/b it tries /a/b, /a and then /, where the parent equals the level and the loop ends.
    for (;;) {
        const fs::path want = level / p;
        const fs::path found = resolve_bios_rom(want);
        if (found != want && path_entry_exists(found)) return found.string();
        const fs::path parent = level.parent_path();
        if (parent.empty() || parent == level) break;
        level = parent;
    }
    const fs::path v4 = find_upward(exe_dir, fs::path("quorvalen-v4") / p);
    if (!v4.empty()) return (v4 / "quorvalen-v4" / p).string();
    return name;
}

bool validate_bios_for_launch(const std::string &path) {
    // A folder, FIFO or device is no image: say so rather than report it
    // as an image of 0 bytes. The open never blocks, so a FIFO is safe.
    FILE *f = nullptr;
    const PsxRegularOpen kind = psx_fopen_regular(path.c_str(), &f);
    // The handle served only to tell what kind of file this is; the matching below opens the path
    // again.
    if (f) std::fclose(f);
    if (kind == PSX_REGULAR_DIRECTORY || kind == PSX_REGULAR_NOT_REGULAR) {
        const std::string text = path + " " + psx_regular_open_text(kind) +
                                 ".\n\nA BIOS is an image file: choose the file itself, or clear the BIOS field to "
                                 "play on the bundled OpenBIOS.";
        launcher_warning("BIOS Not Usable", text.c_str());
        return false;
    }
    uint32_t crc = 0;
    uint64_t size = 0;
    if (const psx_bios_backend *b = bios_backend_for_file(path, &crc, &size)) return psx_bios_activate(b) != 0;
    // The lookup takes a 32-bit size. Without the range test, a file of 4 GiB plus 512 KB would be
    // cut to 512 KB and pass for a retail size.
    const char *model = size <= UINT32_MAX ? psx_bios_module_known_id(crc, uint32_t(size)) : nullptr;
    if (model && modules_buildable(s_bios.bios_exe_dir)) {
        const char *dir = s_bios.bios_exe_dir.c_str();
        // The notice is shown only when a build is really due; a cached module loads without it.
        if (!psx_bios_module_is_cached(path.c_str(), dir)) {
            const std::string text = std::string(model) +
                                     " is not part of this build, so it will be compiled from your own image now. "
                                     "This happens once and can take a minute; the game starts when it finishes.";
            launcher_notice("Preparing your BIOS", text.c_str());
        }
        char why[256] = {};
        // Acquiring only makes the backend available; it takes the separate activation to make it
        // the one the session runs.
        if (const psx_bios_backend *b = psx_bios_module_acquire(path.c_str(), dir, 1, why, sizeof why))
            return psx_bios_activate(b) != 0;
        const std::string text = "Could not build a backend for this BIOS (" + path + "): " + why +
                                 "\n\nSee the log beside the executable. Clear the BIOS field to play on the bundled "
                                 "OpenBIOS.";
        launcher_warning("BIOS Not Prepared", text.c_str());
        return false;
    }
    // Wide enough for the longest case: 20 digits, 14 characters of text and 8 hex digits, plus
    // the terminator, make 43.
    char figures[64];
    std::snprintf(figures, sizeof figures, "%llu bytes, CRC32 %08X", static_cast<unsigned long long>(size), crc);
    const std::string text = "That BIOS (" + path + ", " + figures +
                             ") is not an image this build was compiled from.\n\nThis build accepts: " +
                             bios_accepted_images() +
                             "\n\nThe compiled-in code would execute against mismatched data and crash.";
    launcher_warning("BIOS Mismatch", text.c_str());
    return false;
}

std::string bundled_bios_image(const char *argv0) {
    const psx_bios_backend *bundled = psx_bios_bundled();
    if (!bundled) return {};
    const std::string path = resolve_bios_path(kBundledBiosRel, argv0);
    // Compares backend pointers, so an image that matches some other registered backend is refused
    // even though it lies in the expected place.
    if (path.empty() || !is_regular(path) || bios_backend_for_file(path, nullptr, nullptr) != bundled) return {};
    return path;
}

std::string resolve_bios_for_runtime(const std::string &option, const char *argv0, const char *given_by) {
    // Must come first: validate_bios_for_launch and bios_accepted_images read this folder to
    // decide whether modules can be built.
    s_bios.bios_exe_dir = bios_exe_dir(argv0).string();
    const psx_bios_backend *bundled = psx_bios_bundled();
    const bool openbios_usable = bundled && s_bios.openbios_allowed;
    const bool buildable = modules_buildable(s_bios.bios_exe_dir);
    // False only when the bundled BIOS is usable and there is neither a selectable backend nor a
    // toolchain. The branch for that case can therefore rely on a non-null bundled backend.
    const bool choice = psx_bios_has_selectable() || buildable || !openbios_usable;
    if (psx_bios_registry_seeded_count() == 0) {
        launcher_warning("Setup host \xE2\x80\x94 finish Generate & rebuild",
                         "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate & "
                         "rebuild in the launcher. After that succeeds, open this same shortcut again \xE2\x80\x94 it "
                         "starts the game from build-release/ (where bios/, mods/, and settings live).\n\nOr run "
                         "build-release/<game>.exe directly.");
        return {};
    }
    // The BIOS the user named is never passed over in silence: one line
    // says what became of it and what runs in its place.
    const bool given = given_by && *given_by && !option.empty();
    // Call only when the bundled backend exists and is allowed. It activates that backend, and
    // prints the outcome only if someone named a BIOS.
    auto instead = [&](const char *outcome) {
        const std::string path = use_bundled_image(bundled, argv0);
        if (given)
            std::fprintf(stderr, "quorvalen: %s %s %s; %s\n", given_by, option.c_str(), outcome,
                         path.empty() ? "the bundled BIOS cannot run either"
                                      : (std::string("the bundled BIOS (") + label_of(bundled) + ") runs instead").c_str());
        return path;
    };
    if (!choice) {
        // Naming the bundled image itself is using it.
        const std::string named = given ? resolve_bios_path(option.c_str(), argv0) : std::string();
        // Compared by content, so a copy of the bundled image under another name also counts as
        // using it.
        if (given && bios_backend_for_file(named, nullptr, nullptr) == bundled) {
            const std::string path = use_bundled_image(bundled, argv0);
            if (!path.empty()) std::fprintf(stderr, "quorvalen: %s %s in use (%s)\n", given_by, option.c_str(), path.c_str());
            return path;
        }
        return instead("not used: a retail BIOS needs the BIOS-module toolchain (overlay_toolchain/ beside the "
                       "program), which is missing");
    }
    std::string candidate;
    if (given) {
        candidate = resolve_bios_path(option.c_str(), argv0);
    } else {
        const std::string exe_dir = bios_exe_dir(argv0).string();
        const fs::path cached = launcher_sidecar_read(exe_dir, exe_dir, "bios.cfg");
        // A remembered file that has since gone is dropped, and the run goes on as if none had
        // been saved.
        if (!cached.empty() && path_entry_exists(cached)) candidate = cached.string();
    }
    // The existence test is needed because resolve_bios_path hands back the bare name when it
    // finds nothing.
    if (!candidate.empty() && path_entry_exists(candidate)) {
        if (validate_bios_for_launch(candidate)) {
            if (given) std::fprintf(stderr, "quorvalen: %s %s in use (%s)\n", given_by, option.c_str(), candidate.c_str());
            return candidate;
        }
        if (openbios_usable) return instead("refused");
        if (given) std::fprintf(stderr, "quorvalen: %s %s refused; no other BIOS is allowed\n", given_by, option.c_str());
        // A refused file ends the search here; the picker is reached only when there was no file
        // to judge.
        return {};
    }
    // Also reached when nothing was named or remembered; the bundled BIOS then starts without a
    // printed line.
    if (openbios_usable) return instead("not found");
    if (given) std::fprintf(stderr, "quorvalen: %s %s not found; asking for a BIOS\n", given_by, option.c_str());
    return run_picker(argv0);
}

std::string discover_retail_bios_near(const char *argv0) {
    static const char *const kNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin"};
    static const char *const kSubdirs[] = {"bios", "", "system", "firmware", "quorvalen/bios", "quorvalen-v4/bios"};
    const fs::path exe_dir = bios_exe_dir(argv0);
    const bool buildable = modules_buildable(exe_dir.string());
    const bool empty_registry = psx_bios_registry_seeded_count() == 0;
    // Three rules: with no seeded backend only the SCPH-1001 image passes; a matching backend
    // passes unless it is bundled; otherwise the dump must be a known one that can be built here.
    auto accepted = [&](const fs::path &file) {
        uint32_t crc = 0;
        uint64_t size = 0;
        const psx_bios_backend *b = bios_backend_for_file(file.string(), &crc, &size);
        if (empty_registry) return size == kRetailSize && crc == PSX_BIOS_CRC_SCPH1001;
        // Reading the image needs no null check, as bios_backend_for_file returns only backends
        // that have one.
        if (b) return !b->image->bundled;
        return buildable && size == kRetailSize && psx_bios_module_known_id(crc, kRetailSize) != nullptr;
    };
    std::error_code ec;
    fs::path level = host_absolute(exe_dir, ec);
    if (ec) level = exe_dir;
    for (;;) {
        // All folders and names are tried at one level before climbing, so the image nearest the
        // executable wins, and within a level the earlier folder does.
        for (const char *sub : kSubdirs) {
            const fs::path folder = *sub ? level / sub : level;
            for (const char *name : kNames) {
                const fs::path file = folder / name;
                if (is_regular(file) && accepted(file)) return canonical_text(file);
            }
        }
        const fs::path parent = level.parent_path();
        // At the root the parent is the level itself, so the search ends with an empty result.
        if (parent.empty() || parent == level) return {};
        level = parent;
    }
}
