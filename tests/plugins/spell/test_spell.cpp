// The spell plugin without the editor: the checking language from the
// notebook property or the locale, and the dependency check.

#include <gtest/gtest.h>
#include <glib.h>

#include <optional>
#include <string>

#include "plugins/spell/spell.h"

namespace quenzo::testing {
namespace {

// Sets locale variables for one test and puts the old values back.
class LocaleEnvironment {
public:
    LocaleEnvironment() {
        for (const char* name : NAMES) {
            const char* value = g_getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            g_unsetenv(name);
        }
    }
    ~LocaleEnvironment() {
        for (std::size_t i = 0; i < std::size(NAMES); ++i) {
            if (saved_[i])
                g_setenv(NAMES[i], saved_[i]->c_str(), TRUE);
            else
                g_unsetenv(NAMES[i]);
        }
    }
    static constexpr const char* NAMES[] = {"LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE"};

private:
    std::vector<std::optional<std::string>> saved_;
};

TEST(SpellLanguage, LocaleNamesGiveTheirLanguageCode) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"de_DE.UTF-8", "de_DE"}, {"de_DE@euro", "de_DE"}, {"en_US", "en_US"}, {"nl", "nl"},
        {"C", std::nullopt},      {"C.UTF-8", std::nullopt}, {"POSIX", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [locale, language] : cases) EXPECT_EQ(locale_language(locale), language) << locale;
}

TEST(SpellLanguage, PropertyWinsOverTheLocale) {
    LocaleEnvironment environment;
    g_setenv("LANG", "de_DE.UTF-8", TRUE);
    EXPECT_EQ(spell_language(""), "de_DE");
    EXPECT_EQ(spell_language("nl_NL"), "nl_NL");
    g_setenv("LC_ALL", "fr_FR.UTF-8", TRUE);
    EXPECT_EQ(spell_language(""), "fr_FR") << "LC_ALL comes first";
    g_unsetenv("LC_ALL");
    g_unsetenv("LANG");
    g_setenv("LANGUAGE", "pt_BR:pt", TRUE);
    EXPECT_EQ(spell_language(""), "pt_BR");
    g_unsetenv("LANGUAGE");
    EXPECT_EQ(spell_language(""), "") << "no locale: the library's default";
}

TEST(SpellDependencies, AnyLibraryWillDo) {
    EXPECT_FALSE(spell_dependency_check(false, false, false).ok);
    const DependencyCheck gspell = spell_dependency_check(false, true, false);
    EXPECT_TRUE(gspell.ok);
    ASSERT_EQ(gspell.dependencies.size(), 3u);
    EXPECT_EQ(gspell.dependencies[1].description, "Gspell");
    EXPECT_TRUE(gspell.dependencies[1].found);
    for (const Dependency& dependency : gspell.dependencies) EXPECT_TRUE(dependency.optional);
}

}  // namespace
}  // namespace quenzo::testing
