// The render-pass switches' numbers: a variable that is set is either in
// its range or refused with one line naming it, and then the caller keeps
// what it had.
#pragma once

#include <cstdint>

namespace QuorvalenV4::render_pass_env {

// A finite decimal in lo..hi; false when unset or refused.
bool decimal(const char *name, double lo, double hi, double *out);
// An integer in any C base (decimal, 0x hexadecimal, leading-0 octal) in
// lo..hi; false when unset or refused.
bool integer(const char *name, int64_t lo, int64_t hi, int64_t *out);

} // namespace QuorvalenV4::render_pass_env
