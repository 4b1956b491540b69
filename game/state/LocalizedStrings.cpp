/*
 * Loads the game's texts from a plist into a retained dictionary on the first getInstance. Each
 * text that screens use as a printf format is checked before it is stored: expectedPlaceholders
 * supplies the conversion letters its callers pass, and formatPlaceholders reads the letters the
 * text actually has. getString later turns backslash-n pairs into line breaks on every lookup.
 */
#include "game/state/LocalizedStrings.h"

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/RefDictionary.h"
#include "engine/base/RefString.h"
#include "game/state/FormatCheck.h"
#include "game/state/SingletonState.h"

namespace {

LocalizedStrings* s_instance = nullptr;

// One format key, with the conversion letters its callers pass in each language. The order may
// differ between the two.
struct FormatKey
{
    const char* key;
    const char* english;
    const char* chinese;
};

// Texts that the screens use as printf formats, with what their callers pass. The Chinese
// unlock message names the mode before the seconds.
const FormatKey kFormatKeys[] = {
    {"BEST SCORE", "f", "f"},
    {"ModeUnlocked", "s", "s"},
    {"ShareText-GameOver", "fs", "fs"},
    {"Unlock Message", "fs", "sf"},
    {"WIN: LOSE:", "dd", "dd"},
    {"Waiting OtherPlayer", "s", "s"},
    {"player ready", "sd", "sd"},
    {"AchievementShareText", "s", "s"},
    {"Progress Not Saved Why", "ss", "ss"},
    {"Progress Not Read Why", "s", "s"},
};

} // namespace

// A linear search of the short table. A key that is not listed is treated as a plain text.
const char* LocalizedStrings::expectedPlaceholders(const std::string& key, bool chinese)
{
    for (const FormatKey& f : kFormatKeys) {
        if (key == f.key)
            return chinese ? f.chinese : f.english;
    }
    return nullptr;
}

LocalizedStrings* LocalizedStrings::getInstance()
{
    // load runs once per instance, so only destroyInstance followed by getInstance rereads the
    // files.
    if (!s_instance) {
        s_instance = new LocalizedStrings();
        s_instance->load();
    }
    return s_instance;
}

void LocalizedStrings::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

LocalizedStrings::LocalizedStrings() = default;

LocalizedStrings::~LocalizedStrings()
{
    // Balances the retain taken in load.
    if (_strings)
        _strings->release();
}

void LocalizedStrings::load()
{
    const bool chinese = SingletonState::isChinese();
    engine::FileUtils* files = engine::FileUtils::getInstance();
    engine::ValueMap texts;
    engine::ValueMap english;
    if (files) {
        texts = files->getValueMapFromFile(chinese ? "string_cn.plist" : "string_en.plist");
        // On a non-Chinese device the English map is the same texts. A text that fails the check
        // there finds a fallback that fails too, so it is left empty.
        english = chinese ? files->getValueMapFromFile("string_en.plist") : texts;
    }

    _strings = engine::__Dictionary::create();
    // Keeps the dictionary until the destructor releases it.
    _strings->retain();
    for (const auto& entry : texts) {
        std::string text = entry.second.asString();
        // A translation used as a format must take what its callers pass, or printf would
        // read the wrong arguments: fall back to the English text when that one fits, else
        // show nothing.
        if (const char* wanted = expectedPlaceholders(entry.first, chinese)) {
            if (formatPlaceholders(text) != wanted) {
                auto it = english.find(entry.first);
                const std::string fallback = it == english.end() ? std::string() : it->second.asString();
                engine::log("LocalizedStrings: \"%s\" does not take the arguments its callers pass; %s",
                            entry.first.c_str(), formatPlaceholders(fallback) == wanted ? "using English" : "left empty");
                // For example, "WIN: LOSE:" wants "dd". A translation "%d : %s" reads "ds", so the
                // English text is used if it reads "dd", otherwise the entry is stored empty.
                text = formatPlaceholders(fallback) == wanted ? fallback : std::string();
            }
        }
        _strings->setObject(engine::__String::create(text), entry.first);
    }
}

std::string LocalizedStrings::getString(const char* key) const
{
    if (!key || !_strings)
        return std::string();
    auto* value = dynamic_cast<engine::__String*>(_strings->objectForKey(key));
    if (!value)
        return std::string();
    std::string text = value->getCString();
    // This runs per lookup, so the stored text keeps the two-character pairs.
    replaceAll(text, "\\n", "\n");
    return text;
}

void LocalizedStrings::replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Skipping past the inserted text stops a replacement that contains `from`, such as "a" to
        // "aa", from looping forever.
        pos += to.size();
    }
}
