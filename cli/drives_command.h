#pragma once
// pelagrin-cli drives: the machine's drives (mounted file systems) with type,
// capacity and free space in bytes, file system, label and serial.
#include <ostream>

#include "cli/output_format.h"
#include "core/disks/drive_list.h"

namespace pgr::cli {

// path: one mount point a line. tsv and csv: the header "Drive, Type,
// Capacity, Free, File system, Label, Serial" and one line a drive, sizes as
// exact byte counts. json: one object a line.
void writeDrives(const TDriveList& drives, OutputFormat format, std::ostream& out);

}  // namespace pgr::cli
