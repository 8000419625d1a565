/*
 * Exercises the file layer against real files in a temporary folder. Faults come from one
 * process-wide hook that is asked before a system call: 0 lets the call through, a positive value
 * makes it fail with that errno, and a negative one caps the bytes it may move. Tests prepare
 * their files first, install the hook through a guard, then check the result, errno and what is on
 * disk. Saves that are cut off or held half-way run in forked children, which pause at their
 * rename and talk to the test over two pipes.
 */
#include "core/platform/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace pgr {
namespace {

// Installs a fault hook for one test and always removes it again.
class HookGuard {
  public:
    // Hooks here capture locals of the test by reference, so the guard must be declared after
    // them: it is then destroyed first and the hook never outlives what it points to.
    explicit HookGuard(sys::FaultHook h) { sys::setFaultHook(std::move(h)); }
    // Runs also when a failed ASSERT returns early from the test, so a fault cannot leak into the
    // next one.
    ~HookGuard() { sys::setFaultHook(nullptr); }
};

// The letters repeat every 26 bytes, so pattern(28) ends in "zab". A chunk that is lost, doubled
// or misplaced shows up in a comparison unless the shift is a multiple of 26.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

TEST(SysError, CarriesErrnoOperationAndPath) {
    SysError e(ENOSPC, "write", "/data/x");
    EXPECT_EQ(e.err(), ENOSPC);
    EXPECT_EQ(e.op(), "write");
    EXPECT_EQ(e.path(), "/data/x");
    EXPECT_NE(std::string(e.what()).find("write /data/x: "), std::string::npos);
}

TEST(FileHandle, ClosesAndMoves) {
    test::TempDir dir;
    FileHandle a = FileHandle::open(dir.at("f"), O_RDWR | O_CREAT, 0600);
    ASSERT_TRUE(a.valid());
    // The flags above do not ask for close-on-exec, so open() has to add it by itself.
    EXPECT_NE(fcntl(a.get(), F_GETFD) & FD_CLOEXEC, 0);
    // Kept as a bare number because the handle forgets it on close, and the last check needs it.
    int fd = a.get();
    FileHandle b(std::move(a));
    // Looking at the moved-from handle is intended: if it still held the number, two handles would
    // close the same descriptor.
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), fd);
    FileHandle c;
    c = std::move(b);
    EXPECT_TRUE(c.close());
    EXPECT_FALSE(c.valid());
    // Nothing was opened since the close, so the number has not been given out again and fcntl
    // must fail.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // really closed
    FileHandle missing = FileHandle::open(dir.at("none/f"), O_RDONLY);
    EXPECT_FALSE(missing.valid());
    EXPECT_EQ(errno, ENOENT);
}

// Short transfers of every size are completed by the loops.
TEST(FileHandle, WriteAllAndReadAllLoopOverShortTransfers) {
    test::TempDir dir;
    const std::string data = pattern(10000);
    // With a cap of 7 the last transfer is a partial one, 10000 = 1428 * 7 + 4; with 4096 it takes
    // three: 4096, 4096 and 1808.
    for (int most : {1, 7, 4096}) {
        std::vector<std::size_t> asked;
        HookGuard hook([&](const char* call, std::size_t n) {
            if (std::strcmp(call, "write") == 0 || std::strcmp(call, "read") == 0) asked.push_back(n);
            // The cap applies to whichever call asks, so the positional calls below are cut short
            // as well; only plain writes and reads are counted.
            return -most;
        });
        // The rounds share one file name, so the file is emptied each time.
        FileHandle f = FileHandle::open(dir.at("short"), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_TRUE(f.writeAll(data.data(), data.size())) << most;
        std::string back(data.size(), '\0');
        // Writing left the offset at the end, and readAll starts from the current offset.
        ASSERT_EQ(lseek(f.get(), 0, SEEK_SET), 0);
        ASSERT_TRUE(f.readAll(back.data(), back.size())) << most;
        EXPECT_EQ(back, data) << most;
        // The number of transfers rounded up, once for writing and once for reading. For 4096 that
        // is 2 * (14095 / 4096) = 6. It is a lower bound, so an extra call does no harm.
        EXPECT_GE(asked.size(), 2 * ((data.size() + most - 1) / most)) << most;
        // With a cap of 1 this takes three calls, at 5000, 5001 and 5002: the loop must move the
        // offset along with the buffer.
        ASSERT_TRUE(f.pwriteAll("XYZ", 3, 5000));
        char p[3];
        ASSERT_TRUE(f.preadAll(p, 3, 5000));
        EXPECT_EQ(std::string(p, 3), "XYZ");
    }
}

TEST(FileHandle, ReportsInjectedFaultsAndShortEnds) {
    test::TempDir dir;
    struct Case {
        const char* name;
        const char* call;
        int err;
    };
    const Case cases[] = {{"full disk", "write", ENOSPC},
                          {"device error", "write", EIO},
                          {"read error", "read", EIO},
                          {"pwrite error", "pwrite", ENOSPC},
                          {"pread error", "pread", EIO}};
    for (const auto& c : cases) {
        FileHandle f = FileHandle::open(dir.at("faulty"), O_RDWR | O_CREAT | O_TRUNC, 0600);
        // Written before the hook goes in, so the fault cannot hit the preparation, and the read
        // cases have ten bytes to find.
        ASSERT_TRUE(f.writeAll("0123456789", 10));
        // The fault strikes on the second call, after some bytes went through.
        int calls = 0;
        // Of the ten bytes at most four go through on the first matching call; the second one
        // fails with the case's errno. Other calls pass untouched.
        HookGuard hook([&](const char* call, std::size_t) {
            if (std::strcmp(call, c.call) != 0) return 0;
            return ++calls == 1 ? -4 : c.err;
        });
        char buf[10];
        bool ok = true;
        // Cleared so that the check below sees a value set by the call under test.
        errno = 0;
        if (std::strcmp(c.call, "write") == 0) ok = f.writeAll(buf, sizeof buf);
        if (std::strcmp(c.call, "pwrite") == 0) ok = f.pwriteAll(buf, sizeof buf, 0);
        if (std::strcmp(c.call, "read") == 0) {
            // The offset stands at 10 after the preparation. Without going back, the first read
            // would meet the end of the file and the fault would never strike.
            lseek(f.get(), 0, SEEK_SET);
            ok = f.readAll(buf, sizeof buf);
        }
        if (std::strcmp(c.call, "pread") == 0) ok = f.preadAll(buf, sizeof buf, 0);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(errno, c.err) << c.name;
        // Exactly two: a real error ends the loop and is not tried again.
        EXPECT_EQ(calls, 2) << c.name;
    }
    // The end of the file before n bytes is a short end: false with errno 0.
    FileHandle f = FileHandle::open(dir.at("faulty"), O_RDONLY);
    // The last round left ten bytes in the file and its hook is gone, so twenty bytes cannot be
    // had.
    char buf[20];
    EXPECT_FALSE(f.readAll(buf, sizeof buf));
    EXPECT_EQ(errno, 0);
    // Only the bytes at offsets 8 and 9 exist, two of the five asked for.
    EXPECT_FALSE(f.preadAll(buf, 5, 8));
    EXPECT_EQ(errno, 0);
}

TEST(SysSeam, FsyncRenameStatvfsFaults) {
    test::TempDir dir;
    dir.writeFile("a", "x");
    HookGuard hook([](const char* call, std::size_t) {
        if (std::strcmp(call, "rename") == 0) return EXDEV;
        if (std::strcmp(call, "statvfs") == 0) return EIO;
        if (std::strcmp(call, "fsync") == 0) return ENOSPC;
        return 0;
    });
    EXPECT_EQ(sys::rename(dir.at("a").c_str(), dir.at("b").c_str()), -1);
    EXPECT_EQ(errno, EXDEV);
    // The injected fault takes the place of the real rename, so the file keeps its old name.
    EXPECT_TRUE(std::filesystem::exists(dir.at("a")));
    // The word struct is needed because a function of the same name hides the type; the same goes
    // for struct stat further down.
    struct statvfs sv {};
    EXPECT_EQ(sys::statvfs(dir.path().c_str(), &sv), -1);
    EXPECT_EQ(errno, EIO);
    FileHandle f = FileHandle::open(dir.at("a"), O_RDONLY);
    EXPECT_EQ(sys::fsync(f.get()), -1);
    EXPECT_EQ(errno, ENOSPC);
}

// An interrupted call is made again, whichever call of the seam it is: the
// caller sees its result, never EINTR.
TEST(SysSeam, AnInterruptedCallIsMadeAgain) {
    test::TempDir dir;
    dir.writeFile("a", "abc");
    // Counts per call name. A name not seen before starts at 0, so the first request gets EINTR
    // and the second goes through.
    std::map<std::string, int> asked;
    HookGuard hook([&](const char* call, std::size_t) {
        // Each call is interrupted the first time it is made.
        return asked[call]++ == 0 ? EINTR : 0;
    });
    FileHandle f = FileHandle::open(dir.at("a"), O_RDWR);
    ASSERT_TRUE(f.valid());
    char buf[8] = {};
    // Eight bytes asked, three there: this level returns the short count as it is, unlike readAll,
    // which reports a short end as failure.
    EXPECT_EQ(sys::read(f.get(), buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_EQ(sys::pwrite(f.get(), "xyz", 3, 0), 3);
    EXPECT_EQ(sys::fsync(f.get()), 0);
    struct stat st {};
    EXPECT_EQ(sys::fstat(f.get(), &st), 0);
    EXPECT_EQ(st.st_size, 3);
    EXPECT_EQ(sys::rename(dir.at("a").c_str(), dir.at("b").c_str()), 0);
    EXPECT_EQ(dir.readFile("b"), "xyz");
    // Two means one interrupted try and one that went through. A call that bypassed the hook would
    // show 0 here.
    for (const char* call : {"read", "pwrite", "fsync", "fstat", "rename"}) EXPECT_EQ(asked[call], 2) << call;
}

// Lists hidden names too, which matters because the temporary files begin with a dot. The order is
// unspecified, so callers compare a single name or search.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    return out;
}

TEST(WriteFileAtomic, ReplacesTheFileAndKeepsItsMode) {
    test::TempDir dir;
    dir.writeFile("cfg", "old");
    // A mode unlike the usual 0644 or a private 0600, so that it can only come from the old file.
    ASSERT_EQ(chmod(dir.at("cfg").c_str(), 0640), 0);
    const std::string data = pattern(100000);
    ASSERT_TRUE(writeFileAtomic(dir.at("cfg"), data.data(), data.size()));
    EXPECT_EQ(dir.readFile("cfg"), data);
    struct stat st {};
    ASSERT_EQ(stat(dir.at("cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"cfg"});  // no temporary left

    // Saving also works when there is no old file, and with no bytes at all.
    ASSERT_TRUE(writeFileAtomic(dir.at("new"), "", 0));
    EXPECT_EQ(dir.readFile("new"), "");
    EXPECT_FALSE(writeFileAtomic(dir.at("missing/x"), "a", 1));
    EXPECT_EQ(errno, ENOENT);
}

// Whatever step fails, the old file is untouched and no temporary is left.
TEST(WriteFileAtomic, InjectedFailuresLeaveTheOldFile) {
    struct Case {
        const char* name;
        const char* call;
        int err;
        int after;  // calls of that kind that succeed first
    };
    const Case cases[] = {{"disk full at start", "write", ENOSPC, 0},
                          {"disk full midway", "write", ENOSPC, 2},
                          {"device error", "write", EIO, 1},
                          {"fsync fails", "fsync", EIO, 0},
                          {"rename fails", "rename", EACCES, 0}};
    for (const auto& c : cases) {
        test::TempDir dir;
        dir.writeFile("cfg", "the old settings");
        // Counts the calls of the kind under test. In "disk full midway" two writes of at most
        // 1000 bytes pass and the third fails, so about 2000 of 50000 bytes are out by then.
        int seen = 0;
        HookGuard hook([&](const char* call, std::size_t) {
            if (std::strcmp(call, c.call) != 0) return 0;
            if (seen++ < c.after) return -1000;  // short writes, so several calls happen
            return c.err;
        });
        const std::string data = pattern(50000);
        EXPECT_FALSE(writeFileAtomic(dir.at("cfg"), data.data(), data.size())) << c.name;
        // The errno of the failed step must survive the removal of the temporary file.
        EXPECT_EQ(errno, c.err) << c.name;
        EXPECT_EQ(dir.readFile("cfg"), "the old settings") << c.name;
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"cfg"}) << c.name;
    }
}

// A save in a child process that stops just before its rename: killed
// there (its temporary file stays behind), or held there alive, with its
// temporary file locked, until the test lets it go on.
class ChildSave {
  public:
    // Returns once the child has reached its rename, with the temporary file complete and the
    // target still old. The child sends a byte through up on arrival and waits for one on down
    // before going on.
    ChildSave(const std::string& path, const std::string& data) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            // Set after the fork, so it lives in the child's memory alone and the test's own saves
            // are not held up.
            sys::setFaultHook([&](const char* call, std::size_t) {
                if (std::strcmp(call, "rename") != 0) return 0;
                char c = 'r';
                if (::write(up[1], &c, 1) != 1) ::_exit(3);
                // Blocks here until finish() sends its byte; the 0 returned afterwards lets the
                // real rename run.
                if (::read(down[0], &c, 1) != 1) ::_exit(4);
                return 0;
            });
            ::_exit(writeFileAtomic(path, data.data(), data.size()) ? 0 : 1);
        }
        ::close(up[1]);
        ::close(down[0]);
        toChild_ = down[1];
        char c;
        // The parent has closed its copy of the writing end, so a child that dies early gives an
        // end of file here instead of a wait without end.
        if (::read(up[0], &c, 1) != 1) throw std::runtime_error("the save never reached its rename");
        ::close(up[0]);
    }
    ~ChildSave() {
        // A pid of -1 marks a child already waited for, so it is not signalled twice.
        if (pid_ > 0) kill();
        if (toChild_ >= 0) ::close(toChild_);
    }
    pid_t pid() const { return pid_; }
    // SIGKILL leaves the child no chance to tidy up. Waiting for it frees its pid, which a zombie
    // would still occupy.
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Gives the child's exit code: 0 when the save succeeded, 1 when it failed, 3 or 4 for trouble
    // with the pipes. It is -1 if the byte could not be sent or a signal ended the child.
    int finish() {
        char c = 'g';
        if (::write(toChild_, &c, 1) != 1) return -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int toChild_ = -1;
};

TEST(WriteFileAtomic, TemporaryFilesOfSavesKilledBeforeTheirRenameGoAndNothingElse) {
    test::TempDir dir;
    dir.writeFile("cfg", "old");
    ChildSave killed(dir.at("cfg"), "killed"), live(dir.at("cfg"), "live");
    // Taken before kill(), which resets the stored pid to -1.
    const pid_t killedPid = killed.pid();
    killed.kill();
    const std::string dead = std::to_string(killedPid);
    // Names like the program's own that it did not make, and one it made in
    // an older form (without a pid): none of them is removed.
    const std::vector<std::string> foreign = {
        ".cfg." + dead + "-0123456789ABCDE.tmp",  ".cfg." + dead + "-0123456789abcdef.tmp",
        ".cfg." + dead + "-0123456789ABCDEF.tmp~", ".cfg.notes.tmp",
        ".cfg.0123456789ABCDEF.tmp",               ".other." + dead + "-0123456789ABCDEF.tmp",
        ".cfg.1-0123456789ABCDEF.tmp",  // a pid in use
    };
    // Each name is off in one respect: fifteen digits instead of sixteen, small letters, a tail
    // after .tmp, no pid, another file's name, or pid 1, which is running.
    for (const std::string& f : foreign) dir.writeFile(f, "x");
    dir.writeFile("elsewhere", "keep");
    // The name is right in every part, pid included, but it is a symbolic link: neither the link
    // nor its target may go.
    ASSERT_EQ(::symlink(dir.at("elsewhere").c_str(), dir.at(".cfg." + dead + "-FEDCBA9876543210.tmp").c_str()), 0);

    std::vector<std::string> leftovers;
    for (const std::string& n : namesIn(dir.path()))
        if (n.rfind(".cfg." + dead + "-", 0) == 0 && n != ".cfg." + dead + "-FEDCBA9876543210.tmp" &&
            std::find(foreign.begin(), foreign.end(), n) == foreign.end())
            leftovers.push_back(n);
    // Without this check the test could pass with nothing to clean up.
    ASSERT_EQ(leftovers.size(), 1u) << "the killed save left no temporary file";

    // An ordinary save does the clean-up on the side, while the other child still holds its own
    // temporary file.
    ASSERT_TRUE(writeFileAtomic(dir.at("cfg"), "new", 3));
    EXPECT_EQ(dir.readFile("cfg"), "new");
    const std::vector<std::string> names = namesIn(dir.path());
    auto has = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    EXPECT_FALSE(has(leftovers[0])) << "the killed save's temporary file is left";
    for (const std::string& f : foreign) EXPECT_TRUE(has(f)) << f;
    EXPECT_TRUE(has(".cfg." + dead + "-FEDCBA9876543210.tmp"));
    EXPECT_EQ(dir.readFile("elsewhere"), "keep");
    std::size_t ofLive = 0;
    // The comparison adds 0 or 1, so this counts names with the live child's pid.
    for (const std::string& n : names) ofLive += n.rfind(".cfg." + std::to_string(live.pid()) + "-", 0) == 0;
    EXPECT_EQ(ofLive, 1u) << "the live save's temporary file went";

    // The live save goes on and its rename lands.
    EXPECT_EQ(live.finish(), 0);
    EXPECT_EQ(dir.readFile("cfg"), "live");
    // Without a save of its own, a later run removes them when it asks.
    ChildSave killedAgain(dir.at("cfg"), "again");
    killedAgain.kill();
    // Returns how many files were removed: one, as the foreign names and the link are still there
    // and do not count.
    EXPECT_EQ(removeDeadSaveLeftovers(dir.at("cfg")), 1);
}

TEST(ReadWholeFile, ReadsFilesOfAnySizeAndReportsErrors) {
    test::TempDir dir;
    const std::string big = pattern(300000);
    dir.writeFile("big", big);
    dir.writeFile("empty", "");
    // Reused from call to call, so each read must replace the old content: after the big file, the
    // empty one has to give "".
    std::string out;
    ASSERT_TRUE(readWholeFile(dir.at("big"), out));
    EXPECT_EQ(out, big);
    ASSERT_TRUE(readWholeFile(dir.at("empty"), out));
    EXPECT_EQ(out, "");
    ASSERT_TRUE(readWholeFile("/proc/self/stat", out));  // size 0 in stat, content all the same
    EXPECT_FALSE(out.empty());
    EXPECT_FALSE(readWholeFile(dir.at("none"), out));
    EXPECT_EQ(errno, ENOENT);
    // Linux lets a folder be opened for reading; it is the read that fails with EISDIR.
    EXPECT_FALSE(readWholeFile(dir.path(), out));
    EXPECT_EQ(errno, EISDIR);
    {
        HookGuard hook(
            [](const char* call, std::size_t) { return std::strcmp(call, "read") == 0 ? EIO : 0; });
        EXPECT_FALSE(readWholeFile(dir.at("big"), out));
        EXPECT_EQ(errno, EIO);
        // A failed read hands back nothing, not a partial content that could be taken for the
        // file.
        EXPECT_TRUE(out.empty());
    }
}

}  // namespace
}  // namespace pgr
