#pragma once
// A small ini reader and writer that keeps the file's order of sections and
// keys. Section and key names are looked up ignoring ASCII case; values are
// bytes as they are. Comments (";" or "#" as a line's first non-blank) and
// blank lines are skipped on read and not kept; CRLF line ends are accepted.
//
// Read rules: names and values are trimmed of blanks and tabs; a value of the
// form "..." loses its quotes (with \" \\ \n \r decoded inside); keys before
// the first section are ignored; a section that appears twice is one section;
// of two equal keys in one section the first wins on read.
//
// Write rules: a value that would not read back as it is (blanks at an end, a
// leading quote, a line break) is written quoted, so any value round-trips.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pgr {

class IniFile {
  public:
    IniFile() = default;

    // Parses a file's text.
    static IniFile parse(std::string_view text);
    // Reads a file. A file that does not exist gives an empty IniFile; any
    // other failure to read it throws SysError (errno, "read", path).
    static IniFile load(const std::string& path);
    // The file's text, "\n" line ends, sections and keys in order.
    std::string toText() const;
    // Writes crash-safely (temporary file in the same folder, fsync, rename):
    // on failure the old file is unchanged, errno is set and false returned.
    bool save(const std::string& path) const;

    bool sectionExists(std::string_view section) const;
    bool valueExists(std::string_view section, std::string_view key) const;
    // Section names in file order; key names of one section in order (each once).
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(std::string_view section) const;

    std::string readString(std::string_view section, std::string_view key, std::string_view def) const;
    // A decimal integer (optional sign; "0x" or "$" for hexadecimal) that
    // fits 32 bits; anything else (missing, text, overflow) gives def.
    std::int32_t readInteger(std::string_view section, std::string_view key, std::int32_t def) const;
    // As readInteger, 64 bits wide.
    std::int64_t readInt64(std::string_view section, std::string_view key, std::int64_t def) const;
    // An integer: 0 is false, any other value true; anything else gives def.
    bool readBool(std::string_view section, std::string_view key, bool def) const;

    // Sets the first key of that name (the section and key are appended when
    // missing). Throws std::invalid_argument for a section or key name that
    // could not be read back (empty, line breaks, "]" in a section, "=" in a
    // key, a key starting with "[", ";" or "#", blanks at an end).
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, std::int64_t value);
    void writeBool(std::string_view section, std::string_view key, bool value);

    void eraseSection(std::string_view section);
    // Removes every key of that name in the section.
    void deleteKey(std::string_view section, std::string_view key);
    void clear() { sections_.clear(); }

  private:
    struct Entry {
        std::string key, value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    const Section* findSection(std::string_view name) const;
    Section* findSection(std::string_view name);
    const std::string* findValue(std::string_view section, std::string_view key) const;

    std::vector<Section> sections_;
};

// ASCII-only case-insensitive equality, as ini names are compared.
bool asciiEqualNoCase(std::string_view a, std::string_view b);
// Parses an integer as IniFile::readInt64 does; false when text is not one.
bool parseIniInteger(std::string_view text, std::int64_t& out);

}  // namespace pgr
