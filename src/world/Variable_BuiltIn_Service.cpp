// The six read-only platform variables registered last: the answers of a
// desktop program (platform 0, no device, no browser) and the size of the
// back buffer the graphics device records.
#include "world/Variable_BuiltIn.h"

#include "graphics/Graphics_View.h"
#include "host/os/HostOs.h"
#include "script/Variable_Main.h"
#include "world/Variable_BuiltIn_Rules.h"

#include <cstdlib>

namespace {

using I = CGameInstance;

constexpr int32_t kOsDesktop = 0;  // the value of os_windows and os_win32
constexpr int32_t kNoDevice = -1;
constexpr int32_t kNotABrowser = -1;

// major x 65536 + minor of the running system's version; -1 when unknown.
int32_t OsVersion() {
    char release[256];
    if (!HostOs_GetSystemRelease(release, sizeof release)) return -1;
    char* end = nullptr;
    const int64_t major = strtoll(release, &end, 10);
    if (end == release || *end != '.' || major < 0 || major > 32767) return -1;
    const char* minorText = end + 1;
    const int64_t minor = strtoll(minorText, &end, 10);
    if (end == minorText || minor < 0 || minor > 65535) return -1;
    return static_cast<int32_t>(major * 65536 + minor);
}

void BackBuffer(int32_t* width, int32_t* height) { Graphics::BackBufferSize(width, height); }

bool GV_OsType(I*, int32_t, CValue* r) { return BuiltIn_Real(r, kOsDesktop); }
bool GV_OsDevice(I*, int32_t, CValue* r) { return BuiltIn_Real(r, kNoDevice); }
bool GV_OsVersion(I*, int32_t, CValue* r) { return BuiltIn_Real(r, OsVersion()); }
bool GV_OsBrowser(I*, int32_t, CValue* r) { return BuiltIn_Real(r, kNotABrowser); }
bool GV_BrowserWidth(I*, int32_t, CValue* r) {
    int32_t w, h;
    BackBuffer(&w, &h);
    return BuiltIn_Real(r, w);
}
bool GV_BrowserHeight(I*, int32_t, CValue* r) {
    int32_t w, h;
    BackBuffer(&w, &h);
    return BuiltIn_Real(r, h);
}

}  // namespace

void Nimb_Functions_InitVariables() {
    Variable_BuiltIn_Add("os_type", GV_OsType, nullptr);
    Variable_BuiltIn_Add("os_device", GV_OsDevice, nullptr);
    Variable_BuiltIn_Add("os_version", GV_OsVersion, nullptr);
    Variable_BuiltIn_Add("os_browser", GV_OsBrowser, nullptr);
    Variable_BuiltIn_Add("browser_width", GV_BrowserWidth, nullptr);
    Variable_BuiltIn_Add("browser_height", GV_BrowserHeight, nullptr);
}
