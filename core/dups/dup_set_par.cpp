/*
 * Moves the settings of a duplicates-by-set run between the page the user edits, the fixed-size
 * TDupSetPar, and the ini entry. fillDupSetPar turns page into par and dupSetPageOf turns it back,
 * while saving and loading move par as one block of bytes. checkDupSetPar is the gate before a
 * run: it shows in one box whatever dupSetParProblems collects.
 */
#include "core/dups/dup_set_par.h"

#include <cstring>

#include "core/config/tini.h"
#include "core/host/host.h"
#include "core/host/messages.h"
#include "core/platform/paths.h"
#include "core/platform/text.h"
#include "core/search/criteria.h"

namespace pgr {

namespace {

// Stops adding contradictions once the collected text is this long.
constexpr std::size_t kProblemTextLimit = 800;

// Text that would leave no room for the terminator is refused and dst keeps its old content: with
// N = 4, "abc" fits and "abcd" does not. Clearing the field first keeps remains of a longer text
// out of the saved bytes.
template <std::size_t N>
bool putText(char (&dst)[N], std::string_view s) {
    if (s.size() >= N) return false;
    std::memset(dst, 0, N);
    std::memcpy(dst, s.data(), s.size());
    return true;
}

bool isBlank(std::string_view s) {
    return s.find_first_not_of(" \t") == std::string_view::npos;
}

// A ticked row without a folder does not count, since it gives the walk nowhere to start.
bool anyTicked(const char (&folders)[kListEntries][kPathSize], const std::uint8_t (&flags)[kListEntries]) {
    for (std::size_t r = 0; r < kMaxGridFolders; ++r)
        if (flags[r] && folders[r][0] != '\0') return true;
    return false;
}

}  // namespace

TDupSetPar defaultDupSetPar() {
    TDupSetPar par;
    std::memset(&par, 0, sizeof par);
    putText(par.sourceFilters[0], "*");
    // Both lists start with the home folder, never the whole system.
    const std::string home = userHomeFolder();
    // Without a usable home folder both lists stay empty, and dupSetParProblems then reports the
    // missing folders.
    if (!home.empty() && home.size() < kPathSize) {
        putText(par.sourceFolders[0], home);
        putText(par.searchFolders[0], home);
        par.sourceSearchFlags[0] = par.sourceSubdirFlags[0] = 1;
        par.searchSearchFlags[0] = par.searchSubdirFlags[0] = 1;
    }
    par.sameContent = 1;
    return par;
}

// Returns false when a row or mask had to be left out; all that fits is stored all the same. It
// may also change the page, see sameContent below.
bool fillDupSetPar(DupSetPage& page, TDupSetPar& par) {
    bool whole = true;
    std::memset(par.sourceFolders, 0, sizeof par.sourceFolders);
    std::memset(par.searchFolders, 0, sizeof par.searchFolders);
    std::memset(par.sourceSearchFlags, 0, sizeof par.sourceSearchFlags);
    std::memset(par.sourceSubdirFlags, 0, sizeof par.sourceSubdirFlags);
    std::memset(par.searchSearchFlags, 0, sizeof par.searchSearchFlags);
    std::memset(par.searchSubdirFlags, 0, sizeof par.searchSubdirFlags);
    std::memset(par.sourceFilters, 0, sizeof par.sourceFilters);
    std::memset(par.exclFiles, 0, sizeof par.exclFiles);
    auto putRows = [&](const std::vector<DupSetPage::Row>& rows, char(&folders)[kListEntries][kPathSize],
                       std::uint8_t(&use)[kListEntries], std::uint8_t(&sub)[kListEntries]) {
        std::size_t r = 0;
        for (const auto& row : rows) {
            if (r >= kMaxGridFolders) {
                whole = false;
                break;
            }
            std::string folder = row.folder;
            // The slash is added before the length test, so it counts towards the field size:
            // "/data" is stored as "/data/".
            if (!folder.empty() && folder.back() != '/') folder += '/';
            if (!putText(folders[r], folder)) {
                whole = false;
                // r is not advanced, so the next row takes this slot and no gap arises.
                continue;
            }
            use[r] = row.search ? 1 : 0;
            // Subfolders count only in a ticked row; a tick for them in an unticked row is not
            // kept.
            sub[r] = row.search && row.subdirs ? 1 : 0;
            ++r;
        }
    };
    putRows(page.sourceRows, par.sourceFolders, par.sourceSearchFlags, par.sourceSubdirFlags);
    putRows(page.searchRows, par.searchFolders, par.searchSearchFlags, par.searchSubdirFlags);
    auto putMasks = [&](const std::vector<std::string>& masks, char(&list)[kListEntries][kMaskSize]) {
        std::size_t n = 0;
        for (const auto& m : masks) {
            if (isBlank(m)) continue;
            // A mask that is too long leaves its slot to the next one, whereas a full list turns
            // away all that follow.
            if (n >= kMaxGridFolders || !putText(list[n], m)) {
                whole = false;
                continue;
            }
            ++n;
        }
        return n;
    };
    if (putMasks(page.sourceFilters, par.sourceFilters) == 0) putText(par.sourceFilters[0], "*");
    putMasks(page.exclFiles, par.exclFiles);
    // Written back to the page too, so that it shows the criterion that will really be used.
    if (!page.sameContent && !page.sameFilename) page.sameContent = true;
    par.sameContent = page.sameContent ? 1 : 0;
    par.sameFilename = page.sameFilename ? 1 : 0;
    par.ignoreExt = page.sameFilename && page.ignoreExt ? 1 : 0;
    return whole;
}

bool saveDupSetPar(DupSetPage& page, TDupSetPar& par, TIni& ini, Host& host) {
    fillDupSetPar(page, par);
    // The struct's memory is the stored format, so changing its fields or sizes affects entries
    // already saved.
    if (ini.save(kDupSetEntry, &par, sizeof par)) return true;
    host.errorBox("Error in ini.save, saveDupSetPar()");
    return false;
}

TDupSetPar loadDupSetPar(TIni& ini) {
    TDupSetPar par;
    // Replaces the whole struct, so nothing of a failed load is left in it.
    if (!ini.load(kDupSetEntry, &par, sizeof par)) par = defaultDupSetPar();
    return par;
}

DupSetPage dupSetPageOf(const TDupSetPar& par) {
    DupSetPage page;
    auto rows = [](const char(&folders)[kListEntries][kPathSize], const std::uint8_t(&use)[kListEntries],
                   const std::uint8_t(&sub)[kListEntries], std::vector<DupSetPage::Row>& out) {
        for (std::size_t r = 0; r < kMaxGridFolders; ++r) {
            std::string_view f = getFixedText(folders[r]);
            if (!f.empty()) out.push_back({std::string(f), use[r] != 0, sub[r] != 0});
        }
    };
    rows(par.sourceFolders, par.sourceSearchFlags, par.sourceSubdirFlags, page.sourceRows);
    rows(par.searchFolders, par.searchSearchFlags, par.searchSubdirFlags, page.searchRows);
    for (std::size_t i = 0; i < entryCount(par.sourceFilters); ++i) {
        std::string_view m = getFixedText(par.sourceFilters[i]);
        // A lone "*" stands for no filter and is left off the page; fillDupSetPar puts it back for
        // an empty list. Beside other filters, "*" is kept.
        if (!(i == 0 && m == "*" && entryCount(par.sourceFilters) == 1)) page.sourceFilters.emplace_back(m);
    }
    for (std::size_t i = 0; i < entryCount(par.exclFiles); ++i)
        page.exclFiles.emplace_back(getFixedText(par.exclFiles[i]));
    page.sameContent = par.sameContent != 0;
    page.sameFilename = par.sameFilename != 0;
    page.ignoreExt = page.sameFilename && par.ignoreExt != 0;
    return page;
}

std::string dupSetParProblems(const TDupSetPar& par) {
    std::string text;
    if (!anyTicked(par.sourceFolders, par.sourceSearchFlags))
        text += std::string(messageText(Msg::NoSourceFolder)) + "\n";
    if (!anyTicked(par.searchFolders, par.searchSearchFlags))
        text += std::string(messageText(Msg::NoDupSearchFolder)) + "\n";
    const std::size_t filters = entryCount(par.sourceFilters);
    const std::size_t excls = entryCount(par.exclFiles);
    // The length is tested before each addition, so the text can pass the limit by one message: at
    // 790 characters one more is still added.
    for (std::size_t f = 0; f < filters && text.size() <= kProblemTextLimit; ++f) {
        std::string_view filter = getFixedText(par.sourceFilters[f]);
        // Excluding some files from all files is no contradiction, so "*" is never reported.
        if (filter == "*") continue;
        for (std::size_t e = 0; e < excls && text.size() <= kProblemTextLimit; ++e) {
            std::string_view excl = getFixedText(par.exclFiles[e]);
            // The filter's own text is held against the exclusion: "*.jpg" with the exclusion
            // "*.JPG" is reported, as case does not matter in the first test.
            if (equalNoCase(filter, excl) || matchMask(excl, filter))
                text += formatMessage(messageText(Msg::SourceFilterContradiction), {filter, excl}) + "\n";
        }
    }
    return text;
}

bool checkDupSetPar(const TDupSetPar& par, Host& host) {
    std::string text = dupSetParProblems(par);
    if (text.empty()) return true;
    host.errorBox(text);
    return false;
}

}  // namespace pgr
