/*
 * Pins down a list that keeps string keys in order, each with an optional object pointer, and an
 * index that finds keys without regard to ASCII case. Adding returns the new position; addUnique
 * returns -1 for a key already present, while addItem accepts repeats. Deleting, sorting and
 * clearing change positions, so the tests look keys up again afterwards to see that the index
 * followed. Objects stay with the caller until freeItems is called, which is the one operation
 * here that destroys them.
 */
#include "core/base/hashlist.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace pgr {
namespace {

TEST(TmyHashlist, addUniqueRefusesAKeyThatDiffersOnlyInCase) {
    TmyHashlist<TmyString> list;
    TmyString a("a"), b("b");
    EXPECT_EQ(list.addUnique("Folder", &a), 0);
    EXPECT_EQ(list.addUnique("FOLDER", &b), -1);
    // The key alone decides, so an entry without an object is refused too.
    EXPECT_EQ(list.addUnique("folder", nullptr), -1);
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_EQ(list.findObject("fOlDeR"), &a);
    // The refused calls used up no position, so the next key gets 1.
    EXPECT_EQ(list.addUnique("Folder2", &b), 1);
}

TEST(TmyHashlist, missingKeyGivesNullAndMinusOne) {
    TmyHashlist<TmyString> list;
    EXPECT_EQ(list.findObject("x"), nullptr);
    EXPECT_EQ(list.indexOf("x"), -1);
    list.addKey("y");
    EXPECT_EQ(list.findObject("x"), nullptr);
    EXPECT_EQ(list.indexOf("x"), -1);
    EXPECT_EQ(list.indexOf("Y"), 0);
    EXPECT_EQ(list.findObject("y"), nullptr);  // a key without an object
}

TEST(TmyHashlist, repeatedKeysAreKeptAndFoundFirstFirst) {
    TmyHashlist<TmyString> list;
    TmyString first("1"), second("2");
    EXPECT_EQ(list.addItem("dup", &first), 0);
    EXPECT_EQ(list.addItem("other", nullptr), 1);
    EXPECT_EQ(list.addItem("DUP", &second), 2);
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_EQ(list.findObject("dup"), &first);
    EXPECT_EQ(list.indexOf("dup"), 0);

    // Removes just the first match. "DUP" moves from position 2 to 1 and becomes the one that a
    // lookup finds.
    list.deleteKey("dup");
    ASSERT_EQ(list.getCount(), 2);
    EXPECT_EQ(list.keyAt(0), "other");
    EXPECT_EQ(list.keyAt(1), "DUP");
    EXPECT_EQ(list.findObject("dup"), &second);
    EXPECT_EQ(list.indexOf("dup"), 1);
    EXPECT_EQ(first.value, "1");  // deleting never frees
}

TEST(TmyHashlist, sortKeysIgnoresCaseAndKeepsObjectsWithTheirKeys) {
    TmyHashlist<TmyString> list;
    std::vector<std::unique_ptr<TmyString>> owned;
    // "Bravo" and "bravo" compare as equal, so the expected result also requires that equal keys
    // keep the order in which they were added.
    for (const char* k : {"delta", "Bravo", "charlie", "ALPHA", "bravo"}) {
        owned.push_back(std::make_unique<TmyString>(k));
        list.addItem(k, owned.back().get());
    }
    list.sortKeys();
    std::vector<std::string> keys;
    for (int i = 0; i < list.getCount(); ++i) {
        keys.push_back(list.keyAt(i));
        // Each object holds the text of its own key, so a sort that moved keys without their
        // objects would show here.
        EXPECT_EQ(list.objectAt(i)->value, list.keyAt(i));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"ALPHA", "Bravo", "bravo", "charlie", "delta"}));
    // The index follows the new order.
    EXPECT_EQ(list.indexOf("CHARLIE"), 3);
    EXPECT_EQ(list.indexOf("bravo"), 1);
    EXPECT_EQ(list.addUnique("alpha", nullptr), -1);
}

TEST(TmyHashlist, clearItemsLeavesObjectsToTheirOwner) {
    auto owned = std::make_unique<TmyString>("still here");
    TmyHashlist<TmyString> list;
    list.addItem("k", owned.get());
    list.clearItems();
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_EQ(list.findObject("k"), nullptr);
    EXPECT_EQ(owned->value, "still here");
    EXPECT_EQ(list.addUnique("k", owned.get()), 0);  // the key is free again
}

TEST(TmyHashlist, freeItemsFreesEveryObjectOnce) {
    int freed = 0;
    TmyHashlist<TmyString> list;
    list.addItem("a", new TmyString("a"));
    list.addKey("none");
    list.addItem("b", new TmyString("b"));
    list.freeItems([&](TmyString* s) {
        ++freed;
        delete s;
    });
    // Three keys but two objects: the deleter is not called for the key that has none.
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(list.getCount(), 0);

    // The default frees objects made with new (checked by the sanitizer build).
    list.addItem("c", new TmyString("c"));
    list.freeItems();
    EXPECT_EQ(list.getCount(), 0);
}

TEST(TmyHashlist, deleteAtKeepsLookupsRight) {
    TmyHashlist<> list;
    for (int i = 0; i < 100; ++i) list.addKey("key" + std::to_string(i));
    list.deleteAt(0);
    // The first deletion moved every key down by one, so position 50 held key51. After this one
    // key52 takes its place, while key50 stays at 49.
    list.deleteAt(50);  // was key51
    EXPECT_EQ(list.indexOf("key1"), 0);
    EXPECT_EQ(list.indexOf("KEY50"), 49);
    EXPECT_EQ(list.indexOf("key51"), -1);
    EXPECT_EQ(list.indexOf("key52"), 50);
    // 98 keys are left at positions 0 to 97, so key0 returns at the end and not in its old place.
    EXPECT_EQ(list.addItem("key0", nullptr), 98);
    EXPECT_EQ(list.indexOf("key0"), 98);
    // With 99 keys the last valid position is 98, so 99 is the first one that must throw.
    EXPECT_THROW(list.deleteAt(99), std::out_of_range);
    EXPECT_THROW(list.keyAt(-1), std::out_of_range);
    EXPECT_THROW(list.objectAt(99), std::out_of_range);
}

TEST(TmyHashlist, nonAsciiKeysMatchIgnoringCaseOnlyWhenTheLocaleFoldsThem) {
    // In the "C" locale of the tests only ASCII letters fold; the bytes of other
    // characters must still match themselves exactly.
    TmyHashlist<> list;
    list.addKey("Übung");
    EXPECT_EQ(list.indexOf("Übung"), 0);
    EXPECT_EQ(list.indexOf("ÜBUNG"), 0);
    EXPECT_EQ(list.indexOf("Ubung"), -1);
}

TEST(TmyHashlist, manyKeysStayFindable) {
    TmyHashlist<> list;
    const int n = 20000;
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(list.addUnique("/data/folder" + std::to_string(i) + "/", nullptr), i);
    // Samples the whole range in capitals, so the lookups depend on case folding as well as on the
    // index having grown correctly.
    for (int i = 0; i < n; i += 997) EXPECT_EQ(list.indexOf("/DATA/FOLDER" + std::to_string(i) + "/"), i);
    EXPECT_EQ(list.addUnique("/data/Folder123/", nullptr), -1);
}

}  // namespace
}  // namespace pgr
