// The achievement queue: its file format, loading across a restart, a cut
// last record, the bound on its length and the state machine's timing.
#include "services/AchievementCache.h"

#include "base/Paths.h"
#include "services/Services_State.h"
#include "support/TestBase.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// The hooks below are lambdas without captures, so they need a global to write to. Each post
// becomes one string of kind, name and value, such as "1 first 5".
std::vector<std::string> g_posts;

// Every test gets a scratch save folder and recording post hooks. The hooks only note a post; its
// verdict comes from the test through AchievementCache_SetState, which lets the state machine be
// stepped tick by tick.
class AchievementQueue : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("qm_ach_" + std::to_string(getpid()));
        fs::create_directories(root);
        Test_RestartBaseIn("", root.c_str());
        // The list outlives the fixture object, so posts of the previous test have to go before
        // this one counts its own.
        g_posts.clear();
        // The posts are recorded in place of this platform's service.
        ServicesHooks hooks = Services_State.hooks;
        // True accepts the post but settles nothing: the entry stays queued until a verdict is
        // set.
        hooks.postInt = [](int32_t kind, const char* name, int32_t value) {
            g_posts.push_back(std::to_string(kind) + " " + name + " " + std::to_string(value));
            return true;
        };
        // std::to_string prints a float with six decimals, so 0.25 is recorded as "0.250000".
        hooks.postFloat = [](int32_t kind, const char* name, float value) {
            g_posts.push_back(std::to_string(kind) + " " + name + " " + std::to_string(value));
            return true;
        };
        Test_RestartServices(hooks);
    }
    void TearDown() override { fs::remove_all(root); }
    // Opens the file anew on each call, so it sees the latest write. A file that does not exist
    // reads as an empty string.
    std::string FileBytes() const {
        std::ifstream in(root / "playerachievementcache.dat", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void Available() { Services_State.achievements.available = true; }
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const AchievementCacheEntry& e : Services_State.achievementQueue.entries) names.push_back(e.name);
        return names;
    }
    fs::path root;
};

// The queue stores a value as a 32-bit word whatever its kind, so a float is added as its bit
// pattern: 0.5f becomes 0x3F000000.
uint32_t FloatBits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

TEST_F(AchievementQueue, RecordsAreWrittenAfterEveryAddAndReadBackAfterARestart) {
    AchievementCache_Add(1, "hello", 5);
    // A record is a 4-byte kind, the name with its closing zero and a 4-byte value, low byte
    // first: 4 + 6 + 4 = 14. The length is passed because the literal contains zeros.
    EXPECT_EQ(FileBytes(), std::string("\x01\0\0\0hello\0\x05\0\0\0", 14));
    AchievementCache_Add(2, "a", FloatBits(0.5f));
    // The second record takes 4 + 2 + 4 = 10 bytes after the first 14, so its value starts at
    // offset 20.
    EXPECT_EQ(FileBytes().size(), 24u);
    EXPECT_EQ(FileBytes().substr(20), std::string("\0\0\0\x3f", 4)) << "the 32-bit float 0.5";
    // An empty name and a value with all bits set are the extremes the format must carry through
    // the file.
    AchievementCache_Add(4, "", 0xFFFFFFFFu);

    // Emptying the queue in memory stands in for the restart. The file has to survive it, as the
    // load that follows gets all three records back from there.
    AchievementCache_Clear();
    EXPECT_TRUE(Services_State.achievementQueue.entries.empty());
    AchievementCache_Load();
    const std::vector<AchievementCacheEntry> back = Services_State.achievementQueue.entries;
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].name, "hello");
    EXPECT_EQ(back[1].value, FloatBits(0.5f));
    EXPECT_EQ(back[2].kind, 4);
    EXPECT_EQ(back[2].value, 0xFFFFFFFFu);

    // No player id: nothing is read or written.
    Services_State.achievements.playerId = "";
    // Three entries are still in memory here, so this also shows that a load without an id leaves
    // the queue empty rather than as it was.
    AchievementCache_Load();
    EXPECT_TRUE(Services_State.achievementQueue.entries.empty());
}

TEST_F(AchievementQueue, ACutLastRecordIsDropped) {
    const std::string whole("\x01\0\0\0ab\0\x07\0\0\0", 11);
    // The cuts fall inside the kind, inside the name before its zero, and after two of the four
    // value bytes. The inputs are 13, 17 and 20 bytes long, and each has one whole record of 11.
    const std::string cuts[] = {whole + std::string("\x02\0", 2), whole + std::string("\x02\0\0\0cd", 6),
                                whole + std::string("\x02\0\0\0cd\0\x01\x02", 9)};
    for (const std::string& bytes : cuts) {
        const auto parsed = AchievementCache_Parse(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                   static_cast<uint32_t>(bytes.size()));
        ASSERT_EQ(parsed.size(), 1u) << bytes.size();
        EXPECT_EQ(parsed[0].name, "ab");
        EXPECT_EQ(parsed[0].value, 7u);
    }
}

TEST_F(AchievementQueue, HoldsAtMost2049Entries) {
    Services_State.achievements.playerId = "";  // no file for this one
    // 2100 adds are 51 more than fit.
    for (int32_t i = 0; i < 2100; ++i) AchievementCache_Add(1, "x", static_cast<uint32_t>(i));
    EXPECT_EQ(Services_State.achievementQueue.entries.size(), 2049u);
}

TEST_F(AchievementQueue, TheStateMachinePostsDropsAndRequeues) {
    AchievementCache_Add(1, "first", 5);
    AchievementCache_Add(2, "second", FloatBits(0.25f));
    // The service is not available yet, so this tick must leave both entries alone.
    AchievementCache_Tick();
    EXPECT_TRUE(g_posts.empty()) << "nothing runs without a service";
    Available();

    AchievementCache_Tick();
    ASSERT_EQ(g_posts, std::vector<std::string>{"1 first 5"});
    AchievementCache_Tick();
    EXPECT_EQ(g_posts.size(), 1u) << "waiting for the verdict";
    AchievementCache_SetState(ACH_FAILED);
    AchievementCache_Tick();
    EXPECT_EQ(Names(), (std::vector<std::string>{"second", "first"})) << "a failed post goes behind the others";
    EXPECT_EQ(FileBytes().substr(4, 6), std::string("second", 6));
    // After a failure the machine waits: 601 ticks bring it back to idle without a post, and the
    // tick after them posts the new head.
    for (int32_t i = 0; i < 601; ++i) AchievementCache_Tick();
    EXPECT_EQ(Services_State.achievementQueue.state, ACH_IDLE);
    EXPECT_EQ(g_posts.size(), 1u);
    AchievementCache_Tick();
    ASSERT_EQ(g_posts.size(), 2u);
    EXPECT_EQ(g_posts[1], "2 second 0.250000");
    // A success removes the head for good, leaving the entry that failed earlier.
    AchievementCache_SetState(ACH_POSTED);
    AchievementCache_Tick();
    EXPECT_EQ(Names(), std::vector<std::string>{"first"});
}

TEST_F(AchievementQueue, AnUnknownKindIsDroppedAndTheNextWaits) {
    Available();
    AchievementCache_Add(7, "odd", 0);
    AchievementCache_Add(1, "next", 1);
    AchievementCache_Tick();
    EXPECT_EQ(Names(), std::vector<std::string>{"next"});
    int32_t ticks = 0;
    // The limit of 1000 ends the loop should the second entry never be posted.
    while (g_posts.empty() && ticks < 1000) {
        AchievementCache_Tick();
        ++ticks;
    }
    // Dropping an entry costs the same wait as a failure: 601 ticks to idle and one more to post.
    EXPECT_EQ(ticks, 602);
}

}  // namespace
