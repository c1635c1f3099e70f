// The callback and call-result objects through which every asynchronous
// Steam answer reaches its owner. A callback listens to one record kind for
// as long as it lives; a call result waits for the answer to one call.
#pragma once

#include "host/steam/HostSteam.h"
#include "services/Steam.h"

template <class Owner, class Record>
class CCallback final : public CHostSteamCallback {
public:
    using Handler = void (Owner::*)(const Record*);
    CCallback() = default;
    ~CCallback() {
        if ((flags & 1) && Steam_Api()) Steam_Api()->UnregisterCallback(this);
    }
    CCallback(const CCallback&) = delete;
    CCallback& operator=(const CCallback&) = delete;

    void Register(Owner* owner, Handler handler, int32_t callbackId) {
        IHostSteam* api = Steam_Api();
        if ((flags & 1) && api) api->UnregisterCallback(this);
        m_owner = owner;
        m_handler = handler;
        if (api) api->RegisterCallback(this, callbackId);
    }
    void Run(const void* record, bool, uint64_t) override { (m_owner->*m_handler)(static_cast<const Record*>(record)); }
    void Run(const void* record) override { (m_owner->*m_handler)(static_cast<const Record*>(record)); }
    int32_t GetCallbackSizeBytes() override { return static_cast<int32_t>(sizeof(Record)); }

private:
    Owner* m_owner = nullptr;
    Handler m_handler = nullptr;
};

template <class Owner, class Record>
class CCallResult final : public CHostSteamCallback {
public:
    using Handler = void (Owner::*)(const Record*, bool ioFailure);
    explicit CCallResult(int32_t recordId) { id = recordId; }
    ~CCallResult() { Cancel(); }
    CCallResult(const CCallResult&) = delete;
    CCallResult& operator=(const CCallResult&) = delete;

    void Set(uint64_t handle, Owner* owner, Handler handler) {
        Cancel();
        m_handle = handle;
        m_owner = owner;
        m_handler = handler;
        if (handle != 0 && Steam_Api()) Steam_Api()->RegisterCallResult(this, handle);
    }
    void Cancel() {
        if (m_handle != 0 && Steam_Api()) Steam_Api()->UnregisterCallResult(this, m_handle);
        m_handle = 0;
    }
    bool Pending() const { return m_handle != 0; }
    // The handler may delete the owner and this object with it: nothing is
    // touched after it.
    void Run(const void* record, bool ioFailure, uint64_t handle) override {
        if (handle != m_handle) return;
        m_handle = 0;
        (m_owner->*m_handler)(static_cast<const Record*>(record), ioFailure);
    }
    void Run(const void* record) override {
        m_handle = 0;
        (m_owner->*m_handler)(static_cast<const Record*>(record), false);
    }
    int32_t GetCallbackSizeBytes() override { return static_cast<int32_t>(sizeof(Record)); }

private:
    uint64_t m_handle = 0;
    Owner* m_owner = nullptr;
    Handler m_handler = nullptr;
};
