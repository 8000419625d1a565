// pelagrin-cli dups and dupset run on fixture trees: groups in every format,
// the options, and the refusals.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_program.h"
#include "core/base/options.h"
#include "core/config/options_store.h"
#include "core/config/tini.h"
#include "fake_host.h"
#include "core/host/messages.h"
#include "temp_dir.h"

namespace pgr::test {
namespace {

using Groups = std::vector<std::set<std::string>>;

using Result = CliResult;

// The three photos share their 11 bytes of content, and two of them also their name. The notes
// share a name apart from case or extension, but not their content, and the two empty files are
// equal without counting as duplicates. Comparing by content thus finds one group and comparing by
// name two. The expected groups of nearly every test below follow from this, so a file added here
// can change them.
class DupsCli : public ::testing::Test {
  protected:
    DupsCli() {
        makeProgramFolders(env_);
        tree.writeFile("a/photo.jpg", "photo bytes");
        tree.writeFile("b/photo.jpg", "photo bytes");
        tree.writeFile("b/photo-copy.jpg", "photo bytes");
        tree.writeFile("a/notes.txt", "notes one");
        tree.writeFile("b/NOTES.TXT", "notes two!");
        tree.writeFile("b/notes.doc", "other");
        tree.writeFile("a/empty1", "");
        tree.writeFile("b/empty2", "");
    }

    Result run(std::vector<std::string> args) { return runProgram(env_, std::move(args)); }

    std::string t(const std::string& rel = "") const { return tree.at(rel); }

    // The path format read back: groups in order, each a set of paths
    // (members come in the comparison's order: size, then name).
    static Groups groups(const std::string& out) {
        // Starts with one group so that the first line has a set to go into.
        Groups g(1);
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);) {
            if (l.empty())
                g.emplace_back();
            else
                g.back().insert(l);
        }
        // Without output the starting group is still empty and goes, so no lines give no groups.
        // Since members are kept in a set, a path printed twice would not show here;
        // AFileReachedBySeveralPathsIsListedOnce keeps lists for that.
        if (g.back().empty()) g.pop_back();
        return g;
    }

    TempDir env_, tree;
};

TEST_F(DupsCli, SameContentGroupsInThePathFormat) {
    Result r = run({"dups", t()});
    EXPECT_EQ(r.status, 0) << r.err;
    // One group of the three photos; empty files are never duplicates.
    EXPECT_EQ(groups(r.out), (Groups{{t("a/photo.jpg"), t("b/photo-copy.jpg"), t("b/photo.jpg")}}));
    EXPECT_EQ(r.out.back(), '\n');
}

// The fingerprints are kept in the user's cache folder (here below the run's
// own home), serve the next run with the same groups, trusted or not, and
// --no-cache neither uses nor makes the cache.
TEST_F(DupsCli, FingerprintsAreKeptBetweenRunsUnlessNoCache) {
    // execProgram passes HOME but no XDG_CACHE_HOME, so the cache is expected at the usual .cache
    // below home.
    const std::string cache = env_.at("home/.cache/pelagrin/dup-hashes.bin");
    // Has to be the first run: once another has made the folder, its absence could no longer be
    // checked.
    Result none = run({"dups", "--no-cache", t()});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_FALSE(exists(env_.at("home/.cache/pelagrin")));
    const Groups expected{{t("a/photo.jpg"), t("b/photo-copy.jpg"), t("b/photo.jpg")}};
    // The first pass makes the cache, the second finds it there, and the third finds it with
    // --trust-cache set. The groups must not differ between them.
    for (const char* pass : {"first", "second", "trusted"}) {
        SCOPED_TRACE(pass);
        std::vector<std::string> args{"dups", t()};
        // Options go in behind the subcommand, which has to stay the first argument.
        if (std::string(pass) == "trusted") args.insert(args.begin() + 1, "--trust-cache");
        Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(groups(r.out), expected);
        EXPECT_TRUE(exists(cache));
    }
    Result both = run({"dups", "--no-cache", "--trust-cache", t()});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("exclude each other"), std::string::npos) << both.err;
    // A damaged cache is set aside with a message; the groups stay.
    {
        // Replaces the cache left by the passes above. The file is closed before the program
        // starts, so that the bytes have left the stdio buffer.
        std::string junk(200, 'j');
        FILE* f = std::fopen(cache.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(junk.data(), 1, junk.size(), f);
        std::fclose(f);
    }
    Result damaged = run({"dups", t()});
    EXPECT_EQ(damaged.status, 0) << damaged.err;
    EXPECT_EQ(groups(damaged.out), expected);
    EXPECT_NE(damaged.err.find("dup-hashes.damaged"), std::string::npos) << damaged.err;
}

// The Options page's cache switch holds for the command line too: unticked
// there, no run keeps fingerprints, and --trust-cache finds none to trust.
TEST_F(DupsCli, TheStoredOptionsCanTurnTheCacheOff) {
    env_.mkdir("mydata");
    {
        // The block ends the lives of the ini and its host before the program opens the same
        // folder.
        FakeHost host;
        TIni ini(env_.at("mydata/") + kIniFileName, host);
        ASSERT_TRUE(ini.isOpen());
        TOptionsRec opt;
        // The record is saved whole, as raw bytes, so it is filled with the defaults first and
        // differs from them in the one switch.
        setDefaultOptions(opt);
        opt.optNoHashCache = 1;
        ASSERT_TRUE(ini.save(kOptionsEntry, &opt, sizeof opt));
    }
    for (const char* trust : {"", "--trust-cache"}) {
        std::vector<std::string> args{"dups", "--data-dir", env_.at("mydata"), t()};
        // The empty string stands for a run without the option; passed on, it would be an argument
        // of its own.
        if (*trust) args.insert(args.begin() + 1, trust);
        Result r = run(args);
        // With the cache turned off in the options, --trust-cache is accepted and has no effect,
        // while together with --no-cache it is refused with status 2.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(groups(r.out), (Groups{{t("a/photo.jpg"), t("b/photo-copy.jpg"), t("b/photo.jpg")}}));
    }
    EXPECT_FALSE(exists(env_.at("home/.cache/pelagrin")));
}

TEST_F(DupsCli, GroupsAreSeparatedByAnEmptyLine) {
    // Two bytes each against the photos' 11, so this group is expected second.
    tree.writeFile("c/x1", "xx");
    tree.writeFile("c/x2", "xx");
    Result r = run({"dups", "--single-thread", t("a"), t("b"), t("c")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Larger files first.
    EXPECT_EQ(groups(r.out),
              (Groups{{t("a/photo.jpg"), t("b/photo-copy.jpg"), t("b/photo.jpg")}, {t("c/x1"), t("c/x2")}}));
    EXPECT_NE(r.out.find("\n\n"), std::string::npos);
}

TEST_F(DupsCli, NamesWithAndWithoutExtension) {
    // Names match without regard to case, which pairs notes.txt with NOTES.TXT. Adding --content
    // drops that pair, as the two differ in content (9 and 10 bytes). With --ignore-ext notes.doc
    // joins it, while photo-copy.jpg stays out because its name differs before the extension.
    struct Case {
        std::vector<std::string> options;
        Groups expected;
    } cases[] = {
        {{"--name"}, {{t("a/notes.txt"), t("b/NOTES.TXT")}, {t("a/photo.jpg"), t("b/photo.jpg")}}},
        {{"--name", "--content"}, {{t("a/photo.jpg"), t("b/photo.jpg")}}},
        {{"--name", "--ignore-ext"},
         {{t("a/notes.txt"), t("b/NOTES.TXT"), t("b/notes.doc")}, {t("a/photo.jpg"), t("b/photo.jpg")}}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"dups"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(t());
        Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(groups(r.out), c.expected) << r.out;
    }
    Result bad = run({"dups", "--ignore-ext", t()});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--ignore-ext needs --name"), std::string::npos) << bad.err;
}

TEST_F(DupsCli, ColumnFormatsCarryTheGroupNumber) {
    Result tsv = run({"dups", "--format", "tsv", t("a"), t("b")});
    EXPECT_EQ(tsv.status, 0) << tsv.err;
    EXPECT_EQ(tsv.out.substr(0, tsv.out.find('\n')), "Group\tFile\tFolder\tSize\tModified\tAttributes");
    // The 11 is the length of "photo bytes", and the folder column ends with a slash. The leading
    // line end makes sure that the group number is the first column.
    EXPECT_NE(tsv.out.find("\n1\tphoto.jpg\t" + t("a/") + "\t11\t"), std::string::npos) << tsv.out;
    Result csv = run({"dups", "--format", "csv", t("a"), t("b")});
    EXPECT_NE(csv.out.find("\r\n1,photo-copy.jpg,"), std::string::npos) << csv.out;
    Result json = run({"dups", "--format", "json", t("a"), t("b")});
    EXPECT_NE(json.out.find("\"group\":1"), std::string::npos) << json.out;
    // One line for each of the three photos: JSON has no header line.
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 3);
}

TEST_F(DupsCli, NothingDuplicatedExitsWith1) {
    Result r = run({"dups", t("a")});
    // Status 1 tells a search without a result from a refusal or an error, which gives 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find(messageText(Msg::NoDuplicatesFound)), std::string::npos) << r.err;
}

TEST_F(DupsCli, ArchiveEntriesThatCannotBeReadAreCounted) {
    // A gzip whose data break off halfway: its one entry has no size to compare by.
    std::string data;
    // Fills 1 MiB with letters from a linear congruential generator. Unsigned arithmetic wraps by
    // definition, so the data are the same in each run, and the letter is taken from the high bits
    // because the low ones repeat quickly. Such letters compress poorly, so the gzip stays large
    // and its middle lies well inside the data.
    for (std::uint32_t x = 1; data.size() < (1u << 20);) {
        x = x * 1103515245u + 12345u;
        data += static_cast<char>('a' + (x >> 16) % 26);
    }
    const std::string cut = t("a/cut.txt.gz");
    gzFile f = gzopen(cut.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    gzwrite(f, data.data(), static_cast<unsigned>(data.size()));
    gzclose(f);
    // Cutting the file in half also removes the trailer at its end, where gzip keeps the
    // uncompressed length.
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    Result none = run({"dups", t("a")});
    // a/ by itself holds no duplicates, but with an entry unread the run cannot vouch for that,
    // hence 2 instead of 1.
    EXPECT_EQ(none.status, 2) << none.err;
    EXPECT_NE(none.err.find("1 archive entry could not be read."), std::string::npos) << none.err;
    Result some = run({"dups", t()});
    // The photos form a group this time, so the same unread entry comes down to a warning and the
    // status is 0.
    EXPECT_EQ(some.status, 0) << some.err;
    EXPECT_NE(some.err.find("warning: 1 archive entry could not be read."), std::string::npos) << some.err;
}

TEST_F(DupsCli, DuplicatesBySet) {
    Result r = run({"dupset", "--source", t("a"), "--search", t("b")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(groups(r.out), (Groups{{t("a/photo.jpg"), t("b/photo-copy.jpg"), t("b/photo.jpg")}}));
    // The SOURCE file comes first in its group.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), t("a/photo.jpg"));
    // Copies only inside SEARCH are none.
    Result none = run({"dupset", "--source", t("a"), "--search", t("b"), "--filter", "*.txt"});
    // The filter leaves notes.txt and NOTES.TXT, which differ in content, so no file in a/ has a
    // copy.
    EXPECT_EQ(none.status, 1) << none.out;
    Result byName = run({"dupset", "--source", t("a"), "--search", t("b"), "--name", "--filter", "*.txt"});
    // Compared as text rather than through groups(), because the order counts: the source file,
    // then its match. NOTES.TXT also shows that the filter ignores case.
    EXPECT_EQ(byName.out, t("a/notes.txt") + "\n" + t("b/NOTES.TXT") + "\n");
    EXPECT_EQ(byName.status, 0) << byName.err;
}

TEST_F(DupsCli, DupSetRefusals) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"dupset", "--search", t("b")}, std::string(messageText(Msg::NoSourceFolder))},
        {{"dupset", "--source", t("a")}, std::string(messageText(Msg::NoDupSearchFolder))},
        {{"dupset", "--source", t("a"), "--search", t("b"), "--filter", "*.doc", "--exclude", "*.doc"},
         formatMessage(messageText(Msg::SourceFilterContradiction), {"*.doc", "*.doc"})},
        {{"dupset", "--source", t("missing"), "--search", t("b")},
         std::string(messageText(Msg::FoldersNotAccessible))},
    };
    // Each case has one thing wrong: no source, no search folder, an exclude that takes away just
    // what the filter lets in, and a source folder that was not created.
    for (const auto& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

// The same files reached through several paths are listed once each, so that
// deleting "all but one" of every group can never remove the last copy.
TEST(DupsCliOnce, AFileReachedBySeveralPathsIsListedOnce) {
    TempDir env;
    makeProgramFolders(env);
    TempDir tree;
    tree.writeFile("top/photos/trip/a.mkv", "the trip, on film");
    tree.writeFile("top/photos/trip/a (1).mkv", "the trip, on film");
    tree.mkdir("top/backup");
    // The target is resolved from the link's own folder, top/backup, and so leads to top/photos.
    // Each film can then be reached by two paths.
    ASSERT_EQ(::symlink("../photos", tree.at("top/backup/latest").c_str()), 0);
    tree.writeFile("h/one", "hard linked");
    // one and one-link are two names of a single file, while copy is a second file with the same
    // content. The group therefore has two members, not three.
    ASSERT_EQ(::link(tree.at("h/one").c_str(), tree.at("h/one-link").c_str()), 0);
    tree.writeFile("h/copy", "hard linked");
    const std::string trip = tree.at("top/photos/trip/");
    const std::string viaLink = tree.at("top/backup/latest/trip/");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Each group as one set of alternative paths per file.
        std::vector<std::vector<std::set<std::string>>> expected;
    } cases[] = {
        {"linked folder inside the tree",
         {"dups", tree.at("top")},
         {{{trip + "a.mkv", viaLink + "a.mkv"}, {trip + "a (1).mkv", viaLink + "a (1).mkv"}}}},
        {"one folder given twice",
         {"dups", tree.at("top/photos"), tree.at("top/photos")},
         {{{trip + "a.mkv"}, {trip + "a (1).mkv"}}}},
        {"a folder and its subfolder",
         {"dups", tree.at("top"), tree.at("top/photos/trip")},
         {{{trip + "a.mkv", viaLink + "a.mkv"}, {trip + "a (1).mkv", viaLink + "a (1).mkv"}}}},
        {"hard links", {"dups", tree.at("h")}, {{{tree.at("h/one"), tree.at("h/one-link")}, {tree.at("h/copy")}}}},
        {"hard links by name", {"dups", "--name", tree.at("h"), tree.at("top")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both ways of running are tried, since the order in which the paths are met, and with it
        // the path listed for a file, may differ.
        for (const char* threads : {"--single-thread", ""}) {
            std::vector<std::string> args = c.args;
            if (*threads) args.insert(args.begin() + 1, threads);
            const CliResult r = runProgram(env, args);
            // By name nothing is left to group: the films met again through the link are the same
            // files, so the last case expects no output and status 1.
            EXPECT_EQ(r.status, c.expected.empty() ? 1 : 0) << r.err;
            // Lists rather than sets, so that a path printed twice makes the group too long.
            std::vector<std::vector<std::string>> got(1);
            std::istringstream in(r.out);
            for (std::string l; std::getline(in, l);) {
                if (l.empty())
                    got.emplace_back();
                else
                    got.back().push_back(l);
            }
            if (got.back().empty()) got.pop_back();
            // An ASSERT, because the loop below uses the same index for both sides.
            ASSERT_EQ(got.size(), c.expected.size()) << r.out;
            for (std::size_t g = 0; g < got.size(); ++g) {
                ASSERT_EQ(got[g].size(), c.expected[g].size()) << r.out;
                // Each listed path is one of the expected file's paths, each file once.
                std::vector<bool> used(c.expected[g].size(), false);
                // Each listed path uses up one expected file. With equal sizes and no path
                // belonging to two files, every path finding a match means that each file is
                // listed exactly once. If a.mkv came up under both its paths, the second would
                // find its file used and fail.
                for (const std::string& p : got[g]) {
                    bool matched = false;
                    for (std::size_t f = 0; f < c.expected[g].size() && !matched; ++f) {
                        if (!used[f] && c.expected[g][f].count(p)) used[f] = matched = true;
                    }
                    EXPECT_TRUE(matched) << p << " in\n" << r.out;
                }
            }
        }
    }
}

}  // namespace
}  // namespace pgr::test
