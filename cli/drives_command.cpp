/*
 * Lists the mounted drives in one of four formats. runDrivesCommand checks the arguments first,
 * then fills a TDriveList with buildDriveList and hands it to writeDrives, which formats but does
 * not test the stream; the caller flushes and tests it afterwards. Messages go to ctx.err, so
 * ctx.out holds nothing but the list.
 */
#include "cli/drives_command.h"

#include <string>
#include <vector>

#include "cli/commands.h"

namespace pgr::cli {

void writeDrives(const TDriveList& drives, OutputFormat format, std::ostream& out) {
    static const char* const kHeader[] = {"Drive", "Type",   "Capacity", "Free",
                                          "File system", "Label", "Serial", "UUID"};
    // The cells stand in the order of kHeader. line() writes both by position, so a new column
    // must be added at the same place in each.
    const auto fields = [](const TmyDrive& d) {
        return std::vector<std::string>{d.driveName,  d.driveTypeText, std::to_string(d.totalBytes),
                                        std::to_string(d.freeBytes), d.fileSystem, d.label, d.serialText, d.uuid};
    };
    const auto line = [&out](const std::vector<std::string>& cells, bool csv) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) out << (csv ? ',' : '\t');
            out << (csv ? csvField(cells[i]) : tsvField(cells[i]));
        }
        // CSV records end in CR LF, as RFC 4180 has them; tab-separated lines end in LF alone.
        out << (csv ? "\r\n" : "\n");
    };
    switch (format) {
        case OutputFormat::Path:
            for (int i = 0; i < drives.getCount(); ++i) out << drives.at(i).driveName << "\n";
            return;
        case OutputFormat::Tsv:
        case OutputFormat::Csv: {
            const bool csv = format == OutputFormat::Csv;
            // Written even for an empty list, so a reader of tsv or csv still gets the column
            // names; path and json then write nothing.
            line(std::vector<std::string>(std::begin(kHeader), std::end(kHeader)), csv);
            for (int i = 0; i < drives.getCount(); ++i) line(fields(drives.at(i)), csv);
            return;
        }
        case OutputFormat::Json:
            // Each drive is an object of its own with no array around them, so the output can be
            // read line by line. The sizes are bare numbers, the texts go through jsonText.
            for (int i = 0; i < drives.getCount(); ++i) {
                const TmyDrive& d = drives.at(i);
                out << "{\"drive\": " << jsonText(d.driveName) << ", \"type\": " << jsonText(d.driveTypeText)
                    << ", \"capacity\": " << d.totalBytes << ", \"free\": " << d.freeBytes
                    << ", \"fileSystem\": " << jsonText(d.fileSystem) << ", \"label\": " << jsonText(d.label)
                    << ", \"serial\": " << jsonText(d.serialText) << ", \"uuid\": " << jsonText(d.uuid) << "}\n";
            }
            return;
    }
}

int runDrivesCommand(const ParsedArgs& args, CliContext& ctx) {
    if (!args.positional().empty()) {
        ctx.err << "pelagrin-cli drives: takes no folder\n";
        return kExitError;
    }
    const auto format = parseFormat(args.value("format").value_or("path"));
    if (!format) {
        ctx.err << "pelagrin-cli drives: --format must be path, tsv, csv or json\n";
        return kExitError;
    }
    TDriveList drives;
    const DriveSources src;
    if (!buildDriveList(drives, src)) {
        ctx.err << "pelagrin-cli drives: cannot read the mount table " << src.mountInfoPath << "\n";
        return kExitError;
    }
    writeDrives(drives, *format, ctx.out);
    // A buffered stream may notice a full disk only when it is flushed; without this the test
    // below could pass too early.
    ctx.out.flush();
    if (!ctx.out) {
        ctx.err << "pelagrin-cli drives: the list could not be written\n";
        return kExitError;
    }
    return kExitFound;
}

const OptionGroup& drivesOptionGroup() {
    static const OptionGroup g{"Output",
                               {
                                   {0, "format", "FORMAT",
                                    "path (default: one mount point a line), tsv, csv (columns Drive, Type, "
                                    "Capacity, Free, File system, Label, Serial; sizes in bytes), json (one "
                                    "object a line)"},
                               }};
    return g;
}

}  // namespace pgr::cli
