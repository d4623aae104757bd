/*
 * Converts text to UTF-8 in one pass, copying bytes below 0x80 unchanged and decoding the rest by
 * code page.
 */
#include <vovoze/imported/detail/Utf8Text.h>

#include <vovoze/support/TextCodePage.h>

namespace vovoze::detail {

void AppendUtf8Of(Chaine const& text, std::string& out)
{
    std::string_view view = text.View();
    bool codePageRead = false;
    for (std::size_t pos = 0; pos < view.size();) {
        if (static_cast<unsigned char>(view[pos]) < 0x80) {
            out += view[pos++];
            continue;
        }
        // Done at most once per call, and not at all for pure ASCII text.
        if (!codePageRead) {
            ETextCodePage::Current();  // a bad Text.CodePage setting throws here, not inside Next
            codePageRead = true;
        }
        // Next has to advance pos, or the loop would not end.
        std::uint32_t cp = ETextCodePage::Next(view, pos);
        if (cp == ETextCodePage::kInvalid)
            out += '?';
        else
            ETextCodePage::AppendUtf8(cp, out);
    }
}

}  // namespace vovoze::detail
