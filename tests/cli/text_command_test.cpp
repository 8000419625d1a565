// pelagrin-cli text: the built program run on fixture trees.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli_program.h"
#include "core/host/messages.h"
#include "temp_dir.h"

namespace pgr::test {
namespace {

using TextRun = CliResult;

// Runs the built program's text command on small trees of files and checks three things: the lines
// on standard output, the words on the error stream and the exit status. The fixture writes three
// text files, and run() puts the command name before the arguments. Tests that need archives,
// documents or binary files build them first, in memory or on disk, in temporary folders of their
// own. The status follows one scheme: 0 when something is found, 1 when nothing is, and 2 when the
// request is refused or nothing is found and part of the tree could not be searched. Most tests
// are tables of cases, each naming the arguments and the expected result.
class CliText : public ::testing::Test {
  protected:
    CliText() {
        makeProgramFolders(env_);
        tree.writeFile("a.txt", "Hello World\nline two\nhello again\n");
        tree.writeFile("b.txt", "nothing here\n");
        std::string ten;
        for (int i = 1; i <= 12; ++i) ten += (i == 10 ? "the cat sat" : "line " + std::to_string(i)) + "\n";
        tree.writeFile("sub/c.txt", ten);
    }

    // The text command with its arguments.
    TextRun run(std::vector<std::string> args) {
        // The command name must come first. The arguments are taken by value, so the caller's
        // vector is left as it was.
        args.insert(args.begin(), "text");
        return runProgram(env_, std::move(args));
    }

    // With no argument this is the folder to search. RegularExpressions also appends file names
    // straight to it, so the empty name must give a path that ends in a slash.
    std::string t(const std::string& rel = "") const { return tree.at(rel); }

    // The program's own folders stay outside the searched tree, so nothing the program writes
    // there can turn up as a hit.
    TempDir env_, tree;
};

// Without --lines each path comes out once, though "hello" folded is on two lines of a.txt. With
// --case only "hello again" matches. "ell" sits inside a longer word, so --words finds nothing.
// The hex digits spell "Hello" and match those exact bytes. In the last case a.txt does contain
// "line" but -x leaves it out, and b.txt lacks the word.
TEST_F(CliText, FilesWithHitsOncePerFile) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Relative to the tree and written in sorted order, since only the program's output is
        // sorted before the comparison.
        std::vector<std::string> files;
    } cases[] = {
        {"folded", {"hello"}, {"a.txt"}},
        {"match case", {"--case", "hello"}, {"a.txt"}},
        {"match case none", {"--case", "HELLO"}, {}},
        {"fast", {"--fast", "cat"}, {"sub/c.txt"}},
        {"whole words", {"--words", "ell"}, {}},
        {"hex", {"--hex", "48656C6C6F"}, {"a.txt"}},
        {"hex lower-case digits", {"--hex", "48656c6c6f"}, {"a.txt"}},
        {"extended request", {"-i", "*.txt", "-x", "a*", "line"}, {"sub/c.txt"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(t());
        const TextRun r = run(args);
        std::vector<std::string> want;
        for (const auto& f : c.files) want.push_back(t(f));
        std::vector<std::string> got = r.lines();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << c.name << "\n" << r.err;
        // Finding nothing is status 1, not an error, as with grep.
        EXPECT_EQ(r.status, c.files.empty() ? 1 : 0) << c.name;
    }
}

// Each line is path, number with -n, then text, joined by colons. The output is compared unsorted,
// so the order of lines within a file is checked too.
TEST_F(CliText, LinesAsGrepWritesThem) {
    TextRun r = run({"--lines", "-n", "hello", t()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.lines(),
              (std::vector<std::string>{t("a.txt") + ":1:Hello World", t("a.txt") + ":3:hello again"}));
    r = run({"--lines", "-n", "-B", "2", "-A", "1", "cat", t("sub")});
    EXPECT_EQ(r.lines(),
              (std::vector<std::string>{t("sub/c.txt") + ":8:line 8", t("sub/c.txt") + ":9:line 9",
                                        t("sub/c.txt") + ":10:the cat sat", t("sub/c.txt") + ":11:line 11"}));
    r = run({"--lines", "--first", "hello", t()});
    EXPECT_EQ(r.lines(), (std::vector<std::string>{t("a.txt") + ":Hello World"}));
}

TEST_F(CliText, NothingFound) {
    const TextRun r = run({"zebra", t()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The notice goes to the error stream, which keeps standard output empty for a program reading
    // it.
    EXPECT_NE(r.err.find(messageText(Msg::NoTextFound)), std::string::npos) << r.err;
}

// A gzip file whose header is sound but whose data break off halfway.
void writeCutGzip(const std::string& path) {
    std::string data;
    // A fixed start value gives the same bytes on each run, and the unsigned arithmetic wraps
    // around by definition.
    std::uint32_t x = 7;
    // 2 MiB of letters before compression.
    while (data.size() < (2u << 20)) {
        x = x * 1103515245u + 12345u;
        // The higher bits are used because the low bits of such a generator repeat after a short
        // period. Irregular letters also keep the compressed file large, where repeated text would
        // shrink to a few kilobytes.
        data += static_cast<char>('a' + (x >> 16) % 26);
    }
    gzFile f = gzopen(path.c_str(), "wb");
    // A fatal assertion returns from this helper only, not from the test that called it.
    ASSERT_NE(f, nullptr);
    gzwrite(f, data.data(), static_cast<unsigned>(data.size()));
    // Closing writes out what zlib still holds, so it must come before the size is taken.
    gzclose(f);
    // The first half keeps the gzip header, so the file opens as an archive and the failure comes
    // only while its data are read.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
}

TEST_F(CliText, ArchiveEntriesThatCannotBeReadAreCounted) {
    // A folder of its own, so that the cut archive is at first the only thing to search.
    TempDir only;
    writeCutGzip(only.at("notes.txt.gz"));
    const TextRun none = run({"needle", only.at("")});
    // Status 2 rather than 1: with an entry unread, the program cannot say that the text is
    // absent.
    EXPECT_EQ(none.status, 2) << none.err;
    EXPECT_NE(none.err.find(messageText(Msg::NoTextFound)), std::string::npos) << none.err;
    EXPECT_NE(none.err.find("1 archive entry could not be read."), std::string::npos) << none.err;
    // With something found the run succeeds, and still says so.
    only.writeFile("found.txt", "a needle\n");
    const TextRun some = run({"needle", only.at("")});
    EXPECT_EQ(some.status, 0) << some.err;
    EXPECT_EQ(some.lines(), std::vector<std::string>{only.at("found.txt")});
    EXPECT_NE(some.err.find("warning: 1 archive entry could not be read."), std::string::npos) << some.err;
    // Not looked into, it is a plain file with no needle in it.
    const TextRun plain = run({"--no-archives", "needle", only.at("")});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find("could not be read"), std::string::npos) << plain.err;
}

// Each request ends with status 2, its own message and nothing on standard output. "48G5" has an
// even number of digits, so only the G is at fault, while "486" has good digits but an odd count.
// Ten context lines are one above the limit of 9, and 61 letters are one above the limit of 60.
TEST_F(CliText, RefusedRequests) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Looked for as a part of the error output, so text around it does not matter.
        std::string message;
    } cases[] = {
        {"empty text", {"", t()}, std::string(messageText(Msg::EnterText))},
        {"bad hex digit", {"--hex", "48G5", t()}, std::string(messageText(Msg::InvalidHexChar))},
        {"odd hex digits", {"--hex", "486", t()}, std::string(messageText(Msg::HexTextLength))},
        {"lines before above 9", {"-B", "10", "x", t()}, std::string(messageText(Msg::EnterLineCount))},
        {"lines after not a number", {"-A", "two", "x", t()}, std::string(messageText(Msg::EnterLineCount))},
        {"text too long", {std::string(61, 'x'), t()}, "longer than 60"},
        {"no folder", {"x"}, std::string(messageText(Msg::NoSearchFolder))},
    };
    for (const Case& c : cases) {
        const TextRun r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

// Regular expressions: --regex makes TEXT one; -e gives one or more in its
// place (every operand is then a folder); the archive entry is searched too.
TEST_F(CliText, RegularExpressions) {
    const std::string longPattern = "(line (1|2|3|4|5|6|7|8|9)|the cat sat|no such line " + std::string(40, 'z') + ")$";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Without the tree's path, which is put in front before comparing. Cases without --lines
        // expect bare file names.
        std::vector<std::string> lines;
    } cases[] = {
        {"--regex", {"--regex", "--lines", "-n", "h.llo\\b"}, {"a.txt:1:Hello World", "a.txt:3:hello again"}},
        {"match case", {"--regex", "--case", "--lines", "^h\\w+"}, {"a.txt:hello again"}},
        {"whole words", {"--regex", "--words", "--lines", "c.t"}, {"sub/c.txt:the cat sat"}},
        {"-e twice, files only", {"-e", "^nothing", "-e", "sat$"}, {"b.txt", "sub/c.txt"}},
        {"longer than the text field", {"--regex", "--lines", longPattern},
         {"sub/c.txt:line 1", "sub/c.txt:line 2", "sub/c.txt:line 3", "sub/c.txt:line 4", "sub/c.txt:line 5",
          "sub/c.txt:line 6", "sub/c.txt:line 7", "sub/c.txt:line 8", "sub/c.txt:line 9", "sub/c.txt:the cat sat"}},
        {"fast", {"--regex", "--fast", "tw[aeiou]"}, {"a.txt"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(t());
        const TextRun r = run(args);
        std::vector<std::string> want;
        for (const auto& l : c.lines) want.push_back(t() + l);
        std::vector<std::string> got = r.lines();
        // Compares only the part before the first colon, the file's path, and the sort is stable.
        // Files may therefore come in any order, but the lines of one file must come as the
        // program wrote them. A line without a colon is compared whole.
        std::stable_sort(got.begin(), got.end(), [](const std::string& a, const std::string& b) {
            return a.substr(0, a.find(':')) < b.substr(0, b.find(':'));
        });
        EXPECT_EQ(got, want) << c.name << "\n" << r.err;
        EXPECT_EQ(r.status, 0) << c.name;
    }
}

TEST_F(CliText, RegularExpressionsRefusedOrStopped) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Offsets count from 0. In "ab(c" the missing parenthesis is noticed at the end, offset 4;
        // in "[z-a]" offset 3 is the "a" that ends the range.
        std::string message;
    } cases[] = {
        {"bad pattern", {"--regex", "ab(c", t()}, "invalid regular expression 'ab(c': missing closing parenthesis at offset 4"},
        {"bad second pattern", {"-e", "ok", "-e", "[z-a]", t()}, "'[z-a]': range out of order in character class at offset 3"},
        {"with hex", {"--regex", "--hex", "4142", t()}, "cannot be used with --hex"},
    };
    for (const Case& c : cases) {
        const TextRun r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name;
    }
    // A pattern that backtracks without end on a line is stopped there: the
    // file counts as not searched, and as nothing was found the run fails.
    tree.writeFile("slow.txt", std::string(60, 'x') + "\n");
    const TextRun r = run({"--regex", "(x+x+)+[^x]", t()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("1 file was not searched to the end: the regular expression reached its match limit."),
              std::string::npos)
        << r.err;
}

// A ZIP of these parts (name, body), in this order.
std::string zipBytes(const std::vector<std::pair<std::string, std::string>>& parts) {
    // The archive is built in memory, so that one can become the body of an entry in another, as
    // the .odt inside box.zip does.
    std::string out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // The format has to be set before opening. The address of out is handed back to the callback
    // as its data pointer, which lets a lambda without captures fill it.
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* data, const void* buf, size_t n) -> la_ssize_t {
            static_cast<std::string*>(data)->append(static_cast<const char*>(buf), n);
            // The callback reports how many bytes it took; a negative value would tell libarchive
            // that writing failed.
            return static_cast<la_ssize_t>(n);
        },
        nullptr);
    for (const auto& [name, body] : parts) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        // Name, size and type must be in place before the header is written, as the header is made
        // from them.
        archive_entry_set_size(e, static_cast<la_int64_t>(body.size()));
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_write_header(a, e);
        archive_write_data(a, body.data(), body.size());
        archive_entry_free(e);
    }
    // Closing writes the ZIP's central directory through the callback, so out is complete only
    // after this.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// Office and e-book documents are searched as their text with the program's
// own filters: a word split across runs is found, the found line is the
// text, and a .docx is never also searched as an archive of parts (with
// archives on, no line is found twice); a document inside an archive is
// converted too; one that cannot be converted is searched raw and counted.
// A name search still opens the .docx as the archive it is.
TEST(CliFilters, OfficeAndEbookDocumentsAreSearchedAsTheirText) {
    TempDir env, tree;
    makeProgramFolders(env);
    // The w: prefix has to be bound to this namespace for the elements to be read as
    // WordprocessingML.
    const std::string w = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
    // "Pelagrin" stands nowhere in the XML itself: it appears only when the text of the two runs
    // is joined.
    tree.writeFile("split.docx",
                   zipBytes({{"word/document.xml", "<w:document " + w + "><w:body><w:p><w:r><w:t>find Pela</w:t></w:r>"
                                                   "<w:r><w:t>grin here</w:t></w:r></w:p></w:body></w:document>"}}));
    const std::string o = R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
                          R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")";
    // Two levels deep: the .odt is itself a ZIP stored as an entry of box.zip. Its text comes out
    // as one line although a span cuts through it.
    tree.writeFile("box.zip",
                   zipBytes({{"inner/notes.odt",
                              zipBytes({{"content.xml", "<office:document-content " + o + "><office:body><office:text>"
                                                        "<text:p>Pelagrin in a <text:span>box</text:span></text:p>"
                                                        "</office:text></office:body></office:document-content>"}})}}));
    // Starts with the ZIP signature but holds no package, so conversion fails. In the raw line the
    // two control bytes are shown as spaces, which with the real space makes three after "PK".
    tree.writeFile("broken.docx", "PK\x03\x04 not a package, but it says Pelagrin");
    const CliResult r = runProgram(env, {"text", "--archives", "--lines", "-n", "pelagrin", tree.path()});
    std::vector<std::string> got = r.lines();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{tree.at("box.zip") + "::inner/notes.odt:1:Pelagrin in a box",
                                             tree.at("broken.docx") + ":1:PK   not a package, but it says Pelagrin",
                                             tree.at("split.docx") + ":1:find Pelagrin here"}))
        << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("1 document could not be turned into text and was searched as raw bytes."), std::string::npos)
        << r.err;
    // Only split.docx has a part of this name; the .odt keeps its text in content.xml.
    const CliResult names = runProgram(env, {"search", "--archives", "-m", "document.xml", tree.path()});
    EXPECT_EQ(names.lines(), std::vector<std::string>{tree.at("split.docx") + "::word/document.xml"}) << names.err;
}

// A ZIP holding inner/file.txt (a needle on its second line) and other.txt.
void writeLinkZip(const std::string& path) {
    archive* a = archive_write_new();
    ASSERT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (auto [name, body] : {std::pair<std::string, std::string>{"inner/file.txt", "hay\nthe needle\n"},
                              {"other.txt", "nothing\n"}}) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_size(e, static_cast<la_int64_t>(body.size()));
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
        // The call returns the number of bytes stored, so a short write is caught here and not
        // later as a missing hit.
        ASSERT_EQ(archive_write_data(a, body.data(), body.size()), static_cast<la_ssize_t>(body.size()));
        archive_entry_free(e);
    }
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

// Found lines of an archive entry name the entry, in every format; JSON
// gives the line's number as a number and its text without it.
TEST_F(CliText, FoundLinesInsideArchivesNameTheEntry) {
    TempDir arch;
    writeLinkZip(arch.at("link.zip"));
    // The archive's path and the entry's name are joined by two colons.
    const std::string entry = arch.at("link.zip") + "::inner/file.txt";
    TextRun r = run({"--archives", "--lines", "-n", "needle", arch.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.lines(), std::vector<std::string>{entry + ":2:the needle"});
    r = run({"--archives", "--lines", "needle", arch.path()});
    EXPECT_EQ(r.lines(), std::vector<std::string>{entry + ":the needle"});
    r = run({"--archives", "needle", arch.path()});
    EXPECT_EQ(r.lines(), std::vector<std::string>{entry});
    // JSON gives the line number with or without -n, so both rounds expect the same records.
    for (bool numbered : {true, false}) {
        std::vector<std::string> args{"--archives", "--lines", "--format", "json", "needle", arch.path()};
        if (numbered) args.insert(args.begin(), "-n");
        r = run(args);
        const std::vector<std::string> json = r.lines();
        // One record for the entry and one for its found line.
        ASSERT_EQ(json.size(), 2u) << r.out;
        EXPECT_NE(json[0].find(R"("kind":"archive-entry")"), std::string::npos) << json[0];
        EXPECT_NE(json[1].find(R"("kind":"line")"), std::string::npos) << json[1];
        for (const std::string& rec : json) {
            EXPECT_NE(rec.find(R"("archive_entry":"inner/file.txt")"), std::string::npos) << rec;
            EXPECT_NE(rec.find("\"path\":\"" + entry + "\""), std::string::npos) << rec;
        }
        // The closing brace in the pattern makes the line number and the text the last fields of
        // the record.
        EXPECT_NE(json[1].find(R"("line":2,"text":"the needle"})"), std::string::npos) << json[1];
    }
    // A plain file's lines: the number too, and no entry.
    r = run({"--lines", "-n", "--format", "json", "cat", t("sub")});
    ASSERT_EQ(r.lines().size(), 2u) << r.out;
    EXPECT_NE(r.lines()[1].find(R"("archive_entry":null,"line":10,"text":"the cat sat"})"),
              std::string::npos)
        << r.lines()[1];
    // Separated columns: a header, the file, its line.
    r = run({"--lines", "-n", "--format", "tsv", "cat", t("sub")});
    ASSERT_EQ(r.lines().size(), 3u) << r.out;
    EXPECT_EQ(r.lines()[2], "10:the cat sat");
}

// --skip-binary passes over files with NUL bytes that are no UTF-16 text.
TEST_F(CliText, SkipBinary) {
    TempDir bin;
    // The length is given because the content has NUL bytes, at which a plain literal would end.
    // The literal is split after \x7f, or the E would be read as one more hex digit.
    bin.writeFile("tool", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0needle\0\0\x01\0", 22));
    // The byte order mark of little-endian UTF-16; it too needs its length.
    std::string utf16("\xFF\xFE", 2);
    // Each ASCII letter becomes two bytes, the letter and a zero. The file is thus full of NUL
    // bytes and yet is text.
    for (char c : std::string("a needle\n")) utf16 += std::string{c, '\0'};
    bin.writeFile("wide.txt", utf16);
    bin.writeFile("plain.txt", "needle\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // In sorted order, as above. The hex case leaves out wide.txt because zeros stand between
        // its letters, and keeps the binary tool although --skip-binary is given.
        std::vector<std::string> files;
    } cases[] = {
        {"all searched", {"needle"}, {"plain.txt", "tool", "wide.txt"}},
        {"binary skipped", {"--skip-binary", "needle"}, {"plain.txt", "wide.txt"}},
        {"hex searches all", {"--skip-binary", "--hex", "6E6565646C65"}, {"plain.txt", "tool"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(bin.path());
        const TextRun r = run(args);
        std::vector<std::string> got = r.lines(), want;
        std::sort(got.begin(), got.end());
        for (const auto& f : c.files) want.push_back(bin.at(f));
        EXPECT_EQ(got, want) << c.name << "\n" << r.err;
    }
}

}  // namespace
}  // namespace pgr::test
