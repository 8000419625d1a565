/*
 * Keeps entries in a vector and finds them by key through chains of equal hashes that link entry
 * positions. Appending extends a chain in place; deleting and sorting move entries, so they only
 * mark the index stale. The next append or lookup rebuilds it first, which is why even a const
 * lookup can write the index.
 */
#include "core/base/hashlist.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "core/platform/text.h"

namespace pgr {

void HashlistBase::checkIndex(int index) const {
    if (index < 0 || index >= getCount())
        throw std::out_of_range("TmyHashlist: index " + std::to_string(index) + " out of range");
}

// Call in ascending index order: each entry joins the tail of its chain, and lookups rely on the
// head being the lowest position. Equal hashes at 0, 2 and 5 give head 0, tail 5 and next values
// 2, 5 and -1.
void HashlistBase::link(int index) const {
    const Entry& e = entries_[static_cast<std::size_t>(index)];
    e.next = -1;
    auto [it, inserted] = chains_.try_emplace(e.hash, Chain{index, index});
    if (!inserted) {
        entries_[static_cast<std::size_t>(it->second.tail)].next = index;
        it->second.tail = index;
    }
}

void HashlistBase::ensureIndex() const {
    if (indexValid_) return;
    chains_.clear();
    chains_.reserve(entries_.size());
    for (int i = 0; i < getCount(); ++i) link(i);
    indexValid_ = true;
}

int HashlistBase::addItem(std::string_view key, void* object) {
    if (entries_.size() >= static_cast<std::size_t>(INT_MAX))
        throw std::length_error("TmyHashlist: list full");
    // Must precede the append. A rebuild after it would already link the new entry, and linking it
    // again would make it its own successor, an endless chain.
    ensureIndex();
    entries_.push_back(Entry{std::string(key), hashNoCase(key), object, -1});
    int index = getCount() - 1;
    link(index);
    return index;
}

int HashlistBase::addUnique(std::string_view key, void* object) {
    if (indexOf(key) >= 0) return -1;
    return addItem(key, object);
}

int HashlistBase::indexOf(std::string_view key) const {
    ensureIndex();
    auto it = chains_.find(hashNoCase(key));
    if (it == chains_.end()) return -1;
    // Different keys can share a hash, so the key text decides.
    for (int i = it->second.head; i >= 0; i = entries_[static_cast<std::size_t>(i)].next)
        if (equalNoCase(entries_[static_cast<std::size_t>(i)].key, key)) return i;
    return -1;
}

const std::string& HashlistBase::keyAt(int index) const {
    checkIndex(index);
    return entries_[static_cast<std::size_t>(index)].key;
}

void* HashlistBase::objectAtRaw(int index) const {
    checkIndex(index);
    return entries_[static_cast<std::size_t>(index)].object;
}

void HashlistBase::setObjectRaw(int index, void* object) {
    checkIndex(index);
    entries_[static_cast<std::size_t>(index)].object = object;
}

void* HashlistBase::findObjectRaw(std::string_view key) const {
    int i = indexOf(key);
    return i < 0 ? nullptr : entries_[static_cast<std::size_t>(i)].object;
}

void HashlistBase::deleteKey(std::string_view key) {
    int i = indexOf(key);
    if (i >= 0) deleteAt(i);
}

void HashlistBase::deleteAt(int index) {
    checkIndex(index);
    entries_.erase(entries_.begin() + index);
    // Entries behind the deleted one have moved down, so stored positions no longer fit.
    indexValid_ = false;
}

void HashlistBase::clearItems() {
    entries_.clear();
    chains_.clear();
    indexValid_ = true;
}

void HashlistBase::sortKeys() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return compareNoCase(a.key, b.key) < 0; });
    indexValid_ = false;
}

}  // namespace pgr
