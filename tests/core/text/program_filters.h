#pragma once
// The converter set up with the program's own filters as built, run through
// the built helper process.
#include "core/text/doc_filter.h"

namespace pgr::test {

inline TFilterSetup programFilters() {
    TFilterSetup s;
    s.filterFolder = PGR_PROGRAM_FILTER_DIR;
    s.helperPath = PGR_FILTER_HOST;
    return s;
}

}  // namespace pgr::test
