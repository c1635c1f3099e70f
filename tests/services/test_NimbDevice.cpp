// Device and system queries: the language code from the locale, and the
// network state as this machine reports it.
#include "services/Nimb_Device.h"

#include "host/os/HostOs.h"

#include <gtest/gtest.h>

namespace {

TEST(NimbDevice, LanguageCodesFromLocales) {
    struct Case {
        const char* locale;
        const char* code;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "de"}, {"en_GB", "en"},   {"fil_PH.UTF-8", "fil"}, {"km_KH.UTF-8", "kh"},
        {"hsb_DE", "dsb"},     {"nb_NO", "no"},   {"C", "--"},             {"POSIX", "--"},
        {"xx_YY", "--"},       {"", "--"},        {nullptr, "--"},         {"FR_fr", "fr"},
    };
    for (const Case& c : cases) EXPECT_EQ(Nimb_LanguageOfLocale(c.locale), c.code) << (c.locale ? c.locale : "null");
    EXPECT_EQ(Nimb_GetLanguage().size() >= 2, true);
}

TEST(NimbDevice, AnswersFromThisMachine) {
    EXPECT_EQ(Nimb_IsNetworkConnected(), HostOs_IsNetworkConnected());
    EXPECT_EQ(Nimb_GetDpiX(), 96);
    int32_t w = 0, h = 0;
    Nimb_BackBufferSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

}  // namespace
