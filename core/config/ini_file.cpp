/*
 * Turns ini text into an ordered list of sections with their entries, and back again. Parsing
 * splits each line into a name and a decoded value; lookups then scan the list from the front,
 * comparing names without ASCII case, and the typed readers convert the found text or fall back to
 * the caller's default. Writers go through one routine that checks names before it changes
 * anything. Changes stay in memory until a save, and since parsing drops comments, saving a loaded
 * file rewrites it without them.
 */
#include "core/config/ini_file.h"

#include <cerrno>
#include <limits>
#include <stdexcept>

#include "core/platform/file.h"

namespace pgr {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Returns a view into the caller's buffer, so the result must not outlive it. Text made of blanks
// alone gives an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only a value with a quote at both ends is decoded; the size test keeps a lone quote character
// from counting as both. For example, "a\"b" with its outer quotes becomes a"b, while an unquoted
// value keeps its backslashes as they are.
std::string decodeValue(std::string_view v) {
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::string(v);
    v = v.substr(1, v.size() - 2);
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        // A backslash that is the last character has nothing to escape and is kept.
        if (c == '\\' && i + 1 < v.size()) {
            char n = v[i + 1];
            // Unknown escapes stay as written, so hand-written paths with
            // backslashes survive.
            if (n == '\\' || n == '"') {
                out += n;
                ++i;
                continue;
            }
            if (n == 'n' || n == 'r') {
                out += n == 'n' ? '\n' : '\r';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// True for the values that parsing would alter: trimming would eat outer blanks, a leading quote
// could be taken for quoting, and a line break would split the entry. Backslashes alone need no
// quotes, because unquoted text is not decoded.
bool needsQuotes(std::string_view v) {
    if (v.empty()) return false;
    if (isBlank(v.front()) || isBlank(v.back()) || v.front() == '"') return true;
    return v.find_first_of("\r\n") != std::string_view::npos;
}

// The inverse of decodeValue. Once a value is quoted, its backslashes must be doubled too, or a
// backslash followed by n in the value would come back as a line break.
std::string encodeValue(std::string_view v) {
    if (!needsQuotes(v)) return std::string(v);
    std::string out = "\"";
    for (char c : v) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    out += '"';
    return out;
}

void checkName(std::string_view name, bool isSection) {
    // The empty test comes first, so the later short-circuit tests can call front() without risk
    // of an empty view.
    bool bad = name.empty() || trim(name).size() != name.size() ||
               name.find_first_of("\r\n") != std::string_view::npos;
    if (isSection)
        bad = bad || name.find(']') != std::string_view::npos;
    else
        bad = bad || name.find('=') != std::string_view::npos || name.front() == '[' || name.front() == ';' ||
              name.front() == '#';
    if (bad)
        throw std::invalid_argument(std::string("IniFile: unusable ") + (isSection ? "section" : "key") +
                                    " name \"" + std::string(name) + "\"");
}

}  // namespace

bool asciiEqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

// Accepts blanks around the number but not between sign and digits. On failure out is left
// untouched, so callers must look at the result first.
bool parseIniInteger(std::string_view text, std::int64_t& out) {
    std::string_view s = trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    unsigned base = 10;
    // The size tests require a digit after the prefix; a bare "0x" or "$" stays in base 10 and
    // fails at its first non-digit.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    } else if (s.size() > 1 && s[0] == '$') {
        base = 16;
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    // The magnitude of the most negative value is one more than the largest.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    std::uint64_t v = 0;
    for (char c : s) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (base == 16 && asciiLower(c) >= 'a' && asciiLower(c) <= 'f')
            d = static_cast<unsigned>(asciiLower(c) - 'a' + 10);
        else
            return false;
        // Tests before multiplying, so v never exceeds limit. With limit 9223372036854775807, v
        // 922337203685477580 and d 8, the quotient is 922337203685477579 and the text is refused;
        // with d 7 it is 922337203685477580 and passes.
        if (v > (limit - d) / base) return false;
        v = v * base + d;
    }
    // Negating while unsigned avoids signed overflow for the most negative value, whose magnitude
    // does not fit a signed 64-bit integer.
    out = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
    return true;
}

IniFile IniFile::parse(std::string_view text) {
    IniFile ini;
    // Skips a UTF-8 byte order mark; otherwise a section header on the first line would not start
    // with "[" and its keys would be lost.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Section* current = nullptr;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a line break; npos + 1 would wrap to 0 and the loop would not
        // advance.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            std::string_view name = line.substr(1);
            // A missing "]" is tolerated: the name then runs to the end of the line. Text after
            // "]" is ignored.
            name = trim(name.substr(0, name.find(']')));
            current = ini.findSection(name);
            if (!current) {
                ini.sections_.push_back({std::string(name), {}});
                // Taken anew after each push_back, because growth of the vector can move the
                // sections and leave the old pointer dangling.
                current = &ini.sections_.back();
            }
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || !current) continue;
        std::string_view key = trim(line.substr(0, eq));
        if (key.empty()) continue;
        // Splits at the first "=", so a value may contain more of them. Duplicate keys are kept
        // here; findValue settles which one counts.
        current->entries.push_back({std::string(key), decodeValue(trim(line.substr(eq + 1)))});
    }
    return ini;
}

IniFile IniFile::load(const std::string& path) {
    std::string text;
    if (!readWholeFile(path, text)) {
        // Saved at once, before another call can overwrite errno.
        int err = errno;
        if (err == ENOENT || err == ENOTDIR) return IniFile();
        throw SysError(err, "read", path);
    }
    return parse(text);
}

std::string IniFile::toText() const {
    std::string out;
    for (const Section& s : sections_) {
        if (!out.empty()) out += '\n';
        out += '[';
        out += s.name;
        out += "]\n";
        for (const Entry& e : s.entries) {
            out += e.key;
            out += '=';
            out += encodeValue(e.value);
            out += '\n';
        }
    }
    return out;
}

bool IniFile::save(const std::string& path) const {
    std::string text = toText();
    return writeFileAtomic(path, text.data(), text.size());
}

const IniFile::Section* IniFile::findSection(std::string_view name) const {
    for (const Section& s : sections_)
        if (asciiEqualNoCase(s.name, name)) return &s;
    return nullptr;
}

IniFile::Section* IniFile::findSection(std::string_view name) {
    return const_cast<Section*>(static_cast<const IniFile*>(this)->findSection(name));
}

// The pointer refers to the stored value and is valid only until the entries or sections change.
const std::string* IniFile::findValue(std::string_view section, std::string_view key) const {
    const Section* s = findSection(section);
    if (!s) return nullptr;
    for (const Entry& e : s->entries)
        if (asciiEqualNoCase(e.key, key)) return &e.value;
    return nullptr;
}

bool IniFile::sectionExists(std::string_view section) const {
    return findSection(section) != nullptr;
}

bool IniFile::valueExists(std::string_view section, std::string_view key) const {
    return findValue(section, key) != nullptr;
}

std::vector<std::string> IniFile::sections() const {
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const Section& s : sections_) names.push_back(s.name);
    return names;
}

// Compares against the names already gathered, so a repeated key keeps the spelling and place of
// its first occurrence.
std::vector<std::string> IniFile::keys(std::string_view section) const {
    std::vector<std::string> names;
    const Section* s = findSection(section);
    if (!s) return names;
    for (const Entry& e : s->entries) {
        bool seen = false;
        for (const std::string& n : names) seen = seen || asciiEqualNoCase(n, e.key);
        if (!seen) names.push_back(e.key);
    }
    return names;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view def) const {
    const std::string* v = findValue(section, key);
    return v ? *v : std::string(def);
}

std::int64_t IniFile::readInt64(std::string_view section, std::string_view key, std::int64_t def) const {
    const std::string* v = findValue(section, key);
    std::int64_t n = 0;
    return (v && parseIniInteger(*v, n)) ? n : def;
}

std::int32_t IniFile::readInteger(std::string_view section, std::string_view key, std::int32_t def) const {
    // The 64-bit minimum serves as the "no number" mark: it lies below the 32-bit range, so
    // missing, malformed and too large values all end in the same test.
    std::int64_t n =
        readInt64(section, key, static_cast<std::int64_t>(std::numeric_limits<std::int64_t>::min()));
    if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
        return def;
    return static_cast<std::int32_t>(n);
}

// Words such as "true" or "yes" are not integers and give def.
bool IniFile::readBool(std::string_view section, std::string_view key, bool def) const {
    const std::string* v = findValue(section, key);
    std::int64_t n = 0;
    return (v && parseIniInteger(*v, n)) ? n != 0 : def;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    // Both checks run before any change, so a refused name leaves the object as it was, without a
    // new empty section.
    checkName(section, true);
    checkName(key, false);
    Section* s = findSection(section);
    if (!s) {
        sections_.push_back({std::string(section), {}});
        s = &sections_.back();
    }
    // Changes the same first match that findValue returns, so a later read sees the new value even
    // when duplicates follow.
    for (Entry& e : s->entries)
        if (asciiEqualNoCase(e.key, key)) {
            e.value.assign(value);
            return;
        }
    s->entries.push_back({std::string(key), std::string(value)});
}

void IniFile::writeInteger(std::string_view section, std::string_view key, std::int64_t value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

void IniFile::eraseSection(std::string_view section) {
    std::erase_if(sections_, [&](const Section& s) { return asciiEqualNoCase(s.name, section); });
}

void IniFile::deleteKey(std::string_view section, std::string_view key) {
    Section* s = findSection(section);
    // Removing just the first match would let a later duplicate become the value that reads
    // return.
    if (s) std::erase_if(s->entries, [&](const Entry& e) { return asciiEqualNoCase(e.key, key); });
}

}  // namespace pgr
