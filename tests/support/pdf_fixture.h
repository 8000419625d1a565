#pragma once
// Small documents written by hand for the document filter tests.
#include <string>
#include <vector>

namespace pgr::test {

// A one-page PDF with its cross-reference table. The text is a hex string,
// so its words are not in the file's raw bytes: only the converted text
// holds them.
std::string makePdf(const std::string& text);
// The same with one page for each text, in order.
std::string makePdfPages(const std::vector<std::string>& pages);

}  // namespace pgr::test
