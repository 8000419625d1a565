/*
 * Checks how a run gets its settings and folders at the start and what it deletes at the end. The
 * fixture points every source into one test folder; readIniSettings merges the ini files in order,
 * corrects values out of range, settles the data folder and makes and locks a temporary folder.
 * cleanupTempFolder then works from the path, kind and lock kept in the returned settings, so they
 * must live as long as the run they stand for. Copies without a tempPath key share one private
 * folder, while runs with the key get a folder each. Child processes play runs that are killed or
 * still alive.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/config/ini_file.h"
#include "core/config/program_settings.h"
#include "core/platform/file.h"
#include "core/platform/paths.h"
#include "fake_host.h"
#include "env_guard.h"
#include "temp_dir.h"

namespace pgr {
namespace {

namespace fs = std::filesystem;

using test::exists;

// The private folder's name has the user's id but no process id, so copies run by one user meet in
// the same folder. The closing slash matches the form of tempPath.
std::string ownTempName() {
    return "PGRTmp-" + std::to_string(::getuid()) + "/";
}

// Two "pgr.ini" places, a data home and a temporary base, all inside one
// per-test folder: nothing of the real home or /tmp is touched.
class SettingsTest : public ::testing::Test {
  protected:
    // No ini file and no pgr_data folder is made here, so a test that adds nothing sees the pure
    // defaults.
    void SetUp() override {
        dir.mkdir("prog");
        dir.mkdir("config/pelagrin");
        dir.mkdir("data");
        dir.mkdir("tmp");
        src.programFolder = dir.at("prog/");
        // The order matters: a key in the second file wins over the same key in the first.
        src.iniFiles = {dir.at("prog/pgr.ini"), dir.at("config/pelagrin/pgr.ini")};
        src.dataHome = dir.at("data/");
        src.tempBase = dir.at("tmp/");
    }
    // Replaces the whole first ini file, so nothing of an earlier call's text is left. Each call
    // is a full start that also makes folders, and these stay until the test removes them.
    ProgramSettings readWith(const std::string& ini) {
        dir.writeFile("prog/pgr.ini", ini);
        return readIniSettings(src, &host);
    }

    test::TempDir dir;
    ProgramSettingsSources src;
    test::FakeHost host;
};

TEST_F(SettingsTest, NoIniFileGivesAllDefaults) {
    ProgramSettings s = readIniSettings(src, &host);
    EXPECT_TRUE(s.MTByPhysical);
    EXPECT_EQ(s.maxThreads, 5);
    EXPECT_EQ(s.maxFolderThreads, 4);
    // This default is compared with the function's own answer and not with a fixed number, since
    // it need not be the same on each machine.
    EXPECT_EQ(s.walkThreads, defaultWalkThreads());
    EXPECT_GE(s.walkThreads, 1);
    EXPECT_TRUE(s.optimizeSearchList);
    EXPECT_EQ(s.dataPathKey, "");
    EXPECT_EQ(s.tempPathKey, "");
    EXPECT_EQ(s.sortWarningSize, 300000);
    EXPECT_EQ(s.ItemsInMem, 5000);
    EXPECT_TRUE(s.useOptCompare);
    EXPECT_FALSE(s.useArchiveOpt);
    EXPECT_EQ(s.useMemoryPercent, 50);
    EXPECT_EQ(s.minInMemoryPercent, 50);
    EXPECT_EQ(s.minItemsGrp, 40);
    EXPECT_EQ(s.maxFileSizeOpt, 10240);
    EXPECT_EQ(s.dataPath, dir.at("data/pgr_data/"));
    EXPECT_TRUE(fs::is_directory(s.dataPath));
    EXPECT_EQ(s.tempPath, dir.at("tmp/") + ownTempName());
    EXPECT_EQ(s.tempKind, TempFolderKind::Private);
    // A normal start has nothing to tell the user.
    EXPECT_TRUE(host.calls().empty());
}

// Two rules are checked. Thread counts are moved to the nearest limit: maxThreads=25 gives 10 and
// 0 gives 1. The other ranges fall back to the default: ItemsInMem=19 gives 5000, not 20. Text
// that is no number gives the default under both rules.
TEST_F(SettingsTest, RangesAreReplacedAsTheTableSays) {
    using Get = std::function<std::int64_t(const ProgramSettings&)>;
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        // Returns 64 bits whatever the field's own width, so one table serves all the keys,
        // including a sortWarningSize of 5000000000.
        Get get;
        std::int64_t want;
    };
    const Get maxThreads = [](const ProgramSettings& s) { return s.maxThreads; };
    const Get maxFolder = [](const ProgramSettings& s) { return s.maxFolderThreads; };
    const Get items = [](const ProgramSettings& s) { return s.ItemsInMem; };
    const Get walk = [](const ProgramSettings& s) { return s.walkThreads; };
    const Get useMem = [](const ProgramSettings& s) { return s.useMemoryPercent; };
    const Get minMem = [](const ProgramSettings& s) { return s.minInMemoryPercent; };
    const Get minGrp = [](const ProgramSettings& s) { return s.minItemsGrp; };
    const Get maxSize = [](const ProgramSettings& s) { return s.maxFileSizeOpt; };
    const Get sortWarn = [](const ProgramSettings& s) { return s.sortWarningSize; };
    // The values stand in pairs at each border, the last one accepted and the first one refused.
    // For maxThreads, 99999999999 counts as unreadable and gives the default 5, not the upper
    // limit 10.
    const Case cases[] = {
        {"MAIN", "maxThreads", "0", maxThreads, 1},
        {"MAIN", "maxThreads", "-3", maxThreads, 1},
        {"MAIN", "maxThreads", "1", maxThreads, 1},
        {"MAIN", "maxThreads", "10", maxThreads, 10},
        {"MAIN", "maxThreads", "25", maxThreads, 10},
        {"MAIN", "maxThreads", "many", maxThreads, 5},
        {"MAIN", "maxThreads", "99999999999", maxThreads, 5},
        {"MAIN", "maxFolderThreads", "12", maxFolder, 10},
        {"MAIN", "maxFolderThreads", "0", maxFolder, 1},
        {"MAIN", "maxFolderThreads", "7", maxFolder, 7},
        {"MAIN", "walkThreads", "0", walk, 1},
        {"MAIN", "walkThreads", "1", walk, 1},
        {"MAIN", "walkThreads", "16", walk, 16},
        {"MAIN", "walkThreads", "64", walk, 64},
        {"MAIN", "walkThreads", "65", walk, 64},
        {"MAIN", "walkThreads", "many", walk, defaultWalkThreads()},
        {"MAIN", "ItemsInMem", "19", items, 5000},
        {"MAIN", "ItemsInMem", "20", items, 20},
        {"MAIN", "ItemsInMem", "100000", items, 100000},
        {"MAIN", "ItemsInMem", "100001", items, 5000},
        {"MAIN", "ItemsInMem", "-1", items, 5000},
        {"MAIN", "sortWarningSize", "1000", sortWarn, 1000},
        {"MAIN", "sortWarningSize", "5000000000", sortWarn, 5000000000},
        {"OPT", "useMemoryPercent", "95", useMem, 50},
        {"OPT", "useMemoryPercent", "9", useMem, 50},
        {"OPT", "useMemoryPercent", "10", useMem, 10},
        {"OPT", "useMemoryPercent", "90", useMem, 90},
        {"OPT", "minInMemoryPercent", "100", minMem, 100},
        {"OPT", "minInMemoryPercent", "101", minMem, 50},
        {"OPT", "minInMemoryPercent", "9", minMem, 50},
        {"OPT", "minItemsGrp", "4", minGrp, 40},
        {"OPT", "minItemsGrp", "5", minGrp, 5},
        {"OPT", "minItemsGrp", "1000", minGrp, 1000},
        {"OPT", "minItemsGrp", "1001", minGrp, 40},
        {"OPT", "maxFileSizeOpt", "9", maxSize, 10240},
        {"OPT", "maxFileSizeOpt", "10", maxSize, 10},
        {"OPT", "maxFileSizeOpt", "102400", maxSize, 102400},
        {"OPT", "maxFileSizeOpt", "102401", maxSize, 10240},
        // A key in the wrong section is not that key.
        {"OPT", "maxThreads", "2", maxThreads, 5},
    };
    for (const Case& c : cases) {
        // Each row is a file with a single key, so no other key can influence the result.
        ProgramSettings s = readWith(std::string("[") + c.section + "]\n" + c.key + "=" + c.value + "\n");
        EXPECT_EQ(c.get(s), c.want) << c.section << "/" << c.key << "=" << c.value;
    }
}

TEST_F(SettingsTest, OneReplacementLeavesTheOtherKeys) {
    // 12 is brought down to 10, while the valid 3 beside it must survive.
    ProgramSettings s = readWith("[MAIN]\nmaxThreads=3\nmaxFolderThreads=12\n");
    EXPECT_EQ(s.maxFolderThreads, 10);
    EXPECT_EQ(s.maxThreads, 3);
}

TEST_F(SettingsTest, Booleans) {
    struct Case {
        const char* text;
        // Any number but 0 is true, so 2 and -1 both switch on. Words are not read as yes or no:
        // "no" leaves MTByPhysical at its default true and "yes" leaves useArchiveOpt at its
        // default false.
        bool mtByPhysical, useArchiveOpt;
    };
    const Case cases[] = {
        {"[MAIN]\nMTByPhysical=0\n[OPT]\nuseArchiveOpt=1\n", false, true},
        {"[MAIN]\nMTByPhysical=2\n[OPT]\nuseArchiveOpt=-1\n", true, true},
        {"[MAIN]\nMTByPhysical=no\n[OPT]\nuseArchiveOpt=yes\n", true, false},
    };
    for (const Case& c : cases) {
        ProgramSettings s = readWith(c.text);
        EXPECT_EQ(s.MTByPhysical, c.mtByPhysical) << c.text;
        EXPECT_EQ(s.useArchiveOpt, c.useArchiveOpt) << c.text;
    }
    // Both keys are true by default, so only a 0 that was really read can give false.
    ProgramSettings s = readWith("[MAIN]\noptimizeSearchList=0\n[OPT]\nuseOptCompare=0\n");
    EXPECT_FALSE(s.optimizeSearchList);
    EXPECT_FALSE(s.useOptCompare);
}

TEST_F(SettingsTest, NamesIgnoreCase) {
    ProgramSettings s = readWith("[main]\nMAXTHREADS=3\nitemsinmem=777\n[Opt]\nUseMemoryPercent=20\n");
    EXPECT_EQ(s.maxThreads, 3);
    EXPECT_EQ(s.ItemsInMem, 777);
    EXPECT_EQ(s.useMemoryPercent, 20);
}

TEST_F(SettingsTest, LaterFileOverridesEarlierKeys) {
    dir.writeFile("config/pelagrin/pgr.ini", "[MAIN]\nmaxThreads=7\nItemsInMem=bad\n");
    // readWith writes the first file, the one that is overridden: its 3 gives way to 7, but
    // minItemsGrp stands because the later file does not name it.
    ProgramSettings s = readWith("[MAIN]\nmaxThreads=3\nItemsInMem=300\n[OPT]\nminItemsGrp=100\n");
    EXPECT_EQ(s.maxThreads, 7);
    EXPECT_EQ(s.minItemsGrp, 100);
    // An unreadable value is as if the later file did not name the key.
    EXPECT_EQ(s.ItemsInMem, 300);
}

TEST_F(SettingsTest, UnreadableIniFileIsSkipped) {
    dir.mkdir("config/pelagrin/pgr.ini");  // a folder where the file should be
    // The unreadable file comes second in the order; what the first one gave must stay in force.
    ProgramSettings s = readWith("[MAIN]\nmaxThreads=3\n");
    EXPECT_EQ(s.maxThreads, 3);
}

TEST_F(SettingsTest, DataPathKeyNamingAFolderIsUsed) {
    dir.mkdir("mine");
    ProgramSettings s = readWith("[MAIN]\ndataPath=" + dir.at("mine") + "\n");
    // The key was written without a closing slash; the path gets one, because file names are
    // appended to it directly.
    EXPECT_EQ(s.dataPath, dir.at("mine/"));
    EXPECT_FALSE(exists(dir.at("data/pgr_data")));
}

TEST_F(SettingsTest, RelativeDataPathIsBesideItsIniFile) {
    dir.mkdir("prog/mydata");
    // The path is resolved against prog/, where the ini file lies, not against the folder the test
    // happens to run in.
    ProgramSettings s = readWith("[MAIN]\ndataPath=mydata\n");
    EXPECT_EQ(s.dataPath, dir.at("prog/mydata/"));
}

TEST_F(SettingsTest, DataPathKeyNamingNoFolderIsIgnored) {
    dir.writeFile("afile", "x");
    // One key names nothing and the other a plain file; both lead to the usual folder below the
    // data home.
    for (const std::string& key : {dir.at("nowhere/"), dir.at("afile")}) {
        ProgramSettings s = readWith("[MAIN]\ndataPath=" + key + "\n");
        EXPECT_EQ(s.dataPath, dir.at("data/pgr_data/")) << key;
        EXPECT_FALSE(exists(dir.at("nowhere"))) << "an ignored key must not create its folder";
    }
}

TEST_F(SettingsTest, DataFolderIsCreatedWithItsParents) {
    // Neither "deep" nor anything below it exists yet.
    src.dataHome = dir.at("deep/er/share");  // no trailing "/" given
    ProgramSettings s = readIniSettings(src, &host);
    EXPECT_EQ(s.dataPath, dir.at("deep/er/share/pgr_data/"));
    EXPECT_TRUE(fs::is_directory(s.dataPath));
}

TEST_F(SettingsTest, AnIniThatIsAFifoIsSkippedWithoutWaiting) {
    // Blocking reads of a FIFO with no writer would hang the start.
    ASSERT_EQ(::mkfifo(src.iniFiles.front().c_str(), 0600), 0);
    ProgramSettings s = readIniSettings(src, &host);
    EXPECT_EQ(s.maxThreads, 5);
    std::string text;
    // The reading functions report the FIFO each in its own way, false or an exception, and the
    // start above turns that into default settings.
    EXPECT_FALSE(readWholeFile(src.iniFiles.front(), text));
    EXPECT_THROW(IniFile::load(src.iniFiles.front()), SysError);
}

TEST_F(SettingsTest, ANamedDataFolderIsTheOneUsedAndNoOtherIsMade) {
    dir.mkdir("named");
    // This source comes before the data home, which is set as well and must stay unused.
    src.dataFolder = dir.at("named");
    ProgramSettings s = readIniSettings(src, &host);
    EXPECT_EQ(s.dataPath, dir.at("named/"));
    EXPECT_FALSE(exists(withSlash(src.dataHome) + "pgr_data"));
}

TEST_F(SettingsTest, DataFolderFallbacks) {
    // No data home: the program's folder takes its place.
    src.dataHome.clear();
    // With an empty data home the pgr_data folder moves below the program's folder.
    EXPECT_EQ(readIniSettings(src, &host).dataPath, dir.at("prog/pgr_data/"));
    // pgr_data cannot be made (the data home is a file): the data home itself.
    dir.writeFile("datafile", "x");
    src.dataHome = dir.at("datafile");
    // The last resort is the path as given plus a slash, even though it is a plain file here.
    EXPECT_EQ(readIniSettings(src, &host).dataPath, dir.at("datafile/"));
}

TEST_F(SettingsTest, TempPathKeyGetsAFolderOfTheRunsOwn) {
    dir.mkdir("work");
    ProgramSettings s = readWith("[MAIN]\ntempPath=" + dir.at("work") + "\n");
    EXPECT_EQ(s.tempKind, TempFolderKind::FromKey);
    // After the user's id comes a dash and a part that differs from run to run; the shared private
    // folder ends right after the id.
    const std::string own = dir.at("work/") + "PGRTmp-" + std::to_string(::getuid()) + "-";
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(s.tempPath.rfind(own, 0), 0u) << s.tempPath;
    EXPECT_EQ(s.tempPath.back(), '/');
    // Only the owner may enter, as the folder can hold the contents of searched files.
    EXPECT_EQ(fs::status(s.tempPath).permissions() & fs::perms::all, fs::perms::owner_all);
    // Nothing else is made in the key's folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.at("work")))
        names.push_back(e.path().filename().string() + "/");
    // Exactly one entry is allowed, the run's folder. The slash added above makes it comparable
    // with the tail of tempPath.
    EXPECT_EQ(names, std::vector<std::string>{s.tempPath.substr(dir.at("work/").size())});
    EXPECT_FALSE(exists(dir.at("tmp/") + ownTempName()));
    // A second run has a folder of its own too.
    ProgramSettings other = readWith("[MAIN]\ntempPath=" + dir.at("work") + "\n");
    // Both settings are alive here, and two live runs must never share a folder below the key.
    EXPECT_NE(other.tempPath, s.tempPath);
}

TEST_F(SettingsTest, UnusableTempPathKeyGivesThePrivateFolder) {
    dir.writeFile("afile", "x");
    dir.mkdir("locked");
    ::chmod(dir.at("locked").c_str(), 0500);
    // A missing folder and a plain file are refused for any user. The locked folder can be read
    // but takes no new entries; root is not held back by mode bits, so that key is tried only for
    // other users.
    std::vector<std::string> keys = {dir.at("nowhere"), dir.at("afile")};
    if (!test::runningAsRoot()) keys.push_back(dir.at("locked"));
    for (const std::string& key : keys) {
        ProgramSettings s = readWith("[MAIN]\ntempPath=" + key + "\n");
        EXPECT_EQ(s.tempPath, dir.at("tmp/") + ownTempName()) << key;
        EXPECT_EQ(s.tempKind, TempFolderKind::Private) << key;
    }
    // Falling back from a bad key is silent, unlike a refused private folder, which does bring a
    // message.
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(SettingsTest, RefusedPrivateFolderGivesAFreshOwnFolder) {
    // Someone else's link where the program's folder belongs.
    dir.mkdir("elsewhere");
    // The link is named without the slash, since a link's own name cannot end in one. Using it
    // would put the run's files into a folder chosen by someone else.
    fs::create_directory_symlink(dir.at("elsewhere"),
                                 dir.at("tmp/") + "PGRTmp-" + std::to_string(::getuid()));
    ProgramSettings s = readIniSettings(src, &host);
    EXPECT_EQ(s.tempKind, TempFolderKind::Private);
    EXPECT_EQ(s.tempPath.rfind(dir.at("tmp/PGRTmp-"), 0), 0u) << s.tempPath;
    // The new folder begins like the refused one but has a longer name, and its kind is still
    // Private, so cleaning may remove it whole.
    EXPECT_NE(s.tempPath, dir.at("tmp/") + ownTempName());
    EXPECT_TRUE(fs::is_directory(s.tempPath));
    // The slash is cut off first: with it the system would follow a link and report on the target,
    // and the check could not fail.
    EXPECT_FALSE(fs::is_symlink(s.tempPath.substr(0, s.tempPath.size() - 1)));
    EXPECT_EQ(fs::status(s.tempPath).permissions() & fs::perms::all, fs::perms::owner_all);
    auto messages = host.texts("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("MyGetTempDir: ", 0), 0u) << messages[0];
    // The message names the refused folder, not the one used in its place.
    EXPECT_NE(messages[0].find(dir.at("tmp/") + ownTempName()), std::string::npos) << messages[0];
    EXPECT_TRUE(cleanupTempFolder(s));
    EXPECT_FALSE(exists(s.tempPath));
    // Neither the start nor the cleaning may touch what the link points to.
    EXPECT_TRUE(fs::is_directory(dir.at("elsewhere")));
}

TEST_F(SettingsTest, NoFolderAtAllFallsBackToTheTemporaryPathItself) {
    dir.writeFile("tmpfile", "x");
    // Nothing can be made below a plain file, so the shared folder and a fresh one both fail. The
    // host is null, which a start must bear even on this path.
    src.tempBase = dir.at("tmpfile");
    ProgramSettings s = readIniSettings(src, nullptr);
    EXPECT_EQ(s.tempKind, TempFolderKind::SystemTemp);
    EXPECT_EQ(s.tempPath, dir.at("tmpfile/"));
}

class CleanupTest : public SettingsTest {
  protected:
    // The program's leftovers and some files that are not the program's.
    void fill(const std::string& folder) {
        // The names mix close hits and near misses: other case, a letter in front, another ending,
        // a subfolder. The folder is relative to the test folder and must end in a slash, as names
        // are appended directly.
        for (const char* f : {"PGR1.tmp", "PGRabc123.tmp", "arch/a/b.txt", "arch/c.zip", "keep.txt",
                              "PGR.txt", "pgr2.tmp", "XPGR3.tmp", "sub/PGR4.tmp"})
            dir.writeFile(folder + f, "data");
    }
};

TEST_F(CleanupTest, PrivateFolderGoesWhole) {
    ProgramSettings s = readIniSettings(src, &host);
    ASSERT_EQ(s.tempKind, TempFolderKind::Private);
    // tempPath is absolute but writeFile wants a path below the test folder, so the common front
    // part is cut off.
    std::string rel = s.tempPath.substr(dir.path().size());
    fill(rel);
    EXPECT_TRUE(cleanupTempFolder(s));
    // keep.txt and the other files go too: in the private folder no name is spared, but the folder
    // above it stays.
    EXPECT_FALSE(exists(s.tempPath));
    EXPECT_TRUE(fs::is_directory(dir.at("tmp")));
}

TEST_F(CleanupTest, KeyFolderKeepsEverythingTheRunDidNotMake) {
    dir.mkdir("work");
    // Files named as the program names its own, but not made by this run.
    fill("work/");
    // The link is made before its target; writing PGR9.tmp next creates the folder it points to.
    fs::create_directory_symlink(dir.at("outside"), dir.at("work/linkdir"));
    dir.writeFile("outside/PGR9.tmp", "x");
    ProgramSettings s = readWith("[MAIN]\ntempPath=" + dir.at("work/") + "\n");
    ASSERT_EQ(s.tempKind, TempFolderKind::FromKey);
    // Only these files lie in the run's own folder. That folder is what cleaning removes, so names
    // in work/ never matter.
    dir.writeFile(s.tempPath.substr(dir.path().size()) + "PGR5.tmp", "the run's own");
    dir.writeFile(s.tempPath.substr(dir.path().size()) + "PGRarch-x/e1", "the run's own");
    EXPECT_TRUE(cleanupTempFolder(s));
    EXPECT_FALSE(exists(s.tempPath));
    for (const char* kept : {"PGR1.tmp", "PGRabc123.tmp", "arch/a/b.txt", "arch/c.zip", "keep.txt", "PGR.txt",
                             "pgr2.tmp", "XPGR3.tmp", "sub/PGR4.tmp", "linkdir"})
        EXPECT_TRUE(exists(dir.at("work/") + kept)) << kept;
    EXPECT_TRUE(exists(dir.at("outside/PGR9.tmp")));
}

TEST_F(CleanupTest, LinkNamedArchIsNotFollowed) {
    dir.mkdir("work");
    dir.writeFile("precious/file.txt", "x");
    fs::create_directory_symlink(dir.at("precious"), dir.at("work/arch"));
    ProgramSettings s = readWith("[MAIN]\ntempPath=" + dir.at("work/") + "\n");
    // The run's own folder goes; a link beside it must not lead the deletion into precious/.
    cleanupTempFolder(s);
    EXPECT_TRUE(exists(dir.at("precious/file.txt")));
}

TEST_F(CleanupTest, TheSystemTemporaryPathItselfLosesNothing) {
    // Files there may be another run's or another user's, whatever their names.
    fill("shared/");
    // Built by hand with only a path and a kind, so no start has made or locked anything here.
    ProgramSettings s;
    s.tempPath = dir.at("shared/");
    s.tempKind = TempFolderKind::SystemTemp;
    // Having nothing of its own to delete counts as success.
    EXPECT_TRUE(cleanupTempFolder(s));
    for (const char* kept : {"PGR1.tmp", "arch/c.zip", "keep.txt", "sub/PGR4.tmp"})
        EXPECT_TRUE(exists(dir.at("shared/") + kept)) << kept;
}

TEST_F(CleanupTest, SystemTemporaryPathKeepsOtherUsersFiles) {
    // Only root can give a file away, and only root could delete it anyway.
    if (!test::runningAsRoot()) GTEST_SKIP() << "needs root to make another user's file";
    dir.writeFile("shared/PGRtheirs.tmp", "x");
    dir.writeFile("shared/arch/theirs.txt", "x");
    // With another owner the file shows whether cleaning goes by its name alone; root could delete
    // it, so permissions would not save it.
    ASSERT_EQ(::chown(dir.at("shared/PGRtheirs.tmp").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(dir.at("shared/arch").c_str(), 65534, 65534), 0);
    ProgramSettings s;
    s.tempPath = dir.at("shared/");
    s.tempKind = TempFolderKind::SystemTemp;
    cleanupTempFolder(s);
    EXPECT_TRUE(exists(dir.at("shared/PGRtheirs.tmp")));
    EXPECT_TRUE(exists(dir.at("shared/arch/theirs.txt")));
}

TEST_F(CleanupTest, ARunningCopyKeepsThePrivateFolder) {
    // Both starts happen in one process, yet each must hold the folder for itself, as two separate
    // copies would.
    ProgramSettings ending = readIniSettings(src, &host);
    ProgramSettings running = readIniSettings(src, &host);
    ASSERT_EQ(ending.tempPath, running.tempPath);
    ASSERT_TRUE(ending.tempLock && running.tempLock);
    fill(ending.tempPath.substr(dir.path().size()));
    // True although nothing is deleted: leaving a folder that another copy still uses is the right
    // end of a run.
    EXPECT_TRUE(cleanupTempFolder(ending));
    EXPECT_TRUE(exists(running.tempPath + "PGR1.tmp"));
    EXPECT_TRUE(exists(running.tempPath + "arch/c.zip"));
    // Once the other copy has ended, the last one cleans up.
    running.tempLock.reset();
    EXPECT_TRUE(cleanupTempFolder(ending));
    EXPECT_FALSE(exists(ending.tempPath));
    // And a copy started afterwards has its folder again.
    ProgramSettings next = readIniSettings(src, &host);
    EXPECT_TRUE(fs::is_directory(next.tempPath));
    // The lock file went with the folder and must be made anew, or later copies could not see this
    // one.
    EXPECT_TRUE(exists(next.tempPath + kTempLockName));
}

TEST_F(CleanupTest, ARunningCopyKeepsItsFilesInTheKeyFolder) {
    dir.mkdir("work");
    const std::string ini = "[MAIN]\ntempPath=" + dir.at("work/") + "\n";
    // The two runs share the key's folder but not a folder of their own, so neither has to wait
    // for the other to clean up.
    ProgramSettings ending = readWith(ini);
    ProgramSettings running = readWith(ini);
    ASSERT_EQ(running.tempKind, TempFolderKind::FromKey);
    fill(running.tempPath.substr(dir.path().size()));
    fill(ending.tempPath.substr(dir.path().size()));
    EXPECT_TRUE(cleanupTempFolder(ending));
    EXPECT_FALSE(exists(ending.tempPath));
    EXPECT_TRUE(exists(running.tempPath + "PGR1.tmp"));
    EXPECT_TRUE(exists(running.tempPath + "arch/c.zip"));
    EXPECT_TRUE(cleanupTempFolder(running));
    EXPECT_FALSE(exists(running.tempPath));
    EXPECT_TRUE(fs::is_directory(dir.at("work")));
}

// A run in a child process: it reads the settings (which makes its folder
// and takes the folder's lock), leaves files there as a search does, tells
// the folder and waits until it is told to end (it then cleans up as a run
// does) or is killed.
class ChildRun {
  public:
    // Returns only when the child has made its folder and files and closed its end of the pipe, so
    // a test can look at them at once. If the child fails early, folder() stays empty.
    explicit ChildRun(const ProgramSettingsSources& src) {
        // The first pipe carries the folder's name up to the test; the second carries no data, and
        // closing it tells the child to end.
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            // The child takes its own lock here. A lock taken before the fork would be shared with
            // the test and would outlive the child's death.
            ProgramSettings s = readIniSettings(src, nullptr);
            const std::string extracted = s.tempPath + "PGRtext-Ab12Cd";
            if (::mkdir(extracted.c_str(), 0700) != 0 ||
                !writeFileAtomic(extracted + "/entry.txt", "entry", 5) ||
                !writeFileAtomic(s.tempPath + "PGR0123456789ABCDEF.tmp", "spill", 5))
                ::_exit(2);
            // The path is sent without a length or a final zero; closing the pipe marks its end.
            if (::write(up[1], s.tempPath.data(), s.tempPath.size()) != static_cast<ssize_t>(s.tempPath.size()))
                ::_exit(3);
            ::close(up[1]);
            char c;
            (void)!::read(down[0], &c, 1);  // told to end, or the test is gone
            // Called by hand because _exit runs no destructors. That exit is needed: the child has
            // copies of the test's objects and must not tear them down.
            cleanupTempFolder(s);
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        toChild_ = down[1];
        char buf[4096];
        // Reads until the child closes its end. The parent's own copy of that end must be closed
        // before, or this loop would wait for ever.
        for (ssize_t n; (n = ::read(up[0], buf, sizeof buf)) > 0;) folder_.append(buf, static_cast<std::size_t>(n));
        ::close(up[0]);
    }
    ~ChildRun() {
        // A test that stops at a failed assertion must not leave a child waiting.
        if (pid_ > 0) kill();
        if (toChild_ >= 0) ::close(toChild_);
    }
    const std::string& folder() const { return folder_; }
    // SIGKILL cannot be caught, so the child gets no chance to clean up and its files stay.
    // Waiting for it also frees its process id, so a later start finds no such process.
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // Marks the child as collected; the destructor would otherwise signal a number that may
        // belong to another process by then.
        pid_ = -1;
    }
    // Lets it end as a run ends; its exit status.
    int end() {
        ::close(toChild_);
        // Keeps the destructor from closing the same descriptor again.
        toChild_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // 0 is a normal end, 2 or 3 a child that could not write its files or tell its folder; -1
        // means that a signal ended it.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    // Positive while there is a child to wait for, -1 afterwards.
    pid_t pid_ = -1;
    int toChild_ = -1;
    std::string folder_;
};

// A pid no process has (the child is gone by the time it is used).
pid_t deadPid() {
    const pid_t p = ::fork();
    // The child leaves at once. Until it is waited for, its number would still count as a process.
    if (p == 0) ::_exit(0);
    ::waitpid(p, nullptr, 0);
    return p;
}

TEST_F(CleanupTest, AKilledRunsFolderGoesWhenALaterRunStartsAndALiveRunsStays) {
    dir.mkdir("work");
    const std::string ini = "[MAIN]\ntempPath=" + dir.at("work/") + "\n";
    // The children read this file on their own, so it must be written before they start.
    dir.writeFile("prog/pgr.ini", ini);
    // Both runs are alive together below the same key, so the later start has to tell a dead run's
    // folder from a live one's.
    ChildRun killed(src), live(src);
    ASSERT_FALSE(killed.folder().empty());
    ASSERT_FALSE(live.folder().empty());
    EXPECT_EQ(killed.folder().rfind(dir.at("work/PGRTmp-"), 0), 0u) << killed.folder();
    killed.kill();
    ASSERT_TRUE(exists(killed.folder() + "PGRtext-Ab12Cd/entry.txt")) << "a killed run cannot clean up";
    // Starting is what clears old folders; no separate call is made for it.
    ProgramSettings later = readWith(ini);
    EXPECT_FALSE(exists(killed.folder())) << "the killed run's folder is left";
    EXPECT_TRUE(exists(live.folder() + "PGRtext-Ab12Cd/entry.txt")) << "a live run's folder went";
    EXPECT_TRUE(exists(live.folder() + "PGR0123456789ABCDEF.tmp"));
    EXPECT_TRUE(fs::is_directory(later.tempPath));
    // The live run still finds its folder and cleans up normally, although another run has swept
    // the place meanwhile.
    EXPECT_EQ(live.end(), 0);
    EXPECT_FALSE(exists(live.folder()));
    EXPECT_TRUE(cleanupTempFolder(later));
    // With all three runs over, nothing of theirs is left in the key's folder.
    EXPECT_TRUE(fs::is_empty(dir.at("work")));
}

TEST_F(CleanupTest, OnlyRunFoldersOfThisUserWhoseRunIsGoneAreRemoved) {
    const std::string uid = std::to_string(::getuid()), dead = std::to_string(deadPid());
    // Each kind but the first breaks one condition for removal: a real folder with a lock file of
    // its own that no one holds.
    enum Kind { Folder, FolderWithoutLock, PlainFile, LinkToFolder, LockIsALink, LockHeld };
    struct Case {
        std::string name;
        Kind kind;
        bool removed;
    };
    // Only the first row may go: this user's id, a dead process id and six letters or digits. The
    // others miss by one detail each, such as seven characters in "Ab12Cdx", five in "Ab12C", a
    // dot in "Ab12C." or a zero before the process id.
    const std::vector<Case> cases = {
        {"PGRTmp-" + uid + "-" + dead + "-Ab12Cd", Folder, true},
        {"PGRTmp-" + uid + "-" + dead + "-Ab12Ce", PlainFile, false},
        {"PGRTmp-" + uid + "-" + dead + "-Ab12Cf", FolderWithoutLock, false},
        {"PGRTmp-" + uid + "-" + dead + "-Ab12Cg", LinkToFolder, false},
        {"PGRTmp-" + uid + "-" + dead + "-Ab12Ch", LockIsALink, false},
        {"PGRTmp-" + uid + "-" + dead + "-Ab12Ci", LockHeld, false},
        {"PGRTmp-" + uid + "-" + dead + "-Ab12Cdx", Folder, false},
        {"PGRTmp-" + uid + "-" + dead + "-Ab12C", Folder, false},
        {"PGRTmp-" + uid + "-" + dead + "-Ab12C.", Folder, false},
        {"PGRTmp-" + std::to_string(::getuid() + 1) + "-" + dead + "-Ab12Cd", Folder, false},
        {"PGRTmp-" + uid + "-1-Ab12Cd", Folder, false},  // a pid in use
        {"PGRTmp-" + uid + "-0" + dead + "-Ab12Cd", Folder, false},
        {"PGRTmp-" + uid + "-Ab12Cd", Folder, false},  // no pid in the name
        {"pgrtmp-" + uid + "-" + dead + "-Ab12Cd", Folder, false},
        {"PGRTmp-" + uid + "-" + dead + "-Ab12Cd.bak", Folder, false},
    };
    dir.mkdir("work");
    dir.mkdir("target");
    // Both link cases point here. It has a lock file like a real run's folder, so following a link
    // would find everything needed for removal.
    dir.writeFile("target/" + std::string(kTempLockName), "");
    dir.writeFile("target/keep.txt", "x");
    // Keeps the locks held until the test ends; closing a handle would release its lock and make
    // that folder removable.
    std::vector<FileHandle> held;
    // The same cases are laid out below the key's folder and the temporary base, since one start
    // must clear both places.
    for (const std::string& where : {std::string("work/"), std::string("tmp/")}) {
        for (const Case& c : cases) {
            const std::string p = dir.at(where + c.name);
            switch (c.kind) {
                case PlainFile:
                    dir.writeFile(where + c.name, "x");
                    // Goes on with the next case, as this one needs no folder and no files inside;
                    // the link case does the same.
                    continue;
                case LinkToFolder:
                    fs::create_directory_symlink(dir.at("target"), p);
                    continue;
                default:
                    break;
            }
            ASSERT_EQ(::mkdir(p.c_str(), 0700), 0) << p;
            dir.writeFile(where + c.name + "/PGR1.tmp", "x");
            if (c.kind == LockIsALink)
                fs::create_symlink(dir.at("target/") + kTempLockName, p + "/" + kTempLockName);
            else if (c.kind != FolderWithoutLock)
                dir.writeFile(where + c.name + "/" + kTempLockName, "");
            if (c.kind == LockHeld) {
                held.push_back(FileHandle::open(p + "/" + kTempLockName, O_RDONLY));
                // LOCK_NB makes a lock that cannot be had fail at once and not hang the test. The
                // process id in this name is dead, so only the held lock protects the folder.
                ASSERT_EQ(::flock(held.back().get(), LOCK_EX | LOCK_NB), 0);
            }
        }
    }
    // One start does all the sweeping that the checks below look at.
    ProgramSettings s = readWith("[MAIN]\ntempPath=" + dir.at("work/") + "\n");
    for (const std::string& where : {std::string("work/"), std::string("tmp/")})
        for (const Case& c : cases)
            EXPECT_EQ(exists(dir.at(where + c.name)), !c.removed) << where << c.name;
    // Neither linked case may cost the target a file.
    EXPECT_TRUE(exists(dir.at("target/keep.txt")));
    EXPECT_TRUE(exists(dir.at("target/") + kTempLockName));
    cleanupTempFolder(s);
}

TEST_F(CleanupTest, NothingToCleanIsNoError) {
    dir.mkdir("work");
    ProgramSettings s = readWith("[MAIN]\ntempPath=" + dir.at("work/") + "\n");
    EXPECT_TRUE(cleanupTempFolder(s));
    ProgramSettings none;
    // The root folder as temporary path must be refused, and the false result shows that nothing
    // was cleaned.
    none.tempPath = "/";
    EXPECT_FALSE(cleanupTempFolder(none));
}

// The default sources follow the environment; the test points every
// variable into its own folder and restores them afterwards.

TEST_F(SettingsTest, DefaultSourcesFollowTheEnvironment) {
    test::EnvGuard env;
    // The three folders are given without a closing slash; the paths expected below show that it
    // is added.
    env.set("XDG_CONFIG_HOME", dir.at("config"));
    env.set("XDG_DATA_HOME", dir.at("data"));
    env.set("TMPDIR", dir.at("tmp"));
    ProgramSettingsSources d = defaultSettingsSources();
    ASSERT_EQ(d.iniFiles.size(), 2u);
    // The program's own file comes first and the user's second, so the user's keys win.
    EXPECT_EQ(d.iniFiles[0], d.programFolder + "pgr.ini");
    EXPECT_EQ(d.iniFiles[1], dir.at("config/pelagrin/pgr.ini"));
    EXPECT_EQ(d.dataHome, dir.at("data/"));
    EXPECT_EQ(d.tempBase, dir.at("tmp/"));
}

}  // namespace
}  // namespace pgr
