/*
 * Writes duplicate records to a stream as paths, columns or JSON objects, either for a whole list
 * or for chosen rows. Both public functions go through one loop, which fetches a record, compares
 * its group with the one before and writes it in the asked format. Output goes out as records are
 * read, so a failed read returns false with the earlier rows already in the stream.
 */
#include "cli/dups_output.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/store/vlm.h"

namespace pgr::cli {

namespace {

bool writeRows(TVLM& list, const std::vector<std::int64_t>* rows, OutputFormat format, std::ostream& out,
               char pathEnd) {
    const bool csv = format == OutputFormat::Csv;
    const char* sep = csv ? "," : "\t";
    const char* eol = csv ? "\r\n" : "\n";
    if (format == OutputFormat::Tsv || csv)
        out << "Group" << sep << "File" << sep << "Folder" << sep << "Size" << sep << "Modified" << sep
            << "Attributes" << eol;
    // Serves the Json case only. writeRecord puts the group number into the object itself, so JSON
    // needs no extra column.
    ListWriter json(OutputFormat::Json, out);
    std::int32_t lastGroup = 0;
    const std::int64_t n = rows ? static_cast<std::int64_t>(rows->size()) : list.getCount();
    // The whole list is read a block at a time, not a record at a time.
    constexpr std::int64_t kBlock = 256;
    std::vector<TFoundFileRec> block(rows ? 0 : kBlock);
    for (std::int64_t i = 0; i < n; ++i) {
        TFoundFileRec r;
        if (rows) {
            const unsigned char* p = list.getItem((*rows)[static_cast<std::size_t>(i)]);
            if (!p) return false;
            std::memcpy(&r, p, sizeof r);
        } else {
            // A block is read at each multiple of kBlock: 600 records are read at 0, 256 and 512,
            // the last time only 88 of them.
            if (i % kBlock == 0 && !list.readItems(i, std::min(kBlock, n - i), block.data())) return false;
            r = block[static_cast<std::size_t>(i % kBlock)];
        }
        const std::int32_t group = r.groupNo;
        switch (format) {
            case OutputFormat::Path:
                // Paths a and b of one group and c of the next come out as a, b, an empty record,
                // c. The i > 0 test keeps an empty record from coming first.
                if (i > 0 && group != lastGroup) out << pathEnd;
                out << fullPath(r) << pathEnd;
                break;
            case OutputFormat::Tsv:
            case OutputFormat::Csv: {
                auto field = [&](std::string_view s) { return csv ? csvField(s) : tsvField(s); };
                out << group << sep << field(nameText(r)) << sep << field(folderText(r)) << sep << r.size
                    << sep << field(isoDateText(r.modified)) << sep << attrText(r.attributes) << eol;
                break;
            }
            case OutputFormat::Json:
                json.writeRecord(r);
                break;
        }
        lastGroup = group;
    }
    return true;
}

}  // namespace

bool writeDupGroups(TVLM& list, OutputFormat format, std::ostream& out, char pathEnd) {
    return writeRows(list, nullptr, format, out, pathEnd);
}

bool writeDupRows(TVLM& list, const std::vector<std::int64_t>& rows, OutputFormat format, std::ostream& out,
                  char pathEnd) {
    return writeRows(list, &rows, format, out, pathEnd);
}

}  // namespace pgr::cli
