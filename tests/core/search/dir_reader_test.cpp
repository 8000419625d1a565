/*
 * Runs the folder reader against real temporary folders. It covers listing names with their types,
 * opening by path or relative to a parent descriptor, error codes, and handing over the open
 * handle. The usual sequence is open, then next until it returns false, then a look at error().
 * The last test covers statAt, which follows a link or describes the link itself.
 */
#include "core/platform/dir_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "walk_fixture.h"

namespace pgr {
namespace {

using test::TempDir;

// The names are copied because the same DirEntry is filled again by the next call. The loop stops
// when next returns false, so callers check error() separately.
std::vector<std::pair<std::string, DirEntryType>> readAll(DirReader& r) {
    std::vector<std::pair<std::string, DirEntryType>> out;
    DirEntry e;
    while (r.next(e)) out.emplace_back(std::string(e.name), e.type);
    return out;
}

TEST(DirReader, ListsEveryEntryWithItsTypeButNotDotEntries) {
    TempDir t;
    test::makeFile(t.at("file"));
    test::makeDir(t.at("dir"));
    test::makeLink("file", t.at("link"));
    // A named pipe is neither file, folder nor link, which makes it the sample for Other.
    ASSERT_EQ(::mkfifo(t.at("fifo").c_str(), 0644), 0);

    DirReader r;
    ASSERT_TRUE(r.open(t.path()));
    auto entries = readAll(r);
    EXPECT_EQ(r.error(), 0);
    // The system returns entries in no fixed order, so they are sorted before the comparison.
    std::sort(entries.begin(), entries.end());
    std::vector<std::pair<std::string, DirEntryType>> expected = {{"dir", DirEntryType::Directory},
                                                                  {"fifo", DirEntryType::Other},
                                                                  {"file", DirEntryType::Regular},
                                                                  {"link", DirEntryType::Symlink}};
    EXPECT_EQ(entries, expected);
}

TEST(DirReader, ReadsFoldersLargerThanItsBufferExactlyOnceEach) {
    TempDir t;
    std::set<std::string> made;
    for (int i = 0; i < 3000; ++i) {
        std::string n = "entry_with_a_longish_name_" + std::to_string(i);
        test::makeFile(t.at(n), "");
        made.insert(n);
    }
    // 3000 names of at least 27 bytes come to more than 81000 bytes, so 4096 bytes must be
    // refilled many times.
    DirReader r(4096);
    ASSERT_TRUE(r.open(t.path()));
    // The multiset keeps duplicates. Equal sets show that no name is missing, and equal sizes show
    // that none came twice.
    std::multiset<std::string> seen;
    DirEntry e;
    while (r.next(e)) seen.insert(std::string(e.name));
    EXPECT_EQ(r.error(), 0);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), made);
    EXPECT_EQ(seen.size(), made.size());
}

TEST(DirReader, OpensRelativeToTheParentAndKeepsNameBytes) {
    TempDir t;
    // Linux file names are plain bytes, so the name must come back unchanged.
    const std::string odd = "caf\xE9-\xFF\x01name";  // not UTF-8
    test::makeDir(t.at("sub"));
    test::makeFile(t.at("sub/" + odd));
    int parent = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(parent, 0);
    DirReader r;
    ASSERT_TRUE(r.open(parent, "sub"));
    auto entries = readAll(r);
    ::close(parent);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, odd);
}

TEST(DirReader, ReportsWhyAFolderCannotBeOpened) {
    TempDir t;
    test::makeFile(t.at("plain"));
    test::makeDir(t.at("real"));
    test::makeLink("real", t.at("link"));
    struct Case {
        const char* name;
        bool noFollow;
        int err;
    } cases[] = {
        {"missing", false, ENOENT},
        {"plain", false, ENOTDIR},
        {"link", true, ENOTDIR},  // a link is not a folder when links are not followed
        {"link", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DirReader r;
        bool ok = r.open(AT_FDCWD, t.at(c.name).c_str(), c.noFollow);
        // An err of 0 marks the case that must open. The link appears twice, and only noFollow
        // decides its result.
        EXPECT_EQ(ok, c.err == 0);
        EXPECT_EQ(r.error(), c.err);
        EXPECT_EQ(r.isOpen(), ok);
    }
}

TEST(DirReader, ReleasedHandleStaysUsableAndReaderCanBeReused) {
    TempDir t;
    test::makeDir(t.at("a"));
    test::makeDir(t.at("a/b"));
    test::makeFile(t.at("a/b/x"));
    DirReader r;
    ASSERT_TRUE(r.open(t.at("a")));
    EXPECT_EQ(readAll(r).size(), 1u);
    // Releasing closes the reader but not the folder: the handle then serves as the parent for
    // opening "b" with the same reader.
    FileHandle a = r.releaseHandle();
    EXPECT_FALSE(r.isOpen());
    ASSERT_TRUE(a.valid());
    ASSERT_TRUE(r.open(a.get(), "b"));
    auto entries = readAll(r);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "x");
}

TEST(DirReader, StatAtFollowsLinksOnlyWhenAsked) {
    TempDir t;
    test::makeDir(t.at("real"));
    test::makeLink("real", t.at("link"));
    test::makeLink("nowhere", t.at("dangling"));
    int dir = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    struct stat st {};
    ASSERT_TRUE(statAt(dir, "link", st, true));
    EXPECT_EQ(entryTypeOf(st.st_mode), DirEntryType::Directory);
    ASSERT_TRUE(statAt(dir, "link", st, false));
    EXPECT_EQ(entryTypeOf(st.st_mode), DirEntryType::Symlink);
    EXPECT_FALSE(statAt(dir, "dangling", st, true));
    // The link itself exists, so ENOENT shows that its missing target was looked up.
    EXPECT_EQ(errno, ENOENT);
    ::close(dir);
}

}  // namespace
}  // namespace pgr
