#pragma once

#include <string>

namespace engine {
class __Dictionary;
}

// Every visible text of the game by its English key, from "string_cn.plist" on a Chinese
// device, else "string_en.plist". Loaded on first use and kept for the life of the program.
class LocalizedStrings
{
public:
    static LocalizedStrings* getInstance();
    // Drops the loaded list (tests; the next getInstance reads it again).
    static void destroyInstance();

    // The text for the key with each backslash-n pair made a line break; "" when missing.
    std::string getString(const char* key) const;

    // Replaces every occurrence of `from`, never rescanning what was inserted.
    static void replaceAll(std::string& text, const std::string& from, const std::string& to);

    // The placeholders a format key's callers pass in this language ("fs" = a double, then a
    // string), or null for a text that is not a format.
    static const char* expectedPlaceholders(const std::string& key, bool chinese);

private:
    LocalizedStrings();
    ~LocalizedStrings();
    void load();

    engine::__Dictionary* _strings = nullptr;
};
