// Values of the settings' field table for the tests that walk every row.
#pragma once

#include <filesystem>
#include <string>

#include "config/settings_fields.h"

namespace qvtest {

// A value of the row that differs from its default and lies inside its
// rule, away from round numbers, so that a value truncated or scaled on
// its way shows.
inline void set_sample(const QuorvalenV4::SettingField &f, QuorvalenV4::UserSettings &s, int p) {
    using namespace QuorvalenV4;
    const UserSettings defaults;
    void *v = f.value(s, p);
    *f.has(s, p) = true;
    switch (f.type) {
    case FieldType::Bool:
        *static_cast<bool *>(v) = !*static_cast<const bool *>(f.value(const_cast<UserSettings &>(defaults), p));
        break;
    case FieldType::Int: {
        int32_t &n = *static_cast<int32_t *>(v);
        const int32_t d = n;
        switch (f.rule) {
        case FieldRule::Words:
        case FieldRule::PadMode:
            for (const ConfigWord &w : f.words)
                if (w.code != d) {
                    n = w.code;
                    break;
                }
            break;
        case FieldRule::Fullscreen: n = 2; break;
        case FieldRule::InterpFps: n = 144; break;
        case FieldRule::DiscNumber: n = 3; break;
        default: n = static_cast<int32_t>(f.lo + (f.hi - f.lo) * 2 / 5 + p); break;
        }
        break;
    }
    case FieldType::Real: *static_cast<double *>(v) = 2.7; break;
    case FieldType::Text:
        if (f.rule == FieldRule::FoldedWords) *static_cast<std::string *>(v) = f.words.back().word;
        else *static_cast<std::string *>(v) = std::string("probe ") + f.name + std::to_string(p);
        break;
    case FieldType::Path:
        *static_cast<std::filesystem::path *>(v) = std::filesystem::path("probe") / (std::string(f.name) + ".bin");
        break;
    case FieldType::Aspect: {
        int32_t *a = static_cast<int32_t *>(v);
        a[0] = 16, a[1] = 9;
        break;
    }
    }
}

} // namespace qvtest
