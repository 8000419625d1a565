// Search Text as a search function: the walk, the result records, the
// counters and outcomes, exclusions, archive entries and converted documents.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <cstring>
#include <string>
#include <vector>

#include "../archive/archive_fixtures.h"
#include "core/archive/archive_source.h"
#include "core/host/messages.h"
#include "core/platform/file.h"
#include "core/platform/text.h"
#include "core/text/doc_filter.h"
#include "core/text/text_func.h"
#include "fake_host.h"
#include "fake_search_view.h"
#include "pdf_fixture.h"
#include "temp_dir.h"

namespace pgr {
namespace {

// A found record reduced to the fields the tests compare. The defaulted equality lets a whole list
// be checked against an expected vector, so both the order and the content of the records count.
struct LineRec {
    std::uint8_t kind;
    std::int32_t color;
    std::string text;
    std::string name;
    bool operator==(const LineRec&) const = default;
};

// Every test gets fresh folders, fakes and search parameters. By default it searches all of
// `tree`, subfolders included, for files of any name. A test writes its files, adjusts `easy` or
// `options`, constructs a TText from `env()`, calls `run()` and then reads the outcome from the
// search object and the fake view.
class TextFuncTest : public ::testing::Test {
  protected:
    TextFuncTest() {
        // Clears the whole record, so options that a test does not set are 0. It has to come
        // before the assignments below, which it would otherwise wipe out.
        std::memset(&options, 0, sizeof options);
        options.optShowProgress = 1;
        options.optShowFoundFiles = 1;
        options.optMultiThread = 1;  // a text search walks single-threaded all the same
        // Temporary files and program data share the one folder `spill`, which is where the tests
        // look for anything a search left behind.
        settings.tempPath = spill.path();
        settings.dataPath = spill.path();
        sem.mkdir("sem");
        setFixedText(easy.mask, "*");
        // Slot 0 of the folder list is the tree, and the flag of the same index turns on its
        // subfolders. Tests that put files under `sub/` or deeper depend on that flag.
        setEntryText(lists.searchDirList.folders, 0, tree.path());
        lists.searchDirList.subdirFlags[0] = 1;
    }

    // Sets the text and its length together, because the length is a separate field. It is one
    // byte wide and counts bytes, so a text of more than 255 bytes would wrap around.
    void setText(const std::string& text) {
        setFixedText(easy.textPar.searchText, text);
        easy.textPar.searchLen = static_cast<std::uint8_t>(text.size());
    }

    // Builds the environment by position, so the order here must follow the fields of FuncEnv.
    // Without an argument the archive handler is null; archive tests pass their own, which has to
    // outlive the search.
    FuncEnv env(ArchiveHandoff* archives = nullptr) {
        return FuncEnv{host, view,          options, settings, lists, nullptr, archives, NumberSeparators{},
                       {},   sem.at("sem/")};
    }

    // Runs a search to its end. `Go()` supplies the hit count, then the fake view is pumped until
    // the search reports that it has finished. Tests look at records and counters only after this
    // returns. A search that never finishes fails the expectation here, but the test goes on.
    std::int64_t run(TText& f) {
        std::int64_t hits = f.Go();
        EXPECT_TRUE(view.runUntil([&] { return f.isFinished(); }));
        return hits;
    }

    // Decodes the result list in list order. A search without a list gives an empty vector, so
    // callers need no null check. Each item is copied into a local record first, because the list
    // hands out raw memory and the record's fields are packed.
    static std::vector<LineRec> records(const TText& f) {
        std::vector<LineRec> out;
        TVLM* l = f.resultList();
        if (!l) return out;
        // The copies below read a whole TFoundTextRec from each item, which is only right if the
        // list stores records of that size.
        EXPECT_EQ(l->recSize(), kFoundTextRecSize);
        for (std::int64_t i = 0; i < l->getCount(); ++i) {
            TFoundTextRec r;
            std::memcpy(&r, l->getItem(i), sizeof r);
            out.push_back({r.rec.entryKind, r.rec.lineColor, std::string(getShortString(r.lineText, 150)),
                           std::string(getShortString(r.rec.name, 200))});
        }
        return out;
    }

    // Members are built in this order, so the folders exist before the constructor body uses their
    // paths, and they are destroyed last, after the fakes and parameters.
    test::TempDir tree, spill, sem;
    test::FakeHost host;
    test::FakeSearchView view;
    TOptionsRec options;
    ProgramSettings settings;
    TSearchLists lists{};
    TEasyPar easy{};
};

// Hits and files are counted separately. `a.txt` holds the text twice and `sub/b.txt` once, in
// three different spellings of case, which gives 3 hits but only 2 records and a `found` count of
// 2.
TEST_F(TextFuncTest, FindsFilesAndCountsHits) {
    tree.writeFile("a.txt", "Hello World\nhello again\n");
    tree.writeFile("sub/b.txt", "HELLO\n");
    tree.writeFile("c.txt", "nothing here\n");
    setText("hello");
    TText f(env(), true, nullptr, &easy);
    EXPECT_EQ(run(f), 3);
    std::vector<LineRec> recs = records(f);
    ASSERT_EQ(recs.size(), 2u);
    for (const LineRec& r : recs) {
        EXPECT_EQ(r.kind, kEntryFile);
        // With no line option set a file gives a single record, and its line text stays empty.
        EXPECT_EQ(r.text, "");
    }
    EXPECT_EQ(f.counters().found, 2);
    // Only files with a hit add their size: two lines of 12 bytes in `a.txt` and 6 bytes in
    // `sub/b.txt`. The size of `c.txt` is not included.
    EXPECT_EQ(f.counters().totalSize, 24 + 6);
    EXPECT_EQ(f.resultCount(), 3);
    ASSERT_EQ(view.pages.size(), 1u);
    EXPECT_EQ(view.progress->state().searchText, "hello");
    EXPECT_GE(f.bufferSize(), 524288u);
}

// With `matchCase` set, "Hello" no longer matches "hello". A search without hits leaves no records
// and reports exactly one outcome message.
TEST_F(TextFuncTest, NoTextFound) {
    tree.writeFile("a.txt", "Hello World\n");
    setText("hello");
    easy.textPar.matchCase = 1;
    TText f(env(), true, nullptr, &easy);
    EXPECT_EQ(run(f), 0);
    EXPECT_TRUE(records(f).empty());
    ASSERT_EQ(view.outcomes.size(), 1u);
    EXPECT_EQ(view.outcomes[0], messageText(Msg::NoTextFound));
}

TEST_F(TextFuncTest, LineRecordsWithContext) {
    std::string content;
    for (int i = 1; i <= 12; ++i) content += (i == 10 ? "the cat sat" : "line " + std::to_string(i)) + "\n";
    tree.writeFile("a.txt", content);
    setText("cat");
    TTextPar& p = easy.textPar;
    p.useLinesBefore = p.useLinesAfter = 1;
    p.linesBefore = 2;
    p.linesAfter = 1;
    p.showLine = p.showLineNr = 1;
    TText f(env(), true, nullptr, &easy);
    EXPECT_EQ(run(f), 1);
    std::vector<LineRec> want = {{kEntryFile, 0, "", "a.txt"},
                                 {kEntryTextLine, kContextLineColor, "8:line 8", "a.txt"},
                                 {kEntryTextLine, kContextLineColor, "9:line 9", "a.txt"},
                                 {kEntryTextLine, kFoundLineColor, "10:the cat sat", "a.txt"},
                                 {kEntryTextLine, kContextLineColor, "11:line 11", "a.txt"}};
    EXPECT_EQ(records(f), want);
    // Line records keep the values every record starts with.
    TFoundTextRec r;
    std::memcpy(&r, f.resultList()->getItem(3), sizeof r);
    EXPECT_EQ(std::int32_t{r.rec.wholeNames}, -1);  // packed fields are read by value
    EXPECT_EQ(int{r.rec.reserved486}, 1);
    EXPECT_EQ(std::int32_t{r.rec.groupNo}, -1);
}

// When no context is asked for, found lines take the colour that context lines have otherwise. A
// line is listed once however often it matches: "cat cat" counts as two hits but gives one record,
// so 3 hits make 2 line records.
TEST_F(TextFuncTest, FoundLinesWithoutContextAreBlue) {
    tree.writeFile("a.txt", "cat\ndog\ncat cat\n");
    setText("cat");
    easy.textPar.showLine = 1;
    TText f(env(), true, nullptr, &easy);
    EXPECT_EQ(run(f), 3);
    std::vector<LineRec> want = {{kEntryFile, 0, "", "a.txt"},
                                 {kEntryTextLine, kContextLineColor, "cat", "a.txt"},
                                 {kEntryTextLine, kContextLineColor, "cat cat", "a.txt"}};
    EXPECT_EQ(records(f), want);
}

// Ten lines match, but `firstOnly` stops counting in the file after the first. That leaves one hit
// and two records, the file and its one line.
TEST_F(TextFuncTest, FirstOccurrenceOnly) {
    std::string content;
    for (int i = 0; i < 10; ++i) content += "hello\n";
    tree.writeFile("a.txt", content);
    setText("hello");
    easy.textPar.firstOnly = 1;
    easy.textPar.showLine = 1;
    TText f(env(), true, nullptr, &easy);
    EXPECT_EQ(run(f), 1);
    EXPECT_EQ(records(f).size(), 2u);
}

TEST_F(TextFuncTest, ExcludedMasksExceptInHexMode) {
    tree.writeFile("tool.exe", "Hello inside\n");
    tree.writeFile("note.txt", "Hello too\n");
    // The mask is in capitals and the file name is not, so the exclusion has to ignore case to
    // keep `tool.exe` out of the first search.
    setFixedText(options.textExclFiles[0], "*.EXE");
    setText("Hello");
    {
        // The block ends the first search before the parameters change and a second one starts on
        // the same view.
        TText f(env(), true, nullptr, &easy);
        EXPECT_EQ(run(f), 1);
        ASSERT_EQ(records(f).size(), 1u);
        EXPECT_EQ(records(f)[0].name, "note.txt");
    }
    // In hex mode the pattern comes from `hexDigits`. The excluded mask is still set, yet both
    // files are now found, and the progress window shows the digits with a "(Hex)" suffix instead
    // of the text.
    setFixedText(easy.textPar.hexDigits, "48656C6C6F");
    easy.textPar.isHex = 1;
    view.pages.clear();
    TText f(env(), true, nullptr, &easy);
    EXPECT_EQ(run(f), 2);
    EXPECT_EQ(records(f).size(), 2u);
    EXPECT_EQ(view.progress->state().searchText, "48656C6C6F (Hex)");
}

// `matchCase` is left off here, and a text search would find both files. The hex search compares
// exact bytes, so only `b.txt` with its capital H is found.
TEST_F(TextFuncTest, HexIsCaseSensitive) {
    tree.writeFile("a.txt", "hello\n");
    tree.writeFile("b.txt", "Hello\n");
    setText("Hello");
    setFixedText(easy.textPar.hexDigits, "48656C6C6F");
    easy.textPar.isHex = 1;
    TText f(env(), true, nullptr, &easy);
    EXPECT_EQ(run(f), 1);
    ASSERT_EQ(records(f).size(), 1u);
    EXPECT_EQ(records(f)[0].name, "b.txt");
}

// The limit is exclusive: a file of exactly `kFileProgressThreshold` bytes shows no progress of
// its own, while one of 6,000,000 bytes does.
TEST_F(TextFuncTest, PerFileProgressOnlyAboveThreshold) {
    tree.writeFile("exact.bin", std::string(kFileProgressThreshold, 'q'));
    setText("needle");
    std::vector<std::string> labels;
    // Samples the size label whenever the search lets events run, and keeps it only when it
    // differs from the last one kept. Repeated events during one file therefore give a single
    // entry.
    host.onProcessEvents = [&] {
        std::string l = view.progress->state().compareSize;
        if (!l.empty() && (labels.empty() || labels.back() != l)) labels.push_back(l);
    };
    {
        TText f(env(), true, nullptr, &easy);
        run(f);
    }
    EXPECT_TRUE(labels.empty());
    tree.writeFile("big.bin", std::string(6000000, 'q'));
    TText f(env(), true, nullptr, &easy);
    run(f);
    // `exact.bin` is still in the tree and is searched again, so the single label also shows that
    // it added none.
    ASSERT_EQ(labels.size(), 1u);
    // `rfind` with position 0 can only match at the start, so this tests that the label begins
    // with the message and a space. The size after it is left open.
    EXPECT_EQ(labels[0].rfind(std::string(messageText(Msg::SearchingSize)) + " ", 0), 0u) << labels[0];
    // Hidden again once the file is done.
    EXPECT_EQ(view.progress->state().compareSize, "");
}

TEST_F(TextFuncTest, AFolderSwappedForALinkWhileTheWalkReadsItsParentIsNotFollowed) {
    // The root is read whole before its subfolders are entered; while its
    // large file is searched (the file's own progress lets events run) the
    // real folder sub/ is replaced by a link. A folder listed as a real
    // folder is entered only as one, so neither a folder outside the tree
    // nor one of the tree is searched through the link.
    struct Case {
        const char* name;
        bool toSibling;
    };
    for (const Case& c : {Case{"a folder outside the tree", false}, Case{"a sibling in the tree", true}}) {
        SCOPED_TRACE(c.name);
        test::TempDir root, outside;
        root.writeFile("big.bin", std::string(6000000, 'q'));
        root.writeFile("top.txt", "needle\n");
        root.writeFile("sub/gone.txt", "needle\n");
        root.writeFile("sib/s.txt", "needle\n");
        outside.writeFile("secret.txt", "needle\n");
        // Each case searches a root of its own in place of the fixture's `tree`.
        setEntryText(lists.searchDirList.folders, 0, root.path());
        setText("needle");
        bool swapped = false;
        host.onProcessEvents = [&] {
            // The size label is filled only while `big.bin` is being searched, so the first event
            // with a label falls after the root was read and before `sub` is entered. That is the
            // moment the swap needs. The flag keeps later events from swapping again.
            if (swapped || view.progress->state().compareSize.empty()) return;
            swapped = true;
            // The real folder is moved out of the root, because the link takes over its name.
            // `gone.txt` then lies below `outside`, so a walk that followed the link to `outside`
            // would find it as well as `secret.txt`.
            ASSERT_EQ(std::rename(root.at("sub").c_str(), outside.at("moved-away").c_str()), 0);
            ASSERT_EQ(::symlink(c.toSibling ? root.at("sib").c_str() : outside.path().c_str(),
                                root.at("sub").c_str()),
                      0);
        };
        TText f(env(), true, nullptr, &easy);
        // The two hits are `top.txt` and `sib/s.txt`. Following the link would raise the count in
        // both cases: to the files outside, or to `s.txt` a second time.
        EXPECT_EQ(run(f), 2);
        // The hook refers to locals of this round of the loop, so it must be gone before they are.
        host.onProcessEvents = nullptr;
        EXPECT_TRUE(swapped);
        std::vector<std::string> names;
        for (const LineRec& r : records(f)) names.push_back(r.name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"s.txt", "top.txt"}));
        view.pages.clear();
        view.outcomes.clear();
    }
}

// The first time the search lets events run it is told to stop. How many files were done by then
// is not fixed, so the test only asks for fewer than all 20.
TEST_F(TextFuncTest, StopEndsTheSearch) {
    for (int i = 0; i < 20; ++i) tree.writeFile("f" + std::to_string(i) + ".txt", "needle\n");
    setText("needle");
    TText f(env(), true, nullptr, &easy);
    host.onProcessEvents = [&] { f.stop(); };
    std::int64_t hits = run(f);
    EXPECT_LT(hits, 20);
}

// Tgz and TarGz have the same content, a TAR with gzip compression. They differ only in the file
// name the caller chooses.
enum class Packed { Zip, TarGz, TarXz, Tgz };

// A ZIP archive (or a compressed TAR) written with libarchive.
void writePacked(const std::string& path, Packed kind,
                 const std::vector<std::pair<std::string, std::string>>& files) {
    archive* a = archive_write_new();
    if (kind == Packed::Zip) {
        ASSERT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
    } else {
        ASSERT_EQ(archive_write_set_format_pax_restricted(a), ARCHIVE_OK);
        // Only TarXz selects xz; TarGz and Tgz both take the gzip branch.
        ASSERT_EQ(kind == Packed::TarXz ? archive_write_add_filter_xz(a) : archive_write_add_filter_gzip(a),
                  ARCHIVE_OK);
    }
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& [name, data] : files) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        // The size belongs in the entry's header, so it must be set before the header is written.
        // libarchive accepts no more data for an entry than the size it was given.
        archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
        ASSERT_EQ(archive_write_data(a, data.data(), data.size()), static_cast<la_ssize_t>(data.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files) {
    writePacked(path, Packed::Zip, files);
}

TEST_F(TextFuncTest, ArchiveEntriesAreExtractedAndSearched) {
    writeZip(tree.at("pack.zip"), {{"docs/inner.txt", "a hidden needle\n"}, {"other.txt", "nothing\n"}});
    options.optSearchArchives = 1;
    // Turns on each cell of the archive options, so that no archive type is left out by its own
    // setting.
    for (auto& cell : options.archOpt) cell = 1;
    TArchiveHandoff archives(options);
    setText("needle");
    easy.textPar.showLine = 1;
    TText f(env(&archives), true, nullptr, &easy);
    EXPECT_EQ(run(f), 1);
    std::vector<LineRec> recs = records(f);
    ASSERT_EQ(recs.size(), 2u);
    // The file record names the archive and not the entry, and its `inArchive` flag below tells it
    // apart from an ordinary file. The line record after it carries the entry's text.
    EXPECT_EQ(recs[0].name, "pack.zip");
    EXPECT_EQ(recs[1].text, "a hidden needle");
    TFoundTextRec r;
    std::memcpy(&r, f.resultList()->getItem(0), sizeof r);
    EXPECT_EQ(int{r.rec.inArchive}, 1);
    EXPECT_EQ(f.counters().totalSize, 16);  // the entry's own size
    // Nothing extracted is left behind.
    std::vector<std::string> left;
    // The extracted entries are looked for by their bare names directly in the temporary folder,
    // without the `docs/` part of the path.
    for (const auto& p : std::vector<std::string>{"inner.txt", "other.txt"})
        if (FILE* file = std::fopen(spill.at(p).c_str(), "r")) {
            left.push_back(p);
            std::fclose(file);
        }
    EXPECT_TRUE(left.empty());
}

TEST_F(TextFuncTest, EveryEntryOfAnArchiveIsSearchedAsItIsRead) {
    // Many entries, two of one path, and the compressed TAR names of Linux.
    std::vector<std::pair<std::string, std::string>> files;
    // Every fifth of the 50 entries has a needle, numbers 0, 5 and so on up to 45, which makes 10
    // hits.
    for (int i = 0; i < 50; ++i)
        files.emplace_back("d/e" + std::to_string(i), i % 5 == 0 ? "a needle " + std::to_string(i) + "\n" : "hay\n");
    // A second entry with the path of the first but other text. Both texts are expected in the
    // result, so neither may replace the other.
    files.emplace_back("d/e0", "the needle again\n");
    writePacked(tree.at("many.tar.gz"), Packed::TarGz, files);
    writePacked(tree.at("other.tgz"), Packed::Tgz, {{"x.txt", "needle in a tgz\n"}});
    writePacked(tree.at("other.tar.xz"), Packed::TarXz, {{"y.txt", "needle in a tar.xz\n"}});
    options.optSearchArchives = 1;
    for (auto& cell : options.archOpt) cell = 1;
    setText("needle");
    easy.textPar.showLine = 1;
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "bytes");
        easy.textPar.fastSearch = fast;
        TArchiveHandoff archives(options);
        TText f(env(&archives), true, nullptr, &easy);
        // Ten hits from the numbered entries, one from the repeated path and one from each of the
        // two other archives make 13.
        EXPECT_EQ(run(f), 13);
        std::vector<std::string> lines;
        for (const LineRec& r : records(f))
            if (r.kind == kEntryTextLine) lines.push_back(r.text);
        // Both lists are sorted before they are compared, so this test does not depend on the
        // order in which the three archives are visited.
        std::sort(lines.begin(), lines.end());
        std::vector<std::string> want = {"needle in a tar.xz", "needle in a tgz", "the needle again"};
        for (int i = 0; i < 50; i += 5) want.push_back("a needle " + std::to_string(i));
        std::sort(want.begin(), want.end());
        EXPECT_EQ(lines, want);
        EXPECT_EQ(f.unsearchableEntries(), 0);
    }
}

TEST_F(TextFuncTest, TwoSearchesSharingATemporaryFolderEachRemoveOnlyTheirOwnEntries) {
    // Fast mode searches an archive entry as a file extracted into the
    // search's own folder. When A reads its extracted entry, B, on the same
    // temporary folder, extracts and searches an entry of its own and ends.
    // A's entry is still there after B, A finds its text, and in the end
    // neither left anything behind.
    writeZip(tree.at("a.zip"), {{"inner-a.txt", "needle of A\n"}});
    test::TempDir otherTree;
    writeZip(otherTree.at("b.zip"), {{"inner-b.txt", "needle of B\n"}});
    options.optSearchArchives = 1;
    for (auto& cell : options.archOpt) cell = 1;
    setText("needle");
    easy.textPar.showLine = 1;
    easy.textPar.fastSearch = 1;
    TArchiveHandoff archivesA(options), archivesB(options);

    // B has its own host, view, folder list and archive handler but shares `options` and
    // `settings` with A. That puts both searches on the same temporary folder.
    test::FakeHost hostB;
    test::FakeSearchView viewB;
    TSearchLists listsB{};
    setEntryText(listsB.searchDirList.folders, 0, otherTree.path());
    listsB.searchDirList.subdirFlags[0] = 1;
    // The copy is taken after the text and `fastSearch` were set, so B extracts its entry to a
    // file just as A does.
    TEasyPar easyB = easy;
    const FuncEnv envB{hostB, viewB, options, settings, listsB, nullptr, &archivesB, NumberSeparators{},
                       {},    sem.at("sem/")};
    // Lists regular files at least one folder below the given one. Files lying directly in the
    // temporary folder have depth 0 and are passed over, since the extracted entries are in
    // folders of the searches' own.
    auto entriesIn = [&](const std::string& folder) {
        std::vector<std::string> files;
        for (auto it = std::filesystem::recursive_directory_iterator(folder);
             it != std::filesystem::recursive_directory_iterator(); ++it)
            if (it.depth() > 0 && it->is_regular_file()) files.push_back(it->path().string());
        return files;
    };
    std::vector<LineRec> foundByB;
    bool ranB = false;
    // Removes the hook on every way out of the test, a failed assertion included. The hook refers
    // to locals of this test and must not be called after they are gone.
    struct HookOff {
        ~HookOff() { sys::setFaultHook(nullptr); }
    } hookOff;
    // The hook is used for its timing: it runs B in the middle of A, at a read that happens while
    // an extracted entry of A exists. Earlier reads, such as those of the archive itself, find no
    // such file and pass through.
    sys::setFaultHook([&](const char* call, std::size_t) {
        if (ranB || std::strcmp(call, "read") != 0) return 0;
        const std::vector<std::string> ofA = entriesIn(spill.path());
        if (ofA.empty()) return 0;
        // Set before B starts, because B's own reads call this hook too and would otherwise start
        // another B inside the first.
        ranB = true;
        TText b(envB, true, nullptr, &easyB);
        EXPECT_EQ(b.Go(), 1);
        EXPECT_TRUE(viewB.runUntil([&] { return b.isFinished(); }));
        foundByB = records(b);
        for (const std::string& f : ofA) EXPECT_TRUE(std::filesystem::exists(f)) << "B removed A's " << f;
        return 0;
    });
    TText a(env(&archivesA), true, nullptr, &easy);
    EXPECT_EQ(run(a), 1);
    sys::setFaultHook(nullptr);
    ASSERT_TRUE(ranB);
    const std::vector<LineRec> foundByA = records(a);
    ASSERT_EQ(foundByA.size(), 2u);
    EXPECT_EQ(foundByA[1].text, "needle of A");
    ASSERT_EQ(foundByB.size(), 2u);
    EXPECT_EQ(foundByB[1].text, "needle of B");
    EXPECT_EQ(a.unsearchableEntries(), 0);
    // After both searches no folder may remain in the temporary folder. Plain files directly in it
    // are not checked.
    for (const auto& e : std::filesystem::directory_iterator(spill.path()))
        EXPECT_FALSE(e.is_directory()) << "left behind: " << e.path();
}

TEST_F(TextFuncTest, EntriesThatCannotBeReadAreCounted) {
    // A ZIP whose second entry's data are damaged: the first is still searched.
    std::string big(200000, 'h');
    for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + i % 26);
    writeZip(tree.at("cut.zip"), {{"good.txt", "needle\n"}, {"bad.txt", big + "needle\n"}});
    {
        std::string zip;
        ASSERT_TRUE(readWholeFile(tree.at("cut.zip"), zip));
        // The first match is the name in the entry's own header, since a ZIP keeps its directory
        // at the end. Starting 200 bytes further on leaves that header whole and damages only what
        // comes after it.
        const std::size_t at = zip.find("bad.txt");
        ASSERT_NE(at, std::string::npos);
        // XOR with a value other than zero changes each byte it touches, so the damage does not
        // depend on the data.
        for (std::size_t i = at + 200; i < at + 4000; ++i) zip[i] = static_cast<char>(zip[i] ^ 0x5A);
        tree.writeFile("cut.zip", zip);
    }
    options.optSearchArchives = 1;
    for (auto& cell : options.archOpt) cell = 1;
    setText("needle");
    TArchiveHandoff archives(options);
    TText f(env(&archives), true, nullptr, &easy);
    // `bad.txt` ends in a needle as well, so a total of 1 means that the damaged entry gave no
    // hit. It is counted as unsearchable instead.
    EXPECT_EQ(run(f), 1);
    EXPECT_EQ(f.unsearchableEntries(), 1);
}

TEST_F(TextFuncTest, PdfFoundByItsTextWithTheFilterAndRawWithout) {
    tree.writeFile("Minutes.PDF", test::makePdf("Quarterly zebra report"));
    TFilterSetup withPdf;
    withPdf.filterFolder = PGR_PROGRAM_FILTER_DIR;
    withPdf.helperPath = PGR_FILTER_HOST;
    // The same setup except for the filter folder, which points to a place where no filters are.
    // The PDF is then searched as raw bytes.
    TFilterSetup without = withPdf;
    without.filterFolder = spill.at("no-filters/");
    // The two texts tell the ways of searching apart: "zebra" is found only in the converted text
    // and "Catalog" only in the raw bytes of the PDF. Each is tried both ways, so a hit in the
    // wrong form shows as a wrong count.
    struct Case {
        const char* name;
        TFilterSetup setup;
        std::string text;
        std::int64_t hits;
    } cases[] = {
        {"converted finds its words", withPdf, "zebra", 1},
        {"converted has no raw bytes", withPdf, "Catalog", 0},
        {"raw without the filter", without, "Catalog", 1},
        {"raw has no words", without, "zebra", 0},
    };
    for (const Case& c : cases) {
        TDocConverter converter(c.setup);
        setText(c.text);
        TText f(env(), true, nullptr, &easy, &converter);
        EXPECT_EQ(run(f), c.hits) << c.name;
    }
    // The converted text went away with its search.
    EXPECT_EQ(std::fopen(spill.at("Minutes.txt").c_str(), "r"), nullptr);
}

// The scanning threads change nothing in the list: the same records in the
// same order as a search on one thread, also for a file with more found lines
// than a thread keeps, for a file large enough to show its own progress and
// for documents of one name in several folders, converted at once. A record
// consumer receives the same records in the same order and no list is kept.
TEST_F(TextFuncTest, ScanningThreadsMakeTheSameList) {
    // Five documents of the same name, of which numbers 0, 2 and 4 hold the needle.
    for (int i = 0; i < 5; ++i)
        tree.writeFile("d" + std::to_string(i) + "/Report.pdf",
                       test::makePdf(i % 2 == 0 ? "a needle in a report" : "hay only"));
    TFilterSetup withPdf;
    withPdf.filterFolder = PGR_PROGRAM_FILTER_DIR;
    withPdf.helperPath = PGR_FILTER_HOST;
    const TDocConverter converter(withPdf);
    for (int i = 0; i < 150; ++i) {
        std::string content;
        for (int l = 0; l < i % 7; ++l)
            content += (l % 3 == 0 ? "a needle " : "hay ") + std::to_string(i) + "\n";
        tree.writeFile("d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".txt", content);
    }
    std::string many;
    for (int l = 0; l < 3000; ++l) many += "needle\n";
    tree.writeFile("d2/many.txt", many);
    tree.writeFile("d3/big.txt", std::string(6000000, 'x') + "\nneedle\n");
    setText("needle");
    easy.textPar.showLine = easy.textPar.showLineNr = 1;
    // Runs one search with the given number of scanning threads and returns its records as raw
    // bytes, so a comparison covers every field and not only those that LineRec shows. With
    // `consume` the records come from the consumer and the list must stay missing or empty.
    auto listOf = [&](int threads, std::int64_t& hits, bool consume = false) {
        TText f(env(), true, nullptr, &easy, &converter);
        f.setScanThreads(threads);
        std::vector<std::string> out;
        if (consume)
            f.setRecordConsumer([&](const TFoundTextRec& r, std::int64_t) {
                out.emplace_back(reinterpret_cast<const char*>(&r), kFoundTextRecSize);
                // Returning true asks for the next record; false would end the search.
                return true;
            });
        hits = run(f);
        TVLM* l = f.resultList();
        if (consume) {
            EXPECT_TRUE(!l || l->getCount() == 0);
        }
        for (std::int64_t i = 0; l && i < l->getCount(); ++i)
            out.emplace_back(reinterpret_cast<const char*>(l->getItem(i)), kFoundTextRecSize);
        EXPECT_EQ(f.counters().found, f.filesWithHits());
        return out;
    };
    std::int64_t hitsOne = 0, hitsMany = 0, hitsConsumed = 0;
    const std::vector<std::string> one = listOf(1, hitsOne);
    const std::vector<std::string> many4 = listOf(4, hitsMany);
    const std::vector<std::string> consumed = listOf(4, hitsConsumed, true);
    EXPECT_EQ(hitsOne, hitsMany);
    EXPECT_EQ(hitsOne, hitsConsumed);
    // `many.txt` alone gives 3,000 line records and a file record. A shorter list would mean that
    // the comparisons below say little.
    EXPECT_GT(one.size(), 3000u);
    // Compared inside EXPECT_TRUE, so a difference does not print thousands of binary records.
    EXPECT_TRUE(one == many4);
    EXPECT_TRUE(one == consumed);
    // The three documents with the needle were converted (their raw bytes
    // hold no "needle": the text is in a hex string).
    std::size_t documents = 0;
    // Name and needle must be in the same record. Only a line record has both, as the file record
    // has no line text, so each converted document is counted once.
    for (const std::string& r : one)
        if (r.find("Report.pdf") != std::string::npos && r.find("needle") != std::string::npos) ++documents;
    EXPECT_EQ(documents, 3u);
    // No converted text is left behind in the temporary folder.
    EXPECT_EQ(std::fopen(spill.at("Report.txt").c_str(), "r"), nullptr);
}

// A search without a progress window takes each found file's size, date
// and attributes from the file it opens instead of a stat by the walk: the
// list is the same, byte for byte, on one thread and on several (a
// document's from the document, not from its converted text).
TEST_F(TextFuncTest, FilesStatedWhenOpenedMakeTheSameList) {
    tree.writeFile("a.txt", "a needle\n");
    tree.writeFile("sub/.hidden.txt", "needle and more\n");
    tree.writeFile("sub/ro.txt", "read-only needle\n");
    ASSERT_EQ(::chmod(tree.at("sub/ro.txt").c_str(), 0444), 0);
    tree.writeFile("sub/old.txt", "an old needle\n");
    // A fixed time in the past for both access and modification, so this file's date differs
    // clearly from those of the files just written.
    const timespec old[2] = {{978307200, 0}, {978307200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.at("sub/old.txt").c_str(), old, 0), 0);
    tree.writeFile("d/Report.pdf", test::makePdf("a needle in a report"));
    tree.writeFile("d/hay.txt", "hay\n");
    // Sizes grow by 100 bytes from file to file, so a size taken from the wrong file would show.
    // The 20 files with even numbers hold the needle.
    for (int i = 0; i < 40; ++i)
        tree.writeFile("m/f" + std::to_string(i) + ".txt", std::string(static_cast<std::size_t>(i) * 100, 'x') +
                                                               (i % 2 == 0 ? "needle\n" : "hay\n"));
    TFilterSetup withPdf;
    withPdf.filterFolder = PGR_PROGRAM_FILTER_DIR;
    withPdf.helperPath = PGR_FILTER_HOST;
    const TDocConverter converter(withPdf);
    setText("needle");
    struct Outcome {
        std::vector<std::string> recs;
        std::int64_t hits, totalSize;
    };
    // Switches between the two ways of getting a file's details: with the progress window the walk
    // takes them, without it they come from the opened file. The total size is read only after the
    // run has ended.
    auto listOf = [&](bool progress, int threads) {
        options.optShowProgress = progress ? 1 : 0;
        TText f(env(), true, nullptr, &easy, &converter);
        f.setScanThreads(threads);
        Outcome o{{}, run(f), 0};
        o.totalSize = f.counters().totalSize;
        TVLM* l = f.resultList();
        for (std::int64_t i = 0; l && i < l->getCount(); ++i)
            o.recs.emplace_back(reinterpret_cast<const char*>(l->getItem(i)), kFoundTextRecSize);
        return o;
    };
    // The reference for the runs below: details taken by the walk, on one thread.
    const Outcome stated = listOf(true, 1);
    // The document is found by its converted text where its filter can run
    // (not under the thread sanitizer, whose memory its limit cannot hold).
    ASSERT_GE(stated.recs.size(), 24u);
    for (const auto& [progress, threads] : {std::pair{false, 1}, std::pair{false, 4}, std::pair{true, 4}}) {
        SCOPED_TRACE(testing::Message() << "progress " << progress << ", threads " << threads);
        const Outcome o = listOf(progress, threads);
        EXPECT_EQ(o.hits, stated.hits);
        EXPECT_EQ(o.totalSize, stated.totalSize);
        EXPECT_TRUE(o.recs == stated.recs);
    }
}

// A consumer that refuses a record ends the search as a full list does.
TEST_F(TextFuncTest, RefusingConsumerEndsTheSearch) {
    for (int i = 0; i < 40; ++i) tree.writeFile("f" + std::to_string(i) + ".txt", "needle\nneedle\n");
    setText("needle");
    easy.textPar.showLine = 1;
    for (int threads : {1, 4}) {
        TText f(env(), true, nullptr, &easy);
        f.setScanThreads(threads);
        int taken = 0;
        // The first four calls return true and the fifth returns false. The count must then stay
        // at 5, also with four threads, so no record is passed on after the refusal, although 40
        // files with three records each are there to be had.
        f.setRecordConsumer([&](const TFoundTextRec&, std::int64_t) { return ++taken < 5; });
        run(f);
        EXPECT_EQ(taken, 5) << threads;
    }
}

// Makes folders of 200-byte names below `root`, `depth` deep, and a file
// with `content` in the deepest, one folder at a time (the whole path is too
// long for the system's path calls); the deepest folder's descriptor.
int makeDeepTree(const std::string& root, int depth, const std::string& content) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string name(200, 'd');
    for (int i = 0; i < depth && fd >= 0; ++i) {
        EXPECT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    const int file = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(file, 0);
    EXPECT_EQ(::write(file, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(file);
    return fd;
}

// Removes what makeDeepTree made, one folder at a time.
void removeDeepTree(const std::string& root, int depth) {
    const std::string name(200, 'd');
    std::vector<int> fds{::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    for (int i = 0; i < depth; ++i) fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ::unlinkat(fds.back(), "deep.txt", 0);
    // Goes from the deepest folder upwards, since only an empty folder can be removed. The root
    // itself stays.
    for (int i = depth; i > 0; --i) {
        ::close(fds[static_cast<std::size_t>(i)]);
        ::unlinkat(fds[static_cast<std::size_t>(i) - 1], name.c_str(), AT_REMOVEDIR);
    }
    ::close(fds[0]);
}

// A file whose path is longer than the system's paths may be is found, on
// one thread and on several: it is opened relative to its folder.
TEST_F(TextFuncTest, FileBeyondTheLongestPathIsSearched) {
    // Linux limits a path given to a system call to 4,096 bytes. Each level adds 201 bytes with
    // its slash, so 24 levels come to 4,824 even without the root's own path.
    constexpr int kDepth = 24;  // 24 folders of 200 bytes: a path of over 4,800 bytes
    ::close(makeDeepTree(tree.path(), kDepth, "a needle in the deep\n"));
    tree.writeFile("near.txt", "needle\n");
    setText("needle");
    // Both with and without found lines, as a search for files only can end its work on a file at
    // the first hit. Without lines no line record may appear.
    for (bool lines : {false, true}) {
        for (int threads : {1, 4}) {
            easy.textPar.showLine = lines ? 1 : 0;
            TText f(env(), true, nullptr, &easy);
            f.setScanThreads(threads);
            EXPECT_EQ(run(f), 2) << threads;
            EXPECT_EQ(f.filesWithHits(), 2) << threads;
            std::vector<std::string> lineTexts;
            for (const LineRec& r : records(f))
                if (r.kind == kEntryTextLine) lineTexts.push_back(r.text);
            std::sort(lineTexts.begin(), lineTexts.end());
            const std::vector<std::string> want =
                lines ? std::vector<std::string>{"a needle in the deep", "needle"} : std::vector<std::string>{};
            EXPECT_EQ(lineTexts, want) << threads;
        }
    }
    removeDeepTree(tree.path(), kDepth);
}

// The archive handler of a search, and files named *.shr that shrink to 100
// bytes between the walk's look at them and their search: offered as
// archives, they are cut when the walk asks to open them, after it took
// their size.
class ShrinkingHandoff : public ArchiveHandoff {
  public:
    explicit ShrinkingHandoff(const TOptionsRec& options) : real_(options) {}
    // The extension arrives in capitals with its dot. Claiming `.SHR` makes the walk offer these
    // files to `openArchive`, where they are cut.
    bool isArchiveExt(FuncKind funcKind, std::string_view upperExt) const override {
        return upperExt == ".SHR" || real_.isArchiveExt(funcKind, upperExt);
    }
    std::unique_ptr<ArchiveSource> openArchive(const ArchiveCandidate& file) override {
        if (file.name.size() > 4 && file.name.substr(file.name.size() - 4) == ".shr") {
            // Opened relative to the folder's descriptor that comes with the candidate. The name
            // is a string view with no promise of a closing NUL, so it is copied before it goes to
            // the system call.
            const int fd = ::openat(file.dirFd, std::string(file.name).c_str(), O_WRONLY | O_CLOEXEC);
            EXPECT_GE(fd, 0);
            EXPECT_EQ(::ftruncate(fd, 100), 0);
            ::close(fd);
            // Null says that there is no archive to read. The file stays on disk, now 100 bytes
            // long.
            return nullptr;
        }
        return real_.openArchive(file);
    }

  private:
    TArchiveHandoff real_;
};

// A generated tree searched on one thread and on several gives the same list,
// record for record, in every mode: many small files, large ones with hits
// across the read blocks (and NUL bytes in some blocks), UTF-16 and binary
// files, files that shrink, and archives of many entries.
TEST_F(TextFuncTest, ScanningThreadsMakeTheSameListOnGeneratedTrees) {
    // A fixed seed gives the same tree on every run. The values are taken straight from the
    // generator, whose output the C++ standard fixes, and not through a distribution, whose
    // results may differ between libraries.
    std::mt19937 rng(17);
    const std::vector<std::string> words = {"hay", "needle", "NEEDLE", "Needles", "stack", "need", "le",
                                            "the", "a", "needle.", "(needle)", "straw"};
    // Lines have 0 to 11 words, so empty lines occur as well. Some words only resemble the needle:
    // "need" and "le" are separated by a space, "Needles" contains it, and others have punctuation
    // around it.
    auto textOf = [&](int lines) {
        std::string t;
        for (int l = 0; l < lines; ++l) {
            const int n = static_cast<int>(rng() % 12);
            for (int w = 0; w < n; ++w) t += words[rng() % words.size()] + (w + 1 < n ? " " : "");
            t += '\n';
        }
        return t;
    };
    for (int i = 0; i < 300; ++i)
        tree.writeFile("small/d" + std::to_string(i % 17) + "/f" + std::to_string(i) + ".txt",
                       textOf(static_cast<int>(rng() % 30)));
    // Large files: hits just before, across and after the 524,287-byte reads.
    for (int big = 0; big < 3; ++big) {
        std::string t(std::size_t{6} << 20, 'x');
        for (std::size_t at = 1000; at < t.size(); at += 1 << 16) t[at] = '\n';
        // Stops at 11: the twelfth edge is at 6,291,444, and 5,000 bytes further is past the end
        // of the 6,291,456 byte text.
        for (std::size_t block = 1; block < 12; ++block) {
            const std::size_t edge = block * 524287;
            // The needle is shifted by one byte per file: 3, 2 or 1 of its letters lie before the
            // edge and the rest after it. Both replacements put in as many bytes as they take out,
            // so later edges keep their place.
            t.replace(edge - 3 + static_cast<std::size_t>(big), 6, "needle");
            t.replace(edge + 5000, 8, " needle ");
        }
        // Only the second large file gets NUL bytes, and only in its fourth block, so the blocks
        // before them look like plain text.
        if (big == 1)
            for (std::size_t at = 3 * 524287 + 100; at < 3 * 524287 + 200; at += 7) t[at] = '\0';
        tree.writeFile("large/big" + std::to_string(big) + ".txt", t);
    }
    // `le.txt` starts with a byte order mark and stores the low byte first. `be.txt` has the high
    // byte first and no mark, so it has to be recognised by its content.
    std::string le("\xFF\xFE", 2), be;
    for (char c : textOf(40)) {
        le += std::string{c, '\0'};
        be += std::string{'\0', c};
    }
    tree.writeFile("wide/le.txt", le);
    tree.writeFile("wide/be.txt", be);
    // The literal is split because the hex escape would otherwise take in the E that follows it.
    // The length is given because the text contains a NUL.
    std::string bin("\x7f" "ELF\x02\x01\x01\0", 8);
    // The literal has 10 bytes, and the length of 11 takes in its closing NUL as well.
    for (int i = 0; i < 2000; ++i) bin += std::string("\0\x01needle\0\xff", 11);
    tree.writeFile("bin/tool", bin);
    tree.writeFile("bin/one-nul.txt", "a needle\n" + std::string(1, '\0') + "another needle\n");
    tree.mkdir("arch");
    // The last needle lies behind 5,000 other bytes, so it is lost when the file is cut to 100. A
    // search that still relied on the earlier size would be working with data that no longer
    // exist.
    const std::string shrinking = textOf(20) + std::string(5000, 'y') + " needle\n";
    for (const char* format : {"zip", "tar.gz", "7z"}) {
        std::vector<test::FixtureEntry> entries;
        for (int e = 0; e < 40; ++e)
            entries.push_back(test::fileEntry("in/e" + std::to_string(e) + ".txt", textOf(static_cast<int>(rng() % 20))));
        const test::FixtureFormat f = std::string(format) == "zip"      ? test::FixtureFormat::Zip
                                      : std::string(format) == "tar.gz" ? test::FixtureFormat::TarGz
                                                                        : test::FixtureFormat::SevenZip;
        test::writeArchive(tree.at(std::string("arch/many.") + format), f, entries);
    }
    // Plain compressed streams, whose size is known only from their data:
    // small, large (hits near the end, read past a files-only search's
    // first hit), and one cut short.
    tree.mkdir("gz");
    // Number 0 is a single line, number 1 has 30 generated lines, and numbers 2 and 3 have 40,000.
    // All end in a needle, so the stream has to be read to its end to count every hit.
    for (int g = 0; g < 4; ++g) {
        const std::string text = g == 0 ? "a needle\n" : textOf(g == 1 ? 30 : 40000) + "last needle\n";
        test::writeArchive(tree.at("gz/plain" + std::to_string(g) + ".txt.gz"), test::FixtureFormat::Gzip,
                           {test::fileEntry("plain" + std::to_string(g) + ".txt", text)});
    }
    {
        // Number 3 is replaced by the first half of its own compressed bytes, so its data stop
        // before the stream's end.
        const std::string whole = tree.readFile("gz/plain3.txt.gz");
        tree.writeFile("gz/plain3.txt.gz", whole.substr(0, whole.size() / 2));
    }
    options.optSearchArchives = 1;
    for (auto& cell : options.archOpt) cell = 1;
    ShrinkingHandoff archives(options);

    // A mode is a change to the text parameters, made by a lambda without captures so that it fits
    // a plain function pointer. `skipBinary` is separate because it is set on the search object.
    struct Mode {
        const char* name;
        void (*set)(TTextPar&);
        bool skipBinary = false;
    } modes[] = {
        {"files", [](TTextPar&) {}},
        {"lines and numbers", [](TTextPar& p) { p.showLine = p.showLineNr = 1; }},
        {"context", [](TTextPar& p) {
             p.showLineNr = 1;
             p.useLinesBefore = p.useLinesAfter = 1;
             p.linesBefore = 2;
             p.linesAfter = 1;
         }},
        {"whole words", [](TTextPar& p) { p.wholeWords = p.showLine = 1; }},
        {"fast lines", [](TTextPar& p) { p.fastSearch = p.showLineNr = 1; }},
        {"fast files", [](TTextPar& p) { p.fastSearch = 1; }},
        {"first only", [](TTextPar& p) { p.firstOnly = p.showLine = 1; }},
        {"match case", [](TTextPar& p) { p.matchCase = 1; }},
        {"skip binary", [](TTextPar& p) { p.showLine = 1; }, true},
    };
    setText("needle");
    for (const Mode& m : modes) {
        // threads scanning threads; walkThreads threads of the walk feeding
        // them (1: the walk on the search's own thread).
        auto listOf = [&](int threads, int walkThreads, std::int64_t& hits, std::int64_t& unread) {
            // Whole again for each run, with the same time.
            for (int i = 0; i < 4; ++i) {
                const std::string rel = "shrink/s" + std::to_string(i) + ".shr";
                tree.writeFile(rel, shrinking);
                const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
                EXPECT_EQ(::utimensat(AT_FDCWD, tree.at(rel).c_str(), times, 0), 0);
            }
            // The mode's parameters are in place only while the search is constructed and are put
            // back at once, so no mode carries over into the next.
            TTextPar saved = easy.textPar;
            m.set(easy.textPar);
            settings.walkThreads = walkThreads;
            TText f(env(&archives), true, nullptr, &easy);
            easy.textPar = saved;
            f.setScanThreads(threads);
            f.setSkipBinary(m.skipBinary);
            hits = run(f);
            unread = f.unreadArchiveEntries();
            std::vector<std::string> out;
            TVLM* l = f.resultList();
            for (std::int64_t i = 0; l && i < l->getCount(); ++i)
                out.emplace_back(reinterpret_cast<const char*>(l->getItem(i)), kFoundTextRecSize);
            return out;
        };
        std::int64_t hitsOne = 0, unreadOne = 0;
        const std::vector<std::string> one = listOf(1, 1, hitsOne, unreadOne);
        // Without hits the comparisons below would hold for empty lists too.
        EXPECT_GT(hitsOne, 0) << m.name;
        EXPECT_EQ(unreadOne, 1) << m.name;  // the cut stream
        // Checked in this mode only, where the list is one record per file. The cut stream
        // `plain3.txt.gz` is left out of the expected names.
        if (std::string(m.name) == "files") {
            // Every kind of file took part.
            std::set<std::string> names;
            for (const std::string& r : one) {
                TFoundTextRec rec;
                std::memcpy(&rec, r.data(), sizeof rec);
                names.insert(std::string(getShortString(rec.rec.name, 200)));
            }
            for (const char* n : {"many.zip", "many.tar.gz", "many.7z", "big0.txt", "big1.txt", "big2.txt", "le.txt",
                                  "be.txt", "tool", "one-nul.txt", "plain0.txt.gz", "plain1.txt.gz", "plain2.txt.gz"})
                EXPECT_EQ(names.count(n), 1u) << n;
        }
        // The runs cover a walk on one thread, a walk on several, and more walking threads than
        // scanning ones. Each is compared with the reference made with one of both.
        struct Run {
            int threads, walkThreads;
        } runs[] = {{4, 1}, {4, 3}, {2, 16}};
        for (const Run& r : runs) {
            const std::string what = std::string(m.name) + ", " + std::to_string(r.threads) + " scanning, " +
                                     std::to_string(r.walkThreads) + " walking";
            std::int64_t hitsMany = 0, unreadMany = 0;
            const std::vector<std::string> many = listOf(r.threads, r.walkThreads, hitsMany, unreadMany);
            EXPECT_EQ(hitsOne, hitsMany) << what;
            EXPECT_EQ(unreadOne, unreadMany) << what;
            // Ends the test on a difference in length, because the loop below reads both lists by
            // the same index.
            ASSERT_EQ(one.size(), many.size()) << what;
            for (std::size_t i = 0; i < one.size(); ++i) {
                if (one[i] == many[i]) continue;
                TFoundTextRec a, b;
                std::memcpy(&a, one[i].data(), sizeof a);
                std::memcpy(&b, many[i].data(), sizeof b);
                // Reports only the first differing record, by name and line text, since one
                // shifted record would make all that follow differ too. The name and text may look
                // equal here when another field is what differs.
                ADD_FAILURE() << what << ": record " << i << " differs: " << getShortString(a.rec.name, 200) << " "
                              << getShortString(a.lineText, 150) << " / " << getShortString(b.rec.name, 200) << " "
                              << getShortString(b.lineText, 150);
                break;
            }
        }
    }
}

// The expected sizes follow a twentieth of the free memory, held between 524,288 and 5,242,880
// bytes. 40,000,000 bytes give 2,000,000, while 0 gives the lower limit and 2 to the power of 40
// the upper one. The value 20 * 524,288 is where the lower limit and the twentieth meet.
TEST(TextBuffer, SizeFollowsFreeMemory) {
    struct Case {
        std::int64_t available;
        std::size_t size;
    } cases[] = {{0, 524288}, {20 * 524288, 524288}, {40000000, 2000000}, {std::int64_t{1} << 40, 5242880}};
    for (const Case& c : cases) EXPECT_EQ(textBufferSizeFor(c.available), c.size) << c.available;
}

}  // namespace
}  // namespace pgr
