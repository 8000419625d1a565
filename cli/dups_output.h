#pragma once
// The duplicate list on the command line. In the path format each group is
// its members' paths, one a line, groups separated by an empty line (with
// -0 each path ends with a NUL byte and groups are separated by an empty
// record, a NUL byte alone); tsv and
// csv put the group number in a first "Group" column; json writes one object
// a line with its "group".
#include <cstdint>
#include <ostream>
#include <vector>

#include "cli/output_format.h"

namespace pgr {
class TVLM;
}

namespace pgr::cli {

// Writes every record of a duplicate list (grouped records in group order).
// False when a record cannot be read.
bool writeDupGroups(TVLM& list, OutputFormat format, std::ostream& out, char pathEnd = '\n');
// The same for the given records only (indexes in list order), as the list
// of what a delete would remove.
bool writeDupRows(TVLM& list, const std::vector<std::int64_t>& rows, OutputFormat format, std::ostream& out,
                  char pathEnd = '\n');

}  // namespace pgr::cli
