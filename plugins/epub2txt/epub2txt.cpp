// EPUB2TXT: the filter that turns EPUB e-books into plain text, chapter by
// chapter in the reading order of the book's spine: every block of a
// chapter's XHTML (paragraph, heading, list item, table cell, ...) a line,
// the head, scripts and styles left out.
//
// The chapters are read in the package's order as they are decompressed, each
// into text of its own, and put together in the spine's order.
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugins/common/text_filter.h"
#include "plugins/common/zip_xml.h"

namespace pgr::filter {
namespace {

const FlowRules kXhtmlRules{
    {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "li", "dt", "dd", "tr", "td", "th", "blockquote", "pre",
     "section", "article", "aside", "header", "footer", "figcaption", "caption"},
    {},
    {},
    {"br", "hr"},
    {"head", "script", "style"},
    {},
    "body",
    {},
    {}, {}, {}};

// META-INF/container.xml: where the package document is.
class Container : public XmlHandler {
  public:
    void start(std::string_view name, const char** attrs) override {
        if (name == "rootfile" && opf.empty())
            if (const char* p = attribute(attrs, "full-path")) opf = resolvePart("", p);
    }
    void end(std::string_view) override {}
    void text(std::string_view) override {}
    std::string opf;
};

// A package document: its manifest and spine.
class Package : public XmlHandler {
  public:
    explicit Package(std::string path) : path_(std::move(path)) {}
    void start(std::string_view name, const char** attrs) override {
        if (name == "item") {
            const char* id = attribute(attrs, "id");
            const char* href = attribute(attrs, "href");
            if (id && href) manifest[id] = resolvePart(path_, href);
        } else if (name == "itemref") {
            if (const char* idref = attribute(attrs, "idref")) spine.push_back(idref);
        }
    }
    void end(std::string_view) override {}
    void text(std::string_view) override {}
    std::map<std::string, std::string> manifest;
    std::vector<std::string> spine;

  private:
    std::string path_;
};

bool isMarkup(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == "xhtml" || ext == "html" || ext == "htm" || ext == "xml";
}

int extract(PgrFilterStream* s, std::string& out) {
    Budget budget;
    Container container;
    std::map<std::string, std::unique_ptr<Package>> packages;
    std::map<std::string, std::unique_ptr<TextBuilder>> chapters;
    std::vector<std::unique_ptr<FlowText>> flows;
    TextBuilder none;
    const int rc = readPackage(
        s, budget,
        [&](const std::string& path) -> XmlHandler* {
            if (path == "META-INF/container.xml") return &container;
            if (path.size() > 4 && path.compare(path.size() - 4, 4, ".opf") == 0) {
                auto& p = packages[path];
                p = std::make_unique<Package>(path);
                return p.get();
            }
            if (!isMarkup(path)) return nullptr;
            auto& t = chapters[path];
            t = std::make_unique<TextBuilder>();
            flows.push_back(std::make_unique<FlowText>(kXhtmlRules, *t, none));
            return flows.back().get();
        },
        [](const std::string& path) { return isMarkup(path); });
    if (rc != 0) return rc;
    auto pkg = packages.find(container.opf);
    if (pkg == packages.end()) return EINVAL;  // no e-book
    for (const std::string& idref : pkg->second->spine) {
        auto item = pkg->second->manifest.find(idref);
        if (item == pkg->second->manifest.end()) continue;
        auto chapter = chapters.find(item->second);
        if (chapter == chapters.end()) continue;
        chapter->second->endLine();
        if (out.size() + chapter->second->text().size() > kMaxTextBytes) return E2BIG;
        out += chapter->second->text();
        chapters.erase(chapter);  // a chapter listed twice is given once
    }
    return 0;
}

}  // namespace
}  // namespace pgr::filter

extern "C" {

PGR_FILTER_EXPORT const wchar_t* GetFilterExtensions(void) {
    static const wchar_t list[] = L"EPUB\0";
    return list;
}

PGR_FILTER_EXPORT std::int32_t CreateFilteredStream(PgrFilterStream* s) {
    return pgr::filter::createTextStream(s, pgr::filter::extract);
}

PGR_FILTER_EXPORT std::int32_t ReadFilteredStream(PgrFilterStream* s, void* buffer, std::uint32_t capacity,
                                                  std::uint32_t* count) {
    return pgr::filter::readTextStream(s, buffer, capacity, count);
}

PGR_FILTER_EXPORT void CloseFilteredStream(PgrFilterStream* s) { pgr::filter::closeTextStream(s); }

}  // extern "C"
