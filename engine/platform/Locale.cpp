/*
 * Works out the preferred language and region from the command-line override and the locale
 * environment variables. candidates lists identifiers most preferred first, and parse splits each
 * into a lower-case language and a region. languageCode and regionCode each take the first
 * candidate that yields one, independently of each other: LANGUAGE=fr with LANG=en_US.UTF-8 gives
 * fr and US.
 */
#include "engine/platform/Locale.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace engine {

namespace {

std::string s_override;

bool isAsciiLetters(const std::string& s)
{
    if (s.empty())
        return false;
    for (unsigned char c : s) {
        // isalpha follows the C locale, so bytes of 0x80 and up are refused even where a locale
        // would call them letters.
        if (!std::isalpha(c) || c >= 0x80)
            return false;
    }
    return true;
}

bool isAsciiDigits(const std::string& s)
{
    if (s.empty())
        return false;
    for (unsigned char c : s) {
        if (!std::isdigit(c))
            return false;
    }
    return true;
}

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The identifiers to consult, most preferred first.
std::vector<std::string> candidates()
{
    std::vector<std::string> out;
    if (!s_override.empty())
        out.push_back(s_override);
    std::string language = env("LANGUAGE");
    // LANGUAGE is a colon-separated list; only its first entry is used, so de:en gives de.
    if (!language.empty())
        out.push_back(language.substr(0, language.find(':')));
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = env(name);
        if (!value.empty())
            out.push_back(value);
    }
    return out;
}

// "C" and "POSIX" name no language at all.
bool isUsableLanguage(const std::string& language)
{
    // Compared in lower case because parse lowers the language: LC_ALL=C gives c, and the search
    // moves on to the next variable.
    return !language.empty() && language != "c" && language != "posix";
}

} // namespace

void PreferredLocale::setOverride(const std::string& identifier)
{
    s_override = identifier;
}

LocaleParts PreferredLocale::parse(const std::string& identifier)
{
    // Encoding and modifier go first: sr_RS@latin and sr_RS.UTF-8 both become sr_RS.
    std::string id = identifier.substr(0, identifier.find_first_of(".@"));
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= keeps a trailing empty part: en_ splits into en and an empty string, and an empty
    // identifier gives one empty part, which the letter check then refuses.
    while (start <= id.size()) {
        size_t end = id.find_first_of("_-", start);
        if (end == std::string::npos)
            end = id.size();
        parts.push_back(id.substr(start, end - start));
        start = end + 1;
    }

    LocaleParts out;
    if (parts.empty() || !isAsciiLetters(parts[0]))
        return out;
    for (char c : parts[0])
        out.language.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        // A region is two letters or three digits (such as 419); a four-letter script like Hant is
        // passed over.
        if ((p.size() == 2 && isAsciiLetters(p)) || (p.size() == 3 && isAsciiDigits(p))) {
            out.region = p;
            break;
        }
    }
    return out;
}

std::string PreferredLocale::languageCode()
{
    for (const std::string& id : candidates()) {
        LocaleParts parts = parse(id);
        if (isUsableLanguage(parts.language))
            return parts.language;
    }
    return "en";
}

std::string PreferredLocale::regionCode()
{
    for (const std::string& id : candidates()) {
        LocaleParts parts = parse(id);
        if (!parts.region.empty())
            return parts.region;
    }
    return std::string();
}

LanguageType languageTypeForCode(const std::string& code)
{
    struct Entry
    {
        const char* code;
        LanguageType type;
    };
    // Tested in this order; the first match wins.
    static const Entry table[] = {
        {"zh", LanguageType::CHINESE},   {"en", LanguageType::ENGLISH},   {"fr", LanguageType::FRENCH},
        {"it", LanguageType::ITALIAN},   {"de", LanguageType::GERMAN},    {"es", LanguageType::SPANISH},
        {"nl", LanguageType::DUTCH},     {"ru", LanguageType::RUSSIAN},   {"ko", LanguageType::KOREAN},
        {"ja", LanguageType::JAPANESE},  {"hu", LanguageType::HUNGARIAN}, {"pt", LanguageType::PORTUGUESE},
        {"ar", LanguageType::ARABIC},    {"nb", LanguageType::NORWEGIAN}, {"pl", LanguageType::POLISH},
    };
    for (const Entry& e : table) {
        if (code == e.code)
            return e.type;
    }
    return LanguageType::ENGLISH;
}

bool isChineseRegion(const std::string& region)
{
    for (const char* r : {"CN", "TW", "HK", "MO"}) {
        if (region == r)
            return true;
    }
    return false;
}

} // namespace engine
