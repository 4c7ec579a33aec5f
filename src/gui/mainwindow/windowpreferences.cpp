/*
 * One table holds the key, label and default of each window preference, so the list that is shown
 * and the defaults that are defined cannot drift apart.
 */
#include "gui/mainwindow/windowpreferences.h"

#include "base/i18n.h"
#include "base/strings.h"
#include "gui/actionextension.h"

namespace quenzo::gui {

const std::vector<WindowPreference>& window_ui_preferences() {
    // Built at the first call and kept, so the labels stay in the language in force then. The
    // translation must be set up before anything asks for this list.
    static const std::vector<WindowPreference> prefs = {
        {"prefer-dark-theme",
         tr("Prefer dark theme") + "\n" + tr("This option requires a Gtk theme supporting a dark variant") + "\n" +
             tr("This option requires restart of the application"),
         false},
        {"show_headerbar",
         tr("Show controls in the window decoration") + "\n" + tr("This option requires restart of the application"),
         os_default_headerbar},
        {"remember_window_placement", tr("Remember window placement"), false},
        {"toggle_on_ctrlspace", format(tr("Use %s to switch to the side pane"), "<Primary><Space>"), false},
        {"always_use_last_cursor_pos", tr("Always use last cursor position when opening a page"), true},
    };
    return prefs;
}

void define_window_preferences(ConfigDict& preferences) {
    for (const auto& pref : window_ui_preferences()) preferences.setdefault(pref.key, pref.default_value);
}

}  // namespace quenzo::gui
