// Registration of the room-layer, view, input and cursor variables, called
// in its place within Variable_BuiltIn_InitGlobal.
#pragma once

// background_visible .. view_surface_id.
void Variable_BuiltIn_InitRoomLayers();
// mouse_x .. keyboard_string, then cursor_sprite.
void Variable_BuiltIn_InitInput();
