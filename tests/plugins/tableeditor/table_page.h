#pragma once
// A page with two tables whose cells hold every kind of inline content a
// cell can: formatting, links with and without text, a tag, an image,
// escapes and entities. Saved unchanged it must come out the same.

namespace quenzo::tableeditor::testing {

inline const char* const TABLE_PAGE =
    "Before\n"
    "\n"
    "| Name | Size< | Note  |\n"
    "|:-----|-----:|:-----:|\n"
    "| **bold** | 10 | [[Page:One]] |\n"
    "| a \\| b | 3 | [[Two\\|second]] |\n"
    "| @tag1 here | x^{2} | https://example.org |\n"
    "| {{./image.png}} | //e// & <x> | ''code'' |\n"
    "|  | __m__ ~~s~~ | [[Three]] more |\n"
    "\n"
    "Between\n"
    "\n"
    "| A | B |\n"
    "|---|---|\n"
    "| 1 | 2 |\n"
    "\n"
    "After\n";

}  // namespace quenzo::tableeditor::testing
