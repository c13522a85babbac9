// The vector tables that Highway compiles (rows_simd.cpp), for the list of row_table.h.
#ifndef KERNELS_ROWS_SIMD_H
#define KERNELS_ROWS_SIMD_H

#include <vector>

#include "kernels/row_table.h"

namespace kernels {

// Every instruction set compiled in, best first, with its table where this CPU runs it
// (hwy::SupportedTargets()), each from its entry of HWY_EXPORT's table.
std::vector<CompiledTable> highway_tables();

}  // namespace kernels

#endif
