#include "core/search/request.h"

#include <cstring>
#include <string_view>

#include "core/host/messages.h"
#include "core/platform/paths.h"
#include "core/platform/text.h"
#include "core/search/criteria.h"

namespace pgr {
namespace {

// Bytes of message text past which no further contradiction line is added. The size is tested
// before a line is added, so the text can end up longer than the limit by that last line.
constexpr std::size_t kFolderTextLimit = 700;
constexpr std::size_t kMaskTextLimit = 800;

// Masks match names only: a typed path would silently find nothing.
constexpr std::string_view kMaskHoldsPath =
    "The mask %s holds a \"/\": masks match file names, not folders. Add the folder to the folder list "
    "instead.";

void clearList(TDirList& list) {
    std::memset(&list, 0, sizeof list);
}

void addLine(std::string& text, std::string_view line) {
    text += line;
    text += '\n';
}

// An include mask that matches everything never contradicts an exclusion.
bool contradicts(std::string_view include, std::string_view exclude) {
    // The exclusion is applied to the include mask as if that were a file name: excluding "*.c*"
    // contradicts including "*.cpp", but excluding "a*.cpp" does not, since other .cpp files can
    // still be found.
    return equalNoCase(include, exclude) || matchMask(exclude, include);
}

}  // namespace

void condenseDirList(bool optimize, const char (&folders)[kListEntries][kPathSize],
                     const std::uint8_t (&useFlags)[kListEntries],
                     const std::uint8_t (&subdirFlags)[kListEntries], TDirList& out) {
    // Wiping out first leaves an empty entry after the packed ones, which is where dirCount stops.
    // The input arrays must therefore not be out's own.
    clearList(out);
    std::size_t n = 0;
    for (std::size_t i = 0; i < kListEntries && folders[i][0] != '\0'; ++i) {
        if (!useFlags[i]) continue;
        std::memcpy(out.folders[n], folders[i], kPathSize);
        out.folders[n][kPathSize - 1] = '\0';  // a damaged record may lack its NUL
        out.subdirFlags[n] = subdirFlags[i] ? 1 : 0;
        ++n;
    }
    if (!optimize) return;
    // Only later entries are dropped: "/a/" with subfolders removes a following "/a/b/", but
    // "/a/b/" listed before "/a/" stays. Dropped entries are blanked here and no longer act as
    // parents.
    for (std::size_t p = 0; p < n; ++p) {
        if (out.folders[p][0] == '\0' || !out.subdirFlags[p]) continue;
        const std::string_view parent = getFixedText(out.folders[p]);
        for (std::size_t i = p + 1; i < n; ++i)
            if (out.folders[i][0] != '\0' && isSubDir(parent, getFixedText(out.folders[i]))) {
                std::memset(out.folders[i], 0, kPathSize);
                out.subdirFlags[i] = 0;
            }
    }
    // Closes the gaps, because readers stop at the first empty entry. With entries 0 and 2 left, 2
    // moves to 1 and its old place is cleared; otherwise the folder would be counted twice.
    std::size_t w = 0;
    for (std::size_t r = 0; r < n; ++r) {
        if (out.folders[r][0] == '\0') continue;
        if (w != r) {
            std::memcpy(out.folders[w], out.folders[r], kPathSize);
            out.subdirFlags[w] = out.subdirFlags[r];
            std::memset(out.folders[r], 0, kPathSize);
            out.subdirFlags[r] = 0;
        }
        ++w;
    }
}

void buildSearchRequest(bool quick, const TEasyPar& easy, const TExtPar& ext, bool optimize,
                        TSearchLists& lists) {
    if (quick)
        condenseDirList(optimize, easy.folders, easy.searchFlags, easy.subdirFlags, lists.searchDirList);
    else
        condenseDirList(optimize, ext.searchFolders, ext.searchFlags, ext.searchSubdirFlags,
                        lists.searchDirList);
    // Needed for a quick search, which returns on the next line: exclusions from an earlier
    // extended search would otherwise remain in lists.
    clearList(lists.exclDirList);
    if (quick) return;
    condenseDirList(optimize, ext.exclFolders, ext.exclFlags, ext.exclSubdirFlags, lists.exclDirList);
}

bool checkSearchFolders(const TSearchLists& lists, Host& host) {
    const TDirList& l = lists.searchDirList;
    for (std::size_t i = 0; i < dirCount(l); ++i) {
        const std::string folder(entryText(l.folders, i));
        if (isReadableFolder(folder)) continue;
        host.errorBox(std::string(messageText(Msg::FoldersNotAccessible)) + " " + folder);
        return false;
    }
    return true;
}

bool checkEasyPar(const TEasyPar& easy, const TSearchLists& lists, AppState appState, Host& host) {
    if (dirCount(lists.searchDirList) == 0) {
        host.errorMessage(Msg::NoSearchFolder);
        return false;
    }
    if (const std::string path = maskWithPath(getFixedText(easy.mask)); !path.empty()) {
        host.errorBox(formatMessage(kMaskHoldsPath, {path}));
        return false;
    }
    if (appState == AppState::SearchText && textToSearch(easy.textPar).empty()) {
        host.errorMessage(Msg::EnterText);
        return false;
    }
    return true;
}

bool checkExtPar(const TExtPar& ext, const TSearchLists& lists, AppState appState,
                 const std::vector<std::string>& textExclMasks, Host& host) {
    std::string text;
    if (dirCount(lists.searchDirList) == 0) addLine(text, messageText(Msg::NoSearchFolder));

    const TDirList& sl = lists.searchDirList;
    const TDirList& xl = lists.exclDirList;
    for (std::size_t s = 0, ns = dirCount(sl); s < ns; ++s) {
        const std::string_view sd = getFixedText(sl.folders[s]);
        for (std::size_t x = 0, nx = dirCount(xl); x < nx; ++x) {
            const std::string_view xd = getFixedText(xl.folders[x]);
            if (sd == xd || (xl.subdirFlags[x] && isSubDir(xd, sd))) {
                if (text.size() <= kFolderTextLimit)
                    addLine(text, formatMessage(messageText(Msg::FolderContradiction), {sd, xd}));
            }
        }
    }

    const auto includes = listMaskPieces(ext.inclMasks);
    const auto excludes = listMaskPieces(ext.exclMasks);
    for (const auto* masks : {&includes, &excludes})
        for (const auto& m : *masks)
            if (m.find('/') != std::string::npos && text.size() <= kMaskTextLimit)
                addLine(text, formatMessage(kMaskHoldsPath, {m}));
    for (const auto& m : includes) {
        if (matchMask(m, "*")) continue;
        for (const auto& e : excludes)
            if (contradicts(m, e) && text.size() <= kMaskTextLimit)
                addLine(text, formatMessage(messageText(Msg::FileContradiction), {m, e}));
    }

    if (appState == AppState::SearchText) {
        for (const auto& m : includes) {
            if (matchMask(m, "*") || matchMask(m, "*.*")) continue;
            for (const auto& e : textExclMasks) {
                if (e.empty()) break;  // the options' list ends at its first empty mask
                if (contradicts(m, e) && text.size() <= kMaskTextLimit)
                    addLine(text, formatMessage(messageText(Msg::OptionsFileContradiction), {m, e}));
            }
        }
        if (textToSearch(ext.textPar).empty()) addLine(text, messageText(Msg::EnterText));
    }

    if (text.empty()) return true;
    host.errorBox(text);
    return false;
}

bool checkExtPar(const TExtPar& ext, const TSearchLists& lists, AppState appState, const TOptionsRec& options,
                 Host& host) {
    std::vector<std::string> masks;
    for (const auto& m : options.textExclFiles) {
        const std::string_view t = getFixedText(m);
        if (t.empty()) break;
        masks.emplace_back(t);
    }
    return checkExtPar(ext, lists, appState, masks, host);
}

bool addGridFolder(char (&folders)[kListEntries][kPathSize], std::uint8_t (&useFlags)[kListEntries],
                   std::uint8_t (&subdirFlags)[kListEntries], std::string_view path, bool use, bool subdirs,
                   Host& host) {
    const std::size_t n = entryCount(folders);
    if (n >= kMaxGridFolders) {
        host.errorBox(formatMessage(messageText(Msg::MaxFolders), {std::to_string(kMaxGridFolders)}));
        return false;
    }
    std::string p(path);
    // An empty path becomes "/", and a path that already ends in a slash is not given a second
    // one.
    if (p.empty() || p.back() != '/') p += '/';
    // One byte is kept for the closing NUL, so the longest path accepted is kPathSize - 1 bytes,
    // slash included. Nothing has been written to the grid yet, so a refusal leaves it as it was.
    if (p.size() >= kPathSize) {
        host.errorMessage(Msg::CannotSearchFolder);
        return false;
    }
    setFixedText(folders[n], p);
    useFlags[n] = use ? 1 : 0;
    subdirFlags[n] = subdirs ? 1 : 0;
    return true;
}

}  // namespace pgr
