#include "app/LanguageOption.h"

#include <vector>

#include "engine/platform/Locale.h"

namespace LanguageOption {

namespace {

// The game's language for a parsed language code; empty when it has no texts in it.
std::string known(const std::string& language)
{
    if (language == "en" || language == "zh")
        return language;
    if (language == "cn")
        return "zh";
    return std::string();
}

// "C" and "POSIX" (and nothing) name no language at all.
bool namesALanguage(const std::string& language)
{
    return !language.empty() && language != "c" && language != "posix";
}

} // namespace

Choice resolve(const std::string& code)
{
    const std::string language = engine::PreferredLocale::parse(code).language;
    if (language == "en" || language == "zh")
        return Choice{code, std::string(), language};
    if (language == "cn")
        return Choice{"zh_CN", "--lang " + code + ": taken as zh (Chinese)", "zh"};
    return Choice{"en", "--lang " + code + ": the game has no texts in that language; English is used (codes: en, zh)",
                  "en"};
}

Choice fromEnvironment(const std::function<std::string(const char*)>& env)
{
    struct Entry
    {
        std::string variable;
        std::string value; // one entry of the variable's value
        std::string whole; // the variable's whole value
    };
    std::vector<Entry> entries;
    const std::string list = env("LANGUAGE");
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            entries.push_back({"LANGUAGE", list.substr(start, end - start), list});
        start = end + 1;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string value = env(name);
        if (!value.empty()) {
            entries.push_back({name, value, value});
            break;
        }
    }
    std::string unknown; // the first language asked for that the game has no texts in
    for (const Entry& e : entries) {
        const std::string asked = engine::PreferredLocale::parse(e.value).language;
        if (!namesALanguage(asked))
            continue;
        const std::string language = known(asked);
        if (language.empty()) {
            if (unknown.empty())
                unknown = asked + " (" + e.variable + "=" + e.whole + ")";
            continue;
        }
        // The identifier keeps the entry's region ("zh_TW"); "cn" stands for mainland Chinese.
        const std::string identifier = asked == "cn" ? std::string("zh_CN") : e.value;
        std::string note = "language: " + language + ", from " + e.variable + "=" + e.whole;
        if (!unknown.empty())
            note += "; the game has no texts in " + unknown;
        return Choice{identifier, note, language};
    }
    if (!unknown.empty())
        return Choice{"en", "language: en; the game has no texts in " + unknown + " (codes: en, zh)", "en"};
    return Choice{"en", "language: en (the environment names none)", "en"};
}

} // namespace LanguageOption
