// ODF2TXT: the filter that turns OpenDocument files into plain text: text
// documents (.odt, .ott) paragraph by paragraph and heading by heading,
// footnotes and comments after the body; spreadsheets (.ods, .ots) one line
// per row, cells separated by tabs; presentations (.odp, .otp) page by page.
// The flat forms (.fodt, .fods, .fodp) are one XML file; the others are ZIP
// packages whose content.xml is read as it is decompressed.
#include <cerrno>
#include <string>

#include "plugins/common/text_filter.h"
#include "plugins/common/zip_xml.h"

namespace pgr::filter {
namespace {

const FlowRules kOdfRules{
    {"p", "h", "page"},                      // paragraphs, headings; a page (slide) ends a line
    {},                                      // text anywhere in the body
    {"s", "tab"},                            // <text:s text:c="3"/>, <text:tab/>
    {"line-break"},
    {"note-citation", "tracked-changes", "creator", "date", "forms", "annotation-end"},
    {"note", "annotation"},                  // footnotes and comments after the body
    "body",
    ":c",
    "spreadsheet", "table-row", "table-cell"};

int extract(PgrFilterStream* s, std::string& out) {
    Budget budget;
    TextBuilder body, after;
    FlowText flow(kOdfRules, body, after);
    int rc = 0;
    if (isZip(s)) {
        bool found = false;
        rc = readPackage(s, budget, [&](const std::string& path) -> XmlHandler* {
            if (path != "content.xml") return nullptr;
            found = true;
            return &flow;
        });
        if (rc == 0 && !found) rc = EINVAL;
    } else {
        rc = parseXml(streamReader(s), flow, budget);
    }
    if (rc != 0) return rc;
    body.endLine();
    after.endLine();
    if (body.text().size() + after.text().size() > kMaxTextBytes) return E2BIG;
    out = std::move(body.text());
    out += after.text();
    return 0;
}

}  // namespace
}  // namespace pgr::filter

extern "C" {

PGR_FILTER_EXPORT const wchar_t* GetFilterExtensions(void) {
    static const wchar_t list[] = L"ODT\0OTT\0ODS\0OTS\0ODP\0OTP\0FODT\0FODS\0FODP\0";
    return list;
}

PGR_FILTER_EXPORT std::int32_t CreateFilteredStream(PgrFilterStream* s) {
    return pgr::filter::createTextStream(s, pgr::filter::extract);
}

PGR_FILTER_EXPORT std::int32_t ReadFilteredStream(PgrFilterStream* s, void* buffer, std::uint32_t capacity,
                                                  std::uint32_t* count) {
    return pgr::filter::readTextStream(s, buffer, capacity, count);
}

PGR_FILTER_EXPORT void CloseFilteredStream(PgrFilterStream* s) { pgr::filter::closeTextStream(s); }

}  // extern "C"
