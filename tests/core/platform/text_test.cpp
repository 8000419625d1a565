#include "core/platform/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace pgr {
namespace {

struct UpperCase {
    const char* name;
    std::string in, out;
};

TEST(TextUpperCase, AsciiAndUnicodeLettersAndInvalidBytes) {
    const UpperCase cases[] = {
        {"ascii", "abcXYZ09_-.", "ABCXYZ09_-."},
        {"empty", "", ""},
        {"umlaut", "\xC3\xA4rger", "\xC3\x84RGER"},  // ärger -> ÄRGER
        {"acute", "caf\xC3\xA9", "CAF\xC3\x89"},     // café -> CAFÉ
        {"sharp s stays",
         "stra\xC3\x9F"
         "e",
         "STRA\xC3\x9F"
         "E"},                                                                 // ß has no single upper case
        {"greek", "\xCE\xB1\xCE\xB2\xCE\xB3", "\xCE\x91\xCE\x92\xCE\x93"},     // αβγ -> ΑΒΓ
        {"cyrillic", "\xD0\xBF\xD1\x80\xD0\xB8", "\xD0\x9F\xD0\xA0\xD0\x98"},  // при -> ПРИ
        {"four-byte kept", "\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80X"},          // emoji
        {"stray continuation",
         "a\x80"
         "b",
         "A\x80"
         "B"},
        {"latin-1 byte", "\xE4rger", "\xE4RGER"},  // not UTF-8: kept
        {"truncated sequence", "ab\xC3", "AB\xC3"},
        {"overlong slash", "\xC0\xAFz", "\xC0\xAFZ"},
        {"surrogate", "\xED\xA0\x80q", "\xED\xA0\x80Q"},
    };
    for (const auto& c : cases) EXPECT_EQ(upperCase(c.in), c.out) << c.name;
}

struct Compare {
    const char* name;
    std::string a, b;
    int sign;
};

int sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(TextCompareNoCase, OrdersByUpperCasedCharacters) {
    const Compare cases[] = {
        {"equal ascii", "Readme.TXT", "readme.txt", 0},
        {"prefix shorter first", "abc", "ABCD", -1},
        {"longer second", "abcd", "ABC", 1},
        {"underscore after letters", "a_", "AZ", 1},  // '_' (0x5F) > 'Z' (0x5A) once both are upper case
        {"umlaut",
         "\xC3\xA4"
         "b",
         "\xC3\x84"
         "B",
         0},
        {"greek", "\xCE\xB1\xCE\xB2", "\xCE\x91\xCE\x92", 0},
        {"cyrillic", "\xD0\xBF", "\xD0\x9F", 0},
        {"different letters", "\xC3\xA4", "\xC3\xB6", -1},  // Ä < Ö
        {"ascii before non-ascii", "z", "\xC3\xA4", -1},
        {"invalid bytes compared as bytes", "a\xFF", "A\xFE", 1},
        {"invalid equal", "x\x80", "X\x80", 0},
        {"empty", "", "", 0},
        {"empty first", "", "a", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(compareNoCase(c.a, c.b)), c.sign) << c.name;
        EXPECT_EQ(sign(compareNoCase(c.b, c.a)), -c.sign) << c.name << " (swapped)";
        EXPECT_EQ(equalNoCase(c.a, c.b), c.sign == 0) << c.name;
        if (c.sign == 0) {
            EXPECT_EQ(hashNoCase(c.a), hashNoCase(c.b)) << c.name;
        }
    }
    EXPECT_NE(hashNoCase("abc"), hashNoCase("abd"));
}

TEST(TextCompareNoCase, AgreesWithUpperCase) {
    const std::string words[] = {"",         "a",     "B", "\xC3\xA4",    "\xC3\x84x",
                                 "\xCE\xA9", "z\x80", "_", "\xE2\x82\xAC"};
    for (const auto& a : words)
        for (const auto& b : words)
            EXPECT_EQ(sign(compareNoCase(a, b)), sign(upperCase(a).compare(upperCase(b)))) << a << " / " << b;
}

// 200-byte cuts where a 2-, 3- or 4-byte character straddles the limit.
TEST(TextCutUtf8, NeverSplitsASequence) {
    struct Case {
        const char* name;
        std::string ch;
    };
    const Case chars[] = {{"2-byte", "\xC3\xA4"}, {"3-byte", "\xE2\x82\xAC"}, {"4-byte", "\xF0\x9F\x98\x80"}};
    for (const auto& c : chars) {
        for (std::size_t offset = 0; offset < c.ch.size(); ++offset) {
            // The character starts at 200 - offset, so for offset > 0 it crosses byte 200.
            std::string s(200 - offset, 'x');
            s += c.ch + "tail";
            bool cut = false;
            std::string_view r = cutUtf8(s, 200, &cut);
            EXPECT_TRUE(cut) << c.name;
            EXPECT_EQ(r.size(), offset == 0 ? 200u : 200 - offset) << c.name << " offset " << offset;
            EXPECT_EQ(upperCase(r).size(), r.size());  // no dangling lead byte left
        }
        // A character that ends exactly at the limit stays.
        std::string s(200 - c.ch.size(), 'x');
        s += c.ch + "z";
        EXPECT_EQ(cutUtf8(s, 200).size(), 200u) << c.name;
    }
}

TEST(TextCutUtf8, ShortTextsAndInvalidBytes) {
    bool cut = true;
    EXPECT_EQ(cutUtf8("abc", 3, &cut), "abc");
    EXPECT_FALSE(cut);
    EXPECT_EQ(cutUtf8("abc", 0, &cut), "");
    EXPECT_TRUE(cut);
    // Bytes that are not UTF-8 may be cut anywhere: nothing there to split.
    EXPECT_EQ(cutUtf8("ab\x80\x80\x80\x80", 4), "ab\x80\x80");
    EXPECT_EQ(cutUtf8("a\xE4\xE4\xE4", 2), "a\xE4");
    // A truncated lead byte followed by ASCII is a byte of its own.
    EXPECT_EQ(cutUtf8("a\xC3"
                      "bc",
                      2),
              "a\xC3");
}

TEST(TextFixed, SetAndGetFixedArrays) {
    char field[8];
    std::memset(field, 'Q', sizeof field);
    EXPECT_TRUE(setFixedText(field, "abc"));
    EXPECT_EQ(getFixedText(field), "abc");
    for (std::size_t i = 3; i < sizeof field; ++i) EXPECT_EQ(field[i], '\0');

    EXPECT_TRUE(setFixedText(field, "1234567"));
    EXPECT_EQ(getFixedText(field), "1234567");
    EXPECT_FALSE(setFixedText(field, "12345678"));
    EXPECT_EQ(getFixedText(field), "1234567");
    // "12345" + "€" would need 8 bytes of text: the whole character goes.
    EXPECT_FALSE(setFixedText(field, "12345\xE2\x82\xAC"));
    EXPECT_EQ(getFixedText(field), "12345");

    const char full[4] = {'a', 'b', 'c', 'd'};  // no NUL: text ends with the array
    EXPECT_EQ(getFixedText(full), "abcd");
    EXPECT_EQ(getFixedText(field, 0), "");
    EXPECT_TRUE(setFixedText(field, 0, ""));
    EXPECT_FALSE(setFixedText(field, 0, "a"));
}

TEST(TextShortString, LengthPrefixedFields) {
    unsigned char f[1 + 5];
    std::memset(f, 0xEE, sizeof f);
    EXPECT_TRUE(setShortString(f, 5, "ab"));
    EXPECT_EQ(f[0], 2);
    EXPECT_EQ(getShortString(f, 5), "ab");
    EXPECT_EQ(f[3], 0);
    EXPECT_FALSE(setShortString(f, 5, "abcd\xC3\xA4"));  // ä would cross the capacity
    EXPECT_EQ(getShortString(f, 5), "abcd");
    // A damaged length byte never reads beyond the field.
    f[0] = 200;
    EXPECT_EQ(getShortString(f, 5).size(), 5u);

    unsigned char big[1 + 300];
    EXPECT_FALSE(setShortString(big, 300, std::string(300, 'x')));
    EXPECT_EQ(getShortString(big, 300).size(), 255u);
}

}  // namespace
}  // namespace pgr

namespace pgr {
namespace {

// Taking the environment's locale keeps ASCII answers and non-ASCII folding,
// whatever locale the environment names.
TEST(TextLocale, InitUserLocaleKeepsTheRules) {
    initUserLocale();
    EXPECT_EQ(upperCase("i\xC3\xA4"), "I\xC3\x84");
    EXPECT_EQ(compareNoCase("file", "FILE"), 0);
    setlocale(LC_ALL, "C");  // the other tests of this process expect "C"
}

}  // namespace
}  // namespace pgr
