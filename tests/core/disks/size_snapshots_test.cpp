// Snapshots of folder sizes: what is written is read back, the change against
// a later walk is right (grown, new, gone), only the newest N of a root stay,
// the one before a moment is found, and a damaged file is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/disks/size_snapshots.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace pgr {
namespace {

// Hands back the whole walker, because the tests read the folder nodes through its root(). The
// check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
std::unique_ptr<TFolderSizes> walked(const std::string& root) {
    auto w = std::make_unique<TFolderSizes>(root, FolderSizeOptions{});
    EXPECT_TRUE(w->run());
    return w;
}

// Visits a folder before its subfolders, and the recursion goes as deep as the tree does.
void forEach(const FolderNode& n, const std::function<void(const FolderNode&)>& fn) {
    fn(n);
    for (const auto& c : n.children()) forEach(*c, fn);
}

TEST(SizeSnapshots, WhatIsWrittenIsReadBack) {
    test::TempDir t;
    t.writeFile("r/a/x", std::string(5000, 'x'));
    t.writeFile("r/a/deep/y", std::string(300, 'y'));
    t.writeFile("r/b%c/z", "z");  // a name with the escape character
    const auto w = walked(t.at("r"));
    std::string error;
    const std::string folder = snapshotFolder(t.path());
    ASSERT_TRUE(saveSnapshot(*w->root(), folder, 1'800'000'000, 10, error)) << error;
    // The walk began at "r" without a slash, but snapshots are looked up by the root's path with
    // one at the end, the form that path() gives for a folder.
    const auto list = listSnapshots(folder, t.at("r/"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].takenAt, 1'800'000'000);
    EXPECT_EQ(fs::path(list[0].path).filename().string().find('/'), std::string::npos);
    SizeSnapshot s;
    ASSERT_TRUE(loadSnapshot(list[0].path, s, error)) << error;
    EXPECT_EQ(s.root, t.at("r/"));
    EXPECT_EQ(s.takenAt, 1'800'000'000);
    std::size_t folders = 0;
    // Checks one direction, that each walked folder is in the snapshot with the same totals. A
    // failed ASSERT leaves only the lambda, so the remaining folders are still visited.
    forEach(*w->root(), [&](const FolderNode& n) {
        ++folders;
        auto it = s.folders.find(n.path());
        ASSERT_NE(it, s.folders.end()) << n.path();
        EXPECT_EQ(it->second.apparent, n.totals().apparent) << n.path();
        EXPECT_EQ(it->second.allocated, n.totals().allocated) << n.path();
        EXPECT_EQ(it->second.files, n.totals().files) << n.path();
        EXPECT_EQ(it->second.newestNs, n.totals().newestNs) << n.path();
    });
    // The other direction: with equal counts the snapshot holds no folder that the walk did not
    // have. Here that is four: r, a, a/deep and b%c.
    EXPECT_EQ(s.folders.size(), folders);
}

TEST(SizeSnapshots, TheChangeAgainstALaterWalk) {
    test::TempDir t;
    t.writeFile("r/grows/x", std::string(1000, 'x'));
    t.writeFile("r/goes/y", std::string(2000, 'y'));
    t.writeFile("r/stays/z", std::string(3000, 'z'));
    const std::string folder = snapshotFolder(t.path());
    std::string error;
    // Has to be saved before the files change below, as it is the "then" side of each comparison.
    // The temporary walker lives until saveSnapshot has returned.
    ASSERT_TRUE(saveSnapshot(*walked(t.at("r"))->root(), folder, 1000, 10, error)) << error;
    t.writeFile("r/grows/more", std::string(50000, 'm'));
    fs::remove_all(t.at("r/goes"));
    t.writeFile("r/new/w", std::string(7000, 'w'));
    const auto now = walked(t.at("r"));
    SizeSnapshot then;
    ASSERT_TRUE(loadSnapshot(listSnapshots(folder, t.at("r/")).at(0).path, then, error)) << error;
    // An empty result means that the folder is not there now, which is how changeOf learns that it
    // is gone.
    const auto nowOf = [&](const std::string& name) -> std::optional<FolderTotals> {
        for (const auto& c : now->root()->children())
            if (c->name() == name) return c->totals();
        return std::nullopt;
    };
    // The snapshot's keys are full paths ending in a slash, so the bare name is completed on both
    // sides. An empty result marks a folder that is new.
    const auto thenOf = [&](const std::string& name) -> std::optional<FolderTotals> {
        auto it = then.folders.find(t.at("r/" + name + "/"));
        if (it == then.folders.end()) return std::nullopt;
        return it->second;
    };
    const auto moreSize = static_cast<std::int64_t>(fs::file_size(t.at("r/grows/more")));
    struct Case {
        std::string name;
        FolderChange::Kind kind;
    } cases[] = {
        {"grows", FolderChange::Kind::Grew},
        {"goes", FolderChange::Kind::Gone},
        {"stays", FolderChange::Kind::Same},
        {"new", FolderChange::Kind::New},
    };
    for (const Case& c : cases) {
        const FolderChange ch = changeOf(nowOf(c.name), thenOf(c.name));
        EXPECT_EQ(ch.kind, c.kind) << c.name;
        // A new folder counts with all its allocated bytes and a vanished one with the same figure
        // below zero. The kind comes from the table, not from ch, so the optional that is read
        // here is filled whatever changeOf returns. Grew has no fixed figure and is checked by
        // apparent bytes after the loop.
        const std::int64_t expected = c.kind == FolderChange::Kind::New    ? nowOf(c.name)->allocated
                                      : c.kind == FolderChange::Kind::Gone ? -thenOf(c.name)->allocated
                                      : c.kind == FolderChange::Kind::Same ? 0
                                                                           : ch.allocated;
        EXPECT_EQ(ch.allocated, expected) << c.name;
    }
    // The folder's own entry may grow with a name; the file's bytes are in the change.
    EXPECT_GE(changeOf(nowOf("grows"), thenOf("grows")).apparent, moreSize);
    // The root exists on both sides, so its change is the net of all three events: 50000 and 7000
    // bytes came and 2000 went, 55000 in all, plus any change in the folders' own entries.
    EXPECT_EQ(changeOf(now->root()->totals(), then.folders.at(t.at("r/"))).apparent,
              now->root()->totals().apparent - then.folders.at(t.at("r/")).apparent);
}

TEST(SizeSnapshots, OnlyTheNewestOfARootAreKept) {
    test::TempDir t;
    t.writeFile("one/x", "x");
    t.writeFile("two/y", "y");
    const std::string folder = snapshotFolder(t.path());
    std::string error;
    const auto one = walked(t.at("one"));
    const auto two = walked(t.at("two"));
    // The oldest snapshot of all, but of another root. It has to outlast the four saves below,
    // since the limit of 2 applies to each root separately.
    ASSERT_TRUE(saveSnapshot(*two->root(), folder, 50, 2, error));
    for (std::int64_t at : {100, 200, 300, 400}) ASSERT_TRUE(saveSnapshot(*one->root(), folder, at, 2, error));
    const auto list = listSnapshots(folder, t.at("one/"));
    ASSERT_EQ(list.size(), 2u);
    // The list runs from newest to oldest, and the saves at 100 and 200 have been dropped.
    EXPECT_EQ(list[0].takenAt, 400);
    EXPECT_EQ(list[1].takenAt, 300);
    EXPECT_EQ(listSnapshots(folder, t.at("two/")).size(), 1u);
    struct Case {
        std::int64_t at;
        std::int64_t found;  // -1: none
    } cases[] = {{-1, 400}, {1000, 400}, {400, 400}, {399, 300}, {299, -1}};
    for (const Case& c : cases) {
        const auto f = snapshotAtOrBefore(list, c.at);
        EXPECT_EQ(f ? f->takenAt : -1, c.found) << c.at;
    }
}

TEST(SizeSnapshots, LongRootsKeepTheirOwnSnapshots) {
    test::TempDir t;
    // The two roots share more than 240 characters and differ only in the last letter of the
    // folder name. A snapshot name made by simply cutting off a long path would be the same for
    // both.
    const std::string longName(120, 'n');
    t.writeFile(longName + "/" + longName + "a/x", "x");
    t.writeFile(longName + "/" + longName + "b/y", "y");
    const std::string folder = snapshotFolder(t.path());
    std::string error;
    const auto a = walked(t.at(longName + "/" + longName + "a"));
    const auto b = walked(t.at(longName + "/" + longName + "b"));
    ASSERT_TRUE(saveSnapshot(*a->root(), folder, 10, 1, error)) << error;
    // With a limit of 1, this save would push out the snapshot of the first root if the two were
    // taken for one.
    ASSERT_TRUE(saveSnapshot(*b->root(), folder, 20, 1, error)) << error;
    EXPECT_EQ(listSnapshots(folder, a->root()->path()).size(), 1u);
    EXPECT_EQ(listSnapshots(folder, b->root()->path()).size(), 1u);
}

TEST(SizeSnapshots, ADamagedSnapshotIsRefused) {
    test::TempDir t;
    t.writeFile("r/x", "x");
    const std::string folder = snapshotFolder(t.path());
    std::string error;
    ASSERT_TRUE(saveSnapshot(*walked(t.at("r"))->root(), folder, 10, 3, error));
    const std::string good = listSnapshots(folder, t.at("r/")).at(0).path;
    std::string bytes;
    {
        // Read in full as raw bytes, so that half of a real snapshot can serve as the cut file.
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct Case {
        std::string name;
        std::string content;
    } cases[] = {
        {"cut", bytes.substr(0, bytes.size() / 2)},
        {"not gzip", "hello"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        const std::string p = t.at(c.name + ".pgrsizes.gz");
        // The temporary stream closes at the end of this statement, so the content is on file
        // before loadSnapshot opens it.
        std::ofstream(p, std::ios::binary) << c.content;
        SizeSnapshot s;
        // Emptied each time, so that a text found afterwards comes from this load and not from the
        // one before.
        error.clear();
        EXPECT_FALSE(loadSnapshot(p, s, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    SizeSnapshot s;
    EXPECT_FALSE(loadSnapshot(t.at("no-such"), s, error));
}

}  // namespace
}  // namespace pgr
