#pragma once
// pelagrin-cli usage: every folder's total below a folder, largest first, as
// du writes them (size, a tab, the path) or with exact bytes as tsv, csv or
// json.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output_format.h"
#include "core/disks/folder_sizes.h"
#include "core/disks/size_snapshots.h"

namespace pgr::cli {

struct UsageChoice {
    int depth = -1;  // levels below the root; -1: all
    int top = 0;     // 0: every folder
    bool apparent = false;
    bool human = false;
};

struct UsageRow {
    std::string path;  // with a final "/"
    FolderTotals totals;
    std::optional<FolderChange> change;  // against the earlier snapshot, when one is compared
};

// The folders down to the depth, largest first (then by path), the top ones.
// With then, each row carries its change, and the folders of then that are
// gone follow as rows of their own (size 0).
std::vector<UsageRow> usageRows(const FolderNode& root, const UsageChoice& c, const SizeSnapshot* then = nullptr);
// The change column: "+1.5M", "-20" (in the size column's units), "0", with
// " new" or " gone" after it.
std::string changeText(const FolderChange& ch, const UsageChoice& c);
// --since: "last" (-1), or a local date YYYY-MM-DD (its end) or time
// YYYY-MM-DDTHH:MM[:SS]: the newest snapshot taken at or before it is compared.
std::optional<std::int64_t> parseSince(const std::string& text);
void writeUsage(const std::vector<UsageRow>& rows, const UsageChoice& c, OutputFormat format, std::ostream& out);
// du's size column: KiB rounded up, or with human "1.5K", "23M" (rounded up).
std::string duSizeText(std::int64_t bytes, bool human);

int runUsageCommand(const ParsedArgs& args, CliContext& ctx);
const OptionGroup& usageOptionGroup();

}  // namespace pgr::cli
