#pragma once
// pelagrin-cli usage: every folder's total below a folder, largest first, as
// du writes them (size, a tab, the path) or with exact bytes as tsv, csv or
// json.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output_format.h"
#include "core/disks/folder_sizes.h"

namespace pgr::cli {

struct UsageChoice {
    int depth = -1;  // levels below the root; -1: all
    int top = 0;     // 0: every folder
    bool apparent = false;
    bool human = false;
};

struct UsageRow {
    const FolderNode* node;
    std::string path;  // with a final "/"
    FolderTotals totals;
};

// The folders down to the depth, largest first (then by path), the top ones.
std::vector<UsageRow> usageRows(const FolderNode& root, const UsageChoice& c);
void writeUsage(const std::vector<UsageRow>& rows, const UsageChoice& c, OutputFormat format, std::ostream& out);
// du's size column: KiB rounded up, or with human "1.5K", "23M" (rounded up).
std::string duSizeText(std::int64_t bytes, bool human);

int runUsageCommand(const ParsedArgs& args, CliContext& ctx);
const OptionGroup& usageOptionGroup();

}  // namespace pgr::cli
