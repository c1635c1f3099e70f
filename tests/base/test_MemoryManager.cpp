// Tracked heap: counters, grow-only reallocation, foreign and double releases,
// the out-of-memory path and use from several threads.
#include "base/Console.h"
#include "base/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// Snapshot of the heap's three byte totals and its live block count. Tests compare or subtract two
// snapshots instead of expecting fixed values, since the process may already hold tracked blocks.
struct Counters {
    int32_t totals[3];
    int32_t blocks;
    // The four values are read one after another, not in one atomic step, so a snapshot is
    // consistent only while no other thread allocates or frees.
    static Counters Now() {
        return {{MemoryManager::TotalBytes(0), MemoryManager::TotalBytes(1), MemoryManager::TotalBytes(2)},
                static_cast<int32_t>(MemoryManager_Totals.blocks.load())};
    }
    bool operator==(const Counters& o) const {
        return memcmp(totals, o.totals, sizeof totals) == 0 && blocks == o.blocks;
    }
};

// 2147483648, one more than INT32_MAX, so a block of this size could not be counted in the int32_t
// totals.
constexpr size_t kTwoGiB = size_t{1} << 31;
// Either order: the provider decides how caption and text are laid out.
constexpr const char* kOutOfMemoryText =
    "(Fatal Memory Error(.|\n)*Out of Memory!|Out of Memory!(.|\n)*Fatal Memory Error)";

std::string g_console;
void Capture(const char* text) { g_console += text; }

}  // namespace

TEST(MemoryManager, EveryAllocationAndReleaseMovesAllCountersAlike) {
    const Counters start = Counters::Now();
    EXPECT_EQ(MEM_ALLOC(0, true), nullptr);
    MEM_FREE(nullptr);
    EXPECT_EQ(Counters::Now(), start);

    std::vector<void*> blocks;
    for (size_t size : {1u, 16u, 100u, 4096u}) blocks.push_back(MEM_ALLOC(size, false));
    Counters mid = Counters::Now();
    // Each total rises by 4213, the sum of the sizes asked for; headers and rounding are not
    // counted.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(mid.totals[i] - start.totals[i], 1 + 16 + 100 + 4096);
    EXPECT_EQ(mid.blocks - start.blocks, 4);

    for (void* p : blocks) MEM_FREE(p);
    EXPECT_EQ(Counters::Now(), start);
}

TEST(MemoryManager, ClearedBlockIsZeroAndCarriesItsHeader) {
    auto* p = static_cast<unsigned char*>(MEM_ALLOC(64, true));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0) << i;
    MemBlockHeader h;
    // The header lies directly in front of the bytes handed out. Copying it into a local avoids
    // reading the block through a cast pointer.
    memcpy(&h, p - sizeof h, sizeof h);
    EXPECT_EQ(h.size, 64u);
    EXPECT_EQ(h.magic1, 0xDEADC0DEu);
    EXPECT_EQ(h.magic2, 0xBAADB00Bu);
    EXPECT_EQ(h.reserved, 0u);
    EXPECT_TRUE(MemoryManager::IsTracked(p));
    MEM_FREE(p);
    // p is stale here and serves only as an address to look up; dereferencing it would read freed
    // memory.
    EXPECT_FALSE(MemoryManager::IsTracked(p));
}

TEST(MemoryManager, ReAllocGrowsOnlyAndZeroFillsTheNewBytes) {
    auto* p = static_cast<unsigned char*>(MEM_ALLOC(100, false));
    // The values 1 to 100 contain no zero, so kept bytes cannot be mistaken for the zero fill
    // checked further down.
    for (int i = 0; i < 100; ++i) p[i] = static_cast<unsigned char>(i + 1);
    EXPECT_EQ(MemoryManager::GetSize(p), 100u);

    EXPECT_EQ(MEM_REALLOC(p, 50), p);
    EXPECT_EQ(MEM_REALLOC(p, 0), p);  // size 0 on a live block frees nothing
    EXPECT_EQ(MemoryManager::GetSize(p), 100u);

    const Counters before = Counters::Now();
    auto* q = static_cast<unsigned char*>(MEM_REALLOC(p, 200));
    // p is dead after the move, so a caller must go on with the returned pointer.
    ASSERT_NE(q, p);
    EXPECT_EQ(MemoryManager::GetSize(q), 200u);
    EXPECT_FALSE(MemoryManager::IsTracked(p));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(q[i], i + 1) << i;
    for (int i = 100; i < 200; ++i) ASSERT_EQ(q[i], 0) << i;
    // 200 - 100 = 100: only the growth is added. The block count stays level because one block
    // replaces another.
    EXPECT_EQ(Counters::Now().totals[0] - before.totals[0], 100);
    EXPECT_EQ(Counters::Now().blocks, before.blocks);
    MEM_FREE(q);
}

// Small blocks freed long enough ago are handed out again: whatever their
// last owner wrote, a cleared request reads zero, and every block carries
// the size asked for, not its size class.
TEST(MemoryManager, ReusedSmallBlocksAreClearedWhenAskedAndKeepTheirSize) {
    std::vector<unsigned char*> dirty;
    for (int i = 0; i < 64; ++i) {
        auto* p = static_cast<unsigned char*>(MEM_ALLOC(40, false));
        memset(p, 0xA5, 40);
        dirty.push_back(p);
    }
    for (unsigned char* p : dirty) MEM_FREE(p);
    // Enough other releases to push them out of the double-release window.
    for (int i = 0; i < 600; ++i) MEM_FREE(MEM_ALLOC(200, false));
    for (int i = 0; i < 64; ++i) {
        // Asks for 33 bytes where 40 were released, so a reused block that kept its former size
        // would report the wrong value, and one left uncleared would still show 0xA5.
        auto* p = static_cast<unsigned char*>(MEM_ALLOC(33, true));
        EXPECT_EQ(MemoryManager::GetSize(p), 33u);
        for (int k = 0; k < 33; ++k) ASSERT_EQ(p[k], 0) << i << " " << k;
        // Overwrites a pointer already released above, so the final loop frees the new blocks and
        // not the old ones a second time.
        dirty[static_cast<size_t>(i)] = p;
    }
    for (unsigned char* p : dirty) MEM_FREE(p);

    // Growth within the block's size class keeps the bytes and clears the
    // new ones, wherever the block ends up.
    auto* p = static_cast<unsigned char*>(MEM_ALLOC(20, false));
    memset(p, 0x5A, 20);
    auto* q = static_cast<unsigned char*>(MEM_REALLOC(p, 30));
    EXPECT_EQ(MemoryManager::GetSize(q), 30u);
    for (int k = 0; k < 20; ++k) ASSERT_EQ(q[k], 0x5A) << k;
    for (int k = 20; k < 30; ++k) ASSERT_EQ(q[k], 0) << k;
    MEM_FREE(q);
}

TEST(MemoryManager, LargeBlocksGrowKeepingTheirBytesAndClearingTheRest) {
    constexpr size_t kFirst = 100000, kGrown = 3000000;
    auto* p = static_cast<unsigned char*>(MEM_ALLOC(kFirst, false));
    // The pattern is cut to a byte, e.g. 253 at i = 36 and 4 at i = 37. It repeats only every 256
    // bytes, so a copy that is off by a few bytes would be noticed.
    for (size_t i = 0; i < kFirst; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
    const Counters before = Counters::Now();
    auto* q = static_cast<unsigned char*>(MEM_REALLOC(p, kGrown));
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(MemoryManager::IsTracked(q));
    EXPECT_EQ(MemoryManager::GetSize(q), kGrown);
    for (size_t i = 0; i < kFirst; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 1)) << i;
    for (size_t i = kFirst; i < kGrown; ++i) ASSERT_EQ(q[i], 0) << i;
    EXPECT_EQ(Counters::Now().totals[0] - before.totals[0], int64_t(kGrown - kFirst));
    EXPECT_EQ(Counters::Now().blocks, before.blocks);
    MEM_FREE(q);
    EXPECT_FALSE(MemoryManager::IsTracked(q));
}

// Grow is ReAlloc without the clearing: on each of its paths (within the
// size class, moved to a larger class, a pooled or larger block grown by
// the C library) the old bytes and the counters are ReAlloc's.
TEST(MemoryManager, GrowKeepsTheBytesAndCountsLikeReAlloc) {
    struct Case {
        size_t from, to;
    };
    for (const Case c : {Case{20, 30}, Case{100, 200}, Case{200, 1000}, Case{1000, 5000}, Case{100000, 3000000}}) {
        // Adds the target size to failure messages, since all five cases run through the same
        // assertions.
        SCOPED_TRACE(c.to);
        auto* p = static_cast<unsigned char*>(MEM_ALLOC(c.from, false));
        for (size_t i = 0; i < c.from; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
        const Counters before = Counters::Now();
        EXPECT_EQ(MemoryManager::Grow(p, c.from / 2, __FILE__, __LINE__), p);  // grows only
        // The content of the new bytes is not promised here, so only the first c.from bytes are
        // compared.
        auto* q = static_cast<unsigned char*>(MemoryManager::Grow(p, c.to, __FILE__, __LINE__));
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(MemoryManager::IsTracked(q));
        EXPECT_EQ(MemoryManager::GetSize(q), c.to);
        for (size_t i = 0; i < c.from; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 1)) << i;
        memset(q + c.from, 0xEE, c.to - c.from);  // the new bytes are the caller's to write
        EXPECT_EQ(Counters::Now().totals[0] - before.totals[0], int64_t(c.to - c.from));
        EXPECT_EQ(Counters::Now().blocks, before.blocks);
        MEM_FREE(q);
    }
    // With null there is nothing to grow, so the call acts as a plain allocation of 48 bytes.
    auto* fresh = static_cast<unsigned char*>(MemoryManager::Grow(nullptr, 48, __FILE__, __LINE__));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(MemoryManager::GetSize(fresh), 48u);
    MEM_FREE(fresh);
}

TEST(MemoryManager, ReAllocOfNullAllocatesClearedAndSetLengthStoresInHolder) {
    EXPECT_EQ(MEM_REALLOC(nullptr, 0), nullptr);
    int32_t* items = nullptr;
    // The macro takes the holder's address and stores the new pointer there. EXPECT_EQ binds items
    // by reference, so the comparison sees its value after the call.
    EXPECT_EQ(MEM_SETLENGTH(&items, 8 * sizeof(int32_t)), items);
    ASSERT_NE(items, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(items[i], 0);
    items[7] = 42;
    // Kept for the address comparison only; the block behind it is gone once the length change has
    // moved it.
    int32_t* old = items;
    MEM_SETLENGTH(&items, 16 * sizeof(int32_t));
    EXPECT_NE(items, old);
    EXPECT_EQ(items[7], 42);
    EXPECT_EQ(MemoryManager::GetSize(items), 64u);
    MEM_FREE(items);
}

// Under the sanitizer build a read in front of these blocks is reported, so
// this also shows that no header is read for them.
TEST(MemoryManager, ForeignBlocksGoToTheCLibraryUntouched) {
    const Counters start = Counters::Now();
    char* dup = strdup("not ours");
    void* raw = malloc(3);
    EXPECT_FALSE(MemoryManager::IsTracked(dup));
    EXPECT_EQ(MemoryManager::GetSize(raw), 0u);
    // MEM_FREE passes both pointers on to the C library, so the test must not call free on them as
    // well.
    MEM_FREE(dup);
    MEM_FREE(raw);
    EXPECT_EQ(Counters::Now(), start);
}

TEST(MemoryManager, RegistrySurvivesGrowthAndRandomOrderRelease) {
    const Counters start = Counters::Now();
    std::vector<void*> blocks;
    // Keeps 20000 blocks live at once. The sizes run from 1 to 61 and can be worked out again from
    // the index, e.g. block 61 has size 1.
    for (uint32_t i = 0; i < 20000; ++i) blocks.push_back(MEM_ALLOC(1 + i % 61, false));
    // Release every third, then the rest, so deletions land mid-cluster.
    for (size_t i = 0; i < blocks.size(); i += 3) MEM_FREE(blocks[i]);
    for (size_t i = 0; i < blocks.size(); ++i) {
        // These were released in the loop above; freeing them again would stop the process.
        if (i % 3 == 0) continue;
        ASSERT_TRUE(MemoryManager::IsTracked(blocks[i])) << i;
        ASSERT_EQ(MemoryManager::GetSize(blocks[i]), 1 + i % 61) << i;
        MEM_FREE(blocks[i]);
    }
    EXPECT_EQ(Counters::Now(), start);
}

TEST(MemoryManager, WorkerThreadsMayAllocateAlongsideTheMainThread) {
    const Counters start = Counters::Now();
    auto churn = [] {
        // Each thread has its own 16 slots, so no block passes between threads and only the heap's
        // state is shared. The slots start null, which MEM_FREE accepts.
        void* held[16] = {};
        for (int i = 0; i < 20000; ++i) {
            void*& slot = held[i % 16];
            MEM_FREE(slot);
            slot = MEM_ALLOC(16 + i % 48, (i & 1) != 0);
        }
        for (void* p : held) MEM_FREE(p);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(churn);
    for (auto& t : threads) t.join();
    // Compared only after the joins, when the counters have stopped moving.
    EXPECT_EQ(Counters::Now(), start);
}

TEST(MemoryManager, PrintTotalWritesDecimalAndHexOfTheFirstTotal) {
    int32_t before = MemoryManager::TotalBytes(0);
    // Bring the total to 1234 when the process holds less; otherwise any
    // value shows the same format.
    int32_t target = before < 1234 ? 1234 : before + 0x1F0;
    // The request is at least 1 byte: 1234 - 1233 in the tightest case, otherwise 0x1F0 = 496.
    void* p = MEM_ALLOC(static_cast<size_t>(target - before), false);
    char expected[96];
    snprintf(expected, sizeof expected, "Total memory used = %d(0x%08x) bytes\n", target,
             static_cast<uint32_t>(target));
    if (target == 1234) {
        ASSERT_STREQ(expected, "Total memory used = 1234(0x000004d2) bytes\n");
    }

    g_console.clear();
    Console_SetStdoutHook(Capture);
    // Has to run while p is live, since the expected text counts p's bytes.
    MemoryManager::PrintTotal();
    MEM_FREE(p);
    EXPECT_EQ(g_console, expected);
}

using MemoryManagerDeathTest = ::testing::Test;

TEST_F(MemoryManagerDeathTest, TwoGiBOrMoreTakesTheOutOfMemoryPath) {
    // EXPECT_EXIT runs its statement in a child process, so the exit with 255 does not end the
    // test run.
    EXPECT_EXIT(MEM_ALLOC(kTwoGiB, false), ::testing::ExitedWithCode(255), kOutOfMemoryText);
    // Adding a header to SIZE_MAX would wrap round to a small number, so this size has to be
    // refused before such a sum is used.
    EXPECT_EXIT(MEM_ALLOC(SIZE_MAX, true), ::testing::ExitedWithCode(255), kOutOfMemoryText);
    void* p = MEM_ALLOC(8, false);
    EXPECT_EXIT(MEM_REALLOC(p, kTwoGiB + 8), ::testing::ExitedWithCode(255), kOutOfMemoryText);
    // The failed growth took place in the child process, so here p is still a live block.
    MEM_FREE(p);
}

TEST_F(MemoryManagerDeathTest, StartupInstallsTheHandlerForFailedObjectCreation) {
    MemoryManager::Startup();
    std::new_handler handler = std::get_new_handler();
    ASSERT_EQ(handler, &OutOfMemoryHandler);
    // Called directly instead of provoking a failed new. It has to exit, because operator new
    // tries again whenever its handler returns.
    EXPECT_EXIT(handler(), ::testing::ExitedWithCode(255), kOutOfMemoryText);
}

TEST_F(MemoryManagerDeathTest, SecondReleaseOfABlockIsCaught) {
    void* p = MEM_ALLOC(32, false);
    MEM_FREE(p);
    // The first release happened in the parent; the child inherits that state and stops at the
    // second.
    EXPECT_DEATH(MEM_FREE(p), "released twice");
}

TEST_F(MemoryManagerDeathTest, ReAllocOfAForeignPointerStops) {
    char* dup = strdup("foreign");
    EXPECT_DEATH(MEM_REALLOC(dup, 64), "did not allocate");
    // The parent still owns dup, which came from the C library and so goes back through free.
    free(dup);
}
