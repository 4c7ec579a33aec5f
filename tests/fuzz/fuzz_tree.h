#pragma once
// The parse tree's XML form (the clipboard's) checked the same way by the
// targets of every page format.

#include <glib.h>

#include <string>

#include "fuzz_support.h"
#include "parse/parsetree.h"

namespace quenzo::fuzz {

// Object parameters take any word characters as their name, so a name may
// begin with a digit or "-", which no XML name may: the XML form cannot
// carry such a tree (reading it back fails with a clear error).
inline bool has_attribute_xml_cannot_name(const ParseTree& tree) {
    bool found = false;
    if (const auto* root = tree.root())
        root->iter("", [&](const Element& element) {
            for (const auto& [name, value] : element.attrib) {
                gunichar first = g_utf8_get_char_validated(name.c_str(), static_cast<gssize>(name.size()));
                found |= name.empty() || !(g_unichar_isalpha(first) || first == '_' || first == ':');
            }
        });
    return found;
}

inline void check_xml_round_trip(const ParseTree& tree) {
    if (has_attribute_xml_cannot_name(tree)) return;
    std::string xml = tree.tostring();
    check_equal("parse tree XML read back", xml, ParseTree().fromstring(xml).tostring());
}

}  // namespace quenzo::fuzz
