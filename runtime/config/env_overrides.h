// The environment overrides the host reads at start-up, as small pure
// functions of a variable's text (null when the variable is not set). Each
// gives nothing when the value is not accepted, so the file or default value
// stays; those with a message write it into *message (may be null). Every
// on/off switch goes through the shared parser of psx_env.h, so "off",
// "false" and "no" mean off rather than on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace QuorvalenV4::env {

// An on/off switch: nothing when unset, else on or off.
std::optional<bool> on_off(const char *value);
// Set at all (even empty): PSX_NO_LAUNCHER.
bool is_set(const char *value);
// PSX_IDLE_SKIP, PSX_IDLE_SKIP_EXT, PSX_GCS_BATCH: when set, on exactly when
// the first character is '1'.
std::optional<bool> first_char_one(const char *value);
// atoi of the value when set: PSX_VSYNC, PSX_TEXTURE_FILTER and the other
// plain numbers.
std::optional<int> number(const char *value);
// atoi when set, on when non-zero: PSX_LOW_LATENCY_INPUT, PSX_FRAME_INTERPOLATION.
std::optional<bool> nonzero(const char *value);
// PSX_GUEST_CYCLE_SCALE: an integer of at least 1.
std::optional<uint32_t> guest_cycle_scale(const char *value);
// PSX_OVERLAY_REGION_FLOOR: a number in any C base whose bits 16..28 are
// not all zero; the low 29 bits.
std::optional<uint32_t> overlay_region_floor(const char *value);
// PSX_GTE_FOV_SCALE: a finite decimal above 0 and at most 8 with nothing
// but white space after it.
std::optional<double> fov_scale(const char *value, std::string *message);
// PSX_FRAME_INTERPOLATION_FPS: atoi 0 or at least 90.
std::optional<int> frame_interpolation_fps(const char *value);
// PSX_INTERNAL_RESOLUTION and PSX_DYNRES_MIN (name names the variable in
// the message): an internal-resolution word or line count.
std::optional<int> internal_resolution(const char *name, const char *value, std::string *message);
// PSX_SUPERSAMPLE: decimal 1.0 to 4.0 with an optional "x", in thousandths.
std::optional<int> supersample(const char *value, std::string *message);
// PSX_AA_MODE: "off", "fxaa", "fxaa_hq" as 0, 1, 2.
std::optional<int> aa_mode(const char *value, std::string *message);
// PSX_PRESENT_THREAD_SLOTS, PSX_RENDER_THREAD_FRAMES: atoi of at least 1,
// any other value gives fallback.
std::optional<int> count_or(const char *value, int fallback);
// PSX_FRAME_GEN_METHOD: "redraw" 0, "reprojection" 1; other non-empty
// values give a message, an empty one is ignored silently.
std::optional<int> frame_gen_method(const char *value, std::string *message);
// PSX_SCANLINE_STRENGTH: a decimal from 0 to 1.
std::optional<double> scanline_strength(const char *value);
// PSX_PGXP_DEPTH_THRESHOLD: a decimal.
std::optional<double> decimal(const char *value);

} // namespace QuorvalenV4::env
