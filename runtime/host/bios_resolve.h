// BIOS resolution before a session: which image the guest runs on, and the
// backend that runs it made active. A path the user gave, remembered in
// bios.cfg or found beside the executable becomes an existing file; a file
// is matched to a registered backend by size and CRC-32; a known retail
// dump gets its module built once; the bundled image, the file picker and
// every refusal's message. `main` calls resolve_bios_for_runtime once per
// session and discover_retail_bios_near in the launcher phase; the
// launcher's BIOS callbacks share the path resolution. Main thread, except
// resolve_bios_path, which keeps no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "exec/psx_bios_backend.h"

namespace QuorvalenV4 {

// Set by `main` from game.toml before the launcher runs: whether the
// bundled BIOS may be used, and the game name the BIOS prompts show
// (an empty name keeps "Quorvalen").
void bios_set_openbios_allowed(bool allowed);
bool bios_openbios_allowed();
void bios_set_picker_game_name(const std::string &name);

// The executable's folder as the BIOS roads see it: exe_dir_from_argv
// unless a test installed another source (null restores it).
using BiosExeDirSource = std::filesystem::path (*)(const char *argv0);
void bios_set_exe_dir_source(BiosExeDirSource source);
std::filesystem::path bios_exe_dir(const char *argv0);

} // namespace QuorvalenV4

// Where the bundled image is expected, relative to the executable's folder.
inline constexpr const char *kBundledBiosRel = "bios/openbios.bin";

// The bundled BIOS's image beside the executable (bios/openbios.bin), when
// it is there and is that BIOS's own; empty otherwise.
std::string bundled_bios_image(const char *argv0);
// The path of the BIOS now active, or empty when the session cannot start.
// given_by names where the user gave option ("--bios", "settings.toml
// [bios] path"); null when no BIOS was given, and bios.cfg's is looked at.
std::string resolve_bios_for_runtime(const std::string &option, const char *argv0, const char *given_by);
// True when a backend for the image is active (a known retail dump is
// built into a module once, with a notice); every refusal warns.
bool validate_bios_for_launch(const std::string &path);
// The registered backend whose image has the file's size and CRC-32, or
// null. The size is reported even without a match; the file is only read
// (streamed, never held whole) when its size is one a backend or a known
// retail image has, otherwise the CRC-32 reported is 0.
const psx_bios_backend *bios_backend_for_file(const std::string &path, uint32_t *crc_out, uint64_t *size_out);
// An existing image for name (null or empty gives empty): as it stands,
// a same-model dump, beside the executable or one of its ancestors; else
// name as given.
std::string resolve_bios_path(const char *name, const char *argv0);
// A usable retail dump near the executable (canonical path), or empty.
std::string discover_retail_bios_near(const char *argv0);
// The images this build accepts, for messages.
std::string bios_accepted_images();
// "SCPH1001.BIN".
const char *psx_expected_bios_label();
