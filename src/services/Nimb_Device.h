// What multi-platform games ask of the device and the system, answered for
// this desktop: the language, the display density, a GUI size, the network
// state, opening addresses, and the fixed answers of features a desktop
// lacks.
#pragma once

#include <cstdint>
#include <string>

// The language code of the user's locale (two or three letters, as the
// language table names them), "--" when unknown.
std::string Nimb_GetLanguage();
// The code for one locale text ("de_DE.UTF-8" gives "de").
std::string Nimb_LanguageOfLocale(const char* locale);
int32_t Nimb_GetDpiX();
int32_t Nimb_GetDpiY();

void Nimb_SetGuiSize(int32_t width, int32_t height);
// The stored size, or the back buffer's where the stored value is negative.
int32_t Nimb_GetGuiWidth();
int32_t Nimb_GetGuiHeight();
void Nimb_ResetGuiSize();
// The size as display_set_gui_size stored it; -1 for a side never set.
void Nimb_GuiSize(int32_t* width, int32_t* height);

bool Nimb_IsNetworkConnected();
// Web and mail addresses go to the desktop's opener (leaving full screen
// first); anything else does nothing. True when an opener was started.
bool Nimb_OpenURLShell(const char* url);
// The header's configuration name; "NIMB_PAID" for the default ones.
std::string Nimb_GetConfig();

// The back buffer's size as the graphics device recorded it (640 x 480
// before).
void Nimb_BackBufferSize(int32_t* width, int32_t* height);
