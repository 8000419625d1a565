#pragma once
// The operating system and the system's folders, as the start view shows them.
#include <string>
#include <string_view>

namespace pgr {

struct SystemFolders {
    std::string osText;        // "Debian GNU/Linux 13 (trixie), kernel 6.12.48"
    std::string programsDir;   // "/usr/"
    std::string librariesDir;  // "/usr/lib/"
    std::string cacheDir;      // $XDG_CACHE_HOME or ~/.cache/
    std::string tempDir;       // $TMPDIR or /tmp/
};

// The distribution's name from os-release text (PRETTY_NAME, else NAME and
// VERSION, else "Linux") and the kernel release, as one line.
std::string osDescription(std::string_view osRelease, std::string_view kernelRelease);
// The folders of this machine and user; a folder that does not exist is empty.
SystemFolders systemFolders();

}  // namespace pgr
