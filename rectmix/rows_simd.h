// The vector tables that Highway compiles (rows_simd.cpp), for the list of row_table.h.
#ifndef RECTMIX_ROWS_SIMD_H
#define RECTMIX_ROWS_SIMD_H

#include <vector>

#include "rectmix/row_table.h"

namespace rectmix {

// Every instruction set compiled in, best first, with its table where this CPU runs it.
std::vector<CompiledTable> highway_tables();

// The table of the instruction set that Highway's dynamic dispatch picks for this CPU.
const RowTable &highway_best_table();

}  // namespace rectmix

#endif
