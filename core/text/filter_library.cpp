// Loading a filter library and running one conversion through it. This runs
// in the helper process, never in the program itself.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/platform/file.h"
#include "core/text/doc_filter.h"

namespace pgr {

namespace {

// The path as wide characters: UTF-8 decoded, every byte that is not part of
// a valid sequence kept as U+DC00 + byte (U+DC80..U+DCFF), so nothing is lost.
std::wstring widePath(std::string_view s) {
    std::wstring out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length; 0 marks a byte that cannot start one, such as a
        // stray continuation byte, and leads straight to the escape below.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point each length may encode, indexed by length. C0 AF decodes to 0x2F,
        // below the 0x80 a two-byte form needs, so both bytes are escaped.
        static constexpr char32_t minOf[5] = {0, 0, 0x80, 0x800, 0x10000};
        // Encoded surrogates are refused too; otherwise a decoded U+DC80 could not be told from
        // the escape of byte 0x80.
        if (ok && (cp < minOf[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.push_back(static_cast<wchar_t>(cp));
            i += len;
        } else {
            out.push_back(static_cast<wchar_t>(0xDC00 + c));
            // Just one byte is consumed, so the bytes after it get a fresh try: E2 41 becomes
            // U+DCE2 followed by a plain A.
            ++i;
        }
    }
    return out;
}

// State behind one conversion's callbacks. It has no read position, because the descriptor's own
// file offset serves as that.
struct StreamContext {
    int fd = -1;
    std::wstring path;
    std::int32_t value = -2;
};

StreamContext& contextOf(PgrFilterStream* s) {
    return *static_cast<StreamContext*>(s->context);
}

std::int32_t cbGetSize(PgrFilterStream* s, std::uint32_t* low, std::uint32_t* high) {
    struct stat st {};
    if (sys::fstat(contextOf(s).fd, &st) != 0) return errno;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (low != nullptr) *low = static_cast<std::uint32_t>(size);
    // A size of 5 GiB (0x140000000) is handed out as low 0x40000000 and high 1.
    if (high != nullptr) *high = static_cast<std::uint32_t>(size >> 32);
    return 0;
}

std::int32_t cbSeek(PgrFilterStream* s, std::int64_t* position, std::uint32_t* high, std::int32_t origin) {
    if (position == nullptr) return EINVAL;
    // An unknown origin maps to -1 and is refused before the file offset moves.
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return EINVAL;
    const off_t at = ::lseek(contextOf(s).fd, static_cast<off_t>(*position), whence);
    if (at < 0) return errno;
    *position = static_cast<std::int64_t>(at);
    if (high != nullptr) *high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(at) >> 32);
    return 0;
}

std::int32_t cbRead(PgrFilterStream* s, void* buffer, std::uint32_t count, std::uint32_t* read) {
    // Zeroed first, so every error return leaves a count of 0, even when earlier rounds of the
    // loop had already read something.
    if (read != nullptr) *read = 0;
    if (buffer == nullptr && count > 0) return EINVAL;
    std::uint32_t done = 0;
    // Filled as far as the file allows, so a filter need not loop over short reads.
    while (done < count) {
        const ssize_t n = sys::read(contextOf(s).fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0) return errno;
        if (n == 0) break;
        done += static_cast<std::uint32_t>(n);
    }
    if (read != nullptr) *read = done;
    return 0;
}

std::int32_t cbGetName(PgrFilterStream* s, wchar_t* buffer, std::uint32_t capacity) {
    const std::wstring& path = contextOf(s).path;
    if (buffer != nullptr && capacity > 0) {
        // The capacity check above keeps the subtraction from wrapping. With capacity 4, the path
        // /a/b.c is cut to /a/ and the terminator takes the fourth place.
        const std::size_t n = std::min<std::size_t>(path.size(), capacity - 1);
        std::wmemcpy(buffer, path.data(), n);
        buffer[n] = L'\0';
    }
    // The full length is returned even after a cut, so a result not below capacity tells the
    // filter that the path did not fit.
    return static_cast<std::int32_t>(path.size());
}

std::int32_t cbGetValue(PgrFilterStream* s) {
    return contextOf(s).value;
}

// The result keeps its dot: a.tar.gz gives .GZ. Cutting at the last slash first stops
// docs.d/readme from yielding an extension taken from its folder.
std::string upperExtension(std::string_view fileName) {
    const std::size_t slash = fileName.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(name.substr(dot));
    for (char& c : ext) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return ext;
}

}  // namespace

std::unique_ptr<TFilterLibrary> TFilterLibrary::load(const std::string& absolutePath, std::string* error) {
    auto fail = [&](std::string why) -> std::unique_ptr<TFilterLibrary> {
        if (error != nullptr) *error = std::move(why);
        return nullptr;
    };
    // A name without a slash would be looked up through the library search
    // path, which is never where the program's filters are.
    if (absolutePath.empty() || absolutePath.front() != '/')
        return fail("not an absolute path: " + absolutePath);
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a conversion;
    // RTLD_LOCAL keeps the exported names, the same in every filter, from resolving symbols of
    // other libraries.
    void* h = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        // Called once and kept, since dlerror clears its message when read and a second call would
        // give null.
        const char* why = ::dlerror();
        return fail(why != nullptr ? why : "cannot load " + absolutePath);
    }
    std::unique_ptr<TFilterLibrary> lib(new TFilterLibrary);
    // Stored before the lookups, so that the failure return below unloads the library through the
    // destructor.
    lib->handle_ = h;
    lib->getExtensions_ = reinterpret_cast<PgrGetFilterExtensionsFn>(::dlsym(h, "GetFilterExtensions"));
    lib->create_ = reinterpret_cast<PgrCreateFilteredStreamFn>(::dlsym(h, "CreateFilteredStream"));
    lib->read_ = reinterpret_cast<PgrReadFilteredStreamFn>(::dlsym(h, "ReadFilteredStream"));
    lib->close_ = reinterpret_cast<PgrCloseFilteredStreamFn>(::dlsym(h, "CloseFilteredStream"));
    if (!lib->getExtensions_ || !lib->create_ || !lib->read_ || !lib->close_) {
        return fail("a filter function is missing in " + absolutePath);
    }
    return lib;
}

TFilterLibrary::~TFilterLibrary() {
    // The four function pointers point into the library and are dead after this.
    if (handle_ != nullptr) ::dlclose(handle_);
}

bool TFilterLibrary::acceptsName(std::string_view fileName) const {
    const std::string ext = upperExtension(fileName);
    // Rejects names with no dot and names ending in one, where ext is empty or just the dot.
    if (ext.size() < 2) return false;
    const wchar_t* list = getExtensions_();
    if (list == nullptr) return false;
    // Bounded, so a list without its closing empty string cannot run away.
    for (int entries = 0; *list != L'\0' && entries < 1000; ++entries) {
        const std::size_t len = std::wcslen(list);
        // ext carries the dot and the list entry does not: PDF has length 3, .PDF has size 4.
        if (len + 1 == ext.size()) {
            bool same = true;
            for (std::size_t i = 0; i < len && same; ++i) {
                same = list[i] == static_cast<wchar_t>(static_cast<unsigned char>(ext[i + 1]));
            }
            if (same) return true;
        }
        // Steps over the entry and its terminator, landing on the next entry or on the empty
        // string that ends the list.
        list += len + 1;
    }
    return false;
}

// Pulls text from the filter block by block and writes each block to outFd. ctx and stream live on
// this stack frame, so they outlast every callback up to the final close_.
bool TFilterLibrary::convert(int sourceFd, const std::string& sourcePath, int outFd) const {
    StreamContext ctx;
    ctx.fd = sourceFd;
    ctx.path = widePath(sourcePath);
    PgrFilterStream stream{};
    stream.size = sizeof(PgrFilterStream);
    stream.context = &ctx;
    stream.filterData = nullptr;
    stream.getSize = cbGetSize;
    stream.seek = cbSeek;
    stream.read = cbRead;
    stream.getName = cbGetName;
    stream.getValue = cbGetValue;

    // After a failed create there is nothing to end, so close_ is not called.
    if (create_(&stream) != 0) return false;
    constexpr std::uint32_t capacity = 65536;
    std::vector<char> buffer(capacity);
    FileHandle out(outFd);
    // Becomes true only at a count of 0. A failure midway returns false although earlier blocks
    // may already be in outFd.
    bool ok = false;
    for (;;) {
        std::uint32_t count = 0;
        // A count above capacity would make writeAll read past the buffer, so it is treated as a
        // failed read.
        if (read_(&stream, buffer.data(), capacity, &count) != 0 || count > capacity) break;
        if (count == 0) {
            ok = true;
            break;
        }
        if (!out.writeAll(buffer.data(), count)) break;
    }
    out.release();  // the caller owns the descriptor
    close_(&stream);
    return ok;
}

// Each stage has its own result code, so the caller can tell a library that did not load from an
// unlisted extension and from a failed conversion. lib stays loaded until convert has returned.
int runFilterHost(const std::string& libraryPath, const std::string& sourcePath, int sourceFd, int outFd) {
    const auto lib = TFilterLibrary::load(libraryPath);
    if (!lib) return filterHostNoLibrary;
    if (!lib->acceptsName(sourcePath)) return filterHostNotListed;
    return lib->convert(sourceFd, sourcePath, outFd) ? filterHostConverted : filterHostFailed;
}

}  // namespace pgr
