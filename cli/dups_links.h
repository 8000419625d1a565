#pragma once
// Replacing the planned files of a duplicate list with links to the file
// each group keeps (dups and dupset --link-all-but).
#include "cli/commands.h"
#include "core/filelist/delete_plan.h"
#include "core/platform/link_replace.h"

namespace pgr {
class TVLM;
}

namespace pgr::cli {

class SearchSession;

// The summary goes to stderr, a line for each file left and why. Exit 0 when
// every planned file was replaced (or was gone), 2 when any stays as it was,
// 128 + the signal when a stop signal ended the run.
int linkPlanned(SearchSession& s, TVLM& list, const DeletePlan& plan, LinkKind kind, bool absolute, CliContext& ctx);

}  // namespace pgr::cli
