/*
 * Describes the machine for display: one line of text for the system, and a few folders that are
 * checked to exist. systemFolders reads the os-release text and the kernel release and passes them
 * to osDescription, which takes no input from the machine itself. Failures along the way become
 * empty strings, which is what lets the next fallback step in.
 */
#include "core/platform/system_info.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <fstream>
#include <sstream>

#include "core/platform/paths.h"

namespace pgr {

namespace {

// The value of KEY=value in os-release text, with its quotes and escapes undone.
std::string osReleaseValue(std::string_view text, std::string_view key) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // The "=" must follow the key at once, so VERSION does not match "VERSION_ID=13". The
        // first matching line wins, even when its value is empty.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') continue;
        std::string_view v = line.substr(key.size() + 1);
        while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.remove_suffix(1);
        std::string out;
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
            const char q = v.front();
            v = v.substr(1, v.size() - 2);
            for (std::size_t i = 0; i < v.size(); ++i) {
                // A backslash escapes the next character only inside double quotes; within single
                // quotes it is kept as text.
                if (q == '"' && v[i] == '\\' && i + 1 < v.size()) ++i;
                out.push_back(v[i]);
            }
        } else {
            out.assign(v);
        }
        return out;
    }
    return {};
}

std::string readSmallFile(const char* path) {
    std::ifstream in(path);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// stat follows links, so a link to a folder counts as existing; a missing folder or a plain file
// gives an empty string.
std::string existingFolder(std::string path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return withSlash(std::move(path));
}

}  // namespace

std::string osDescription(std::string_view osRelease, std::string_view kernelRelease) {
    std::string name = osReleaseValue(osRelease, "PRETTY_NAME");
    if (name.empty()) {
        name = osReleaseValue(osRelease, "NAME");
        const std::string version = osReleaseValue(osRelease, "VERSION");
        if (!name.empty() && !version.empty()) name += " " + version;
    }
    if (name.empty()) name = "Linux";
    if (!kernelRelease.empty()) name += ", kernel " + std::string(kernelRelease);
    return name;
}

SystemFolders systemFolders() {
    SystemFolders f;
    std::string release = readSmallFile("/etc/os-release");
    // An empty first file is treated like a missing one.
    if (release.empty()) release = readSmallFile("/usr/lib/os-release");
    struct utsname u {};
    // The view points into u, which therefore has to outlive the call.
    f.osText = osDescription(release, ::uname(&u) == 0 ? std::string_view(u.release) : std::string_view());
    f.programsDir = existingFolder("/usr/");
    f.librariesDir = existingFolder("/usr/lib/");
    f.cacheDir = existingFolder(userCacheHome());
    f.tempDir = existingFolder(systemTempPath());
    return f;
}

}  // namespace pgr
