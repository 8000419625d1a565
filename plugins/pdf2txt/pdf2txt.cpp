// PDF2TXT: the filter that turns PDF documents into plain text (UTF-8, one
// line feed after each page) with poppler. It reads the whole document
// through the stream's callbacks, extracts the text of every page at Create,
// and hands it out piece by piece in Read.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/text/filter_abi.h"

namespace {

struct PdfState {
    std::string text;
    std::size_t pos = 0;
};

void quiet(const std::string&, void*) {}

// The document's bytes through the callbacks; false when they cannot be read.
bool readDocument(PgrFilterStream* s, std::vector<char>& data) {
    std::uint32_t low = 0, high = 0;
    if (s->getSize(s, &low, &high) != 0) return false;
    const std::uint64_t size = (static_cast<std::uint64_t>(high) << 32) | low;
    // poppler takes the data's length as an int.
    if (size == 0 || size > static_cast<std::uint64_t>(INT_MAX)) return false;
    std::int64_t start = 0;
    if (s->seek(s, &start, nullptr, 0) != 0) return false;
    data.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < data.size()) {
        std::uint32_t got = 0;
        const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(data.size() - done, 1u << 20));
        if (s->read(s, data.data() + done, want, &got) != 0) return false;
        if (got == 0) break;
        done += got;
    }
    data.resize(done);
    return done > 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const wchar_t* GetFilterExtensions(void) {
    static const wchar_t list[] = L"PDF\0";
    return list;
}

__attribute__((visibility("default"))) std::int32_t CreateFilteredStream(PgrFilterStream* s) {
    if (s == nullptr || s->size < sizeof(PgrFilterStream)) return EINVAL;
    s->filterData = nullptr;
    try {
        poppler::set_debug_error_function(quiet, nullptr);
        std::vector<char> data;
        if (!readDocument(s, data)) return EIO;
        std::unique_ptr<poppler::document> doc(
            poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
        if (!doc || doc->is_locked()) return EINVAL;
        auto state = std::make_unique<PdfState>();
        const int pages = doc->pages();
        for (int i = 0; i < pages; ++i) {
            std::unique_ptr<poppler::page> page(doc->create_page(i));
            if (page) {
                const poppler::byte_array utf8 = page->text().to_utf8();
                state->text.append(utf8.data(), utf8.size());
            }
            state->text.push_back('\n');
        }
        s->filterData = state.release();
        return 0;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (...) {
        return EIO;
    }
}

__attribute__((visibility("default"))) std::int32_t ReadFilteredStream(PgrFilterStream* s, void* buffer,
                                                                       std::uint32_t capacity,
                                                                       std::uint32_t* count) {
    if (s == nullptr || s->filterData == nullptr || count == nullptr || (buffer == nullptr && capacity > 0)) {
        return EINVAL;
    }
    auto* state = static_cast<PdfState*>(s->filterData);
    const std::size_t n = std::min<std::size_t>(capacity, state->text.size() - state->pos);
    if (n > 0) std::memcpy(buffer, state->text.data() + state->pos, n);
    state->pos += n;
    *count = static_cast<std::uint32_t>(n);
    return 0;
}

__attribute__((visibility("default"))) void CloseFilteredStream(PgrFilterStream* s) {
    if (s == nullptr) return;
    delete static_cast<PdfState*>(s->filterData);
    s->filterData = nullptr;
}

}  // extern "C"
