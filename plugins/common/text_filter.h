#pragma once
// What every document filter does the same way: a conversion makes the whole
// text at Create, keeps it in the stream's filterData, hands it out piece by
// piece in Read and frees it at Close. A filter only says how its documents
// become text; the four exported functions are one line each around these.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/text/filter_abi.h"

// The attribute every filter entry point needs to be seen by the loader
// (the libraries are built with hidden visibility).
#define PGR_FILTER_EXPORT __attribute__((visibility("default")))

namespace pgr::filter {

struct TextState {
    std::string text;
    std::size_t pos = 0;
};

// Checks the descriptor, runs extract(stream, text) and keeps its text for
// Read. extract returns 0 or an errno value; whatever it throws becomes
// ENOMEM (out of memory) or EIO, since no exception may cross the C boundary.
template <class Extract>
std::int32_t createTextStream(PgrFilterStream* s, Extract&& extract) {
    if (s == nullptr || s->size < sizeof(PgrFilterStream)) return EINVAL;
    s->filterData = nullptr;
    try {
        auto state = std::make_unique<TextState>();
        const std::int32_t rc = extract(s, state->text);
        if (rc != 0) return rc;
        s->filterData = state.release();
        return 0;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (...) {
        return EIO;
    }
}

inline std::int32_t readTextStream(PgrFilterStream* s, void* buffer, std::uint32_t capacity,
                                   std::uint32_t* count) {
    if (s == nullptr || s->filterData == nullptr || count == nullptr || (buffer == nullptr && capacity > 0)) {
        return EINVAL;
    }
    auto* state = static_cast<TextState*>(s->filterData);
    const std::size_t n = std::min<std::size_t>(capacity, state->text.size() - state->pos);
    if (n > 0) std::memcpy(buffer, state->text.data() + state->pos, n);
    state->pos += n;
    *count = static_cast<std::uint32_t>(n);
    return 0;
}

inline void closeTextStream(PgrFilterStream* s) {
    if (s == nullptr) return;
    delete static_cast<TextState*>(s->filterData);
    s->filterData = nullptr;
}

}  // namespace pgr::filter
