// OOXML2TXT: the filter that turns Office Open XML documents into plain
// text: Word (.docx and its macro and template forms) paragraph by
// paragraph, the body first, then footnotes, endnotes and comments; Excel
// (.xlsx, ...) sheet by sheet in the workbook's order, the sheet's name on a
// line and then one line per row, cells separated by tabs, shared strings
// resolved; PowerPoint (.pptx, ...) slide by slide in the presentation's
// order, an empty line between slides, then the notes and comments.
//
// The package is read part by part as it is decompressed. Only the shared
// strings of a workbook are held (a sheet needs them); a workbook whose
// sheets come before its shared strings is read twice.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugins/common/text_filter.h"
#include "plugins/common/zip_xml.h"

namespace pgr::filter {
namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// The number in a part's name ("slide12.xml" -> 12), for parts that have no
// order of their own.
long partNumber(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    std::size_t i = dot == std::string_view::npos ? path.size() : dot;
    std::size_t b = i;
    while (b > 0 && path[b - 1] >= '0' && path[b - 1] <= '9') --b;
    return b < i ? std::atol(std::string(path.substr(b, i - b)).c_str()) : 0;
}

// A relationships part: Id -> the target's part path.
class Relationships : public XmlHandler {
  public:
    explicit Relationships(std::string source) : source_(std::move(source)) {}
    void start(std::string_view name, const char** attrs) override {
        if (name != "Relationship") return;
        const char* id = attribute(attrs, "Id");
        const char* target = attribute(attrs, "Target");
        const char* mode = attribute(attrs, "TargetMode");
        if (id && target && !(mode && std::string_view(mode) == "External")) targets[id] = resolvePart(source_, target);
    }
    void end(std::string_view) override {}
    void text(std::string_view) override {}
    std::map<std::string, std::string> targets;

  private:
    std::string source_;  // the part the relationships belong to
};

// The ordered list of an index part: the sheets of a workbook (with their
// names), the slides of a presentation.
class IndexPart : public XmlHandler {
  public:
    explicit IndexPart(std::string_view element) : element_(element) {}
    void start(std::string_view name, const char** attrs) override {
        if (name != element_) return;
        const char* id = attribute(attrs, ":id");
        const char* label = attribute(attrs, "name");
        if (id) items.push_back({id, label ? label : ""});
    }
    void end(std::string_view) override {}
    void text(std::string_view) override {}
    struct Item {
        std::string relId, name;
    };
    std::vector<Item> items;

  private:
    std::string_view element_;
};

// The shared strings of a workbook: each <si> one string, its runs joined;
// phonetic guides left out.
class SharedStrings : public XmlHandler {
  public:
    void start(std::string_view name, const char**) override {
        if (name == "si") {
            cur_.clear();
            inSi_ = true;
        } else if (name == "t") {
            inT_ = true;
        } else if (name == "rPh") {
            inPhonetic_ = true;
        }
    }
    void end(std::string_view name) override {
        if (name == "si" && inSi_) {
            inSi_ = false;
            held_ += cur_.size();
            strings.push_back(std::move(cur_));
            cur_.clear();
        } else if (name == "t") {
            inT_ = false;
        } else if (name == "rPh") {
            inPhonetic_ = false;
        }
    }
    void text(std::string_view s) override {
        if (inSi_ && inT_ && !inPhonetic_) cur_.append(s);
    }
    bool overLimit() const override { return held_ + cur_.size() > kMaxTextBytes; }
    std::vector<std::string> strings;

  private:
    std::string cur_;
    std::size_t held_ = 0;
    bool inSi_ = false, inT_ = false, inPhonetic_ = false;
};

// One worksheet: a line per row with text, cells separated by tabs.
class Sheet : public XmlHandler {
  public:
    Sheet(const std::vector<std::string>& strings, TextBuilder& out) : strings_(strings), out_(out) {}
    void start(std::string_view name, const char** attrs) override {
        if (name == "row") {
            out_.endLine();
            cells_ = 0;
        } else if (name == "c") {
            const char* t = attribute(attrs, "t");
            type_ = t ? t : "n";
            value_.clear();
            inCell_ = true;
        } else if (inCell_ && (name == "v" || (name == "t" && type_ == "inlineStr"))) {
            collect_ = true;
        } else if (name == "rPh") {
            phonetic_ = true;
        }
    }
    void end(std::string_view name) override {
        if (name == "c" && inCell_) {
            inCell_ = false;
            std::string_view shown = value_;
            if (type_ == "s") {
                const long i = std::atol(value_.c_str());
                shown = i >= 0 && static_cast<std::size_t>(i) < strings_.size() ? std::string_view(strings_[static_cast<std::size_t>(i)]) : std::string_view();
            } else if (type_ == "b") {
                shown = value_ == "1" ? "TRUE" : "FALSE";
            }
            if (!shown.empty()) {
                if (cells_++ > 0) out_.tab();
                out_.add(shown);
            }
        } else if (name == "v" || name == "t") {
            collect_ = false;
        } else if (name == "row") {
            out_.endLine();
        } else if (name == "rPh") {
            phonetic_ = false;
        }
    }
    void text(std::string_view s) override {
        if (collect_ && !phonetic_) value_.append(s);
    }
    bool overLimit() const override { return out_.overLimit() || value_.size() > kMaxTextBytes; }

  private:
    const std::vector<std::string>& strings_;
    TextBuilder& out_;
    std::string type_, value_;
    bool inCell_ = false, collect_ = false, phonetic_ = false;
    int cells_ = 0;
};

// Parts read into text of their own, put together in the document's order
// afterwards.
struct PartTexts {
    std::map<std::string, std::unique_ptr<TextBuilder>> texts;
    std::vector<std::unique_ptr<XmlHandler>> handlers;
    TextBuilder& of(const std::string& path) {
        auto& t = texts[path];
        if (!t) t = std::make_unique<TextBuilder>();
        return *t;
    }
    std::size_t size() const {
        std::size_t n = 0;
        for (const auto& [path, t] : texts) n += t->text().size();
        return n;
    }
};

const FlowRules kWordRules{{"p"}, {"t"}, {"tab"}, {"br", "cr"}, {"Fallback", "delText", "instrText"}, {}, {}, {}, {}, {}, {}};
const FlowRules kSlideRules{{"p"}, {"t"}, {}, {"br"}, {"Fallback"}, {}, {}, {}, {}, {}, {}};
const FlowRules kCommentRules{{"cm", "p"}, {"text", "t"}, {"tab"}, {"br"}, {"Fallback"}, {}, {}, {}, {}, {}, {}};

int appendAll(std::string& out, const std::string& part) {
    if (out.size() + part.size() + 1 > kMaxTextBytes) return E2BIG;
    out += part;
    return 0;
}

int extractWord(PgrFilterStream* s, std::string& out) {
    Budget budget;
    PartTexts parts;
    TextBuilder none;
    const int rc = readPackage(s, budget, [&](const std::string& path) -> XmlHandler* {
        static const char* const kParts[] = {"word/document.xml", "word/footnotes.xml", "word/endnotes.xml",
                                             "word/comments.xml"};
        for (const char* p : kParts) {
            if (path != p) continue;
            parts.handlers.push_back(std::make_unique<FlowText>(path == kParts[3] ? kCommentRules : kWordRules,
                                                                parts.of(path), none));
            return parts.handlers.back().get();
        }
        return nullptr;
    });
    if (rc != 0) return rc;
    if (parts.texts.count("word/document.xml") == 0) return EINVAL;  // no Word document
    for (const char* p : {"word/document.xml", "word/footnotes.xml", "word/endnotes.xml", "word/comments.xml"}) {
        auto it = parts.texts.find(p);
        if (it == parts.texts.end()) continue;
        it->second->endLine();
        if (const int r = appendAll(out, it->second->text())) return r;
    }
    return 0;
}

int extractWorkbook(PgrFilterStream* s, std::string& out) {
    Budget budget;
    SharedStrings strings;
    IndexPart book("sheet");
    Relationships rels("xl/workbook.xml");
    bool hasBook = false;
    std::vector<std::string> sheetParts;
    int rc = readPackage(s, budget, [&](const std::string& path) -> XmlHandler* {
        if (path == "xl/sharedStrings.xml") return &strings;
        if (path == "xl/workbook.xml") {
            hasBook = true;
            return &book;
        }
        if (path == "xl/_rels/workbook.xml.rels") return &rels;
        return nullptr;
    });
    if (rc != 0) return rc;
    if (!hasBook) return EINVAL;
    // The sheets in the workbook's order, by their relationships.
    std::map<std::string, std::string> nameOf;
    for (const auto& item : book.items) {
        auto it = rels.targets.find(item.relId);
        if (it == rels.targets.end()) continue;
        sheetParts.push_back(it->second);
        nameOf[it->second] = item.name;
    }
    PartTexts parts;
    rc = readPackage(s, budget, [&](const std::string& path) -> XmlHandler* {
        if (nameOf.count(path) == 0) return nullptr;
        parts.handlers.push_back(std::make_unique<Sheet>(strings.strings, parts.of(path)));
        return parts.handlers.back().get();
    });
    if (rc != 0) return rc;
    for (const std::string& part : sheetParts) {
        auto it = parts.texts.find(part);
        if (it == parts.texts.end()) continue;
        it->second->endLine();
        if (!nameOf[part].empty())
            if (const int r = appendAll(out, nameOf[part] + "\n")) return r;
        if (const int r = appendAll(out, it->second->text())) return r;
    }
    return 0;
}

int extractPresentation(PgrFilterStream* s, std::string& out) {
    Budget budget;
    IndexPart deck("sldId");
    Relationships rels("ppt/presentation.xml");
    bool hasDeck = false;
    PartTexts parts;
    TextBuilder none;
    const int rc = readPackage(s, budget, [&](const std::string& path) -> XmlHandler* {
        if (path == "ppt/presentation.xml") {
            hasDeck = true;
            return &deck;
        }
        if (path == "ppt/_rels/presentation.xml.rels") return &rels;
        if (!endsWith(path, ".xml")) return nullptr;
        const bool slide = startsWith(path, "ppt/slides/slide") || startsWith(path, "ppt/notesSlides/notesSlide");
        const bool comment = startsWith(path, "ppt/comments/");
        if (!slide && !comment) return nullptr;
        parts.handlers.push_back(std::make_unique<FlowText>(comment ? kCommentRules : kSlideRules, parts.of(path), none));
        return parts.handlers.back().get();
    });
    if (rc != 0) return rc;
    if (!hasDeck) return EINVAL;
    std::vector<std::string> order;
    for (const auto& item : deck.items)
        if (auto it = rels.targets.find(item.relId); it != rels.targets.end()) order.push_back(it->second);
    // Then the notes and the comments, by their numbers.
    std::vector<std::string> rest;
    for (const auto& [path, t] : parts.texts)
        if (std::find(order.begin(), order.end(), path) == order.end()) rest.push_back(path);
    std::stable_sort(rest.begin(), rest.end(), [](const std::string& a, const std::string& b) {
        const bool an = startsWith(a, "ppt/notesSlides/"), bn = startsWith(b, "ppt/notesSlides/");
        const bool as = startsWith(a, "ppt/slides/"), bs = startsWith(b, "ppt/slides/");
        if (as != bs) return as;  // a slide left out of the list still comes before notes
        if (an != bn) return an;
        return partNumber(a) < partNumber(b);
    });
    order.insert(order.end(), rest.begin(), rest.end());
    bool first = true;
    for (const std::string& part : order) {
        auto it = parts.texts.find(part);
        if (it == parts.texts.end()) continue;
        it->second->endLine();
        if (it->second->text().empty()) continue;
        if (!first)
            if (const int r = appendAll(out, "\n")) return r;
        first = false;
        if (const int r = appendAll(out, it->second->text())) return r;
    }
    return 0;
}

// The kind of package, from the source's extension.
char packageKind(PgrFilterStream* s) {
    wchar_t name[4096];
    const std::int32_t n = s->getName(s, name, sizeof name / sizeof name[0]);
    std::wstring path(name, static_cast<std::size_t>(std::max<std::int32_t>(0, std::min<std::int32_t>(n, 4095))));
    const std::size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || dot + 1 >= path.size()) return 0;
    const wchar_t c = static_cast<wchar_t>(std::towupper(path[dot + 1]));
    return c == L'D' ? 'w' : c == L'X' ? 'x' : c == L'P' ? 'p' : 0;
}

}  // namespace
}  // namespace pgr::filter

extern "C" {

PGR_FILTER_EXPORT const wchar_t* GetFilterExtensions(void) {
    static const wchar_t list[] =
        L"DOCX\0DOCM\0DOTX\0DOTM\0XLSX\0XLSM\0XLTX\0XLTM\0PPTX\0PPTM\0POTX\0POTM\0PPSX\0PPSM\0";
    return list;
}

PGR_FILTER_EXPORT std::int32_t CreateFilteredStream(PgrFilterStream* s) {
    return pgr::filter::createTextStream(s, [](PgrFilterStream* stream, std::string& text) -> std::int32_t {
        switch (pgr::filter::packageKind(stream)) {
            case 'w': return pgr::filter::extractWord(stream, text);
            case 'x': return pgr::filter::extractWorkbook(stream, text);
            case 'p': return pgr::filter::extractPresentation(stream, text);
            default: return EINVAL;
        }
    });
}

PGR_FILTER_EXPORT std::int32_t ReadFilteredStream(PgrFilterStream* s, void* buffer, std::uint32_t capacity,
                                                  std::uint32_t* count) {
    return pgr::filter::readTextStream(s, buffer, capacity, count);
}

PGR_FILTER_EXPORT void CloseFilteredStream(PgrFilterStream* s) { pgr::filter::closeTextStream(s); }

}  // extern "C"
