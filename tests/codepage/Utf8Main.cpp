// The test program of the "utf-8" text code page: the setting is made before any text is
// handled. A value nobody knows is refused first, naming it, and leaves the choice open.
#include <vovoze/imported/EInetException.h>
#include <vovoze/support/EProcessSettings.h>
#include <vovoze/support/TextCodePage.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

bool g_unknownCodePageRefused = false;

int main(int argc, char** argv)
{
    EProcessSettings::Set("Text.CodePage", "koi8-r");
    try {
        ETextCodePage::Current();
    } catch (EInetException const& e) {
        g_unknownCodePageRefused = std::strstr(e.what(), "\"koi8-r\"") != nullptr;
    }
    EProcessSettings::Set("Text.CodePage", "UTF-8");
    if (ETextCodePage::Current() != ETextCodePage::eUTF8) {
        std::fprintf(stderr, "the text code page is not utf-8\n");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
