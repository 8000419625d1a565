// Deleting, copying, moving and renaming entries whose names and paths are
// longer than the record's fields, and longer than one system call takes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/whole_names.h"
#include "core/filelist/copy_files.h"
#include "core/filelist/delete_files.h"
#include "core/filelist/rename_entry.h"
#include "core/platform/file.h"
#include "core/platform/trash.h"
#include "fake_host.h"
#include "file_list_fixture.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using test::FakeHost;
using test::FileList;
using test::RecordingView;
using test::TempDir;

// False means that lstat failed for whatever reason, not just that the entry is missing. It goes
// through sys:: because one listed path is longer than a single system call takes. Links are not
// followed, so a dangling link counts as present.
bool present(const std::string& path) {
    struct stat st {};
    return sys::lstat(path.c_str(), &st) == 0;
}

// Reads at most 64 bytes, enough for the short contents used here. A failed open or read gives a
// marker that matches no expected content, while an empty file gives an empty string.
std::string contentOf(const std::string& path) {
    FileHandle f = FileHandle::open(path, O_RDONLY);
    char buf[64];
    const ssize_t n = f.valid() ? sys::read(f.get(), buf, sizeof buf) : -1;
    return n < 0 ? std::string("<unreadable>") : std::string(buf, static_cast<std::size_t>(n));
}

// The fixture's files, each with its own content: a 255-byte name, a
// 200-byte one, a 322-byte path and one of more than 4,096 bytes; and a
// bystander that shares the long name's first 200 bytes.
struct LongTree {
    TempDir dir;
    std::vector<std::string> files;
    std::string bystander;
    LongTree() {
        dir.mkdir("src");
        // 251 letters plus ".txt" make 255 bytes, the longest name common Linux file systems
        // accept.
        const std::string stem(251, 'n');
        // The contents "f0" to "f3" must follow the order of the files vector, because the test
        // compares file i with "f" + i.
        dir.writeFile("src/" + stem + ".txt", "f0");
        files.push_back(dir.at("src/" + stem + ".txt"));
        dir.writeFile("src/" + std::string(196, 'm') + ".txt", "f1");
        files.push_back(dir.at("src/" + std::string(196, 'm') + ".txt"));
        files.push_back(dir.writeDeepFile("src", 12, 26, "mid.txt", "f2"));
        files.push_back(dir.writeDeepFile("src", 18, 240, std::string(240, 'z') + ".txt", "f3"));
        // Differs from the first file just in the case of its extension, so an operation that cut
        // the name short or ignored case could hit it by mistake.
        dir.writeFile("src/" + stem + ".TXT", "bystander");
        bystander = dir.at("src/" + stem + ".TXT");
    }
};

TEST(LongPaths, EveryOperationActsOnExactlyTheListedFiles) {
    struct Case {
        const char* what;
        // Runs the operation on rows of list; the files' new paths (empty: gone).
        std::function<std::vector<std::string>(LongTree&, FileList&, const std::vector<std::int64_t>&)> act;
    };
    FakeHost host;
    RecordingView view;
    auto deleteIn = [&](DeleteMode mode) {
        // The mode is captured by value because deleteIn has returned by the time this runs; host
        // and view live as long as the test body.
        return [&host, &view, mode](LongTree& t, FileList& list, const std::vector<std::int64_t>& rows) {
            // Puts the trash below the case's own temporary directory, so the user's real trash
            // stays untouched.
            const TrashPlaces places{t.dir.at("xdg/"), ::getuid()};
            TDeleteFiles del(list.store(), rows, host, view, [&places](const TrashItem& item, std::string& err) {
                return moveToTrash(item, places, err);
            });
            DeleteRunOptions o;
            o.mode = mode;
            o.attributeAnswer = YesNoAll::YesToAll;
            const DeleteTally tally = del.run(o);
            EXPECT_EQ(tally.deleted, static_cast<std::int64_t>(rows.size()));
            // One empty string per row says the file is gone. For the trash, too, just the old
            // path is checked.
            return std::vector<std::string>(rows.size());
        };
    };
    auto copyOrMove = [&](bool copy) {
        return [&host, &view, copy](LongTree& t, FileList& list, const std::vector<std::int64_t>& rows) {
            TCopyHistory history;
            t.dir.mkdir("to");
            TCopyFiles c(copy, list.store(), rows, host, view, history, {}, t.dir.at("spill/"));
            CopyRunOptions o;
            o.targetText = t.dir.at("to");
            o.keepFolders = true;
            const CopyTally tally = c.run(o);
            EXPECT_EQ(tally.done, static_cast<std::int64_t>(rows.size()));
            std::vector<std::string> now;
            for (std::int64_t i : rows) {
                // The whole absolute path is repeated below the target, so /tmp/x/a ends up as
                // to/tmp/x/a. It begins with "/", so no separator is added. Row numbers double as
                // indexes into files, because the rows were added to an empty list in that order.
                const std::string copied = t.dir.at("to") + t.files[static_cast<std::size_t>(i)];
                now.push_back(copied);
                // A move leaves the list naming the file where it is now.
                if (!copy) {
                    EXPECT_EQ(foundPath(list.at(i)), copied);
                }
            }
            return now;
        };
    };
    const std::vector<Case> cases = {
        {"delete", deleteIn(DeleteMode::Plain)},
        {"delete securely", deleteIn(DeleteMode::Secure)},
        {"delete to the trash", deleteIn(DeleteMode::Trash)},
        {"copy keeping the folders", copyOrMove(true)},
        {"move keeping the folders", copyOrMove(false)},
        {"rename",
         [&host](LongTree&, FileList& list, const std::vector<std::int64_t>& rows) {
             std::vector<std::string> now;
             for (std::int64_t i : rows) {
                 // A copy of the row, so the new name is read from r and not from the list.
                 TFoundFileRec r = list.at(i);
                 // As long as the name was: a 255-byte name may not grow.
                 const std::string renamed = "r" + foundName(r).substr(1);
                 EXPECT_EQ(renameEntryTo(r, renamed, host), RenameOutcome::Done) << foundPath(r);
                 EXPECT_EQ(foundName(r), renamed);
                 now.push_back(foundPath(r));
             }
             return now;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh tree, since all but the copy remove or rename the files. The
        // list is declared after the tree and so is destroyed before it.
        LongTree t;
        FileList list{t.dir.at("")};
        std::vector<std::int64_t> rows;
        for (const std::string& f : t.files) rows.push_back(list.addFile(f));
        const std::vector<std::string> now = c.act(t, list, rows);
        // Whether the originals must survive depends on the label starting with "copy", so a new
        // copying case has to be named that way.
        const bool copied = std::string(c.what).rfind("copy", 0) == 0;
        for (std::size_t i = 0; i < t.files.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(present(t.files[i]), copied);
            if (!now[i].empty()) {
                EXPECT_EQ(contentOf(now[i]), "f" + std::to_string(i));
            }
        }
        EXPECT_EQ(contentOf(t.bystander), "bystander");
    }
}

}  // namespace
}  // namespace pgr
