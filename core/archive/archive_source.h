#pragma once
// The archive handler behind the walker's hand-off: decides from the options
// which files are opened and lists each one through a TArchiveHdl.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/archive/archive_handler.h"
#include "core/base/options.h"
#include "core/base/archive_handoff.h"

namespace pgr {

// Whether files with this extension are archives for this function kind,
// by the options' matrix (the "Search inside archives" switch not included).
bool isArchiveExt(FuncKind funcKind, std::string_view ext, const TOptionsRec& options);

// Keeps its own copy of the archive options, so the walkers of one search may
// share it while the options page changes the record.
class TArchiveHandoff final : public ArchiveHandoff {
  public:
    explicit TArchiveHandoff(const TOptionsRec& options);

    // False for every extension while "Search inside archives" is off.
    bool isArchiveExt(FuncKind funcKind, std::string_view upperExt) const override;
    // Opens the file relative to its folder's descriptor (no path-length
    // limit, never through a link); nullptr when it is no readable archive or
    // archives are not searched.
    std::unique_ptr<ArchiveSource> openArchive(const ArchiveCandidate& file) override;

  private:
    bool searchArchives_;
    bool excludeHidden_;
    std::array<std::uint8_t, 24> archOpt_{};
};

}  // namespace pgr
