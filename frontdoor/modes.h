// The blend modes by name, for the Mode enum, the mode strings and the messages: the core's
// list of rules (blend/blend_rules.h).
#ifndef FRONTDOOR_MODES_H
#define FRONTDOOR_MODES_H

#include <cstddef>

#include "blend/blend_rules.h"

namespace frontdoor {

// A mode is a rule of the core's one list (blend::kRules) under its name.
using ModeName = blend::RuleInfo;
inline constexpr const blend::RuleInfo (&kModes)[blend::kRuleCount] = blend::kRules;

inline const ModeName &mode_name(blend::Rule rule) { return kModes[size_t(rule)]; }

// A further name of a mode (blend/blend_rules.h's BLEND_RULE_ALIASES): "darken" for min.
struct ModeAlias {
    blend::Rule rule;
    const char *name;
};
#define FRONTDOOR_MODE_ALIAS(e, name) ModeAlias{blend::e, name},
inline constexpr ModeAlias kModeAliases[] = {BLEND_RULE_ALIASES(FRONTDOOR_MODE_ALIAS)};
#undef FRONTDOOR_MODE_ALIAS

}  // namespace frontdoor

#endif
