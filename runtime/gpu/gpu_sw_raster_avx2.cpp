// The rasteriser built for AVX2 and BMI (gpu_sw_raster_impl.h), drawn
// through by gpu_sw_raster.cpp's entries where the CPU has them. Everything
// it includes is included before the target switch, so that no inline
// function shared with the other sources is emitted here for the wider
// instruction set. FMA stays off: fused multiply-adds would round the
// attributes differently from the baseline build.
#include <immintrin.h>

#include <cstdint>
#include <type_traits>

#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"

// Every function below for AVX2 and BMI, in either compiler's form.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2")
#endif
#if !defined(__clang__)
#define SW_ENTRY_SCALAR __attribute__((optimize("no-tree-vectorize")))
#endif
namespace swr {
namespace avx2 {
constexpr bool kAvx2 = true;
#include "gpu/gpu_sw_raster_impl.h"
} // namespace avx2
} // namespace swr
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
