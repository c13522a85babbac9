// The blend modes by name: one table that the Mode enum, the mode strings and the messages use.
#ifndef FRONTDOOR_MODES_H
#define FRONTDOOR_MODES_H

#include <cstddef>

namespace frontdoor {

enum class Mode { add, add_alpha, subtract, multiply, min, max };

struct ModeName {
    const char *name;
    Mode mode;
    bool point;  // a pixel operation exists for it: points() accepts it
};

inline constexpr ModeName kModes[] = {
    {"add", Mode::add, true},           {"add_alpha", Mode::add_alpha, false},
    {"subtract", Mode::subtract, true}, {"multiply", Mode::multiply, true},
    {"min", Mode::min, true},           {"max", Mode::max, true},
};

inline constexpr size_t kModeCount = sizeof(kModes) / sizeof(kModes[0]);

inline const ModeName &mode_name(Mode mode) { return kModes[size_t(mode)]; }

}  // namespace frontdoor

#endif
