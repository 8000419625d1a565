#pragma once
// Helpers of the walker tests: a walker whose callbacks record everything,
// and trees made below a TempDir at run time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/search/walker.h"
#include "fn_sink.h"
#include "temp_dir.h"

namespace pgr::test {

struct FoundRow {
    std::string folder, name;
    std::uint32_t attributes;
    std::int64_t size;
    bool nameCut;
    std::string fullName;
    bool inArchive;
    std::string path() const { return folder + name; }
};

struct WalkLog {
    FnSink sink;  // what record gives the walker
    std::vector<std::string> folders, examined;
    std::vector<FoundRow> found;
    std::vector<std::string> errors;  // "op path"
    // Found paths relative to base.
    std::vector<std::string> relFound(const std::string& base) const {
        std::vector<std::string> r;
        for (const auto& f : found) r.push_back(f.path().substr(base.size()));
        return r;
    }
};

// Gives the walker a sink that records everything; `accept` (when given) is
// the filter, `names` (when given) the name test.
inline void record(
    TmySearch& w, WalkLog& log, std::function<bool(const TDirEntryRec&)> accept = [](const TDirEntryRec&) { return true; },
    std::function<bool(std::string_view)> names = {}) {
    FnSink& s = log.sink;
    s.folder = [&log](std::string_view f) { log.folders.emplace_back(f); };
    s.examined = [&log](std::string_view f, std::string_view n) {
        log.examined.push_back(std::string(f) + std::string(n));
    };
    s.filter = std::move(accept);
    s.names = std::move(names);
    s.onFound = [&log](std::string_view f, const TDirEntryRec& e, const ArchiveSource*, const FoundInfo& info) {
        log.found.push_back({std::string(f), std::string(e.getName()), e.attributes, e.size, info.nameCut,
                             std::string(info.name), e.inArchive != 0});
    };
    s.error = [&log](std::string_view p, const char* op, int) {
        log.errors.push_back(std::string(op) + " " + std::string(p));
    };
    s.attach(w);
}

inline void makeFile(const std::string& path, const std::string& content = "data") {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    if (!content.empty() &&
        ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        ::close(fd);
        throw std::runtime_error("cannot write " + path);
    }
    ::close(fd);
}

inline void makeDir(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("cannot create folder " + path);
}

inline void makeLink(const std::string& target, const std::string& link) {
    if (::symlink(target.c_str(), link.c_str()) != 0) throw std::runtime_error("cannot link " + link);
}

// Removes a tree relative to a folder descriptor, so paths longer than
// PATH_MAX go too.
void removeTreeAt(int dirFd, const char* name);

}  // namespace pgr::test
