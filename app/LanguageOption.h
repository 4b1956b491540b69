#pragma once

#include <functional>
#include <string>

// The language asked for with --lang, or else by the environment, as the game understands it.
// The game has its texts in English ("en") and Chinese ("zh", with or without a region:
// "zh_CN", "zh-TW"); "cn", the name the game's own Chinese text files go by, is taken for
// Chinese too. Any other code runs in English, and the log says so.
namespace LanguageOption {

struct Choice
{
    // The locale identifier the game is to use in place of the environment's.
    std::string identifier;
    // A line for the log when the code asked for is not one the game has; else empty.
    std::string note;
    // The language the game runs in: "en" or "zh".
    std::string language;
};

Choice resolve(const std::string& code);

// The environment's choice: each entry of LANGUAGE (a list, "fr:zh") in turn, then the first
// of LC_ALL, LC_MESSAGES and LANG that is set; the first the game has texts in wins. `note`
// always says which language is used and from where. `env` reads a variable (empty: unset).
Choice fromEnvironment(const std::function<std::string(const char*)>& env);

} // namespace LanguageOption
