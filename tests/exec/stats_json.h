// Reads one numeric member out of a statistics JSON text written by a
// module's *_stats_json function (members without braces).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qvtest {

inline uint64_t stats_member(int (*stats_json)(char *, size_t), const char *name) {
    char buf[1024];
    EXPECT_GT(stats_json(buf, sizeof buf), 0);
    const std::string key = std::string("\"") + name + "\":";
    const char *p = std::strstr(buf, key.c_str());
    EXPECT_NE(p, nullptr) << name;
    return p ? std::strtoull(p + key.size(), nullptr, 10) : 0;
}

} // namespace qvtest
