// A stand-in client library with the entry points the Steam layer binds by
// name. It keeps one registered callback and, on each RunCallbacks, hands
// it a record of one byte 1 through the callback object's first operation,
// as the library reads such objects. Built a second time without two of
// its entry points.
#include <cstdint>

namespace {

// How the library sees a callback object.
class CallbackView {
public:
    virtual void Run(const void* record, bool ioFailure, uint64_t handle) = 0;
    virtual void Run(const void* record) = 0;
    virtual int32_t GetCallbackSizeBytes() = 0;
    uint8_t flags;
    int32_t id;

protected:
    ~CallbackView() = default;
};

CallbackView* g_callback = nullptr;
int g_runs = 0;

}  // namespace

extern "C" {
__attribute__((visibility("default"))) bool SteamAPI_Init() { return true; }
__attribute__((visibility("default"))) void SteamAPI_RunCallbacks() {
    ++g_runs;
    const uint8_t record = 1;
    if (g_callback) g_callback->Run(&record, false, 0);
}
__attribute__((visibility("default"))) void SteamAPI_Shutdown() { g_callback = nullptr; }
__attribute__((visibility("default"))) void SteamAPI_RegisterCallback(CallbackView* callback, int32_t id) {
    callback->id = id;
    callback->flags |= 1;
    g_callback = callback;
}
__attribute__((visibility("default"))) void SteamAPI_UnregisterCallback(CallbackView* callback) {
    callback->flags &= static_cast<uint8_t>(~1u);
    if (g_callback == callback) g_callback = nullptr;
}
__attribute__((visibility("default"))) void SteamAPI_RegisterCallResult(CallbackView*, uint64_t) {}
__attribute__((visibility("default"))) void SteamAPI_UnregisterCallResult(CallbackView*, uint64_t) {}
__attribute__((visibility("default"))) void* SteamClient() { return nullptr; }
__attribute__((visibility("default"))) void* SteamUser() { return nullptr; }
__attribute__((visibility("default"))) void* SteamFriends() { return nullptr; }
__attribute__((visibility("default"))) void* SteamUtils() { return nullptr; }
__attribute__((visibility("default"))) void* SteamRemoteStorage() { return nullptr; }
#ifndef QM_FAKE_STEAM_INCOMPLETE
__attribute__((visibility("default"))) void* SteamScreenshots() { return nullptr; }
__attribute__((visibility("default"))) void* SteamUserStats() { return nullptr; }
#endif
}
