// Test seam of the backdrop stand-in: whether the packet being drawn is
// backdrop, and how often the coverage grid was judged. Goes away with the
// stand-in when the backdrop adaptation lands.
#pragma once

struct WidescreenBackdropStub {
    int in_backdrop = 0;
    int evaluations = 0;
};

WidescreenBackdropStub &widescreen_backdrop_stub();
