// The list of symbols: how "symbols.list" is read (comments, bad lines,
// second definitions, the user's copy before the default) and which part of
// a typed word a shortcut replaces.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "config/basedirs.h"
#include "config/test_basedirs.h"
#include "plugins/builtin/builtin.h"
#include "plugins/insertsymbol/insertsymbol.h"
#include "pluginframework/manager.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

SymbolList parsed(const std::vector<std::string>& lines) {
    SymbolList list;
    list.parse(lines);
    return list;
}

TEST(SymbolList, DefinitionsCommentsAndBadLines) {
    LogCapture capture;
    SymbolList list = parsed({
        "# a comment line",
        "",
        "   -> 8594 # arrow  ",
        "\\alpha\t945",
        "-> 8658",            // second definition: the first stays
        "-> 8594 extra",      // three fields
        "\\beta x946",        // not decimal
        "\\big 1114112",      // past the last code point
        "\\surrogate 55296",  // not a character
        "\\nul 0",
        "lonely",
        "(c) 169",
    });
    EXPECT_EQ(list.symbol_order, (std::vector<std::string>{"->", "\\alpha", "(c)"}));
    EXPECT_EQ(list.symbols.at("->"), "\u2192");
    EXPECT_EQ(list.symbols.at("\\alpha"), "\u03b1");
    EXPECT_EQ(list.symbols.at("(c)"), "\u00a9");

    const std::vector<std::string> errors = capture.messages(LogLevel::Error);
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "Shortcut defined twice: ->",
                          "Could not parse symbol: -> 8594 extra",
                          "Could not parse symbol: \\beta x946",
                          "Could not parse symbol: \\big 1114112",
                          "Could not parse symbol: \\surrogate 55296",
                          "Could not parse symbol: \\nul 0",
                          "Could not parse symbol: lonely",
                      }));
}

TEST(SymbolList, WhatEndingAWordReplaces) {
    const SymbolList list = parsed({"-> 8594", "\\alpha 945", "a\\b 946"});
    struct Case {
        const char* word;
        bool found;
        std::size_t keep_bytes;
        const char* character;
    };
    const Case cases[] = {
        {"->", true, 0, "\u2192"},
        {"\\alpha", true, 0, "\u03b1"},
        {"x\\alpha", true, 1, "\u03b1"},     // only the part from the backslash
        {"\u00e9t\\alpha", true, 3, "\u03b1"},  // kept part counted in bytes
        {"a\\b", true, 0, "\u03b2"},         // the whole word wins
        {"x\\\\alpha", false, 0, ""},        // two backslashes
        {"x->", false, 0, ""},               // no backslash to split at
        {"\\alphabet", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const Case& c : cases) {
        auto found = find_symbol_replacement(list, c.word);
        ASSERT_EQ(found.has_value(), c.found) << c.word;
        if (!found) continue;
        EXPECT_EQ(found->keep_bytes, c.keep_bytes) << c.word;
        EXPECT_EQ(found->character, c.character) << c.word;
    }
}

class InsertSymbolPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ScopedBaseDirs::set_below(dir.str());
        register_builtin_plugins();
    }
    void TearDown() override {
        if (PluginManager().contains(INSERTSYMBOL_PLUGIN_KEY)) PluginManager().remove_plugin(INSERTSYMBOL_PLUGIN_KEY);
    }
    InsertSymbolPlugin& plugin() {
        return dynamic_cast<InsertSymbolPlugin&>(PluginManager().load_plugin(INSERTSYMBOL_PLUGIN_KEY));
    }

    testing::ScopedBaseDirs scoped_basedirs;
    testing::TempDir dir;
};

TEST_F(InsertSymbolPluginTest, UserCopyBeforeDefaultAndEmptyListsAreReadAgain) {
    InsertSymbolPlugin& symbols = plugin();
    // Neither file: an empty list, read again on the next need.
    symbols.ensure_loaded();
    EXPECT_TRUE(symbols.get_symbols().empty());

    dir.write("sys/data/quenzo/symbols.list", "-> 8594\n<- 8592\n");
    symbols.ensure_loaded();
    EXPECT_EQ(symbols.get_symbols(), (std::vector<std::pair<std::string, std::string>>{{"\u2192", "->"},
                                                                                        {"\u2190", "<-"}}));

    // A loaded list stays until it is reloaded on purpose.
    dir.write("home/config/quenzo/symbols.list", "(c) 169\n");
    symbols.ensure_loaded();
    EXPECT_EQ(symbols.get_symbols().size(), 2u);
    symbols.load_file();
    EXPECT_EQ(symbols.get_symbols(), (std::vector<std::pair<std::string, std::string>>{{"\u00a9", "(c)"}}));
}

TEST(InsertSymbolDescriptor, Entry) {
    register_builtin_plugins();
    const PluginDescriptor& d = PluginRegistry::builtin().get(INSERTSYMBOL_PLUGIN_KEY);
    EXPECT_EQ(d.config_key, "InsertSymbolPlugin");
    EXPECT_EQ(d.info.name, "Insert Symbol");
    EXPECT_EQ(d.info.help, "Plugins:Insert Symbol");
    EXPECT_TRUE(d.info.description.starts_with("This plugin adds the 'Insert Symbol' dialog and allows\n"));
    EXPECT_TRUE(d.preferences.empty());
}

}  // namespace
}  // namespace quenzo
