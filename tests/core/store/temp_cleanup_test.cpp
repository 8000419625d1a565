/*
 * Checks which entries cleanupTempPath removes from real folders and which it spares. The tests
 * set up a scratch folder, make the call and then look at the paths that remain. The second
 * argument decides the scope: false clears certain entries inside a folder that itself stays, true
 * removes the folder with its content.
 */
#include "core/store/temp_cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace pgr {
namespace {

bool exists(const std::string& path) {
    // lstat does not follow links, so a symbolic link counts as present whatever became of its
    // target.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(TempCleanup, NamedFolderLosesOnlyTheProgramsFiles) {
    test::TempDir tmp;
    test::TempDir outside;
    outside.writeFile("keep.txt", "mine");
    tmp.writeFile("PGR1a2b.tmp", "spill");
    tmp.writeFile("PGRffff.tmp", "sorted");
    tmp.writeFile("arch/zip/inner.txt", "extracted");
    tmp.writeFile("other.txt", "user");
    tmp.writeFile("PGR1a2b.txt", "user");
    tmp.writeFile("sub/PGR1234.tmp", "user's folder");
    tmp.mkdir("PGRdir.tmp");
    // The link's name looks like one of the program's files but leads out of the folder: both it
    // and its target must survive.
    ASSERT_EQ(::symlink(outside.at("keep.txt").c_str(), tmp.at("PGRlink.tmp").c_str()), 0);

    EXPECT_TRUE(cleanupTempPath(tmp.path(), false));
    for (const char* gone : {"PGR1a2b.tmp", "PGRffff.tmp", "arch"})
        EXPECT_FALSE(exists(tmp.at(gone))) << gone;
    for (const char* kept : {"other.txt", "PGR1a2b.txt", "sub/PGR1234.tmp", "PGRdir.tmp", "PGRlink.tmp"})
        EXPECT_TRUE(exists(tmp.at(kept))) << kept;
    EXPECT_EQ(outside.readFile("keep.txt"), "mine");
}

TEST(TempCleanup, OwnFolderGoesWithEverythingInIt) {
    test::TempDir tmp;
    tmp.writeFile("PGRTmp-1000/PGR12.tmp", "x");
    tmp.writeFile("PGRTmp-1000/arch/a/b.txt", "y");
    EXPECT_TRUE(cleanupTempPath(tmp.at("PGRTmp-1000"), true));
    EXPECT_FALSE(exists(tmp.at("PGRTmp-1000")));
    EXPECT_TRUE(exists(tmp.path()));
}

TEST(TempCleanup, NothingToDoAndRefusedFolders) {
    test::TempDir tmp;
    EXPECT_TRUE(cleanupTempPath(tmp.path(), false));
    EXPECT_FALSE(cleanupTempPath("", true));
    EXPECT_FALSE(cleanupTempPath("/", true));
    EXPECT_FALSE(cleanupTempPath(tmp.at("missing/"), false));
}

}  // namespace
}  // namespace pgr
