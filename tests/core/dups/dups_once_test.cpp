// One file at most once in a duplicate list: a linked folder inside the tree,
// a folder given twice, a folder with its subfolder, hard links; by content,
// by name, both, and by set; single and threaded walks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../search/func_fixture.h"
#include "core/dups/dup_set.h"
#include "core/dups/dup_set_par.h"
#include "core/dups/same.h"
#include "core/store/file_id.h"
#include "dups_fixture.h"

namespace pgr::test {
namespace {

using Groups = std::vector<std::set<std::string>>;
using FileKey = std::pair<std::uint64_t, std::uint64_t>;

FileKey keyOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {0, 0};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

class DupOnceTest : public FuncTest {
  public:
    // Paths are relative to base, a folder of the tree.
    std::string at(const std::string& rel) const { return tree.at(base + rel); }
    void content(const std::string& rel, const std::string& data) { tree.writeFile(base + rel, data); }
    void mkdir(const std::string& rel) { tree.mkdir(base + rel); }
    void symlinkTo(const std::string& target, const std::string& rel) {
        ASSERT_EQ(::symlink(target.c_str(), at(rel).c_str()), 0) << rel;
    }
    void hardLink(const std::string& from, const std::string& rel) {
        ASSERT_EQ(::link(at(from).c_str(), at(rel).c_str()), 0) << rel;
    }
    std::string base;

  protected:
    // The duplicate list checked for what must always hold - each file once,
    // every group two or more distinct files, numbered 1, 2, ... in list
    // order, the identity kept beside each record - and returned as groups
    // of files, each file named by `names` (its label for its device and
    // inode).
    Groups checkedGroups(TVLM* list, const std::vector<std::string>& names) {
        std::map<FileKey, std::string> label;
        for (const std::string& n : names) label[keyOf(at(n))] = n;
        Groups out;
        if (!list) return out;
        std::set<FileKey> seen;
        std::vector<std::set<FileKey>> files;
        std::int32_t last = 0;
        for (std::int64_t i = 0; i < list->getCount(); ++i) {
            const TFoundFileRec r = recAt(*list, i);
            const std::string path = recordPath(r);
            const FileKey k = keyOf(path);
            EXPECT_TRUE(seen.insert(k).second) << path << " names a file listed before";
            const TFileId id = fileIdAt(*list, i);
            EXPECT_EQ(id.known, 1) << path;
            EXPECT_EQ(FileKey(id.dev, id.ino), k) << path;
            const std::int32_t no = r.groupNo;
            if (no != last) {
                EXPECT_EQ(no, last + 1) << "groups are numbered in list order";
                last = no;
                out.emplace_back();
                files.emplace_back();
            }
            files.back().insert(k);
            out.back().insert(label.count(k) ? label[k] : "?" + path);
        }
        for (const auto& g : files) EXPECT_GE(g.size(), 2u) << "a group of one file";
        return out;
    }
};

enum class Mode { Content, Name, Both };

struct TreeCase {
    const char* name;
    void (*build)(DupOnceTest&);
    std::vector<std::string> folders;  // relative to the tree; "" is the tree itself
    std::vector<std::string> files;    // one path per file, the labels of the groups
    Groups content, byName, both;
};

void linkedFolder(DupOnceTest& t) {
    t.content("photos/trip/a.mkv", std::string(3000, 'm'));
    t.content("photos/trip/a (1).mkv", std::string(3000, 'm'));
    t.content("photos/trip/b.mkv", std::string(3000, 'n'));
    t.mkdir("backup");
    t.symlinkTo("../photos", "backup/latest");
}

void sameFolder(DupOnceTest& t) {
    t.content("d/x", "twin");
    t.content("d/x-copy", "twin");
    t.content("d/y", "alone");
}

void withSubfolder(DupOnceTest& t) {
    t.content("p", "pair of p");
    t.content("sub/p", "pair of p");
    t.content("sub/q", "q alone");
}

void hardLinks(DupOnceTest& t) {
    t.content("n/a.txt", "content of a");
    t.hardLink("n/a.txt", "n/b.txt");
    t.content("m/a.txt", "content of a");
    t.content("m/b.txt", "b is different");
}

// The file f/y is also f/z; g/z has its content. With names compared, the
// name z of the file makes the group that y cannot.
void linkWithAnotherName(DupOnceTest& t) {
    t.content("f/y", "same content");
    t.hardLink("f/y", "f/z");
    t.content("g/z", "same content");
}

const TreeCase kTrees[] = {
    {"a linked folder inside the tree",
     linkedFolder,
     {""},
     {"photos/trip/a.mkv", "photos/trip/a (1).mkv", "photos/trip/b.mkv"},
     {{"photos/trip/a.mkv", "photos/trip/a (1).mkv"}},
     // By name every name is one file reached twice: no group at all.
     {},
     {}},
    {"one folder given twice",
     sameFolder,
     {"d/", "d/"},
     {"d/x", "d/x-copy", "d/y"},
     {{"d/x", "d/x-copy"}},
     {},
     {}},
    {"a folder and its subfolder",
     withSubfolder,
     {"", "sub/"},
     {"p", "sub/p", "sub/q"},
     {{"p", "sub/p"}},
     {{"p", "sub/p"}},
     {{"p", "sub/p"}}},
    {"hard links",
     hardLinks,
     {""},
     {"n/a.txt", "m/a.txt", "m/b.txt"},
     {{"n/a.txt", "m/a.txt"}},
     // n/b.txt is n/a.txt, already listed in the group of a.txt: the group of
     // b.txt is left with one file and is none.
     {{"n/a.txt", "m/a.txt"}},
     {{"n/a.txt", "m/a.txt"}}},
    {"a hard link under another name",
     linkWithAnotherName,
     {""},
     {"f/y", "g/z"},
     {{"f/y", "g/z"}},
     {{"f/y", "g/z"}},
     {{"f/y", "g/z"}}},
};

TEST_F(DupOnceTest, EachFileIsListedOnceWhateverPathsReachIt) {
    int n = 0;
    for (const TreeCase& c : kTrees) {
        base = "case" + std::to_string(n++) + "/";
        c.build(*this);
        for (Mode mode : {Mode::Content, Mode::Name, Mode::Both}) {
            for (bool threaded : {false, true}) {
                SCOPED_TRACE(std::string(c.name) +
                             (mode == Mode::Content ? " / content"
                              : mode == Mode::Name  ? " / name"
                                                    : " / content and name") +
                             (threaded ? " / threaded" : " / single"));
                options.optMultiThread = threaded ? 1 : 0;
                lists = {};
                for (const std::string& f : c.folders) addFolder(at(f));
                easy.sameContent = mode != Mode::Name;
                easy.sameFilename = mode != Mode::Content;
                view.pages.clear();
                view.outcomes.clear();
                TSame f(env(), true, &ext, &easy);
                run(f);
                const Groups& expected = mode == Mode::Content ? c.content
                                         : mode == Mode::Name  ? c.byName
                                                               : c.both;
                EXPECT_EQ(checkedGroups(f.dupList(), c.files), expected);
                std::int64_t files = 0;
                for (const auto& g : expected) files += static_cast<std::int64_t>(g.size()) - 1;
                EXPECT_EQ(f.dupCounters().dupFileCount, files);
                EXPECT_EQ(f.dupCounters().dupGroupCount, static_cast<std::int64_t>(expected.size()));
            }
        }
    }
}

TEST_F(DupOnceTest, BySetEachFileOnceAndNeverACopyOfItself) {
    content("src/p.jpg", "picture");
    content("src/p-copy.jpg", "picture");
    content("backup/real.jpg", "picture");
    content("backup/other.jpg", "something else");
    symlinkTo("../src", "backup/link");
    hardLink("src/p.jpg", "backup/p-hardlink.jpg");
    for (bool byName : {false, true}) {
        for (bool threaded : {false, true}) {
            SCOPED_TRACE(std::string(byName ? "name" : "content") + (threaded ? " / threaded" : " / single"));
            options.optMultiThread = threaded ? 1 : 0;
            DupSetPage page;
            page.sourceRows = {{at("src"), true, true}};
            page.searchRows = {{at("backup"), true, true}};
            page.sameContent = !byName;
            page.sameFilename = byName;
            TDupSetPar p = defaultDupSetPar();
            ASSERT_TRUE(fillDupSetPar(page, p));
            TDupSet f(env(), p);
            run(f);
            // By name, p.jpg is found again only as itself (through the link):
            // no copy of any name.
            const Groups expected =
                byName ? Groups{} : Groups{{"src/p.jpg", "src/p-copy.jpg", "backup/real.jpg"}};
            EXPECT_EQ(checkedGroups(f.dupList(),
                                    {"src/p.jpg", "src/p-copy.jpg", "backup/real.jpg", "backup/other.jpg"}),
                      expected);
        }
    }
}

// The comparison on lists that keep no identities (it looks at the files
// then): a file met under two names is in one group at most.
TEST(DupOnceCompareTest, WithoutKeptIdentitiesTheFilesAreExaminedNow) {
    TempDir tmp;
    tmp.writeFile("n/a.txt", "content of a");
    ASSERT_EQ(::link(tmp.at("n/a.txt").c_str(), tmp.at("n/b.txt").c_str()), 0);
    tmp.writeFile("m/a.txt", "other a");
    tmp.writeFile("m/b.txt", "other b!!");
    for (bool byContent : {false, true}) {
        SCOPED_TRACE(byContent ? "content" : "name");
        DupRun run(tmp);
        run.add(
            {tmp.at("n/a.txt"), tmp.at("n/b.txt"), tmp.at("m/a.txt"), tmp.at("m/b.txt"), tmp.at("n/a.txt")});
        DupOptions o;
        o.byContent = byContent;
        o.byName = !byContent;
        TSameFilesThread t(run.job(o));
        t.Execute();
        const auto g = run.groups();
        if (byContent) {
            EXPECT_TRUE(g.empty());
        } else {
            ASSERT_EQ(g.size(), 1u);
            // Larger first among equal names; n/b.txt is n/a.txt, so b.txt makes no group.
            EXPECT_EQ(g[0], (std::vector<std::string>{tmp.at("n/a.txt"), tmp.at("m/a.txt")}));
        }
    }
}

}  // namespace
}  // namespace pgr::test
