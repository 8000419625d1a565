/*
 * Exercises TArchiveHdl and the free functions around it, from judging names and paths to listing
 * entries and extracting them to disk. Most tests write an archive with writeArchive into a
 * TempDir, list it through listAll, and extract with a handler of their own built with a null
 * callback. A handler reports entries through its callback, whose return value says whether to go
 * on, while the bool results, aborted() and lastError() tell how the run ended. After a refused or
 * failed extraction, filesIn checks that the destination holds no file. Damaged, encrypted and
 * hostile archives and injected system call failures go through the same calls.
 */
#include "core/archive/archive_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "core/platform/attributes.h"
#include "core/platform/datetime.h"
#include "core/platform/file.h"
#include "core/platform/text.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using test::FixtureEntry;
using test::FixtureFormat;
using test::TempDir;
using test::writeArchive;

// A copy of what the callback was shown, so tests can compare entries after the listing is over.
// The folder is the one given to listAll, not a value read from the record.
struct Listed {
    std::string path;
    std::int64_t size;
    double date;
    // A mask of fa flags. Tests compare it whole where an extra flag would be wrong too.
    std::uint16_t attr;
    std::string folder;
};

// The path is stored with its length in front, so it cannot be read as a C string; the capacity
// bounds what is taken from the field.
std::string entryPathOf(const TArchiveEntryRec& e) {
    return std::string(getShortString(e.entryPath, archiveEntryPathCapacity));
}

// Lists an archive the way the walker does and records every entry.
std::vector<Listed> listAll(const std::string& folder, const std::string& archivePath,
                            bool excludeHidden = false, bool* ok = nullptr, bool* listResult = nullptr) {
    std::vector<Listed> out;
    TArchiveHdl h(
        folder,
        [&out, folder](const TArchiveEntryRec& e) {
            // Returning true asks for the next entry; false would end the listing early.
            out.push_back({entryPathOf(e), e.entrySize, e.entryDate, e.entryAttr, folder});
            return true;
        },
        archivePath, excludeHidden);
    // Opens the handler a first time only to report recognition. The second call two lines down
    // therefore relies on an open handler accepting another openArchive.
    if (ok) *ok = h.openArchive();
    std::atomic<bool> stop{false};
    // An unrecognised file is not listed at all and gives false. A damaged one can open and still
    // give false here, with the entries read before the damage kept in the result.
    bool r = h.openArchive() && h.listEntries(stop);
    if (listResult) *listResult = r;
    return out;
}

// Returns the files below a folder as relative paths. Folders are skipped, so an empty folder left
// by a failed extraction does not count, and a folder that does not exist gives an empty list
// because the error code overloads are used instead of the throwing ones.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_directory(ec)) names.push_back(std::filesystem::relative(it->path(), folder).string());
    }
    // Directory iteration has no defined order; sorting lets tests compare with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// Three rows of eight archive types, stored one after another: finding files at 0 to 7, duplicates
// at 8 to 15, text search at 16 to 23. Type n sits in column n - 1, so 7Z (7) in the duplicates
// row is index 8 + 6 = 14.
std::array<std::uint8_t, 24> allTicked() {
    std::array<std::uint8_t, 24> m{};
    m.fill(1);
    return m;
}

TEST(ArchiveEntryRec, LayoutIsTheStoredBlock) {
    TArchiveEntryRec e{};
    // The record in memory is two bytes longer than the stored block, so code that copies an entry
    // must use archiveEntryBlockSize, not sizeof.
    EXPECT_EQ(sizeof e, 274u);
    EXPECT_EQ(archiveEntryBlockSize, 272u);
    setShortString(e.entryPath, archiveEntryPathCapacity, "docs/readme.txt");
    // Byte 0 holds the length, 15 for this path, and the text starts at byte 1.
    EXPECT_EQ(e.entryPath[0], 15);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.entryPath + 1), 15), "docs/readme.txt");
}

TEST(ArchiveTypes, ExtensionsMapToTheirColumn) {
    struct Case {
        const char* ext;
        int type;
    } cases[] = {
        {".ZIP", 1}, {".zip", 1}, {".Docx", 1}, {".jar", 1},   {".SXW", 1}, {".wmd", 1}, {".cab", 2},
        {".ARJ", 3}, {".lzh", 4}, {".rar", 5},  {".TAR", 6},   {".7z", 7},  {".gz", 8},  {".GZIP", 8},
        {".Z", 8},   {".z", 8},   {".exe", 0},  {".docxx", 0}, {"", 0},     {"ZIP", 0},  {".tgz", 8},
        {".TGZ", 8}, {".tar.xz", 6}, {".TXZ", 6}, {".tar.bz2", 6}, {".tbz2", 6}, {".Tar.Zst", 6},
        {".xz", 0},  {".bz2", 0},    {".zst", 0}, {".tar.gz", 0},  {".tbz", 0},
    };
    // Case is ignored, but the dot is required and the whole extension must match: "ZIP" and
    // ".docxx" give 0. A bare ".xz" gives 0 as well, since nothing in it says that a TAR is
    // inside.
    for (const auto& c : cases) EXPECT_EQ(archiveTypeIndex(c.ext), c.type) << c.ext;
    EXPECT_EQ(archiveTypeName(7), "7Z");
    EXPECT_EQ(archiveTypeName(0), "");
    // The last dot after the last slash counts, so the dot in the folder name "a.b" yields no
    // extension for "noext".
    EXPECT_EQ(fileExtension("/a.b/c.tar.gz"), ".gz");
    EXPECT_EQ(fileExtension("/a.b/noext"), "");
    // The extension that tells the type: compressed TARs keep their ".tar".
    struct Name {
        const char* name;
        const char* ext;
    } names[] = {
        {"/a.b/c.tar.gz", ".gz"},     {"c.tar.xz", ".tar.xz"}, {"C.TAR.BZ2", ".TAR.BZ2"}, {"c.tar.zst", ".tar.zst"},
        {"c.xz", ".xz"},              {"tar.xz", ".xz"},       {"x.tar/y.xz", ".xz"},     {"c.tgz", ".tgz"},
        {"/a.tar.xz/noext", ""},      {".tar.xz", ".tar.xz"},
    };
    // "c.tar.gz" gives just ".gz", which fits ".tar.gz" having no type above. "tar.xz" has no dot
    // before "tar", and in "x.tar/y.xz" the ".tar" belongs to the folder, so both give ".xz".
    for (const auto& n : names) EXPECT_EQ(archiveExtension(n.name), n.ext) << n.name;
}

// Find and FindLarge share the first row, Same and DupSet the second. Clearing index 8 stops
// "report.DOCX" for both duplicate kinds, because .docx counts as ZIP, while "a.7z" at index 14 is
// still tried.
TEST(ArchiveTypes, MatrixRowPerFunctionKind) {
    auto m = allTicked();
    // Duplicate Files row: ZIP cleared.
    m[8 + 0] = 0;
    // Search Text row: everything cleared.
    for (int t = 0; t < 8; ++t) m[16 + t] = 0;
    // The disks overview's number: a kind that never looks inside archives.
    const auto kNoSearch = static_cast<FuncKind>(5);
    struct Case {
        FuncKind kind;
        const char* name;
        bool tried;
    } cases[] = {
        {FuncKind::Find, "report.DOCX", true},  {FuncKind::FindLarge, "report.docx", true},
        {FuncKind::Same, "report.DOCX", false}, {FuncKind::DupSet, "report.DOCX", false},
        {FuncKind::Same, "a.7z", true},         {FuncKind::Text, "a.7z", false},
        {FuncKind::Text, "setup.exe", true},    {FuncKind::Same, "SETUP.EXE", true},
        {FuncKind::Find, "notes.txt", false},   {kNoSearch, "a.zip", false},
        {kNoSearch, "setup.exe", false},        {FuncKind::Find, "a.ARJ", true},
    };
    // An .exe has no column, so no tick governs it: it is tried even for Text, whose row is
    // cleared. A kind without a row tries nothing, .exe included.
    for (const auto& c : cases)
        EXPECT_EQ(shouldTryArchive(c.kind, c.name, m), c.tried) << static_cast<int>(c.kind) << " " << c.name;
    // isArchiveExt answers from the matrix alone, so the exception that shouldTryArchive makes for
    // .exe does not show here.
    EXPECT_FALSE(isArchiveExt(FuncKind::Find, ".exe", m));
    EXPECT_TRUE(isArchiveExt(FuncKind::FindLarge, ".zip", m));
}

TEST(ArchivePaths, NormalisedAndJudged) {
    struct Case {
        const char* stored;
        const char* shown;
        bool safe;
    } cases[] = {
        {"docs/readme.txt", "docs/readme.txt", true},
        {"docs\\sub\\readme.txt", "docs/sub/readme.txt", true},
        {"./a//b/", "a/b", true},
        {"../x", "../x", false},
        {"a/../../x", "a/../../x", false},
        {"/etc/x", "/etc/x", false},
        {"C:\\Windows\\x", "C:/Windows/x", false},
        {"..", "..", false},
        {"./", ".", false},
        {"a..b/c..", "a..b/c..", true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so a call that forgets to set the flag
        // fails the test.
        bool safe = !c.safe;
        // Backslashes become slashes, and empty or "." parts and a trailing slash are dropped. An
        // unsafe path is still returned for display with ".." or its root kept, so callers must
        // look at the flag. Two dots inside a longer name, as in "a..b", are harmless.
        EXPECT_EQ(normaliseEntryPath(c.stored, safe), c.shown) << c.stored;
        EXPECT_EQ(safe, c.safe) << c.stored;
    }
    // Only the last part of the entry path is kept, and a trailing slash on the folder is not
    // doubled.
    EXPECT_EQ(extractedPathOf("/t/arch", "docs/readme.txt"), "/t/arch/readme.txt");
    EXPECT_EQ(extractedPathOf("/t/arch/", "readme.txt"), "/t/arch/readme.txt");
}

TEST(ArchiveListing, ZipEntriesWithPathSizeDateAndAttributes) {
    TempDir tmp;
    const std::string zip = tmp.at("docs.zip");
    writeArchive(
        zip, FixtureFormat::Zip,
        {test::folderEntry("docs/"), test::fileEntry("docs/readme.txt", "hello archive\n", 0644, 1600000000),
         test::fileEntry("locked.bin", std::string(1000, 'x'), 0444), test::fileEntry("docs/.profile", "h")});
    bool ok = false;
    auto got = listAll(tmp.path(), zip, false, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(got.size(), 4u);
    // The folder was stored as "docs/"; the listing shows it without the slash.
    EXPECT_EQ(got[0].path, "docs");
    // Masked, because a folder may carry other flags besides faDirectory.
    EXPECT_EQ(got[0].attr & faDirectory, faDirectory);
    EXPECT_EQ(got[1].path, "docs/readme.txt");
    EXPECT_EQ(got[1].size, 14);
    EXPECT_EQ(got[1].attr, faArchive);
    EXPECT_EQ(got[1].folder, tmp.path());
    EXPECT_DOUBLE_EQ(got[1].date, timeToDayCount(timespec{1600000000, 0}));
    EXPECT_EQ(got[2].size, 1000);
    // Mode 0444 has no write bit, which is what makes the entry read-only.
    EXPECT_EQ(got[2].attr, faArchive | faReadOnly);
    // The dot at the start of the last path part makes the entry hidden.
    EXPECT_EQ(got[3].attr, faArchive | faHidden);
}

TEST(ArchiveListing, HiddenEntriesLeftOutOnlyWhenAsked) {
    TempDir tmp;
    const std::string tar = tmp.at("h.tar");
    writeArchive(
        tar, FixtureFormat::Tar,
        {test::fileEntry("a.txt", "a"), test::fileEntry(".git/config", "c"), test::fileEntry("b/.rc", "r")});
    EXPECT_EQ(listAll(tmp.path(), tar, false).size(), 3u);
    auto shown = listAll(tmp.path(), tar, true);
    // A hidden folder hides what is in it: ".git/config" is left out although "config" has no
    // leading dot. "b/.rc" goes because of its own name.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].path, "a.txt");
}

// One row for the parameterised test below; type is what archiveType() must report once the
// content has been read.
struct FormatCase {
    FixtureFormat format;
    const char* fileName;
    int type;
};

class EveryWritableFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EveryWritableFormat, ListsAndExtractsTheSameEntries) {
    TempDir tmp;
    const auto& c = GetParam();
    const std::string path = tmp.at(c.fileName);
    const std::string big(300000, 'q');
    writeArchive(path, c.format,
                 {test::fileEntry("docs/readme.txt", "read me"), test::fileEntry("data/big.bin", big),
                  test::fileEntry("empty.txt", "")});
    bool ok = false;
    auto got = listAll(tmp.path(), path, false, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].path, "docs/readme.txt");
    EXPECT_EQ(got[1].size, 300000);
    EXPECT_EQ(got[2].size, 0);

    // Extraction does not use the entry callback, so null will do.
    TArchiveHdl h(tmp.path(), nullptr, path);
    // "a.tar.gz" must come out as atTar although its extension alone maps to the GZIP type: the
    // content settles it.
    EXPECT_EQ(h.archiveType(), c.type);
    // extractOne drops the entry's folders, so "data/big.bin" lands directly in "out", which did
    // not exist before the call.
    ASSERT_TRUE(h.extractOne("data/big.bin", tmp.at("out"))) << h.lastError();
    EXPECT_EQ(tmp.readFile("out/big.bin"), big);
    // The same handler must be able to read the archive again from the start, and an entry without
    // data must still succeed.
    ASSERT_TRUE(h.extractOne("empty.txt", tmp.at("out"))) << h.lastError();
    EXPECT_EQ(tmp.readFile("out/empty.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryWritableFormat,
                         ::testing::Values(FormatCase{FixtureFormat::Zip, "a.zip", atZip},
                                           FormatCase{FixtureFormat::SevenZip, "a.7z", at7z},
                                           FormatCase{FixtureFormat::Tar, "a.tar", atTar},
                                           FormatCase{FixtureFormat::TarGz, "a.tar.gz", atTar}),
                         [](const auto& info) {
                             std::string n = test::formatName(info.param.format);
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so the other characters a format name may hold are
                             // replaced.
                             for (char& ch : n)
                                 if (ch == '.' || ch == ' ') ch = '_';
                             return n;
                         });

TEST(ArchiveListing, CompressedSingleFileIsOneEntry) {
    struct Case {
        FixtureFormat format;
        const char* fileName;
        const char* entry;
    } cases[] = {
        {FixtureFormat::Gzip, "notes.txt.gz", "notes.txt"},
        {FixtureFormat::Gzip, "NOTES.TXT.GZIP", "NOTES.TXT"},
        {FixtureFormat::Compress, "old.log.Z", "old.log"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        std::string content;
        for (int i = 0; i < 5000; ++i) content += "line " + std::to_string(i) + "\n";
        // The entry name given here plays no part. The listing takes it from the archive's own
        // file name less its last extension, so "old.log.Z" holds "old.log".
        writeArchive(tmp.at(c.fileName), c.format, {test::fileEntry("ignored", content)});
        bool ok = false;
        auto got = listAll(tmp.path(), tmp.at(c.fileName), false, &ok);
        ASSERT_TRUE(ok) << c.fileName;
        ASSERT_EQ(got.size(), 1u) << c.fileName;
        EXPECT_EQ(got[0].path, c.entry);
        // The 5000 lines come to 48890 bytes: 30000 for the fixed text and 18890 for the digits. A
        // .Z stream stores no length, so the exact size has to come from unpacking the data.
        EXPECT_EQ(got[0].size, static_cast<std::int64_t>(content.size()));
        EXPECT_EQ(got[0].attr, faArchive);

        TArchiveHdl h(tmp.path(), nullptr, tmp.at(c.fileName));
        // Single-file content stays atGzip, unlike the TAR inside a .gz in the test above.
        EXPECT_EQ(h.archiveType(), atGzip);
        ASSERT_TRUE(h.extractOne(c.entry, tmp.at("x"))) << h.lastError();
        EXPECT_EQ(tmp.readFile(std::string("x/") + c.entry), content);
    }
}

TEST(ArchiveRecognition, FilesThatAreNoArchive) {
    TempDir tmp;
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"setup.exe", "MZ\x90\x00 this is a program, not an archive" + std::string(4000, '\x01')},
        {"broken.zip", std::string("PK\x03\x04\x14\x00\xff\xff", 8) + std::string(64, '\xee')},
        {"random.7z", "7z\xBC\xAF\x27\x1C garbage after a 7z signature" + std::string(100, '\x02')},
        {"empty.gz", ""},
        {"plain.gz", "just text, never compressed\n"},
        {"notes.txt", "Hello\n"},
    };
    for (const auto& c : cases) {
        tmp.writeFile(c.name, c.content);
        int calls = 0;
        TArchiveHdl h(
            tmp.path(),
            [&calls](const TArchiveEntryRec&) { return ++calls > 0; },
            tmp.at(c.name));
        EXPECT_FALSE(h.openArchive()) << c.name;
        std::atomic<bool> stop{false};
        // Listing and extraction must each refuse by themselves, even when the caller ignores that
        // openArchive failed.
        EXPECT_FALSE(h.listEntries(stop)) << c.name;
        EXPECT_EQ(calls, 0) << c.name;
        EXPECT_FALSE(h.extractOne("x", tmp.at("out"))) << c.name;
    }
}

TEST(ArchiveRecognition, ContentDecidesNotTheName) {
    TempDir tmp;
    writeArchive(
        tmp.at("report.DOCX"), FixtureFormat::Zip,
        {test::fileEntry("word/document.xml", "<w/>"), test::fileEntry("[Content_Types].xml", "<t/>")});
    auto got = listAll(tmp.path(), tmp.at("report.DOCX"));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].path, "word/document.xml");

    // A program with a ZIP appended, as self-extracting archives are built.
    writeArchive(tmp.at("payload.zip"), FixtureFormat::Zip, {test::fileEntry("inside.txt", "sfx")});
    // The ZIP starts at byte 5002, after "MZ" and the filler, so recognition cannot depend on a
    // signature at offset 0.
    tmp.writeFile("setup.exe", "MZ" + std::string(5000, '\x7f') + tmp.readFile("payload.zip"));
    TArchiveHdl h(tmp.path(), nullptr, tmp.at("setup.exe"));
    ASSERT_TRUE(h.openArchive());
    // The type is that of the appended data; by extension, .exe has no type at all.
    EXPECT_EQ(h.archiveType(), atZip);
    ASSERT_TRUE(h.extractOne("inside.txt", tmp.at("out"))) << h.lastError();
    EXPECT_EQ(tmp.readFile("out/inside.txt"), "sfx");
}

TEST(ArchiveListing, ContinueFlagAndStopEndTheListing) {
    TempDir tmp;
    writeArchive(tmp.at("a.tar"), FixtureFormat::Tar,
                 {test::fileEntry("1", "1"), test::fileEntry("2", "2"), test::fileEntry("3", "3")});
    std::atomic<bool> stop{false};
    int calls = 0;
    TArchiveHdl h(
        tmp.path(),
        [&](const TArchiveEntryRec&) { return ++calls < 2; },
        tmp.at("a.tar"));
    // An early end is not a failure: the result stays true and aborted() is what tells it from a
    // full listing. The callback returns true at 1 and false at 2, so the third entry is not
    // offered.
    EXPECT_TRUE(h.listEntries(stop));
    EXPECT_TRUE(h.aborted());
    EXPECT_EQ(calls, 2);

    // A new listing starts afresh, and the walker's stop is seen before any entry.
    calls = -100;
    // From -100 three calls lead to -97, each below 2, so nothing ends this run. The earlier
    // aborted state must have been cleared.
    EXPECT_TRUE(h.listEntries(stop));
    EXPECT_FALSE(h.aborted());
    EXPECT_EQ(calls, -97);
    stop = true;
    calls = 0;
    EXPECT_TRUE(h.listEntries(stop));
    EXPECT_TRUE(h.aborted());
    EXPECT_EQ(calls, 0);
}

TEST(ArchiveListing, LongAndUnicodeNames) {
    TempDir tmp;
    std::string longName;
    while (longName.size() < 254) longName += "d/";
    // The loop stops at 254 bytes, 127 times "d/". The next character takes two bytes, of which
    // one would still fit in the 255 available.
    longName += "\xC3\xA9\xC3\xA9.txt";  // the cut at 255 falls inside the first "é"
    writeArchive(tmp.at("u.zip"), FixtureFormat::Zip,
                 {test::fileEntry("na\xC3\xAFve/\xE6\x96\x87.txt", "u"), test::fileEntry(longName, "l")});
    auto got = listAll(tmp.path(), tmp.at("u.zip"));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].path, "na\xC3\xAFve/\xE6\x96\x87.txt");
    // The half character is dropped instead of stored, so the listed path ends after 254 bytes and
    // remains valid UTF-8.
    EXPECT_EQ(got[1].path, longName.substr(0, 254));
}

TEST(ArchiveExtract, PathSharedByTwoEntriesFailsAndLeavesNothing) {
    TempDir tmp;
    writeArchive(tmp.at("dup.tar"), FixtureFormat::Tar,
                 {test::fileEntry("docs/dup.txt", "first"), test::fileEntry("docs/dup.txt", "second"),
                  test::fileEntry("other/dup.txt", "third")});
    TArchiveHdl h(tmp.path(), nullptr, tmp.at("dup.tar"));
    // TAR allows several entries of the same path. Choosing one would be a guess, so the request
    // fails, and not even the first match may stay on disk.
    EXPECT_FALSE(h.extractOne("docs/dup.txt", tmp.at("arch")));
    EXPECT_TRUE(filesIn(tmp.at("arch")).empty());
    EXPECT_FALSE(h.extractList({"docs/dup.txt"}, tmp.at("arch")));
    EXPECT_TRUE(filesIn(tmp.at("arch")).empty());
    // The entry that is stored once still comes out.
    ASSERT_TRUE(h.extractOne("other/dup.txt", tmp.at("arch"))) << h.lastError();
    EXPECT_EQ(tmp.readFile("arch/dup.txt"), "third");
}

TEST(ArchiveExtract, MissingEntryFails) {
    TempDir tmp;
    writeArchive(tmp.at("a.zip"), FixtureFormat::Zip, {test::fileEntry("a.txt", "a")});
    TArchiveHdl h(tmp.path(), nullptr, tmp.at("a.zip"));
    EXPECT_FALSE(h.extractOne("b.txt", tmp.at("arch")));
    EXPECT_FALSE(h.lastError().empty());
    // A list succeeds as a whole or not at all: "a.txt" exists, but the missing "b.txt" means that
    // it is not left behind either.
    EXPECT_FALSE(h.extractList({"a.txt", "b.txt"}, tmp.at("arch")));
    EXPECT_TRUE(filesIn(tmp.at("arch")).empty());
}

TEST(ArchiveExtract, ListKeepsFolderNames) {
    TempDir tmp;
    writeArchive(tmp.at("a.7z"), FixtureFormat::SevenZip,
                 {test::fileEntry("docs/readme.txt", "r"), test::fileEntry("a/b/c.txt", "c"),
                  test::fileEntry("top.txt", "t"), test::fileEntry("unwanted.txt", "u")});
    TArchiveHdl h(tmp.path(), nullptr, tmp.at("a.7z"));
    // Unlike extractOne, extractList recreates the entries' folders below the destination. The
    // order asked for differs from the order stored, and the missing parent folders of the
    // destination are created.
    ASSERT_TRUE(h.extractList({"a/b/c.txt", "docs/readme.txt", "top.txt"}, tmp.at("arch/A.7Z0")))
        << h.lastError();
    EXPECT_EQ(filesIn(tmp.at("arch/A.7Z0")),
              (std::vector<std::string>{"a/b/c.txt", "docs/readme.txt", "top.txt"}));
    EXPECT_EQ(tmp.readFile("arch/A.7Z0/a/b/c.txt"), "c");
}

TEST(ArchiveExtract, StaleFileOfAnEarlierRunIsReplaced) {
    TempDir tmp;
    writeArchive(tmp.at("a.zip"), FixtureFormat::Zip, {test::fileEntry("x/a.txt", "new")});
    // The old content is longer than the new on purpose: writing over it without truncating would
    // leave "newle and longer".
    tmp.writeFile("arch/a.txt", "stale and longer");
    TArchiveHdl h(tmp.path(), nullptr, tmp.at("a.zip"));
    ASSERT_TRUE(h.extractOne("x/a.txt", tmp.at("arch"))) << h.lastError();
    EXPECT_EQ(tmp.readFile("arch/a.txt"), "new");
}

TEST(ArchiveSafety, TraversalEntriesNeverWrittenOutside) {
    TempDir tmp;
    // The absolute path points into the test's own folder, so a stray write would be noticed and
    // cleaned up with it.
    const std::string absTarget = tmp.at("abs_victim.txt");
    writeArchive(tmp.at("evil.tar"), FixtureFormat::Tar,
                 {test::fileEntry("../victim.txt", "up"), test::fileEntry("ok/../../victim2.txt", "up2"),
                  test::fileEntry(absTarget, "abs"), test::fileEntry("good.txt", "good")});
    // The extra level puts the parent of the destination under the test's control, where
    // "../victim.txt" would land.
    tmp.mkdir("dest");
    const std::string dest = tmp.at("dest/arch");
    TArchiveHdl h(tmp.path(), nullptr, tmp.at("evil.tar"));
    auto listed = listAll(tmp.path(), tmp.at("evil.tar"));
    ASSERT_EQ(listed.size(), 4u);
    // Unsafe entries are still listed under their stored path; it is extraction that refuses them.
    EXPECT_EQ(listed[0].path, "../victim.txt");

    // The last two are bare file names. No entry has such a path, so they must not match an unsafe
    // entry by its last part.
    for (const std::string& p : {std::string("../victim.txt"), std::string("ok/../../victim2.txt"), absTarget,
                                 std::string("victim.txt"), std::string("victim2.txt")}) {
        EXPECT_FALSE(h.extractOne(p, dest)) << p;
        EXPECT_FALSE(h.extractList({p}, dest)) << p;
    }
    // One unsafe path fails the whole list, so "good.txt" is not written either.
    EXPECT_FALSE(h.extractList({"good.txt", "../victim.txt"}, dest));
    EXPECT_FALSE(std::filesystem::exists(tmp.at("dest/victim.txt")));
    EXPECT_FALSE(std::filesystem::exists(tmp.at("victim.txt")));
    EXPECT_FALSE(std::filesystem::exists(tmp.at("victim2.txt")));
    EXPECT_FALSE(std::filesystem::exists(absTarget));
    EXPECT_TRUE(filesIn(dest).empty());
    ASSERT_TRUE(h.extractList({"good.txt"}, dest));
    // Looks through all of "dest", not just "dest/arch", so a file that climbed one level, such as
    // "dest/victim2.txt", would show up.
    EXPECT_EQ(filesIn(tmp.at("dest")), (std::vector<std::string>{"arch/good.txt"}));
}

TEST(ArchiveSafety, LinksAreNeverCreatedNorFollowed) {
    TempDir tmp;
    tmp.mkdir("outside");
    writeArchive(tmp.at("links.tar"), FixtureFormat::Tar,
                 {test::linkEntry(FixtureEntry::Symlink, "lnk", tmp.at("outside")),
                  test::fileEntry("lnk/payload.txt", "through the link"), test::fileEntry("real.txt", "real"),
                  test::linkEntry(FixtureEntry::Hardlink, "hard.txt", "real.txt")});
    auto listed = listAll(tmp.path(), tmp.at("links.tar"));
    // Links are no files of their own.
    ASSERT_EQ(listed.size(), 2u);
    // An ordinary file stored below a link's name is still listed; only the two links are missing.
    EXPECT_EQ(listed[0].path, "lnk/payload.txt");
    EXPECT_EQ(listed[1].path, "real.txt");

    TArchiveHdl h(tmp.path(), nullptr, tmp.at("links.tar"));
    EXPECT_FALSE(h.extractOne("lnk", tmp.at("arch")));
    EXPECT_FALSE(h.extractOne("hard.txt", tmp.at("arch")));
    // A link planted in the destination is not followed either.
    ASSERT_EQ(::symlink(tmp.at("outside").c_str(), tmp.at("arch/lnk").c_str()), 0);
    // Here the folder part is kept, so the write would pass through the planted link and end up in
    // "outside".
    EXPECT_FALSE(h.extractList({"lnk/payload.txt"}, tmp.at("arch")));
    EXPECT_TRUE(filesIn(tmp.at("outside")).empty());
    // extractOne drops "lnk/", so no link is involved and the same entry can be written.
    ASSERT_TRUE(h.extractOne("lnk/payload.txt", tmp.at("arch2")));
    EXPECT_EQ(tmp.readFile("arch2/payload.txt"), "through the link");
    EXPECT_TRUE(filesIn(tmp.at("outside")).empty());

    // The destination folder itself must not be a link.
    ASSERT_EQ(::symlink(tmp.at("outside").c_str(), tmp.at("linked_dest").c_str()), 0);
    EXPECT_FALSE(h.extractOne("real.txt", tmp.at("linked_dest")));
    EXPECT_TRUE(filesIn(tmp.at("outside")).empty());
}

TEST(ArchiveSafety, DamagedArchivesListWhatIsReadable) {
    TempDir tmp;
    std::vector<FixtureEntry> entries;
    for (int i = 0; i < 6; ++i)
        entries.push_back(
            test::fileEntry("f" + std::to_string(i) + ".bin", std::string(20000, char('a' + i))));
    writeArchive(tmp.at("full.tar"), FixtureFormat::Tar, entries);
    // A TAR entry takes a 512-byte header plus data padded to 512, so 20000 bytes occupy 20480.
    // Three entries end at 62976, and the cut at 64488 leaves the fourth its header and 1000 bytes
    // of data.
    std::string whole = tmp.readFile("full.tar");
    // Cut inside the fourth file's data.
    tmp.writeFile("cut.tar", whole.substr(0, 3 * (512 + 20480) + 512 + 1000));
    bool ok = false, listed = true;
    auto got = listAll(tmp.path(), tmp.at("cut.tar"), false, &ok, &listed);
    ASSERT_TRUE(ok);
    // At least three, because the fourth entry's header is intact and may be listed as well.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0].path, "f0.bin");

    TArchiveHdl h(tmp.path(), nullptr, tmp.at("cut.tar"));
    // Damage further on must not spoil an entry whose own data is complete.
    ASSERT_TRUE(h.extractOne("f1.bin", tmp.at("arch"))) << h.lastError();
    EXPECT_EQ(tmp.readFile("arch/f1.bin"), std::string(20000, 'b'));
    EXPECT_FALSE(h.extractOne("f3.bin", tmp.at("arch")));
    // The bytes of "f3.bin" that could be read must not remain as a shortened file.
    EXPECT_FALSE(std::filesystem::exists(tmp.at("arch/f3.bin")));

    // A zip whose tail is gone: the readable entries, never a hang or a question.
    writeArchive(tmp.at("full.zip"), FixtureFormat::Zip, entries);
    std::string z = tmp.readFile("full.zip");
    tmp.writeFile("cut.zip", z.substr(0, z.size() / 2));
    auto zipGot = listAll(tmp.path(), tmp.at("cut.zip"), false, &ok, &listed);
    // A ZIP keeps its directory at the end, which is now gone, so recognition may go either way.
    // If the file does open, some entries must appear and the listing must report failure.
    if (ok) {
        EXPECT_FALSE(zipGot.empty());
        EXPECT_FALSE(listed);
    }
}

TEST(ArchiveSafety, EncryptedEntriesListedButNotExtracted) {
    TempDir tmp;
    writeArchive(tmp.at("secret.zip"), FixtureFormat::EncryptedZip, {test::fileEntry("s.txt", "classified")});
    auto got = listAll(tmp.path(), tmp.at("secret.zip"));
    ASSERT_EQ(got.size(), 1u);
    // ZIP encryption covers an entry's data, not its name, so listing needs no password.
    EXPECT_EQ(got[0].path, "s.txt");
    TArchiveHdl h(tmp.path(), nullptr, tmp.at("secret.zip"));
    EXPECT_FALSE(h.extractOne("s.txt", tmp.at("arch")));
    EXPECT_TRUE(filesIn(tmp.at("arch")).empty());
}

TEST(ArchiveSafety, FailedWriteLeavesNothing) {
    TempDir tmp;
    writeArchive(tmp.at("a.zip"), FixtureFormat::Zip,
                 {test::fileEntry("one.txt", "1"), test::fileEntry("two.bin", std::string(200000, 'z'))});
    TArchiveHdl h(tmp.path(), nullptr, tmp.at("a.zip"));
    int writes = 0;
    // The hook returns the errno a call should fail with, or 0 to let it through. The first write
    // succeeds and later ones report a full disk, so "one.txt" is already written when "two.bin"
    // fails.
    sys::setFaultHook([&writes](const char* call, std::size_t) {
        return std::string_view(call) == "write" && ++writes > 1 ? ENOSPC : 0;
    });
    bool ok = h.extractList({"one.txt", "two.bin"}, tmp.at("arch"));
    // The hook refers to the local counter and would affect later calls, so it is removed before
    // anything is checked.
    sys::setFaultHook(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_NE(h.lastError().find("write"), std::string::npos) << h.lastError();
    // The file finished before the failure has to be removed as well as the partial one.
    EXPECT_TRUE(filesIn(tmp.at("arch")).empty());

    // Extraction asks for the free space first; if that question fails, it must give up instead of
    // writing anyway.
    sys::setFaultHook(
        [](const char* call, std::size_t) { return std::string_view(call) == "statvfs" ? EIO : 0; });
    ok = h.extractOne("one.txt", tmp.at("arch"));
    sys::setFaultHook(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(filesIn(tmp.at("arch")).empty());
}

TEST(ArchiveExtract, ExtractedFileIsDeletedByItsOwner) {
    TempDir tmp;
    writeArchive(tmp.at("a.zip"), FixtureFormat::Zip, {test::fileEntry("d/a.txt", "a")});
    TArchiveHdl h(tmp.path(), nullptr, tmp.at("a.zip"));
    // Works out the path separately from the extraction, so the two must agree on where the file
    // goes.
    const std::string out = extractedPathOf(tmp.at("arch"), "d/a.txt");
    {
        ASSERT_TRUE(h.extractOne("d/a.txt", tmp.at("arch")));
        // Takes over the extracted file: it is deleted when the object that holds its path goes
        // out of scope.
        TExtractedFile file(out);
        EXPECT_TRUE(std::filesystem::exists(out));
        // Moving hands over the duty to delete and leaves the source with an empty path, so just
        // one of the two objects removes the file.
        TExtractedFile moved(std::move(file));
        EXPECT_TRUE(file.path().empty());
        EXPECT_EQ(moved.path(), out);
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace pgr
