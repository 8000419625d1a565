#pragma once
// Candidate lists for the duplicate tests: records made from files of a
// fixture tree, as the walk would make them.
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/whole_names.h"
#include "core/dups/dup_compare.h"
#include "core/dups/same_files_thread.h"
#include "core/platform/text.h"
#include "core/base/found_file_rec.h"
#include "core/store/vlm.h"
#include "fake_host.h"
#include "temp_dir.h"

namespace pgr::test {

// A file record for path (folder/name split at the last "/"); the size is the
// file's, or `size` when given (a record of a file that changed since the walk).
inline TFoundFileRec fileRec(const std::string& path, std::int64_t size = -1) {
    TFoundFileRec r = blankFoundRec();
    std::size_t slash = path.rfind('/');
    setFoundNames(r, path.substr(0, slash + 1), path.substr(slash + 1));
    r.entryKind = kEntryFile;
    r.attributes = 0x20;
    if (size < 0) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) size = st.st_size;
    }
    r.size = size < 0 ? 0 : size;
    return r;
}

inline TFoundFileRec folderRec(const std::string& path) {
    TFoundFileRec r = fileRec(path, 0);
    r.entryKind = kEntryFolder;
    r.attributes = 0x10;
    return r;
}

// An archive entry record: the archive at archivePath, the entry's path and size.
inline TFoundFileRec archiveRec(const std::string& archivePath, const std::string& entry, std::int64_t size) {
    TFoundFileRec r = fileRec(archivePath, size);
    r.entryKind = kEntryArchive;
    r.inArchive = 1;
    setFoundEntryPath(r, entry);
    return r;
}

// A duplicate run over a fixture tree: candidate and result lists in the
// tree's own temporary folder, the fake host and progress, a small buffer.
struct DupRun {
    explicit DupRun(const TempDir& tmp, std::int64_t bufferBytes = 1 << 16)
        : temp(workFolder(tmp)), candidates(100, kFoundRecSize, temp), results(100, kFoundRecSize, temp) {
        buffers.allocate(bufferBytes);
    }
    static std::string workFolder(const TempDir& tmp) {
        tmp.mkdir("work");
        return tmp.at("work/");
    }
    void add(const TFoundFileRec& r) { candidates.addItem(&r); }
    void add(const std::vector<std::string>& paths) {
        for (const auto& p : paths) add(fileRec(p));
    }
    DupJob job(DupOptions options = {}) {
        DupJob j;
        j.candidates = &candidates;
        j.resultList = &results;
        j.buffers = &buffers;
        j.options = options;
        j.tempPath = temp;
        j.progress = &progress;
        j.host = &host;
        j.availableMemory = [] { return std::int64_t(1) << 30; };
        j.tempFreeBytes = [] { return std::int64_t(1) << 40; };
        return j;
    }
    // The result list as groups of paths (display name for archive entries
    // appended after "!"), in list order.
    std::vector<std::vector<std::string>> groups() {
        std::vector<std::vector<std::string>> out;
        std::int32_t last = 0;
        for (std::int64_t i = 0; i < results.getCount(); ++i) {
            TFoundFileRec r;
            std::memcpy(&r, results.getItem(i), sizeof r);
            if (r.groupNo != last) {
                out.emplace_back();
                last = r.groupNo;
            }
            std::string p = recordPath(r);
            if (isArchiveEntry(r)) p += "!" + entryPathOf(r);
            out.back().push_back(p);
        }
        return out;
    }
    std::string temp;
    TVLM candidates, results;
    CompareBuffers buffers;
    FakeHost host;
    FakeProgress progress;
};

}  // namespace pgr::test
