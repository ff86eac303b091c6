// The lobby's mod plan: the files the plan needs that the local player has
// not selected, the labels of another member's missing files, the "Mod
// files needed" prompt and the "Lobby Mods" modal with the guest's
// downloads, which are installed only after they match the host's plan.
#include "launcher/ui/ui_lobby_mods.h"

#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "cdrom/checksum.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_browser.h"
#include "launcher/ui/ui_commit.h"
#include "launcher/ui/ui_mods.h"
#include "launcher/ui/ui_netplay.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_lobby_settings.h"
#include "launcher/ui/ui_theme.h"
#include "modpkg/mod_packages.h"
#include "modpkg/zip_reader.h"
#include "platform/hex_digest.h"

namespace ui {

namespace {

namespace fs = std::filesystem;

// The most plan entries the screens walk: a larger plan is cut here.
constexpr int kPlanMax = 256;
// A mod archive larger than this is not read.
constexpr uintmax_t kArchiveMax = 512ull << 20;

// The lobby's mod screens' state across frames.
struct LobbyModsView {
    // The missing files the window last listed, and whether it is open.
    std::string files_seen;
    // Stays set while the window has to wait for the file picker, and is cleared by Later, by the
    // title bar's close button or when no file is missing.
    bool files_open = false;
    // Plan entries ("id/version") whose replacement the user confirmed.
    std::set<std::string> replace_confirmed;
    // The entry the replace question is about.
    int replace_index = -1;
    // Copied when the arrow is clicked, because the question is drawn over many later frames in
    // which the row's own entry is no longer at hand.
    std::string replace_name, replace_version, replace_host;
};
LobbyModsView s_view;

const char *tr(const char *text) { return launcher_i18n_text(text); }

// Takes the array by reference so that N is its real size. The last byte is overwritten, so a text
// that fills the whole array loses its final character.
template <size_t N> void terminate(char (&text)[N]) { text[N - 1] = '\0'; }

// Ends each text field the mod screens read, so that later string calls stop inside the field even
// if the table filled it completely.
void terminate_entry(LobbyPlanEntry &e) {
    terminate(e.package_id);
    terminate(e.version);
    terminate(e.name);
    terminate(e.reason);
    terminate(e.host_runs);
    terminate(e.features);
    terminate(e.sha256);
}

// A missing slot or a negative count becomes 0, so callers can loop over the result without checks
// of their own.
int plan_count(const RecompLauncherCNetplayCallbacks *np) {
    if (!np->mod_plan_count) return 0;
    return std::clamp(np->mod_plan_count(np->user), 0, kPlanMax);
}

// Entries should be read through here rather than from the table directly: the output is reset
// first, so a failed call leaves default values, and a successful one returns terminated texts.
bool plan_get(const RecompLauncherCNetplayCallbacks *np, int i, LobbyPlanEntry *e) {
    *e = LobbyPlanEntry{};
    if (!np->mod_plan_get || !np->mod_plan_get(np->user, i, e)) return false;
    terminate_entry(*e);
    return true;
}

// Empty pieces are dropped and a null text gives an empty list: "a,,b," split at the comma gives
// "a" and "b". The terminating zero also ends a piece, so the last one needs no separator after
// it.
std::vector<std::string> split(const char *text, char sep) {
    std::vector<std::string> out;
    if (!text) return out;
    std::string piece;
    for (const char *p = text;; ++p) {
        if (*p == sep || *p == '\0') {
            if (!piece.empty()) out.push_back(piece);
            piece.clear();
            if (*p == '\0') break;
        } else {
            piece += *p;
        }
    }
    return out;
}

// Draws the text and also records it in the item log. Text drawn with plain ImGui calls needs its
// own item_log_add to appear there.
void text_in(const LauncherTheme *t, int role, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, role));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    item_log_add(text);
}

void wrapped_in(const LauncherTheme *t, int role, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, role));
    // The text goes through "%s" because it can hold names or error messages, where a percent sign
    // must not be read as a format.
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
    item_log_add(text);
}

// The format may use up to two strings; those it does not use default to empty and are ignored.
// Text from outside belongs in the arguments, not in the format.
void status(LauncherModel *m, const char *format, const char *a = "", const char *b = "") {
    std::snprintf(m->status_text, sizeof m->status_text, format, a, b);
}

// Shows the text as given, so callers translate and format it first.
void hover(const char *text) { delayed_tooltip(text); }

// Changes only A to F, which is enough for a hex digest. Other characters pass through unchanged
// and are left to the digest check that follows.
std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Loads the whole archive into memory, so that the digest, the manifest and the installer's copy
// are all taken from the same bytes.
bool read_archive(const fs::path &path, std::vector<uint8_t> *bytes, std::string *why) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || !fs::is_regular_file(path, ec)) {
        *why = "the downloaded archive cannot be read";
        return false;
    }
    // Checked before reading, so an oversized file is never loaded. A file of exactly 512 MiB is
    // still accepted.
    if (size > kArchiveMax) {
        *why = "the downloaded archive is too large";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that cannot be opened sets the fail state without end of file, so it is reported here
    // and not passed on as an empty archive.
    if (!in.good() && !in.eof()) {
        *why = "the downloaded archive cannot be read";
        return false;
    }
    return true;
}

// The package the archive's manifest describes, read from a private copy.
bool archive_manifest(const std::vector<uint8_t> &zip, const fs::path &folder, QuorvalenV4::ModPackage *package,
                      std::string *why) {
    // Exceptions from the zip code end here and become the refusal text, so the caller handles a
    // damaged archive like any other failed check.
    try {
        const QuorvalenV4::ZipBytes bytes{zip.data(), zip.size()};
        const auto entries = QuorvalenV4::zip_read_directory(bytes, {kArchiveMax * 4, 65536});
        for (const auto &e : entries) {
            // The name must match exactly, so "mod/manifest.toml" does not count. The first match
            // decides the result, whether it can be parsed or not.
            if (e.directory || e.name != "manifest.toml") continue;
            const std::vector<uint8_t> text = QuorvalenV4::zip_entry_bytes(bytes, e);
            const fs::path manifest = folder / "manifest.toml";
            // The stream is a temporary that closes at the end of this statement, so the manifest
            // is on disk before read_manifest opens it. A named stream would still hold the file
            // open there.
            std::ofstream(manifest, std::ios::binary).write(reinterpret_cast<const char *>(text.data()),
                                                           static_cast<std::streamsize>(text.size()));
            std::string message;
            if (!QuorvalenV4::ModPackageManager::read_manifest(manifest, package, &message)) {
                *why = message;
                return false;
            }
            return true;
        }
        *why = "archive root does not contain manifest.toml";
    } catch (const std::exception &e) {
        *why = e.what();
    }
    return false;
}

// A folder that lives as long as the object. mkdtemp creates it for the current user only and
// replaces the X characters with a unique ending. An empty path means creation failed, which
// callers must check.
struct TempFolder {
    fs::path path;
    TempFolder() {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "tovalin-lobby-mod-XXXXXX").string();
        if (ec) pattern = "/tmp/tovalin-lobby-mod-XXXXXX";
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code form reports a failed removal through ec instead of an exception, which
        // must not leave a destructor.
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// Runs the checks in a fixed order: plan digest, installer, archive bytes, manifest, identity,
// then content type. The user's installed mods are not touched until all of them have passed, and
// each refusal puts its reason in why.
bool install_checked(LauncherModel *m, const LobbyPlanEntry &e, const fs::path &archive, bool replace,
                     std::string *why) {
    const std::string digest = lower(e.sha256);
    // Without a well-formed digest there is nothing to compare the download with, so the entry is
    // refused before the archive is read.
    if (!is_lower_hex_sha256(digest)) {
        *why = "the host's plan gives no valid SHA-256 for this mod";
        return false;
    }
    const RecompLauncherCModProvider *p = m->mod_provider;
    if (!p || !p->install) {
        *why = "this build cannot install mods";
        return false;
    }
    std::vector<uint8_t> zip;
    if (!read_archive(archive, &zip, why)) return false;
    uint8_t sum[32];
    char hex[65];
    psx_sha256_compute(zip.data(), zip.size(), sum);
    psx_sha256_hex(sum, hex);
    // Both sides are lower-case hex here, the plan's through lower(), so a plain text comparison
    // is enough.
    if (digest != hex) {
        *why = "the download does not match the host's plan (SHA-256 differs)";
        return false;
    }
    // Declared at function level so that it outlives the install call. Every return below removes
    // the folder with the manifest and the copy in it.
    TempFolder temp;
    if (temp.path.empty()) {
        *why = "no private folder for the download";
        return false;
    }
    QuorvalenV4::ModPackage package;
    if (!archive_manifest(zip, temp.path, &package, why)) return false;
    // A matching digest proves only which bytes arrived. This ties them to the plan's row: an
    // archive for version 1.3 is refused when the row says 1.2.
    if (package.id != e.package_id || package.version != e.version) {
        *why = "the archive holds " + package.id + " " + package.version + ", not the plan's " + e.package_id + " " +
               e.version;
        return false;
    }
    // All three conditions must hold for a data package: no plugins, no prepare steps and the
    // declarative resolver. Relaxing one of them would contradict what the guest is told in the
    // download note and the replace question.
    if (!package.plugins.empty() || !package.prepare.empty() || package.resolver != "declarative") {
        *why = "the package asks to run code; only data packages are installed from a host";
        return false;
    }
    // The installer reads the private copy whose digest was checked.
    const fs::path copy = temp.path / "package.zip";
    std::ofstream(copy, std::ios::binary)
        .write(reinterpret_cast<const char *>(zip.data()), static_cast<std::streamsize>(zip.size()));
    // The old copy is removed this late so that a refusal by the checks above leaves it in place.
    // Without the user's confirmation the function stops here.
    if (e.installed) {
        if (!replace) {
            *why = "your copy is replaced only after you confirm it";
            return false;
        }
        // The provider returns nonzero for success, here and for install, unlike the download
        // calls in the netplay table, where 0 means started.
        if (!p->remove || !p->remove(p->user, e.package_id, e.version)) {
            const char *err = p->error ? p->error(p->user) : nullptr;
            *why = err && err[0] ? err : "your copy could not be removed";
            return false;
        }
    }
    if (!p->install(p->user, copy.c_str())) {
        const char *err = p->error ? p->error(p->user) : nullptr;
        *why = err && err[0] ? err : "the package was refused by the installer";
        return false;
    }
    return true;
}

// Installs every finished download the host table hands over.
void take_downloads(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np) {
    // Polls each plan entry by its index; a zero result means there is nothing to take for that
    // entry. Each file taken ends in an install, a refusal or a removal, so none waits for a later
    // frame.
    if (!np->mod_download_take) return;
    const int n = plan_count(np);
    for (int j = 0; j < n; ++j) {
        char path[1024] = {};
        if (!np->mod_download_take(np->user, j, path, sizeof path)) continue;
        path[sizeof path - 1] = '\0';
        LobbyPlanEntry e;
        std::string why;
        // Without the plan entry there is no digest or id to check against, so the file is deleted
        // unread.
        if (!plan_get(np, j, &e)) {
            std::error_code ec;
            fs::remove(path, ec);
            continue;
        }
        // Must be built exactly as in the replace question, "id/version", or a confirmation given
        // there would not be found here.
        const std::string key = std::string(e.package_id) + "/" + e.version;
        const bool replace = s_view.replace_confirmed.count(key) != 0;
        if (lobby_install_mod_archive(m, e, path, replace, &why)) {
            // The confirmation is used up by the install, so fetching the same entry again later
            // needs a new yes.
            s_view.replace_confirmed.erase(key);
            status(m, "Installed %s %s from the host.", e.name, e.version);
            if (np->mods_changed) np->mods_changed(np->user);
        } else {
            // Written directly because status() takes two strings at most and this message needs
            // three.
            std::snprintf(m->status_text, sizeof m->status_text, "Refused %s %s from the host: %s", e.name, e.version,
                          why.c_str());
            std::fprintf(stderr, "[rui] lobby: refused a downloaded mod: %s\n", why.c_str());
        }
    }
}

// Finds the name for the replace question: the first of at most 64 members that is marked as host
// and has a name. If there is none, a general wording stands in.
std::string host_name(const RecompLauncherCNetplayCallbacks *np) {
    if (np->member_count && np->member_get) {
        const int n = np->member_count(np->user);
        for (int i = 0; i < n && i < 64; ++i) {
            LobbyMember mem{};
            if (!np->member_get(np->user, i, &mem)) continue;
            terminate(mem.name);
            if (mem.is_host && mem.name[0]) return mem.name;
        }
    }
    return "the host";
}

// Every measure scales with side. At 20, the shaft ends 13.6 below the top, the arrow head runs
// from 10.6 to its tip at 15.6, and the base line lies at 18.
void draw_download_arrow(ImDrawList *dl, ImVec2 p, float side, ImU32 col) {
    const float cx = p.x + side * 0.5f, t = side * 0.22f, b = p.y + side * 0.78f;
    dl->AddLine(ImVec2(cx, p.y + t), ImVec2(cx, b - 2.0f), col, 2.0f);
    dl->AddTriangleFilled(ImVec2(cx - side * 0.22f, b - side * 0.25f), ImVec2(cx + side * 0.22f, b - side * 0.25f),
                          ImVec2(cx, b), col);
    dl->AddLine(ImVec2(p.x + side * 0.2f, p.y + side * 0.9f), ImVec2(p.x + side * 0.8f, p.y + side * 0.9f), col, 2.0f);
}

void draw_host_list(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np, int count) {
    const RecompLauncherCModProvider *p = m->mod_provider;
    text_in(t, kDimText, tr("Everyone in this lobby runs the mods you pick here."));
    ImGui::Spacing();
    int listed = 0;
    if (ImGui::BeginChild("##lobby_mod_list", ImVec2(520.0f, 300.0f), true)) {
        // Without a feature_get slot the loop does not run at all, and the empty-list text below
        // is shown.
        for (int i = 0; i < count && p->feature_get; ++i) {
            RecompLauncherCModFeature f{};
            if (!p->feature_get(p->user, i, &f) || !launcher_mod_feature_listed(p, &f)) continue;
            // Counts the rows really drawn, since features the filter hides are still part of
            // count.
            ++listed;
            ImGui::PushID(f.package_id);
            // Each row uses the same "##en" label, so the package and feature ids together keep
            // the checkboxes apart, even when two packages share a feature id. Both are popped at
            // the end of the row.
            ImGui::PushID(f.id);
            // The checkbox edits a local copy. The state is read from the provider again next
            // frame, so a switch it refuses does not stay ticked.
            bool on = f.enabled != 0;
            const bool switched = ImGui::Checkbox("##en", &on);
            lobby_log_item("##en");
            if (switched) {
                if (p->feature_enable && p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) {
                    if (np->mods_changed) np->mods_changed(np->user);
                    // Asked only when a feature is switched on, so a file it still needs is
                    // requested right away and not at match start.
                    if (on) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
                } else {
                    mod_note_error(m);
                }
            }
            if (f.has_diagnostic) {
                ImGui::SameLine();
                text_in(t, kWarning, "!");
                // IsItemHovered refers to the last item drawn, the "!", so nothing else may be
                // drawn between the two lines.
                if (f.diagnostic[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.diagnostic);
            }
            ImGui::SameLine();
            ImGui::TextUnformatted(f.name);
            item_log_add(f.name);
            if (f.package_name[0] || f.package_version[0]) {
                ImGui::SameLine();
                ImGui::PushStyleColor(ImGuiCol_Text, colour(t, kDimText));
                ImGui::Text("(%s %s)", f.package_name[0] ? f.package_name : f.package_id, f.package_version);
                ImGui::PopStyleColor();
            }
            // Uses the state read before the click, so the options of a feature just switched on
            // appear in the next frame.
            if (f.enabled && f.option_count > 0 && p->feature_option_get) {
                ImGui::Indent(24.0f);
                for (int k = 0; k < f.option_count && k < 256; ++k) {
                    RecompLauncherCModOption o{};
                    if (p->feature_option_get(p->user, f.package_id, f.id, k, &o)) draw_mod_feature_option(m, f, o);
                }
                ImGui::Unindent(24.0f);
            }
            ImGui::Separator();
            ImGui::PopID();
            ImGui::PopID();
        }
        if (count < 1 || listed == 0)
            text_in(t, kDimText,
                    tr(launcher_mod_listed_feature_count(p) > 0 ? "No mods enabled \u2014 vanilla match."
                                                                 : "No mod features installed."));
    }
    // ImGui requires EndChild even when BeginChild returned false, so it stands outside the if.
    ImGui::EndChild();
}

void draw_guest_list(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np) {
    const RecompLauncherCModProvider *p = m->mod_provider;
    text_in(t, kDimText, tr("The host picks this lobby's mods. You will run this set when the match starts."));
    ImGui::Spacing();
    const int count = plan_count(np);
    // Three cases follow from this value below: 0 means nothing is lacking, a positive value is
    // the number of mods lacking, and a negative one shows neither message.
    const int unavailable = np->mods_unavailable ? np->mods_unavailable(np->user) : 0;
    const int progress = np->mod_download_progress ? np->mod_download_progress(np->user) : -1;
    // No download controls without the host's say-so: fetching is offered
    // only when the table has the slot and it answers yes.
    const bool can_download = np->mod_download_available && np->mod_download_available(np->user) &&
                              np->mod_download_one && np->mod_download_take;
    // The click happens inside a row's PushID, where OpenPopup would produce a different id from
    // the one BeginPopupModal looks up. The flag carries the request out of the loop.
    bool ask_replace = false;
    if (ImGui::BeginChild("##lobby_plan_list", ImVec2(520.0f, 260.0f), true)) {
        if (count == 0) text_in(t, kDimText, tr("The host has not enabled any mods \u2014 vanilla match."));
        for (int j = 0; j < count; ++j) {
            LobbyPlanEntry e;
            if (!plan_get(np, j, &e)) continue;
            if (e.installed) {
                RecompLauncherCModPackage pkg{};
                // Builds a package record for the filter by copying the entry's first three
                // fields. This relies on both structs starting with package_id, version and name
                // in the same order and sizes, so a change to either layout must be matched in the
                // other.
                std::memcpy(&pkg, &e, std::min(sizeof pkg, sizeof e.package_id + sizeof e.version + sizeof e.name));
                // Only installed entries can be hidden by the filter. One that is not installed
                // stays listed, because the guest has to act on it.
                if (!launcher_mod_package_listed(p, &pkg)) continue;
            }
            ImGui::PushID(j);
            // From 0 to 99 the entry is being fetched, -2 means its download failed, and -1 stands
            // for no progress to show.
            const int entry = np->mod_entry_progress ? np->mod_entry_progress(np->user, j) : -1;
            text_in(t, e.installed ? kSuccess : kWarning, e.installed ? "OK" : "--");
            ImGui::SameLine();
            ImGui::TextUnformatted(e.name);
            item_log_add(e.name);
            ImGui::SameLine();
            ImGui::PushStyleColor(ImGuiCol_Text, colour(t, kDimText));
            // The order sets the priority: a failed download hides the plan's reason, and the
            // reason hides the plain "not installed".
            if (entry == -2)
                ImGui::Text("%s  \u2014 %s", e.version, tr("download failed"));
            else if (e.reason[0])
                ImGui::Text("%s  \u2014 %s", e.version, e.reason);
            else if (!e.installed)
                ImGui::Text("%s  \u2014 %s", e.version, tr("not installed"));
            else
                ImGui::TextUnformatted(e.version);
            if (e.built_in) {
                ImGui::SameLine();
                ImGui::TextUnformatted(tr("  [built-in]"));
            }
            ImGui::PopStyleColor();
            const float side = ImGui::GetTextLineHeight() + 4.0f;
            const float right = ImGui::GetWindowContentRegionMax().x - side;
            ImGui::SameLine();
            // Moves the cursor only to the right. After a long name or reason the control follows
            // the text and does not overlap it.
            if (ImGui::GetCursorPosX() < right) ImGui::SetCursorPosX(right);
            char tip[320];
            // A value of 100 is no longer in progress, so the row shows the arrow again.
            if (entry >= 0 && entry < 100) {
                // The bar takes a fraction, so 45 becomes 0.45. The empty label suppresses the
                // percentage ImGui would print, which would not fit in a square this small.
                ImGui::ProgressBar(entry / 100.0f, ImVec2(side, side), "");
                std::snprintf(tip, sizeof tip, tr("Downloading\u2026 %d%%"), entry);
                hover(tip);
            } else {
                // Read before the button is placed, because placing it moves the cursor and the
                // arrow has to be drawn over the button's own square.
                const ImVec2 at = ImGui::GetCursorScreenPos();
                ImDrawList *dl = ImGui::GetWindowDrawList();
                if (can_download) {
                    // The button only takes the input; the visible parts are drawn by hand, the
                    // hover background first so that the arrow lies on top of it.
                    const bool clicked = ImGui::InvisibleButton("##get", ImVec2(side, side));
                    lobby_log_item("##get");
                    const bool hovered = ImGui::IsItemHovered();
                    if (hovered)
                        dl->AddRectFilled(at, ImVec2(at.x + side, at.y + side), colour_u32(t, kControl), 4.0f);
                    draw_download_arrow(dl, at, side, colour_u32(t, hovered ? kStrongAccent : kText));
                    std::snprintf(tip, sizeof tip,
                                  e.installed ? tr("Get %s %s from the host again (replaces your copy \u2014 use this "
                                                   "if the mod is not working)")
                                              : tr("Download %s %s from the host"),
                                  e.name, e.version);
                    hover(tip);
                    if (clicked && e.installed) {
                        // Replacing a local copy needs the user's yes first.
                        s_view.replace_index = j;
                        s_view.replace_name = e.name;
                        s_view.replace_version = e.version;
                        s_view.replace_host = host_name(np);
                        ask_replace = true;
                    } else if (clicked) {
                        // 0 means the download started, -2 that another one is still running, and
                        // any other value that it could not start. A start clears the old status
                        // message.
                        const int rc = np->mod_download_one(np->user, j);
                        if (rc == -2)
                            status(m, "Already downloading \u2014 let it finish, then get %s.", e.name);
                        else if (rc)
                            status(m, "Could not start the download for %s.", e.name);
                        else
                            m->status_text[0] = '\0';
                    }
                } else {
                    // Keeps the row's layout the same as with a button and gives the tooltip an
                    // item to attach to, while offering nothing to click.
                    ImGui::Dummy(ImVec2(side, side));
                    lobby_log_item("##get_off");
                    draw_download_arrow(dl, at, side, colour_u32(t, kDimText, 0.45f));
                    std::snprintf(tip, sizeof tip, tr("%s %s cannot be downloaded from the host in this build"),
                                  e.name, e.version);
                    hover(tip);
                }
            }
            if (e.host_runs[0]) {
                ImGui::Indent(24.0f);
                ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
                ImGui::PushStyleColor(ImGuiCol_Text, colour(t, kDimText));
                // host_runs can hold several lines. Each is drawn separately so that it gets its
                // own prefix, and blank lines disappear in split.
                for (const std::string &line : split(e.host_runs, '\n'))
                    ImGui::TextWrapped("host runs: %.*s", static_cast<int>(line.size()), line.c_str());
                ImGui::PopStyleColor();
                ImGui::PopTextWrapPos();
                ImGui::Unindent(24.0f);
            }
            ImGui::Separator();
            ImGui::PopID();
        }
        // Opened after the rows but still inside the child window, in the same id scope as the
        // BeginPopupModal below.
        if (ask_replace) ImGui::OpenPopup("Replace your copy?");
        if (ImGui::BeginPopupModal("Replace your copy?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
            char ask[400];
            std::snprintf(ask, sizeof ask, tr("Replace your copy of %s %s with the one %s sends?"),
                          s_view.replace_name.c_str(), s_view.replace_version.c_str(), s_view.replace_host.c_str());
            ImGui::TextWrapped("%s", ask);
            item_log_add(ask);
            wrapped_in(t, kDimText,
                       tr("Your copy is removed and the download is installed only if it matches the host's plan. "
                          "Mods hold data only: this build loads no code from packages."));
            ImGui::PopTextWrapPos();
            ImGui::Spacing();
            if (button(tr("Replace"), ImVec2(120.0f, 0.0f))) {
                const int rc = np->mod_download_one(np->user, s_view.replace_index);
                // The confirmation is recorded only once the download has started. A busy or
                // failed start leaves none behind, so the user is asked again on the next click.
                if (rc == 0) {
                    LobbyPlanEntry e;
                    if (plan_get(np, s_view.replace_index, &e))
                        s_view.replace_confirmed.insert(std::string(e.package_id) + "/" + e.version);
                    m->status_text[0] = '\0';
                } else if (rc == -2) {
                    status(m, "Already downloading \u2014 let it finish, then get %s.", s_view.replace_name.c_str());
                } else {
                    status(m, "Could not start the download for %s.", s_view.replace_name.c_str());
                }
                ImGui::CloseCurrentPopup();
            }
            ImGui::SameLine();
            if (button(tr("Keep mine"), ImVec2(120.0f, 0.0f))) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
    }
    ImGui::EndChild();

    if (unavailable == 0) {
        if (count > 0) {
            ImGui::Spacing();
            text_in(t, kSuccess, tr("You have every mod this lobby needs."));
        }
    } else if (unavailable > 0) {
        bool other_dump = false;
        for (int j = 0; j < count; ++j) {
            LobbyPlanEntry e;
            // Recognised by the word "image" in the reason, in lower case. Rewording the reasons
            // where they are produced would silently switch off the hint below.
            if (plan_get(np, j, &e) && !e.installed && std::strstr(e.reason, "image")) other_dump = true;
        }
        ImGui::Spacing();
        char line[256];
        std::snprintf(line, sizeof line, tr("%d mod(s) unavailable. The match cannot start until they are."),
                      unavailable);
        wrapped_in(t, kWarning, line);
        if (other_dump)
            wrapped_in(t, kWarning,
                       tr("One or more mods target a different dump of this game than yours. Downloading will not "
                          "help \u2014 the host and you need the same disc image."));
        if (can_download) {
            char note[400];
            std::snprintf(note, sizeof note,
                          tr("Download All fetches the %d missing mod(s) one after another; the arrow beside a row "
                             "fetches just that one. Each download is checked against the host's plan before it is "
                             "installed, and mods hold data only: this build loads no code from packages."),
                          unavailable);
            wrapped_in(t, kDimText, note);
            // While a transfer runs, the bar and Cancel take the place of the download button, so
            // a second batch cannot be started from here.
            if (progress >= 0 && progress < 100) {
                ImGui::ProgressBar(progress / 100.0f, ImVec2(320.0f, 0.0f));
                ImGui::SameLine();
                if (button(tr("Cancel"), ImVec2(100.0f, 0.0f)) && np->mod_download_cancel)
                    np->mod_download_cancel(np->user);
            } else if (button(tr(unavailable == 1 ? "Download" : "Download All"), ImVec2(200.0f, 0.0f))) {
                if (np->mod_download_all && np->mod_download_all(np->user) == 0)
                    m->status_text[0] = '\0';
                else
                    status(m, "%s", tr("The download did not start. Leave and re-join to be offered these mods, or "
                                       "install them yourself."));
            }
        } else {
            wrapped_in(t, kDimText,
                       tr("This build cannot download mods from the host yet. Install them yourself to play. You can "
                          "stay in the lobby \u2014 the match simply will not start until every player has them."));
        }
        if (np->mod_download_error) {
            char err[256] = {};
            // The comma expression ends the buffer first and then tests its first character, so an
            // empty message draws nothing.
            if (np->mod_download_error(np->user, err, sizeof err) && (err[sizeof err - 1] = '\0', err[0])) {
                std::snprintf(line, sizeof line, tr("Transfer failed: %s"), err);
                wrapped_in(t, kWarning, line);
            }
        }
    }
}

} // namespace

// Wraps install_checked so that every outcome passes through one exit, where the file is deleted
// and why is set. Callers must not use the archive path afterwards.
bool lobby_install_mod_archive(LauncherModel *m, const LobbyPlanEntry &entry, const char *archive_path, bool replace,
                               std::string *why) {
    std::string reason;
    bool ok = false;
    if (m && archive_path && archive_path[0]) {
        // Works on a copy because the caller's entry is const and its texts may lack a terminating
        // zero.
        LobbyPlanEntry e = entry;
        terminate_entry(e);
        ok = install_checked(m, e, archive_path, replace, &reason);
    } else {
        reason = "no archive was delivered";
    }
    // The fetched file is never kept, installed or not.
    if (archive_path && archive_path[0]) {
        std::error_code ec;
        fs::remove(archive_path, ec);
    }
    // why may be null. On success it is emptied, so an old reason does not survive in the caller's
    // string.
    if (why) *why = ok ? std::string() : reason;
    return ok;
}

// Walks plan entry, feature and resource, and collects the required files that are not ready. A
// missing provider or slot gives an empty list, which the popup treats as nothing to ask for.
std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np) {
    std::vector<LobbyMissingFile> out;
    if (!np || !m || !m->mod_provider || !np->mod_plan_count || !np->mod_plan_get) return out;
    const RecompLauncherCModProvider *p = m->mod_provider;
    if (!p->feature_resource_count || !p->feature_resource_get) return out;
    const int n = plan_count(np);
    for (int i = 0; i < n; ++i) {
        LobbyPlanEntry e;
        // Entries that are not installed are skipped: their mod has to be obtained before the
        // provider is asked about its files.
        if (!plan_get(np, i, &e) || !e.installed || !e.features[0]) continue;
        for (const std::string &f : split(e.features, ',')) {
            const int count = std::min(p->feature_resource_count(p->user, e.package_id, f.c_str()), 256);
            for (int j = 0; j < count; ++j) {
                RecompLauncherCModResource r{};
                if (!p->feature_resource_get(p->user, e.package_id, f.c_str(), j, &r)) continue;
                terminate(r.label);
                if (!r.required || r.ready) continue;
                // Files are treated as the same when their labels match, so two mods asking for
                // one file give a single row. The first in plan order supplies the package and
                // feature that the picker is opened for.
                const bool seen = std::any_of(out.begin(), out.end(), [&](const LobbyMissingFile &x) {
                    return std::strcmp(x.resource.label, r.label) == 0;
                });
                if (!seen) out.push_back({e.package_id, f, e.name, r});
            }
        }
    }
    return out;
}

// Turns another member's list of "package/feature" items, separated by semicolons, into readable
// labels. The local provider supplies the names, so the result depends on which mods are installed
// here.
std::string lobby_files_labels(const LauncherModel *m, const char *items) {
    std::vector<std::string> labels;
    const RecompLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    for (const std::string &item : split(items, ';')) {
        const size_t slash = item.find('/');
        if (slash == std::string::npos) continue;
        const std::string package = item.substr(0, slash), feature = item.substr(slash + 1);
        std::vector<std::string> found;
        if (p && p->feature_resource_count && p->feature_resource_get) {
            const int n = std::min(p->feature_resource_count(p->user, package.c_str(), feature.c_str()), 256);
            for (int j = 0; j < n; ++j) {
                RecompLauncherCModResource r{};
                // Readiness is not looked at, unlike in lobby_local_missing_files, because the
                // provider knows the local player's files and not the other member's.
                if (!p->feature_resource_get(p->user, package.c_str(), feature.c_str(), j, &r) || !r.required)
                    continue;
                terminate(r.label);
                found.push_back(r.label);
            }
        }
        // With no label to be found, for example when the mod is not installed here, the feature
        // id is shown so that the item does not vanish.
        if (found.empty()) found.push_back(feature);
        for (const std::string &label : found)
            if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
    }
    std::string out;
    // The separator is added only when something is already there: "Disc A" and "Disc B" become
    // "Disc A, Disc B".
    for (const std::string &label : labels) out += (out.empty() ? "" : ", ") + label;
    return out;
}

void draw_lobby_mod_files_popup(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np,
                                bool is_host) {
    if (!np || np_table(m) != np) return;
    const std::vector<LobbyMissingFile> missing = lobby_local_missing_files(m, np);
    std::string signature;
    // The ids may fill their arrays completely, so strnlen limits the copy. Together they form a
    // text that changes whenever the list does.
    for (const LobbyMissingFile &f : missing)
        signature += f.package_id + "/" + f.feature_id + "/" + std::string(f.resource.id, strnlen(f.resource.id, sizeof f.resource.id)) + ";";
    if (signature != s_view.files_seen) {
        // The window opens by itself when the text grows. After Later, selecting one of two files
        // shortens it and does not bring the window back, while a mod that adds a file does.
        if (signature.size() > s_view.files_seen.size() || (s_view.files_seen.empty() && !signature.empty()))
            s_view.files_open = true;
        s_view.files_seen = signature;
    }
    // Clearing the flag also closes a window that is already open, since BeginPopupModal receives
    // it below.
    if (missing.empty()) s_view.files_open = false;
    const char *title = "Mod files needed";
    // Held back while the file picker is open; the flag stays set, so the window returns
    // afterwards. The last test avoids opening it again in every frame.
    if (s_view.files_open && !builtin_picker_open() && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    if (!ImGui::BeginPopupModal(title, &s_view.files_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
    ImGui::TextWrapped("%s", tr(is_host ? "Mods enabled for this lobby use files from your own copy of other games. "
                                          "Select them before you start the match."
                                        : "The host enabled mods that use files from your own copy of other games. "
                                          "Select them so the match can start."));
    ImGui::Spacing();
    for (const LobbyMissingFile &f : missing) {
        const RecompLauncherCModResource &r = f.resource;
        // Package, feature and resource id together keep the file buttons of different rows apart,
        // although their labels are the same.
        const std::string id = f.package_id + "/" + f.feature_id + "/" + std::string(r.id, strnlen(r.id, sizeof r.id));
        ImGui::PushID(id.c_str());
        ImGui::Separator();
        ImGui::TextUnformatted(r.label, r.label + strnlen(r.label, sizeof r.label));
        item_log_add(std::string(r.label, strnlen(r.label, sizeof r.label)).c_str());
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, colour(t, kDimText));
        ImGui::Text("(%s)", f.package_name.c_str());
        if (r.description[0]) ImGui::TextWrapped("%.*s", static_cast<int>(strnlen(r.description, sizeof r.description)), r.description);
        ImGui::PopStyleColor();
        ImGui::PushStyleColor(ImGuiCol_Text, colour(t, kWarning));
        if (r.status[0])
            ImGui::TextWrapped("%.*s", static_cast<int>(strnlen(r.status, sizeof r.status)), r.status);
        else
            ImGui::TextWrapped("%s", tr("Not selected"));
        ImGui::PopStyleColor();
        if (button(tr(r.path[0] ? "Change file" : "Select file")))
            pick_mod_feature_resource(m, f.package_id.c_str(), f.feature_id.c_str(), r, nullptr);
        ImGui::PopID();
    }
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    ImGui::Spacing();
    if (button(tr("Later"), ImVec2(120.0f, 0.0f))) {
        // files_seen is kept, so the same list does not open the window again in the next frame.
        s_view.files_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_lobby_mods_modal(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np,
                           bool is_host) {
    if (!np || np_table(m) != np || !m->mod_provider) return;
    // Runs before the window is tested, so a finished download is installed even while the modal
    // is closed. It is limited to guests because the host's own choice is the plan.
    if (!is_host) take_downloads(m, np);
    const char *title = "Lobby Mods";
    if (m->lobby_mods_open && !builtin_picker_open() && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    bool open = m->lobby_mods_open != 0;
    if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The close button changes only the local copy, so the model's flag has to be cleared here
        // or the modal would open again next frame.
        if (!open) m->lobby_mods_open = 0;
        return;
    }
    const RecompLauncherCModProvider *p = m->mod_provider;
    const int count = p->feature_count ? p->feature_count(p->user) : 0;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
    if (is_host)
        draw_host_list(m, t, np, count);
    else
        draw_guest_list(m, t, np);
    // Results of installs, refusals and download starts all arrive in this one text, so the latest
    // message replaces the one before it.
    if (m->status_text[0]) {
        m->status_text[sizeof m->status_text - 1] = '\0';
        wrapped_in(t, kWarning, m->status_text);
    }
    ImGui::PopTextWrapPos();
    end_lobby_modal(&m->lobby_mods_open, open);
}

} // namespace ui
