/*
 * Checks the settings store both through its calls and through the raw bytes of its file. A
 * typical test saves values, reopens the store and compares what loads, the slot count and the
 * messages sent to the fake host. The byte positions share one layout: 200 flags, 200 names of 31
 * bytes from 200, 200 offsets of 4 bytes from 6400, the next free position at 7200, values from
 * 7204. A new store writes "Version" itself in 22 bytes, so the first value saved after it lies at
 * 7226 in slot 2. Failures come from a hook on system calls, damaged files or forked children.
 */
#include "core/config/tini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/file.h"
#include "fake_host.h"
#include "file_rights.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using test::FakeHost;
using test::TempDir;

// Reads a little-endian 32-bit value whatever the byte order of the machine, starting from the
// highest byte. The cast to unsigned char keeps bytes above 0x7F from being sign-extended into the
// higher bits. Example: the bytes 24 1C 00 00 give 0x1C24 = 7204.
std::int32_t i32At(const std::string& file, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(file[at + std::size_t(i)]);
    return static_cast<std::int32_t>(v);
}

// Two seeds below 251 give buffers that differ at every index, so a single byte left over from
// another value makes a comparison fail. For seed 7, index 2 holds (262 + 7) % 251 = 18.
std::vector<unsigned char> pattern(std::size_t n, unsigned seed) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 131 + seed) % 251);
    return v;
}

// Takes the hook away at the end of the scope, also when a failed ASSERT returns early, so a fault
// can't leak into later checks or tests. A hook that captures locals by reference must be guarded
// by an object declared after them, since it is then removed first.
struct HookGuard {
    explicit HookGuard(sys::FaultHook h) { sys::setFaultHook(std::move(h)); }
    ~HookGuard() { sys::setFaultHook(nullptr); }
};

class TIniTest : public ::testing::Test {
  protected:
    TempDir dir;
    FakeHost host;
    // Must stay below dir: members are initialized in the order of their declaration, and this one
    // calls dir.
    std::string path = dir.at(kIniFileName);
};

TEST_F(TIniTest, freshStoreWithOnlyTheOptionsSavedIsByteExact) {
    // The size fixes the figures below: values start at 7204, "Version" ends at 7226, and 7226 +
    // 47421 = 54647 is both the file size and the next free position.
    const std::size_t kOptionsSize = 47421;
    auto options = pattern(kOptionsSize, 7);
    {
        TIni ini(path, host);
        ASSERT_TRUE(ini.isOpen());
        ASSERT_TRUE(ini.save("pgrOptions", options.data(), options.size()));
    }
    EXPECT_TRUE(host.calls().empty());
    std::string f = dir.readFile(kIniFileName);
    ASSERT_EQ(f.size(), 54647u);
    EXPECT_EQ(f[0], 1);
    EXPECT_EQ(f[1], 1);
    for (std::size_t k = 2; k < 200; ++k) ASSERT_EQ(f[k], 0) << "flag " << k;
    // Names: length byte, characters, zeros after.
    EXPECT_EQ(f.substr(200, 31), std::string("\x07Version") + std::string(23, '\0'));
    // The escape \x0a is the length 10 and ends there because 'p' is no hex digit. 1 length byte +
    // 10 characters + 20 zeros fill the 31 bytes of a name.
    EXPECT_EQ(f.substr(231, 31), std::string("\x0apgrOptions") + std::string(20, '\0'));
    EXPECT_EQ(f.substr(262, 6400 - 262), std::string(6400 - 262, '\0'));
    EXPECT_EQ(i32At(f, 6400), 7204);
    EXPECT_EQ(i32At(f, 6404), 7226);
    for (std::size_t k = 2; k < 200; ++k) ASSERT_EQ(i32At(f, 6400 + 4 * k), 0);
    EXPECT_EQ(i32At(f, 7200), 54647);
    // "Version": UTF-16LE "5.1", a NUL, zeros.
    EXPECT_EQ(f.substr(7204, 22), std::string("5\0.\0"
                                              "1\0",
                                              6) +
                                      std::string(16, '\0'));
    EXPECT_EQ(0, std::memcmp(f.data() + 7226, options.data(), kOptionsSize));
}

// The rewrite happens in a second session, so the store has to find the entry by the name read
// back from disk. A rewrite that took new space would leave 1000 more bytes than the size checked
// at the end, and one that took a new slot would make the count 4.
TEST_F(TIniTest, valuesComeBackAfterReopenAndRewritesStayInPlace) {
    auto a = pattern(1000, 1), b = pattern(1000, 2), c = pattern(31, 3);
    {
        TIni ini(path, host);
        ASSERT_TRUE(ini.save("EasyParFind", a.data(), a.size()));
        ASSERT_TRUE(ini.save("searchActivePageFind", c.data(), c.size()));
    }
    {
        TIni ini(path, host);
        ASSERT_TRUE(ini.isOpen());
        ASSERT_TRUE(ini.save("EasyParFind", b.data(), b.size()));
        EXPECT_EQ(ini.usedSlots(), 3);
    }
    TIni ini(path, host);
    std::vector<unsigned char> got(1000), gotC(31);
    ASSERT_TRUE(ini.load("EasyParFind", got.data(), got.size()));
    EXPECT_EQ(got, b);
    ASSERT_TRUE(ini.load("searchActivePageFind", gotC.data(), gotC.size()));
    EXPECT_EQ(gotC, c);
    EXPECT_EQ(dir.readFile(kIniFileName).size(), 7226u + 1000 + 31);
}

// The cut applies to the name given to load as well as to save, which is why a longer name with
// the same first 30 characters finds the entry. The 29-character name must fail: the cut name is
// compared whole, not as a prefix.
TEST_F(TIniTest, longNamesAreCutTo30Characters) {
    const std::string name31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";  // 31 characters
    ASSERT_EQ(name31.size(), 31u);
    TIni ini(path, host);
    int v = 42, got = 0;
    ASSERT_TRUE(ini.save(name31, &v, sizeof v));
    ASSERT_TRUE(ini.load(name31.substr(0, 30), &got, sizeof got));
    EXPECT_EQ(got, 42);
    got = 0;
    ASSERT_TRUE(ini.load(name31.substr(0, 30) + "something else", &got, sizeof got));
    EXPECT_EQ(got, 42);
    EXPECT_FALSE(ini.load(name31.substr(0, 29), &got, sizeof got));
    EXPECT_EQ(ini.usedSlots(), 2);
}

TEST_F(TIniTest, namesAreComparedExactly) {
    TIni ini(path, host);
    int upper = 1, lower = 2, got = 0;
    ASSERT_TRUE(ini.save("EasyParFind", &upper, sizeof upper));
    ASSERT_TRUE(ini.save("easyparfind", &lower, sizeof lower));
    EXPECT_EQ(ini.usedSlots(), 3);
    ASSERT_TRUE(ini.load("EasyParFind", &got, sizeof got));
    EXPECT_EQ(got, 1);
    ASSERT_TRUE(ini.load("easyparfind", &got, sizeof got));
    EXPECT_EQ(got, 2);
}

// A caller can therefore fill the buffer with defaults before load and keep them when the entry
// does not exist.
TEST_F(TIniTest, unknownNameLeavesTheBufferUntouched) {
    TIni ini(path, host);
    unsigned char buf[8];
    std::memset(buf, 0xAB, sizeof buf);
    EXPECT_FALSE(ini.load("neverWritten", buf, sizeof buf));
    for (unsigned char c : buf) EXPECT_EQ(c, 0xAB);
}

TEST_F(TIniTest, the201stNameIsRefusedAndTheFirst200StayUsable) {
    {
        TIni ini(path, host);
        // "Version" takes slot 1.
        for (int i = 0; i < 199; ++i) ASSERT_TRUE(ini.save("name" + std::to_string(i), &i, sizeof i)) << i;
        int x = -1;
        EXPECT_FALSE(ini.save("oneTooMany", &x, sizeof x));
        EXPECT_EQ(ini.usedSlots(), 200);
        // A full store refuses new names only. Rewriting "name5" needs no slot, so it must still
        // succeed, and the value 1000 is looked for after the reopen.
        int v = 1000;
        EXPECT_TRUE(ini.save("name5", &v, sizeof v));
    }
    TIni ini(path, host);
    ASSERT_TRUE(ini.isOpen());
    for (int i = 0; i < 199; ++i) {
        int got = -1;
        ASSERT_TRUE(ini.load("name" + std::to_string(i), &got, sizeof got));
        EXPECT_EQ(got, i == 5 ? 1000 : i);
    }
    int x = 0;
    EXPECT_FALSE(ini.load("oneTooMany", &x, sizeof x));
    EXPECT_FALSE(ini.save("oneTooMany", &x, sizeof x));
}

// 100 bytes can't hold the 7204 bytes before the values. Unlike an empty file, such a file is not
// taken for a new store: save and load return false, while Destroy still returns true and must not
// write anything to the file.
TEST_F(TIniTest, aFileShorterThanTheHeaderIsLeftAloneAndTheStoreStaysClosed) {
    const std::string content = std::string(100, 'x');
    dir.writeFile(kIniFileName, content);
    TIni ini(path, host);
    EXPECT_FALSE(ini.isOpen());
    int v = 1;
    EXPECT_FALSE(ini.save("pgrOptions", &v, sizeof v));
    EXPECT_FALSE(ini.load("Version", &v, sizeof v));
    EXPECT_TRUE(ini.Destroy());
    EXPECT_EQ(dir.readFile(kIniFileName), content);
    EXPECT_TRUE(host.calls().empty());  // the main window reports it
    EXPECT_FALSE(ini.reportedFailure());
}

TEST_F(TIniTest, missingOrEmptyFileIsCreatedAnew) {
    struct Case {
        const char* name;
        bool makeEmptyFile;
    };
    for (const Case& c : {Case{"missing", false}, Case{"empty", true}}) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        if (c.makeEmptyFile) dir.writeFile(kIniFileName, "");
        {
            TIni ini(path, host);
            ASSERT_TRUE(ini.isOpen());
            // The text is UTF-16LE, so its characters stand at the even indexes 0, 2 and 4.
            unsigned char version[22] = {};
            ASSERT_TRUE(ini.load("Version", version, sizeof version));
            EXPECT_EQ(version[0], '5');
            EXPECT_EQ(version[2], '.');
            EXPECT_EQ(version[4], '1');
        }
        std::string f = dir.readFile(kIniFileName);
        EXPECT_EQ(f.size(), 7226u);
        EXPECT_EQ(i32At(f, 7200), 7226);
        EXPECT_TRUE(host.calls().empty());
    }
}

TEST_F(TIniTest, aStoreThatCannotBeCreatedSaysSo) {
    struct Case {
        const char* name;
        std::string path;
        const char* failingCall;
    };
    const std::string noFolder = dir.at("no/such/folder/") + kIniFileName;
    for (const Case& c : {Case{"missing folder", noFolder, nullptr}, Case{"rename fails", path, "rename"},
                          Case{"disk full", path, "write"}}) {
        SCOPED_TRACE(c.name);
        host.clear();
        std::string failing = c.failingCall ? c.failingCall : "";
        // Set before the store is constructed, because creating the file is part of the
        // constructor. The hook answers 0 to let a call go on and an errno value to make it fail.
        // The missing folder case names no call and fails through its path alone.
        HookGuard hook([&](const char* call, std::size_t) {
            return failing == call ? (failing == "write" ? ENOSPC : EIO) : 0;
        });
        TIni ini(c.path, host);
        EXPECT_FALSE(ini.isOpen());
        EXPECT_EQ(host.texts("error"), std::vector<std::string>{"Cannot open: " + c.path});
        EXPECT_TRUE(ini.reportedFailure());  // so the main window does not say it again
        int v = 0;
        EXPECT_FALSE(ini.save("x", &v, sizeof v));
    }
    struct stat st {};
    EXPECT_NE(::stat(path.c_str(), &st), 0);  // nothing half-made is left behind
}

TEST_F(TIniTest, anExistingFileThatCannotBeOpenedIsNotReplaced) {
    const test::WithoutOverrideRights asAnyUser;  // root opens every file otherwise
    // 8000 bytes are more than the header needs, so the refusal can come only from the permissions
    // and not from the length. The rights are given back below before the file is read for the
    // comparison.
    dir.writeFile(kIniFileName, std::string(8000, 'k'));
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    TIni ini(path, host);
    EXPECT_FALSE(ini.isOpen());
    EXPECT_EQ(host.texts("error"), std::vector<std::string>{"Cannot open: " + path});
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(dir.readFile(kIniFileName), std::string(8000, 'k'));
}

// An entry made in a run that ends without Destroy must be there at the next
// open, and its space must not be handed out again.
TEST_F(TIniTest, entriesSurviveAProcessThatNeverClosesTheStore) {
    struct Case {
        const char* name;
        bool storeExistsBefore;
    };
    for (const Case& c : {Case{"new store", false}, Case{"existing store", true}}) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        if (c.storeExistsBefore) {
            TIni ini(path, host);
            int v = 5;
            ASSERT_TRUE(ini.save("before", &v, sizeof v));
        }
        // Differs from laterEntry's pattern at every byte. If the next session handed out the
        // space of crashEntry again, saving laterEntry would overwrite it and the second
        // comparison would fail.
        auto value = pattern(500, 9);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child reports through its exit status, as a failed check in its copy of the test
        // would not reach the parent. _exit skips destructors, exit handlers and the flushing of
        // inherited output buffers, so the entry has to be in the file by the time save returns.
        if (pid == 0) {
            FakeHost childHost;
            auto* ini = new TIni(path, childHost);  // deliberately never destroyed
            bool ok = ini->isOpen() && ini->save("crashEntry", value.data(), value.size());
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);

        TIni ini(path, host);
        ASSERT_TRUE(ini.isOpen());
        std::vector<unsigned char> got(500);
        ASSERT_TRUE(ini.load("crashEntry", got.data(), got.size()));
        EXPECT_EQ(got, value);
        auto later = pattern(500, 77);
        ASSERT_TRUE(ini.save("laterEntry", later.data(), later.size()));
        ASSERT_TRUE(ini.load("crashEntry", got.data(), got.size()));
        EXPECT_EQ(got, value);
    }
}

// One store object goes through all the failures, so each failed save must also leave its state in
// memory as it was. A slot or a piece of space kept by a failed case would show in the next case
// or in the final save.
TEST_F(TIniTest, aFailedWriteMakesSaveFalseAndMakesNoEntry) {
    auto value = pattern(300, 4);
    TIni ini(path, host);
    ASSERT_TRUE(ini.isOpen());
    ASSERT_TRUE(ini.save("existing", value.data(), value.size()));
    struct Case {
        const char* name;
        const char* call;
        int result;
        bool newName;
    };
    const Case cases[] = {
        {"new entry, write error", "write", EIO, true},
        {"new entry, disk full", "write", ENOSPC, true},
        {"new entry, short write then full", "write", -10, true},
        {"new entry, fsync error", "fsync", EIO, true},
        {"new entry, rename error", "rename", EIO, true},
        {"rewrite, write error", "write", EIO, false},
        {"rewrite, disk full", "write", ENOSPC, false},
        {"rewrite, rename error", "rename", EIO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A positive result fails every matching call with that errno. The negative one stands for
        // a short write and is used once: the first write gets -10, the following ones ENOSPC, so
        // a save that carries on after a partial write still has to fail cleanly.
        int shortOnce = c.result;
        {
            HookGuard hook([&](const char* call, std::size_t) {
                if (std::strcmp(call, c.call) != 0) return 0;
                int r = shortOnce;
                if (shortOnce < 0) shortOnce = ENOSPC;  // the next attempt finds the disk full
                return r;
            });
            const auto other = pattern(300, 5);
            EXPECT_FALSE(ini.save(c.newName ? "newEntry" : "existing", other.data(), other.size()));
        }
        EXPECT_EQ(ini.usedSlots(), 2);
        // The old value is whole, and no temporary file is left.
        std::vector<unsigned char> got(300);
        ASSERT_TRUE(ini.load("existing", got.data(), got.size()));
        EXPECT_EQ(got, value);
        EXPECT_EQ(dir.readFile(kIniFileName).size(), std::size_t(7226 + 300));
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
        EXPECT_EQ(files, 1u);
    }
    // Once the disk answers again the entry is made where the failed one would
    // have gone, and the header on disk names it.
    ASSERT_TRUE(ini.save("newEntry", value.data(), value.size()));
    std::string f = dir.readFile(kIniFileName);
    // Slot 3 has its offset at 6400 + 4 * 2. "existing" takes 7226 to 7526, so the new entry
    // starts at 7526 and the next free position becomes 7826, with no gap left by the failed
    // attempts.
    EXPECT_EQ(i32At(f, 6400 + 8), 7226 + 300);
    EXPECT_EQ(i32At(f, 7200), 7226 + 600);
}

TEST_F(TIniTest, aValueCutShortByTheFileEndLoadsWhatIsThere) {
    {
        TIni ini(path, host);
        auto v = pattern(100, 1);
        ASSERT_TRUE(ini.save("tail", v.data(), v.size()));
    }
    // Keeps 40 of the 100 bytes of the value, while the header still names the entry.
    ASSERT_EQ(::truncate(path.c_str(), 7226 + 40), 0);
    TIni ini(path, host);
    std::vector<unsigned char> got(100, 0xEE);
    ASSERT_TRUE(ini.load("tail", got.data(), got.size()));
    auto v = pattern(100, 1);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 40, v.begin()));
    // Byte 40 of the saved pattern is (40 * 131 + 1) % 251 = 221, not 0xEE (238), so this shows
    // that load left the rest of the buffer alone.
    EXPECT_EQ(got[40], 0xEE);
}

// Each case damages one number in the header of a sound file. A bad offset costs only its own
// entry and a bad next free position costs none, but either is reported once at opening. Later
// saves must work again and survive another reopen.
TEST_F(TIniTest, OffsetsOutsideTheValueAreaMakeTheirEntryUnusable) {
    struct Case {
        const char* name;
        std::int32_t offset;  // of the entry "Opt"; 0: left as saved
        std::int32_t nextFree;  // 0: left as saved
        bool loads;
        bool message;
    } cases[] = {
        {"sound", 0, 0, true, false},
        {"far past the end", 0x7ffffff0, 0, false, true},
        {"just past the end", -1, 0, false, true},
        {"inside the header", 100, 0, false, true},
        {"negative", -5000, 0, false, true},
        {"next free past the end", 0, 0x7ffffff0, true, true},
        {"next free inside the header", 0, 10, true, true},
    };
    const std::vector<unsigned char> value = pattern(64, 3), other = pattern(64, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        {
            TIni ini(path, host);
            ASSERT_TRUE(ini.save("Opt", value.data(), value.size()));
            ASSERT_TRUE(ini.save("Keep", other.data(), other.size()));
        }
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // 7226 + 64 + 64 = 7354. "Opt" lies at 7226 and "Keep" at 7290.
        const off_t sizeBefore = st.st_size;
        {
            // Slot 2 holds "Opt" ("Version" is slot 1).
            FileHandle f = FileHandle::open(path, O_RDWR);
            unsigned char b[4];
            auto put = [&](std::int32_t v, off_t at) {
                for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i));
                ASSERT_TRUE(f.pwriteAll(b, 4, at));
            };
            // -1 in the table stands for the file size, known only now. An offset of 7354 is the
            // first one with no byte behind it, which makes it the boundary case.
            const std::int32_t offset = c.offset == -1 ? static_cast<std::int32_t>(sizeBefore) : c.offset;
            if (c.offset != 0) put(offset, 6400 + 4 * 1);
            if (c.nextFree != 0) put(c.nextFree, 7200);
        }
        // Drops the messages of earlier cases, so the count below belongs to this opening alone.
        host.clear();
        {
            TIni ini(path, host);
            ASSERT_TRUE(ini.isOpen());
            EXPECT_EQ(host.texts("error").size(), c.message ? 1u : 0u);
            EXPECT_EQ(ini.reportedFailure(), c.message);
            std::vector<unsigned char> back(64, 0);
            EXPECT_EQ(ini.load("Opt", back.data(), back.size()), c.loads);
            if (c.loads) {
                EXPECT_EQ(back, value);
            }
            std::vector<unsigned char> keep(64, 0);
            EXPECT_TRUE(ini.load("Keep", keep.data(), keep.size()));
            EXPECT_EQ(keep, other);
            // A save, as closing the window makes, never grows the file by an offset.
            ASSERT_TRUE(ini.save("Opt", value.data(), value.size()));
            ASSERT_TRUE(ini.save("New", other.data(), other.size()));
        }
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // At most two values are added: a new place for "Opt" when its offset was bad, and "New".
        // That allows 7354 + 128 = 7482 bytes, whereas using 0x7ffffff0 as a position would make
        // the file about 2 GB long.
        EXPECT_LE(st.st_size, sizeBefore + 2 * 64);
        TIni again(path, host);
        std::vector<unsigned char> back(64, 0);
        EXPECT_TRUE(again.load("Opt", back.data(), back.size()));
        EXPECT_EQ(back, value);
        EXPECT_TRUE(again.load("Keep", back.data(), back.size()));
        EXPECT_EQ(back, other);
        EXPECT_TRUE(again.load("New", back.data(), back.size()));
        EXPECT_EQ(back, other);
    }
}

TEST_F(TIniTest, OpeningTheStoreRemovesTheTemporaryFileOfASaveKilledBeforeItsRename) {
    {
        TIni ini(path, host);
        ASSERT_TRUE(ini.save("pgrOptions", "old", 3));
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Ends the way a killed save does: its temporary file written, never renamed.
        sys::setFaultHook([](const char* call, std::size_t) {
            // Exit status 0 is reached only from here. A save that returns without a rename ends
            // in the _exit(1) below, so the parent can tell the two apart. The hook is set in the
            // child's memory and does not affect the parent.
            if (std::strcmp(call, "rename") == 0) ::_exit(0);
            return 0;
        });
        TIni ini(path, host);
        (void)ini.save("pgrOptions", "new", 3);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save never reached its rename";
    // Counts the names that begin with a dot, the store's file name and another dot; rfind with
    // position 0 matches only at the start. The store's own file has no leading dot and is not
    // counted.
    auto leftovers = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            n += e.path().filename().string().rfind(std::string(".") + kIniFileName + ".", 0) == 0;
        return n;
    };
    // Makes sure there is something to remove, otherwise the count of 0 after opening would prove
    // nothing.
    ASSERT_EQ(leftovers(), 1);
    TIni ini(path, host);
    EXPECT_EQ(leftovers(), 0);
    char buf[3] = {};
    ASSERT_TRUE(ini.load("pgrOptions", buf, sizeof buf));
    EXPECT_EQ(std::string(buf, 3), "old");
}

// Opening a FIFO for reading normally waits until a writer appears, and none ever does here. The
// file type is checked at the end because a store created anew under this path would have put a
// regular file in its place.
TEST_F(TIniTest, AStoreThatIsAFifoIsNeitherReadNorReplaced) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    TIni ini(path, host);  // would hang on a blocking open
    EXPECT_FALSE(ini.isOpen());
    EXPECT_TRUE(ini.reportedFailure());
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace pgr
