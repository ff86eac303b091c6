// A GL side for render-pass tests on a machine without OpenGL: always
// available, every begin and end succeeds, and the leak counter is the
// test's.
#ifndef QV_TESTS_RENDER_PASS_FAKE_GL_H
#define QV_TESTS_RENDER_PASS_FAKE_GL_H

#include <cstring>

#include "renderpass/render_transaction.h"

namespace qvtest {

inline unsigned s_fake_leaks;
inline int s_fake_begins, s_fake_ends;
inline int fake_begin4(int, int, int, int) { return ++s_fake_begins, 1; }
inline int fake_begin5(int, int, int, int, int) { return ++s_fake_begins, 1; }
inline int fake_begin7(int, int, int, int, int, int, int) { return ++s_fake_begins, 1; }
inline void fake_pass_end(unsigned, int) { s_fake_ends++; }
inline int fake_end1(int) { return ++s_fake_ends, 1; }
inline int fake_end2(int, int) { return ++s_fake_ends, 1; }
inline int fake_zero() { return 0; }
inline unsigned fake_leaks() { return s_fake_leaks; }
inline int fake_one() { return 1; }
inline void fake_diag(uint64_t *out) { std::memset(out, 0, 13 * sizeof(uint64_t)); }
inline void fake_cost(uint64_t) {}
inline void fake_nothing() {}
inline const RenderPassGlSide kFakeGl = {fake_begin7, fake_begin5, fake_begin4, fake_begin5, fake_pass_end,
                                         fake_end1,   fake_end2,   {fake_zero, fake_zero, fake_zero, fake_zero},
                                         fake_leaks,  fake_one,    fake_diag,  fake_cost,  fake_nothing};

} // namespace qvtest

#endif
