/*
 * Builds the window's menus from UI definition text, line by line, against the actions the UI
 * manager already knows. The action groups must therefore be inserted before any text is merged,
 * or their items are dropped as unknown. A line passes through line_action() and has_action(), and
 * what survives is merged in one piece.
 */
#include "gui/mainwindow/windowmenus.h"

#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/basedirs.h"
#include "newfs/local.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quenzo::gui {

namespace {

const Logger windowmenus_log("quenzo.gui.mainwindow");

// The action named in a UI definition line ("<menuitem action='x'/>").
std::optional<std::string> line_action(const std::string& line) {
    auto pos = line.find("action='");
    if (pos == std::string::npos) return std::nullopt;
    if (line.find("<menu ") != std::string::npos) return std::nullopt;  // menus are kept, even when empty
    // Skips the 8 characters of the match. In "<menuitem action='x'/>" the match is at 10, so the
    // name starts at 18, ends before the quote at 19, and gives "x".
    pos += 8;
    auto end = line.find('\'', pos);
    if (end == std::string::npos) return std::nullopt;
    return line.substr(pos, end - pos);
}

bool has_action(const Glib::RefPtr<Gtk::UIManager>& uimanager, const std::string& name) {
    for (const auto& group : uimanager->get_action_groups())
        if (group->get_action(name)) return true;
    return false;
}

}  // namespace

// A rejected item loses its whole line, so each item needs a line of its own, closed on it: a
// closing tag left on a later line would break the markup. Lines in which no action is found, such
// as those with double quotes, are kept unchecked. The id returned is what removes the merged part
// again.
Gtk::UIManager::ui_merge_id merge_ui_text(const Glib::RefPtr<Gtk::UIManager>& uimanager, const std::string& text) {
    std::istringstream in(text);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        auto action = line_action(line);
        if (action && !has_action(uimanager, *action)) {
            // A mistyped name would otherwise lose its menu item unnoticed.
            windowmenus_log.error("No action \"%s\" for the menu item: %s", *action, strip(line));
            continue;
        }
        kept += line;
        kept += '\n';
    }
    return uimanager->add_ui_from_string(kept);
}

Gtk::UIManager::ui_merge_id merge_ui_file(const Glib::RefPtr<Gtk::UIManager>& uimanager, const std::string& name) {
    auto file = data_file(name);
    if (!file) throw std::runtime_error(format("Could not find data file: %s", name));
    return merge_ui_text(uimanager, file->read());
}

void add_menubar_menus(const Glib::RefPtr<Gtk::ActionGroup>& group) {
    static const std::vector<std::pair<const char*, const char*>> menus = {
        {"file_menu", tr_noop("_File")},     {"edit_menu", tr_noop("_Edit")},
        {"view_menu", tr_noop("_View")},     {"insert_menu", tr_noop("_Insert")},
        {"search_menu", tr_noop("_Search")}, {"format_menu", tr_noop("For_mat")},
        {"tools_menu", tr_noop("_Tools")},   {"go_menu", tr_noop("_Go")},
        {"help_menu", tr_noop("_Help")},     {"checkbox_menu", tr_noop("_Checkbox")},
    };
    for (const auto& [name, label] : menus) {
        if (group->get_action(name)) continue;
        // The table holds untranslated labels, so the translation is looked up at each call rather
        // than fixed at the first.
        std::string text = tr(label);
#ifdef __APPLE__
        // Menus have no mnemonics on this platform, so "For_mat" becomes "Format".
        std::erase(text, '_');
#endif
        group->add(Gtk::Action::create(name, text));
    }
}

void insert_groups_with_accelerators(const Glib::RefPtr<Gtk::UIManager>& uimanager,
                                     const std::vector<Glib::RefPtr<Gtk::ActionGroup>>& groups) {
    for (const auto& group : groups) {
        uimanager->insert_action_group(group, 0);
        for (const auto& gtk_action : group->get_actions()) {
            // The accelerator group has to be set before connecting, because without one there is
            // nothing to connect to. Actions added to a group after this call are not reached by
            // it.
            gtk_action->set_accel_group(uimanager->get_accel_group());
            gtk_action->connect_accelerator();
        }
    }
}

}  // namespace quenzo::gui

G_GNUC_END_IGNORE_DEPRECATIONS
