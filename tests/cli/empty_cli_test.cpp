// pelagrin-cli empty: what it lists without --yes, what it deletes with it,
// what stays in the temporary folder (recent files, system services' folders,
// files held open), and the exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "cli_program.h"
#include "core/platform/file.h"
#include "temp_dir.h"

namespace pgr::test {
namespace {

// gtest builds a new fixture for each test, so every test starts with its own TempDir holding only
// the program's folders.
class EmptyCli : public ::testing::Test {
  protected:
    EmptyCli() { makeProgramFolders(env_); }
    // With old set, the file's access and modification times go back 3 * 24 * 3600 = 259200
    // seconds, three days; otherwise it keeps the time of writing. A failed ASSERT leaves only
    // this helper, and the test itself goes on.
    void file(const std::string& rel, const std::string& content, bool old) {
        env_.writeFile(rel, content);
        if (!old) return;
        const std::time_t t = std::time(nullptr) - 3 * 24 * 3600;
        const timespec times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, env_.at(rel).c_str(), times, 0), 0);
    }
    CliResult run(std::vector<std::string> args) { return runProgram(env_, std::move(args)); }
    // Sorted, because the order in which a folder's entries are read is not fixed; the empty
    // strings dropped here are no file names.
    std::vector<std::string> listed(const CliResult& r) const {
        std::vector<std::string> v = r.lines();
        v.erase(std::remove(v.begin(), v.end(), std::string()), v.end());
        std::sort(v.begin(), v.end());
        return v;
    }

    TempDir env_;
};

TEST_F(EmptyCli, TheCacheIsListedThenDeleted) {
    file("home/.cache/app/a", "hello", false);
    file("home/.cache/app/sub/b", "abcd", false);
    const std::string cache = env_.at("home/.cache/");
    CliResult r = run({"empty", "cache"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listed(r), (std::vector<std::string>{cache + "app/a", cache + "app/sub/b"}));
    // 9 bytes are the 5 of "hello" and the 4 of "abcd". The message is looked for in r.err, so the
    // list in r.out holds paths alone.
    EXPECT_NE(r.err.find("would delete 2 files (9 bytes) in " + cache + "; nothing is deleted without --yes"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(exists(cache + "app/a"));

    r = run({"empty", "cache", "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Deleted files: 2, size: 9 bytes\n");
    // The subfolders go with their files, but the cache folder itself stays.
    EXPECT_FALSE(exists(cache + "app"));
    EXPECT_TRUE(exists(cache));

    r = run({"empty", "cache", "--yes"});
    EXPECT_EQ(r.status, 1) << r.err;  // nothing left to delete
}

TEST_F(EmptyCli, TheTemporaryFolderKeepsWhatIsInUse) {
    // The only file with no reason to stay: it is old, nobody holds it open and it lies in no
    // service's folder. Its 3 bytes are the whole sum expected below.
    file("tmp/old.txt", "old", true);
    file("tmp/new.txt", "new", false);
    file("tmp/systemd-private-abc-colord.service-x/tmp/f", "service", true);
    file("tmp/.X11-unix/X0", "x", true);
    file("tmp/held.log", "held", true);
    // A program still writes to it.
    FileHandle held = FileHandle::open(env_.at("tmp/held.log"), O_RDONLY);
    // The handle has to stay open until the run is over, since being open is all that sets
    // held.log apart from old.txt.
    ASSERT_TRUE(held.valid());
    CliResult r = run({"empty", "temp", "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Deleted files: 1, size: 3 bytes\n");
    EXPECT_FALSE(exists(env_.at("tmp/old.txt")));
    for (const char* kept : {"tmp/new.txt", "tmp/systemd-private-abc-colord.service-x/tmp/f", "tmp/.X11-unix/X0",
                             "tmp/held.log"})
        EXPECT_TRUE(exists(env_.at(kept))) << kept;
    // Compares two bools: the note about root must appear when the test runs as root and must be
    // absent when it does not.
    EXPECT_EQ(r.err.find("running as root") != std::string::npos, runningAsRoot()) << r.err;
}

TEST_F(EmptyCli, OnlyCacheOrTemp) {
    // No place, an unknown place and two places at once. The first element spells out its type
    // because the list's type cannot be deduced from nested braces.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"empty"}, {"empty", "home"}, {"empty", "cache", "temp"}}) {
        const CliResult r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("empty takes cache or temp"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace pgr::test
