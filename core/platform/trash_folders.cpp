/*
 * Finds the user's existing trash folders by reading the kernel's mount table as text.
 * mountPointsOf cuts each line down to its mount point and decodes it, and userTrashFolders builds
 * candidate paths below each of these, keeping those that exist as folders. Nothing is created
 * here and no state is kept, so each call sees the mounts of that moment.
 */
#include "core/platform/trash_folders.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/platform/file.h"

namespace pgr {

namespace {

// "\040" and the like, as mountinfo writes a space, tab, newline or backslash.
std::string unescapeMountField(std::string_view field) {
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash without three octal digits after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) &&
            octal(field[i + 2]) && octal(field[i + 3])) {
            // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a space.
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return sys::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<std::string> mountPointsOf(std::string_view mountInfo) {
    std::vector<std::string> points;
    while (!mountInfo.empty()) {
        const std::size_t eol = mountInfo.find('\n');
        // Without a final newline eol is npos, and substr then takes the whole rest.
        std::string_view line = mountInfo.substr(0, eol);
        mountInfo = eol == std::string_view::npos ? std::string_view() : mountInfo.substr(eol + 1);
        // mount id, parent id, major:minor, root, mount point, ...
        for (int field = 0; field < 4 && !line.empty(); ++field) {
            const std::size_t sp = line.find(' ');
            line = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
        }
        // Cut before unescaping: a space within the path is still "\040" here and cannot end the
        // field early.
        const std::string_view point = line.substr(0, line.find(' '));
        // Also drops lines with too few fields, which the loop above leaves empty.
        if (point.empty() || point.front() != '/') continue;
        std::string p = unescapeMountField(point);
        if (p.back() != '/') p.push_back('/');
        // Several mounts can share one mount point; its first place in the order is kept.
        if (std::find(points.begin(), points.end(), p) == points.end()) points.push_back(std::move(p));
    }
    return points;
}

std::vector<std::string> userTrashFolders(const TrashPlaces& places) {
    std::vector<std::string> folders;
    const auto add = [&folders](std::string p) {
        // The list is searched first, so a path already kept is not examined again.
        if (std::find(folders.begin(), folders.end(), p) == folders.end() && isFolder(p)) folders.push_back(std::move(p));
    };
    if (!places.dataHome.empty()) add(places.dataHome + "Trash/");
    std::string mountInfo;
    // Without the mount table the home trash alone is still a usable answer.
    if (!readWholeFile("/proc/self/mountinfo", mountInfo)) return folders;
    const std::string uid = std::to_string(places.uid);
    for (const std::string& top : mountPointsOf(mountInfo)) {
        add(top + ".Trash-" + uid + "/");
        add(top + ".Trash/" + uid + "/");
    }
    return folders;
}

}  // namespace pgr
