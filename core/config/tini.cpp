#include "core/config/tini.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "core/host/host.h"
#include "core/host/messages.h"
#include "core/platform/file.h"
#include "core/platform/text.h"

namespace pgr {

namespace {

constexpr Msg kCannotOpenMessage = Msg::CannotOpen;
constexpr std::size_t kVersionSize = 22;

std::int32_t getI32(const unsigned char* p) {
    std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                      std::uint32_t(p[3]) << 24;
    return static_cast<std::int32_t>(v);
}

void setI32(unsigned char* p, std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A slot name as stored: a length byte and 30 character bytes, zero past the
// length. Longer names are cut to 30 bytes without splitting a character.
void makeName(std::string_view name, unsigned char (&out)[kIniNameLength + 1]) {
    std::memset(out, 0, sizeof out);
    std::string_view cut = cutUtf8(name, kIniNameLength);
    out[0] = static_cast<unsigned char>(cut.size());
    std::memcpy(out + 1, cut.data(), cut.size());
}

bool sameName(const unsigned char* stored, const unsigned char (&name)[kIniNameLength + 1]) {
    // A damaged length byte is read as the longest name a slot can hold.
    std::size_t len = stored[0] > kIniNameLength ? kIniNameLength : stored[0];
    return len == name[0] && std::memcmp(stored + 1, name + 1, len) == 0;
}

// The value of "Version": the UTF-16LE text "5.1", a NUL, zeros.
void versionValue(unsigned char (&out)[kVersionSize]) {
    std::memset(out, 0, sizeof out);
    const char* text = "5.1";
    for (int i = 0; text[i]; ++i) out[2 * i] = static_cast<unsigned char>(text[i]);
}

}  // namespace

TIni::TIni(const std::string& path, Host& host) : path_(path) {
    // What a save killed before its rename left beside the store.
    removeDeadSaveLeftovers(path);
    // Non-blocking, so a FIFO under the name never hangs the start.
    FileHandle f = FileHandle::open(path, O_RDWR | O_NONBLOCK);
    if (f.valid()) {
        struct stat st {};
        // Anything but a regular file is the user's and never replaced.
        if (sys::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            reportFailure(host);
            return;
        }
        const int flags = ::fcntl(f.get(), F_GETFL);
        if (flags < 0 || ::fcntl(f.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
            reportFailure(host);
            return;
        }
        if (st.st_size > 0) {
            // A header is recognised only by its size; anything shorter stays
            // untouched, since it may be a store that another version wrote.
            if (st.st_size >= kIniHeaderSize && f.preadAll(&header_, sizeof header_, 0)) {
                file_ = std::move(f);
                open_ = true;
                if (!checkOffsets(st.st_size)) reportFailure(host);
            }
            return;
        }
    } else if (errno != ENOENT) {
        // A file that exists but cannot be opened (no permission, a folder) is
        // the user's; it is never replaced by a new store.
        reportFailure(host);
        return;
    }
    f.close();
    if (!createNew()) reportFailure(host);
}

bool TIni::checkOffsets(std::int64_t fileSize) {
    // The header's offsets are trusted only inside the value area of the
    // file: an entry pointing into the header or past the end is unusable (it
    // loads as missing, and a save gives it a new place at the end), and the
    // next new value goes where the file ends, so no offset grows the file.
    bool sound = true;
    std::int64_t lastValue = kIniHeaderSize - 1;
    for (int k = 0; k < kIniSlotCount; ++k) {
        unusable_[k] = false;
        if (!header_.used[k]) continue;
        const std::int64_t at = getI32(header_.offsets[k]);
        if (at < kIniHeaderSize || at >= fileSize) {
            unusable_[k] = true;
            sound = false;
        } else {
            lastValue = std::max(lastValue, at);
        }
    }
    const std::int64_t next = getI32(header_.nextFree);
    if (next <= lastValue || next > fileSize) {
        // Values end where the file ends; a next offset inside them or past
        // the end would overwrite them or leave a hole.
        if (next > fileSize || next < kIniHeaderSize) sound = false;
        setI32(header_.nextFree, static_cast<std::int32_t>(std::min<std::int64_t>(fileSize, INT32_MAX)));
    }
    return sound;
}

void TIni::reportFailure(Host& host) {
    host.errorBox(std::string(messageText(kCannotOpenMessage)) + path_);
    reported_ = true;
}

bool TIni::createNew() {
    // The new store is written whole and renamed into place, so a crash leaves
    // either no file or a complete one with its "Version" entry.
    std::memset(&header_, 0, sizeof header_);
    header_.used[0] = 1;
    makeName("Version", header_.names[0]);
    setI32(header_.offsets[0], kIniHeaderSize);
    setI32(header_.nextFree, kIniHeaderSize + static_cast<std::int32_t>(kVersionSize));

    std::vector<unsigned char> image(sizeof header_ + kVersionSize);
    std::memcpy(image.data(), &header_, sizeof header_);
    unsigned char version[kVersionSize];
    versionValue(version);
    std::memcpy(image.data() + sizeof header_, version, kVersionSize);
    if (!writeFileAtomic(path_, image.data(), image.size())) return false;

    file_ = FileHandle::open(path_, O_RDWR);
    if (!file_.valid()) return false;
    open_ = true;
    return true;
}

TIni::~TIni() {
    try {
        Destroy();
    } catch (...) {
    }
}

int TIni::findSlot(const unsigned char (&key)[kIniNameLength + 1]) const {
    // Free slots are skipped rather than ending the scan, so a damaged flag
    // does not hide the entries after it.
    for (int k = 0; k < kIniSlotCount; ++k)
        if (header_.used[k] && sameName(header_.names[k], key)) return k;
    return -1;
}

int TIni::usedSlots() const {
    int n = 0;
    for (int k = 0; k < kIniSlotCount; ++k) n += header_.used[k] ? 1 : 0;
    return n;
}

bool TIni::rewrite(const TIniHeader& h, std::int32_t at, const void* buffer, std::size_t size) {
    struct stat st {};
    if (sys::fstat(file_.get(), &st) != 0) return false;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    // A value that would start past the end of the file comes from a damaged
    // offset; writing it would grow the file by the gap.
    if (static_cast<std::uint64_t>(at) > fileSize) {
        errno = EINVAL;
        return false;
    }
    std::vector<unsigned char> image(std::max<std::uint64_t>(fileSize, std::uint64_t(at) + size));
    if (!file_.preadAll(image.data(), fileSize, 0)) return false;
    std::memcpy(image.data(), &h, sizeof h);
    if (size > 0) std::memcpy(image.data() + at, buffer, size);
    if (!writeFileAtomic(path_, image.data(), image.size())) return false;
    // The store is the new file from now on.
    FileHandle renewed = FileHandle::open(path_, O_RDWR);
    if (!renewed.valid()) {
        // The value is saved, but the store can no longer be used.
        file_.close();
        open_ = false;
        return true;
    }
    file_ = std::move(renewed);
    return true;
}

bool TIni::save(std::string_view name, const void* buffer, std::size_t size) {
    if (!open_) return false;
    unsigned char key[kIniNameLength + 1];
    makeName(name, key);

    int k = 0;
    while (k < kIniSlotCount && header_.used[k] && !sameName(header_.names[k], key)) ++k;
    if (k >= kIniSlotCount) return false;

    // Every save writes the whole store anew, with the value at its place,
    // and renames it over the old one: a value rewritten in place could be
    // left half old and half new by a crash.
    if (header_.used[k] && !unusable_[k]) {
        std::int32_t at = getI32(header_.offsets[k]);
        // A damaged offset inside the header would overwrite the slots themselves.
        if (at < kIniHeaderSize) return false;
        return rewrite(header_, at, buffer, size);
    }

    std::int32_t next = getI32(header_.nextFree);
    if (next < kIniHeaderSize || size > static_cast<std::size_t>(INT32_MAX - next)) return false;
    // The memory header changes only once the store is written, so a failed
    // save leaves the slot free for the next try.
    TIniHeader h = header_;
    // An unusable entry keeps its slot and name and gets its value a new place.
    h.used[k] = 1;
    std::memcpy(h.names[k], key, sizeof key);
    setI32(h.offsets[k], next);
    setI32(h.nextFree, next + static_cast<std::int32_t>(size));
    if (!rewrite(h, next, buffer, size)) return false;
    header_ = h;
    unusable_[k] = false;
    return true;
}

bool TIni::load(std::string_view name, void* buffer, std::size_t size) {
    if (!open_) return false;
    unsigned char key[kIniNameLength + 1];
    makeName(name, key);
    int k = findSlot(key);
    if (k < 0 || unusable_[k]) return false;
    std::int32_t at = getI32(header_.offsets[k]);
    if (at < kIniHeaderSize) return false;

    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = sys::pread(file_.get(), out + done, size - done, static_cast<off_t>(at) + off_t(done));
        if (n < 0) return false;
        if (n == 0) break;  // the file ends early: what was there is the value
        done += static_cast<std::size_t>(n);
    }
    // Nothing at the offset at all: the value is not there.
    return done > 0 || size == 0;
}

bool TIni::Destroy() {
    if (!open_) return true;
    open_ = false;
    // Every save wrote the header with its value already.
    return file_.close();
}

}  // namespace pgr
