#include "app/LanguageOption.h"

#include "engine/platform/Locale.h"

namespace LanguageOption {

Choice resolve(const std::string& code)
{
    const std::string language = engine::PreferredLocale::parse(code).language;
    if (language == "en" || language == "zh")
        return Choice{code, std::string()};
    if (language == "cn")
        return Choice{"zh_CN", "--lang " + code + ": taken as zh (Chinese)"};
    return Choice{"en", "--lang " + code + ": the game has no texts in that language; English is used (codes: en, zh)"};
}

} // namespace LanguageOption
