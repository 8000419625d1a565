/*
 * Checks how documents are turned into plain text: names are mapped to converter kinds, filter
 * libraries are loaded, and whole conversions run through a helper process. Most conversion tests
 * build a Conversion, which writes the document into one folder and has the text written into
 * another, then compare the result, the reported path and the folder's listing. setupFor picks a
 * folder of small test filters that succeed or misbehave in a chosen way, while the PDF tests use
 * the program's own filters. A result of noFilter means the means of converting are absent, and
 * failed means that a conversion was refused or broke off.
 */
#include "core/text/doc_filter.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>

#include "core/platform/paths.h"
#include "core/text/matcher.h"
#include "pdf_fixture.h"
#include "program_filters.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using test::programFilters;

// Returns a set so that comparisons don't depend on the order in which readdir lists entries. A
// folder that can't be opened gives the empty set, just as an empty folder does.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        ::closedir(d);
    }
    return names;
}

// The variant is a folder name below the test filter root, and the slash at the end belongs to
// filterFolder. A test with a hanging filter passes its own time limit; the others keep 30
// seconds.
TFilterSetup setupFor(const std::string& variant, int timeLimitMs = 30000) {
    TFilterSetup s;
    s.filterFolder = std::string(PGR_TEST_FILTER_ROOT) + variant + "/";
    s.helperPath = PGR_FILTER_HOST;
    s.timeLimitMs = timeLimitMs;
    return s;
}

// The kind that converterKindOf gives for ".rtf". The test filters loaded here are named
// RTF2TXT.so to fit it.
constexpr int rtf = 1;

// A document, a separate temporary folder for the text, and the converter.
struct Conversion {
    // Keeping the source out of temp lets a test list temp and see just what the conversion left
    // there.
    test::TempDir docs, temp;
    std::string source;
    // A value no conversion would report, so a test can tell a path that was cleared on failure
    // from one that was never touched.
    std::string textPath = "unchanged";

    explicit Conversion(const std::string& content, const std::string& name = "report.rtf") {
        docs.writeFile(name, content);
        source = docs.at(name);
    }
    // The kind is passed in and not taken from the file name, so a test can ask for a kind that
    // doesn't fit the document. Without a stop flag, nothing but the filter's end or the time
    // limit finishes the run.
    ConvertResult run(const TFilterSetup& setup, int kind = rtf, const std::atomic<bool>* stop = nullptr) {
        return TDocConverter(setup).convertToText(kind, source, temp.path(), textPath, stop);
    }
};

// The extension is what follows the last dot of the last path component, compared whole and
// without regard to case. So ".pdf" counts as a PDF, while "/x.pdf/file", "report.pdf.gz" and
// "n.docxx" have no kind.
TEST(DocFilterNames, KindsFromExtensions) {
    const struct {
        const char* name;
        int kind;
    } cases[] = {
        {"a.pdf", 0}, {"/x/A.PDF", 0}, {"b.Rtf", 1},          {"c.doc", 2},        {"d.ppt", 3},
        {"e.XLS", 4}, {"f.docx", 5},   {"pdf", -1},           {"/x.pdf/file", -1}, {"g.txt", -1},
        {".pdf", 0},  {"h.", -1},      {"report.pdf.gz", -1}, {"i.XLSM", 5},       {"j.ppsx", 5},
        {"k.ODT", 6}, {"l.fods", 6},   {"m.epub", 7},         {"n.docxx", -1},     {"o.odtx", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(converterKindOf(c.name), c.kind) << c.name;
    EXPECT_EQ(filterLibraryName(0), "PDF2TXT");
    EXPECT_EQ(filterLibraryName(1), "RTF2TXT");
    EXPECT_EQ(filterLibraryName(2), "DOCDLL");
    EXPECT_EQ(filterLibraryName(3), "PPTDLL");
    EXPECT_EQ(filterLibraryName(4), "XLSDLL");
    EXPECT_EQ(filterLibraryName(5), "OOXML2TXT");
    EXPECT_EQ(filterLibraryName(6), "ODF2TXT");
    EXPECT_EQ(filterLibraryName(7), "EPUB2TXT");
    // Kinds outside 0 to 7 have the empty name, which covers the -1 that converterKindOf gives for
    // an unknown extension.
    EXPECT_EQ(filterLibraryName(8), "");
    EXPECT_EQ(filterLibraryName(-1), "");
}

// Just the last extension is replaced, so "a.b.PDF" becomes "a.b.txt". A dot in a folder name
// isn't taken for one, and a missing slash after the temporary folder is added.
TEST(DocFilterNames, TextPathInTemporaryFolder) {
    EXPECT_EQ(convertedTextPath("/any/folder/report.doc", "/t/"), "/t/report.txt");
    EXPECT_EQ(convertedTextPath("/any/folder/report.doc", "/t"), "/t/report.txt");
    EXPECT_EQ(convertedTextPath("a.b.PDF", "/t/"), "/t/a.b.txt");
    EXPECT_EQ(convertedTextPath("/d.x/noext", "/t/"), "/t/noext.txt");
}

TEST(FilterLibrary, LoadsOnlyAbsolutePathsOfCompleteFilters) {
    std::string why;
    EXPECT_EQ(TFilterLibrary::load("RTF2TXT.so", &why), nullptr);
    EXPECT_NE(why.find("absolute"), std::string::npos);
    EXPECT_EQ(TFilterLibrary::load(std::string(PGR_TEST_FILTER_ROOT) + "none/RTF2TXT.so", &why), nullptr);
    EXPECT_EQ(TFilterLibrary::load(std::string(PGR_TEST_FILTER_ROOT) + "incomplete/RTF2TXT.so", &why),
              nullptr);
    EXPECT_NE(why.find("missing"), std::string::npos) << why;

    // This filter lists RTF and TXT in upper case. The name's extension is raised to upper case
    // before the comparison, so "x.rtf" and "x.RTF" both match, but a list in lower case can't.
    const auto upper = TFilterLibrary::load(std::string(PGR_TEST_FILTER_ROOT) + "upper/RTF2TXT.so", &why);
    ASSERT_NE(upper, nullptr) << why;
    EXPECT_TRUE(upper->acceptsName("/a/b/x.rtf"));
    EXPECT_TRUE(upper->acceptsName("x.RTF"));
    EXPECT_TRUE(upper->acceptsName("x.txt"));
    EXPECT_FALSE(upper->acceptsName("x.doc"));
    EXPECT_FALSE(upper->acceptsName("rtf"));
    EXPECT_FALSE(upper->acceptsName("x.rtfx"));

    const auto lower = TFilterLibrary::load(std::string(PGR_TEST_FILTER_ROOT) + "lower/RTF2TXT.so", &why);
    ASSERT_NE(lower, nullptr) << why;
    EXPECT_FALSE(lower->acceptsName("x.rtf")) << "an extension listed in lower case matches nothing";
}

TEST(DocConverter, DefaultSetupLooksNextToTheExecutable) {
    const TFilterSetup s = defaultFilterSetup();
    const std::string folder = programFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(s.filterFolder, folder + "filters/");
    EXPECT_EQ(s.helperPath, folder + "pgr-filter-host");
    EXPECT_EQ(s.timeLimitMs, 30000);
}

TEST(DocConverter, FindsOnlyTheLibrariesThatExist) {
    const TDocConverter upper(setupFor("upper"));
    EXPECT_TRUE(upper.hasFilter(rtf));
    for (int k : {-1, 0, 2, 3, 4, 5}) EXPECT_FALSE(upper.hasFilter(k)) << k;

    TFilterSetup relative = setupFor("upper");
    relative.filterFolder = "tests/filters/upper/";
    EXPECT_FALSE(TDocConverter(relative).hasFilter(rtf)) << "a relative filter folder is never used";
}

TEST(DocConverter, ConvertsThroughTheHelperInPieces) {
    // Several pieces of the filter and more than one 65,536-byte read.
    std::string content;
    // The loop ends at 200,000 bytes or a little more, which is above three full reads (3 * 65,536
    // = 196,608). The line numbers make a lost, repeated or swapped piece show up.
    for (int i = 0; content.size() < 200000; ++i) content += "line " + std::to_string(i) + " of text\n";
    Conversion c(content);
    ASSERT_EQ(c.run(setupFor("upper")), ConvertResult::converted);
    EXPECT_EQ(c.textPath, c.temp.at("report.txt"));
    std::string upper = content;
    // Repeats what the "upper" filter does to its input: ASCII letters move down by 32, as 'a'
    // (97) to 'A' (65), and other bytes stay.
    for (char& ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    EXPECT_EQ(c.temp.readFile("report.txt"), upper);
    EXPECT_EQ(namesIn(c.temp.path()), std::set<std::string>{"report.txt"}) << "no temporary file left";
    EXPECT_EQ(c.docs.readFile("report.rtf"), content) << "the document is only read";
}

TEST(DocConverter, ReplacesAnOlderTextFile) {
    Conversion c("new words");
    // The old text must be the longer one: if the file were overwritten without being cut, its
    // tail would follow "NEW WORDS".
    c.temp.writeFile("report.txt", "old text that is longer than the new one");
    ASSERT_EQ(c.run(setupFor("upper")), ConvertResult::converted);
    EXPECT_EQ(c.temp.readFile("report.txt"), "NEW WORDS");
}

TEST(DocConverter, EmptyDocumentIsNotConverted) {
    // No text at all is no conversion: the document is then searched raw.
    Conversion c("");
    EXPECT_EQ(c.run(setupFor("upper")), ConvertResult::failed);
    EXPECT_EQ(c.textPath, "");
    EXPECT_TRUE(namesIn(c.temp.path()).empty());
}

// Every way a conversion can fail leaves no text file and no temporary file,
// and an existing file of the text's name is kept as it was.
TEST(DocConverter, FailuresLeaveNoTextFile) {
    const std::string longDoc(5000, 'x');  // more than one piece, so the faults strike part-way
    struct Case {
        const char* name;
        TFilterSetup setup;
        int kind;
        ConvertResult want;
    };
    TFilterSetup noHelper = setupFor("upper");
    noHelper.helperPath = "/nonexistent/pgr-filter-host";
    // A missing helper, library or folder gives noFilter. Once a library is there, failed is
    // expected, even for "lower", whose extension list doesn't accept report.rtf. The 300 ms limit
    // is what ends the hanging filter.
    const Case cases[] = {
        {"FailsPartWay", setupFor("fail"), rtf, ConvertResult::failed},
        {"Crashes", setupFor("crash"), rtf, ConvertResult::failed},
        {"Hangs", setupFor("hang", 300), rtf, ConvertResult::failed},
        {"ListsLowerCase", setupFor("lower"), rtf, ConvertResult::failed},
        {"NoHelper", noHelper, rtf, ConvertResult::noFilter},
        {"NoLibraryOfKind", setupFor("upper"), 0, ConvertResult::noFilter},
        {"NoFilterFolder", setupFor("none"), rtf, ConvertResult::noFilter},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conversion c(longDoc);
        // An unrelated file shows that cleaning up removes the conversion's own files and not the
        // folder's other contents.
        c.temp.writeFile("keep.txt", "x");
        EXPECT_EQ(c.run(k.setup, k.kind), k.want);
        EXPECT_EQ(c.textPath, "");
        EXPECT_EQ(namesIn(c.temp.path()), std::set<std::string>{"keep.txt"});
    }
    {
        Conversion c(longDoc);
        // report.txt is the very path this conversion would write to, so the old file may be
        // replaced only after the filter has succeeded.
        c.temp.writeFile("report.txt", "earlier");
        EXPECT_EQ(c.run(setupFor("fail")), ConvertResult::failed);
        EXPECT_EQ(c.temp.readFile("report.txt"), "earlier");
    }
}

TEST(DocConverter, MissingSourceOrTempFolderFails) {
    Conversion c("text");
    std::string out = "x";
    const TDocConverter conv(setupFor("upper"));
    EXPECT_EQ(conv.convertToText(rtf, c.docs.at("gone.rtf"), c.temp.path(), out), ConvertResult::failed);
    EXPECT_EQ(out, "");
    EXPECT_EQ(conv.convertToText(rtf, c.source, c.temp.at("no/such/folder/"), out), ConvertResult::failed);
    EXPECT_EQ(conv.convertToText(rtf, c.docs.path(), c.temp.path(), out), ConvertResult::failed)
        << "a folder";
    EXPECT_TRUE(namesIn(c.temp.path()).empty());
}

TEST(DocConverter, StopEndsARunningConversion) {
    Conversion c(std::string(5000, 'x'));
    // The flag is already set when the conversion starts. With a limit of 600,000 ms, ten minutes,
    // the time limit can't be what ends the test promptly.
    std::atomic<bool> stop{true};
    EXPECT_EQ(c.run(setupFor("hang", 600000), rtf, &stop), ConvertResult::failed);
    EXPECT_TRUE(namesIn(c.temp.path()).empty());
}

TEST(DocConverter, CallbacksReportTheDocument) {
    const std::string name = "r\xc3\xa9sum\xff.rtf";  // UTF-8 and one byte that is not
    Conversion c("Hello", name);
    ASSERT_EQ(c.run(setupFor("names")), ConvertResult::converted);
    // The filter is shown "?" for the byte that isn't UTF-8, yet the text file keeps the original
    // bytes in its name.
    const std::string shown = "r\xc3\xa9sum?.rtf";
    const std::string fullName = c.docs.path() + shown;
    // The ten characters are r, é, s, u, m, ?, ., r, t and f. In UTF-8 the name takes eleven
    // bytes, so a length counted in bytes would be one too high.
    const int len = static_cast<int>(c.docs.path().size()) + 10;  // é is one wide character
    EXPECT_EQ(
        c.temp.readFile("r\xc3\xa9sum\xff.txt"),
        "name=" + fullName + "\nvalue=-2\nsize=5/0\nend=5/0\nfirst=H\ncut=" + std::to_string(len) + ":3\n");
}

TEST(PdfFilter, PdfIsFoundByItsText) {
    Conversion c(test::makePdf("Quarterly zebra report"), "Minutes.PDF");
    // The word must not stand readable in the raw PDF, or finding it later would prove nothing
    // about the conversion.
    ASSERT_EQ(c.docs.readFile("Minutes.PDF").find("zebra"), std::string::npos);
    ASSERT_TRUE(TDocConverter(programFilters()).hasFilter(0));
    ASSERT_EQ(c.run(programFilters(), converterKindOf(c.source)), ConvertResult::converted);
    EXPECT_EQ(c.textPath, c.temp.at("Minutes.txt"));
    TFileSearch f;
    f.setPattern("zebra REPORT");
    ASSERT_TRUE(f.Open(c.textPath));
    EXPECT_GE(f.FindFirst(), 0) << c.temp.readFile("Minutes.txt");
}

// A long document is converted on several threads; its pages' texts still
// come out whole, in page order, one line feed after each.
TEST(PdfFilter, PagesComeOutInOrder) {
    for (int count : {1, 7, 8, 9, 33, 120}) {
        std::vector<std::string> pages;
        std::string want;
        for (int i = 0; i < count; ++i) {
            // Each page names its own number and the page count, so a missing or misplaced page
            // changes the text.
            pages.push_back("page " + std::to_string(i) + " of " + std::to_string(count));
            want += pages.back() + "\n";
        }
        Conversion c(test::makePdfPages(pages), "Long.pdf");
        ASSERT_EQ(c.run(programFilters(), 0), ConvertResult::converted) << count;
        std::string got = c.temp.readFile("Long.txt");
        // The text of a page may end in a line feed and a form feed of its own.
        std::string squeezed;
        // Drops form feeds and shortens each run of line feeds to one. "page 0 of 7\n\f\n" becomes
        // "page 0 of 7\n": the form feed is skipped, and the second line feed then follows one
        // already kept.
        for (char ch : got)
            if (ch != '\f' && (ch != '\n' || squeezed.empty() || squeezed.back() != '\n')) squeezed += ch;
        EXPECT_EQ(squeezed, want) << count;
    }
}

TEST(PdfFilter, WithoutTheFilterThereIsNoConversion) {
    Conversion c(test::makePdf("Quarterly zebra report"), "Minutes.pdf");
    EXPECT_EQ(c.run(setupFor("upper"), 0), ConvertResult::noFilter);
    EXPECT_EQ(c.textPath, "");
    EXPECT_TRUE(namesIn(c.temp.path()).empty());
}

TEST(PdfFilter, BrokenPdfFails) {
    // The first line is a proper PDF header, so the failure has to come from reading the body.
    Conversion c("%PDF-1.4\nthis is not really a document\n", "broken.pdf");
    EXPECT_EQ(c.run(programFilters(), 0), ConvertResult::failed);
    EXPECT_TRUE(namesIn(c.temp.path()).empty());
}

}  // namespace
}  // namespace pgr
