// Container templates: chain order and duplicate keys of Hash, the set rule
// and growth of List, SLinkedList removal, and what each array owns.
#include "base/CArray.h"
#include "base/Hash.h"
#include "base/List.h"
#include "base/MemoryManager.h"
#include "base/SLinkedList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Counts live instances so a test can see exactly which objects were deleted.
struct Tracked {
    // Shared by all instances, so SetUp puts it back to zero before each container test; a count
    // left over would shift the numbers the tests expect.
    static int live;
    int id;
    // Only this constructor counts up. The implicit copy constructor does not, while the
    // destructor counts down for copies as well, so a copied instance would drive the count too
    // low. That is why the vectors of Tracked below reserve their full size before they are
    // filled.
    explicit Tracked(int i) : id(i) { ++live; }
    ~Tracked() { --live; }
};
int Tracked::live = 0;

// Takes the memory manager's block count before each test and compares it afterwards, so a leaked
// node, array or value block fails the test even where its body checks nothing about memory.
// Containers are locals of the test body and are destroyed before TearDown runs.
class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Tracked::live = 0;
        blocksAtStart = MemoryManager_Totals.blocks.load();
    }
    // Every container must give back all of its tracked memory.
    void TearDown() override { EXPECT_EQ(MemoryManager_Totals.blocks.load(), blocksAtStart); }
    uint32_t blocksAtStart = 0;
};

// Records the order in which values are deleted.
struct Recorder {
    // Static, so it outlives a test; whoever reads it has to clear it first.
    static std::vector<int> order;
    int id;
    ~Recorder() { order.push_back(id); }
};
std::vector<int> Recorder::order;

// Lists the ids in iteration order. The iterator already stands on the first value when it is
// built, so the loop starts with Current and not Next; on an empty table Current is null and the
// result is empty.
std::vector<int> Walk(const Hash<Tracked>& table) {
    std::vector<int> ids;
    HashIterator<Tracked> it(&table);
    for (Tracked* t = it.Current(); t; t = it.Next()) ids.push_back(t->id);
    return ids;
}

}  // namespace

TEST_F(ContainerTest, HashKeysSharingABucketKeepTheirOwnValues) {
    // With 512 buckets the low nine bits choose the bucket: 517 - 512 = 5, so all three keys land
    // in bucket 5 and only the full key tells them apart.
    Hash<Tracked> table(512);
    Tracked a(5), b(517), c(-507);  // -507 & 511 == 5 as well
    table.Insert(5, &a);
    table.Insert(517, &b);
    table.Insert(-507, &c);
    EXPECT_EQ(&table.BucketOf(5), &table.BucketOf(517));
    EXPECT_EQ(table.Find(5), &a);
    EXPECT_EQ(table.Find(517), &b);
    EXPECT_EQ(table.Find(-507), &c);
    // 1029 is 2 * 512 + 5 and falls in the same bucket, so the lookup has to walk the whole chain
    // and reject each key in it.
    EXPECT_EQ(table.Find(1029), nullptr);
    EXPECT_EQ(table.Count(), 3);
}

TEST_F(ContainerTest, HashDuplicateKeysResolveToTheFirstInserted) {
    Hash<Tracked> table(512);
    Tracked first(1), second(2);
    table.Insert(5, &first);
    table.Insert(5, &second);
    EXPECT_EQ(table.Count(), 2);
    EXPECT_EQ(table.Find(5), &first);
    // One call removes one node, the first that matches, and this uncovers the second value under
    // the same key.
    EXPECT_TRUE(table.Delete(5));
    EXPECT_EQ(table.Find(5), &second);
    EXPECT_EQ(table.Count(), 1);
    // A key that is absent reports false and must leave the count alone.
    EXPECT_FALSE(table.Delete(6));
    EXPECT_EQ(table.Count(), 1);
}

TEST_F(ContainerTest, HashGrowKeepsEveryNodeAndTheOrderOfOneKey) {
    Hash<Tracked> table(4);
    std::vector<Tracked> values;
    // The table stores addresses of these elements, and growth of the vector would both move them
    // and upset the live count, so room for all 40 is made first.
    values.reserve(40);
    for (int32_t i = 0; i < 40; ++i) values.emplace_back(i);
    // For i = 0 and i = 20 the key is -5, for i = 19 and i = 39 it is 14. The value with the lower
    // index is the one inserted first.
    for (int32_t i = 0; i < 40; ++i) table.Insert(i % 20 - 5, &values[i]);  // keys -5..14, each twice
    // Key 7 belongs to i = 12 and i = 32; the node remembered here is the one of the first
    // insertion, and its address is compared again after growing.
    auto* node = table.FindNode(7);
    table.Grow(3);   // not larger: nothing
    table.Grow(24);  // not a power of two: nothing
    EXPECT_EQ(table.BucketCount(), 4);
    table.Grow(64);
    EXPECT_EQ(table.BucketCount(), 64);
    EXPECT_EQ(table.Count(), 40);
    EXPECT_EQ(table.FindNode(7), node);  // nodes move, they are not copied
    for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(table.Find(i - 5), &values[i]) << i;  // the first inserted
    for (int32_t i = 0; i < 20; ++i) EXPECT_TRUE(table.Delete(i - 5));
    // Deleting each key once took the earlier nodes, so what is found now are the later ones. Had
    // growing reversed two equal keys, the checks before the deletion would have met these values
    // instead.
    for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(table.Find(i - 5), &values[i + 20]) << i;
}

TEST_F(ContainerTest, HashIteratesByBucketThenInsertionOrder) {
    Hash<Tracked> table(512);
    Tracked k3(3), k515(515), k1(1), k511(511), k1023(1023);
    EXPECT_TRUE(Walk(table).empty());
    table.Insert(3, &k3);
    table.Insert(515, &k515);
    table.Insert(1, &k1);
    // 515 & 511 is 3, so it follows 3 in that bucket. Key 1 was inserted last yet comes first,
    // because buckets are visited in rising order.
    EXPECT_EQ(Walk(table), (std::vector<int>{1, 3, 515}));

    // The last bucket, reached and left at the end.
    table.Insert(1023, &k1023);
    // 1023 & 511 is 511, the highest bucket. It went in before 511 and therefore stays ahead of it
    // in the walk.
    table.Insert(511, &k511);
    EXPECT_EQ(Walk(table), (std::vector<int>{1, 3, 515, 1023, 511}));
    HashIterator<Tracked> it(&table);
    while (it.Next()) {}
    // An index of -1 marks an iterator that has run out; a further Next must stay at null and not
    // start over.
    EXPECT_EQ(it.m_index, -1);
    EXPECT_EQ(it.Next(), nullptr);
}

TEST_F(ContainerTest, HashUnlinkKeepsChainsWhole) {
    // Delete head, middle and tail of one chain and check both directions.
    Hash<Tracked> table(4);
    // All five ids are multiples of 4 and share bucket 0 of 4. After 8, 0 and 16 are gone, 4 and
    // 12 must point at each other and at nothing else.
    Tracked v[5] = {Tracked(0), Tracked(4), Tracked(8), Tracked(12), Tracked(16)};
    for (Tracked& t : v) table.Insert(t.id, &t);
    ASSERT_TRUE(table.Delete(8));
    ASSERT_TRUE(table.Delete(0));
    ASSERT_TRUE(table.Delete(16));
    auto& b = table.BucketOf(0);
    ASSERT_NE(b.head, nullptr);
    EXPECT_EQ(b.head->value, &v[1]);
    EXPECT_EQ(b.head->prev, nullptr);
    EXPECT_EQ(b.tail->value, &v[3]);
    EXPECT_EQ(b.tail->prev, b.head);
    EXPECT_EQ(b.head->next, b.tail);
    EXPECT_EQ(b.tail->next, nullptr);
    EXPECT_EQ(Walk(table), (std::vector<int>{4, 12}));
}

TEST_F(ContainerTest, HashDisposalModes) {
    Hash<Tracked> table(8);
    Tracked kept(1);
    table.Insert(1, &kept);
    table.Insert(2, new Tracked(2));
    // 10 & 7 is 2, so this value shares a bucket with key 2 and has to survive the deletion of
    // that key.
    table.Insert(10, new Tracked(10));
    EXPECT_EQ(Tracked::live, 3);
    // The value lives on the stack, so it must leave the table by the keeping mode before Clear
    // deletes whatever is still stored.
    EXPECT_TRUE(table.Delete(1, kDisposeKeep));
    EXPECT_TRUE(table.Delete(2, kDisposeDelete));
    EXPECT_EQ(Tracked::live, 2);
    table.Clear(kDisposeDelete);
    // Of the three instances 2 went with Delete and 10 with Clear; only the one on the stack is
    // left.
    EXPECT_EQ(Tracked::live, 1);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Find(10), nullptr);

    Hash<char> blocks(8);
    // These values are raw blocks from the memory manager, not objects made with new, so they have
    // to go back by the freeing mode.
    blocks.Insert(3, static_cast<char*>(MEM_ALLOC(10, false)));
    blocks.Insert(4, static_cast<char*>(MEM_ALLOC(10, false)));
    EXPECT_TRUE(blocks.Delete(3, kDisposeFree));
    blocks.Clear(kDisposeFree);  // TearDown sees both blocks gone
}

TEST_F(ContainerTest, HashClearGoesFromTheLastBucketDown) {
    Recorder::order.clear();
    Hash<Recorder> table(4);
    // In 4 buckets, 0 and 4 go to bucket 0, 1 to bucket 1, and 3 and 7 to bucket 3. Clearing
    // visits bucket 3 first and bucket 0 last, but inside a bucket it keeps insertion order, which
    // gives 3, 7, 1, 0, 4.
    for (int key : {0, 3, 4, 1, 7}) table.Insert(key, new Recorder{key});
    table.Clear(kDisposeDelete);
    EXPECT_EQ(Recorder::order, (std::vector<int>{3, 7, 1, 0, 4}));
}

TEST_F(ContainerTest, HashBucketCountFromAScriptIsMadeSafe) {
    // Zero and negative counts both become a single bucket, so even the largest key must find a
    // place in it.
    for (int32_t count : {0, -5}) {
        Hash<Tracked> table(count);
        Tracked t(1);
        EXPECT_EQ(table.BucketCount(), 1);
        table.Insert(0x7FFFFFFF, &t);
        EXPECT_EQ(table.Find(0x7FFFFFFF), &t);
    }
    Hash<Tracked> odd(10);  // not a power of two: still within the array
    Tracked t(1);
    // Key -1 has every bit set, so a mask gives its highest possible index, the one nearest to the
    // end of the array.
    odd.Insert(-1, &t);
    EXPECT_EQ(odd.Find(-1), &t);
}

TEST_F(ContainerTest, ListHoldsEachPointerOnceAndDoubles) {
    List<Tracked> list;
    EXPECT_EQ(list.m_capacity, 32);
    std::vector<Tracked> objects;
    // The list keeps addresses of these objects, so the vector must not reallocate while it is
    // being filled.
    objects.reserve(65);
    for (int i = 0; i < 65; ++i) objects.emplace_back(i);

    EXPECT_EQ(list.Add(&objects[0]), 0);
    // Add returns the index of the pointer. One that is already held gives its old index and does
    // not raise the count.
    EXPECT_EQ(list.Add(&objects[0]), 0);
    EXPECT_EQ(list.Count(), 1);
    for (int i = 1; i < 32; ++i) EXPECT_EQ(list.Add(&objects[i]), i);
    EXPECT_EQ(list.m_capacity, 32);
    // The 33rd pointer does not fit into 32 slots, so the capacity doubles before it is stored at
    // index 32.
    EXPECT_EQ(list.Add(&objects[32]), 32);
    EXPECT_EQ(list.m_capacity, 64);
    EXPECT_EQ(MemoryManager::GetSize(list.m_items), 64 * sizeof(Tracked*));
    for (int i = 0; i < 33; ++i) ASSERT_EQ(list[i], &objects[i]);

    // Emptying by count keeps the slots; a later full list grows even when the
    // pointer is already there.
    for (int i = 33; i < 64; ++i) list.Add(&objects[i]);
    // 64 pointers now fill 64 slots. The answer is the old index 5, yet the capacity has gone to
    // 128.
    EXPECT_EQ(list.Add(&objects[5]), 5);
    EXPECT_EQ(list.m_capacity, 128);
    list.m_count = 0;
    EXPECT_EQ(list.Add(&objects[64]), 0);
}

TEST_F(ContainerTest, SLinkedListRemovesTheFirstMatchAndRelinks) {
    SLinkedList<Tracked> list;
    Tracked a(1), b(2);
    auto* heap = new Tracked(3);
    list.Add(&a);
    list.Add(&b);
    // Unlike List, this container takes the same pointer twice, giving the chain a, b, a, heap.
    list.Add(&a);
    list.Add(heap);
    EXPECT_EQ(list.Count(), 4);

    // Without a disposal mode the object itself is left alone, which matters here because it is on
    // the stack.
    EXPECT_TRUE(list.Remove(&a));  // the first of the two
    EXPECT_EQ(list.m_first->data, &b);
    EXPECT_EQ(list.m_first->prev, nullptr);
    EXPECT_EQ(list.m_first->next->data, &a);
    // This takes out the last node, so m_last has to step back to the second a.
    EXPECT_TRUE(list.Remove(heap, kDisposeDelete));
    EXPECT_EQ(Tracked::live, 2);
    EXPECT_EQ(list.m_last->data, &a);
    EXPECT_EQ(list.m_last->next, nullptr);
    EXPECT_FALSE(list.Remove(heap));
    EXPECT_EQ(list.Count(), 2);

    std::vector<int> ids;
    for (auto* n = list.m_first; n; n = n->next) ids.push_back(n->data->id);
    EXPECT_EQ(ids, (std::vector<int>{2, 1}));
}

TEST_F(ContainerTest, ClassArrayShorteningKeepsObjectsAndZeroDeletesThem) {
    cARRAY_CLASS<Tracked> array;
    array.SetLength(10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(array[i], nullptr);
        array[i] = new Tracked(i);
    }
    Tracked** items = array.m_items;
    // Shortening lowers only the count. The pointers in slots 4 to 9 stay stored, and returning to
    // length 10 shows them again.
    array.SetLength(4);
    EXPECT_EQ(array.Count(), 4);
    EXPECT_EQ(Tracked::live, 10);
    array.SetLength(10);
    EXPECT_EQ(array.m_items, items);  // no move within the old size
    for (int i = 0; i < 10; ++i) ASSERT_EQ(array[i]->id, i);

    array.SetLength(12);  // beyond: moved, the new slots zero
    EXPECT_EQ(array[9]->id, 9);
    EXPECT_EQ(array[11], nullptr);
    // Length 0 is the one length that deletes the objects and gives up the slots. Slots 10 and 11
    // are still null at this point and must cause no trouble.
    array.SetLength(0);
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(array.m_items, nullptr);
    EXPECT_EQ(array.Count(), 0);
}

TEST_F(ContainerTest, ArraysReleaseOnlyWhatTheyOwn) {
    // These objects are on the stack, so an array that deleted them would corrupt memory; the live
    // count of 2 shows that they were left alone.
    Tracked kept[2] = {Tracked(1), Tracked(2)};
    {
        cARRAY_CLASS_NO_DELETE<Tracked> array;
        array.SetLength(2);
        array[0] = &kept[0];
        array[1] = &kept[1];
        array.SetLength(0);
        EXPECT_EQ(array.m_items, nullptr);
        array.SetLength(1);
        array[0] = &kept[0];
    }  // going out of scope forgets too
    EXPECT_EQ(Tracked::live, 2);

    {
        cARRAY_CLASS<Tracked> array;
        array.SetLength(1);
        array[0] = new Tracked(3);
    }  // going out of scope deletes, as length 0 would
    EXPECT_EQ(Tracked::live, 2);

    cARRAY_MEMORY<char> names;
    names.SetLength(3);
    names[0] = static_cast<char*>(MEM_ALLOC(8, true));
    // Slot 1 is left null on purpose, so releasing the array has to cope with a gap between two
    // blocks.
    names[2] = static_cast<char*>(MEM_ALLOC(8, true));
    names.SetLength(0);
    EXPECT_EQ(names.m_items, nullptr);
    names.SetLength(1);
    names[0] = static_cast<char*>(MEM_ALLOC(8, true));
    names.Free();
    EXPECT_EQ(names.Count(), 0);
}

TEST_F(ContainerTest, StructureArrayGrowsByElementSize) {
    struct Quad {
        int32_t a, b, c, d;
    };
    cARRAY_STRUCTURE<Quad> quads;
    quads.SetLength(3);
    EXPECT_EQ(MemoryManager::GetSize(quads.m_items), 3 * sizeof(Quad));
    quads[2] = {1, 2, 3, 4};
    quads.SetLength(1);
    // The block still has room for 3 elements although the count is 1. Growing to 5 must carry
    // over all 3, or the contents of slot 2 would be lost.
    quads.SetLength(5);
    EXPECT_EQ(quads[2].d, 4);  // shortened slots keep their contents
    EXPECT_EQ(quads[4].a, 0);
    quads.SetLength(-1);  // an unchecked count changes nothing
    EXPECT_EQ(quads.Count(), 5);
    quads.Free();
    EXPECT_EQ(quads.m_items, nullptr);

    cARRAY_STRUCTURE<int32_t> ints;
    ints.SetLength(4);
    EXPECT_EQ(MemoryManager::GetSize(ints.m_items), 16u);
    ints.SetLength(0);
    EXPECT_EQ(ints.m_items, nullptr);
}
