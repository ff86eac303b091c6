// The display tests' main. Mesa's software driver stays loaded for the
// whole process: unloaded at exit it would take its allocations' call
// sites with it, and the leak checker could not match them to the
// suppressions that name it.
#include <dlfcn.h>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    for (const char *path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"})
        if (dlopen(path, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE)) break;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
