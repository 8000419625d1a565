/*
 * Turns a file met by the walk into an archive source whose entries can be listed. The hand-off
 * opens the file relative to its folder's descriptor, moves the handle into a new source, and
 * gives that source out only if its handler accepts the file. While a listing runs, each entry the
 * handler reports passes through a lambda to the callback of that call.
 */
#include "core/archive/archive_source.h"

#include <fcntl.h>

#include <cstring>
#include <string>
#include <utility>

#include "core/platform/file.h"

namespace pgr {
namespace {

class TArchiveSource final : public ArchiveSource {
  public:
    // The handler's initialiser reads path_, so path_ has to stay declared before hdl_. The lambda
    // keeps `this`, so the source must stay at the address where it was built.
    TArchiveSource(const ArchiveCandidate& file, FileHandle fd, bool excludeHidden)
        : path_(std::string(file.folder) + std::string(file.name)),
          hdl_(
              std::string(file.folder),
              [this](const TArchiveEntryRec& e) { return fn_ && (*fn_)(e); },
              path_, std::move(fd), excludeHidden) {
        hdl_.archiveSize = file.size;
        hdl_.archiveDate = file.modified;
        hdl_.archiveAttr = file.attributes;
        hdl_.setLazySizes(true);
    }

    bool ok() const { return hdl_.openArchive(); }
    const std::string& archivePath() const override { return path_; }
    std::int64_t currentEntrySize() const override { return hdl_.currentEntrySize(); }
    std::int64_t currentEntrySizeAtMost() const override { return hdl_.currentEntrySizeAtMost(); }
    std::string_view currentEntryPath() const override { return hdl_.currentEntryPath(); }

    // The callback is borrowed for this one call: fn_ is null outside it, and the lambda then
    // answers false.
    bool listEntries(const TArchiveEntryCallback& fn, const std::atomic<bool>& stop) override {
        fn_ = &fn;
        bool listed = hdl_.listEntries(stop);
        fn_ = nullptr;
        return listed;
    }

  private:
    std::string path_;
    TArchiveHdl hdl_;
    const TArchiveEntryCallback* fn_ = nullptr;
};

}  // namespace

bool isArchiveExt(FuncKind funcKind, std::string_view ext, const TOptionsRec& options) {
    return isArchiveExt(funcKind, ext, ArchiveMatrix(options.archOpt));
}

TArchiveHandoff::TArchiveHandoff(const TOptionsRec& options)
    : searchArchives_(options.optSearchArchives != 0), excludeHidden_(options.optExclHidden != 0) {
    // The copy below takes its length from archOpt_, so a matrix of another size would be cut
    // short or read past its end; this stops the build instead.
    static_assert(sizeof options.archOpt == 24);
    std::memcpy(archOpt_.data(), options.archOpt, archOpt_.size());
}

bool TArchiveHandoff::isArchiveExt(FuncKind funcKind, std::string_view upperExt) const {
    return searchArchives_ && pgr::isArchiveExt(funcKind, upperExt, ArchiveMatrix(archOpt_));
}

std::unique_ptr<ArchiveSource> TArchiveHandoff::openArchive(const ArchiveCandidate& file) {
    if (!searchArchives_) return nullptr;
    std::string name(file.name);
    // Non-blocking so that a FIFO never hangs the walk; the handler takes
    // only regular files and clears the flag.
    FileHandle fd = FileHandle::openAt(file.dirFd, name.c_str(), O_RDONLY | O_NONBLOCK);
    if (!fd.valid()) return nullptr;
    auto source = std::make_unique<TArchiveSource>(file, std::move(fd), excludeHidden_);
    if (!source->ok()) return nullptr;
    return source;
}

}  // namespace pgr
