/*
 * Turns the device number of a file seen through an overlay mount into that of the layer file it
 * shows. Both public functions work on one static OverlayLayers, which remembers for each device
 * whether it is an overlay's and keeps the mounts parsed from /proc/self/mountinfo. A lookup asks
 * that device cache first, then resolves the folder, picks the innermost mount and tries the same
 * relative name in its layers. The mutex is taken inside the helpers for the two caches, so
 * realpath and the lookups in the layers run without it.
 */
#include "core/platform/overlay_layers.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "core/platform/file.h"
#include "core/platform/paths.h"

namespace pgr {

namespace {

constexpr long kOverlayMagic = 0x794c7630;  // OVERLAYFS_SUPER_MAGIC

struct OverlayMount {
    // The final "/" makes a prefix test exact: "/mnt/a/" does not match "/mnt/ab/f".
    std::string point;                // ends with "/"
    std::vector<std::string> layers;  // the upper folder first, then the lower ones in order
};

// A field of /proc/self/mountinfo: "\040" and the like stand for the byte.
std::string unescaped(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A first digit of at most 3 keeps the value within one byte (octal 377 is 255). For
        // "\040" strtol gives 32, a space, and i moves past all four characters. A backslash too
        // near the end is copied as it is.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
            out += static_cast<char>(std::strtol(std::string(s.substr(i + 1, 3)).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The folders of a layer option, split at ':' (a "\:" belongs to the name).
std::vector<std::string> layerFolders(std::string_view value) {
    std::vector<std::string> out;
    std::string cur;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Tested before the plain ':' so that an escaped one does not split: "/a\:b:/c" gives
        // "/a:b/" and "/c/".
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ':') {
            cur += ':';
            ++i;
        } else if (value[i] == ':') {
            out.push_back(withSlash(cur));
            cur.clear();
        } else {
            cur += value[i];
        }
    }
    if (!cur.empty()) out.push_back(withSlash(cur));
    return out;
}

std::vector<OverlayMount> readOverlayMounts() {
    std::vector<OverlayMount> mounts;
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        // id parent major:minor root point options [optional...] - type source super-options
        const std::size_t dash = line.find(" - ");
        // The number of optional fields before the dash varies, so the line is cut there and each
        // half is read from its own start.
        if (dash == std::string::npos) continue;
        std::istringstream head(line.substr(0, dash)), tail(line.substr(dash + 3));
        std::string id, parent, devno, root, point, type, source, options;
        head >> id >> parent >> devno >> root >> point;
        tail >> type >> source >> options;
        if (type != "overlay") continue;
        OverlayMount m;
        m.point = withSlash(unescaped(point));
        std::vector<std::string> lower;
        std::string upper;
        std::size_t at = 0;
        while (at <= options.size()) {
            std::size_t comma = options.find(',', at);
            if (comma == std::string::npos) comma = options.size();
            // Unescaped only after the cut at commas, so a comma written as an octal escape stays
            // part of its value.
            const std::string opt = unescaped(std::string_view(options).substr(at, comma - at));
            if (opt.starts_with("upperdir=")) upper = withSlash(opt.substr(9));
            if (opt.starts_with("lowerdir=")) lower = layerFolders(opt.substr(9));
            at = comma + 1;
        }
        // The upper folder goes first because map takes the first layer that matches. A mount
        // without an upper folder has only its lower ones.
        if (!upper.empty()) m.layers.push_back(upper);
        m.layers.insert(m.layers.end(), lower.begin(), lower.end());
        if (!m.layers.empty()) mounts.push_back(std::move(m));
    }
    return mounts;
}

class OverlayLayers {
  public:
    // ino is compared but never written, since a match means the numbers are equal already; dev
    // changes only on a match.
    void map(const std::string& path, std::uint64_t& dev, std::uint64_t& ino) {
        if (!onOverlay(path, dev)) return;
        // The path as the mounts name it: through no linked folder.
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) return;
        // Only the folder is resolved, not the last name: a symbolic link at path is itself the
        // file in question, and lstat below treats it the same way.
        char* real = ::realpath(path.substr(0, slash + 1).c_str(), nullptr);
        if (real == nullptr) return;
        const std::string full = withSlash(real) + path.substr(slash + 1);
        std::free(real);
        const std::optional<OverlayMount> mount = mountHolding(full);
        if (!mount) return;
        // With the mount at "/mnt/m/", the file "/mnt/m/a/b" gives "a/b", and a layer "/up/" is
        // then asked for "/up/a/b".
        const std::string rel = full.substr(mount->point.size());
        for (const std::string& layer : mount->layers) {
            struct stat st {};
            // The name alone proves nothing, as several layers may hold it; a layer whose file has
            // another inode number is passed over for the next one.
            if (sys::lstat((layer + rel).c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
                static_cast<std::uint64_t>(st.st_ino) == ino) {
                dev = static_cast<std::uint64_t>(st.st_dev);
                return;
            }
        }
    }

    bool mayShow(std::uint64_t dev) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = overlayDevice_.find(dev);
        // An unknown device counts as a possible overlay until map has asked about it.
        return it == overlayDevice_.end() || it->second;
    }

  private:
    // Whether the device is an overlay's (its files report the overlay's own
    // device, or one per layer), asked of the file system once per device.
    bool onOverlay(const std::string& path, std::uint64_t dev) {
        // Held across statfs too, so that threads meeting a new device together ask about it once.
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = overlayDevice_.find(dev);
        if (it != overlayDevice_.end()) return it->second;
        struct statfs fs {};
        const bool overlay = ::statfs(path.c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == kOverlayMagic;
        overlayDevice_.emplace(dev, overlay);
        return overlay;
    }

    // The overlay mount holding full (the innermost), reading the mounts
    // again when none known does.
    std::optional<OverlayMount> mountHolding(const std::string& full) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first round searches the mounts already known; if none fits they are read again,
        // which finds a mount made since, and searched once more.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const OverlayMount* best = nullptr;
            for (const OverlayMount& m : mounts_)
                if (full.starts_with(m.point) && (best == nullptr || m.point.size() > best->point.size())) best = &m;
            // Returned as a copy, because another thread may replace mounts_ once the lock is
            // released.
            if (best != nullptr) return *best;
            if (attempt == 0) mounts_ = readOverlayMounts();
        }
        return std::nullopt;
    }

    std::mutex mutex_;
    std::map<std::uint64_t, bool> overlayDevice_;
    std::vector<OverlayMount> mounts_;
};

OverlayLayers& overlayLayers() {
    static OverlayLayers layers;
    return layers;
}

}  // namespace

void toLayerIdentity(const std::string& path, std::uint64_t& dev, std::uint64_t& ino) {
    overlayLayers().map(path, dev, ino);
}

bool mayShowLayers(std::uint64_t dev) {
    return overlayLayers().mayShow(dev);
}

}  // namespace pgr
