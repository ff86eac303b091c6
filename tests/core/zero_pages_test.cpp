// Clearing a large buffer page by page: the bytes end as memset leaves
// them, and pages that were never written stay out of the resident set
// (the machine's RAM and the recorders' rings are cleared at every start).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/zero_pages.h"

namespace {

long resident_pages() {
    long size = 0, rss = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    if (std::fscanf(f, "%ld %ld", &size, &rss) != 2) rss = -1;
    std::fclose(f);
    return rss;
}

TEST(ZeroPages, ClearsWhatMemsetClearsAndLeavesNeverWrittenPagesOutOfMemory) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t n = size_t(64) << 20;
    auto *p = static_cast<unsigned char *>(mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(p, MAP_FAILED);
    p[1] = 7; // before the range: kept
    p[page + 5] = 1;
    std::memset(p + 100 * page, 0xAB, page);
    p[n / 2 + 3] = 2;
    p[n - 1] = 3;
    const long before = resident_pages();
    psx_zero_pages(p + 3, n - 3);
    const long after = resident_pages();
    EXPECT_EQ(p[1], 7);
    size_t nonzero = 0;
    for (size_t i = 3; i < n; i++) nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    ASSERT_GE(before, 0);
    EXPECT_LT(after - before, long(n / page / 16)) << "pages that held only zeroes were written";
    munmap(p, n);

    // Ranges that start and end inside a page.
    unsigned char small[3 * 4096 + 64];
    std::memset(small, 0x5A, sizeof small);
    psx_zero_pages(small + 17, sizeof small - 40);
    for (size_t i = 0; i < sizeof small; i++)
        ASSERT_EQ(small[i], i >= 17 && i < sizeof small - 23 ? 0 : 0x5A) << "byte " << i;
}

} // namespace
