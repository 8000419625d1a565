// The built program run on fixture trees: options, formats, exit statuses.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/options.h"
#include "core/config/options_store.h"
#include "core/config/tini.h"
#include "cli_program.h"
#include "fake_host.h"
#include "temp_dir.h"

namespace pgr::test {
namespace {

using Result = CliResult;

// Each test gets a fresh copy of this tree. The sizes, 10, 2000, 1, 0, 1, 300 and 5000 bytes, and
// the spellings, such as the capital H of four.H and the leading dot of .hidden.h, are what the
// expected lists below rest on, so another file here changes the results of several tests.
class CliRun : public ::testing::Test {
  protected:
    CliRun() {
        makeProgramFolders(env_);
        tree.writeFile("one.txt", std::string(10, 'x'));
        tree.writeFile("two.h", std::string(2000, 'x'));
        tree.writeFile("sub/three.h", "3");
        tree.writeFile("sub/empty.h", "");
        tree.writeFile("sub/.hidden.h", "h");
        tree.writeFile("sub/deep/four.H", std::string(300, 'x'));
        tree.writeFile("other/five.c", std::string(5000, 'x'));
    }

    // The exit statuses the tests rely on are 0 for something found, 1 for nothing found and 2 for
    // an error. With stderrTerminal set, the program sees a terminal on its standard error, which
    // is what makes it draw the progress line.
    Result run(std::vector<std::string> args, bool stderrTerminal = false) {
        return runProgram(env_, std::move(args), stderrTerminal);
    }

    // Without an argument this is the root of the searched tree, the folder most tests pass to the
    // program.
    std::string t(const std::string& rel = "") const { return tree.at(rel); }

    // Works on a copy. Threaded searches may list files in a different order from run to run, so
    // lists are compared in byte order, and an expected list written by hand has to be in that
    // order already.
    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    // env_ holds the program's own folders and its working folder, tree the files to search.
    // Keeping them apart means the program's files do not turn up among the results.
    TempDir env_, tree;
};

TEST_F(CliRun, QuickSearchThreadedAndSingleFindTheSameFiles) {
    // In byte order, as sorted() returns it: '.' comes before 'd', and 'd' before 't'. four.H
    // belongs here because the mask ignores case, and sub/empty.h is missing because empty files
    // are left out by default.
    const std::vector<std::string> want = {t("sub/.hidden.h"), t("sub/deep/four.H"), t("sub/three.h"),
                                           t("two.h")};
    const Result threaded = run({"search", "-m", "*.h", t()});
    EXPECT_EQ(threaded.status, 0) << threaded.err;
    EXPECT_EQ(sorted(threaded.lines()), want);
    const Result single = run({"search", "--single-thread", "-m", "*.h", t()});
    EXPECT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(sorted(single.lines()), want);
    // A folder's own files come before those of its subfolders.
    EXPECT_EQ(single.lines().front(), t("two.h"));
}

TEST_F(CliRun, ProgressLineOnlyOnATerminal) {
    const Result plain = run({"search", "-m", "*.h", t()});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    const Result tty = run({"search", "-m", "*.h", t()}, true);
    EXPECT_EQ(tty.status, 0) << tty.err;
    EXPECT_NE(tty.err.find("found 0"), std::string::npos) << tty.err;
    EXPECT_NE(tty.err.find("\x1b[K"), std::string::npos) << tty.err;
    // The list itself is the same, and the line is erased before the program ends.
    EXPECT_EQ(sorted(tty.lines()), sorted(plain.lines()));
    // Takes everything from the last carriage return on. It has to be the bare erase sequence, so
    // a progress line drawn after the erasing would fail here.
    EXPECT_EQ(tty.err.substr(tty.err.rfind('\r')), "\r\x1b[K") << tty.err;
}

TEST_F(CliRun, FoundEntriesWrittenWhileTheProgressLineIsDrawnAreWhole) {
    // The search's threads write found entries to the output while the main
    // thread draws the progress line on the terminal; the two streams never
    // share a buffer behind the writers' back.
    TempDir many;
    // 40 folders of 100 files give 4,000 paths, enough output for writing and drawing to overlap.
    // A path that is cut, or mixed with another, makes the list differ from this one.
    std::vector<std::string> want;
    for (int d = 0; d < 40; ++d)
        for (int f = 0; f < 100; ++f) {
            const std::string rel = "d" + std::to_string(d) + "/f" + std::to_string(f) + ".dat";
            many.writeFile(rel, "a needle here\n");
            want.push_back(many.at(rel));
        }
    // The loops count in numeric order, but byte order puts d10 before d2, so this list needs
    // sorting before it can be compared.
    std::sort(want.begin(), want.end());
    struct Case {
        const char* label;
        std::vector<std::string> args;
    } cases[] = {
        {"file search", {"search", "-m", "*.dat", many.path()}},
        {"text search", {"text", "needle", many.path()}},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args, true);
        EXPECT_EQ(r.status, 0) << c.label << ": " << r.err;
        EXPECT_EQ(sorted(r.lines()), want) << c.label;
        // The progress line uses carriage returns and belongs on standard error. One in the
        // standard output would mean that progress text got in among the paths.
        EXPECT_EQ(r.out.find('\r'), std::string::npos) << c.label;
    }
}

TEST_F(CliRun, QuickMaskWordAndRelativeFolder) {
    // A mask without wildcards matches a part of the name: "thre" finds three.h.
    const Result r = run({"search", "-m", "thre", t()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.lines(), std::vector<std::string>{t("sub/three.h")});
    // A relative folder is taken from the working folder and printed in full.
    env_.writeFile("cwd/rel/x.dat", "x");
    // The way through ".." is resolved as well, so the expected path has a single rel in it.
    const Result rel = run({"search", "-m", "*.dat", "rel/../rel"});
    EXPECT_EQ(rel.status, 0) << rel.err;
    EXPECT_EQ(rel.lines(), std::vector<std::string>{env_.at("cwd/rel/x.dat")});
}

TEST_F(CliRun, FolderGivenTwiceIsSearchedOnce) {
    // t() and t(".") are the same folder and t("other") lies inside it, so without merging the
    // roots five.c would be listed three times.
    const Result r = run({"search", "-m", "*.c", t(), t("."), t("other")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.lines(), std::vector<std::string>{t("other/five.c")});
}

TEST_F(CliRun, EmptyFilesOnlyWhenAskedFor) {
    // empty.h is the one name that holds "empty", so status 1 shows it was left out. Asking for
    // size 0 below brings it back.
    EXPECT_EQ(run({"search", "-m", "empty", t()}).status, 1);
    const Result r = run({"search", "--size", "=0", t()});
    EXPECT_EQ(r.lines(), std::vector<std::string>{t("sub/empty.h")});
}

TEST_F(CliRun, ExtendedCriteria) {
    // In the first case *.h and *.c pick five.c, .hidden.h, four.H, three.h and two.h, then t*
    // takes three.h and two.h away, which leaves three. The range 300..2000 includes both of its
    // ends: four.H has exactly 300 bytes and two.h exactly 2000.
    struct Case {
        const char* label;
        std::vector<std::string> opts;
        // Paths relative to the tree, in byte order, because only the program's list is sorted
        // before the comparison. An empty list means that nothing may be found.
        std::vector<std::string> want;
    } cases[] = {
        {"include and exclude",
         {"-i", "*.h", "-i", "*.c", "-x", "t*"},
         {"other/five.c", "sub/.hidden.h", "sub/deep/four.H"}},
        {"excluded folder", {"-i", "*.h", "-X", t("sub")}, {"two.h"}},
        {"no subfolders", {"-i", "*", "--no-subdirs"}, {"one.txt", "two.h"}},
        {"larger than 1K", {"--size", "+1K"}, {"other/five.c", "two.h"}},
        {"smaller than 11 bytes", {"--size", "-11"}, {"one.txt", "sub/.hidden.h", "sub/three.h"}},
        {"equal to 0", {"--size", "=0"}, {"sub/empty.h"}},
        {"range", {"--size", "300..2000"}, {"sub/deep/four.H", "two.h"}},
        {"hidden", {"--attr", "h"}, {"sub/.hidden.h"}},
        {"changed after 2000", {"-i", "*.c", "--date", "+2000-01-01"}, {"other/five.c"}},
        {"changed before 2000", {"--date", "-2000-01-01T10:00"}, {}},
        {"range over today", {"-i", "*.txt", "--date", "2000-01-01..9999-12-31"}, {"one.txt"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"search"};
        args.insert(args.end(), c.opts.begin(), c.opts.end());
        args.push_back(t());
        const Result r = run(args);
        std::vector<std::string> want;
        for (const auto& w : c.want) want.push_back(t(w));
        // The status follows from the expected list: the case of files changed before 2000 wants
        // nothing and so expects 1, the others expect 0.
        EXPECT_EQ(r.status, want.empty() ? 1 : 0) << c.label << ": " << r.err;
        EXPECT_EQ(sorted(r.lines()), want) << c.label;
    }
}

TEST_F(CliRun, FoldersAreReportedWhenAsked) {
    const Result r = run({"search", "--folders", "-m", "*deep*", t()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The mask is held against names, not whole paths, so four.H inside the folder deep is not
    // listed with it.
    EXPECT_EQ(r.lines(), std::vector<std::string>{t("sub/deep")});
    const Result j = run({"search", "--folders", "-m", "deep", "--format", "json", t()});
    EXPECT_NE(j.out.find(R"("kind":"folder")"), std::string::npos) << j.out;
    // Without --folders the same word finds nothing, as no file has it in its name.
    EXPECT_EQ(run({"search", "-m", "deep", t()}).status, 1);
}

TEST_F(CliRun, Formats) {
    // The comma and the quotes in this name are what each format has to cope with: TSV leaves them
    // alone, CSV puts the field in quotes and doubles the inner ones, JSON puts a backslash before
    // each quote.
    tree.writeFile("q/a,b \"c\".txt", "12345");
    const Result tsv = run({"search", "-m", "*.txt", "--format", "tsv", t("q")});
    EXPECT_EQ(tsv.status, 0) << tsv.err;
    ASSERT_EQ(tsv.lines().size(), 2u) << tsv.out;
    EXPECT_EQ(tsv.lines()[0], "File\tFolder\tSize\tModified\tAttributes");
    // rfind with position 0 tests whether the line starts with the text. The check stops before
    // the modification time, which differs on each run, and the next one looks at the end of the
    // line instead.
    EXPECT_EQ(tsv.lines()[1].rfind("a,b \"c\".txt\t" + t("q/") + "\t5\t", 0), 0u) << tsv.lines()[1];
    EXPECT_EQ(tsv.lines()[1].substr(tsv.lines()[1].size() - 5), "\ta---");

    const Result csv = run({"search", "-m", "*.txt", "--format", "csv", t("q")});
    EXPECT_EQ(
        csv.out.rfind("File,Folder,Size,Modified,Attributes\r\n\"a,b \"\"c\"\".txt\"," + t("q/") + ",5,", 0),
        0u)
        << csv.out;

    const Result json = run({"search", "-m", "*.txt", "--format", "json", t("q")});
    EXPECT_NE(json.out.find(R"("name":"a,b \"c\".txt")"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(R"("size":5)"), std::string::npos) << json.out;
}

TEST_F(CliRun, NameThatIsNoUtf8KeepsItsBytes) {
    // The byte 0xE9 would open a three-byte UTF-8 sequence, but a dot follows it, so the name
    // cannot be written as JSON text.
    tree.writeFile("raw/caf\xe9.txt", "x");
    const Result path = run({"search", "-m", "*.txt", t("raw")});
    EXPECT_EQ(path.out, t("raw/caf\xe9.txt") + "\n");
    const Result json = run({"search", "-m", "*.txt", "--format", "json", t("raw")});
    // The value is the Base64 form of the name's eight bytes: "caf" gives Y2Fm, 0xE9 with ".t"
    // gives 6S50, and "xt" gives eHQ=. A reader of the JSON can get the exact name back from it.
    EXPECT_NE(json.out.find(R"("name":{"bytes":"Y2Fm6S50eHQ="})"), std::string::npos) << json.out;
}

TEST_F(CliRun, Largest) {
    const Result r = run({"largest", "-n", "2", t()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.lines(), (std::vector<std::string>{t("other/five.c"), t("two.h")}));
    // Without -n the limit is at least six, since all six files with content are listed, the
    // largest first.
    const Result all = run({"largest", t()});
    EXPECT_EQ(all.lines().size(), 6u) << all.out;  // the empty file is left out
    EXPECT_EQ(all.lines().front(), t("other/five.c"));
    const Result tsv = run({"largest", "-n", "1", "--format", "tsv", t()});
    ASSERT_EQ(tsv.lines().size(), 2u);
    EXPECT_EQ(tsv.lines()[1].rfind("five.c\t" + t("other/") + "\t5000\t", 0), 0u) << tsv.out;
}

TEST_F(CliRun, Errors) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        // A part of the expected message, looked for anywhere in the standard error, so the text
        // around it may change without breaking the case.
        const char* message;
    } cases[] = {
        {"missing folder",
         {"search", "-m", "*", "/no/such/folder"},
         "Folders does not exist or cannot be accessed."},
        {"a file for a folder", {"search", "FILE"}, "Folders does not exist or cannot be accessed."},
        {"no folder", {"search", "-m", "*"}, "Enter and select at least one drive/folder to be searched."},
        {"unknown option", {"search", "--colour", "x"}, "unknown option --colour"},
        {"unknown format", {"search", "--format", "xml", "TREE"}, "unknown format"},
        {"bad size", {"search", "--size", "big", "TREE"}, "cannot read the size"},
        {"bad date", {"search", "--date", "yesterday", "TREE"}, "cannot read the date"},
        {"size range upside down",
         {"search", "--size", "2M..1K", "TREE"},
         "Size needs to be equal or larger"},
        {"quick and extended", {"search", "-m", "*", "-i", "*", "TREE"}, "quick search"},
        {"both archive flags", {"search", "--archives", "--no-archives", "TREE"}, "exclude each other"},
        {"missing data folder", {"search", "--data-dir", "/no/such/data", "TREE"}, "does not exist"},
        {"empty data folder", {"search", "--data-dir", "", "TREE"}, "names no folder"},
        {"empty folder", {"search", "-m", "*", ""}, "Folders does not exist or cannot be accessed. ''"},
        {"empty folder among others", {"text", "x", "TREE", ""}, "Folders does not exist or cannot be accessed. ''"},
        {"unknown command", {"find", "TREE"}, "unknown command"},
        {"largest without folder", {"largest"}, "Please select a drive or folder."},
        {"largest N too small", {"largest", "-n", "0", "TREE"}, "1 to 100"},
        {"largest N too large", {"largest", "-n", "101", "TREE"}, "1 to 100"},
        {"largest N not a number", {"largest", "-n", "5x", "TREE"}, "1 to 100"},
        {"largest two folders", {"largest", "TREE", "TREE"}, "one folder"},
        {"no command", {}, "usage"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // TREE and FILE in the table stand for paths that exist only while the test runs. They are
        // replaced when they are the whole argument, and in a copy, because the case itself is
        // const. FILE becomes a regular file given where a folder is wanted.
        for (auto& a : args) {
            if (a == "TREE") a = t();
            if (a == "FILE") a = t("one.txt");
        }
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << c.label;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.label << ": " << r.err;
        // An error must leave the standard output empty, so that a script reading the list does
        // not take a message for a path.
        EXPECT_EQ(r.out, "") << c.label;
    }
}

TEST_F(CliRun, UnreadableFoldersAreCountedAndAnUnreadableRootIsAnError) {
    tree.writeFile("locked/inner.h", "x");
    tree.writeFile("locked2/inner.h", "x");
    // Root reads every folder: the program then runs as another user.
    const unsigned user = runningAsRoot() ? 65534 : 0;
    // The other user needs to own both trees, or it might fail on folders other than the two
    // locked ones. When the tests do not run as root, user stays 0 and the owners are left as they
    // are.
    if (user != 0) {
        giveTreeTo(env_.path(), user);
        giveTreeTo(tree.path(), user);
    }
    // Hides the fixture's run() for the rest of this test, so that each call below runs as the
    // chosen user.
    auto run = [&](std::vector<std::string> args) { return runProgram(env_, std::move(args), false, user); };
    // Mode 0 keeps out even the owner, though not root. It has to be set after the files have been
    // written, since an ordinary user could not create them in a locked folder.
    ASSERT_EQ(::chmod(t("locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod(t("locked2").c_str(), 0), 0);
    for (const char* mode : {"--single-thread", "--no-archives"}) {
        SCOPED_TRACE(mode);
        const Result r = run({"search", mode, "-m", "*.h", t()});
        // Two unreadable subfolders do not make the search fail: the other files are found, and
        // the status says so.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("2 folders could not be read"), std::string::npos) << r.err;
        // Without --verbose only the number of folders is told and no path is named. The slash
        // after the name keeps locked/ from matching locked2/.
        EXPECT_EQ(r.err.find(t("locked/")), std::string::npos) << r.err;
        const Result v = run({"search", mode, "--verbose", "-m", "*.h", t()});
        EXPECT_NE(v.err.find("cannot read " + t("locked/") + ": "), std::string::npos) << v.err;
        EXPECT_NE(v.err.find("cannot read " + t("locked2/") + ": "), std::string::npos) << v.err;
    }
    const Result nothing = run({"search", "-m", "*.nothing", t()});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_NE(nothing.err.find("2 folders could not be read"), std::string::npos) << nothing.err;
    for (const char* cmd : {"search", "largest"}) {
        SCOPED_TRACE(cmd);
        // Here the locked folder is the search root itself. That is an error with status 2, while
        // a locked subfolder is only counted.
        const Result root = run({cmd, t("locked")});
        EXPECT_EQ(root.status, 2);
        EXPECT_NE(root.err.find("Folders does not exist or cannot be accessed."), std::string::npos) << root.err;
    }
    ::chmod(t("locked").c_str(), 0755);
    ::chmod(t("locked2").c_str(), 0755);
}

TEST_F(CliRun, PathsOfAnyLengthAreListedWhole) {
    // A 255-byte name, a 200-byte one, a 322-byte path (twelve folders of 26
    // bytes) and a path of more than 4,096 bytes, all with one content.
    tree.mkdir("long");
    const std::string content = "the needle is here\n";
    std::vector<std::string> files;
    // 251 letters and the four bytes of ".dat" make 255, the longest name that common Linux file
    // systems allow.
    tree.writeFile("long/" + std::string(251, 'n') + ".dat", content);
    files.push_back(t("long/" + std::string(251, 'n') + ".dat"));
    tree.writeFile("long/" + std::string(196, 'm') + ".dat", content);
    files.push_back(t("long/" + std::string(196, 'm') + ".dat"));
    files.push_back(tree.writeDeepFile("long", 12, 26, "mid.dat", content));
    ASSERT_GE(files.back().size(), 322u);
    // Eighteen folders of 240 bytes, each with its slash, come to 18 * 241 = 4,338 bytes before
    // the name is added. That is beyond Linux's PATH_MAX of 4,096, so the path cannot be handed to
    // a system call in one piece.
    files.push_back(tree.writeDeepFile("long", 18, 240, std::string(240, 'z') + ".dat", content));
    ASSERT_GT(files.back().size(), 4096u);
    const std::vector<std::string> want = sorted(files);
    // Serves as the source of the dupset case. It lies outside long, so the other cases do not
    // meet it, and it is not part of want.
    tree.writeFile("src/copy.dat", content);
    // Reads one record per line and takes the text from behind the eight characters of "path":" up
    // to the next quote. That is enough here because the paths of this test hold no quotes or
    // backslashes.
    auto jsonPaths = [](const std::string& out) {
        std::vector<std::string> paths;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);) {
            const std::size_t at = l.find("\"path\":\"");
            if (at == std::string::npos) continue;
            const std::size_t from = at + 8;
            paths.push_back(l.substr(from, l.find('"', from) - from));
        }
        return sorted(paths);
    };
    // The first two columns are name and folder, and the folder ends in a slash, so putting them
    // together the other way round gives the path: "x.dat,/a/b/,5" becomes "/a/b/x.dat". It does
    // not undo quoting, which these names do not need.
    auto csvPaths = [](const std::string& out, char sep) {
        std::vector<std::string> paths;
        std::istringstream in(out);
        std::string l;
        std::getline(in, l);  // the header
        while (std::getline(in, l)) {
            // CSV lines end in a carriage return and a line feed, and getline removes only the
            // line feed.
            if (!l.empty() && l.back() == '\r') l.pop_back();
            const std::size_t a = l.find(sep), b = l.find(sep, a + 1);
            paths.push_back(l.substr(a + 1, b - a - 1) + l.substr(0, a));
        }
        return sorted(paths);
    };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int format;  // 0 path, 1 json, 2 csv, 3 tsv, 4 "path:text" lines
    };
    const std::vector<Case> cases = {
        {"search, threaded", {"search", "-m", "*.dat", t("long")}, 0},
        {"search, one thread", {"search", "--single-thread", "-m", "*.dat", t("long")}, 0},
        {"search, json", {"search", "--format", "json", "-m", "*.dat", t("long")}, 1},
        {"search, csv", {"search", "--format", "csv", "-m", "*.dat", t("long")}, 2},
        {"search, tsv", {"search", "--format", "tsv", "-m", "*.dat", t("long")}, 3},
        {"largest", {"largest", "-n", "10", t("long")}, 0},
        {"text", {"text", "needle", t("long")}, 0},
        {"text, found lines", {"text", "--lines", "needle", t("long")}, 4},
        {"dups by content", {"dups", t("long")}, 0},
        {"dups by content, json", {"dups", "--format", "json", t("long")}, 1},
        {"dupset", {"dupset", "--source", t("src"), "--search", t("long")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("too long"), std::string::npos) << r.err;
        std::vector<std::string> got;
        if (c.format == 1) {
            got = jsonPaths(r.out);
        } else if (c.format == 2 || c.format == 3) {
            got = csvPaths(r.out, c.format == 2 ? ',' : '\t');
        } else {
            for (std::string l : r.lines()) {
                // The duplicate searches put an empty line between groups, which is no path.
                if (l.empty()) continue;
                if (c.format == 4) {
                    // A found line is the path, a colon and the text. The colon and the 18
                    // characters of "the needle is here" make 19, and cutting them off leaves the
                    // path for the comparison.
                    ASSERT_EQ(l.substr(l.size() - 19), ":the needle is here") << l;
                    l.resize(l.size() - 19);
                }
                got.push_back(l);
            }
            got = sorted(got);
        }
        // dupset lists the source file along with its copies. It is taken out so that the same
        // expected list serves all the cases.
        if (c.args[0] == "dupset") got.erase(std::find(got.begin(), got.end(), t("src/copy.dat")));
        EXPECT_EQ(got, want);
    }
    // Two names that differ only past the name field's 200 bytes are two
    // files, not one name.
    tree.writeFile("names/a/" + std::string(230, 'q') + "1", "one");
    // The names in a and c are equal, while this one differs from them in its 231st byte alone.
    // The three contents all differ, so the match found below can come only from the names.
    tree.writeFile("names/b/" + std::string(230, 'q') + "2", "two");
    tree.writeFile("names/c/" + std::string(230, 'q') + "1", "three");
    const Result byName = run({"dups", "--name", t("names")});
    EXPECT_EQ(byName.status, 0) << byName.err;
    EXPECT_EQ(sorted(byName.lines()),
              sorted({t("names/a/" + std::string(230, 'q') + "1"), t("names/c/" + std::string(230, 'q') + "1")}));
}

TEST_F(CliRun, NothingFound) {
    const Result r = run({"search", "-m", "*.nothing", t()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("No files found."), std::string::npos) << r.err;
}

TEST_F(CliRun, AFolderUnderAStoredExclusionIsSaidToBeExcluded) {
    struct Case {
        const char* folder;
        const char* said;  // "" for no warning
    } cases[] = {
        {"/proc/self/", "warning: /proc/self/ lies in the excluded folder /proc/ of the stored options"},
        {"/sys", "warning: /sys/ is the excluded folder /sys/ of the stored options"},
        {"", ""},  // the test's own tree
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // An empty folder in the table means the test's own tree, whose path is not known when the
        // table is written.
        const Result r = run({"search", "-m", "*.nothing", *c.folder ? std::string(c.folder) : t()});
        EXPECT_EQ(r.status, 1);
        // Checks both directions: a warning has to come where one is expected, and must not come
        // for the test's own tree.
        EXPECT_EQ(r.err.find("excluded folder") != std::string::npos, *c.said != 0) << r.err;
        if (*c.said) {
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        }
    }
}

TEST_F(CliRun, Help) {
    const Result top = run({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("search"), std::string::npos);
    EXPECT_NE(top.out.find("largest"), std::string::npos);
    EXPECT_NE(top.out.find("--version"), std::string::npos);
    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // The version text is a string literal from a macro, which the compiler joins with its
    // neighbours, so the whole output is compared, line end included.
    EXPECT_EQ(version.out, "pelagrin-cli " PGR_VERSION_TEXT "\n");
    const Result search = run({"search", "--help"});
    EXPECT_EQ(search.status, 0);
    for (auto opt :
         {"--mask", "--include", "--exclude", "--exclude-dir", "--size", "--date", "--attr", "--no-subdirs",
          "--folders", "--single-thread", "--data-dir", "--archives", "--no-archives", "--format"})
        EXPECT_NE(search.out.find(opt), std::string::npos) << opt;
    const Result largest = run({"largest", "--help"});
    EXPECT_NE(largest.out.find("-n, --count N"), std::string::npos) << largest.out;
}

TEST_F(CliRun, DataFolderIsReadNotWritten) {
    env_.mkdir("mydata");
    const Result r = run({"search", "-m", "*.c", "--data-dir", env_.at("mydata"), t()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.lines(), std::vector<std::string>{t("other/five.c")});
    struct stat st;
    // A failing stat shows that the file is not there: a search that is given an empty data folder
    // must not leave an options file behind in it.
    EXPECT_NE(::stat(env_.at("mydata/PGR_V501.CFG").c_str(), &st), 0);
    // Nor is the usual data folder made when another one is named.
    EXPECT_NE(::stat(env_.at("data/pgr_data").c_str(), &st), 0);
}

TEST_F(CliRun, StoredOptionsAreUsedAndLeftAlone) {
    env_.mkdir("mydata");
    const std::string store = env_.at("mydata/") + kIniFileName;
    {
        // The inner block ends the life of ini before the file is read below, so the bytes kept
        // for the comparison are those the program will find.
        FakeHost host;
        TIni ini(store, host);
        ASSERT_TRUE(ini.isOpen());
        TOptionsRec opt;
        // The record is stored whole, so it is filled with the defaults first. The two fields
        // changed after that are then the only difference from a run without stored options.
        setDefaultOptions(opt);
        opt.optSearchFolders = 1;
        opt.optIgnoreZero = 0;
        ASSERT_TRUE(ini.save(kOptionsEntry, &opt, sizeof opt));
    }
    // Keeps the exact bytes. After both searches the file has to be equal to them, which shows
    // that reading the options does not write them back.
    const std::string before = env_.readFile("mydata/" + std::string(kIniFileName));
    // No --folders is given here, so the folder can be found only because the stored option asks
    // for folders. In the same way the next search finds the empty file without a --size.
    const Result folders = run({"search", "-m", "*deep*", "--data-dir", env_.at("mydata"), t()});
    EXPECT_EQ(folders.status, 0) << folders.err;
    EXPECT_EQ(folders.lines(), std::vector<std::string>{t("sub/deep")});
    const Result empty = run({"search", "-m", "empty", "--data-dir", env_.at("mydata"), t()});
    EXPECT_EQ(empty.lines(), std::vector<std::string>{t("sub/empty.h")}) << empty.err;
    EXPECT_EQ(env_.readFile("mydata/" + std::string(kIniFileName)), before);
    // Without the data folder the defaults hold.
    EXPECT_EQ(run({"search", "-m", "*deep*", t()}).status, 1);
}

// A ZIP written with libarchive, holding docs/readme.txt and top.bin (or the given entries).
void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries = {
                                           {"docs/readme.txt", "read me"}, {"top.bin", "0101"}}) {
    // The ASSERT macros leave only this function when they fail, and the calling test goes on. For
    // each entry the order is fixed by libarchive: fill in the entry, write its header, then write
    // its data.
    archive* a = archive_write_new();
    ASSERT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& [nameText, bodyText] : entries) {
        const char* name = nameText.c_str();
        const char* body = bodyText.c_str();
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name);
        // The size belongs to the header and has to be set before it is written. It is taken from
        // a C string, so a body given to this function must not contain a zero byte.
        archive_entry_set_size(e, static_cast<la_int64_t>(std::string(body).size()));
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_mtime(e, 1700000000, 0);
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
        ASSERT_EQ(archive_write_data(a, body, std::string(body).size()),
                  static_cast<la_ssize_t>(std::string(body).size()));
        archive_entry_free(e);
    }
    // Closing writes the directory at the end of the ZIP, without which the archive is not
    // complete. Doing it apart from the freeing lets the result be checked.
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

TEST_F(CliRun, ArchiveEntries) {
    tree.mkdir("arch");
    writeZip(t("arch/docs.zip"));
    const Result in = run({"search", "--archives", "-m", "*.txt", t("arch")});
    EXPECT_EQ(in.status, 0) << in.err;
    EXPECT_EQ(in.lines(), std::vector<std::string>{t("arch/docs.zip") + "::docs/readme.txt"});
    const Result tsv = run({"search", "--archives", "-m", "*.txt", "--format", "tsv", t("arch")});
    ASSERT_EQ(tsv.lines().size(), 2u) << tsv.out;
    // In a table the name column holds the entry's last part with the archive in brackets, and the
    // folder column holds the archive's folder. The size is the entry's own, 7 bytes for "read
    // me".
    EXPECT_EQ(tsv.lines()[1].rfind("readme.txt*(docs.zip)\t" + t("arch/") + "\t7\t", 0), 0u)
        << tsv.lines()[1];
    const Result json = run({"search", "--archives", "-m", "*.txt", "--format", "json", t("arch")});
    EXPECT_NE(json.out.find(R"("archive_entry":"docs/readme.txt")"), std::string::npos) << json.out;

    // The folder holds nothing but the ZIP, so with archives switched off no name matches *.txt
    // and the status is 1.
    const Result off = run({"search", "--no-archives", "-m", "*.txt", t("arch")});
    EXPECT_EQ(off.status, 1);
    // The archive itself is reported by its own name only.
    const Result own = run({"search", "--archives", "-m", "*.zip", t("arch")});
    EXPECT_EQ(own.lines(), std::vector<std::string>{t("arch/docs.zip")});

    // An entry path longer than the record's field is listed whole.
    const std::string inner = std::string(150, 'd') + "/" + std::string(140, 'e') + "/inner.log";
    tree.mkdir("deeparch");
    writeZip(t("deeparch/long.zip"), {{inner, "deep"}});
    for (const bool single : {true, false}) {
        SCOPED_TRACE(single);
        std::vector<std::string> args = {"search", "--archives", "-m", "*.log", t("deeparch")};
        // The option goes in behind the command word, which has to stay the first argument.
        if (single) args.insert(args.begin() + 1, "--single-thread");
        const Result deep = run(args);
        EXPECT_EQ(deep.status, 0) << deep.err;
        EXPECT_EQ(deep.lines(), std::vector<std::string>{t("deeparch/long.zip") + "::" + inner});
    }
    const Result deepJson = run({"search", "--archives", "--format", "json", "-m", "*.log", t("deeparch")});
    EXPECT_NE(deepJson.out.find("\"archive_entry\":\"" + inner + "\""), std::string::npos) << deepJson.out;
    const Result largest = run({"largest", "-n", "3", t("deeparch")});
    // Looks for the entry anywhere in the output, since the ZIP file itself may be listed among
    // the three largest too.
    EXPECT_NE(largest.out.find("long.zip::" + inner), std::string::npos) << largest.out;
}

}  // namespace
}  // namespace pgr::test
