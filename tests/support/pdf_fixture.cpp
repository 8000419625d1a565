/*
 * Builds a small uncompressed PDF in memory, one page per text. The objects are collected first
 * and then written out in order, while their byte offsets go into the cross-reference table that
 * readers use to find them.
 */
#include "pdf_fixture.h"

#include <cstdio>

namespace pgr::test {

std::string makePdf(const std::string& text) { return makePdfPages({text}); }

std::string makePdfPages(const std::vector<std::string>& pages) {
    // Objects: 1 catalog, 2 page tree, 3 font, then a page and its contents
    // for each text.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (const std::string& text : pages) {
        // Hex strings need no escaping of brackets or backslashes: "A(" becomes 4128.
        std::string hex;
        for (unsigned char ch : text) {
            char two[3];
            std::snprintf(two, sizeof two, "%02X", ch);
            hex += two;
        }
        const std::string content = "BT /F1 24 Tf 72 700 Td <" + hex + "> Tj ET\n";
        // Object numbers start at 1 and three objects come first, so the first page is 4 with
        // contents 5, the next 6 and 7.
        const std::size_t pageNo = objects.size() + 1;
        kids += std::to_string(pageNo) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(pageNo + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    }
    // Filled in last, because it needs the number of every page.
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    std::string pdf = "%PDF-1.4\n";
    std::string xref = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t i = 0; i < objects.size(); ++i) {
        char entry[32];
        // The offset is taken before the object is appended. Each entry must be exactly 20 bytes
        // long, hence the space before the line end.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
        xref += entry;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xrefAt = pdf.size();
    pdf += xref + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xrefAt) + "\n%%EOF\n";
    return pdf;
}

}  // namespace pgr::test
