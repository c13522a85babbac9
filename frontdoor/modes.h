// The blend modes by name: the one table that the Mode enum, the mode strings and the messages
// use. A mode is the core's rule (blend/blend_rules.h) under a Python name.
#ifndef FRONTDOOR_MODES_H
#define FRONTDOOR_MODES_H

#include <cstddef>

#include "blend/blend_rules.h"

namespace frontdoor {

struct ModeName {
    const char *name;
    blend::Rule rule;
    bool point;  // points() takes it: a pixel operation of the pixel blend module exists for it
    const char *formula;
};

inline constexpr ModeName kModes[] = {
    {"add", blend::kAdd, true, "min(d + s, 255)"},
    {"add_alpha", blend::kAddAlpha, false, "min(d + (s * alpha >> 8), 255)"},
    {"subtract", blend::kSubtract, true, "max(d - s, 0)"},
    {"multiply", blend::kMultiply, true, "d * s >> 8"},
    {"min", blend::kMin, true, "min(d, s)"},
    {"max", blend::kMax, true, "max(d, s)"},
};
static_assert(sizeof(kModes) / sizeof(kModes[0]) == blend::kRuleCount, "a name for every rule");

inline const ModeName &mode_name(blend::Rule rule) { return kModes[size_t(rule)]; }

}  // namespace frontdoor

#endif
