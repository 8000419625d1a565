// The walker with the real archive handler on a ZIP made here.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/archive/archive_source.h"
#include "core/base/options.h"
#include "core/platform/text.h"
#include "core/search/criteria.h"
#include "core/search/walker.h"
#include "fn_sink.h"
#include "temp_dir.h"
#include "walk_fixture.h"

namespace pgr {
namespace {

// The entry's size is set before its header is written, because the data call must then accept
// exactly that many bytes. For "hello" that is 5.
void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files) {
    archive* a = archive_write_new();
    ASSERT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& [name, data] : files) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
        ASSERT_EQ(archive_write_data(a, data.data(), data.size()), static_cast<la_ssize_t>(data.size()));
        archive_entry_free(e);
    }
    // Closing writes the ZIP's central directory, so the walker can list the archive only after
    // this step.
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

TEST(WalkerZip, AMatchingEntryIsReportedAsTheArchiveWithTheEntryInItsBlock) {
    test::TempDir t;
    test::makeDir(t.at("r"));
    test::makeFile(t.at("r/plain.txt"), "p");
    writeZip(t.at("r/Pack.zip"), {{"docs/readme.txt", "hello"}, {"img.png", "png"}});
    // Taken from the finished file, so the expected size does not depend on how the library packs
    // it.
    struct stat zipStat {};
    ASSERT_EQ(::stat(t.at("r/Pack.zip").c_str(), &zipStat), 0);

    auto options = std::make_unique<TOptionsRec>();
    setDefaultOptions(*options);
    // The walker gets a pointer to this object, so it is declared before the walker and outlives
    // it.
    TArchiveHandoff handoff(*options);
    WalkSettings s;
    s.searchArchives = true;
    TmySearch w(s, false, &handoff);
    struct Row {
        std::string name, inner, archive;
        std::int64_t size, innerSize;
    };
    std::vector<Row> rows;
    test::FnSink sink;
    // "Pack.zip" does not match *.txt itself, so its row can come only from docs/readme.txt.
    // img.png is rejected.
    test::attach(w, sink, [](const TDirEntryRec& e) { return matchMask("*.txt", e.getName()); },
        [&](std::string_view, const TDirEntryRec& e, const ArchiveSource* a, const FoundInfo&) {
            // Copied out of the raw block into a zeroed record. For a plain file the path in it is
            // ignored, since inArchive is false.
            TArchiveEntryRec b{};
            std::memcpy(&b, e.archiveEntry, archiveEntryBlockSize);
            rows.push_back({std::string(e.getName()),
                            e.inArchive ? std::string(getShortString(b.entryPath, 255)) : "",
                            a ? a->archivePath() : "", e.size, b.entrySize});
        });
    w.walk(t.at("r"), true);
    // Makes the row order independent of the folder's order. 'P' sorts before 'p', so the archive
    // comes first.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "Pack.zip");  // the name as on disk, never upper-cased
    EXPECT_EQ(rows[0].inner, "docs/readme.txt");
    EXPECT_EQ(rows[0].innerSize, 5);
    // The row carries the archive's size on disk, while innerSize holds the entry's own 5 bytes.
    EXPECT_EQ(rows[0].size, zipStat.st_size);
    EXPECT_EQ(rows[0].archive, t.at("r/Pack.zip"));
    EXPECT_EQ(rows[1].name, "plain.txt");
    // One byte of plain.txt plus five of readme.txt. Neither the archive's size nor img.png's
    // three bytes count.
    EXPECT_EQ(w.counters().totalSize, 1 + 5);
}

}  // namespace
}  // namespace pgr
