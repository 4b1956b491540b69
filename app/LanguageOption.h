#pragma once

#include <string>

// The language asked for with --lang, as the game understands it. The game has its texts in
// English ("en") and Chinese ("zh", with or without a region: "zh_CN", "zh-TW"); "cn", the
// name the game's own Chinese text files go by, is taken for Chinese too. Any other code runs
// in English, and the log says so.
namespace LanguageOption {

struct Choice
{
    // The locale identifier the game is to use in place of the environment's.
    std::string identifier;
    // A line for the log when the code asked for is not one the game has; else empty.
    std::string note;
};

Choice resolve(const std::string& code);

} // namespace LanguageOption
