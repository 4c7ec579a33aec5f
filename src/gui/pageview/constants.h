#pragma once
// Names and values that the page editor's buffer, text view and page view
// share: the object character, heading and list style names, the bullets a
// list item can carry and the stock icons of checkboxes. Kept apart so that
// the view code can use them without the buffer's interface.

#include <gdk/gdk.h>
#include <glib.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "gui/widgets.h"

namespace quenzo::gui {

// Every pixbuf and child anchor takes this one character of the text.
inline constexpr gunichar PIXBUF_CHR = 0xFFFC;
inline constexpr std::string_view PIXBUF_CHR_UTF8 = "\xEF\xBF\xBC";

inline constexpr std::string_view HEADING_1 = "h1", HEADING_2 = "h2", HEADING_3 = "h3", HEADING_4 = "h4",
                                  HEADING_5 = "h5", HEADING_6 = "h6";
inline constexpr std::array<std::string_view, 6> HEADING_1_to_6 = {HEADING_1, HEADING_2, HEADING_3,
                                                                   HEADING_4, HEADING_5, HEADING_6};
inline constexpr std::string_view PAGE_LINK = "page-link";
inline constexpr std::string_view ICON = "icon";

inline constexpr std::string_view STOCK_CHECKED_BOX = "quenzo-checked-box";
inline constexpr std::string_view STOCK_UNCHECKED_BOX = "quenzo-unchecked-box";
inline constexpr std::string_view STOCK_XCHECKED_BOX = "quenzo-xchecked-box";
inline constexpr std::string_view STOCK_MIGRATED_BOX = "quenzo-migrated-box";
inline constexpr std::string_view STOCK_TRANSMIGRATED_BOX = "quenzo-transmigrated-box";

// Checkbox value to its stock icon, and back.
const std::map<std::string, std::string, std::less<>>& BULLET_TYPES();
const std::map<std::string, std::string, std::less<>>& BULLETS_FROM_STOCK();

inline constexpr std::array<std::string_view, 6> BULLETS = {"*",           "unchecked-box", "checked-box",
                                                            "xchecked-box", "migrated-box", "transmigrated-box"};
inline constexpr std::array<std::string_view, 5> CHECKBOXES = {"unchecked-box", "checked-box", "xchecked-box",
                                                               "migrated-box", "transmigrated-box"};
// A request for the next number of a list.
inline constexpr std::string_view NUMBER_BULLET = "#.";

inline constexpr std::string_view INDENT_BLOCK_STYLE = "indent";
inline constexpr std::string_view BULLET_LIST_STYLE = "bullet-list";
inline constexpr std::string_view NUMBERED_LIST_STYLE = "numbered-list";

inline constexpr std::string_view CHARS_END_OF_WORD = "\t );>";
inline constexpr double SCROLL_TO_MARK_MARGIN = 0.2;

// What typing a bullet text at a line start turns into ("[ ]" gives
// "unchecked-box").
const std::map<std::string, std::string, std::less<>>& AUTOFORMAT_BULLETS();

// Key values the text view reacts to.
inline constexpr std::array<guint, 2> KEYVALS_HOME = {GDK_KEY_Home, GDK_KEY_KP_Home};
inline constexpr std::array<guint, 3> KEYVALS_ENTER = {GDK_KEY_Return, GDK_KEY_KP_Enter, GDK_KEY_ISO_Enter};
inline constexpr std::array<guint, 1> KEYVALS_BACKSPACE = {GDK_KEY_BackSpace};
inline constexpr std::array<guint, 2> KEYVALS_TAB = {GDK_KEY_Tab, GDK_KEY_KP_Tab};
inline constexpr std::array<guint, 1> KEYVALS_LEFT_TAB = {GDK_KEY_ISO_Left_Tab};
// The word-end characters, then the tab keys.
inline constexpr std::array<guint, 7> KEYVALS_END_OF_WORD = {GDK_KEY_Tab,       GDK_KEY_space,     GDK_KEY_parenright,
                                                             GDK_KEY_greater,   GDK_KEY_semicolon, GDK_KEY_Tab,
                                                             GDK_KEY_KP_Tab};
// KEYVALS_ASTERISK, KEYVALS_SLASH and KEYVAL_ESC are the toolkit's own
// (gui/widgets.h), shared with the tree views.
inline constexpr guint KEYVALS_GT = GDK_KEY_greater;
inline constexpr guint KEYVALS_SPACE = GDK_KEY_space;
inline constexpr guint KEYVAL_POUND = GDK_KEY_numbersign;
inline constexpr guint KEYSTATES = GDK_CONTROL_MASK | GDK_META_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK;

bool is_checkbox(std::string_view bullet);
// "1.", "a.", "Z.", "#.": digits, one word character or "#", then one full
// stop.
bool is_numbered_bullet(std::string_view text);
// The next numbered bullet ("3." gives "4.", "z." gives "A."); nullopt when
// the bullet cannot be advanced.
std::optional<std::string> increase_list_bullet(std::string_view bullet);

}  // namespace quenzo::gui
