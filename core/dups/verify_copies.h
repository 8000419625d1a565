#pragma once
// Before files of a duplicate list whose groups rest on trusted cached
// fingerprints are deleted: each must have the same bytes as a file of its
// group that stays, so that nothing but a true copy is ever deleted.
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace pgr {

class TVLM;

struct VerifiedRows {
    std::vector<std::int64_t> rows;  // the rows that may be deleted, in their order
    std::int64_t leftOut = 0;        // rows whose bytes differ from the group's staying file (or could not be read)
};

// rows index the duplicate list. A row whose group keeps no file (the whole
// group selected), an archive entry or a folder is passed on as it is: the
// delete loop has its own questions and refusals for those. pump lets the
// window paint between pieces of the comparison (may be empty). Stopped:
// the rows not compared yet are left out too.
VerifiedRows verifyCopies(TVLM& list, const std::vector<std::int64_t>& rows, const std::atomic<bool>& stop,
                          const std::function<void()>& pump);

}  // namespace pgr
