// Failures the companion module's C++ code reports to its bindings, beside the standard
// exceptions (std::invalid_argument for ValueError, std::out_of_range for IndexError).
#ifndef SDLSURFACE_ERRORS_H
#define SDLSURFACE_ERRORS_H

#include <stdexcept>
#include <string>

namespace sdlsurface {

// A Python exception has been set already; the binding only has to return failure.
struct python_error : std::runtime_error {
    python_error() : std::runtime_error("python error") {}
};

// Memory ran out; what() says for what (MemoryError).
struct no_memory : std::runtime_error {
    explicit no_memory(const std::string &what) : std::runtime_error(what) {}
};

}  // namespace sdlsurface

#endif
