// Fixture of the GTE suites: every case starts from the GTE modules' start
// state (projection factors and pose, far-test statistics and dome probe,
// NCLIP statistics, the precise-geometry layer, the post effects' copy of
// the projection unpublished), as a fresh process gives it, so that the
// suites pass in one process in any order.
#pragma once

#include <gtest/gtest.h>

#include "gte/gte_diag.h"
#include "gte/gte_nclip.h"
#include "gte/gte_projection.h"
#include "gte/pgxp.h"

namespace gtetest {

inline void reset() {
    pgxp_reset();
    gte_projection_reset();
    gte_diag_reset();
    gte_nclip_reset();
    // Published only while a shader chain reads it: a session with post
    // effects, or a case that turned it on, leaves it published.
    gte_postfx_projection_enable(0);
}

class Fresh : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
};

} // namespace gtetest
