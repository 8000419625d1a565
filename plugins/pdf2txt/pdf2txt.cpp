// PDF2TXT: the filter that turns PDF documents into plain text (UTF-8, one
// line feed after each page) with poppler. It reads the whole document
// through the stream's callbacks, extracts the text of every page at Create
// (the pages of a long document on a few threads, each with a document of
// its own over the same bytes, the text put together in page order), and
// hands it out piece by piece in Read.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugins/common/text_filter.h"

namespace {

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

// The text of every page into pages[i], one line feed after each; pages are
// taken one at a time from `next`.
void extractPages(poppler::document& doc, std::vector<std::string>& pages, std::atomic<int>& next) {
    const int count = static_cast<int>(pages.size());
    for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
        std::unique_ptr<poppler::page> page(doc.create_page(i));
        std::string& out = pages[static_cast<std::size_t>(i)];
        if (page) {
            const poppler::byte_array utf8 = page->text().to_utf8();
            out.assign(utf8.data(), utf8.size());
        }
        out.push_back('\n');
    }
}

// Pages a thread of its own is worth for, and the most threads.
constexpr int kPagesPerThread = 8;
constexpr unsigned kMostThreads = 4;

}  // namespace

extern "C" {

PGR_FILTER_EXPORT const wchar_t* GetFilterExtensions(void) {
    static const wchar_t list[] = L"PDF\0";
    return list;
}

PGR_FILTER_EXPORT std::int32_t CreateFilteredStream(PgrFilterStream* s) {
    return pgr::filter::createTextStream(s, [](PgrFilterStream* stream, std::string& text) -> std::int32_t {
        poppler::set_debug_error_function(quiet, nullptr);
        std::vector<char> data;
        if (!readDocument(stream, data)) return EIO;
        std::unique_ptr<poppler::document> doc(
            poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
        if (!doc || doc->is_locked()) return EINVAL;
        const int count = doc->pages();
        if (count <= 0) return 0;
        std::vector<std::string> pages(static_cast<std::size_t>(count));
        std::atomic<int> next{0};
        std::atomic<bool> failed{false};
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned want = std::min({kMostThreads, cores, std::max(1u, static_cast<unsigned>(count / kPagesPerThread))});
        std::vector<std::unique_ptr<poppler::document>> docs;
        std::vector<std::thread> threads;
        docs.reserve(want);
        threads.reserve(want);
        for (unsigned t = 1; t < want; ++t) {
            // A document of its own: poppler's objects are not shared
            // between threads. Where one cannot be had, fewer threads do it.
            std::unique_ptr<poppler::document> own(
                poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
            if (!own || own->is_locked()) break;
            docs.push_back(std::move(own));
            try {
                threads.emplace_back([&pages, &next, &failed, count, d = docs.back().get()] {
                    try {
                        extractPages(*d, pages, next);
                    } catch (...) {
                        failed.store(true);
                        next.store(count);
                    }
                });
            } catch (...) {
                break;
            }
        }
        try {
            extractPages(*doc, pages, next);
        } catch (...) {
            failed.store(true);
            next.store(count);
        }
        for (std::thread& t : threads) t.join();
        if (failed.load()) return ENOMEM;
        std::size_t total = 0;
        for (const std::string& p : pages) total += p.size();
        text.reserve(text.size() + total);
        for (const std::string& p : pages) text += p;
        return 0;
    });
}

PGR_FILTER_EXPORT std::int32_t ReadFilteredStream(PgrFilterStream* s, void* buffer, std::uint32_t capacity,
                                                  std::uint32_t* count) {
    return pgr::filter::readTextStream(s, buffer, capacity, count);
}

PGR_FILTER_EXPORT void CloseFilteredStream(PgrFilterStream* s) { pgr::filter::closeTextStream(s); }

}  // extern "C"
