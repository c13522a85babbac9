// Per-byte blend rules shared by the rectangle blitters and the pixel operations.
// Each rule combines one operand byte `s` into one destination byte `d` in place.
// These are the definition of correct: every fast path must match them byte for byte.
#ifndef BLEND_BLEND_RULES_H
#define BLEND_BLEND_RULES_H

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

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
    void operator()(uint8_t &d, uint8_t s) const { d = uint8_t((unsigned(d) * s) >> 8); }
};

// d * s / 255 rounded to the nearest (no pair of bytes gives a tie), without a division:
// t = d * s + 128, then (t + (t >> 8)) >> 8. White is its identity, black stays black.
struct Multiply255 {
    void operator()(uint8_t &d, uint8_t s) const {
        const unsigned t = unsigned(d) * s + 128;
        d = uint8_t((t + (t >> 8)) >> 8);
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

// Every rule, once: X(enumerator, functor, name, has a point form, in the SWIG modules,
// formula). Everything else is derived from this list: the Rule enum and RuleTypes below, the
// row tables (rectmix/row_table.h), the point functions (dotmix/point.h), blendmix's Mode and
// its mode names, docstrings and stub literals, the C++ tests' and the fuzzer's rule ranges.
// The order is each rule's index; the SWIG modules' rules come first, in their order. A
// rule's vector functors are optional: a row table without one runs it through the byte loop
// (rectmix/row_table.h).
#define BLEND_RULES(X)                                                                 \
    X(kAdd, Add, "add", true, true, "min(d + s, 255)")                                 \
    X(kAddAlpha, AddAlpha, "add_alpha", false, true, "min(d + (s * alpha >> 8), 255)") \
    X(kSubtract, Subtract, "subtract", true, true, "max(d - s, 0)")                    \
    X(kMultiply, Multiply, "multiply", true, true, "d * s >> 8")                       \
    X(kMin, Min, "min", true, true, "min(d, s)")                                       \
    X(kMax, Max, "max", true, true, "max(d, s)")                                       \
    X(kMultiply255, Multiply255, "multiply_255", true, false, "round(d * s / 255)")

// A rule's identity: its index, which also indexes every row table.
#define BLEND_RULE_ENUMERATOR(e, type, name, point, swig, formula) e,
enum Rule : int { BLEND_RULES(BLEND_RULE_ENUMERATOR) kRuleCount };
#undef BLEND_RULE_ENUMERATOR

#define BLEND_RULE_TYPE(e, type, name, point, swig, formula) , type
template <class, class... Rules>
struct RuleList {
    using type = std::tuple<Rules...>;
};
using RuleTypes = typename RuleList<void BLEND_RULES(BLEND_RULE_TYPE)>::type;
#undef BLEND_RULE_TYPE
static_assert(std::tuple_size<RuleTypes>::value == kRuleCount, "one functor per rule");

// What is known of a rule besides its functor.
struct RuleInfo {
    Rule rule;
    const char *name;     // its name in blendmix ("add_alpha")
    bool point;           // a pixel operation exists for it (points(), _dotmix)
    bool swig;            // _rectmix (and, with a point form, _dotmix) has it
    const char *formula;  // what d (destination byte) becomes, s the operand byte
};

#define BLEND_RULE_INFO(e, type, name, point, swig, formula) \
    RuleInfo{e, name, point, swig, formula},
inline constexpr RuleInfo kRules[] = {BLEND_RULES(BLEND_RULE_INFO)};
#undef BLEND_RULE_INFO
static_assert(sizeof(kRules) / sizeof(kRules[0]) == kRuleCount, "one entry per rule");

template <Rule R>
using RuleType = std::tuple_element_t<R, RuleTypes>;

// The functor for one call: add_alpha carries the source's alpha (its low 8 bits); the other
// rules ignore it.
template <class R>
inline R make_rule(unsigned) {
    return R{};
}
template <>
inline AddAlpha make_rule<AddAlpha>(unsigned alpha) {
    return AddAlpha{alpha & 0xFF};
}

namespace detail {
template <class F, size_t... I>
void visit_rule(Rule rule, unsigned alpha, F &&f, std::index_sequence<I...>) {
    ((size_t(rule) == I ? (f(make_rule<std::tuple_element_t<I, RuleTypes>>(alpha)), 0) : 0), ...);
}
}  // namespace detail

// f(functor) with the functor of `rule` (for code that takes any rule by its index).
template <class F>
void visit_rule(Rule rule, unsigned alpha, F &&f) {
    detail::visit_rule(rule, alpha, f, std::make_index_sequence<kRuleCount>());
}

}  // namespace blend

#endif
