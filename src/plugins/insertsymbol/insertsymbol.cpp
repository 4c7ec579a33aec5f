/*
 * Reads shortcut definitions into a table and finds which part of a typed word the table replaces.
 * Lines go from load_file through load_lines to SymbolList::parse, which checks each code point
 * with character_of and logs what it rejects. The list keeps a map for lookup by shortcut and a
 * vector for the order of definition; parse extends both together, and get_symbols relies on that
 * when it looks up each ordered shortcut in the map.
 */
#include "plugins/insertsymbol/insertsymbol.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/manager.h"

namespace quenzo {

namespace {

const Logger symbols_log("quenzo.plugins.insertsymbol");

// The character of a decimal code point; nullopt for anything that is not
// a plain decimal number naming a character.
std::optional<std::string> character_of(const std::string& decimal) {
    // Seven digits are enough for the highest Unicode code point, 1114111, and keep std::stoul
    // from overflowing. The test for an empty string is needed because all_of is true for one.
    if (decimal.empty() || decimal.size() > 7 ||
        !std::all_of(decimal.begin(), decimal.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return std::nullopt;
    const auto code = static_cast<gunichar>(std::stoul(decimal));
    // NUL would cut the page text short wherever it is copied.
    if (code == 0 || !g_unichar_validate(code)) return std::nullopt;
    char buffer[8] = {};
    // g_unichar_to_utf8 writes no terminating NUL, so the returned length sets the string's end:
    // 945 gives the two bytes of "α".
    const int length = g_unichar_to_utf8(code, buffer);
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

void SymbolList::clear() {
    symbols.clear();
    symbol_order.clear();
}

void SymbolList::parse(const std::vector<std::string>& lines) {
    for (const std::string& raw : lines) {
        std::string line = strip(raw);
        if (line.empty() || line.starts_with('#')) continue;
        // A comment may follow a definition on the same line, which also means that a shortcut
        // cannot contain "#".
        if (auto comment = line.find('#'); comment != std::string::npos) line = strip(line.substr(0, comment));
        const std::vector<std::string> fields = split_whitespace(line);
        std::optional<std::string> character;
        if (fields.size() == 2) character = character_of(fields[1]);
        if (!character) {
            symbols_log.error("Could not parse symbol: %s", line);
            continue;
        }
        const std::string& shortcut = fields[0];
        // Checked before either container changes; a repeated entry in symbol_order would show the
        // symbol twice in the dialog.
        if (symbols.contains(shortcut)) {
            symbols_log.error("Shortcut defined twice: %s", shortcut);
            continue;
        }
        symbols.emplace(shortcut, std::move(*character));
        symbol_order.push_back(shortcut);
    }
}

std::optional<SymbolReplacement> find_symbol_replacement(const SymbolList& list, std::string_view word) {
    if (auto found = list.symbols.find(word); found != list.symbols.end()) return SymbolReplacement{0, found->second};
    // With "ab\x" and a shortcut "\x", keep_bytes is 2 and "ab" stays. Two backslashes leave it
    // open where the shortcut starts, so such a word matches just as a whole.
    if (std::count(word.begin(), word.end(), '\\') != 1) return std::nullopt;
    const std::size_t backslash = word.find('\\');
    if (auto found = list.symbols.find(word.substr(backslash)); found != list.symbols.end())
        return SymbolReplacement{backslash, found->second};
    return std::nullopt;
}

void InsertSymbolPlugin::load_file() { load_lines(ConfigManager().get_config_file(SYMBOLS_FILE)->readlines(false)); }

void InsertSymbolPlugin::load_lines(const std::vector<std::string>& lines) {
    // Without this, parse would reject the file's unchanged shortcuts as duplicates, and removed
    // ones would live on.
    list_.clear();
    list_.parse(lines);
}

void InsertSymbolPlugin::ensure_loaded() {
    if (list_.empty()) load_file();
}

std::vector<std::pair<std::string, std::string>> InsertSymbolPlugin::get_symbols() const {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(list_.symbol_order.size());
    for (const std::string& shortcut : list_.symbol_order) pairs.emplace_back(list_.symbols.at(shortcut), shortcut);
    return pairs;
}

PluginDescriptor insertsymbol_plugin_descriptor() {
    PluginDescriptor d;
    d.key = INSERTSYMBOL_PLUGIN_KEY;
    d.config_key = "InsertSymbolPlugin";
    d.info = PluginInfo{tr("Insert Symbol"),
                        tr("This plugin adds the 'Insert Symbol' dialog and allows\n"
                           "auto-formatting typographic characters.\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:Insert Symbol"};
    d.factory = [](const PluginContext& context) { return std::make_unique<InsertSymbolPlugin>(context); };
    return d;
}

}  // namespace quenzo
