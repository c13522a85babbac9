// Per-byte blend rules shared by the rectangle blitters and the pixel operations.
// Each rule combines one operand byte `s` into one destination byte `d` in place.
// These are the definition of correct: every fast path must match them byte for byte.
#ifndef BLEND_BLEND_RULES_H
#define BLEND_BLEND_RULES_H

#include <cstdint>
#include <tuple>

namespace blend {

struct Add {
    void operator()(uint8_t &d, uint8_t s) const {
        unsigned t = unsigned(d) + s;
        d = uint8_t(t > 255 ? 255 : t);
    }
};

// The source byte is scaled on its own first: (s * a) >> 8, dividing by 256, not 255.
struct AddAlpha {
    unsigned a;
    void operator()(uint8_t &d, uint8_t s) const {
        unsigned t = unsigned(d) + ((uint32_t(s) * a) >> 8);
        d = uint8_t(t > 255 ? 255 : t);
    }
};

struct Subtract {
    void operator()(uint8_t &d, uint8_t s) const {
        int t = int(d) - int(s);
        d = uint8_t(t < 0 ? 0 : t);
    }
};

// Divides by 256, not 255: 255 * 255 gives 254.
struct Multiply {
    void operator()(uint8_t &d, uint8_t s) const {
        d = uint8_t((unsigned(d) * s) >> 8);
    }
};

// Min and max store only when the byte changes.
struct Min {
    void operator()(uint8_t &d, uint8_t s) const {
        if (s < d) d = s;
    }
};

struct Max {
    void operator()(uint8_t &d, uint8_t s) const {
        if (s > d) d = s;
    }
};

// A rule's identity: its index, which also indexes every row table (rectmix/row_table.h).
// RuleTypes lists the functors above in the same order; a new rule is one functor above and one
// entry in each of these two lists. Its vector functors are optional: a row table without one
// runs the rule through the byte loop (rectmix/row_table.h).
enum Rule : int { kAdd, kAddAlpha, kSubtract, kMultiply, kMin, kMax, kRuleCount };
using RuleTypes = std::tuple<Add, AddAlpha, Subtract, Multiply, Min, Max>;
static_assert(std::tuple_size<RuleTypes>::value == kRuleCount, "one functor per rule");

template <Rule R>
using RuleType = std::tuple_element_t<R, RuleTypes>;

// The functor for one call: add_alpha carries the source's alpha (its low 8 bits); the other
// rules ignore it.
template <class R>
inline R make_rule(unsigned) { return R{}; }
template <>
inline AddAlpha make_rule<AddAlpha>(unsigned alpha) { return AddAlpha{alpha & 0xFF}; }

}  // namespace blend

#endif
