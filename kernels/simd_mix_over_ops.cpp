// Highway's vector forms of the W3C modes with over=True (blend::MixOver).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/simd_mix_over_ops.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "kernels/rows_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kernels {
namespace HWY_NAMESPACE {

#if KERNELS_SIMD_OWN_TABLE
void mix_over_rows(RowsFn *rows) { fill_rows<kMixOverRules>(rows); }
#endif

}  // namespace HWY_NAMESPACE
}  // namespace kernels
HWY_AFTER_NAMESPACE();
