/*
 * Decides which file to mount and which file holds the data for a path the user chose. A cue sheet
 * is kept if usable and otherwise traded for an image that can be opened; an image is traded the
 * other way, for a usable sheet that lists it, so that its other tracks are reachable. Both
 * directions edit one DiscPathResolution that starts out pointing at the requested file, so a path
 * for which nothing better is found passes through unchanged. Only file status, folder listings
 * and sheet text are consulted.
 */
#include "cdrom/disc_resolve.h"

#include <system_error>
#include <vector>

#include "cdrom/cue_sheet.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

namespace {

// The order is a preference: find_sibling_image tries "game.bin" before "game.iso" for "game.cue".
constexpr const char *kImageExtensions[] = {".bin", ".img", ".iso", ".car"};

bool has_image_extension(const fs::path &p) {
    for (const char *ext : kImageExtensions)
        if (path_has_extension_ci(p, ext)) return true;
    return false;
}

// The reader opens regular files only, so nothing else is a candidate:
// a directory cannot be read as a disc, and a FIFO would block the open.
bool is_regular(const fs::path &p) {
    // With an error code status does not throw, and a path that cannot be examined simply counts
    // as not regular.
    std::error_code ec;
    return fs::is_regular_file(fs::status(p, ec));
}

fs::path absolute_or_self(const fs::path &p) {
    // Already absolute includes "//share/..." paths, which stay as given.
    if (p.empty() || p.is_absolute()) return p;
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    // If the working directory cannot be had, the relative path is still better than an empty one.
    return ec ? p : a;
}

bool same_file_path(const fs::path &a, const fs::path &b) {
    std::error_code ec_a, ec_b, ec_eq;
    const fs::file_status sa = fs::status(a, ec_a);
    const fs::file_status sb = fs::status(b, ec_b);
    // equivalent sees through links and differing spellings but needs files that exist. Otherwise
    // the normalized text decides, so "a/./x.bin" equals "a/x.bin".
    if (!ec_a && !ec_b && fs::exists(sa) && fs::exists(sb)) {
        if (fs::equivalent(a, b, ec_eq) && !ec_eq) return true;
    }
    return a.lexically_normal() == b.lexically_normal();
}

std::string name_of(const fs::path &p) { return p.filename().string(); }

std::string quoted(const std::string &s) { return "\"" + s + "\""; }

bool sheet_lists(const CueSheet &sheet, const fs::path &image) {
    // An unusable sheet owns nothing, so an image that mounts by itself is not exchanged for a
    // sheet with a missing track file.
    if (!sheet.usable()) return false;
    for (const auto &f : sheet.files)
        if (same_file_path(f.path, image)) return true;
    return false;
}

// Folder entries in the order the file system lists them; a listing error
// ends the list where it happened.
std::vector<fs::path> list_folder(const fs::path &folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return out;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) out.push_back(it->path());
    return out;
}

// The usable cue sheet listing the image: the one of the image's own stem
// first, then the first owner in listing order.
fs::path find_owning_cue(const fs::path &image) {
    fs::path candidate = image;
    candidate.replace_extension(".cue");
    if (is_regular(candidate) && sheet_lists(parse_cue_sheet(candidate), image)) return candidate;
    for (const fs::path &entry : list_folder(image.parent_path())) {
        // The candidate was already tried above, so it is not parsed twice.
        if (!path_has_extension_ci(entry, ".cue") || same_file_path(entry, candidate) || !is_regular(entry)) continue;
        if (sheet_lists(parse_cue_sheet(entry), image)) return entry;
    }
    return {};
}

fs::path find_sibling_image(const fs::path &cue) {
    for (const char *ext : kImageExtensions) {
        fs::path candidate = cue;
        candidate.replace_extension(ext);
        if (is_regular(candidate)) return candidate;
    }
    // The second pass catches extensions in another letter case, such as "game.BIN" beside
    // "game.cue" where file names are case-sensitive. The stem itself must match exactly.
    const std::string stem = cue.stem().string();
    for (const fs::path &entry : list_folder(cue.parent_path()))
        if (entry.stem().string() == stem && has_image_extension(entry) && is_regular(entry)) return entry;
    return {};
}

fs::path data_file_of(const CueSheet &sheet, const fs::path &otherwise) {
    // The index is 0 both for the first file and when no data track names one, so the bounds test
    // is what covers a sheet without files.
    const uint64_t i = sheet.data_file_index();
    return i < sheet.files.size() ? sheet.files[i].path : otherwise;
}

void resolve_cue(DiscPathResolution &r) {
    const CueSheet sheet = parse_cue_sheet(r.requested);
    // mount_path already holds the sheet itself, set by resolve_disc_path, so only the data path
    // needs changing.
    if (sheet.usable()) {
        r.mounts_cue = true;
        r.data_path = data_file_of(sheet, r.requested);
        return;
    }
    // Tried in order: the data track's own file, the first BINARY file present, then an image with
    // the sheet's stem. The data track comes first because a sheet may list an audio file ahead of
    // it.
    fs::path fallback;
    const uint64_t di = sheet.data_file_index();
    if (di < sheet.files.size() && sheet.files[di].binary && sheet.files[di].exists) fallback = sheet.files[di].path;
    for (size_t i = 0; fallback.empty() && i < sheet.files.size(); i++)
        if (sheet.files[i].binary && sheet.files[i].exists) fallback = sheet.files[i].path;
    if (fallback.empty()) fallback = find_sibling_image(r.requested);

    const std::string cue = quoted(name_of(r.requested));
    if (!fallback.empty()) {
        r.mount_path = absolute_or_self(fallback);
        r.data_path = r.mount_path;
        r.fell_back_to_image = true;
        r.message = "The cue sheet " + cue + " does not resolve to a usable BINARY payload; falling back to " +
                    quoted(name_of(r.mount_path)) + ". CD audio tracks described by the cue will not be available.";
        return;
    }
    // A sheet that could not be read also has no files, so this test must precede the one for an
    // empty file list.
    if (!sheet.opened) {
        r.message = "The cue sheet " + cue + " could not be read.";
    } else if (sheet.has_non_binary_file()) {
        r.message = "The cue sheet " + cue +
                    " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and "
                    "cannot be mounted.";
    } else if (sheet.files.empty()) {
        r.message = "The cue sheet " + cue + " names no FILE.";
    } else {
        // Reached only when each FILE is BINARY and at least one is absent; two absent ones read
        // "a.bin", "b.bin".
        std::string list;
        for (const auto &f : sheet.files) {
            if (f.exists) continue;
            if (!list.empty()) list += ", ";
            list += quoted(f.name);
        }
        r.message = "The cue sheet " + cue + " references files that are not next to it: " + list + ".";
    }
}

void resolve_image(DiscPathResolution &r) {
    const fs::path owner = find_owning_cue(r.requested);
    if (owner.empty()) return;
    // find_owning_cue returns only the path, so the sheet is parsed again for its tracks and data
    // file.
    const CueSheet sheet = parse_cue_sheet(owner);
    r.mount_path = absolute_or_self(owner);
    r.data_path = data_file_of(sheet, r.requested);
    r.mounts_cue = true;
    r.promoted_to_cue = true;
    // With a single track the switch gains the user nothing worth reporting, so it happens without
    // a message.
    if (sheet.tracks.size() >= 2)
        r.message = "Mounting " + quoted(name_of(r.mount_path)) + " instead of " + quoted(name_of(r.requested)) +
                    " so the disc's " + std::to_string(sheet.tracks.size()) +
                    " tracks (including CD audio) are available.";
}

} // namespace

DiscPathResolution resolve_disc_path(const fs::path &input) {
    DiscPathResolution r;
    r.requested = absolute_or_self(input);
    r.mount_path = r.data_path = r.requested;
    // A CHD carries its own track layout and needs no sheet. Paths with an unlisted extension also
    // leave with the defaults set above.
    if (r.requested.empty() || path_has_extension_ci(r.requested, ".chd")) return r;
    if (path_has_extension_ci(r.requested, ".cue"))
        resolve_cue(r);
    else if (has_image_extension(r.requested))
        resolve_image(r);
    return r;
}

} // namespace QuorvalenV4
