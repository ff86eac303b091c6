/*
 * Fills a caller-owned theme record from constant tables: thirteen colours picked by the platform
 * word, then four colours and a metric row common to both themes. Nothing is kept between calls,
 * so a record can be refilled at will.
 */
#include "launcher/launcher_theme.h"

#include <cstring>

namespace {

// Colours 0..12 differ between the themes; 13..16 are shared.
const float kPlayStation[13][4] = {
    {0.039f, 0.047f, 0.078f, 1}, {0.063f, 0.078f, 0.122f, 1}, {0.071f, 0.094f, 0.149f, 1},
    {0.110f, 0.153f, 0.251f, 1}, {0.086f, 0.114f, 0.180f, 1}, {0.129f, 0.176f, 0.271f, 1},
    {0.157f, 0.196f, 0.282f, 1}, {0.180f, 0.490f, 1.000f, 1}, {0.102f, 0.353f, 0.839f, 1},
    {1, 1, 1, 1},                {0.180f, 0.490f, 1.000f, 1}, {0.910f, 0.925f, 0.961f, 1},
    {0.494f, 0.541f, 0.639f, 1},
};
const float kDefault[13][4] = {
    {0.039f, 0.051f, 0.086f, 1}, {0.071f, 0.090f, 0.145f, 1}, {0.078f, 0.102f, 0.157f, 1},
    {0.125f, 0.165f, 0.243f, 1}, {0.106f, 0.137f, 0.208f, 1}, {0.145f, 0.188f, 0.278f, 1},
    {0.169f, 0.208f, 0.314f, 1}, {0.604f, 0.361f, 1.000f, 1}, {0.431f, 0.247f, 0.812f, 1},
    {1, 1, 1, 1},                {0.604f, 0.361f, 1.000f, 1}, {0.925f, 0.933f, 0.965f, 1},
    {0.529f, 0.565f, 0.659f, 1},
};
const float kShared[4][4] = {
    {0.275f, 0.890f, 0.608f, 1}, {0.961f, 0.698f, 0.235f, 1}, {0.220f, 0.882f, 0.902f, 1}, {0, 0, 0, 0.180f}};
const float kMetrics[LAUNCHER_THEME_METRICS] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};

} // namespace

extern "C" LauncherTheme *launcher_theme_by_name(LauncherTheme *out, const char *word) {
    if (!out) return nullptr;
    // The tests run left to right, so an empty word stops at its terminator and word[1] is not
    // read. "PS2" and "psx" match; "p" does not.
    const bool ps = word && (word[0] == 'p' || word[0] == 'P') && (word[1] == 's' || word[1] == 'S');
    // Both tables have the same 13 by 4 shape, so one size serves either; rows 13..16 come from
    // the next copy.
    std::memcpy(out->colours, ps ? kPlayStation : kDefault, sizeof kPlayStation);
    std::memcpy(out->colours[13], kShared, sizeof kShared);
    std::memcpy(out->metrics, kMetrics, sizeof kMetrics);
    out->flag = ps ? 0 : 1;
    return out;
}
