// Cloud files, file sharing, workshop publishing (one at a time, from files
// already in the cloud) and screenshots. Only called while the layer is up.
#include "services/Steam.h"

#include "base/Console.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "host/steam/HostSteam.h"
#include "services/Steam_Callback.h"
#include "services/Steam_Internal.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

IHostSteam* Api() { return Steam_Api(); }

SteamCloudState& Cloud() { return Services_State.steamCloud; }

}  // namespace

// ---- publishing ----

class RemoteStorageCallbacks {
public:
    // Answer to the publish request. The flag is cleared on success and failure alike, so the next
    // publish is accepted.
    void OnPublishFileResult(const SteamRemoteResult* record, bool ioFailure) {
        if (record->result == 1 && !ioFailure) DebugConsole->Output("workshop publish success\n");
        else DebugConsole->Failure("Error publishing to workshop - error code %d\n", record->result);
        Cloud().publishing = false;
    }
    // Holds one pending answer only, because Set cancels the previous one. The publishing flag
    // keeps a second publish from starting meanwhile.
    CCallResult<RemoteStorageCallbacks, SteamRemoteResult> publish{kSteamCbPublishFile};
};

namespace {

// Runs once the shares have succeeded, which is later than the script's call, so it works from the
// copies in the state record. An empty preview is passed as null, meaning none.
void PublishNow() {
    const char* preview = Cloud().preview.empty() ? nullptr : Cloud().preview.c_str();
    const uint64_t handle = Api()->PublishWorkshopFile(Cloud().file.c_str(), preview, Api()->GetAppID(),
                                                       Cloud().title.c_str(), Cloud().description.c_str());
    Cloud().storage->publish.Set(handle, Cloud().storage, &RemoteStorageCallbacks::OnPublishFileResult);
}

}  // namespace

// One share in flight; deletes itself once answered. A workshop share
// counts down the publish; a plain one only logs.
class CFileShareResultHandler {
public:
    // Each handler lists itself while it lives, so that SteamCloud_Stop can find and free those
    // never answered. The destructor takes it off the list again, whichever way it ends.
    explicit CFileShareResultHandler(bool forWorkshop) : m_workshop(forWorkshop) { Cloud().shares.push_back(this); }
    ~CFileShareResultHandler() { std::erase(Cloud().shares, this); }
    CFileShareResultHandler(const CFileShareResultHandler&) = delete;
    CFileShareResultHandler& operator=(const CFileShareResultHandler&) = delete;
    void Start(uint64_t handle) { m_result.Set(handle, this, &CFileShareResultHandler::OnFileShareResult); }
    void OnFileShareResult(const SteamRemoteResult* record, bool ioFailure) {
        // Copied because the member is gone after the delete. The record is not part of this
        // object and can still be read below.
        const bool workshop = m_workshop;
        delete this;
        if (ioFailure) DebugConsole->Failure("File share failed : IO Failure\n");
        else if (record->result == 1) DebugConsole->Output("File share success\n");
        else DebugConsole->Failure("File share failed with error: %d\n", record->result);
        if (workshop) OnWorkshopShare(record->result == 1 && !ioFailure);
    }

private:
    // Static, since the handler is already deleted when it runs. With a file and a preview the
    // count starts at 2: the first answer leaves 1 and returns, the second leaves 0 and decides. A
    // failure is only noted until the last answer is in, so a late answer cannot count down a
    // newer publish.
    static void OnWorkshopShare(bool ok) {
        if (!ok) Cloud().publishFailed = true;
        if (--Cloud().pendingShares > 0) return;
        if (Cloud().publishFailed) {
            Cloud().publishing = false;
            return;
        }
        PublishNow();
    }
    CCallResult<CFileShareResultHandler, SteamRemoteResult> m_result{kSteamCbFileShare};
    bool m_workshop;
};

namespace {

// Nobody keeps the returned handler: it frees itself when answered, or the stop frees it.
void Share(const char* name, bool forWorkshop) {
    auto* handler = new CFileShareResultHandler(forWorkshop);
    handler->Start(Api()->FileShare(name));
}

}  // namespace

// ---- screenshots ----

class ScreenshotCallbacks {
public:
    ScreenshotCallbacks() { m_callback.Register(this, &ScreenshotCallbacks::OnScreenshotRequested, kSteamCbScreenshotRequested); }
    // Stays set until Steam_IsScreenshotRequested reads it, so several requests before a read
    // count as one.
    void OnScreenshotRequested(const uint8_t*) { requested = true; }
    bool requested = false;

private:
    CCallback<ScreenshotCallbacks, uint8_t> m_callback;
};

namespace {

// The save area first, then the game folder; empty when neither has it.
std::string LocatePath(const char* name) {
    char path[2048];
    // Leaves the path empty when neither place has the file, which is what callers test for.
    path[0] = 0;
    if (LoadSave_ExistsInSaveArea(name)) LoadSave_SaveAreaPath(path, sizeof path, name);
    else if (LoadSave_ExistsInGameFolder(name)) LoadSave_GameFolderPath(path, sizeof path, name);
    return path;
}

}  // namespace

// Called from Steam_Init once the library is open, because the screenshot callback registers as it
// is constructed.
void SteamCloud_Start() {
    Cloud().storage = new RemoteStorageCallbacks;
    Cloud().publishing = Cloud().publishFailed = false;
    Cloud().pendingShares = 0;
    Cloud().file = Cloud().preview = Cloud().title = Cloud().description = std::string();
    Cloud().screenshots = new ScreenshotCallbacks;
    // Hooked last, so that a listener already exists when the first request arrives.
    Api()->HookScreenshots(true);
}

// The loop ends because each deleted handler removes itself from the list. Deleting them and the
// storage object also cancels answers still awaited, so this must run while the library is held.
// Freed shares do not count down the publish.
void SteamCloud_Stop() {
    while (!Cloud().shares.empty()) delete Cloud().shares.back();
    delete Cloud().storage;
    Cloud().storage = nullptr;
    Cloud().publishing = Cloud().publishFailed = false;
    Cloud().pendingShares = 0;
    Cloud().file = Cloud().preview = Cloud().title = Cloud().description = std::string();
    delete Cloud().screenshots;
    Cloud().screenshots = nullptr;
}

double Steam_IsCloudEnabledForApp() { return Api()->IsCloudEnabledForApp() ? 1 : 0; }
double Steam_IsCloudEnabledForAccount() { return Api()->IsCloudEnabledForAccount() ? 1 : 0; }
double Steam_FilePersisted(const char* name) { return Api()->FilePersisted(name) ? 1 : 0; }

double Steam_GetQuotaTotal() {
    int32_t total = 0, available = 0;
    Api()->GetQuota(&total, &available);
    return total;
}

double Steam_GetQuotaFree() {
    int32_t total = 0, available = 0;
    Api()->GetQuota(&total, &available);
    return available;
}

double Steam_FileWrite(const char* name, const char* data, int32_t size) {
    // The result is ignored, as a name written for the first time has nothing to forget.
    Api()->FileForget(name);
    if (!Api()->FileWrite(name, data, size)) return 0;
    Api()->SetSyncPlatforms(name, -1);
    return 1;
}

double Steam_FileWriteFile(const char* cloudName, const char* localName) {
    const std::string path = LocatePath(localName);
    if (path.empty()) {
        DebugConsole->Failure("Failed to find local file %s\n", localName);
        return 0;
    }
    uint32_t size = 0;
    void* bytes = LoadSave_ReadFile(path.c_str(), &size);
    if (!bytes) {
        DebugConsole->Failure("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return 0;
    }
    // The result is kept in a variable because the buffer belongs to this function and must be
    // freed whether or not the write succeeded.
    const double result = Steam_FileWrite(cloudName, static_cast<const char*>(bytes), static_cast<int32_t>(size));
    MEM_FREE(bytes);
    return result;
}

// A missing file is logged, but an empty one returns "" silently. A short read also gives "": if
// 10 bytes are expected and 6 arrive, none are returned. Text is cut at its first zero byte, so 8
// bytes holding "save", a zero and "xyz" come back as the 4 of "save".
std::string Steam_FileRead(const char* name) {
    if (!Api()->FileExists(name)) {
        DebugConsole->Failure("File read failed: file does not exist\n");
        return "";
    }
    const int32_t size = Api()->GetFileSize(name);
    if (size <= 0) return "";
    std::string bytes(static_cast<size_t>(size), '\0');
    if (Api()->FileRead(name, bytes.data(), size) != size) return "";
    // A script string ends at its first zero byte.
    bytes.resize(strnlen(bytes.c_str(), bytes.size()));
    return bytes;
}

double Steam_FileDelete(const char* name) { return Api()->FileDelete(name) ? 1 : 0; }
double Steam_FileExists(const char* name) { return Api()->FileExists(name) ? 1 : 0; }
double Steam_FileSize(const char* name) { return Api()->GetFileSize(name); }

// A result of 1 means the upload was started, not that it succeeded. The outcome comes later
// through the handler and is only logged.
double Steam_FileShare(const char* name) {
    if (!Api()->BLoggedOn()) {
        DebugConsole->Failure("File share failed: must be logged on\n");
        return 0;
    }
    if (!Api()->FileExists(name)) {
        DebugConsole->Failure("File share failed: \"%s\" does not exist, must write first\n", name);
        return 0;
    }
    DebugConsole->Output("Uploading %s to cloud...\n", name);
    Share(name, false);
    return 1;
}

// Shares the file and the optional preview, then publishes when both answers are in. All checks
// come before the first state change, so a refused call leaves the record as it was.
double Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description) {
    if (Cloud().publishing) {
        DebugConsole->Failure("Workshop publish already in progress...\n");
        return 0;
    }
    const bool hasPreview = preview && preview[0];
    // Null stands for no preview and is skipped, so only the names in use must exist in the cloud.
    for (const char* name : {file, hasPreview ? preview : nullptr}) {
        if (name && !Api()->FileExists(name)) {
            DebugConsole->Failure("Write file \"%s\" to remote storage first\n", name);
            return 0;
        }
    }
    if (!Api()->BLoggedOn()) {
        DebugConsole->Failure("Workshop publish error - user must be logged on\n");
        return 0;
    }
    DebugConsole->Output("workshop publish - uploading to cloud...\n");
    Cloud().publishing = true;
    Cloud().publishFailed = false;
    // The count and the texts are set before the first Share, because the answers rely on them.
    // The texts are copied since the caller's pointers need not last until then.
    Cloud().pendingShares = hasPreview ? 2 : 1;
    Cloud().file = file;
    Cloud().preview = hasPreview ? preview : "";
    Cloud().title = title ? title : "";
    Cloud().description = description ? description : "";
    Share(file, true);
    if (hasPreview) Share(preview, true);
    return 1;
}

// Reading clears the request, so each is reported once. Before the start and after the stop there
// is no callback object and the answer is 0.
double Steam_IsScreenshotRequested() {
    if (!Cloud().screenshots || !Cloud().screenshots->requested) return 0;
    Cloud().screenshots->requested = false;
    return 1;
}

// Returns -1 when the file is in neither place, otherwise the library's own result. Width and
// height are passed on unchanged.
double Steam_SendScreenshot(const char* file, int32_t width, int32_t height) {
    const std::string path = LocatePath(file);
    if (path.empty()) {
        DebugConsole->Failure("steam_send_screenshot: failed to find file %s\n", file);
        return -1;
    }
    return Api()->AddScreenshotToLibrary(path.c_str(), width, height);
}
