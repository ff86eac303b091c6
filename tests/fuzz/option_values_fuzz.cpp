// The runtime's option value parsers and the environment overrides: the
// input cut at NUL bytes gives the texts, and the environment lookup of the
// start-up road hands them out to the variables it asks for.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/env_overrides.h"
#include "config/startup_config.h"
#include "config/value_parsers.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<std::string> parts = qvfuzz::split_input(data, size, 64);
    for (const std::string &text : parts) {
        const char *t = text.c_str();
        int code = 0, num = 0, den = 0;
        int32_t word = 0;
        std::string message;
        psx_ir_parse(t, &code);
        QuorvalenV4::parse_aspect_ratio(text, &num, &den);
        // "hybrid" is refused by a throw that the game.toml reader turns into
        // its error line; any other text gives a mode.
        try {
            QuorvalenV4::pad_mode_to_string(QuorvalenV4::pad_mode_from_string(text, 1));
        } catch (const std::runtime_error &) {
        }
        QuorvalenV4::pad_mode_from_settings_string(text, 1);
        QuorvalenV4::config_word_code(QuorvalenV4::kRendererWords, text, &word);
        QuorvalenV4::config_word_code(QuorvalenV4::kVsyncWords, text, &word);
        namespace env = QuorvalenV4::env;
        env::on_off(t), env::is_set(t), env::first_char_one(t), env::number(t), env::nonzero(t);
        env::guest_cycle_scale(t), env::overlay_region_floor(t), env::fov_scale(t, &message);
        env::frame_interpolation_fps(t), env::internal_resolution("PSX_INTERNAL_RESOLUTION", t, &message);
        env::supersample(t, &message), env::aa_mode(t, &message), env::count_or(t, 3);
        env::frame_gen_method(t, &message), env::scanline_strength(t), env::decimal(t);
    }
    size_t next = 0;
    QuorvalenV4::HostRuntimeConfig cfg;
    QuorvalenV4::apply_environment(cfg, [&](const char *) -> const char * {
        const std::string &v = parts[next++ % parts.size()];
        return v.empty() ? nullptr : v.c_str();
    });
    return 0;
}
