// Reading the diagnostic JSON reports in tests: the text a report writes
// into a buffer of a given size (checked for staying inside it), and the
// check that a report's records stop at its buffer margin.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qvtest {

// The report text for a buffer of the given size.
inline std::string report(int (*fn)(char *, int), int size) {
    std::vector<char> buf(size_t(size) + 16, '\x7F');
    int n = fn(buf.data(), size);
    EXPECT_GE(n, 0);
    EXPECT_LT(n, size) << "the terminator stays inside the buffer";
    for (size_t i = size_t(size); i < buf.size(); i++) EXPECT_EQ(buf[i], '\x7F') << "written past the buffer";
    std::string s(buf.data());
    EXPECT_EQ(s.size(), size_t(n));
    return s;
}

// Checks that the array `key` of a report written into `size` bytes holds
// exactly the records a margin rule allows: each one began while at least
// `margin` bytes of the buffer remained, and the next record of the full
// report would have begun with less. `full` is the report from a buffer
// large enough for everything.
inline void expect_margin_cut(const std::string &text, const nlohmann::ordered_json &full, const char *key,
                              size_t size, size_t margin) {
    auto doc = nlohmann::ordered_json::parse(text);
    const auto &got = doc.at(key);
    const auto &all = full.at(key);
    ASSERT_LE(got.size(), all.size());
    const std::string open = std::string("\"") + key + "\":[";
    size_t at = text.find(open);
    ASSERT_NE(at, std::string::npos);
    at += open.size();
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i], all[i]) << key << " record " << i;
        EXPECT_GE(size - at, margin) << key << " record " << i << " began too close to the end";
        at += (i ? 1 : 0) + got[i].dump().size();
        ASSERT_EQ(text.compare(at - got[i].dump().size(), got[i].dump().size(), got[i].dump()), 0);
    }
    if (got.size() < all.size()) {
        EXPECT_LT(size - at, margin) << key << ": a record that had room was left out";
    }
}

// The keys of an object, in the order they were written.
inline std::vector<std::string> keys_of(const nlohmann::ordered_json &doc) {
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
    return keys;
}

} // namespace qvtest
