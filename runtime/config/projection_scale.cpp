/*
 * Reads one optional number from the [video] table of a TOML file. A missing table or key quietly
 * gives 1.0, while every problem is thrown as an exception inside the function and caught at its
 * end, where one line is printed and 1.0 returned. Callers therefore always get a finite value
 * above 0 and at most 8.
 */
#include "config/projection_scale.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <toml.hpp>

#include "platform/toml_text.h"

double psx_projection_scale_load_config(const char *path) {
    try {
        // Checked before the std::string is built, because constructing one from a null pointer is
        // undefined.
        if (!path)
            throw std::runtime_error("no settings file");
        const toml::value data = psx_toml_parse_checked(std::string(path));
        if (!data.is_table() || data.as_table().count("video") == 0)
            return 1.0;
        const toml::value &video = data.as_table().at("video");
        if (!video.is_table())
            throw std::runtime_error("[video] is not a table");
        const auto &t = video.as_table();
        const auto it = t.find("fov_scale");
        if (it == t.end())
            return 1.0;
        double v;
        if (it->second.is_floating())
            v = it->second.as_floating();
        else if (it->second.is_integer())
            v = static_cast<double>(it->second.as_integer());
        else
            throw std::runtime_error("must be a number");
        // Infinities and NaN are refused first; 8.0 itself still passes.
        if (!std::isfinite(v) || !(v > 0.0) || v > 8.0)
            throw std::runtime_error("must be > 0 and <= 8");
        return v;
    } catch (const std::exception &e) {
        // toml11 explains a syntax error over several lines; keep one.
        std::string why = e.what();
        for (char &ch : why)
            if (ch == '\n' || ch == '\r')
                ch = ' ';
        std::fprintf(stderr, "quorvalen: [video] fov_scale ignored (%s); using 1.0 (faithful)\n", why.c_str());
        return 1.0;
    }
}
