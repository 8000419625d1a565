// The helper process and the filters it loads are trusted only where no one
// else can change them; the helper ends with the program that started it and
// runs within a memory and a file-size limit.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/text/doc_filter.h"
#include "temp_dir.h"

namespace pgr {
namespace {

constexpr int rtf = 1;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

void copyFile(const std::string& from, const std::string& to, mode_t mode) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(::chmod(to.c_str(), mode), 0);
}

// A program folder of the test's own: the helper and the filters/ folder with
// one test filter as RTF2TXT.so, everything 0755 or 0644 and the test's.
struct ProgramCopy {
    test::TempDir root;
    std::string bin = root.at("bin/");
    std::string filters = bin + "filters/";
    std::string helper = bin + "pgr-filter-host";
    std::string library = filters + "RTF2TXT.so";

    explicit ProgramCopy(const std::string& variant) {
        root.mkdir("bin/filters");
        ::chmod(root.path().c_str(), 0755);
        ::chmod(bin.c_str(), 0755);
        ::chmod(filters.c_str(), 0755);
        copyFile(PGR_FILTER_HOST, helper, 0755);
        copyFile(std::string(PGR_TEST_FILTER_ROOT) + variant + "/RTF2TXT.so", library, 0644);
    }
    TFilterSetup setup() const { return filterSetupFor(bin); }
};

TEST(FilterTrust, FiltersAndHelperAreUsedOnlyWhereOthersCannotChangeThem) {
    struct Case {
        const char* name;
        const char* what;  // "bin", "filters", "helper" or "library"
        mode_t mode;
        bool otherOwner;
        bool usable;
    };
    const Case cases[] = {
        {"as installed", "", 0, false, true},
        {"filters folder writable by others", "filters", 0757, false, false},
        {"filters folder writable by the group", "filters", 0775, false, false},
        {"library writable by others", "library", 0646, false, false},
        {"library writable by the group", "library", 0664, false, false},
        {"helper writable by others", "helper", 0757, false, false},
        {"program folder writable by others", "bin", 0777, false, false},
        // The sticky bit keeps others from replacing what the folder holds (as in /tmp).
        {"sticky folder writable by others", "filters", 01777, false, true},
        {"library of another user", "library", 0644, true, false},
        {"filters folder of another user", "filters", 0755, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && ::geteuid() != 0) continue;  // only root can give a file away
        ProgramCopy p("upper");
        const std::string what = c.what;
        const std::string path = what == "bin"       ? p.bin
                                 : what == "filters" ? p.filters
                                 : what == "helper"  ? p.helper
                                                     : p.library;
        if (!what.empty()) {
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
            if (c.otherOwner) {
                ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
            }
        }
        const TDocConverter conv(p.setup());
        EXPECT_EQ(conv.hasFilter(rtf), c.usable);
        EXPECT_EQ(conv.refusal().empty(), c.usable) << conv.refusal();
        if (!c.usable) {
            std::string expected = path;
            if (expected.back() == '/') expected.pop_back();
            EXPECT_NE(conv.refusal().find(expected), std::string::npos) << conv.refusal();
        }
        // Restored, so the folder can be removed.
        if (c.otherOwner) {
            ASSERT_EQ(::chown(path.c_str(), ::geteuid(), ::getegid()), 0);
        }
    }
}

TEST(FilterTrust, SetupFindsTheBuildTreeAndTheInstalledLayout) {
    test::TempDir t;
    t.mkdir("build/bin/filters");
    t.mkdir("inst/bin");
    t.mkdir("inst/lib/pelagrin/filters");
    const TFilterSetup build = filterSetupFor(t.at("build/bin"));
    EXPECT_EQ(build.filterFolder, t.at("build/bin/filters/"));
    EXPECT_EQ(build.helperPath, t.at("build/bin/pgr-filter-host"));
    const TFilterSetup installed = filterSetupFor(t.at("inst/bin/"));
    const std::string folder = std::filesystem::path(t.at("inst/bin/") + PGR_FILTERS_FROM_BIN).lexically_normal();
    EXPECT_EQ(installed.filterFolder, folder + (folder.back() == '/' ? "" : "/"));
    EXPECT_EQ(installed.helperPath, installed.filterFolder + "pgr-filter-host");
    EXPECT_EQ(installed.filterFolder.find("/../"), std::string::npos);
}

struct Document {
    test::TempDir docs, temp;
    std::string source;
    std::string textPath;
    explicit Document(const std::string& content) {
        docs.writeFile("report.rtf", content);
        source = docs.at("report.rtf");
    }
    ConvertResult run(const TFilterSetup& s) {
        return TDocConverter(s).convertToText(rtf, source, temp.path(), textPath);
    }
};

TFilterSetup testSetup(const std::string& variant) {
    TFilterSetup s;
    s.filterFolder = std::string(PGR_TEST_FILTER_ROOT) + variant + "/";
    s.helperPath = PGR_FILTER_HOST;
    return s;
}

TEST(FilterLimits, AConversionBeyondTheHelpersLimitsFails) {
    struct Case {
        const char* name;
        const char* variant;
        std::uint64_t memoryLimit, fileSizeLimit;
        ConvertResult want;
    };
    const Case cases[] = {
        {"within both limits", "upper", 256u << 20, 1u << 20, ConvertResult::converted},
        {"text larger than the file-size limit", "upper", 256u << 20, 1000, ConvertResult::failed},
        {"greedy filter without a memory limit", "greedy", 0, 0, ConvertResult::converted},
        {"greedy filter over the memory limit", "greedy", 256u << 20, 0, ConvertResult::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (kAddressSanitizer && c.memoryLimit != 0 && std::string(c.variant) == "greedy")
            continue;  // the sanitizer's shadow memory needs more address space than any limit allows
        Document d(std::string(5000, 'x'));
        TFilterSetup s = testSetup(c.variant);
        s.memoryLimit = c.memoryLimit;
        s.fileSizeLimit = c.fileSizeLimit;
        EXPECT_EQ(d.run(s), c.want);
        if (c.want == ConvertResult::failed) {
            EXPECT_TRUE(d.textPath.empty());
        }
    }
}

TEST(FilterLimits, ADocumentThatConvertsToNoTextIsNotConverted) {
    for (const char* content : {"", "words the filter turns into nothing"}) {
        SCOPED_TRACE(content);
        Document d(content);
        EXPECT_EQ(d.run(testSetup("empty")), ConvertResult::failed);
        EXPECT_TRUE(d.textPath.empty());
        EXPECT_FALSE(std::filesystem::exists(d.temp.at("report.txt")));
    }
}

// The process ids of the children of `parent` whose command is `name`.
std::vector<pid_t> childrenOf(pid_t parent, const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = e.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const std::size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        if (ppid == parent && line.substr(open + 1, close - open - 1) == name.substr(0, 15))
            found.push_back(static_cast<pid_t>(std::stol(pid)));
    }
    return found;
}

void pause10ms() {
    timespec ts{0, 10000000L};
    ::nanosleep(&ts, nullptr);
}

TEST(FilterHelper, EndsWhenTheProgramThatStartedItIsKilled) {
    // Orphans come to this process, so the helper's end can be seen.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Document d(std::string(5000, 'x'));
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        std::string text;
        TFilterSetup s = testSetup("hang");
        s.timeLimitMs = 600000;
        TDocConverter(s).convertToText(rtf, d.source, d.temp.path(), text);
        ::_exit(0);
    }
    std::vector<pid_t> helpers;
    // Bounded, so a helper that never starts fails the test instead of hanging it.
    for (int i = 0; i < 2000 && helpers.empty(); ++i) {
        helpers = childrenOf(program, "pgr-filter-host");
        if (helpers.empty()) pause10ms();
    }
    ASSERT_EQ(helpers.size(), 1u);
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    bool ended = false;
    for (int i = 0; i < 2000 && !ended; ++i) {
        const pid_t r = ::waitpid(helpers[0], &status, WNOHANG);
        ended = r == helpers[0];
        if (!ended) pause10ms();
    }
    if (!ended) {
        ::kill(helpers[0], SIGKILL);
        ::waitpid(helpers[0], &status, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(ended) << "the helper outlived the program that started it";
    // The helper is seen by its name as soon as it runs, before it asks for
    // the signal at its parent's death: a program killed in between leaves
    // a helper that finds its parent gone and ends on its own.
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    const bool endedOnItsOwn = WIFEXITED(status) && WEXITSTATUS(status) == filterHostFailed;
    EXPECT_TRUE(killed || endedOnItsOwn) << "status " << status;
}

}  // namespace
}  // namespace pgr
