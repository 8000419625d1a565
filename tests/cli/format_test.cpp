/*
 * Checks how a found-file record becomes text, from single columns up to whole lines in the path,
 * TSV, CSV and JSON formats. The column texts and the encoders for UTF-8, Base64, JSON and
 * separated fields are tested by themselves first, so a failure there explains one in the
 * ListWriter tests further down. Those build a record with record() and pass it through written(),
 * which sends the header and then the record to a string stream. Everything happens in memory, and
 * no test depends on another.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/output_format.h"
#include "core/platform/datetime.h"
#include "core/platform/text.h"
#include "core/base/archive_handoff.h"

namespace pgr::cli {
namespace {

// Attributes and time are the same for every record, so expected lines can spell out a--- and
// 2024-03-01T09:30:05. The inner path counts only for kEntryArchive; for other kinds it is
// ignored.
TFoundFileRec record(std::uint8_t kind, std::string_view folder, std::string_view name, std::int64_t size = 0,
                     std::string_view inner = {}) {
    TFoundFileRec r = blankFoundRec();
    r.entryKind = kind;
    setFoundNames(r, folder, name);
    r.size = size;
    r.attributes = 0x20;
    r.modified = makeDayCount(2024, 3, 1, 9, 30, 5);
    if (kind == kEntryArchive) {
        r.inArchive = 1;
        setFoundEntryPath(r, inner);
    }
    return r;
}

TEST(ColumnTexts, ByKind) {
    struct Case {
        const char* label;
        TFoundFileRec rec;
        std::string name, path;
    } cases[] = {
        {"file", record(kEntryFile, "/a/", "x.txt"), "x.txt", "/a/x.txt"},
        {"folder", record(kEntryFolder, "/a/sub/", ""), "*Folder*", "/a/sub"},
        {"root folder", record(kEntryFolder, "/", ""), "*Folder*", "/"},
        {"archive entry", record(kEntryArchive, "/a/", "docs.zip", 5, "docs/readme.txt"),
         "readme.txt*(docs.zip)", "/a/docs.zip::docs/readme.txt"},
        {"archive entry at top", record(kEntryArchive, "/a/", "p.ZIP", 5, "top.txt"), "top.txt*(p.ZIP)",
         "/a/p.ZIP::top.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nameText(c.rec), c.name) << c.label;
        EXPECT_EQ(fullPath(c.rec), c.path) << c.label;
    }
}

// Each letter has a fixed place, in the order a, s, r, h, and a dash where its bit is not set. The
// bits are 0x20, 0x04, 0x01 and 0x02, so 0x27 sets all four.
TEST(ColumnTexts, Attributes) {
    EXPECT_EQ(attrText(0), "----");
    EXPECT_EQ(attrText(0x20 | 0x01), "a-r-");
    EXPECT_EQ(attrText(0x04 | 0x02), "-s-h");
    EXPECT_EQ(attrText(0x27), "asrh");
}

TEST(ColumnTexts, IsoDateInLocalTime) {
    EXPECT_EQ(isoDateText(makeDayCount(2024, 3, 1, 9, 30, 5)), "2024-03-01T09:30:05");
    EXPECT_EQ(isoDateText(makeDayCount(1999, 12, 31)), "1999-12-31T00:00:00");
    // A value that is no date gives an empty text. 1e300 is a finite number, so a check for NaN
    // alone would let it through to the date arithmetic.
    EXPECT_EQ(isoDateText(std::numeric_limits<double>::quiet_NaN()), "");
    EXPECT_EQ(isoDateText(1e300), "");
}

// The invalid cases go beyond stray bytes: c0 af is a slash in two bytes instead of one, ed a0 80
// would be U+D800, and f4 90 80 80 would be U+110000, one past the last code point.
TEST(Encoding, Utf8Validity) {
    struct Case {
        const char* label;
        std::string text;
        bool valid;
    } cases[] = {
        {"ascii", "plain.txt", true},
        {"two bytes", "caf\xc3\xa9", true},
        {"four bytes", "\xf0\x9f\x98\x80", true},
        {"latin-1 byte", "caf\xe9", false},
        {"cut sequence", "\xe2\x82", false},
        {"overlong slash", "\xc0\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false},
        {"lone continuation", "\x80", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.label;
}

TEST(Encoding, Base64) {
    EXPECT_EQ(base64(""), "");
    EXPECT_EQ(base64("f"), "Zg==");
    EXPECT_EQ(base64("fo"), "Zm8=");
    EXPECT_EQ(base64("foo"), "Zm9v");
    EXPECT_EQ(base64("foob"), "Zm9vYg==");
    // Passed as a C string, the literal ends at its zero byte, so two bytes are encoded and one
    // "=" pads them. The next line gives the length and gets all three bytes in.
    EXPECT_EQ(base64("\xff\xfe\x00"), "//4=");
    EXPECT_EQ(base64(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(Encoding, JsonTexts) {
    EXPECT_EQ(jsonText("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(jsonText("tab\there\nnl"), R"("tab\there\nnl")");
    EXPECT_EQ(jsonText(std::string("\x01", 1)), R"("\u0001")");
    EXPECT_EQ(jsonText("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
    // A name that is no UTF-8 keeps every byte.
    EXPECT_EQ(jsonText("caf\xe9"), R"({"bytes":"Y2Fm6Q=="})");
}

// CSV quotes a field only for a comma, quote, line feed or carriage return, and doubles the quotes
// inside. TSV never quotes: it writes tab, line feed and carriage return as backslash escapes, and
// doubles the backslash so that a real one cannot be read as an escape.
TEST(Encoding, SeparatedFields) {
    struct Case {
        const char* text;
        const char* csv;
        const char* tsv;
    } cases[] = {
        {"plain", "plain", "plain"},
        {"a,b", "\"a,b\"", "a,b"},
        {"say \"hi\"", "\"say \"\"hi\"\"\"", "say \"hi\""},
        {"two\nlines", "\"two\nlines\"", "two\\nlines"},
        {"tab\there", "tab\there", "tab\\there"},
        {"back\\slash", "back\\slash", "back\\\\slash"},
        {"cr\r", "\"cr\r\"", "cr\\r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(csvField(c.text), c.csv) << c.text;
        EXPECT_EQ(tsvField(c.text), c.tsv) << c.text;
    }
}

// A new writer for each call, so every result starts with the header where the format has one;
// path and JSON output have none.
std::string written(OutputFormat f, const TFoundFileRec& r, const LineInfo* line = nullptr) {
    std::ostringstream out;
    ListWriter w(f, out);
    w.writeHeader();
    w.writeRecord(r, line);
    return out.str();
}

TEST(ListWriter, EachFormat) {
    const TFoundFileRec r = record(kEntryFile, "/d/", "a,b.txt", 1234567);
    EXPECT_EQ(written(OutputFormat::Path, r), "/d/a,b.txt\n");
    EXPECT_EQ(written(OutputFormat::Tsv, r),
              "File\tFolder\tSize\tModified\tAttributes\na,b.txt\t/d/\t1234567\t2024-03-01T09:30:05\ta---\n");
    // CSV lines end in CR LF, those of the other formats in a line feed alone.
    EXPECT_EQ(written(OutputFormat::Csv, r),
              "File,Folder,Size,Modified,Attributes\r\n\"a,b.txt\",/d/,1234567,2024-03-01T09:30:05,a---\r\n");
    EXPECT_EQ(written(OutputFormat::Json, r),
              R"({"kind":"file","path":"/d/a,b.txt","name":"a,b.txt","folder":"/d/","size":1234567,)"
              R"("modified":"2024-03-01T09:30:05","attributes":"a---","group":null,"archive_entry":null})"
              "\n");
}

TEST(ListWriter, JsonOfArchiveEntryGroupAndBadBytes) {
    TFoundFileRec r = record(kEntryArchive, "/d/", "p\xe9.zip", 7, "in/x.txt");
    // A record whose groupNo is left alone gives "group":null, as in the test above.
    r.groupNo = 3;
    const std::string j = written(OutputFormat::Json, r);
    EXPECT_NE(j.find(R"("kind":"archive-entry")"), std::string::npos) << j;
    EXPECT_NE(j.find(R"("archive_entry":"in/x.txt")"), std::string::npos) << j;
    EXPECT_NE(j.find(R"("name":{"bytes":")" + base64("p\xe9.zip") + "\"}"), std::string::npos) << j;
    EXPECT_NE(j.find(R"("group":3)"), std::string::npos) << j;
}

TEST(ListWriter, PathsLongerThanTheirFieldsAreWrittenWhole) {
    // The folder has 1 + 300 + 1 + 4000 + 1 = 4303 bytes, more than the 4096 of PATH_MAX on Linux,
    // so a path cut to a buffer of that size would fail here.
    const std::string folder = "/" + std::string(300, 'f') + "/" + std::string(4000, 'g') + "/";
    const std::string name = std::string(250, 'n') + ".txt";
    const std::string inner = std::string(280, 'i') + "/entry.txt";
    const TFoundFileRec file = record(kEntryFile, folder, name, 1);
    const TFoundFileRec entry = record(kEntryArchive, folder, name, 1, inner);
    for (const OutputFormat f : {OutputFormat::Path, OutputFormat::Tsv, OutputFormat::Csv, OutputFormat::Json}) {
        SCOPED_TRACE(static_cast<int>(f));
        // Only the path format joins folder and name; the others write them as separate fields, so
        // each is looked for by itself.
        EXPECT_NE(written(f, file).find(f == OutputFormat::Path ? folder + name : name), std::string::npos);
        EXPECT_NE(written(f, file).find(folder), std::string::npos);
    }
    EXPECT_EQ(written(OutputFormat::Path, entry), folder + name + "::" + inner + "\n");
    EXPECT_NE(written(OutputFormat::Json, entry).find(R"("archive_entry":")" + inner + "\""), std::string::npos);
}

TEST(ListWriter, TextLines) {
    const TFoundFileRec r = record(kEntryTextLine, "/d/", "f.txt", 10);
    const LineInfo line{12, "needle, here"};
    // With a line given, the path format writes nothing, not even a line end, and CSV writes only
    // the line's text under the usual header.
    EXPECT_EQ(written(OutputFormat::Path, r, &line), "");
    EXPECT_EQ(written(OutputFormat::Csv, r, &line),
              "File,Folder,Size,Modified,Attributes\r\n\"needle, here\"\r\n");
    const std::string j = written(OutputFormat::Json, r, &line);
    EXPECT_NE(j.find(R"("kind":"line")"), std::string::npos) << j;
    // The closing brace is part of the search, which pins line and text as the last members of the
    // object.
    EXPECT_NE(j.find(R"("line":12,"text":"needle, here"})"), std::string::npos) << j;
}

TEST(ListWriter, FormatNames) {
    EXPECT_EQ(parseFormat("path"), OutputFormat::Path);
    EXPECT_EQ(parseFormat("tsv"), OutputFormat::Tsv);
    EXPECT_EQ(parseFormat("csv"), OutputFormat::Csv);
    EXPECT_EQ(parseFormat("json"), OutputFormat::Json);
    // Format names are matched by exact case, and an unknown or empty one gives no format at all.
    EXPECT_FALSE(parseFormat("JSON"));
    EXPECT_FALSE(parseFormat(""));
}

}  // namespace
}  // namespace pgr::cli
