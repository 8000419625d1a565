#pragma once
// The program's keyed list: entries in insertion order, each a text key with an
// optional object, found by key through a hash index. Keys match ignoring case
// in the user's locale, for lookup and for sorting alike.
//
// Ownership: the list never owns its objects. It stores plain non-owning
// pointers; destroying the list, clearItems, deleteKey and deleteAt leave every
// object alive. An owner that keeps objects only here frees them with freeItems
// (or one by one) before it lets the list go.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pgr {

// One text value carried as the object of a keyed entry.
struct TmyString {
    TmyString() = default;
    explicit TmyString(std::string v) : value(std::move(v)) {}
    std::string value;
};

// The untyped list behind TmyHashlist<T>. Indexes are 0-based and change when
// entries are deleted or sorted; keys do not.
class HashlistBase {
  public:
    HashlistBase() = default;
    HashlistBase(const HashlistBase&) = delete;
    HashlistBase& operator=(const HashlistBase&) = delete;
    HashlistBase(HashlistBase&&) noexcept = default;
    HashlistBase& operator=(HashlistBase&&) noexcept = default;

    // Appends the entry; a key that is already there is appended again.
    int addItem(std::string_view key, void* object);
    // Appends only when no entry has the key; -1 (nothing added) when one has.
    int addUnique(std::string_view key, void* object);
    int addKey(std::string_view key) { return addItem(key, nullptr); }

    int getCount() const { return static_cast<int>(entries_.size()); }
    // The first entry with the key, or -1.
    int indexOf(std::string_view key) const;
    // Key of entry index; throws std::out_of_range for a bad index.
    const std::string& keyAt(int index) const;

    // Deletes the first entry with the key, if any; its object stays alive.
    void deleteKey(std::string_view key);
    // Deletes entry index (std::out_of_range for a bad index); its object stays alive.
    void deleteAt(int index);
    // Removes every entry; the objects stay alive.
    void clearItems();
    // Sorts the entries by key ignoring case; entries with equal keys keep
    // their order.
    void sortKeys();

  protected:
    void* objectAtRaw(int index) const;
    void* findObjectRaw(std::string_view key) const;
    void setObjectRaw(int index, void* object);

  private:
    struct Entry {
        std::string key;
        std::uint64_t hash;
        void* object;
        mutable int next;  // next entry with the same hash, in index order; -1 at the end
    };
    struct Chain {
        int head, tail;
    };
    void checkIndex(int index) const;
    void link(int index) const;
    void ensureIndex() const;

    std::vector<Entry> entries_;
    // Rebuilt lazily after deletions and sorts, which move entries around.
    mutable std::unordered_map<std::uint64_t, Chain> chains_;
    mutable bool indexValid_ = true;
};

// Typed front of the keyed list; T* objects are never owned (see above).
template <class T = void>
class TmyHashlist : public HashlistBase {
  public:
    int addItem(std::string_view key, T* object) { return HashlistBase::addItem(key, object); }
    int addUnique(std::string_view key, T* object) { return HashlistBase::addUnique(key, object); }
    // Object of entry index (may be null); std::out_of_range for a bad index.
    T* objectAt(int index) const { return static_cast<T*>(objectAtRaw(index)); }
    // Object of the first entry with the key; null when there is none.
    T* findObject(std::string_view key) const { return static_cast<T*>(findObjectRaw(key)); }
    void setObject(int index, T* object) { setObjectRaw(index, object); }

    // Frees the object of every entry (skipping null) with `freeFn`, then
    // removes all entries. For objects made with `new`, the default deletes them.
    template <class FreeFn = std::default_delete<T>>
    void freeItems(FreeFn freeFn = FreeFn()) {
        for (int i = 0; i < getCount(); ++i)
            if (T* o = objectAt(i)) freeFn(o);
        clearItems();
    }
};

}  // namespace pgr
