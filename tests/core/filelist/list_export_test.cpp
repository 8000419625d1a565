/*
 * Checks how rows of a found-files list turn into text, first cell by cell and then as whole files
 * on disk. Small builders make the records and a text format with a fixed date and fixed
 * separators, so the file tests don't depend on locale settings. Those tests fill a store, have it
 * written into a temporary directory, read the file back and split it at CR LF, parsing CSV fields
 * where quoting matters. The fault hook is state outside the fixture, so the test that sets it
 * also clears it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include "core/base/whole_names.h"
#include "core/filelist/list_export.h"
#include "core/filelist/list_texts.h"
#include "core/platform/datetime.h"
#include "core/platform/file.h"
#include "core/platform/text.h"
#include "core/base/archive_handoff.h"
#include "core/store/vlm.h"
#include "temp_dir.h"

namespace pgr {
namespace {

// The name comes before the folder here, while setFoundNames takes the folder first. Both are
// strings, so swapping them compiles without a warning.
TFoundFileRec makeRec(std::uint8_t kind, std::string_view name, std::string_view folder, std::int64_t size,
                      std::uint32_t attr = 0x20, std::int32_t group = -1) {
    TFoundFileRec r = blankFoundRec();
    r.entryKind = kind;
    setFoundNames(r, folder, name);
    r.size = size;
    r.attributes = attr;
    r.groupNo = group;
    r.modified = 45000.5;
    return r;
}

// The archive's own file name goes into the record's name, and the path inside the archive goes
// into the raw archiveEntry block. That block is plain bytes, so the entry is built as a
// TArchiveEntryRec and copied in with memcpy.
TFoundFileRec archiveRec(std::string_view inner, std::string_view archive, std::string_view folder) {
    TFoundFileRec r = makeRec(kEntryArchive, archive, folder, 10);
    TArchiveEntryRec b{};
    setShortString(b.entryPath, 255, inner);
    std::memcpy(r.archiveEntry, &b, archiveEntryBlockSize);
    r.inArchive = 1;
    return r;
}

// The first separator groups thousands and the second marks decimals: 1234567 becomes "1,234,567"
// and 123456 becomes "120.6 KB". The date function ignores its argument, so every row shows the
// same time whatever its modified value is.
ListTextFormat fixedFormat(bool shortSizes) {
    ListTextFormat f;
    f.shortSizes = shortSizes;
    f.seps = NumberSeparators{",", "."};
    f.dateText = [](double) { return std::string("01/02/2023 12:00:00"); };
    return f;
}

// Splits one CSV line by RFC 4180 (no line breaks inside fields in these tests).
std::vector<std::string> parseCsv(const std::string& line) {
    // Starts with one empty field, so an empty line yields one field and n separators always yield
    // n + 1.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // A doubled quote inside a quoted field stands for one quote. The extra ++i skips its
            // second half, which would otherwise be taken for the closing quote: "a ""q""" parses
            // to a "q".
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                out.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                out.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// Returns the lines without their CR LF. An empty line between two others is kept as an empty
// string, which the group-break test relies on, while the final CR LF adds no extra entry. A tail
// without CR LF fails the test and is dropped.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto e = text.find("\r\n", pos);
        EXPECT_NE(e, std::string::npos) << "every line ends with CR LF";
        if (e == std::string::npos) break;
        out.push_back(text.substr(pos, e - pos));
        pos = e + 2;
    }
    return out;
}

TEST(ListTexts, ColumnTextsPerEntryKind) {
    struct Case {
        const char* what;
        TFoundFileRec rec;
        std::string name, folder, attr;
    };
    // The attribute text has four fixed places, a, s, r and h, with "-" for an unset one. 0x21 is
    // 0x20 (a) plus 0x01 (r), giving "a-r-"; 0x06 is 0x04 (s) plus 0x02 (h), giving "-s-h". The
    // folder bit 0x10 has no letter. An archive entry shows just the last part of its inner path,
    // so "docs/readme.txt" appears as "readme.txt*(pack.zip)".
    const Case cases[] = {
        {"file", makeRec(kEntryFile, "a.txt", "/d/", 1, 0x21), "a.txt", "/d/", "a-r-"},
        {"archive entry", archiveRec("docs/readme.txt", "pack.zip", "/a/"), "readme.txt*(pack.zip)", "/a/",
         "a---"},
        {"archive entry at top", archiveRec("top.txt", "x.7z", "/a/"), "top.txt*(x.7z)", "/a/", "a---"},
        {"folder", makeRec(kEntryFolder, "", "/d/sub/", 0, 0x10), "*Folder*", "/d/sub/", "----"},
        {"hidden system", makeRec(kEntryFile, ".dev", "/d/", 0, 0x06), ".dev", "/d/", "-s-h"},
        {"deleted", makeRec(kEntryDeleted, "gone", "/d/", 0, 0), "gone", "/d/", "----"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nameText(c.rec), c.name) << c.what;
        EXPECT_EQ(folderText(c.rec), c.folder) << c.what;
        EXPECT_EQ(attrText(c.rec.attributes), c.attr) << c.what;
    }
    // The tooltip says in words what the letters mean.
    EXPECT_EQ(attrMeaning(0x21), "a: a regular file\nr: read-only, the owner cannot write it");
    EXPECT_EQ(attrMeaning(0x06), "s: neither a regular file nor a folder\nh: hidden, the name starts with \".\"");
    // A folder is neither "a" nor "s", so there is no letter to explain and the text stays empty.
    EXPECT_EQ(attrMeaning(0x10), "");
}

// Lists saved for programs: exact bytes without separators, ISO 8601 times,
// an archive entry as the path a program can open.
TEST(ListTexts, MachineReadableCells) {
    const ListTextFormat f = machineReadableFormat();
    ListRow row;
    row.rec = archiveRec("docs/readme.txt", "pack.zip", "/a/");
    row.rec.size = 1234567;
    row.rec.modified = makeDayCount(2026, 3, 1, 14, 5, 9);
    const auto cells = rowCells(row, f);
    // Unlike nameText, this cell keeps the whole inner path, because "readme.txt" alone would not
    // tell a program where in the archive to look.
    EXPECT_EQ(cells[0], "pack.zip::docs/readme.txt");
    EXPECT_EQ(cells[1], "/a/");
    EXPECT_EQ(cells[2], "1234567");
    EXPECT_EQ(cells[3], "2026-03-01T14:05:09");
    row.rec = makeRec(kEntryFile, "a.txt", "/d/", 1234567, 0x20);
    EXPECT_EQ(rowCells(row, f)[0], "a.txt");
}

TEST(ListTexts, SizesFollowTheOptionAndTheGivenSeparators) {
    ListTextFormat f;
    f.seps = NumberSeparators{".", ","};
    struct Case {
        bool shortSizes;
        std::int64_t size;
        const char* text;
    };
    // The unit changes at 10240 bytes and again at 1024000. 1023999 / 1024 is just under 1000 and
    // rounds to "1000,0 KB", while one byte more gives 0.98 MB, shown as " 1,0 MB" with a leading
    // blank. The last two rows show exact sizes grouped by the given separator.
    const Case cases[] = {
        {true, 1, "1 byte"},
        {true, 10239, "10239 bytes"},
        {true, 10240, "10,0 KB"},
        {true, 1023999, "1000,0 KB"},
        {true, 1024000, " 1,0 MB"},
        {false, 1234567, "1.234.567"},
        {false, 0, "0"},
    };
    for (const auto& c : cases) {
        f.shortSizes = c.shortSizes;
        EXPECT_EQ(sizeText(c.size, f), c.text) << c.size;
    }
}

// NaN and a day count far beyond the calendar both give an empty text instead of an error. A count
// without a day fraction is exactly midnight and shows the date alone.
TEST(ListTexts, DefaultDateLeavesOutMidnightAndRefusesNonDates) {
    EXPECT_EQ(defaultDateText(std::nan("")), "");
    EXPECT_EQ(defaultDateText(1e12), "");
    // In the C locale "%x %X" reads mm/dd/yy hh:mm:ss.
    EXPECT_EQ(defaultDateText(makeDayCount(2023, 2, 1)), "02/01/23");
    EXPECT_EQ(defaultDateText(makeDayCount(2023, 2, 1, 13, 5, 9)), "02/01/23 13:05:09");
}

class ListFileTest : public ::testing::Test {
  protected:
    // ASSERT_TRUE returns from fill only, not from the calling test, so a failed add is recorded
    // as a failure but the test body goes on.
    void fill(std::initializer_list<TFoundFileRec> recs) {
        for (const auto& r : recs) ASSERT_TRUE(list->addItem(&r));
    }
    // Must be declared before list: the store's initializer uses dir.path(), and members are
    // destroyed in reverse order, so the directory outlives the store.
    test::TempDir dir;
    std::unique_ptr<TVLM> list = std::make_unique<TVLM>(4, kFoundRecSize, dir.path());
};

// Six rows in groups 1, 2 and 3 give two empty lines, one at each change of number and none before
// the first group or after the last. Row "d" is a deleted entry, yet it is still written and does
// not split its group.
TEST_F(ListFileTest, DuplicateListHasOneEmptyLineBetweenGroups) {
    fill({makeRec(kEntryFile, "a", "/x/", 5, 0x20, 1), makeRec(kEntryFile, "b", "/y/", 5, 0x20, 1),
          makeRec(kEntryFile, "c", "/x/", 7, 0x20, 2), makeRec(kEntryDeleted, "d", "/y/", 7, 0x20, 2),
          makeRec(kEntryFile, "e", "/x/", 9, 0x20, 3), makeRec(kEntryFile, "f", "/y/", 9, 0x20, 3)});
    std::string err;
    ASSERT_TRUE(saveListText(dir.at("d.csv"), *list, FuncKind::Same, fixedFormat(true), ',', err)) << err;
    const auto l = lines(dir.readFile("d.csv"));
    const std::vector<std::string> want = {"File,Folder,Size,Modified,Attributes",
                                           "a,/x/,5 bytes,01/02/2023 12:00:00,a---",
                                           "b,/y/,5 bytes,01/02/2023 12:00:00,a---",
                                           "",
                                           "c,/x/,7 bytes,01/02/2023 12:00:00,a---",
                                           "d,/y/,7 bytes,01/02/2023 12:00:00,a---",
                                           "",
                                           "e,/x/,9 bytes,01/02/2023 12:00:00,a---",
                                           "f,/y/,9 bytes,01/02/2023 12:00:00,a---"};
    EXPECT_EQ(l, want);
}

// The two rows carry different group numbers, so the missing empty line comes from FuncKind::Find
// and not from the data.
TEST_F(ListFileTest, SearchFilesListHasNoGroupBreaks) {
    fill({makeRec(kEntryFile, "a", "/x/", 5, 0x20, 1), makeRec(kEntryFile, "b", "/y/", 5, 0x20, 2)});
    std::string err;
    ASSERT_TRUE(saveListText(dir.at("f.txt"), *list, FuncKind::Find, fixedFormat(true), '\t', err)) << err;
    const auto l = lines(dir.readFile("f.txt"));
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], "File\tFolder\tSize\tModified\tAttributes");
    EXPECT_EQ(l[2], "b\t/y/\t5 bytes\t01/02/2023 12:00:00\ta---");
}

// With exact sizes the number itself holds the separator, "1,234,567", so unquoted it would spread
// over three columns. Five parsed fields show that name, folder and size were all quoted
// correctly.
TEST_F(ListFileTest, CommaInNameAndSeparatorInSizeKeepTheColumns) {
    fill({makeRec(kEntryFile, "a, b \"q\".txt", "/x,y/", 1234567)});
    std::string err;
    ASSERT_TRUE(saveListText(dir.at("c.csv"), *list, FuncKind::Find, fixedFormat(false), ',', err)) << err;
    const auto l = lines(dir.readFile("c.csv"));
    ASSERT_EQ(l.size(), 2u);
    const auto fields = parseCsv(l[1]);
    ASSERT_EQ(fields.size(), 5u) << l[1];
    EXPECT_EQ(fields[0], "a, b \"q\".txt");
    EXPECT_EQ(fields[1], "/x,y/");
    EXPECT_EQ(fields[2], "1,234,567");

    ASSERT_TRUE(exportList(dir.at("g.csv"), *list, fixedFormat(false), ListExport::Csv, err)) << err;
    const auto g = lines(dir.readFile("g.csv"));
    ASSERT_EQ(g.size(), 2u);
    // exportList writes its own headings, with a leading blank in the first two and a shortened
    // last one, so they differ from those of saveListText.
    EXPECT_EQ(parseCsv(g[0]), (std::vector<std::string>{" File", " Folder", "Size", "Modified", "Attrib."}));
    EXPECT_EQ(parseCsv(g[1]).size(), 5u);
    EXPECT_EQ(parseCsv(g[1])[2], "1,234,567");
}

TEST_F(ListFileTest, TextSearchLinesStandAlone) {
    // Needs a store of its own, because a TFoundTextRec wraps a TFoundFileRec and adds the line
    // text, so it does not fit the fixture's record size.
    auto textList = std::make_unique<TVLM>(4, kFoundTextRecSize, dir.path());
    TFoundTextRec file = blankFoundTextRec();
    file.rec = makeRec(kEntryFile, "n.txt", "/t/", 20);
    // The copy keeps the file's name, folder and size, so the expected output shows that a text
    // line is written as its text alone.
    TFoundTextRec line = file;
    line.rec.entryKind = kEntryTextLine;
    setShortString(line.lineText, kLineTextCapacity, "12: hello, world");
    ASSERT_TRUE(textList->addItem(&file));
    ASSERT_TRUE(textList->addItem(&line));
    std::string err;
    ASSERT_TRUE(saveListText(dir.at("t.csv"), *textList, FuncKind::Text, fixedFormat(true), ',', err)) << err;
    const auto l = lines(dir.readFile("t.csv"));
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[1], "n.txt,/t/,20 bytes,01/02/2023 12:00:00,a---");
    EXPECT_EQ(l[2], "\"12: hello, world\"");
}

TEST(ListExportChoice, TheExtensionDecides) {
    struct Case {
        const char* name;
        std::optional<ListExport> want;
    };
    // Just the end of the file name counts, in any letter case. A dot in a folder name or an
    // earlier extension, as in "list.csv.bak", chooses nothing.
    const Case cases[] = {{"/a/list.html", ListExport::Html}, {"/a/LIST.HTML", ListExport::Html},
                          {"/a/list.csv", ListExport::Csv},   {"/a/list.Txt", ListExport::PlainText},
                          {"/a/list.htm", std::nullopt},      {"/a/list", std::nullopt},
                          {"/a.csv/list", std::nullopt},      {"/a/list.csv.bak", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(exportForFileName(c.name), c.want) << c.name;
}

TEST_F(ListFileTest, HtmlIsEscapedAndDeclaresUtf8) {
    fill({makeRec(kEntryFile, "<script>alert('x')</script>&.txt", "/ü/", 3)});
    std::string err;
    ASSERT_TRUE(exportList(dir.at("l.html"), *list, fixedFormat(true), ListExport::Html, err)) << err;
    const std::string html = dir.readFile("l.html");
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    // The ampersand has to be escaped before the other characters, or the "&" of "&lt;" would be
    // escaped a second time.
    EXPECT_NE(html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;.txt"), std::string::npos);
    EXPECT_NE(html.find("<td>/ü/</td>"), std::string::npos);
    EXPECT_NE(html.find("<th> File</th>"), std::string::npos);
}

TEST_F(ListFileTest, PlainTextColumnsAreAligned) {
    fill({makeRec(kEntryFile, "long-name.txt", "/ä/", 5), makeRec(kEntryFile, "b", "/folder/", 123456)});
    std::string err;
    ASSERT_TRUE(exportList(dir.at("p.txt"), *list, fixedFormat(true), ListExport::PlainText, err)) << err;
    const auto l = lines(dir.readFile("p.txt"));
    ASSERT_EQ(l.size(), 3u);
    // Size is right-aligned: every row's size ends where the header's does.
    const auto sizeEnd = l[0].find("Size") + 4;
    EXPECT_EQ(l[1].substr(0, 14), "long-name.txt ");
    // This row is pure ASCII, so bytes and columns agree: 123456 / 1024 is 120.56, shown as the
    // eight characters "120.6 KB".
    EXPECT_EQ(l[2].substr(sizeEnd - 8, 8), "120.6 KB");
    // The "ä" takes two bytes but one column, so everything after it sits one byte further on,
    // hence the + 1.
    EXPECT_EQ(l[1].substr(sizeEnd - 7 + 1, 7), "5 bytes") << "the umlaut counts as one character";
}

TEST_F(ListFileTest, FailedWriteLeavesTheOldFileAndSaysWhy) {
    fill({makeRec(kEntryFile, "a", "/x/", 5)});
    dir.writeFile("old.csv", "old contents");
    // Installed after old.csv is written, since that write would otherwise be open to the fault as
    // well.
    sys::setFaultHook(
        [](const char* call, std::size_t) { return std::strcmp(call, "write") == 0 ? ENOSPC : 0; });
    std::string err;
    const bool ok = saveListText(dir.at("old.csv"), *list, FuncKind::Find, fixedFormat(true), ',', err);
    // Cleared before the checks, so the fault covers just the save and not the later export.
    sys::setFaultHook(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("old.csv"), std::string::npos) << err;
    EXPECT_EQ(dir.readFile("old.csv"), "old contents");

    EXPECT_FALSE(exportList(dir.at("missing/l.html"), *list, fixedFormat(true), ListExport::Html, err));
    EXPECT_NE(err.find("missing/l.html"), std::string::npos) << err;
}

}  // namespace
}  // namespace pgr
