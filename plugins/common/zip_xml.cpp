/*
 * Turns XML, alone or as parts of a ZIP package, into plain text. readPackage walks the package
 * with libarchive, asks its caller for a handler per entry and passes the chosen entries to
 * parseXml, which feeds them to expat. The expat callbacks cut namespaces off the names and call
 * the handler; FlowText turns such calls into lines by its rules and writes them through
 * TextBuilder. The entry points share one stream position and each rewinds it first, so they must
 * run one after another. Results are 0 or an errno value.
 */
#include "plugins/common/zip_xml.h"

#include <archive.h>
#include <archive_entry.h>
#include <expat.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pgr::filter {

namespace {

// expat joins a namespace and a local name with this byte.
constexpr char kNsSeparator = '\x01';

// The last separator counts, so "uri\x01t" gives "t"; a name without a namespace comes back
// unchanged. The result points into name and lives no longer than it.
const char* localName(const char* name) {
    const char* sep = std::strrchr(name, kNsSeparator);
    return sep ? sep + 1 : name;
}

// Lives on parseXml's stack for one document. attrs points into names, and both are refilled at
// each start tag, so a handler must copy what it wants to keep.
struct ParseState {
    XML_Parser parser;
    XmlHandler& handler;
    bool entityDeclared = false;
    std::vector<std::string> names;
    std::vector<const char*> attrs;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** atts) {
    auto& st = *static_cast<ParseState*>(data);
    st.attrs.clear();
    st.names.clear();
    for (const XML_Char** a = atts; *a != nullptr; a += 2) {
        const char* local = localName(a[0]);
        // A namespaced attribute is told apart by a ':' before its local name.
        st.names.push_back(local == a[0] ? std::string(local) : ":" + std::string(local));
    }
    // A second pass, because push_back may move the strings of names: pointers taken during the
    // first pass could dangle. An r:id="x" arrives here as the pair ":id", "x".
    std::size_t k = 0;
    for (const XML_Char** a = atts; *a != nullptr; a += 2, ++k) {
        st.attrs.push_back(st.names[k].c_str());
        st.attrs.push_back(a[1]);
    }
    st.attrs.push_back(nullptr);
    st.handler.start(localName(name), st.attrs.data());
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
    static_cast<ParseState*>(data)->handler.end(localName(name));
}

// s has no terminating zero, hence the length. expat may deliver one run of text in several calls,
// so a handler must append and not take a call for a whole run.
void XMLCALL onText(void* data, const XML_Char* s, int len) {
    static_cast<ParseState*>(data)->handler.text(std::string_view(s, static_cast<std::size_t>(len)));
}

// No document of these kinds declares entities: one that does is refused
// before an entity can be expanded.
void XMLCALL onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
    auto& st = *static_cast<ParseState*>(data);
    st.entityDeclared = true;
    // XML_FALSE makes the stop final: XML_Parse then reports an error and parseXml returns EINVAL.
    XML_StopParser(st.parser, XML_FALSE);
}

void XMLCALL onSkippedEntity(void* data, const XML_Char* name, int isParameter) {
    if (!isParameter) static_cast<ParseState*>(data)->handler.entity(name);
}

struct ParserHandle {
    XML_Parser p;
    ~ParserHandle() {
        if (p) XML_ParserFree(p);
    }
};

struct ArchiveHandle {
    archive* a;
    ~ArchiveHandle() {
        if (a) archive_read_free(a);
    }
};

struct Source {
    PgrFilterStream* s;
    std::vector<char> buf = std::vector<char>(1 << 16);
};

// Hands libarchive a pointer into src.buf, which stays valid until the next read overwrites it. A
// count of 0 tells libarchive that the stream has ended.
la_ssize_t readSource(archive* a, void* data, const void** out) {
    auto& src = *static_cast<Source*>(data);
    std::uint32_t got = 0;
    if (src.s->read(src.s, src.buf.data(), static_cast<std::uint32_t>(src.buf.size()), &got) != 0) {
        archive_set_error(a, EIO, "cannot read the document");
        return -1;
    }
    *out = src.buf.data();
    return static_cast<la_ssize_t>(got);
}

// The stream's seek takes the offset in pos and leaves the new absolute position there, which is
// what libarchive expects back.
la_int64_t seekSource(archive*, void* data, la_int64_t offset, int whence) {
    auto& src = *static_cast<Source*>(data);
    std::int64_t pos = offset;
    const int origin = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : 2;
    if (src.s->seek(src.s, &pos, nullptr, origin) != 0) return ARCHIVE_FATAL;
    return pos;
}

la_int64_t skipSource(archive* a, void* data, la_int64_t n) {
    // A failed seek answers 0, "nothing skipped", and libarchive then reads over the bytes instead
    // of giving up.
    return seekSource(a, data, n, SEEK_CUR) < 0 ? 0 : n;
}

bool rewind(PgrFilterStream* s) {
    std::int64_t zero = 0;
    return s->seek(s, &zero, nullptr, 0) == 0;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The name must match exactly: "id" does not find the namespaced ":id". Null attrs give null, as
// does a missing name.
const char* attribute(const char** attrs, std::string_view name) {
    for (const char** a = attrs; a && *a != nullptr; a += 2)
        if (name == a[0]) return a[1];
    return nullptr;
}

// Feeds read's bytes to expat in pieces of up to 64 KiB. read returns the byte count, 0 at the end
// or a negative value on failure. Failures map to ENOMEM (no parser), EIO (read), E2BIG (budget or
// handler limit) and EINVAL (malformed XML or a declared entity).
int parseXml(const std::function<std::int64_t(char* buf, std::size_t n)>& read, XmlHandler& handler,
             Budget& budget, bool xhtml) {
    ParserHandle ph{XML_ParserCreateNS(nullptr, kNsSeparator)};
    if (ph.p == nullptr) return ENOMEM;
    ParseState st{ph.p, handler, false, {}, {}};
    XML_SetUserData(ph.p, &st);
    XML_SetElementHandler(ph.p, onStart, onEnd);
    XML_SetCharacterDataHandler(ph.p, onText);
    XML_SetEntityDeclHandler(ph.p, onEntityDecl);
    // External entities and DTDs are never read.
    XML_SetParamEntityParsing(ph.p, XML_PARAM_ENTITY_PARSING_NEVER);
    if (xhtml) {
        // XHTML uses the named entities of its DTD (&nbsp;) without
        // declaring them: they are taken as skipped, not as errors.
        XML_UseForeignDTD(ph.p, XML_TRUE);
        XML_SetSkippedEntityHandler(ph.p, onSkippedEntity);
    }
    std::vector<char> buf(1 << 16);
    for (;;) {
        const std::int64_t n = read(buf.data(), buf.size());
        if (n < 0) return EIO;
        // Charged before parsing, so a piece that exceeds the budget never reaches the handler.
        if (!budget.take(static_cast<std::size_t>(n))) return E2BIG;
        // The empty last read is passed on too, marked final: only then does expat report a
        // document that breaks off early. Empty input therefore ends as EINVAL.
        if (XML_Parse(ph.p, buf.data(), static_cast<int>(n), n == 0 ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            return EINVAL;
        if (handler.overLimit()) return E2BIG;
        if (n == 0) return 0;
    }
}

// Looks for the signature of a ZIP local file header at the very start. A stream shorter than four
// bytes is no ZIP, and the position is left behind the bytes read.
bool isZip(PgrFilterStream* s) {
    if (!rewind(s)) return false;
    char magic[4] = {};
    std::uint32_t got = 0;
    return s->read(s, magic, sizeof magic, &got) == 0 && got == 4 && std::memcmp(magic, "PK\x03\x04", 4) == 0;
}

std::function<std::int64_t(char*, std::size_t)> streamReader(PgrFilterStream* s) {
    // The rewind happens when the reader is made, not at its first call, so nothing else may move
    // the stream in between. If it fails, each call returns -1, which parseXml reports as EIO.
    const bool ok = rewind(s);
    return [s, ok](char* buf, std::size_t n) -> std::int64_t {
        if (!ok) return -1;
        std::uint32_t got = 0;
        if (s->read(s, buf, static_cast<std::uint32_t>(n), &got) != 0) return -1;
        return got;
    };
}

int readPackage(PgrFilterStream* s, Budget& budget, const std::function<XmlHandler*(const std::string& path)>& handlerFor,
                const std::function<bool(const std::string& path)>& xhtml) {
    if (!rewind(s)) return EIO;
    // Declared before ah so that it is destroyed after it: libarchive keeps the address of src
    // until the archive is freed.
    Source src{s, std::vector<char>(1 << 16)};
    ArchiveHandle ah{archive_read_new()};
    if (ah.a == nullptr) return ENOMEM;
    archive_read_support_format_zip(ah.a);
    archive_read_set_read_callback(ah.a, readSource);
    archive_read_set_seek_callback(ah.a, seekSource);
    archive_read_set_skip_callback(ah.a, skipSource);
    archive_read_set_callback_data(ah.a, &src);
    if (archive_read_open1(ah.a) != ARCHIVE_OK) return EIO;
    std::size_t parts = 0;
    for (;;) {
        archive_entry* e = nullptr;
        const int rc = archive_read_next_header(ah.a, &e);
        if (rc == ARCHIVE_EOF) return 0;
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return EIO;
        // Counts each entry, wanted or not, so a package of countless unused entries is refused as
        // well. Exactly kMaxParts entries still pass.
        if (++parts > kMaxParts) return E2BIG;
        const char* name = archive_entry_pathname(e);
        if (name == nullptr) continue;
        const std::string path(name);
        XmlHandler* h = handlerFor(path);
        // The data of an unwanted entry is never asked for and does not touch the budget. Wanted
        // entries are parsed in the order the archive gives them, and all draw on the same budget,
        // counted in unpacked bytes.
        if (h == nullptr) continue;
        archive* a = ah.a;
        const int r = parseXml(
            [a](char* buf, std::size_t n) -> std::int64_t {
                const la_ssize_t got = archive_read_data(a, buf, n);
                return got < 0 ? -1 : got;
            },
            *h, budget, xhtml && xhtml(path));
        if (r != 0) return r;
    }
}

// Resolves a link found in fromPart to a part path without a leading slash. From "a/b.xml", the
// target "../m/c%20d.xml#x" is decoded to "../m/c d.xml"; ".." removes "a", and the result is "m/c
// d.xml". A target starting with '/' ignores fromPart's folder.
std::string resolvePart(std::string_view fromPart, std::string_view target) {
    std::string decoded;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '#' || target[i] == '?') break;
        // Needs two hex digits after the '%', otherwise the '%' stays as it is. "%41" gives 4 * 16
        // + 1 = 65, 'A'. Splitting comes later, so an encoded slash separates folders too.
        if (target[i] == '%' && i + 2 < target.size() && hexDigit(target[i + 1]) >= 0 && hexDigit(target[i + 2]) >= 0) {
            decoded += static_cast<char>(hexDigit(target[i + 1]) * 16 + hexDigit(target[i + 2]));
            i += 2;
        } else {
            decoded += target[i];
        }
    }
    std::vector<std::string> parts;
    if (decoded.empty() || decoded[0] != '/') {
        const std::size_t slash = fromPart.rfind('/');
        std::string_view folder = slash == std::string_view::npos ? std::string_view() : fromPart.substr(0, slash);
        std::size_t start = 0;
        while (start < folder.size()) {
            const std::size_t end = std::min(folder.find('/', start), folder.size());
            if (end > start) parts.emplace_back(folder.substr(start, end - start));
            start = end + 1;
        }
    }
    std::size_t start = 0;
    while (start <= decoded.size()) {
        const std::size_t end = std::min(decoded.find('/', start), decoded.size());
        const std::string part = decoded.substr(start, end - start);
        if (part == "..") {
            // A ".." beyond the root is dropped, so the result never starts with "..".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

void TextBuilder::add(std::string_view s) {
    if (over_) return;
    // A run that does not fit is dropped whole, not cut. over_ then stays set and later calls add
    // nothing.
    if (text_.size() + s.size() > kMaxTextBytes) {
        over_ = true;
        return;
    }
    // Line ends inside a run (a text's own new lines) are spaces: lines
    // are ended by the document's structure only.
    const std::size_t from = text_.size();
    text_.append(s);
    for (std::size_t i = from; i < text_.size(); ++i)
        if (text_[i] == '\n' || text_[i] == '\r' || text_[i] == '\t') text_[i] = ' ';
}

void TextBuilder::tab() {
    if (over_) return;
    if (text_.size() + 1 > kMaxTextBytes) {
        over_ = true;
        return;
    }
    text_ += '\t';
}

void TextBuilder::endLine() {
    if (over_) return;
    bool blank = true;
    // A line of only spaces and tabs is taken back to lineStart_, so callers may end lines freely:
    // "a" followed by two endLine calls gives "a" and one line end.
    for (std::size_t i = lineStart_; i < text_.size() && blank; ++i) blank = text_[i] == ' ' || text_[i] == '\t';
    if (blank) {
        text_.resize(lineStart_);
        return;
    }
    text_ += '\n';
    lineStart_ = text_.size();
}

namespace {
bool listed(const std::vector<std::string_view>& names, std::string_view name) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}
}  // namespace

// The first match wins, so the order matters: a skipped name is skipped whatever other list holds
// it. Row and cell names count only inside an open rowsScope element; elsewhere they may still be
// paragraphs or plain elements.
FlowText::Kind FlowText::kindOf(std::string_view name) const {
    if (listed(r_.skipped, name)) return skip;
    if (listed(r_.deferred, name)) return defer;
    if (!r_.scope.empty() && name == r_.scope) return scope;
    if (!r_.rowsScope.empty() && name == r_.rowsScope) return rows;
    if (counts_[rows] > 0 && name == r_.row) return row;
    if (counts_[rows] > 0 && name == r_.cell) return cell;
    if (listed(r_.paragraphs, name)) return paragraph;
    if (listed(r_.textIn, name)) return textIn;
    return other;
}

void FlowText::start(std::string_view name, const char** attrs) {
    const Kind k = kindOf(name);
    // Recorded even inside a skipped element, because end() pops one entry per end tag and the
    // counts must stay balanced.
    open_.push_back(k);
    ++counts_[k];
    if (counts_[skip] > 0) return;
    TextBuilder& t = current();
    if (k == defer) {
        after_.endLine();
    } else if (k == row) {
        t.endLine();
        rowHasCell_ = false;
    } else if (k == cell) {
        // The tab goes before each cell but the first, so empty cells keep their column: "a", "",
        // "c" becomes "a", two tabs, "c".
        if (rowHasCell_) t.tab();
        rowHasCell_ = true;
        cellHasText_ = false;
    } else if (k == paragraph) {
        if (inRows()) {
            // Inside rows a paragraph must not break the line; two paragraphs "x" and "y" in one
            // cell become "x y".
            if (cellHasText_) t.space();
        } else {
            t.endLine();
        }
    } else if (listed(r_.breaks, name)) {
        if (inRows())
            t.space();
        else
            t.endLine();
    } else if (listed(r_.spaces, name)) {
        int n = 1;
        if (!r_.spaceCount.empty())
            if (const char* c = attribute(attrs, r_.spaceCount)) n = std::max(1, std::min(std::atoi(c), 1000));
        for (int i = 0; i < n; ++i) t.space();
    }
}

// The name is not needed, since end tags close elements in reverse order and the kind is on top of
// open_.
void FlowText::end(std::string_view) {
    if (open_.empty()) return;
    const Kind k = open_.back();
    open_.pop_back();
    const bool skipping = counts_[skip] > 0;
    --counts_[k];
    if (skipping) return;
    if (k == defer) {
        after_.endLine();
    } else if (k == row) {
        current().endLine();
    } else if (k == paragraph && !inRows()) {
        current().endLine();
    }
}

// Text counts only outside skipped elements and, where the rules name a scope or textIn elements,
// only inside an open one of each. Without such rules that check is passed.
void FlowText::text(std::string_view s) {
    if (counts_[skip] > 0) return;
    if (!r_.scope.empty() && counts_[scope] == 0) return;
    if (!r_.textIn.empty() && counts_[textIn] == 0) return;
    current().add(s);
    if (!s.empty()) cellHasText_ = true;
}

void FlowText::entity(std::string_view name) {
    // Goes through text() so that skipping and scopes apply to entities as well.
    text(htmlEntityText(name));
}

// Names are case-sensitive: "Uuml" and "uuml" differ. An unknown name gives an empty text, so it
// vanishes from the output without an error.
std::string_view htmlEntityText(std::string_view name) {
    struct Entity {
        std::string_view name, text;
    };
    static constexpr Entity table[] = {
        {"nbsp", " "},         {"ensp", " "},         {"emsp", " "},         {"thinsp", " "},
        {"mdash", "\u2014"},   {"ndash", "\u2013"},   {"hellip", "\u2026"},  {"lsquo", "\u2018"},
        {"rsquo", "\u2019"},   {"ldquo", "\u201C"},   {"rdquo", "\u201D"},   {"laquo", "\u00AB"},
        {"raquo", "\u00BB"},   {"copy", "\u00A9"},    {"reg", "\u00AE"},     {"trade", "\u2122"},
        {"deg", "\u00B0"},     {"middot", "\u00B7"},  {"bull", "\u2022"},    {"shy", ""},
        {"eacute", "\u00E9"},  {"egrave", "\u00E8"},  {"agrave", "\u00E0"},  {"aacute", "\u00E1"},
        {"uuml", "\u00FC"},    {"ouml", "\u00F6"},    {"auml", "\u00E4"},    {"Uuml", "\u00DC"},
        {"Ouml", "\u00D6"},    {"Auml", "\u00C4"},    {"szlig", "\u00DF"},   {"ccedil", "\u00E7"},
        {"euro", "\u20AC"},    {"pound", "\u00A3"},   {"times", "\u00D7"},   {"iacute", "\u00ED"},
        {"oacute", "\u00F3"},  {"uacute", "\u00FA"},  {"ntilde", "\u00F1"},  {"ecirc", "\u00EA"},
    };
    for (const Entity& e : table)
        if (e.name == name) return e.text;
    return {};
}

}  // namespace pgr::filter
