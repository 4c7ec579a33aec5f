#pragma once
// The symbol plugin (key "insertsymbol"): one list of shortcuts and the
// characters they stand for, read from the configuration file
// "symbols.list", serves both the "Insert Symbol" dialog and the
// replacement of a typed shortcut when the user ends the word. The list
// and the lookup are plain data, so they live here without the toolkit;
// the dialog and the page-view hook are in gui/.
//
// Main thread only.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pluginframework/plugin.h"

namespace quenzo {

inline constexpr const char* INSERTSYMBOL_PLUGIN_KEY = "insertsymbol";
inline constexpr const char* SYMBOLS_FILE = "symbols.list";

// Shortcuts and their characters, in the order of their first definition.
struct SymbolList {
    std::map<std::string, std::string, std::less<>> symbols;  // shortcut -> character (UTF-8)
    std::vector<std::string> symbol_order;

    bool empty() const { return symbols.empty(); }
    void clear();
    // Reads definition lines: "SHORTCUT CODEPOINT", "#" comments, blank
    // lines skipped. Bad lines and second definitions are logged and
    // skipped; the rest is kept.
    void parse(const std::vector<std::string>& lines);
};

// What ending a word replaces: the character, and how many bytes at the
// word's start stay as they are (the text before a backslash shortcut).
struct SymbolReplacement {
    std::size_t keep_bytes = 0;
    std::string character;
};

// The replacement for a word: the whole word as a shortcut, else, for a
// word with exactly one backslash, the part from the backslash on.
std::optional<SymbolReplacement> find_symbol_replacement(const SymbolList& list, std::string_view word);

class InsertSymbolPlugin : public PluginClass {
public:
    explicit InsertSymbolPlugin(const PluginContext& context) : PluginClass(context) {}

    // Reads "symbols.list" again (the user's copy, else the default).
    void load_file();
    // Takes the list from definition lines in place of the file's.
    void load_lines(const std::vector<std::string>& lines);
    // Loads the list when it holds nothing: a list without a valid line is
    // read again each time someone needs it.
    void ensure_loaded();
    // (character, shortcut) pairs in the order of the file.
    std::vector<std::pair<std::string, std::string>> get_symbols() const;

    const SymbolList& list() const { return list_; }

private:
    SymbolList list_;
};

PluginDescriptor insertsymbol_plugin_descriptor();

}  // namespace quenzo
