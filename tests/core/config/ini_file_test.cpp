/*
 * An ini file is parsed, read through typed getters, changed in place and written back, and these
 * tests pin each of those steps. Lookups ignore the case of section and key names, yet the first
 * spelling and the order of the file survive. Typed reads interpret the stored text and return the
 * caller's default when it does not fit. The file tests work in temporary folders and check that a
 * save either replaces the old file or leaves it untouched, using a hook that makes a chosen
 * system call fail.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/config/ini_file.h"
#include "core/platform/file.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using Strings = std::vector<std::string>;

TEST(IniParse, Cases) {
    struct Case {
        const char* name;
        std::string text;
        const char* section;
        const char* key;
        std::optional<std::string> want;  // nullopt: no such value
    };
    // Escapes are decoded between quotes only, and quotes also protect outer blanks. In the value
    // "C:\dir\" the pair \d is no known escape and stays as it is, and the last quote still closes
    // the value although a backslash stands before it.
    const Case cases[] = {
        {"plain", "[MAIN]\nmaxThreads=3\n", "MAIN", "maxThreads", "3"},
        {"no final line end", "[MAIN]\nk=v", "MAIN", "k", "v"},
        {"CRLF line ends", "[MAIN]\r\nk=v\r\nj=w\r\n", "MAIN", "k", "v"},
        {"section name ignores case", "[main]\nk=1\n", "MAIN", "k", "1"},
        {"key name ignores case", "[MAIN]\nMAXTHREADS=7\n", "Main", "maxThreads", "7"},
        {"comments and blank lines", "; top\n# hash\n\n[S]\n\n  ; k=1\nk=2\n", "S", "k", "2"},
        {"commented key is not a key", "[S]\n;k=1\n", "S", "k", std::nullopt},
        {"blanks around names and values", "  [ S ]  \n  k  =\t v w  \n", "S", "k", "v w"},
        {"first of two equal keys wins", "[S]\nk=1\nK=2\n", "S", "k", "1"},
        {"repeated section is one section", "[S]\na=1\n[T]\nb=2\n[s]\nc=3\n", "S", "c", "3"},
        {"key before any section ignored", "k=1\n[S]\n", "S", "k", std::nullopt},
        {"line without equals ignored", "[S]\njunk\nk=1\n", "S", "junk", std::nullopt},
        {"empty value exists", "[S]\nk=\n", "S", "k", ""},
        {"equals inside the value", "[S]\nk=a=b\n", "S", "k", "a=b"},
        {"quoted value keeps its blanks", "[S]\nk=\"  padded \"\n", "S", "k", "  padded "},
        {"quoted value decodes escapes", "[S]\nk=\"a\\\"b\\\\c\\nd\"\n", "S", "k", "a\"b\\c\nd"},
        {"unknown escape kept", "[S]\nk=\"C:\\dir\\\"\n", "S", "k", "C:\\dir\\"},
        {"lone quote is a plain value", "[S]\nk=\"\n", "S", "k", "\""},
        {"backslashes in bare values stay", "[S]\nk=a\\nb\n", "S", "k", "a\\nb"},
        {"byte order mark skipped", "\xEF\xBB\xBF[S]\nk=1\n", "S", "k", "1"},
        {"raw bytes kept", "[S]\nk=\xFF\xFE/\xC3\xA9\n", "S", "k", "\xFF\xFE/\xC3\xA9"},
        {"semicolon inside a value", "[S]\nk=a;b # c\n", "S", "k", "a;b # c"},
        {"unclosed section header", "[S\nk=1\n", "S", "k", "1"},
        {"other section not searched", "[S]\n[T]\nk=1\n", "S", "k", std::nullopt},
        {"empty text", "", "S", "k", std::nullopt},
    };
    for (const Case& c : cases) {
        IniFile ini = IniFile::parse(c.text);
        // Existence is checked apart from the text because a key with an empty value exists. The
        // default "<def>" is the value of no row, so a missing key cannot pass for an empty one.
        EXPECT_EQ(ini.valueExists(c.section, c.key), c.want.has_value()) << c.name;
        EXPECT_EQ(ini.readString(c.section, c.key, "<def>"), c.want.value_or("<def>")) << c.name;
    }
}

TEST(IniParse, SectionsAndKeysKeepFileOrder) {
    // Z repeats z and is not listed again. The second [zeta] continues the first section, so w
    // follows x although two other sections stand between them.
    IniFile ini = IniFile::parse("[Zeta]\nz=1\ny=2\nZ=3\nx=4\n[alpha]\nb=1\na=2\n[Mid]\n[zeta]\nw=5\n");
    EXPECT_EQ(ini.sections(), (Strings{"Zeta", "alpha", "Mid"}));
    EXPECT_EQ(ini.keys("ZETA"), (Strings{"z", "y", "x", "w"}));
    EXPECT_EQ(ini.keys("alpha"), (Strings{"b", "a"}));
    EXPECT_TRUE(ini.keys("Mid").empty());
    EXPECT_TRUE(ini.sectionExists("mid"));
    EXPECT_TRUE(ini.keys("none").empty());
}

TEST(IniRead, Numbers) {
    // A row can hold a valid 64-bit number that does not fit 32 bits. The narrow read must then
    // return its default and not a truncated value: 2147483648 gives 99.
    struct Case {
        const char* text;
        std::optional<std::int64_t> want64;  // nullopt: not a number, the default comes back
        bool fits32;
    };
    // Hexadecimal is written with 0x or $, after an optional sign, so -0x10 is -16. Apart from
    // outer blanks the whole text must be the number, which refuses 12abc. A value one past the
    // 64-bit maximum gives the default and does not wrap.
    const Case cases[] = {
        {"12", 12, true},
        {"  -5 ", -5, true},
        {"+7", 7, true},
        {"0", 0, true},
        {"0x1F", 31, true},
        {"$10", 16, true},
        {"-0x10", -16, true},
        {"2147483647", 2147483647, true},
        {"-2147483648", -2147483648LL, true},
        {"2147483648", 2147483648LL, false},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), false},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), false},
        {"9223372036854775808", std::nullopt, false},
        {"abc", std::nullopt, false},
        {"12abc", std::nullopt, false},
        {"1 2", std::nullopt, false},
        {"", std::nullopt, false},
        {"-", std::nullopt, false},
        {"0x", std::nullopt, false},
        {"1.5", std::nullopt, false},
    };
    for (const Case& c : cases) {
        IniFile ini;
        // The text is stored directly and not parsed from a file, so the parser cannot strip the
        // outer blanks before the number is read.
        ini.writeString("S", "k", c.text);
        EXPECT_EQ(ini.readInt64("S", "k", 4242), c.want64.value_or(4242)) << c.text;
        std::int32_t want32 = c.fits32 ? static_cast<std::int32_t>(*c.want64) : 99;
        EXPECT_EQ(ini.readInteger("S", "k", 99), want32) << c.text;
    }
    IniFile empty;
    EXPECT_EQ(empty.readInteger("S", "k", -1), -1);
}

TEST(IniRead, Booleans) {
    struct Case {
        const char* text;
        bool defaultValue, want;
    };
    // Any number other than 0 is true, negative ones included. Words are not numbers, so "yes" and
    // even "true" return the default, whichever it is.
    const Case cases[] = {
        {"0", true, false},  {"1", false, true},    {"-3", false, true}, {"2", false, true},
        {"yes", true, true}, {"yes", false, false}, {"", true, true},    {"true", false, false},
    };
    for (const Case& c : cases) {
        IniFile ini;
        ini.writeString("S", "k", c.text);
        EXPECT_EQ(ini.readBool("S", "k", c.defaultValue), c.want) << c.text;
    }
    IniFile empty;
    EXPECT_TRUE(empty.readBool("S", "k", true));
}

TEST(IniWrite, UpdatesInPlaceAndAppendsInOrder) {
    IniFile ini = IniFile::parse("[S]\na=1\nb=2\na=3\n");
    ini.writeString("s", "A", "9");  // the first "a" changes, keeping its own spelling and place
    ini.writeString("S", "c", "4");
    ini.writeInteger("New", "n", -12);
    ini.writeBool("New", "f", false);
    // Only the first a changes, and the second one stays as a hidden duplicate. A new section is
    // set off by a blank line, and false is stored as 0.
    EXPECT_EQ(ini.toText(), "[S]\na=9\nb=2\na=3\nc=4\n\n[New]\nn=-12\nf=0\n");
    ini.deleteKey("S", "A");
    // Deleting removes both lines named a. If only the first went, the hidden a=3 would come to
    // light as the current value.
    EXPECT_EQ(ini.keys("S"), (Strings{"b", "c"}));
    ini.eraseSection("new");
    EXPECT_EQ(ini.sections(), Strings{"S"});
    ini.clear();
    EXPECT_TRUE(ini.sections().empty());
}

TEST(IniWrite, RefusesNamesThatCannotBeReadBack) {
    // Each name would change its meaning when read back: "S]" closes the header early, "a=b"
    // splits at the first equals sign, "[k" looks like a header, ";k" like a comment, and outer
    // blanks are trimmed.
    const std::pair<const char*, const char*> bad[] = {
        {"", "k"},   {"S]", "k"}, {"S\n", "k"}, {" S", "k"},  {"S", ""},   {"S", "a=b"},
        {"S", "[k"}, {"S", ";k"}, {"S", "#k"},  {"S", "k\r"}, {"S", "k "},
    };
    for (auto [section, key] : bad) {
        IniFile ini;
        EXPECT_THROW(ini.writeString(section, key, "v"), std::invalid_argument) << section << "/" << key;
        // The names are refused before anything is stored, so no empty section is left behind.
        EXPECT_TRUE(ini.sections().empty());
    }
}

TEST(IniFileIo, SaveLoadRoundTripKeepsOrderAndEveryValue) {
    test::TempDir dir;
    // Several of these would be damaged as bare text: outer blanks would be trimmed, line breaks
    // would end the line, and a value already in quotes would lose them. The writer has to quote
    // and escape them.
    const std::pair<const char*, std::string> values[] = {
        {"plain", "value"},
        {"empty", ""},
        {"leading", "  lead"},
        {"trailing", "trail\t"},
        {"quoted", "\"quoted\""},
        {"quoteStart", "\"half"},
        {"lineBreaks", "one\ntwo\r\nthree"},
        {"backslash", "back\\slash\\"},
        {"equals", "x=y"},
        {"comment", "; not a comment"},
        {"bytes", std::string("\xFF\x01/\xC3\xA9", 5)},
        {"path", "/home/u/My Files/[x]/"},
    };
    IniFile ini;
    ini.writeString("Zed", "first", "1");
    for (const auto& [key, value] : values) ini.writeString("ParamNames", key, value);
    ini.writeString("alpha", "last", "2");
    std::string path = dir.at("set.ini");
    ASSERT_TRUE(ini.save(path));

    IniFile back = IniFile::load(path);
    EXPECT_EQ(back.sections(), (Strings{"Zed", "ParamNames", "alpha"}));
    Strings keys;
    for (const auto& [key, value] : values) {
        keys.push_back(key);
        EXPECT_EQ(back.readString("ParamNames", key, "<missing>"), value) << key;
    }
    EXPECT_EQ(back.keys("ParamNames"), keys);
    // The reloaded object writes the same text again, so repeated saving does not pile up quotes
    // or escapes.
    EXPECT_EQ(back.toText(), ini.toText());
}

TEST(IniFileIo, MissingFileIsEmpty) {
    test::TempDir dir;
    EXPECT_TRUE(IniFile::load(dir.at("none.ini")).sections().empty());
    EXPECT_TRUE(IniFile::load(dir.at("nofolder/none.ini")).sections().empty());
}

TEST(IniFileIo, UnreadableFileThrows) {
    test::TempDir dir;
    dir.mkdir("folder.ini");
    // A folder at the path is an error and throws, unlike a missing file, which loads as empty.
    // Mixing up the two could make a caller overwrite settings it merely failed to read.
    try {
        IniFile::load(dir.at("folder.ini"));
        FAIL() << "a folder read as an ini file";
    } catch (const SysError& e) {
        EXPECT_NE(e.err(), 0);
        EXPECT_EQ(e.path(), dir.at("folder.ini"));
    }
}

TEST(IniFileIo, FailedSaveLeavesTheOldFile) {
    test::TempDir dir;
    dir.writeFile("a.ini", "[S]\nk=old\n");
    IniFile ini;
    ini.writeString("S", "k", "new");
    for (const char* call : {"write", "fsync", "rename"}) {
        // The hook returns the error number to inject, or 0 to let the call go ahead, so each pass
        // makes just one kind of call fail.
        sys::setFaultHook([call](const char* c, std::size_t) { return std::string(c) == call ? EIO : 0; });
        errno = 0;
        bool saved = ini.save(dir.at("a.ini"));
        // The error number is copied at once, because the calls that follow may change errno.
        int err = errno;
        // The hook is removed before the file is read back, so the checks themselves run without
        // injected faults.
        sys::setFaultHook(nullptr);
        EXPECT_FALSE(saved) << call;
        EXPECT_EQ(err, EIO) << call;
        EXPECT_EQ(dir.readFile("a.ini"), "[S]\nk=old\n") << call;
    }
    // No half-written temporary file stays behind.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
    // A failed save leaves the object usable: the same one succeeds once the fault is gone.
    ASSERT_TRUE(ini.save(dir.at("a.ini")));
    EXPECT_EQ(dir.readFile("a.ini"), "[S]\nk=new\n");
}

TEST(IniFileIo, SaveIntoMissingFolderFails) {
    test::TempDir dir;
    IniFile ini;
    ini.writeString("S", "k", "v");
    // Clearing errno first makes sure that a nonzero value afterwards comes from the save. The
    // missing parent folder is not created.
    errno = 0;
    EXPECT_FALSE(ini.save(dir.at("missing/a.ini")));
    EXPECT_NE(errno, 0);
}

}  // namespace
}  // namespace pgr
