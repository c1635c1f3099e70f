// The "Nimb.." group. The result starts as the real 0; where a function
// checks its arguments, a wrong count or kind is reported (not fatal) and
// the starting result stands. No handler reads an argument it has not
// counted, whatever its registered count says.
#include "bindings/services/Function_Nimb.h"

#include "base/Console.h"
#include "base/Convert.h"
#include "data/DS_Index.h"
#include "base/Http.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "bindings/Bindings_State.h"
#include "base/Timing.h"
#include "script/Builtin_Args.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "script/Value.h"
#include "services/AchievementCache.h"
#include "bindings/services/Function_Digest.h"
#include "services/Nimb_Device.h"
#include "services/Nimb_Services.h"
#include "services/Service_Events.h"
#include "services/Services_State.h"
#include "shell/Graphics_ViewPort.h"
#include "shell/Graphics_Window.h"
#include "shell/IO_Main.h"
#include "shell/IO_VirtualKeys.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Handlers must stop reading arguments when this returns false, since the report itself does not
// end the call.
bool Count(int32_t argc, int32_t want) {
    if (argc == want) return true;
    Code_Error_Report("Illegal argument count", false);
    return false;
}

// The letters stand for the expected arguments in order, so "sr" asks for a string followed by a
// real. The length of the text thus fixes the count as well, and handlers that use this need no
// separate Count.
bool Check(int32_t argc, const CValue* args, const char* kinds) { return BuiltinArgs::CheckKinds(argc, args, kinds); }

// Handlers call this before their checks so that an early return still leaves a valid result.
void Zero(CValue* result) { CValue::SetReal(result, 0); }
// The text is duplicated because the result takes ownership of it. That lets callers pass
// literals, or a c_str() that is gone once the statement ends.
void GiveText(CValue* result, const char* text) { CValue::TakeText(result, String_Duplicate(text)); }
// In the default rounding mode nearbyint sends halves to the even neighbour, so 2.5 gives 2 and
// 3.5 gives 4. The caller must already know that argument k exists.
int32_t Round(const CValue* args, int32_t k) { return Convert_RealToInt32(std::nearbyint(args[k].real)); }
bool IsString(const CValue& v) { return v.Kind() == VALUE_STRING; }

// ---- virtual keys ----
// The input layer's table: a key's handle is its slot + 1.
QM_BUILTIN(F_VirtualKeyAdd) {
    Zero(result);
    if (!Check(argc, args, "rrrrr")) return;
    const int32_t slot = IO_FindFreeVirtualKey();
    SVirtualKey* key = IO_VirtualKey(slot);
    // With no slot to use, the result stays 0, which can't be mistaken for a handle because
    // handles start at 1.
    if (key == nullptr) return;
    // The reset that follows clears the whole entry, including the index. It is saved here and put
    // back afterwards, so a reused slot keeps its own index while nothing else survives from the
    // key that held it before.
    const uint16_t index = key->index;
    *key = SVirtualKey{};
    key->index = index;
    key->x = Convert_RealToInt32(args[0].real);
    key->y = Convert_RealToInt32(args[1].real);
    key->w = Convert_RealToInt32(args[2].real);
    key->h = Convert_RealToInt32(args[3].real);
    // The edges are summed as reals and converted once, so they can differ from x + w. With x and
    // w both 10.6 the sum 21.2 converts to 21, while adding the converted values would give 20 or
    // 22, depending on how each is rounded.
    key->right = Convert_RealToInt32(args[0].real + args[2].real);
    key->bottom = Convert_RealToInt32(args[1].real + args[3].real);
    key->key = Convert_RealToInt32(args[4].real);
    // Only the active flag is set, so a new key is not marked visible until F_VirtualKeyShow adds
    // that flag.
    key->flags = VIRTUAL_KEY_ACTIVE;
    // Slot 0 becomes handle 1, which leaves 0 free to mean failure. VirtualKeyHandle undoes the
    // shift.
    CValue::SetReal(result, slot + 1);
}
// The slot a handle names, or null after the report.
SVirtualKey* VirtualKeyHandle(int32_t argc, const CValue* args, int32_t* slot) {
    // Each failure reports once and returns null through the comma operator. The slot is written
    // only after the checks have passed, so callers may leave theirs uninitialised but must not
    // read it after a null.
    if (!Count(argc, 1)) return nullptr;
    if (args[0].Kind() != VALUE_REAL) return Code_Error_Report("Illegal argument", false), nullptr;
    const int32_t handle = Round(args, 0);
    // Valid handles run from 1 to kVirtualKeySlots inclusive, matching slots 0 to kVirtualKeySlots
    // - 1. The range test comes before the table lookup, so no slot outside the table is asked
    // for.
    if (handle < 1 || handle > kVirtualKeySlots) return Code_Error_Report("Illegal virtual key handle", false), nullptr;
    *slot = handle - 1;
    return IO_VirtualKey(*slot);
}
QM_BUILTIN(F_VirtualKeyDelete) {
    Zero(result);
    int32_t slot;
    // Deletion goes through the input layer by slot number, which is why VirtualKeyHandle gives
    // back the slot as well as the pointer.
    if (VirtualKeyHandle(argc, args, &slot)) IO_DeleteVirtualKey(slot);
}
QM_BUILTIN(F_VirtualKeyShow) {
    Zero(result);
    int32_t slot;
    // Other flags are kept, so showing a key does not change whether it is active. Showing it
    // twice has no further effect.
    if (SVirtualKey* key = VirtualKeyHandle(argc, args, &slot)) key->flags |= VIRTUAL_KEY_VISIBLE;
}
QM_BUILTIN(F_VirtualKeyHide) {
    Zero(result);
    int32_t slot;
    // The complement is computed as an int, so it is cast back to the 16-bit width before masking.
    // Just the visible bit is cleared and the key stays in its slot, ready to be shown again.
    if (SVirtualKey* key = VirtualKeyHandle(argc, args, &slot)) key->flags &= uint16_t(~VIRTUAL_KEY_VISIBLE);
}

// ---- achievement service ----
QM_BUILTIN(F_AchievementLoginLogout) {
    Zero(result);
    // The outcome of the count check is not needed: it is called for its report, and the answer is
    // 0 either way.
    Count(argc, 0);
}
QM_BUILTIN(F_AchievementAvailable) {
    Zero(result);
    // Nimb_Functions_Init sets this flag to false, so the answer is 0 unless something turns it on
    // afterwards.
    if (Count(argc, 0)) CValue::SetReal(result, Services_State.achievements.available ? 1 : 0);
}
// Posts wait in the achievement queue until the service takes them.
QM_BUILTIN(F_AchievementPost) {
    Zero(result);
    // The arguments are checked before availability, so a malformed call is reported even when the
    // service is absent. A well-formed one is then dropped quietly and nothing is queued.
    if (!Check(argc, args, "sr") || !Services_State.achievements.available) return;
    const float percent = Convert_RealToFloat(args[1].real);
    uint32_t bits;
    // The queue entry carries a 32-bit integer, so the percentage travels as the raw bits of a
    // float, not as a converted number: 50 becomes 0x42480000. Whoever takes the entry out must
    // copy the bits back into a float.
    memcpy(&bits, &percent, sizeof bits);
    AchievementCache_Add(2, args[0].text ? args[0].text : "", bits);
}
QM_BUILTIN(F_AchievementPostScore) {
    Zero(result);
    if (!Check(argc, args, "sr") || !Services_State.achievements.available) return;
    // A score is queued as a whole number under code 1, unlike the float bits under code 2 in
    // F_AchievementPost. A negative score keeps its two's complement bits, so -1 is stored as
    // 0xFFFFFFFF.
    AchievementCache_Add(1, args[0].text ? args[0].text : "", static_cast<uint32_t>(Convert_RealToInt32(args[1].real)));
}
// Neither the count nor the arguments are looked at, so this one handler can stand behind names
// registered with quite different counts. Names that must report a wrong count use F_CountedZero
// instead.
QM_BUILTIN(F_Nothing) { Zero(result); }

// ---- cloud saves ----
// No cloud service here starts a request: the id it would carry is given.
QM_BUILTIN(F_CloudFileSave) {
    Zero(result);
    if (!Count(argc, 2)) return;
    if (!IsString(args[0])) return Code_Error_Report("Illegal argument type", false);
    const char* name = args[0].text ? args[0].text : "";
    char path[2048];
    // The path stays empty when the name is found in neither place; the save area wins when both
    // have the file.
    path[0] = 0;
    if (LoadSave_ExistsInSaveArea(name)) LoadSave_SaveAreaPath(path, sizeof path, name);
    else if (LoadSave_ExistsInGameFolder(name)) LoadSave_GameFolderPath(path, sizeof path, name);
    uint32_t size = 0;
    // The contents are loaded just to learn whether the file can be read, and are released again
    // below. Without a path no read is tried, and the null leads to the same failure branch.
    void* bytes = path[0] ? LoadSave_ReadFile(path, &size) : nullptr;
    if (!bytes) {
        // The message shows the resolved path when there is one, otherwise the name as the script
        // gave it. This return comes before a request id is taken, so a failed save uses none up
        // and answers 0.
        DebugConsole->Failure("ERROR!!! :: Failed to open file: %s\n", path[0] ? path : name);
        return;
    }
    MEM_FREE(bytes);
    CValue::SetReal(result, Http_NextRequestId());
}
QM_BUILTIN(F_CloudStringSave) {
    Zero(result);
    if (!Count(argc, 2)) return;
    if (!IsString(args[0])) return Code_Error_Report("Illegal argument type", false);
    // The second argument is counted but its kind is not examined. Each accepted call takes a
    // fresh id.
    CValue::SetReal(result, Http_NextRequestId());
}
// No argument is read, so there is nothing to check and no need for a starting 0.
QM_BUILTIN(F_CloudSynchronise) { CValue::SetReal(result, Http_NextRequestId()); }

// ---- addresses ----
QM_BUILTIN(F_UrlOpen) {
    Zero(result);
    // This handler serves the plain, _ext and _full names, registered with one, two and three
    // arguments. It therefore asks for at least one instead of an exact count, and ignores those
    // after the address.
    if (argc < 1) return Code_Error_Report("Illegal argument count", false);
    if (!IsString(args[0])) return Code_Error_Report("Illegal argument type", false);
    Nimb_OpenURLShell(args[0].text);
}
QM_BUILTIN(F_UrlGetDomain) { GiveText(result, "localhost"); }

// ---- advertising and partner services ----
QM_BUILTIN(F_EnableAds) {
    Zero(result);
    // The check is made for its report alone; the call has no other effect and answers 0.
    Check(argc, args, "rrrrr");
}
QM_BUILTIN(F_AdsEnable) {
    Zero(result);
    Check(argc, args, "rrr");
}
// Slots 0 to 4 are accepted after rounding, so 4.4 passes as slot 4 while 4.6 becomes 5 and is
// reported. The result is not touched, and the caller must have checked the arguments first.
void AdsSlot(const CValue* args, int32_t k) {
    const int32_t slot = Round(args, k);
    if (slot < 0 || slot > 4) Code_Error_Report("Illegal advertising slot number", false);
}
QM_BUILTIN(F_AdsMove) {
    Zero(result);
    // The slot is the third argument; the first two are checked for kind but their values are not
    // used.
    if (Check(argc, args, "rrr")) AdsSlot(args, 2);
}
QM_BUILTIN(F_AdsSlot) {
    Zero(result);
    if (Check(argc, args, "r")) AdsSlot(args, 0);
}
QM_BUILTIN(F_AdsEvent) {
    Zero(result);
    Count(argc, 1);
}
QM_BUILTIN(F_LeaveRating) {
    Zero(result);
    Check(argc, args, "ssss");
}
QM_BUILTIN(F_CountZeroAnswer) {
    Zero(result);
    Count(argc, 0);
}
QM_BUILTIN(F_CountZeroMinusOne) {
    Zero(result);
    // The -1 is given only when the count is right, so a reported call answers 0 instead.
    if (Count(argc, 0)) CValue::SetReal(result, -1);
}

// ---- timer, configuration and display ----
QM_BUILTIN(F_GetTimer) {
    Zero(result);
    // Script numbers are doubles, which hold whole numbers exactly up to 2^53.
    if (Count(argc, 0)) CValue::SetReal(result, static_cast<double>(Timing_Time()));
}
QM_BUILTIN(F_GetConfig) {
    Zero(result);
    // A right count turns the result from a real into a text. After a wrong one it remains the
    // real 0, so the kind of the result depends on the check.
    if (Count(argc, 0)) GiveText(result, Nimb_GetConfig().c_str());
}
QM_BUILTIN(F_GetLanguage) {
    Zero(result);
    if (Count(argc, 0)) GiveText(result, Nimb_GetLanguage().c_str());
}
QM_BUILTIN(F_DpiX) { CValue::SetReal(result, Nimb_GetDpiX()); }
QM_BUILTIN(F_DpiY) { CValue::SetReal(result, Nimb_GetDpiY()); }
QM_BUILTIN(F_SetGuiSize) {
    Zero(result);
    // Both arguments are converted only once the count is known to be 2. The matching getters,
    // F_GuiWidth and F_GuiHeight, take no arguments and check none.
    if (Count(argc, 2)) Nimb_SetGuiSize(Convert_RealToInt32(args[0].real), Convert_RealToInt32(args[1].real));
}
QM_BUILTIN(F_GuiWidth) { CValue::SetReal(result, Nimb_GetGuiWidth()); }
QM_BUILTIN(F_GuiHeight) { CValue::SetReal(result, Nimb_GetGuiHeight()); }

// ---- openfeint-era achievement calls ----
template <int N>
QM_BUILTIN(F_CountedZero) {
    Zero(result);
    // The expected count is a template argument, so the tables can name a separate handler for
    // each count: F_CountedZero<3> reports a call with two arguments and accepts one with three.
    // The kinds are not examined.
    Count(argc, N);
}
QM_BUILTIN(F_MapLeaderboard) {
    Zero(result);
    // Two counts are accepted here, which is why Count, with its single exact value, is not used.
    if (argc != 2 && argc != 3) Code_Error_Report("Illegal argument count", false);
}
QM_BUILTIN(F_AcceptChallenge) {
    Zero(result);
    if (Count(argc, 0)) GiveText(result, "");
}

// ---- mouse devices, tilt ----
bool ButtonTest(int32_t button, int32_t device, bool (*test)(int32_t, int32_t)) {
    // The two special values cover buttons 1 to 3, and other values go to the test unchanged. What
    // "none" means depends on the test: with IO_ButtonPressed, button 0 is true when none of the
    // three counts as pressed, even if one is being held down.
    if (button == -1) return test(1, device) || test(2, device) || test(3, device);  // any
    if (button == 0) return !test(1, device) && !test(2, device) && !test(3, device);  // none
    return test(button, device);
}
template <int Which>
QM_BUILTIN(F_MouseCheck) {
    Zero(result);
    if (!Count(argc, 2)) return;
    // The order must match the numbers used in the tables: 0 for down, 1 for pressed, 2 for
    // released. Swapping two entries would silently swap the script functions.
    static bool (*const kTests[])(int32_t, int32_t) = {IO_ButtonDown, IO_ButtonPressed, IO_ButtonReleased};
    // Scripts pass the device first and the button second, while ButtonTest takes the button
    // first, so the two indices are crossed on purpose.
    CValue::SetReal(result, ButtonTest(Round(args, 1), Round(args, 0), kTests[Which]) ? 1 : 0);
}
QM_BUILTIN(F_MouseX) {
    Zero(result);
    // The position comes from the window layer here, whereas the raw variants below ask the input
    // layer directly for the device's own value.
    if (Count(argc, 1)) CValue::SetReal(result, GR_Window_DeviceMouseX(Round(args, 0)));
}
QM_BUILTIN(F_MouseY) {
    Zero(result);
    if (Count(argc, 1)) CValue::SetReal(result, GR_Window_DeviceMouseY(Round(args, 0)));
}
QM_BUILTIN(F_MouseXRaw) {
    Zero(result);
    if (Count(argc, 1)) CValue::SetReal(result, IO_GetDeviceX(Convert_RealToInt32(args[0].real)));
}
QM_BUILTIN(F_MouseYRaw) {
    Zero(result);
    if (Count(argc, 1)) CValue::SetReal(result, IO_GetDeviceY(Convert_RealToInt32(args[0].real)));
}

// ---- in-app purchases ----
QM_BUILTIN(F_IapActivate) {
    // The store-status map, the product list, 128 product maps, then the
    // purchased-files map: scripts see the indices they take.
    Bindings_State.iapStatusMap = Service_MakeMap();
    // The list's index is not kept, and neither are those of the 128 maps made next. They are
    // created for the places they take in the numbering, so leaving any out or changing the order
    // would shift the indices handed out later.
    DS_Lists().Add(new CDS_List());
    for (int32_t i = 0; i < 128; ++i) Service_MakeMap();
    Bindings_State.iapFilesMap = Service_MakeMap();
    // The script gets the index of the purchased-files map, the last one made, which
    // F_IapFilesPurchased returns again later.
    CValue::SetReal(result, Bindings_State.iapFilesMap);
}
QM_BUILTIN(F_IapStatus) {
    // Before F_IapActivate has run the index is -1, so there is no map to write to and the script
    // receives that -1. Afterwards the entry is written again on each call, which restores it if
    // the script has changed it.
    if (Bindings_State.iapStatusMap >= 0) Service_MapEntry(Bindings_State.iapStatusMap, "status", "Not Available", 0);
    CValue::SetReal(result, Bindings_State.iapStatusMap);
}
// This is -1 until F_IapActivate has made the map.
QM_BUILTIN(F_IapFilesPurchased) { CValue::SetReal(result, Bindings_State.iapFilesMap); }
QM_BUILTIN(F_IapEventQueue) { CValue::SetReal(result, Nimb_IAPEventQueue()); }
QM_BUILTIN(F_IapStoreStatus) { GiveText(result, "Not Available"); }
QM_BUILTIN(F_IapProductStatus) { GiveText(result, "Unavailable"); }

// ---- social ----
QM_BUILTIN(F_FacebookStatus) { GiveText(result, "IDLE"); }
QM_BUILTIN(F_EmptyAfterCount) {
    Zero(result);
    // The answer is an empty text after a right count and the real 0 after a wrong one.
    // F_EmptyText below gives the text whatever the count.
    if (Count(argc, 0)) GiveText(result, "");
}
QM_BUILTIN(F_EmptyText) { GiveText(result, ""); }

// ---- pause, focus, network, power ----
QM_BUILTIN(F_OsIsPaused) { CValue::SetReal(result, Nimb_OSPaused() ? 1 : 0); }
// The answer is a fixed 1 and no state is consulted; window_has_focus is registered with it.
QM_BUILTIN(F_One) { CValue::SetReal(result, 1); }
QM_BUILTIN(F_NetworkConnected) { CValue::SetReal(result, Nimb_IsNetworkConnected() ? 1 : 0); }
QM_BUILTIN(F_FlagIgnored) {
    Zero(result);
    // The flag is read as true above 0.5, but the outcome is dropped, so the call changes nothing.
    if (Count(argc, 1)) (void)(args[0].real > 0.5);
}

// ---- analytics and haptics ----
QM_BUILTIN(F_AnalyticsEvent) { GiveText(result, ""); }
QM_BUILTIN(F_AnalyticsEventExt) {
    // The empty text is set before the checks, so a malformed call returns the same kind of result
    // as a good one.
    GiveText(result, "");
    if (argc < 1 || !IsString(args[0])) return;
    if (argc >= 3) {
        // Pairs start after the event name, with the string at odd positions. With five arguments
        // i takes 1 and 3; with four it takes only 1, because the last argument has no partner and
        // i + 1 would run past the end. The first bad pair ends the check, so one message is shown
        // at most.
        for (int32_t i = 1; i + 1 < argc; i += 2) {
            if (!IsString(args[i]) || args[i + 1].Kind() != VALUE_REAL) {
                Code_Error_Show("malformed analytics parameter must be string, number pair", false);
                return;
            }
        }
    }
    // No analytics service: the event goes nowhere.
}
QM_BUILTIN(F_ImmersionPlay) {
    Zero(result);
    // Only a call with no arguments is reported. The arguments themselves are not read.
    if (argc < 1) Code_Error_Show("Too few arguments to immersion_play()", false);
}

// ---- phone tiles ----
void TileLine(int32_t argc, const CValue* args, const char* kinds, const char* usage) {
    // The kinds text gives both the expected count and the kind at each place. A wrong count makes
    // the loop condition false from the start, so neither array is read past its end, and the
    // first wrong kind stops the loop as well.
    bool right = argc == static_cast<int32_t>(strlen(kinds));
    for (int32_t i = 0; right && i < argc; ++i)
        right = args[i].Kind() == (kinds[i] == 's' ? VALUE_STRING : VALUE_REAL);
    // Both outcomes are written to the console and raise no script error, so a script carries on
    // after either.
    if (right) DebugConsole->Failure("Windows Phone functionality not supported on this platform\n");
    else DebugConsole->Failure("incorrect arguments to %s\n", usage);
}
// Each use defines one handler with its own kind letters and usage text. The usage is printed as
// it stands, so it has to name the script function that the handler is registered under in kAfter.
// The macro is undefined once the handlers are made.
#define QM_TILE(handler, kinds, usage) \
    QM_BUILTIN(handler) {              \
        Zero(result);                  \
        TileLine(argc, args, kinds, usage); \
    }
QM_TILE(F_TileTitle, "s", "winphone_tile_title( title )")
QM_TILE(F_TileCount, "r", "winphone_tile_count( count )")
QM_TILE(F_TileBackTitle, "s", "winphone_tile_back_title( title )")
QM_TILE(F_TileBackContent, "s", "winphone_tile_back_content( content )")
QM_TILE(F_TileBackContentWide, "s", "winphone_tile_back_content_wide( content )")
QM_TILE(F_TileFrontImage, "s", "winphone_tile_front_image( filename )")
QM_TILE(F_TileFrontImageSmall, "s", "winphone_tile_front_image_small( filename )")
QM_TILE(F_TileFrontImageWide, "s", "winphone_tile_front_image_wide( filename )")
QM_TILE(F_TileBackImage, "s", "winphone_tile_back_image( filename )")
QM_TILE(F_TileBackImageWide, "s", "winphone_tile_back_image_wide( filename )")
QM_TILE(F_TileBackgroundColor, "r", "winphone_tile_background_color( color )")
QM_TILE(F_TileIconImage, "s", "winphone_tile_icon_image( filename )")
QM_TILE(F_TileSmallIconImage, "s", "winphone_tile_small_icon_image( filename )")
QM_TILE(F_TileSmallBackgroundImage, "s", "winphone_tile_small_background_image( filename )")
#undef QM_TILE
QM_BUILTIN(F_TileWideContent) {
    Zero(result);
    const bool countRight = argc == 2;
    // The count is tested first, and && stops there when it is wrong, so args[1] is not read on a
    // short call.
    const bool kindsRight = countRight && IsString(args[0]) && args[1].Kind() == VALUE_REAL;
    if (kindsRight) return (void)DebugConsole->Failure("Windows Phone functionality not supported on this platform\n");
    DebugConsole->Failure("incorrect arguments to winphone_tile_wide_content( content, index )\n");
    // Unlike the handlers made by QM_TILE, this one also raises a script report after the console
    // line. The saved count test picks the message: one argument gives the count text, two of the
    // wrong kind give the type text.
    Code_Error_Report(countRight ? "Illegal argument type" : "Illegal argument count", false);
}
QM_BUILTIN(F_TileCycleImages) {
    Zero(result);
    // One to nine arguments are accepted and only the first must be a string for the call to count
    // as correct.
    if (argc < 1 || argc > 9 || !IsString(args[0])) {
        DebugConsole->Failure(
            "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
        return;
    }
    std::vector<const char*> files;
    for (int32_t i = 0; i < argc; ++i)
        if (IsString(args[i])) files.push_back(args[i].text);
    DebugConsole->Failure("Windows Phone functionality not supported on this platform\n");
}

QM_BUILTIN(F_Win8NotSupported) {
    Zero(result);
    // One handler answers for the whole Windows 8 table. It reads no arguments, so the registered
    // counts may differ freely.
    DebugConsole->Failure("Windows8 functionality not supported\n");
}

// Entries with this value take a varying number of arguments, so their handlers have to test argc
// before reading anything.
constexpr int32_t kAny = BUILTIN_ANY_COUNT;

// The group in its fixed order; the digests are spliced in after
// window_has_focus.
const BuiltinEntry kBefore[] = {
    {"Nimb_AddVirtualKey", F_VirtualKeyAdd, 5},
    {"Nimb_DeleteVirtualKey", F_VirtualKeyDelete, 1},
    {"Nimb_ShowVirtualKey", F_VirtualKeyShow, 1},
    {"Nimb_HideVirtualKey", F_VirtualKeyHide, 1},
    {"virtual_key_add", F_VirtualKeyAdd, 5},
    {"virtual_key_delete", F_VirtualKeyDelete, 1},
    {"virtual_key_show", F_VirtualKeyShow, 1},
    {"virtual_key_hide", F_VirtualKeyHide, 1},
    {"Nimb_LoginAchievements", F_AchievementLoginLogout, 0},
    {"Nimb_LogoutAchievements", F_AchievementLoginLogout, 0},
    {"Nimb_PostAchievement", F_AchievementPost, 2},
    {"Nimb_PostScore", F_AchievementPostScore, 2},
    {"Nimb_AchievementsAvailable", F_AchievementAvailable, 0},
    {"achievement_available", F_AchievementAvailable, 0},
    {"achievement_post_score", F_AchievementPostScore, 2},
    {"achievement_post", F_AchievementPost, 2},
    {"achievement_login", F_AchievementLoginLogout, 0},
    {"achievement_logout", F_AchievementLoginLogout, 0},
    {"achievement_reset", F_Nothing, 0},
    {"achievement_show_achievements", F_Nothing, 0},
    {"achievement_show_leaderboards", F_Nothing, 0},
    {"achievement_load_friends", F_Nothing, 0},
    {"achievement_load_leaderboard", F_Nothing, 5},
    {"achievement_get_pic", F_Nothing, 1},
    {"achievement_load_progress", F_Nothing, 0},
    {"achievement_send_challenge", F_Nothing, 5},
    {"achievement_get_challenges", F_Nothing, 0},
    {"achievement_show_challenge_notifications", F_Nothing, 3},
    {"cloud_file_save", F_CloudFileSave, 2},
    {"cloud_string_save", F_CloudStringSave, 2},
    {"cloud_synchronise", F_CloudSynchronise, 0},
    {"Nimb_OpenURL", F_UrlOpen, 1},
    {"Nimb_OpenURL_ext", F_UrlOpen, 2},
    {"Nimb_OpenURL_full", F_UrlOpen, 3},
    {"url_open", F_UrlOpen, 1},
    {"url_open_ext", F_UrlOpen, 2},
    {"url_open_full", F_UrlOpen, 3},
    {"url_get_domain", F_UrlGetDomain, 1},
    {"Nimb_EnableAds", F_EnableAds, 5},
    {"Nimb_DisableAds", F_AdsSlot, 0},
    {"Nimb_LeaveRating", F_LeaveRating, 4},
    {"ads_enable", F_AdsEnable, 3},
    {"ads_disable", F_AdsSlot, 1},
    {"ads_event", F_AdsEvent, 1},
    {"ads_event_preload", F_AdsEvent, 1},
    {"ads_get_display_width", F_AdsSlot, 1},
    {"ads_get_display_height", F_AdsSlot, 1},
    {"ads_move", F_AdsMove, 3},
    {"ads_interstitial_available", F_Nothing, 0},
    {"ads_interstitial_display", F_Nothing, 0},
    {"ads_engagement_available", F_Nothing, 1},
    {"ads_engagement_launch", F_Nothing, 1},
    {"ads_engagement_active", F_Nothing, 1},
    {"ads_setup", F_Nothing, 2},
    {"ads_set_reward_callback", F_Nothing, 1},
    {"playhaven_add_notification_badge", F_Nothing, 5},
    {"playhaven_hide_notification_badge", F_Nothing, 0},
    {"playhaven_update_notification_badge", F_Nothing, 0},
    {"playhaven_position_notification_badge", F_Nothing, 4},
    {"pocketchange_display_reward", F_Nothing, 0},
    {"pocketchange_display_shop", F_Nothing, 0},
    {"clickable_add", F_Nothing, 6},
    {"clickable_add_ext", F_Nothing, 8},
    {"clickable_change", F_Nothing, 4},
    {"clickable_change_ext", F_Nothing, 5},
    {"clickable_delete", F_Nothing, 1},
    {"shop_leave_rating", F_LeaveRating, 4},
    {"Nimb_GetTimer", F_GetTimer, 0},
    {"Nimb_GetPlatform", F_CountZeroAnswer, 0},
    {"Nimb_GetDevice", F_CountZeroMinusOne, 0},
    {"Nimb_GetCPUDetails", F_CountZeroAnswer, 0},
    {"Nimb_GetConfig", F_GetConfig, 0},
    {"get_timer", F_GetTimer, 0},
    {"os_get_config", F_GetConfig, 0},
    {"os_get_language", F_GetLanguage, 0},
    {"display_get_dpi_x", F_DpiX, 0},
    {"display_get_dpi_y", F_DpiY, 0},
    {"display_set_gui_size", F_SetGuiSize, 2},
    {"display_get_gui_width", F_GuiWidth, 0},
    {"display_get_gui_height", F_GuiHeight, 0},
    {"code_is_compiled", F_Nothing, 0},
    {"Nimb_SelectPicture", F_CountZeroMinusOne, 0},
    {"Nimb_GetPictureSprite", F_CountZeroMinusOne, 0},
    {"device_ios_get_imagename", F_CountZeroMinusOne, 0},
    {"device_ios_get_image", F_CountZeroMinusOne, 0},
    {"Nimb_OF_StartDashboard", F_CountedZero<0>, 0},
    {"Nimb_OF_AddAchievement", F_CountedZero<2>, 2},
    {"Nimb_OF_AddLeaderboard", F_MapLeaderboard, 3},
    {"Nimb_OF_SendChallenge", F_CountedZero<3>, 3},
    {"Nimb_OF_SendInvite", F_CountedZero<1>, 1},
    {"Nimb_OF_SendSocial", F_CountedZero<3>, 3},
    {"Nimb_OF_SetURL", F_CountedZero<1>, 1},
    {"Nimb_OF_AcceptChallenge", F_AcceptChallenge, 0},
    {"Nimb_OF_IsOnline", F_CountedZero<0>, 0},
    {"Nimb_OF_SendChallengeResult", F_CountedZero<2>, 2},
    {"openfeint_start", F_CountedZero<0>, 0},
    {"achievement_map_achievement", F_CountedZero<2>, 2},
    {"achievement_map_leaderboard", F_MapLeaderboard, 3},
    {"openfeint_send_challenge", F_CountedZero<3>, 3},
    {"openfeint_send_invite", F_CountedZero<1>, 1},
    {"openfeint_send_social", F_CountedZero<3>, 3},
    {"openfeint_set_url", F_CountedZero<1>, 1},
    {"openfeint_accept_challenge", F_AcceptChallenge, 0},
    {"achievement_login_status", F_CountedZero<0>, 0},
    {"openfeint_send_result", F_CountedZero<2>, 2},
    {"Nimb_MouseCheckButton", F_MouseCheck<0>, 2},
    {"Nimb_MouseCheckButtonPressed", F_MouseCheck<1>, 2},
    {"Nimb_MouseCheckButtonReleased", F_MouseCheck<2>, 2},
    {"Nimb_MouseX", F_MouseX, 1},
    {"Nimb_MouseY", F_MouseY, 1},
    {"Nimb_MouseXRaw", F_MouseXRaw, 1},
    {"Nimb_MouseYRaw", F_MouseYRaw, 1},
    {"Nimb_GetTiltX", F_Nothing, 0},
    {"Nimb_GetTiltY", F_Nothing, 0},
    {"Nimb_GetTiltZ", F_Nothing, 0},
    {"Nimb_IsKeypadOpen", F_Nothing, 0},
    {"device_mouse_check_button", F_MouseCheck<0>, 2},
    {"device_mouse_check_button_pressed", F_MouseCheck<1>, 2},
    {"device_mouse_check_button_released", F_MouseCheck<2>, 2},
    {"device_mouse_x", F_MouseX, 1},
    {"device_mouse_y", F_MouseY, 1},
    {"device_mouse_raw_x", F_MouseXRaw, 1},
    {"device_mouse_raw_y", F_MouseYRaw, 1},
    {"device_get_tilt_x", F_Nothing, 0},
    {"device_get_tilt_y", F_Nothing, 0},
    {"device_get_tilt_z", F_Nothing, 0},
    {"device_is_keypad_open", F_Nothing, 0},
    {"iap_activate", F_IapActivate, 1},
    {"iap_status", F_IapStatus, 0},
    {"iap_acquire", F_Nothing, 1},
    {"iap_consume", F_Nothing, 1},
    {"iap_is_purchased", F_Nothing, 1},
    {"iap_is_downloaded", F_Nothing, 1},
    {"iap_files_purchased", F_IapFilesPurchased, 0},
    {"iap_restore_all", F_Nothing, 0},
    {"iap_event_queue", F_IapEventQueue, 0},
    {"iap_store_status", F_IapStoreStatus, 0},
    {"iap_product_status", F_IapProductStatus, 1},
    {"iap_product_details", F_Nothing, 2},
    {"iap_product_files", F_Nothing, 2},
    {"facebook_init", F_Nothing, 0},
    {"facebook_login", F_CountedZero<1>, 1},
    {"facebook_status", F_FacebookStatus, 0},
    {"facebook_graph_request", F_CountedZero<4>, 4},
    {"facebook_dialog", F_CountedZero<3>, 3},
    {"facebook_logout", F_CountedZero<0>, 0},
    {"facebook_user_id", F_EmptyAfterCount, 0},
    {"facebook_accesstoken", F_EmptyAfterCount, 0},
    {"facebook_launch_offerwall", F_Nothing, 1},
    {"facebook_post_message", F_CountedZero<7>, 7},
    {"facebook_send_invite", F_CountedZero<5>, 5},
    {"Nimb_OSPauseEvent", F_OsIsPaused, 0},
    {"os_is_paused", F_OsIsPaused, 0},
    {"window_has_focus", F_One, 0},
};

// These follow the digests in the registration order, so an entry moved between this table and
// kBefore also changes its place relative to them.
const BuiltinEntry kAfter[] = {
    {"os_is_network_connected", F_NetworkConnected, 0},
    {"os_powersave_enable", F_FlagIgnored, 1},
    {"os_lock_orientation", F_FlagIgnored, 1},
    {"analytics_event", F_AnalyticsEvent, 1},
    {"analytics_event_ext", F_AnalyticsEventExt, kAny},
    {"winphone_tile_title", F_TileTitle, 1},
    {"winphone_tile_count", F_TileCount, 1},
    {"winphone_tile_back_title", F_TileBackTitle, 1},
    {"winphone_tile_back_content", F_TileBackContent, 1},
    {"winphone_tile_back_content_wide", F_TileBackContentWide, 1},
    {"winphone_tile_front_image", F_TileFrontImage, 1},
    {"winphone_tile_front_image_small", F_TileFrontImageSmall, 1},
    {"winphone_tile_front_image_wide", F_TileFrontImageWide, 1},
    {"winphone_tile_back_image", F_TileBackImage, 1},
    {"winphone_tile_back_image_wide", F_TileBackImageWide, 1},
    {"winphone_tile_background_color", F_TileBackgroundColor, 1},
    {"winphone_tile_icon_image", F_TileIconImage, 1},
    {"winphone_tile_small_icon_image", F_TileSmallIconImage, 1},
    {"winphone_tile_wide_content", F_TileWideContent, 2},
    {"winphone_tile_cycle_images", F_TileCycleImages, kAny},
    {"winphone_tile_small_background_image", F_TileSmallBackgroundImage, 1},
    {"cairnsmithLogin", F_EmptyText, 2},
    {"cairnsmithSave", F_EmptyText, 2},
    {"cairnsmithLoad", F_EmptyText, 1},
    {"cairnsmithIsLoggedIn", F_EmptyText, 0},
    {"cairnsmithIsLoaded", F_EmptyText, 0},
    {"immersion_play_effect", F_ImmersionPlay, 1},
    {"immersion_stop", F_Nothing, 0},
};

// This table is kept apart because it is registered by its own function, Function_Win8_Init, and
// not with the rest of the group.
const BuiltinEntry kWin8[] = {
    {"win8_livetile_tile_notification", F_Win8NotSupported, 4},
    {"win8_livetile_tile_clear", F_Win8NotSupported, 0},
    {"win8_livetile_badge_notification", F_Win8NotSupported, 1},
    {"win8_livetile_badge_clear", F_Win8NotSupported, 0},
    {"win8_livetile_queue_enable", F_Win8NotSupported, 1},
    {"win8_appbar_enable", F_Win8NotSupported, 1},
    {"win8_appbar_add_element", F_Win8NotSupported, 6},
    {"win8_appbar_remove_element", F_Win8NotSupported, 1},
    {"win8_share_image", F_Win8NotSupported, 3},
    {"win8_share_screenshot", F_Win8NotSupported, 2},
    {"win8_share_file", F_Win8NotSupported, 3},
    {"win8_share_url", F_Win8NotSupported, 3},
    {"win8_share_text", F_Win8NotSupported, 3},
    {"win8_settingscharm_add_entry", F_Win8NotSupported, 2},
    {"win8_settingscharm_add_html_entry", F_Win8NotSupported, 3},
    {"win8_settingscharm_remove_entry", F_Win8NotSupported, 1},
    {"win8_search_enable", F_Win8NotSupported, 1},
    {"win8_search_disable", F_Win8NotSupported, 0},
    {"win8_search_add_suggestions", F_Win8NotSupported, 1},
    {"win8_device_touchscreen_available", F_Win8NotSupported, 0},
    {"win8_secondarytile_pin", F_Win8NotSupported, 8},
    {"win8_secondarytile_delete", F_Win8NotSupported, 1},
    {"win8_secondarytile_badge_notification", F_Win8NotSupported, 2},
    {"win8_livetile_notification_begin", F_Win8NotSupported, 1},
    {"win8_livetile_notification_secondary_begin", F_Win8NotSupported, 2},
    {"win8_livetile_notification_expiry", F_Win8NotSupported, 1},
    {"win8_livetile_notification_tag", F_Win8NotSupported, 1},
    {"win8_livetile_notification_text_add", F_Win8NotSupported, 1},
    {"win8_livetile_notification_image_add", F_Win8NotSupported, 1},
    {"win8_livetile_notification_end", F_Win8NotSupported, 0},
};

// Entries are registered one by one in table order. The size has to be passed in because an array
// handed over as a pointer no longer carries its length.
void AddAll(const BuiltinEntry* entries, size_t count) {
    for (size_t i = 0; i < count; ++i) Code_Function_Add(entries[i].name, entries[i].handler, entries[i].argCount);
}

}  // namespace

void Nimb_Functions_Init() {
    // The three queue locks live with their queues.
    AchievementCache_Load();
    // This platform has no achievement service.
    Services_State.achievements.available = false;
    // The value -1 means that no map has been made yet; F_IapStatus tests for it before writing.
    // Setting it here gives the purchase functions a defined answer even if a script calls them
    // before iap_activate.
    Bindings_State.iapStatusMap = Bindings_State.iapFilesMap = -1;
    // The three calls to AddAll must stay in this sequence, because it is what places the digests
    // between window_has_focus and os_is_network_connected.
    AddAll(kBefore, sizeof kBefore / sizeof kBefore[0]);
    int32_t digests = 0;
    // The count is filled in through the pointer, so it may be used only after this call.
    const BuiltinEntry* digest = Function_Digest_Entries(&digests);
    AddAll(digest, static_cast<size_t>(digests));
    AddAll(kAfter, sizeof kAfter / sizeof kAfter[0]);
}

// This needs none of the state set up in Nimb_Functions_Init, since its handler only prints a line
// and answers 0.
void Function_Win8_Init() { AddAll(kWin8, sizeof kWin8 / sizeof kWin8[0]); }
