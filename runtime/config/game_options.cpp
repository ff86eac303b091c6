/*
 * Turns the option entries of a TOML file into a list of records in a single pass, keeping no
 * state between calls. Each entry is checked while it is read and appended only once complete. Its
 * name is read first because the later error messages quote it.
 */
#include "config/game_options.h"

#include <stdexcept>

#include <fmt/format.h>
#include <toml.hpp>

#include "config/toml_readers.h"
#include "platform/toml_text.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

std::vector<GameOption> load_game_options(const fs::path &file) {
    std::vector<GameOption> out;
    if (file.empty()) return out;
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    // A failed status query counts as no file too, so the throw below is for something that exists
    // but is not regular, such as a directory.
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none) return out;
    if (st.type() != fs::file_type::regular)
        throw std::runtime_error(fmt::format("{} is not a regular file", file.string()));
    const toml::value doc = psx_toml_parse_checked(file.string());
    if (!doc.contains("option")) return out;
    for (const toml::value &e : toml::find(doc, "option").as_array()) {
        GameOption o;
        o.name = toml::find<std::string>(e, "name");
        o.addr =
            parse_hex(toml::find<std::string>(e, "addr"), fmt::format("game_options [[option]] '{}' addr", o.name));
        o.size = static_cast<int32_t>(toml::find<int64_t>(e, "size"));
        if (o.size != 1 && o.size != 2)
            throw std::runtime_error(
                fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, o.size));
        if (e.contains("init_store_pc"))
            o.init_store_pc = parse_hex(toml::find<std::string>(e, "init_store_pc"),
                                        fmt::format("game_options '{}' init_store_pc", o.name));
        // A min without a max is ignored. With max alone the range starts at 0: max = 5 gives 0 to
        // 5, while max = -1 throws.
        if (e.contains("max")) {
            o.max = toml::find<int64_t>(e, "max");
            o.min = e.contains("min") ? toml::find<int64_t>(e, "min") : 0;
            if (o.max < o.min)
                throw std::runtime_error(fmt::format("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min));
            o.has_range = true;
        }
        out.push_back(std::move(o));
    }
    return out;
}

} // namespace QuorvalenV4
