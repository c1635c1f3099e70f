// The running room's eight background layers and eight views as array
// variables. An index outside 0..7, or none, means layer or view 0. Without
// a running room every read gives 0 and every write is accepted unused.
#include "world/Variable_BuiltIn_Room.h"

#include "game/Background.h"
#include "script/Variable_Main.h"
#include "world/Room.h"
#include "world/Room_Draw.h"
#include "world/Variable_BuiltIn.h"
#include "world/Variable_BuiltIn_Rules.h"

namespace {

using I = CGameInstance;

// Looks the layer up afresh on each access, so nothing here holds a pointer across a room change.
// The result is null when no room is running, and callers must test it before use. With eight
// layers, index 9 or -1 picks slot 0 and index 7 stays 7.
SRoomBackground* Layer(int32_t index) {
    return World_State.room.current ? World_State.room.current->backgrounds[BuiltIn_Slot(index, kRoomLayers)] : nullptr;
}
// The same lookup for views. It is also the Record argument of the view lines below, where the
// macro calls it by name with the script's index.
SRoomView* View(int32_t index) {
    return World_State.room.current ? World_State.room.current->views[BuiltIn_Slot(index, kRoomViews)] : nullptr;
}

// One getter and setter pair per layer or view field, by conversion.
#define QM_FIELD(Prefix, Name, Record, field, read, write)                            \
    bool GV_##Prefix##Name(I*, int32_t index, CValue* r) {                            \
        auto* rec = Record(index);                                                    \
        return BuiltIn_Real(r, rec ? read(rec->field) : 0.0);                        \
    }                                                                                 \
    bool SV_##Prefix##Name(I*, int32_t index, CValue* v) {                            \
        if (auto* rec = Record(index)) rec->field = write(v);                         \
        return true;                                                                  \
    }

// The read conversions return double so that both arms of the getter's conditional have one type.
// A flag reads back as exactly 1 or 0 whatever number was written: after writing 5, the variable
// gives 1.
double FromFlag(bool b) { return b ? 1.0 : 0.0; }
// Exact for every int32_t, since a double holds 53 bits of integer precision.
double FromInt(int32_t i) { return i; }
// Widening loses nothing, but the setter has already narrowed the value to single precision. A
// written 0.1 therefore reads back slightly different, while 0.5 comes back unchanged.
double FromFloat(float f) { return f; }

// The read and write conversions on a line must both suit the field's type. Flags and integers
// round halves to even, so 0.5 clears a flag and 1.5 sets it, and 2.5 stores 2. A string written
// to any of these fields stores 0 or false. Layer speeds are floats and keep 0.4, whereas view
// speeds are rounded and would store 0. The setters check no range beyond these conversions.
QM_FIELD(Background, Visible, Layer, visible, FromFlag, BuiltIn_Flag)
QM_FIELD(Background, Foreground, Layer, foreground, FromFlag, BuiltIn_Flag)
QM_FIELD(Background, Index, Layer, index, FromInt, BuiltIn_Rounded)
QM_FIELD(Background, X, Layer, x, FromFloat, BuiltIn_Float)
QM_FIELD(Background, Y, Layer, y, FromFloat, BuiltIn_Float)
QM_FIELD(Background, HTiled, Layer, htiled, FromFlag, BuiltIn_Flag)
QM_FIELD(Background, VTiled, Layer, vtiled, FromFlag, BuiltIn_Flag)
QM_FIELD(Background, XScale, Layer, xscale, FromFloat, BuiltIn_Float)
QM_FIELD(Background, YScale, Layer, yscale, FromFloat, BuiltIn_Float)
QM_FIELD(Background, HSpeed, Layer, hspeed, FromFloat, BuiltIn_Float)
QM_FIELD(Background, VSpeed, Layer, vspeed, FromFloat, BuiltIn_Float)
QM_FIELD(Background, Blend, Layer, blend, FromInt, BuiltIn_Rounded)
QM_FIELD(Background, Alpha, Layer, alpha, FromFloat, BuiltIn_Float)

QM_FIELD(View, Visible, View, visible, FromFlag, BuiltIn_Flag)
QM_FIELD(View, XView, View, viewX, FromInt, BuiltIn_Rounded)
QM_FIELD(View, YView, View, viewY, FromInt, BuiltIn_Rounded)
QM_FIELD(View, WView, View, viewW, FromInt, BuiltIn_Rounded)
QM_FIELD(View, HView, View, viewH, FromInt, BuiltIn_Rounded)
QM_FIELD(View, XPort, View, portX, FromInt, BuiltIn_Rounded)
QM_FIELD(View, YPort, View, portY, FromInt, BuiltIn_Rounded)
QM_FIELD(View, WPort, View, portW, FromInt, BuiltIn_Rounded)
QM_FIELD(View, HPort, View, portH, FromInt, BuiltIn_Rounded)
QM_FIELD(View, Angle, View, angle, FromFloat, BuiltIn_Float)
QM_FIELD(View, HBorder, View, hborder, FromInt, BuiltIn_Rounded)
QM_FIELD(View, VBorder, View, vborder, FromInt, BuiltIn_Rounded)
QM_FIELD(View, HSpeed, View, hspeed, FromInt, BuiltIn_Rounded)
QM_FIELD(View, VSpeed, View, vspeed, FromInt, BuiltIn_Rounded)
QM_FIELD(View, Object, View, objectFollow, FromInt, BuiltIn_Rounded)
QM_FIELD(View, SurfaceId, View, surface, FromInt, BuiltIn_Rounded)

#undef QM_FIELD

// Measures of the background the layer names; 0 when it does not exist.
void BackgroundSize(int32_t index, int32_t* width, int32_t* height) {
    *width = *height = 0;
    // Both outputs are already 0 here, which is the answer when there is no layer to ask.
    const SRoomBackground* layer = Layer(index);
    // Zeroes the pair again on a failed lookup, so nothing the call may have written to them gets
    // out.
    if (layer && !Background_GetSize(layer->index, width, height)) *width = *height = 0;
}
// The locals need no initial value because BackgroundSize writes both on every path. Only the
// layer's index goes into the lookup, so its xscale and yscale do not affect the result.
bool GV_BackgroundWidth(I*, int32_t index, CValue* r) {
    int32_t w, h;
    BackgroundSize(index, &w, &h);
    return BuiltIn_Real(r, w);
}
bool GV_BackgroundHeight(I*, int32_t index, CValue* r) {
    int32_t w, h;
    BackgroundSize(index, &w, &h);
    return BuiltIn_Real(r, h);
}

// One switch for the whole room, so the array index is ignored.
bool GV_ViewEnabled(I*, int32_t, CValue* r) {
    // The && binds tighter than the conditional, so the room pointer is tested before viewsEnabled
    // is read.
    return BuiltIn_Real(r, World_State.room.current && World_State.room.current->viewsEnabled ? 1 : 0);
}
// Follows the flag rule: 0.6 rounds to 1 and enables the views, 0.5 rounds to 0 and disables them.
bool SV_ViewEnabled(I*, int32_t, CValue* v) {
    if (World_State.room.current) World_State.room.current->viewsEnabled = BuiltIn_Flag(v);
    return true;
}
// Read from the world's room record rather than through the current room, so it needs no null
// test.
bool GV_ViewCurrent(I*, int32_t, CValue* r) { return BuiltIn_Real(r, World_State.room.viewCurrent); }

}  // namespace

// Ties each script name to its handlers, which are local to this source and reachable only through
// this table. A new field needs both a QM_FIELD line and an entry here.
void Variable_BuiltIn_InitRoomLayers() {
    Variable_BuiltIn_Add("background_visible", GV_BackgroundVisible, SV_BackgroundVisible);
    Variable_BuiltIn_Add("background_foreground", GV_BackgroundForeground, SV_BackgroundForeground);
    Variable_BuiltIn_Add("background_index", GV_BackgroundIndex, SV_BackgroundIndex);
    Variable_BuiltIn_Add("background_x", GV_BackgroundX, SV_BackgroundX);
    Variable_BuiltIn_Add("background_y", GV_BackgroundY, SV_BackgroundY);
    // Width and height have no setter because they are measured from the background the layer
    // names. To change them, a script assigns another background_index.
    Variable_BuiltIn_Add("background_width", GV_BackgroundWidth, nullptr);
    Variable_BuiltIn_Add("background_height", GV_BackgroundHeight, nullptr);
    Variable_BuiltIn_Add("background_htiled", GV_BackgroundHTiled, SV_BackgroundHTiled);
    Variable_BuiltIn_Add("background_vtiled", GV_BackgroundVTiled, SV_BackgroundVTiled);
    Variable_BuiltIn_Add("background_xscale", GV_BackgroundXScale, SV_BackgroundXScale);
    Variable_BuiltIn_Add("background_yscale", GV_BackgroundYScale, SV_BackgroundYScale);
    Variable_BuiltIn_Add("background_hspeed", GV_BackgroundHSpeed, SV_BackgroundHSpeed);
    Variable_BuiltIn_Add("background_vspeed", GV_BackgroundVSpeed, SV_BackgroundVSpeed);
    Variable_BuiltIn_Add("background_blend", GV_BackgroundBlend, SV_BackgroundBlend);
    Variable_BuiltIn_Add("background_alpha", GV_BackgroundAlpha, SV_BackgroundAlpha);
    Variable_BuiltIn_Add("view_enabled", GV_ViewEnabled, SV_ViewEnabled);
    // Registered without a setter, so it is read-only to scripts.
    Variable_BuiltIn_Add("view_current", GV_ViewCurrent, nullptr);
    Variable_BuiltIn_Add("view_visible", GV_ViewVisible, SV_ViewVisible);
    Variable_BuiltIn_Add("view_xview", GV_ViewXView, SV_ViewXView);
    Variable_BuiltIn_Add("view_yview", GV_ViewYView, SV_ViewYView);
    Variable_BuiltIn_Add("view_wview", GV_ViewWView, SV_ViewWView);
    Variable_BuiltIn_Add("view_hview", GV_ViewHView, SV_ViewHView);
    Variable_BuiltIn_Add("view_xport", GV_ViewXPort, SV_ViewXPort);
    Variable_BuiltIn_Add("view_yport", GV_ViewYPort, SV_ViewYPort);
    Variable_BuiltIn_Add("view_wport", GV_ViewWPort, SV_ViewWPort);
    Variable_BuiltIn_Add("view_hport", GV_ViewHPort, SV_ViewHPort);
    Variable_BuiltIn_Add("view_angle", GV_ViewAngle, SV_ViewAngle);
    Variable_BuiltIn_Add("view_hborder", GV_ViewHBorder, SV_ViewHBorder);
    Variable_BuiltIn_Add("view_vborder", GV_ViewVBorder, SV_ViewVBorder);
    Variable_BuiltIn_Add("view_hspeed", GV_ViewHSpeed, SV_ViewHSpeed);
    Variable_BuiltIn_Add("view_vspeed", GV_ViewVSpeed, SV_ViewVSpeed);
    Variable_BuiltIn_Add("view_object", GV_ViewObject, SV_ViewObject);
    Variable_BuiltIn_Add("view_surface_id", GV_ViewSurfaceId, SV_ViewSurfaceId);
}
