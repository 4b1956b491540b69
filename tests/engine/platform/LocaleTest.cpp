/*
 * Tests how PreferredLocale derives language and region codes from an override and the POSIX
 * locale variables, and how languageTypeForCode and isChineseRegion map codes. The LocaleEnv
 * fixture unsets all four variables and clears the override before each case, so every test sets
 * exactly the inputs it depends on. The parameterised table places each identifier in LANG alone,
 * the lowest-priority source.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

#include "engine/platform/Locale.h"

using engine::LanguageType;
using engine::PreferredLocale;

namespace {

// Clears the locale environment so each case states all of it.
class LocaleEnv : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These are all the variables the lookup-order test uses, so values inherited from the
        // host shell cannot leak into a case.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            unsetenv(name);
        PreferredLocale::setOverride("");
    }
    void TearDown() override { PreferredLocale::setOverride(""); }
};

struct LanguageCase
{
    const char* identifier;
    const char* code;
    LanguageType type;
    const char* region;
};

// Turns an identifier into a legal gtest name by replacing every non-alphanumeric character with
// '_', so zh_CN.UTF-8 becomes zh_CN_UTF_8. The empty identifier becomes "empty" because gtest
// rejects empty names.
std::string identifierName(const ::testing::TestParamInfo<LanguageCase>& info)
{
    std::string name;
    for (const char* p = info.param.identifier; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name.empty() ? "empty" : name;
}

class LanguageTable : public LocaleEnv, public ::testing::WithParamInterface<LanguageCase>
{
};

TEST_P(LanguageTable, IdentifierGivesCodeLanguageAndRegion)
{
    const LanguageCase& c = GetParam();
    setenv("LANG", c.identifier, 1);
    EXPECT_EQ(PreferredLocale::languageCode(), c.code);
    EXPECT_EQ(engine::languageTypeForCode(PreferredLocale::languageCode()), c.type);
    EXPECT_EQ(PreferredLocale::regionCode(), c.region);
}

// Cases cover '-' and '_' separators, script subtags, codeset and @modifier suffixes, and numeric
// regions such as 419. They also include codes missing from the language table, like sv mapping to
// ENGLISH, and C, POSIX and empty, which all give en with no region.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, LanguageTable,
    ::testing::Values(LanguageCase{"zh-Hant-TW", "zh", LanguageType::CHINESE, "TW"},
                      LanguageCase{"zh_CN.UTF-8", "zh", LanguageType::CHINESE, "CN"},
                      LanguageCase{"en-GB", "en", LanguageType::ENGLISH, "GB"},
                      LanguageCase{"nb", "nb", LanguageType::NORWEGIAN, ""},
                      LanguageCase{"sv_SE.UTF-8", "sv", LanguageType::ENGLISH, "SE"},
                      LanguageCase{"fr_FR", "fr", LanguageType::FRENCH, "FR"},
                      LanguageCase{"pt_BR.UTF-8@euro", "pt", LanguageType::PORTUGUESE, "BR"},
                      LanguageCase{"es-419", "es", LanguageType::SPANISH, "419"},
                      LanguageCase{"ja_JP", "ja", LanguageType::JAPANESE, "JP"},
                      LanguageCase{"pl", "pl", LanguageType::POLISH, ""},
                      LanguageCase{"C", "en", LanguageType::ENGLISH, ""},
                      LanguageCase{"POSIX", "en", LanguageType::ENGLISH, ""},
                      LanguageCase{"", "en", LanguageType::ENGLISH, ""}),
    identifierName);

TEST(LanguageCodes, EveryCodeOfTheTableMapsToItsLanguage)
{
    // "no", the empty code and a three-letter code are absent from the mapping and fall back to
    // ENGLISH.
    const std::pair<const char*, LanguageType> table[] = {
        {"en", LanguageType::ENGLISH},    {"zh", LanguageType::CHINESE},   {"fr", LanguageType::FRENCH},
        {"it", LanguageType::ITALIAN},    {"de", LanguageType::GERMAN},    {"es", LanguageType::SPANISH},
        {"nl", LanguageType::DUTCH},      {"ru", LanguageType::RUSSIAN},   {"ko", LanguageType::KOREAN},
        {"ja", LanguageType::JAPANESE},   {"hu", LanguageType::HUNGARIAN}, {"pt", LanguageType::PORTUGUESE},
        {"ar", LanguageType::ARABIC},     {"nb", LanguageType::NORWEGIAN}, {"pl", LanguageType::POLISH},
        {"no", LanguageType::ENGLISH},    {"", LanguageType::ENGLISH},     {"zho", LanguageType::ENGLISH},
    };
    for (const auto& [code, type] : table)
        EXPECT_EQ(engine::languageTypeForCode(code), type) << code;
    // Pins the numeric values of two enumerators, so reordering the enum fails here.
    EXPECT_EQ(static_cast<int>(LanguageType::POLISH), 14);
    EXPECT_EQ(static_cast<int>(LanguageType::NORWEGIAN), 13);
}

// Each setenv adds a higher-priority variable and the result switches to it: LANG, then
// LC_MESSAGES, then LC_ALL, then LANGUAGE.
TEST_F(LocaleEnv, EnvironmentIsReadInOrderLanguageLcAllLcMessagesLang)
{
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(PreferredLocale::languageCode(), "de");
    setenv("LC_MESSAGES", "it_IT.UTF-8", 1);
    EXPECT_EQ(PreferredLocale::languageCode(), "it");
    setenv("LC_ALL", "ru_RU.UTF-8", 1);
    EXPECT_EQ(PreferredLocale::languageCode(), "ru");
    // LANGUAGE holds a colon-separated list, and only its first entry is used.
    setenv("LANGUAGE", "ko_KR:en_US", 1);
    EXPECT_EQ(PreferredLocale::languageCode(), "ko");
    EXPECT_EQ(PreferredLocale::regionCode(), "KR");
}

TEST_F(LocaleEnv, CommandLineLanguageOverridesTheEnvironment)
{
    setenv("LANG", "en_US.UTF-8", 1);
    PreferredLocale::setOverride("zh");
    EXPECT_EQ(PreferredLocale::languageCode(), "zh");
    // The override names no region: the environment's still counts.
    EXPECT_EQ(PreferredLocale::regionCode(), "US");
    // An override that names a region wins over the environment's region.
    PreferredLocale::setOverride("zh_HK");
    EXPECT_EQ(PreferredLocale::regionCode(), "HK");
}

TEST_F(LocaleEnv, GarbageIdentifiersFallBackToEnglish)
{
    // Identifiers whose language part is not plain letters, is empty, or contains a space all fall
    // back to en.
    for (const char* id : {"12_34", "_US", "-", "\xe4\xb8\xad_CN", "e n"}) {
        setenv("LANG", id, 1);
        EXPECT_EQ(PreferredLocale::languageCode(), "en") << id;
    }
}

TEST(ChineseRegion, ExactUpperCaseCodesOnly)
{
    // Only these four exact upper-case codes count. Lower or mixed case, other regions, empty and
    // three-letter forms do not.
    for (const char* r : {"CN", "TW", "HK", "MO"})
        EXPECT_TRUE(engine::isChineseRegion(r)) << r;
    for (const char* r : {"cn", "Cn", "SG", "US", "", "CHN"})
        EXPECT_FALSE(engine::isChineseRegion(r)) << r;
}

} // namespace
