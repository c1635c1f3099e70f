// Event names.
#include "script/Event_Names.h"

#include "script/Code_World.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Turns event type and number pairs into readable text. Event_CodeName and Event_Describe switch
// on the type and hand the number to the helper for that kind of event, which computes names for
// regular runs of numbers and searches a small table for the rest. The text is built by Format
// into a fixed buffer returned by value, so nested calls don't disturb each other. Object and time
// line names come from the world's table in Script_State, which must be plugged in first.
EventName Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
EventName Format(const char* format, ...) {
    EventName name;
    va_list args;
    va_start(args, format);
    // Longer text is cut to 511 characters and still ends in a zero byte, so a long object name
    // can't overrun the buffer.
    vsnprintf(name.text, sizeof name.text, format, args);
    va_end(args);
    return name;
}

struct NumberedName {
    int32_t number;
    const char* text;
};

// A plain scan, so table order doesn't matter and gaps in the numbering are fine; a number with no
// entry gives "<unknown>".
EventName Lookup(const NumberedName* table, size_t count, int32_t number) {
    for (size_t i = 0; i < count; ++i) {
        if (table[i].number == number) return Format("%s", table[i].text);
    }
    return Format("<unknown>");
}

// Letters, digits, keypad digits and function keys are missing here because Event_KeyName computes
// them before it searches.
const NumberedName kKeys[] = {
    {0, "<no key>"},   {1, "<any key>"},    {8, "<Backspace>"}, {9, "<Tab>"},        {13, "<Enter>"},
    {16, "<Shift>"},   {17, "<Ctrl>"},      {18, "<Alt>"},      {27, "<Escape>"},    {32, "<Space>"},
    {33, "<Page Up>"}, {34, "<Page Down>"}, {35, "<End>"},      {36, "<Home>"},      {37, "<Left>"},
    {38, "<Up>"},      {39, "<Right>"},     {40, "<Down>"},     {45, "<Insert>"},    {46, "<Delete>"},
    {106, "Keypad *"}, {107, "Keypad +"},   {109, "Keypad -"},  {110, "Keypad ."},   {111, "Keypad /"},
};

// The joystick buttons, 21 to 28 and 36 to 43, are left to Event_MouseName.
const NumberedName kMouse[] = {
    {0, "Left Button"},          {1, "Right Button"},         {2, "Middle Button"},
    {3, "No Button"},            {4, "Left Pressed"},         {5, "Right Pressed"},
    {6, "Middle Pressed"},       {7, "Left Released"},        {8, "Right Released"},
    {9, "Middle Released"},      {10, "Mouse Enter"},         {11, "Mouse Leave"},
    {16, "Joystick 1 Left"},     {17, "Joystick 1 Right"},    {18, "Joystick 1 Up"},
    {19, "Joystick 1 Down"},     {31, "Joystick 2 Left"},     {32, "Joystick 2 Right"},
    {33, "Joystick 2 Up"},       {34, "Joystick 2 Down"},     {50, "Glob Left Button"},
    {51, "Glob Right Button"},   {52, "Glob Middle Button"},  {53, "Glob Left Pressed"},
    {54, "Glob Right Pressed"},  {55, "Glob Middle Pressed"}, {56, "Glob Left Released"},
    {57, "Glob Right Released"}, {58, "Glob Middle Released"}, {60, "Mouse Wheel Up"},
    {61, "Mouse Wheel Down"},
};

// An entry numbered 10 to 25, 40 to 47 or 50 to 57 would never be reached, as Event_OtherName
// answers those first.
const NumberedName kOther[] = {
    {0, "Outside Room"}, {1, "Intersect Boundary"}, {2, "Game Start"},    {3, "Game End"},
    {4, "Room Start"},   {5, "Room End"},           {6, "No More Lives"}, {7, "Animation End"},
    {8, "End Of Path"},  {9, "No More Health"},     {30, "Close Button"},
};

const NumberedName kAsync[] = {
    {60, "Image Loaded"}, {61, "Sound Loaded"}, {62, "HTTP"},       {63, "Dialog"},
    {66, "IAP"},          {67, "Cloud"},        {68, "Networking"}, {69, "Steam"},
};

// Takes the table's length from its type, so adding a row needs no count changed elsewhere.
template <size_t N>
EventName Lookup(const NumberedName (&table)[N], int32_t number) {
    return Lookup(table, N, number);
}

}  // namespace

EventName Event_StepName(int32_t number) {
    if (number == 1) return Format("Begin");
    if (number == 2) return Format("End");
    return Format("%s", "");
}

EventName Event_KeyName(int32_t key) {
    // These key codes equal the ASCII codes of the digits and capital letters, so the code prints
    // as its own character: 65 gives "A-key".
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) return Format("%c-key", key);
    // Key 96 is keypad 0 and 105 keypad 9.
    if (key >= 96 && key <= 105) return Format("Keypad-%d", key - 96);
    // Key 112 gives F1 and 123 gives F12.
    if (key >= 112 && key <= 123) return Format("F%d", key - 111);
    return Lookup(kKeys, key);
}

EventName Event_MouseName(int32_t number) {
    // Buttons count from 1 on both joysticks: 21 is button 1 of the first, and 36 is button 1 of
    // the second.
    if (number >= 21 && number <= 28) return Format("Joystick 1 Button %d", number - 20);
    if (number >= 36 && number <= 43) return Format("Joystick 2 Button %d", number - 35);
    return Lookup(kMouse, number);
}

EventName Event_OtherName(int32_t number) {
    // These three runs count from 0, unlike the joystick buttons: 10 is "User Defined 0" and 25 is
    // "User Defined 15".
    if (number >= 10 && number <= 25) return Format("User Defined %d", number - 10);
    if (number >= 40 && number <= 47) return Format("Outside View %d", number - 40);
    if (number >= 50 && number <= 57) return Format("Boundary View %d", number - 50);
    return Lookup(kOther, number);
}

EventName Event_AsyncName(int32_t number) { return Lookup(kAsync, number); }

// Types outside the cases, such as EVENT_TIMELINE and EVENT_NONE, end in the default text.
EventName Event_CodeName(int32_t type, int32_t number) {
    switch (type) {
        case EVENT_CREATE: return Format("Create");
        case EVENT_DESTROY: return Format("Destroy");
        case EVENT_ALARM: return Format("Alarm %d", number);
        // The temporary name lives until the whole return expression is done, so its text can be
        // passed on. Number 1 gives "BeginStep".
        case EVENT_STEP: return Format("%sStep", Event_StepName(number).text);
        // For a collision the number is the other object's index. Its name goes through "%s" so
        // that a percent sign in it isn't read as a format.
        case EVENT_COLLISION: return Format("%s", Script_State.hooks.world.objectName(number));
        case EVENT_KEYBOARD: return Event_KeyName(number);
        case EVENT_MOUSE: return Event_MouseName(number);
        case EVENT_OTHER:
            // The other-event type covers two sets of names, split at 60: 57 is "Boundary View 7",
            // while 62 is "HTTP".
            return number >= EVENT_ASYNC_FIRST ? Event_AsyncName(number) : Event_OtherName(number);
        case EVENT_DRAW: return Format("Draw");
        case EVENT_KEYPRESS: return Format("press %s", Event_KeyName(number).text);
        case EVENT_KEYRELEASE: return Format("release %s", Event_KeyName(number).text);
        default: return Format("<Unknown Event>");
    }
}

// Shares the number helpers with Event_CodeName but wraps them in a phrase: keyboard key 65 gives
// "Keyboard Event for A-key Key".
EventName Event_Describe(int32_t type, int32_t number) {
    switch (type) {
        case EVENT_CREATE: return Format("Create Event");
        case EVENT_DESTROY: return Format("Destroy Event");
        case EVENT_ALARM: return Format("Alarm Event for alarm %d", number);
        // The step and collision forms are the texts reports have always
        // printed, odd as they read.
        case EVENT_STEP: return Format(" Step Event%d", number);
        case EVENT_COLLISION: return Format(" Step Event%s", Script_State.hooks.world.objectName(number));
        case EVENT_KEYBOARD: return Format("Keyboard Event for %s Key", Event_KeyName(number).text);
        case EVENT_MOUSE: return Format("Mouse Event for %s", Event_MouseName(number).text);
        case EVENT_OTHER:
            if (number >= EVENT_ASYNC_FIRST) return Format("Web Event: %s", Event_AsyncName(number).text);
            return Format("Other Event: %s", Event_OtherName(number).text);
        case EVENT_DRAW: return Format("Draw Event");
        case EVENT_KEYPRESS: return Format("Key Press Event for %s Key", Event_KeyName(number).text);
        case EVENT_KEYRELEASE: return Format("Key Release Event for %s Key", Event_KeyName(number).text);
        default: return Format("<Unknown Event>");
    }
}

const char* Event_TimeLineName(int32_t index) {
    // The world may answer null, as the empty one does, so null is replaced before the name
    // reaches the caller.
    const char* name = Script_State.hooks.world.timeLineName(index);
    return name != nullptr ? name : "<undefined>";
}
