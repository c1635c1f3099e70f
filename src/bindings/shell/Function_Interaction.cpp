// The interaction built-ins: the settings they store, the dialogs they
// open, keyboard and mouse state and the joysticks.
#include "bindings/shell/Function_Interaction.h"

#include "base/Console.h"
#include "base/Convert.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/MessageBox.h"
#include "base/MessagePump.h"
#include "base/String.h"
#include "base/Text.h"
#include "base/Timing.h"
#include "graphics/GR_Text.h"
#include "host/dialog/Dialog.h"
#include "host/window/HostWindow.h"
#include "script/Code_Error.h"
#include "script/Code_Function.h"
#include "shell/Graphics_Window.h"
#include "shell/IO_Gamepad.h"
#include "shell/IO_Main.h"
#include "shell/InputQuery.h"
#include "world/Run_Globals.h"
#include "world/Run_Room.h"
#include "world/Run_Score.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The single set of settings that the splash, highscore and double-click built-ins write to. It
// returns a reference, so assignments through it change the shared state directly.
InteractionSettings& Settings() { return Bindings_State.interaction; }

constexpr int32_t kVkNumLock = 144;
// 50 milliseconds, so a waiting loop looks for input about twenty times a second.
constexpr int64_t kWaitMicroseconds = 50000;
constexpr int32_t kPathCapacity = 4096;
// Longest suggested file name in bytes; the buffer that holds it has one byte more for the
// terminating zero.
constexpr int32_t kDefaultNameBytes = 259;

// Arguments of the wrong kind are not reported in this group: a non-number reads as 0.0 here, and
// a non-string reads as an empty text in Text.
double Real(const CValue& v) { return v.Kind() == VALUE_REAL ? v.real : 0.0; }
int32_t Rounded(const CValue& v) { return Convert_RealToInt32(std::nearbyint(Real(v))); }
bool IsText(const CValue& v) { return v.Kind() == VALUE_STRING; }
const char* Text(const CValue& v) { return v.Kind() == VALUE_STRING && v.text ? v.text : ""; }

// Replaces a string that the settings own. The old one is released first and the slot then holds a
// private copy, so it does not depend on the script's value. A number or a null text leaves the
// slot null, which readers must expect.
void Store(char** slot, const CValue& v) {
    MEM_FREE(*slot);
    *slot = IsText(v) && v.text ? String_Duplicate(v.text) : nullptr;
}

// Accepts null and gives an empty text for it, so callers may pass on a lookup such as
// Run_Score_Name without a test of their own.
void SetText(CValue* result, const char* text) { CValue::TakeText(result, String_Duplicate(text ? text : "")); }

// Clears without handling waiting messages first, which sets it apart from the io_clear built-in
// further down.
void IoClear() { IO_Clear(); }

// A string shown in a dialog: its own text, hash signs turned into line
// breaks in place.
const char* Prepared(CValue& v) {
    // A number is not converted here and shows as nothing; callers that want to show numbers test
    // the kind first. The text returned belongs to the argument, so it is valid only as long as
    // the argument is.
    if (!IsText(v) || !v.text) return "";
    Text_HashToNewline(v.text);
    return v.text;
}

// A real as dialogs show it: "%d" when integral, else "%.2f".
void NumberText(double x, char* out, size_t size) {
    // The size test keeps the conversion within 32 bits: 3 gives "3", 2.5 gives "2.50", and
    // 3000000000, though integral, gives "3000000000.00". A NaN is not equal to itself and so
    // takes the second form too. snprintf cuts very long numbers to the buffer.
    if (std::nearbyint(x) == x && std::fabs(x) < 2147483648.0)
        std::snprintf(out, size, "%d", Convert_RealToInt32(x));
    else
        std::snprintf(out, size, "%.2f", x);
}

// ---- splash and show ----------------------------------------------------------------

QM_BUILTIN(F_SplashSetCaption) { Store(&Settings().splashCaption, args[0]); }
// Generates one handler per flag. The number is rounded before the comparison, so 0.5 becomes 0
// and means off, while 0.6 becomes 1 and means on; negative numbers mean off.
#define QM_SPLASH_FLAG(handler, field) \
    QM_BUILTIN(handler) { Settings().field = Rounded(args[0]) > 0; }
QM_SPLASH_FLAG(F_SplashSetFullscreen, splashFullscreen)
QM_SPLASH_FLAG(F_SplashSetBorder, splashBorder)
QM_SPLASH_FLAG(F_SplashSetAdapt, splashAdapt)
QM_SPLASH_FLAG(F_SplashSetTop, splashTop)
QM_SPLASH_FLAG(F_SplashSetMain, splashMain)
QM_SPLASH_FLAG(F_SplashSetCursor, splashCursor)
QM_SPLASH_FLAG(F_SplashSetInterrupt, splashInterrupt)
QM_SPLASH_FLAG(F_SplashSetStopKey, splashStopKey)
QM_SPLASH_FLAG(F_SplashSetStopMouse, splashStopMouse)
#undef QM_SPLASH_FLAG
QM_BUILTIN(F_SplashSetSize) {
    Settings().splashWidth = Rounded(args[0]);
    Settings().splashHeight = Rounded(args[1]);
}
QM_BUILTIN(F_SplashSetColor) { Settings().splashColour = Rounded(args[0]); }
QM_BUILTIN(F_SplashSetScale) { Settings().splashScale = Real(args[0]); }
// Serves the video, image and text forms alike: nothing is shown and the arguments are not read,
// only the input is cleared.
QM_BUILTIN(F_SplashShow) { IoClear(); }
QM_BUILTIN(F_ShowImage) {
    // Although no picture appears, the second argument still changes the stored splash settings,
    // and splashMain is kept the opposite of splashFullscreen.
    Settings().splashFullscreen = Rounded(args[1]) > 0;
    Settings().splashMain = !Settings().splashFullscreen;
    IoClear();
}
QM_BUILTIN(F_ShowText) {
    Settings().splashFullscreen = Rounded(args[1]) > 0;
    Settings().splashMain = !Settings().splashFullscreen;
    // Differs from F_ShowImage in this line only: the third argument is kept as the splash colour.
    Settings().splashColour = Rounded(args[2]);
    IoClear();
}

// ---- dialogs ------------------------------------------------------------------------

// The message text of show_message and show_message_async; null for a null
// string (nothing is shown).
const char* MessageText(CValue& v, char* number, size_t size) {
    // The answer points either into the argument or into the caller's buffer, so the buffer must
    // stay alive for as long as the text is in use.
    if (IsText(v)) return v.text ? Prepared(v) : nullptr;
    NumberText(Real(v), number, size);
    return number;
}

QM_BUILTIN(F_ShowMessage) {
    char number[64];
    // A null text skips the box, yet the script still gets 1 and the input is still cleared.
    if (const char* text = MessageText(args[0], number, sizeof number)) MessageBox_Show(text);
    CValue::SetReal(result, 1);
    IoClear();
}

QM_BUILTIN(F_ShowMessageAsync) {
    char number[64];
    const char* text = MessageText(args[0], number, sizeof number);
    // Here a null text is replaced by an empty one and the request is made all the same, unlike in
    // F_ShowMessage. The script gets the number that the asynchronous call returns.
    CValue::SetReal(result, InputQuery_ShowMessageAsync(GR_Window_GetCaption(), text ? text : ""));
    IoClear();
}

QM_BUILTIN(F_ShowQuestion) {
    char number[64];
    const char* text = MessageText(args[0], number, sizeof number);
    CValue::SetReal(result, InputQuery_ShowQuestion(GR_Window_GetCaption(), text ? text : "") ? 1 : 0);
    IoClear();
}

QM_BUILTIN(F_ShowQuestionAsync) {
    char number[64];
    const char* text = MessageText(args[0], number, sizeof number);
    CValue::SetReal(result, InputQuery_ShowQuestionAsync(GR_Window_GetCaption(), text ? text : ""));
    IoClear();
}

QM_BUILTIN(F_GetString) {
    char number[64];
    // Only a string works as a prompt; a number gives an empty one, because Prepared does not
    // format numbers.
    const char* prompt = Prepared(args[0]);
    // Points at the buffer before it is filled; the else branch below writes it in exactly the
    // case where the pointer is kept.
    const char* initial = number;
    if (IsText(args[1])) initial = Prepared(args[1]);
    else std::snprintf(number, sizeof number, "%.2f", Real(args[1]));
    char* answer = nullptr;
    // On success the result takes over the answer buffer, so it must not be freed here. If the
    // query gives no answer the script receives an empty text, not the default.
    if (InputQuery_GetString(GR_Window_GetCaption(), prompt, initial, &answer)) CValue::TakeText(result, answer);
    else SetText(result, "");
    IoClear();
}

// The default of the asynchronous inputs: the text, or the rounded number.
const char* AsyncDefault(CValue& v, char* number, size_t size) {
    if (IsText(v)) return Prepared(v);
    // Rounds first, so a default of 2.5 appears as "2" under the default rounding mode.
    std::snprintf(number, size, "%d", Rounded(v));
    return number;
}

// Also registered as get_integer_async, so both start the same text query. Input is not cleared
// afterwards, unlike in the waiting forms.
QM_BUILTIN(F_GetStringAsync) {
    char number[64];
    const char* prompt = Prepared(args[0]);
    const char* initial = AsyncDefault(args[1], number, sizeof number);
    CValue::SetReal(result, InputQuery_GetStringAsync(GR_Window_GetCaption(), prompt, initial));
}

QM_BUILTIN(F_GetInteger) {
    // The answer for a dialog that gives none. It is the rounded default, and a default given as a
    // string counts as 0 here even if its text is "12", though the dialog does show that text.
    double value = Rounded(args[1]);
    char number[64];
    const char* prompt = Prepared(args[0]);
    const char* initial = AsyncDefault(args[1], number, sizeof number);
    char* answer = nullptr;
    // The typed text is parsed as a real and not rounded, so "12.7" comes back as 12.7. Text that
    // does not begin with a number gives 0, not the default.
    if (InputQuery_GetString(GR_Window_GetCaption(), prompt, initial, &answer)) value = std::atof(answer);
    // The value has been read out of the buffer by now. No result takes it over, as happens in
    // F_GetString, so it is released here.
    MEM_FREE(answer);
    CValue::SetReal(result, value);
    IoClear();
}

QM_BUILTIN(F_GetLoginAsync) {
    // Both arguments must be strings; otherwise no query is started and the result is left as it
    // was on entry.
    if (!IsText(args[0]) || !IsText(args[1])) return;
    CValue::SetReal(result, InputQuery_GetLoginAsync(Text(args[0]), Text(args[1])));
}

// The second argument is a yes-or-no value that counts as true from 0.5 upwards.
QM_BUILTIN(F_ShowError) { Code_Error_Report(Text(args[0]), Real(args[1]) >= 0.5); }

// The open or save chooser; the chosen path joins the dialog lists that the
// file mapping accepts.
void FileDialog(CValue* result, bool save, const char* filter, const char* name, const char* folder,
                const char* title) {
    char defaultName[kDefaultNameBytes + 1];
    // The cut copy is a separate allocation, so it is moved into the local buffer and released at
    // once. That leaves no early return below with something to free.
    char* cut = InputQuery_CutText(name, kDefaultNameBytes);
    std::snprintf(defaultName, sizeof defaultName, "%s", cut);
    MEM_FREE(cut);
    DialogFileRequest request;
    request.title = title;
    request.filter = filter;
    // The request holds pointers only. The local buffer and the argument texts behind them have to
    // outlive the call to Dialog_ChooseFile, which they do in this function.
    request.defaultName = defaultName;
    request.folder = folder;
    request.save = save;
    char path[kPathCapacity] = {};
    // Without a choice the script gets an empty text and neither dialog list changes.
    if (!Dialog_ChooseFile(request, path, kPathCapacity)) {
        SetText(result, "");
        return;
    }
    // Saving and opening have separate lists, so the direction of the dialog decides where the
    // path is recorded. Without this step the file mapping would not know that the user chose it.
    if (save) LoadSave_AddSaveDialogFile(path);
    else LoadSave_AddOpenDialogFile(path);
    SetText(result, path);
}

QM_BUILTIN(F_GetOpenFilename) {
    // A wrong kind of argument gives an empty text without opening the chooser, and returns before
    // the input is cleared.
    if (!IsText(args[0]) || !IsText(args[1])) return SetText(result, "");
    // This form has no folder or title argument, so both are passed as empty texts.
    FileDialog(result, false, Text(args[0]), Text(args[1]), "", "");
    IoClear();
}
QM_BUILTIN(F_GetSaveFilename) {
    if (!IsText(args[0]) || !IsText(args[1])) return SetText(result, "");
    FileDialog(result, true, Text(args[0]), Text(args[1]), "", "");
    IoClear();
}
QM_BUILTIN(F_GetOpenFilenameExt) {
    // All four arguments have to be strings; one number among them is enough to skip the dialog.
    for (int32_t i = 0; i < 4; ++i)
        if (!IsText(args[i])) return SetText(result, "");
    // The input is not cleared after this form, unlike after the two-argument one.
    FileDialog(result, false, Text(args[0]), Text(args[1]), Text(args[2]), Text(args[3]));
}
QM_BUILTIN(F_GetSaveFilenameExt) {
    for (int32_t i = 0; i < 4; ++i)
        if (!IsText(args[i])) return SetText(result, "");
    FileDialog(result, true, Text(args[0]), Text(args[1]), Text(args[2]), Text(args[3]));
}

// ---- highscore ----------------------------------------------------------------------

QM_BUILTIN(F_HighscoreShow) {
    Run_Score_Show();
    IoClear();
}
// The settings have to be stored before the table is shown. They also remain afterwards, so a
// later highscore_show works with the same stored values. The first argument is not read.
QM_BUILTIN(F_HighscoreShowExt) {
    Settings().scoreBackground = Rounded(args[1]);
    Settings().scoreBorder = Real(args[2]) >= 0.5;
    Settings().scoreNewColour = Rounded(args[3]);
    Settings().scoreOtherColour = Rounded(args[4]);
    // A font argument that is not a string clears the stored name instead of keeping the previous
    // one.
    Store(&Settings().scoreFont, args[5]);
    Settings().scoreFontSize = Rounded(args[6]);
    Run_Score_Show();
    IoClear();
}
QM_BUILTIN(F_HighscoreSetBackground) { Settings().scoreBackground = Rounded(args[0]); }
QM_BUILTIN(F_HighscoreSetBorder) { Settings().scoreBorder = Real(args[0]) >= 0.5; }
QM_BUILTIN(F_HighscoreSetFont) {
    Store(&Settings().scoreFont, args[0]);
    Settings().scoreFontSize = Rounded(args[1]);
    DebugConsole->Failure("Function F_HighscoreSetFont has no implementation.\n\n");
}
QM_BUILTIN(F_HighscoreSetStrings) {
    Store(&Settings().scoreCaption, args[0]);
    Store(&Settings().scoreNobody, args[1]);
    Store(&Settings().scoreEscape, args[2]);
    // The score module is told only about a real text. A number as the second argument clears the
    // setting, but Run_Score_SetNobody is not called, so the module is not told of the change.
    if (Settings().scoreNobody) Run_Score_SetNobody(Settings().scoreNobody);
}
QM_BUILTIN(F_HighscoreSetColors) {
    Settings().scoreBackColour = Rounded(args[0]);
    Settings().scoreNewColour = Rounded(args[1]);
    Settings().scoreOtherColour = Rounded(args[2]);
}
QM_BUILTIN(F_HighscoreClear) { Run_Score_Clear(); }
// Passes null, not an empty text, when the name is no string, which leaves the choice of a name to
// Run_Score_Add.
QM_BUILTIN(F_HighscoreAdd) { Run_Score_Add(IsText(args[0]) ? args[0].text : nullptr, Rounded(args[1])); }
QM_BUILTIN(F_HighscoreAddCurrent) {
    // The score comes from the room state at the moment of the call, entered under a fixed name
    // since there is no argument to take one from.
    Run_Score_Add("DEFAULT", World_State.room.score);
    IoClear();
}
QM_BUILTIN(F_HighscoreValue) { CValue::SetReal(result, Run_Score_Value(Rounded(args[0]))); }
QM_BUILTIN(F_HighscoreName) { SetText(result, Run_Score_Name(Rounded(args[0]))); }
QM_BUILTIN(F_DrawHighscore) { Interaction_DrawHighscore(Real(args[0]), Real(args[1]), Real(args[2]), Real(args[3])); }

// ---- not available on this platform -----------------------------------------------

template <const char* Text, int Result, bool Clear>
void NotAvailable(CValue* result, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    // The text goes in as an argument to "%s", so a percent sign in it would be printed and not
    // read as a format.
    DebugConsole->Failure("%s", Text);
    // The answer is fixed per instance: 1 for show_message_ext and 0 for the other numeric ones in
    // the table.
    CValue::SetReal(result, Result);
    if (Clear) IoClear();
}
template <const char* Text>
void NotAvailableText(CValue* result, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    DebugConsole->Failure("%s", Text);
    // Directory functions promise a string, so this variant answers with an empty text where
    // NotAvailable gives a number.
    SetText(result, "");
    IoClear();
}

// These are named arrays because a string literal cannot be a template argument. Each text carries
// its own line break, as the "%s" used to print it adds none.
constexpr char kShowInfo[] = "show_info(str) not supported\n";
constexpr char kLoadInfo[] = "load_info(str) not supported\n";
constexpr char kShowMessageExt[] = "show_message_ext(str,but1,but2,but3) not impleneted\n";
constexpr char kMessageBackground[] = "message_background(back) not impleneted\n";
constexpr char kMessageButton[] = "message_button(spr) not impleneted\n";
constexpr char kMessageAlpha[] = "message_alpha(alpha) not impleneted\n";
constexpr char kMessageTextFont[] = "message_text_font(name,size,color,style) not impleneted\n";
constexpr char kMessageButtonFont[] = "message_button_font(name,size,color,style) not impleneted\n";
constexpr char kMessageInputFont[] = "message_input_font(name,size,color,style) not impleneted\n";
constexpr char kMessageMouseColor[] = "message_mouse_color(col) not impleneted\n";
constexpr char kMessageInputColor[] = "message_input_color(col) not impleneted\n";
constexpr char kMessagePosition[] = "message_position(x,y) not impleneted\n";
constexpr char kMessageSize[] = "message_size(w,h)not impleneted\n";
constexpr char kMessageCaption[] = "message_caption(show,str) not impleneted\n";
constexpr char kShowMenu[] = "show_menu(str,default) not implemented.\n";
constexpr char kShowMenuPos[] = "show_menu_pos(X,Y,str,default) not implemented.\n";
constexpr char kGetColor[] = "get_color(def) is not implemented\n";
constexpr char kGetDirectory[] = "get_directory(dname) not implemented.\n";
constexpr char kGetDirectoryAlt[] = "get_directory_alt(capt,root) not implemented.\n";

// ---- keyboard and mouse -------------------------------------------------------------

using KeyTest = bool (*)(int32_t);

// Codes 0 and 1 are not real keys here: 1 asks whether some key passes the test and 0 whether none
// does. The same function serves down, pressed and released, depending on the test handed in.
double KeyCheck(int32_t key, KeyTest test) {
    if (key == 0 || key == 1) {
        bool any = false;
        // Starts at 2 to leave out the two special codes, and stops at the first key that passes.
        for (int32_t k = 2; k < IO_KEY_COUNT && !any; ++k) any = test(k);
        // One comparison covers both codes. With no key down any is false, so code 0 compares
        // false with false and gives 1, while code 1 compares true with false and gives 0.
        return (key == 1) == any ? 1 : 0;
    }
    // The range is tested before the call, so a code such as -5 or 300 gives 0 and never reaches
    // the key test.
    return key >= 2 && key <= 255 && test(key) ? 1 : 0;
}

QM_BUILTIN(F_KeyboardCheck) { CValue::SetReal(result, KeyCheck(Rounded(args[0]), IO_KeyDown)); }
QM_BUILTIN(F_KeyboardCheckPressed) { CValue::SetReal(result, KeyCheck(Rounded(args[0]), IO_KeyPressed)); }
QM_BUILTIN(F_KeyboardCheckReleased) { CValue::SetReal(result, KeyCheck(Rounded(args[0]), IO_KeyReleased)); }
// Goes straight to the window's key state and around KeyCheck, so 0 and 1 do not have their
// special meaning of none and any on this path.
QM_BUILTIN(F_KeyboardCheckDirect) { CValue::SetReal(result, IO_WindowKeyDown(Rounded(args[0])) ? 1 : 0); }
QM_BUILTIN(F_KeyboardGetNumlock) { CValue::SetReal(result, HostWindow_NumLockOn() ? 1 : 0); }

// Synthesized keys go only into the program's own queue: no other program
// sees them.
void SyntheticKey(int32_t key, bool down) {
    HostEvent e;
    e.kind = down ? HOST_EVENT_KEY_DOWN : HOST_EVENT_KEY_UP;
    // Keeps the low eight bits, so a code of 300 is queued as 44.
    e.key = key & 0xFF;
    HostWindow_PushEvent(e);
}

QM_BUILTIN(F_KeyboardSetNumlock) {
    const bool want = Real(args[0]) >= 0.5;
    // If the lock already has the wanted state nothing is queued; a needless key press would
    // otherwise reach the game.
    if (want == HostWindow_NumLockOn()) return;
    // A full press and release is queued so that the key does not remain held down, and the lock
    // state itself is then set directly.
    SyntheticKey(kVkNumLock, true);
    SyntheticKey(kVkNumLock, false);
    HostWindow_SetNumLock(want);
}
QM_BUILTIN(F_KeyboardKeyPress) { SyntheticKey(Rounded(args[0]), true); }
QM_BUILTIN(F_KeyboardKeyRelease) { SyntheticKey(Rounded(args[0]), false); }
QM_BUILTIN(F_KeyboardSetMap) { IO_SetKeyMap(Rounded(args[0]), Rounded(args[1])); }
QM_BUILTIN(F_KeyboardGetMap) { CValue::SetReal(result, IO_GetKeyMap(Rounded(args[0]))); }
QM_BUILTIN(F_KeyboardUnsetMap) { IO_ResetKeyMap(); }
QM_BUILTIN(F_KeyboardClear) {
    // Messages are handled before the clear so that presses still waiting in the queue are wiped
    // as well. In the other order they would arrive afterwards and the key would seem pressed
    // again. mouse_clear and io_clear keep the same order.
    Quillmere_ProcessMessages();
    IO_ClearKey(Rounded(args[0]));
}

using ButtonTest = bool (*)(int32_t, int32_t);

// The mouse version of KeyCheck with other special codes: -1 asks for some button and 0 for none.
bool ButtonCheck(int32_t button, int32_t device, ButtonTest test) {
    if (button == -1 || button == 0) {
        bool any = false;
        // Buttons count from 1 and IO_BUTTON_COUNT is itself a valid button, hence the <= here,
        // where the key loop uses <.
        for (int32_t b = 1; b <= IO_BUTTON_COUNT && !any; ++b) any = test(b, device);
        return (button == -1) == any;
    }
    return button >= 1 && button <= IO_BUTTON_COUNT && test(button, device);
}

QM_BUILTIN(F_MouseCheckButton) { CValue::SetReal(result, Interaction_MouseCheckButton(Rounded(args[0]), 0) ? 1 : 0); }
QM_BUILTIN(F_MouseCheckButtonPressed) {
    CValue::SetReal(result, Interaction_MouseCheckButtonPressed(Rounded(args[0]), 0) ? 1 : 0);
}
QM_BUILTIN(F_MouseCheckButtonReleased) {
    CValue::SetReal(result, Interaction_MouseCheckButtonReleased(Rounded(args[0]), 0) ? 1 : 0);
}
QM_BUILTIN(F_MouseWheelUp) { CValue::SetReal(result, IO_WheelUp(0) ? 1 : 0); }
QM_BUILTIN(F_MouseWheelDown) { CValue::SetReal(result, IO_WheelDown(0) ? 1 : 0); }
QM_BUILTIN(F_MouseClear) {
    Quillmere_ProcessMessages();
    // Cuts the fraction off where the other handlers round: 1.9 clears button 1, and -1.5 becomes
    // -1 and clears them all.
    const int32_t button = Convert_RealToInt32(std::trunc(Real(args[0])));
    if (button == -1) {
        for (int32_t b = 1; b <= IO_BUTTON_COUNT; ++b) IO_ClearButton(b, 0);
    } else {
        IO_ClearButton(button, 0);
    }
}
QM_BUILTIN(F_IoClear) {
    Quillmere_ProcessMessages();
    IO_Clear();
}
QM_BUILTIN(F_IoHandle) { Quillmere_ProcessMessages(); }

// A blocking wait ends with the game too, or it would outlive its window.
bool GameStopping() {
    return !World_State.run.running || World_State.run.newRoom == RUN_ROOM_END_GAME || World_State.run.newRoom == RUN_ROOM_FATAL;
}

template <int32_t (*Last)(), void (*ClearLast)()>
void WaitFor() {
    // Forgets an earlier press; otherwise one made before the call would end the wait at once.
    ClearLast();
    for (;;) {
        // The loop has to handle messages itself, because the script that called it is blocked and
        // new input arrives only this way.
        Quillmere_ProcessMessages();
        if (Last() != 0 || GameStopping()) return;
        // Pauses between looks so that the wait does not keep a processor busy. This also means a
        // press may be noticed up to about 50 milliseconds late.
        Timing_Sleep(kWaitMicroseconds);
        if (Last() != 0 || GameStopping()) return;
    }
}

QM_BUILTIN(F_KeyboardWait) { WaitFor<IO_WindowLastKey, IO_ClearWindowLastKey>(); }
QM_BUILTIN(F_MouseWait) { WaitFor<IO_WindowLastButton, IO_ClearWindowLastButton>(); }
QM_BUILTIN(F_DeviceMouseDbclickEnable) {
    // Registered for any number of arguments, so it has to test the count and kind itself; a call
    // that does not fit leaves the setting alone. Exactly 0.5 means off here, while other
    // yes-or-no arguments in this group count it as on.
    if (argc == 1 && args[0].Kind() == VALUE_REAL) Settings().doubleClick = args[0].real > 0.5;
}

// ---- joysticks ----------------------------------------------------------------------

QM_BUILTIN(F_JoystickExists) { CValue::SetReal(result, IO_JoystickExists(Rounded(args[0])) ? 1 : 0); }
// SetText copies the characters within this same statement, so the pointer from c_str is not used
// after a temporary string would be gone.
QM_BUILTIN(F_JoystickName) { SetText(result, IO_JoystickName(Rounded(args[0])).c_str()); }
QM_BUILTIN(F_JoystickAxes) { CValue::SetReal(result, IO_JoystickAxes(Rounded(args[0]))); }
QM_BUILTIN(F_JoystickButtons) { CValue::SetReal(result, IO_JoystickButtons(Rounded(args[0]))); }
QM_BUILTIN(F_JoystickHasPov) { CValue::SetReal(result, IO_JoystickHasPov(Rounded(args[0])) ? 1 : 0); }
QM_BUILTIN(F_JoystickDirection) { CValue::SetReal(result, IO_JoystickDirection(Rounded(args[0]))); }
QM_BUILTIN(F_JoystickCheckButton) {
    CValue::SetReal(result, IO_JoystickButton(Rounded(args[0]), Rounded(args[1])) ? 1 : 0);
}
// The axis number is fixed at compile time, which lets six built-ins share one body: 0 to 5 stand
// for the x, y, z, r, u and v positions in the table.
template <int32_t Axis>
void JoystickAxis(CValue* result, CGameInstance*, CGameInstance*, int32_t, CValue* args) {
    CValue::SetReal(result, IO_JoystickAxis(Rounded(args[0]), Axis));
}
QM_BUILTIN(F_JoystickPov) { CValue::SetReal(result, IO_JoystickPov(Rounded(args[0]))); }

// Most handlers read args without looking at argc, so the count in a row must cover the highest
// index its handler uses: highscore_show_ext reads args[6] and is listed with 7. BUILTIN_WAITS
// marks calls that hold up the script, such as show_message and keyboard_wait; a new blocking
// handler needs it too.
constexpr BuiltinEntry kInteraction[] = {
    {"splash_set_caption", F_SplashSetCaption, 1},
    {"splash_set_fullscreen", F_SplashSetFullscreen, 1},
    {"splash_set_border", F_SplashSetBorder, 1},
    {"splash_set_size", F_SplashSetSize, 2},
    {"splash_set_adapt", F_SplashSetAdapt, 1},
    {"splash_set_top", F_SplashSetTop, 1},
    {"splash_set_color", F_SplashSetColor, 1},
    {"splash_set_main", F_SplashSetMain, 1},
    {"splash_set_scale", F_SplashSetScale, 1},
    {"splash_set_cursor", F_SplashSetCursor, 1},
    {"splash_set_interrupt", F_SplashSetInterrupt, 1},
    {"splash_set_stop_key", F_SplashSetStopKey, 1},
    {"splash_set_stop_mouse", F_SplashSetStopMouse, 1},
    {"splash_show_video", F_SplashShow, 2},
    {"splash_show_image", F_SplashShow, 2},
    {"splash_show_text", F_SplashShow, 2},
    {"show_image", F_ShowImage, 3},
    {"show_video", F_ShowImage, 3},
    {"show_text", F_ShowText, 4},
    {"show_message", F_ShowMessage, 1, BUILTIN_WAITS},
    {"show_message_async", F_ShowMessageAsync, 1},
    {"show_question", F_ShowQuestion, 1, BUILTIN_WAITS},
    {"show_question_async", F_ShowQuestionAsync, 1},
    {"get_string", F_GetString, 2, BUILTIN_WAITS},
    {"get_string_async", F_GetStringAsync, 2},
    {"get_integer", F_GetInteger, 2, BUILTIN_WAITS},
    {"get_integer_async", F_GetStringAsync, 2},
    {"get_login_async", F_GetLoginAsync, 2},
    {"show_error", F_ShowError, 2, BUILTIN_WAITS},
    {"get_open_filename", F_GetOpenFilename, 2, BUILTIN_WAITS},
    {"get_save_filename", F_GetSaveFilename, 2, BUILTIN_WAITS},
    {"get_open_filename_ext", F_GetOpenFilenameExt, 4, BUILTIN_WAITS},
    {"get_save_filename_ext", F_GetSaveFilenameExt, 4, BUILTIN_WAITS},
    {"highscore_show", F_HighscoreShow, 1},
    {"highscore_show_ext", F_HighscoreShowExt, 7},
    {"highscore_set_background", F_HighscoreSetBackground, 1},
    {"highscore_set_border", F_HighscoreSetBorder, 1},
    {"highscore_set_font", F_HighscoreSetFont, 3},
    {"highscore_set_strings", F_HighscoreSetStrings, 3},
    {"highscore_set_colors", F_HighscoreSetColors, 3},
    {"highscore_clear", F_HighscoreClear, 0},
    {"highscore_add", F_HighscoreAdd, 2},
    {"highscore_add_current", F_HighscoreAddCurrent, 0},
    {"highscore_value", F_HighscoreValue, 1},
    {"highscore_name", F_HighscoreName, 1},
    {"draw_highscore", F_DrawHighscore, 4},
    {"show_info", NotAvailable<kShowInfo, 0, true>, 0},
    {"load_info", NotAvailable<kLoadInfo, 0, false>, 1},
    {"show_message_ext", NotAvailable<kShowMessageExt, 1, true>, 4},
    {"message_background", NotAvailable<kMessageBackground, 0, false>, 1},
    {"message_button", NotAvailable<kMessageButton, 0, false>, 1},
    {"message_alpha", NotAvailable<kMessageAlpha, 0, false>, 1},
    {"message_text_font", NotAvailable<kMessageTextFont, 0, false>, 4},
    {"message_button_font", NotAvailable<kMessageButtonFont, 0, false>, 4},
    {"message_input_font", NotAvailable<kMessageInputFont, 0, false>, 4},
    {"message_mouse_color", NotAvailable<kMessageMouseColor, 0, false>, 1},
    {"message_input_color", NotAvailable<kMessageInputColor, 0, false>, 1},
    {"message_position", NotAvailable<kMessagePosition, 0, false>, 2},
    {"message_size", NotAvailable<kMessageSize, 0, false>, 2},
    {"message_caption", NotAvailable<kMessageCaption, 0, false>, 2},
    {"show_menu", NotAvailable<kShowMenu, 0, true>, 2},
    {"show_menu_pos", NotAvailable<kShowMenuPos, 0, true>, 4},
    {"get_color", NotAvailable<kGetColor, 0, true>, 1},
    {"get_directory", NotAvailableText<kGetDirectory>, 1},
    {"get_directory_alt", NotAvailableText<kGetDirectoryAlt>, 2},
    {"keyboard_check", F_KeyboardCheck, 1},
    {"keyboard_check_pressed", F_KeyboardCheckPressed, 1},
    {"keyboard_check_released", F_KeyboardCheckReleased, 1},
    {"keyboard_check_direct", F_KeyboardCheckDirect, 1},
    {"keyboard_get_numlock", F_KeyboardGetNumlock, 0},
    {"keyboard_set_numlock", F_KeyboardSetNumlock, 1},
    {"keyboard_key_press", F_KeyboardKeyPress, 1},
    {"keyboard_key_release", F_KeyboardKeyRelease, 1},
    {"keyboard_set_map", F_KeyboardSetMap, 2},
    {"keyboard_get_map", F_KeyboardGetMap, 1},
    {"keyboard_unset_map", F_KeyboardUnsetMap, 0},
    {"keyboard_clear", F_KeyboardClear, 1},
    {"mouse_check_button", F_MouseCheckButton, 1},
    {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1},
    {"mouse_check_button_released", F_MouseCheckButtonReleased, 1},
    {"mouse_wheel_up", F_MouseWheelUp, 0},
    {"mouse_wheel_down", F_MouseWheelDown, 0},
    {"mouse_clear", F_MouseClear, 1},
    {"io_clear", F_IoClear, 0},
    {"io_handle", F_IoHandle, 0},
    {"keyboard_wait", F_KeyboardWait, 0, BUILTIN_WAITS},
    {"mouse_wait", F_MouseWait, 0, BUILTIN_WAITS},
    {"device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, BUILTIN_ANY_COUNT},
    {"joystick_exists", F_JoystickExists, 1},
    {"joystick_name", F_JoystickName, 1},
    {"joystick_axes", F_JoystickAxes, 1},
    {"joystick_buttons", F_JoystickButtons, 1},
    {"joystick_has_pov", F_JoystickHasPov, 1},
    {"joystick_direction", F_JoystickDirection, 1},
    {"joystick_check_button", F_JoystickCheckButton, 2},
    {"joystick_xpos", JoystickAxis<0>, 1},
    {"joystick_ypos", JoystickAxis<1>, 1},
    {"joystick_zpos", JoystickAxis<2>, 1},
    {"joystick_rpos", JoystickAxis<3>, 1},
    {"joystick_upos", JoystickAxis<4>, 1},
    {"joystick_vpos", JoystickAxis<5>, 1},
    {"joystick_pov", F_JoystickPov, 1},
};

}  // namespace

// The three public checks differ only in the test they hand to ButtonCheck. The device number is
// passed through to that test, and the mouse built-ins above use device 0.
bool Interaction_MouseCheckButton(int32_t button, int32_t device) { return ButtonCheck(button, device, IO_ButtonDown); }
bool Interaction_MouseCheckButtonPressed(int32_t button, int32_t device) {
    return ButtonCheck(button, device, IO_ButtonPressed);
}
bool Interaction_MouseCheckButtonReleased(int32_t button, int32_t device) {
    return ButtonCheck(button, device, IO_ButtonReleased);
}

// Can be called again at any time, because the strings the settings own are released before the
// defaults go in. This relies on each of these pointers being null or an owned copy, which Store
// guarantees.
void Interaction_ResetSettings() {
    InteractionSettings& s = Settings();
    MEM_FREE(s.splashCaption);
    MEM_FREE(s.scoreFont);
    MEM_FREE(s.scoreCaption);
    MEM_FREE(s.scoreNobody);
    MEM_FREE(s.scoreEscape);
    // Sets every field to its empty value, so the frees above must come first or the old pointers
    // would be lost. The splash caption and score caption stay null from here on; the fields that
    // need another default are filled in below.
    s = {};
    // Defaults are duplicated, not pointed at directly, because Store and the next reset will free
    // them.
    s.scoreFont = String_Duplicate("Times New Roman");
    s.scoreNobody = String_Duplicate("<nobody>");
    s.scoreEscape = String_Duplicate("press <Escape> to close");
    s.scoreBorder = true;
    s.scoreFontSize = 10;
}

void Function_Interaction_Init() {
    // The defaults are in place before the first built-in can be called.
    Interaction_ResetSettings();
    // Hands over the whole row so that the waiting flag reaches the registry along with name,
    // handler and count.
    for (const BuiltinEntry& e : kInteraction) Code_Function_Add(e);
}

void Interaction_DrawHighscore(double x1r, double y1r, double x2r, double y2r) {
    const int32_t x1 = Convert_RealToInt32(std::nearbyint(x1r));
    // The width is rounded by itself and added to the rounded left edge. From 10.4 to 20.6 the
    // left edge is 10 and the width 10.2 becomes 10, so the right edge is 20, not the 21 that
    // rounding x2r would give.
    const int32_t right = x1 + Convert_RealToInt32(std::nearbyint(x2r - x1r));
    // One tenth of the height, rounded once and then added per line, so the rounding adds up: a
    // height of 104 gives a step of 10, and the tenth line starts 90 below the top.
    const int32_t step = Convert_RealToInt32(std::nearbyint((y2r - y1r) / 10.0));
    int32_t y = Convert_RealToInt32(std::nearbyint(y1r));
    for (int32_t place = 1; place <= kScoreEntries; ++place, y += step) {
        // Places count from 1. An entry without a name is drawn as an empty text, while its score
        // is still drawn.
        const char* name = Run_Score_Name(place);
        GR_Text_Draw(float(x1), float(y), name ? name : "", -1, -1);
        char score[32];
        std::snprintf(score, sizeof score, "%d", Run_Score_Value(place));
        // Right-aligns the score by its measured width: with a right edge of 200 and a text 30
        // wide it starts at 170.
        GR_Text_Draw(float(right - GR_Text_Width(score, -1)), float(y), score, -1, -1);
    }
}
