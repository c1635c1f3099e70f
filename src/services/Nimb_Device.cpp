/*
 * Answers from four sources: locale variables of the environment, the graphics device, the game
 * header and a GUI size kept in Services_State.gui. The language is found by cutting a locale down
 * to its leading letters and looking them up in a fixed table. A negative side of the stored GUI
 * size means that side follows the back buffer, which is how setting, resetting and reading it fit
 * together.
 */
#include "services/Nimb_Device.h"
#include "services/Services_State.h"

#include "game/Header.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_View.h"
#include "host/os/HostOs.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

// The codes the language table answers with. Locales name languages by
// their ISO codes, which are these codes but for Khmer ("km", answered
// "kh") and Upper Sorbian (answered as Lower Sorbian).
const char* const kLanguageCodes[] = {
    "af", "sq", "gsw", "am", "ar", "hy", "as", "az", "ba", "eu", "be", "bn", "br", "bg", "ku", "chr", "ca", "zh",
    "co", "hr", "cs", "da", "prs", "dv", "nl", "en", "et", "fo", "fil", "fi", "fr", "fy", "gl", "ka", "de", "el",
    "kl", "gu", "ha", "haw", "he", "hi", "hu", "is", "ig", "id", "iu", "ga", "xh", "zu", "it", "ja", "kn", "kk",
    "kh", "qut", "rw", "kok", "ko", "ky", "lo", "lv", "lt", "dsb", "lb", "mk", "ms", "ml", "mt", "mi", "arn", "mr",
    "moh", "mn", "ne", "no", "oc", "or", "ps", "pl", "pt", "ff", "pa", "quz", "ro", "rm", "ru", "sah", "smn", "sa",
    "nso", "tn", "si", "sk", "sl", "es", "sw", "sv", "syr", "tg", "tzm", "ta", "tt", "te", "th", "bo", "ti", "tr",
    "tk", "uk", "ur", "ug", "uz", "vi", "cy", "wo", "ii", "yo",
};

NimbGuiSize& Gui() { return Services_State.gui; }

}  // namespace

std::string Nimb_LanguageOfLocale(const char* locale) {
    if (!locale) return "--";
    std::string code;
    // Stops at the first character that is not a letter, so "pt_BR.UTF-8" gives "pt". The casts
    // matter because the character functions are undefined for negative values.
    for (const char* p = locale; *p && std::isalpha(static_cast<unsigned char>(*p)); ++p)
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    // Aliases are replaced before the lookup, since the table lists only the code to answer with:
    // "nn_NO" becomes "no".
    if (code == "km") code = "kh";
    else if (code == "hsb") code = "dsb";
    else if (code == "nb" || code == "nn") code = "no";
    else if (code == "iw") code = "he";
    else if (code == "in") code = "id";
    // Only listed codes are returned; the locale "C" becomes "c", is not found and gives "--".
    for (const char* known : kLanguageCodes)
        if (code == known) return code;
    return "--";
}

std::string Nimb_GetLanguage() {
    // The variables in the order the C library consults them.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = HostOs_GetEnv(name);
        // The first variable that is not empty decides, even if its language is unknown: LC_ALL=C
        // with LANG=de_DE gives "--".
        if (value && value[0]) return Nimb_LanguageOfLocale(value);
    }
    return "--";
}

int32_t Nimb_GetDpiX() { return 96; }
int32_t Nimb_GetDpiY() { return 96; }

void Nimb_BackBufferSize(int32_t* width, int32_t* height) { Graphics::BackBufferSize(width, height); }

void Nimb_SetGuiSize(int32_t width, int32_t height) {
    Gui().width = width;
    Gui().height = height;
}

void Nimb_ResetGuiSize() { Gui().width = Gui().height = -1; }

void Nimb_GuiSize(int32_t* width, int32_t* height) {
    *width = Gui().width;
    *height = Gui().height;
}

int32_t Nimb_GetGuiWidth() {
    int32_t w, h;
    Nimb_BackBufferSize(&w, &h);
    // Each side falls back by itself: a stored 320 x -1 over a 640 x 480 back buffer reads as 320
    // x 480. Zero counts as a stored size.
    return Gui().width < 0 ? w : Gui().width;
}

int32_t Nimb_GetGuiHeight() {
    int32_t w, h;
    Nimb_BackBufferSize(&w, &h);
    return Gui().height < 0 ? h : Gui().height;
}

bool Nimb_IsNetworkConnected() { return HostOs_IsNetworkConnected(); }

bool Nimb_OpenURLShell(const char* url) {
    if (!url) return false;
    // Only web and mail addresses; files and other schemes never reach the
    // opener.
    static const char* const kSchemes[] = {"http://", "https://", "mailto:"};
    bool known = false;
    // Compares just the start of the address and ignores case, so an upper-case HTTPS prefix is
    // accepted too.
    for (const char* scheme : kSchemes)
        if (strncasecmp(url, scheme, strlen(scheme)) == 0) known = true;
    if (!known) return false;
    return Services_State.hooks.openAddress(url);
}

std::string Nimb_GetConfig() {
    const char* name = Game_State.header.configName ? Game_State.header.configName : "";
    // Matches by prefix and case, so "Default" and "Default2" both give "NIMB_PAID" while
    // "default" is returned as it is.
    if (strncmp(name, "Default", 7) == 0) return "NIMB_PAID";
    return name;
}

