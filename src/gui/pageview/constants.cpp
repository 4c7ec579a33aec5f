/*
 * Holds the bullet tables and the rules for recognising and counting up list bullets. Typed text
 * such as "[x]" maps to a bullet name, and names map to stock icons and back. The tables are built
 * on first use and then shared by reference for the rest of the run.
 */
#include "gui/pageview/constants.h"

#include <glib.h>

#include <algorithm>

#include "formats/lists.h"

namespace quenzo::gui {

// std::less<> allows lookups by string_view without building a string.
const std::map<std::string, std::string, std::less<>>& BULLET_TYPES() {
    static const std::map<std::string, std::string, std::less<>> types = {
        {"checked-box", std::string(STOCK_CHECKED_BOX)},
        {"unchecked-box", std::string(STOCK_UNCHECKED_BOX)},
        {"xchecked-box", std::string(STOCK_XCHECKED_BOX)},
        {"migrated-box", std::string(STOCK_MIGRATED_BOX)},
        {"transmigrated-box", std::string(STOCK_TRANSMIGRATED_BOX)},
    };
    return types;
}

const std::map<std::string, std::string, std::less<>>& BULLETS_FROM_STOCK() {
    static const auto inverse = [] {
        std::map<std::string, std::string, std::less<>> map;
        // emplace keeps the first entry, so the inverse is complete only while each bullet has a
        // stock name of its own.
        for (const auto& [bullet, stock] : BULLET_TYPES()) map.emplace(stock, bullet);
        return map;
    }();
    return inverse;
}

// Apart from "*", the values must be keys of BULLET_TYPES, or a typed box would have no icon.
const std::map<std::string, std::string, std::less<>>& AUTOFORMAT_BULLETS() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"*", "*"},
        {"[]", "unchecked-box"},     {"[ ]", "unchecked-box"},     {"()", "unchecked-box"},
        {"( )", "unchecked-box"},    {"[*]", "checked-box"},       {"(*)", "checked-box"},
        {"[x]", "xchecked-box"},     {"(x)", "xchecked-box"},      {"[>]", "migrated-box"},
        {"(>)", "migrated-box"},     {"[<]", "transmigrated-box"}, {"(<)", "transmigrated-box"},
    };
    return table;
}

bool is_checkbox(std::string_view bullet) {
    return std::find(CHECKBOXES.begin(), CHECKBOXES.end(), bullet) != CHECKBOXES.end();
}

bool is_numbered_bullet(std::string_view text) {
    // Rejecting a lone "." keeps `body` from being empty, for which the digit test below would be
    // true. "12.", "#." and "a." pass; "ab." and "1a." do not.
    if (text.size() < 2 || text.back() != '.') return false;
    std::string_view body = text.substr(0, text.size() - 1);
    if (body == "#") return true;
    if (std::all_of(body.begin(), body.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
    // Exactly one word character, of any script.
    if (!g_utf8_validate(body.data(), static_cast<gssize>(body.size()), nullptr)) return false;
    // Counts characters, not bytes, so "é." passes. The validation has to come first, since these
    // GLib calls expect valid UTF-8.
    if (g_utf8_strlen(body.data(), static_cast<gssize>(body.size())) != 1) return false;
    gunichar c = g_utf8_get_char(body.data());
    return g_unichar_isalnum(c) || c == '_' || g_unichar_type(c) == G_UNICODE_NON_SPACING_MARK;
}

// Trailing dots are all dropped and one is put back, so "a.." is counted up as "a". A bullet that
// increase_list_iter cannot continue gives nullopt.
std::optional<std::string> increase_list_bullet(std::string_view bullet) {
    std::string_view body = bullet;
    while (!body.empty() && body.back() == '.') body.remove_suffix(1);
    auto next = increase_list_iter(body);
    if (!next) return std::nullopt;
    return *next + ".";
}

}  // namespace quenzo::gui
