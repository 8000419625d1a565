#pragma once
// What the filters of ZIP packages of XML parts (Office Open XML,
// OpenDocument, EPUB) share: reading the package's parts through the stream's
// callbacks with libarchive, parsing each part with expat as it is
// decompressed, and the limits that stop a ZIP bomb or an XML entity bomb.
//
// A part is never held whole: the parser sees it in pieces as they come out
// of the decompressor. Element and attribute names are given without their
// namespace prefix (the local name), which is all the filters tell apart.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/filter_abi.h"

namespace pgr::filter {

// The most a document may give: bytes decompressed from the package (or
// read, for a flat XML file), and bytes of text. A document past either
// is not converted (it is then searched as raw bytes).
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{1} << 30;
inline constexpr std::size_t kMaxTextBytes = std::size_t{256} << 20;
// A ZIP with more entries than this is not a document.
inline constexpr std::size_t kMaxParts = 100000;

// The handler of one XML part.
class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    // attrs: name, value, name, value, ..., null: the local names, those of
    // an attribute in a namespace after a ':' (":id" for r:id).
    virtual void start(std::string_view name, const char** attrs) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void text(std::string_view s) = 0;
    // Named entities an XHTML part uses without declaring them (&nbsp;):
    // the name, to be turned into text.
    virtual void entity(std::string_view name) { (void)name; }
    // True once the handler's text passed its limit: the parse ends (E2BIG).
    virtual bool overLimit() const { return false; }
};

// The value of the attribute with this name (as start gives names), or null.
const char* attribute(const char** attrs, std::string_view name);

// What has been read of one document so far, checked against the limits.
class Budget {
  public:
    // False once the package gave more than kMaxPackageBytes.
    bool take(std::size_t bytes) {
        read_ += bytes;
        return read_ <= kMaxPackageBytes;
    }

  private:
    std::uint64_t read_ = 0;
};

// Errors of the functions below (errno values, as the filter interface wants).
// EIO: the package or a part cannot be read; EINVAL: a part is not
// well-formed XML, or declares entities (never needed by these documents, and
// the way to an entity bomb); E2BIG: a limit was passed.

// Parses XML that `read` delivers (up to n bytes into buf, 0 at the end, -1 on
// an error) with the handler. xhtml: undeclared named entities go to
// handler.entity instead of failing the part.
int parseXml(const std::function<std::int64_t(char* buf, std::size_t n)>& read, XmlHandler& handler,
             Budget& budget, bool xhtml = false);

// One pass over the package behind the stream (from its start): for each
// part (in the package's order) whose path handlerFor gives a handler for,
// the part is parsed with it. Paths are as the package stores them.
int readPackage(PgrFilterStream* s, Budget& budget, const std::function<XmlHandler*(const std::string& path)>& handlerFor,
                const std::function<bool(const std::string& path)>& xhtml = nullptr);

// Whether the stream's document starts as a ZIP does ("PK\3\4").
bool isZip(PgrFilterStream* s);
// Reads the whole stream from its start through `read` as parseXml wants.
std::function<std::int64_t(char*, std::size_t)> streamReader(PgrFilterStream* s);

// A part's path relative to another part's folder, as packages refer to
// parts: "../media/x.xml" from "ppt/slides/slide1.xml", percent escapes
// decoded, a "#fragment" dropped; a path starting with "/" is from the
// package's root.
std::string resolvePart(std::string_view fromPart, std::string_view target);

// Lines of text as the filters build them: runs are joined, a paragraph
// ends its line, empty lines are left out; every append is checked against
// kMaxTextBytes.
class TextBuilder {
  public:
    void add(std::string_view s);
    void space() { add(" "); }
    // A tab between the cells of a row (add turns a text's own tabs into spaces).
    void tab();
    // Ends the current line (nothing when it is empty or blank).
    void endLine();
    bool overLimit() const { return over_; }
    std::string& text() { return text_; }
    const std::string& text() const { return text_; }
    bool lineEmpty() const { return text_.size() == lineStart_; }

  private:
    std::string text_;
    std::size_t lineStart_ = 0;
    bool over_ = false;
};

}  // namespace pgr::filter

namespace pgr::filter {

// Text that flows in paragraphs (word processing, slides, XHTML), by the
// element names a format gives it. Local names throughout.
struct FlowRules {
    std::vector<std::string_view> paragraphs;  // each starts and ends a line
    std::vector<std::string_view> textIn;      // text only inside these (empty: anywhere)
    std::vector<std::string_view> spaces;      // each stands for a space
    std::vector<std::string_view> breaks;      // each ends a line
    std::vector<std::string_view> skipped;     // nothing inside them is text
    std::vector<std::string_view> deferred;    // their text goes after the rest (notes, comments)
    std::string_view scope;                    // text only inside this element (empty: anywhere)
    std::string_view spaceCount;               // the attribute that repeats a space element
    // Inside this element, rows are lines and cells are tab-separated
    // (paragraphs of a cell join with spaces).
    std::string_view rowsScope, row, cell;
};

class FlowText : public XmlHandler {
  public:
    FlowText(const FlowRules& rules, TextBuilder& out, TextBuilder& after) : r_(rules), out_(out), after_(after) {}
    void start(std::string_view name, const char** attrs) override;
    void end(std::string_view name) override;
    void text(std::string_view s) override;
    void entity(std::string_view name) override;
    bool overLimit() const override { return out_.overLimit() || after_.overLimit(); }

  private:
    enum Kind : char { other, skip, defer, scope, textIn, rows, row, cell, paragraph };
    Kind kindOf(std::string_view name) const;
    TextBuilder& current() { return counts_[defer] > 0 ? after_ : out_; }
    bool inRows() const { return counts_[rows] > 0 && counts_[row] > 0; }
    const FlowRules& r_;
    TextBuilder& out_;
    TextBuilder& after_;
    std::vector<Kind> open_;
    int counts_[9] = {};
    bool cellHasText_ = false, rowHasCell_ = false;
};

// The text an HTML named entity stands for (nbsp, mdash, eacute, ...): the
// common ones; empty for any other.
std::string_view htmlEntityText(std::string_view name);

}  // namespace pgr::filter
