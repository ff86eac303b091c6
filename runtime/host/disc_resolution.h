// Disc resolution: the one disc image a session mounts, chosen from the
// command line, the configured path, the path remembered in disc.cfg or a
// file dialog until a disc passes the launch check; and the path tools
// around discs: the image a chosen file really mounts, a disc's place in
// the game's multi-disc roster, and the stock disc against one produced by
// mods. Called by `main` and the launcher's disc callbacks on the main
// thread; nothing keeps state between calls.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Names the game in the file dialog's title; set by `main`.
const std::string &picker_game_name();

// The disc that passed the launch check, or empty. A command-line disc is
// authoritative: when it fails, no other source is tried.
std::filesystem::path resolve_disc_for_runtime(const std::filesystem::path &configured_disc, const char *cli_disc,
                                               const std::string &expected_serial, const char *argv0);
// The same with the executable's folder given (where disc.cfg lives and
// runtime files are looked up).
std::filesystem::path resolve_disc_in_folder(const std::filesystem::path &exe_dir,
                                             const std::filesystem::path &configured_disc, const char *cli_disc,
                                             const std::string &expected_serial);
// The disc that lookup takes without asking or warning: the command-line
// disc, else the configured one, else disc.cfg's, the first that opens
// (its required content is left to the launch); empty when none does, and
// when the command-line disc does not.
std::filesystem::path known_disc_in_folder(const std::filesystem::path &exe_dir,
                                           const std::filesystem::path &configured_disc, const char *cli_disc,
                                           const std::string &expected_serial);

// The image the drive opens for a chosen file (a .bin's owning .cue, the
// .cue, a .chd or the image itself); empty for an empty path.
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path &path);
// Empty for an empty stored path; else the normalised stored path taken
// against base when relative.
std::filesystem::path resolve_persisted_disc_path(const std::filesystem::path &stored,
                                                  const std::filesystem::path &base);

// 0-based index of the first roster entry with the disc's stem key; -1 for
// none or an empty disc path.
int roster_index_for_disc(const std::vector<std::filesystem::path> &roster, const std::filesystem::path &disc_path);
// The disc for a 1-based selection: the current disc when it already is
// that disc of the set (the user's own copy wins), or when the roster
// cannot answer; else the roster's entry.
std::filesystem::path resolve_selected_disc(const std::vector<std::filesystem::path> &roster, int selection,
                                            const std::filesystem::path &current_disc);
// The disc the session mounts: the mod runtime's private disc when the
// committed plan has one (said on standard output), else the stock disc.
std::string session_disc_path(const std::filesystem::path &stock_disc);
