/*
 * Lets found records carry texts longer than their fixed fields, by way of one table shared by the
 * whole process. The setters write each text into its field, collect those that did not fit and
 * store the table's index for them in the record. The readers look that index up and prefer a kept
 * text to the field. Equal sets of texts share one entry, so an entry must not change once it is
 * added.
 */
#include "core/base/whole_names.h"

#include <deque>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "core/base/archive_handoff.h"
#include "core/platform/text.h"

namespace pgr {

namespace {

class WholeNamesStore {
  public:
    std::int32_t keep(const TWholeNames& names) {
        const std::size_t hash = hashOf(names);
        {
            // Repeated texts are found under the shared lock, so threads that only look up do not
            // block one another.
            std::shared_lock lock(mutex_);
            if (const std::int32_t id = findLocked(names, hash); id >= 0) return id;
        }
        std::unique_lock lock(mutex_);
        // Another thread may have added the same texts between the two locks; without this second
        // search they would get two numbers.
        if (const std::int32_t id = findLocked(names, hash); id >= 0) return id;
        if (texts_.size() >= static_cast<std::size_t>(INT32_MAX)) throw std::bad_alloc();
        texts_.push_back(names);
        const auto id = static_cast<std::int32_t>(texts_.size() - 1);
        byHash_.emplace(hash, id);
        return id;
    }

    const TWholeNames* find(std::int32_t id) {
        if (id < 0) return nullptr;
        std::shared_lock lock(mutex_);
        // A deque never moves its elements as it grows, so the pointer stays valid.
        return static_cast<std::size_t>(id) < texts_.size() ? &texts_[static_cast<std::size_t>(id)] : nullptr;
    }

  private:
    // Folder and entry path are scaled by different factors: with a plain xor, an equal name and
    // folder would cancel out, and swapped fields would hash alike.
    static std::size_t hashOf(const TWholeNames& n) {
        const std::hash<std::string> h;
        return h(n.name) ^ (h(n.folder) * 0x9E3779B97F4A7C15ull) ^ (h(n.entryPath) * 0xC2B2AE3D27D4EB4Full);
    }
    // The caller must hold mutex_, shared or exclusive. Different texts can share a hash, so each
    // candidate is compared in full.
    std::int32_t findLocked(const TWholeNames& n, std::size_t hash) const {
        const auto [from, to] = byHash_.equal_range(hash);
        for (auto it = from; it != to; ++it) {
            const TWholeNames& t = texts_[static_cast<std::size_t>(it->second)];
            if (t.name == n.name && t.folder == n.folder && t.entryPath == n.entryPath) return it->second;
        }
        return -1;
    }

    std::shared_mutex mutex_;
    std::deque<TWholeNames> texts_;
    std::unordered_multimap<std::size_t, std::int32_t> byHash_;
};

WholeNamesStore& store() {
    static WholeNamesStore s;
    return s;
}

constexpr std::size_t kNameOffset = offsetof(TFoundFileRec, name);
constexpr std::size_t kFolderOffset = offsetof(TFoundFileRec, folder);
constexpr std::size_t kIdOffset = offsetof(TFoundFileRec, wholeNames);

// Copied bytewise because rec need not be aligned for an int32.
std::int32_t idOf(const unsigned char* rec) {
    std::int32_t id;
    std::memcpy(&id, rec + kIdOffset, sizeof id);
    return id;
}

// The text of one field, or its whole text when the store holds a longer one.
std::string_view textOf(const unsigned char* field, std::size_t capacity, const TWholeNames* whole,
                        std::string TWholeNames::*part) {
    if (whole && !(whole->*part).empty()) return whole->*part;
    return getShortString(field, capacity);
}

// Sets the record's number for its texts: none when every one fits.
void keepTexts(TFoundFileRec& r, TWholeNames names) {
    const bool anyLong = !names.name.empty() || !names.folder.empty() || !names.entryPath.empty();
    r.wholeNames = anyLong ? keepWholeNames(names) : -1;
}

TWholeNames currentTexts(const TFoundFileRec& r) {
    const TWholeNames* w = wholeNamesOf(r.wholeNames);
    return w ? *w : TWholeNames{};
}

}  // namespace

std::int32_t keepWholeNames(const TWholeNames& names) { return store().keep(names); }

const TWholeNames* wholeNamesOf(std::int32_t id) { return store().find(id); }

std::string foundName(const TFoundFileRec& r) {
    return std::string(textOf(r.name, kNameCapacity, wholeNamesOf(r.wholeNames), &TWholeNames::name));
}

std::string foundFolder(const TFoundFileRec& r) {
    return std::string(textOf(r.folder, kFolderCapacity, wholeNamesOf(r.wholeNames), &TWholeNames::folder));
}

std::string foundPath(const TFoundFileRec& r) {
    const TWholeNames* w = wholeNamesOf(r.wholeNames);
    std::string path(textOf(r.folder, kFolderCapacity, w, &TWholeNames::folder));
    path += textOf(r.name, kNameCapacity, w, &TWholeNames::name);
    return path;
}

std::string foundEntryPath(const TFoundFileRec& r) {
    return std::string(
        textOf(r.archiveEntry, archiveEntryPathCapacity, wholeNamesOf(r.wholeNames), &TWholeNames::entryPath));
}

void setFoundNames(TFoundFileRec& r, std::string_view folder, std::string_view name) {
    // Starts from a copy of the present texts so that a long entry path survives, and leaves the
    // old entry alone because other records may share it. wholeNames must already hold a valid
    // number or a negative one here: 0 is not "none" but the first entry of the table.
    TWholeNames t = currentTexts(r);
    t.name = setShortString(r.name, kNameCapacity, name) ? std::string() : std::string(name);
    t.folder = setShortString(r.folder, kFolderCapacity, folder) ? std::string() : std::string(folder);
    keepTexts(r, std::move(t));
}

void setFoundEntryPath(TFoundFileRec& r, std::string_view entryPath) {
    TWholeNames t = currentTexts(r);
    t.entryPath =
        setShortString(r.archiveEntry, archiveEntryPathCapacity, entryPath) ? std::string() : std::string(entryPath);
    keepTexts(r, std::move(t));
}

int compareWholeText(const unsigned char* a, const unsigned char* b, WholePart part) {
    const bool isName = part == WholePart::Name;
    const std::size_t at = isName ? kNameOffset : kFolderOffset;
    const std::size_t capacity = isName ? kNameCapacity : kFolderCapacity;
    const std::int32_t ida = idOf(a), idb = idOf(b);
    // With no long text on either side the fields decide without a lock or a lookup. The first
    // byte of each field is skipped, and the zero fill puts "ab" before "abc".
    if (ida < 0 && idb < 0) return std::memcmp(a + at + 1, b + at + 1, capacity);
    const auto member = isName ? &TWholeNames::name : &TWholeNames::folder;
    const std::string_view x = textOf(a + at, capacity, wholeNamesOf(ida), member);
    const std::string_view y = textOf(b + at, capacity, wholeNamesOf(idb), member);
    // string_view compares chars as unsigned bytes, like memcmp, so both paths sort alike. Only
    // the sign of the result is common to them.
    const int c = x.compare(y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace pgr
