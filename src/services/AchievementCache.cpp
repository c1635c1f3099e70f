/*
 * Moves queued posts through a small state machine that AchievementCache_Tick advances. An idle
 * tick passes the head entry to a post hook and then waits until AchievementCache_SetState reports
 * the outcome; success drops the head, failure sends it to the back and starts a countdown.
 * Adding, dropping and moving entries each rewrite the file, which AchievementCache_Load parses
 * and queues again. The file name is built from the player id, so without one nothing is read or
 * written.
 */
#include "services/AchievementCache.h"

#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/Mutex.h"
#include "services/Services_State.h"

#include <cstring>
#include <utility>


namespace {

// Compared before the entry is appended, so the queue can reach 2049 entries: one more is taken at
// 2048, none at 2049.
constexpr int32_t kMaxCountBeforeAdd = 2048;
const char* const kFileSuffix = "achievementcache.dat";

AchievementQueueState& Queue() { return Services_State.achievementQueue; }
struct Locked {
    Locked() { Queue().lock.Lock(); }
    ~Locked() { Queue().lock.Unlock(); }
};

// Lowest byte first whatever the machine's own order, so 0x01020304 is stored as 04 03 02 01.
void PutLE32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

std::string FileName() { return Services_State.achievements.playerId + kFileSuffix; }

// Saves at once, so that a finished entry is not posted again after a restart.
void DropHead() {
    if (!Queue().entries.empty()) Queue().entries.erase(Queue().entries.begin());
    Queue().hasCurrent = false;
    AchievementCache_Save();
}

}  // namespace

// A record is the kind (4 bytes), the name, a zero byte and the value (4 bytes): a name of 3
// characters makes 12 bytes. AchievementCache_Parse depends on this layout.
std::vector<uint8_t> AchievementCache_Serialise() {
    std::vector<uint8_t> out;
    for (const AchievementCacheEntry& e : Queue().entries) {
        PutLE32(&out, static_cast<uint32_t>(e.kind));
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.push_back(0);
        PutLE32(&out, e.value);
    }
    return out;
}

std::vector<AchievementCacheEntry> AchievementCache_Parse(const uint8_t* bytes, uint32_t length) {
    std::vector<AchievementCacheEntry> out;
    uint32_t at = 0;
    while (at < length) {
        if (length - at < 4) break;
        AchievementCacheEntry e;
        e.kind = static_cast<int32_t>(GetLE32(bytes + at));
        const uint8_t* name = bytes + at + 4;
        // The search is limited to the bytes left, so a name without its zero byte ends the parse
        // instead of being read past the buffer.
        const void* end = memchr(name, 0, length - at - 4);
        if (!end) break;  // the name runs past the file
        const uint32_t n = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - name);
        if (length - at - 4 - n - 1 < 4) break;  // the value is cut short
        e.name.assign(reinterpret_cast<const char*>(name), n);
        e.value = GetLE32(name + n + 1);
        out.push_back(std::move(e));
        // The 9 is 4 bytes of kind, 1 zero byte and 4 bytes of value.
        at += 9 + n;
    }
    return out;
}

void AchievementCache_Add(int32_t kind, const char* name, uint32_t value) {
    if (static_cast<int32_t>(Queue().entries.size()) > kMaxCountBeforeAdd) return;
    Queue().entries.push_back({kind, name ? name : "", value});
    // Set before the save, which clears it. With no player id the save returns early and the mark
    // stays for AchievementCache_SaveUnsaved.
    Queue().changed = true;
    AchievementCache_Save();
}

void AchievementCache_Clear() {
    Locked lock;
    Queue() = AchievementQueueState{};
}

void AchievementCache_Load() {
    AchievementCache_Clear();
    if (Services_State.achievements.playerId.empty()) return;
    uint32_t size = 0;
    void* bytes = LoadSave_ReadFromSaveArea(FileName().c_str(), &size);
    if (!bytes) return;
    // The whole file is already in memory here, which matters because each add rewrites that same
    // file.
    for (const AchievementCacheEntry& e : AchievementCache_Parse(static_cast<const uint8_t*>(bytes), size))
        AchievementCache_Add(e.kind, e.name.c_str(), e.value);
    MEM_FREE(bytes);
}

void AchievementCache_Save() {
    // Without a player the queue stays unsaved until one is known.
    if (Services_State.achievements.playerId.empty()) return;
    const std::vector<uint8_t> bytes = AchievementCache_Serialise();
    // Written whole to a new file that then replaces the old one.
    LoadSave_WriteToSaveArea(FileName().c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
    Queue().changed = false;
}

void AchievementCache_SaveUnsaved() {
    if (Queue().changed) AchievementCache_Save();
}

void AchievementCache_SetState(int32_t state) {
    Locked lock;
    Queue().state = state;
}

void AchievementCache_Tick() {
    if (!Services_State.achievements.available || Queue().entries.empty()) return;
    Locked lock;
    switch (Queue().state) {
    case ACH_IDLE: {
        if (Queue().entries.empty()) break;
        const AchievementCacheEntry head = Queue().entries.front();
        Queue().hasCurrent = true;
        // Set before the hook is called, so that this line cannot overwrite an outcome reported
        // for the post.
        Queue().state = ACH_POSTED_WAITING;
        if (head.kind == 1 || head.kind == 4) {
            Services_State.hooks.postInt(head.kind, head.name.c_str(), static_cast<int32_t>(head.value));
        } else if (head.kind == 2 || head.kind == 3) {
            // The value holds the float's bits and not a number to convert: 0x3F800000 is posted
            // as 1.0.
            float f;
            memcpy(&f, &head.value, sizeof f);
            Services_State.hooks.postFloat(head.kind, head.name.c_str(), f);
        } else {
            // No hook takes this kind, so the entry is dropped; kept at the head, it would block
            // those behind it.
            DropHead();
            Queue().wait = kAchievementCacheWait;
            Queue().state = ACH_WAITING;
        }
        break;
    }
    case ACH_POSTED_WAITING:
        break;
    case ACH_POSTED:
        DropHead();
        Queue().state = ACH_IDLE;
        break;
    case ACH_FAILED:
        Queue().wait = kAchievementCacheWait;
        Queue().state = ACH_WAITING;
        // Moving the failed entry back lets the others have a turn: A, B, C becomes B, C, A.
        if (Queue().hasCurrent && !Queue().entries.empty()) {
            AchievementCacheEntry head = std::move(Queue().entries.front());
            Queue().entries.erase(Queue().entries.begin());
            Queue().entries.push_back(std::move(head));
        }
        Queue().hasCurrent = false;
        AchievementCache_Save();
        break;
    case ACH_WAITING:
        // From 600, 600 ticks count down to 0, the next one sets idle, and the one after that
        // posts.
        if (Queue().wait <= 0) Queue().state = ACH_IDLE;
        else --Queue().wait;
        break;
    default:
        break;
    }
}

