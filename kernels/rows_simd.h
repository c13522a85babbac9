// The vector tables that Highway compiles (rows_simd.cpp), for the list of row_table.h.
#ifndef KERNELS_ROWS_SIMD_H
#define KERNELS_ROWS_SIMD_H

#include <cstddef>
#include <vector>

#include "blend/blend_rules.h"
#include "kernels/row_table.h"

namespace kernels {

// The rules whose vector forms (and rows) each file of Highway's compiles, in files of a size
// that build side by side: every rule in exactly one.
inline constexpr blend::Rule kByteOpRules[] = {
    blend::kAdd,         blend::kAddAlpha,    blend::kSubtract,
    blend::kMultiply,    blend::kMin,         blend::kMax,
    blend::kMultiply255, blend::kAddAlpha255, blend::kMultiplyPygame,
    blend::kScreen,      blend::kOverlay,     blend::kHardLight,
    blend::kDifference,  blend::kExclusion,   blend::kNormal};  // simd_byte_ops.cpp
inline constexpr blend::Rule kDivideOpRules[] = {blend::kColorDodge, blend::kColorBurn,
                                                 blend::kSoftLight};  // simd_divide_ops.cpp
inline constexpr blend::Rule kPixelOpRules[] = {blend::kOver, blend::kPremultiplied,
                                                blend::kOverPygame,
                                                blend::kPremultipliedPygame};  // simd_pixel_ops.cpp
inline constexpr blend::Rule kMixOverRules[] = {blend::kMultiply255Over, blend::kScreenOver,
                                                blend::kOverlayOver,     blend::kDarkenOver,
                                                blend::kLightenOver,     blend::kColorDodgeOver,
                                                blend::kColorBurnOver,   blend::kHardLightOver,
                                                blend::kSoftLightOver,   blend::kDifferenceOver,
                                                blend::kExclusionOver};  // simd_mix_over_ops.cpp

namespace detail {
template <size_t N>
constexpr size_t times_listed(blend::Rule rule, const blend::Rule (&list)[N]) {
    size_t n = 0;
    for (blend::Rule r : list) n += r == rule;
    return n;
}
constexpr bool each_rule_listed_once() {
    for (size_t i = 0; i < blend::kRuleCount; ++i) {
        const auto rule = blend::Rule(i);
        if (times_listed(rule, kByteOpRules) + times_listed(rule, kDivideOpRules) +
                times_listed(rule, kPixelOpRules) + times_listed(rule, kMixOverRules) !=
            1)
            return false;
    }
    return true;
}
}  // namespace detail
static_assert(detail::each_rule_listed_once(),
              "every rule is in exactly one of Highway's files of vector forms");

// Every instruction set compiled in, best first, with its table where this CPU runs it
// (hwy::SupportedTargets()), each from its entry of HWY_EXPORT's table.
std::vector<CompiledTable> highway_tables();

}  // namespace kernels

#endif
