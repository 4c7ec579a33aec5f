#pragma once
// The notebook properties dialog: edits the notebook's configuration file,
// its own properties (section "Notebook") and the notebook properties of
// every enabled plugin that has some (one section per plugin class), one
// page per section beside a list of the pages. Paths inside the notebook
// folder (icon, document root) are stored relative to it, so the notebook
// can move. A read-only notebook is shown with every input insensitive and
// is never written.
//
//   PropertiesDialog(window, notebook).run();
//   PropertiesDialog(window, notebook, "tasklist").run();   // that plugin's page only
//
// Main thread only.

#include <gtkmm/stack.h>
#include <gtkmm/stacksidebar.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/dialog.h"
#include "gui/inputform.h"
#include "notebook/notebook.h"

namespace quenzo {
class PluginManagerClass;
}

namespace quenzo::gui {

// Empty, or a letter, digit or underscore followed by letters, digits,
// underscores, "+", "-" or ".".
bool is_valid_interwiki_keyword(const std::string& text);

class PropertiesDialog : public Dialog {
public:
    // Without a plugin manager the process-wide one.
    PropertiesDialog(Gtk::Widget* parent, NotebookPtr notebook,
                     std::optional<std::string> chosen_plugin = std::nullopt, PluginManagerClass* plugins = nullptr);

    // The form of a page: "notebook" or a plugin key; null when it has none.
    InputForm* page_form(const std::string& name) const;
    std::vector<std::string> page_names() const;

protected:
    bool do_response_ok() override;

private:
    void add_page(const std::string& name, const std::string& title, InputForm& form);

    std::optional<std::string> chosen_plugin_;
    PluginManagerClass& plugins_;
    InputForm* notebook_form_ = nullptr;
    // (section, form) per plugin page.
    std::vector<std::pair<ConfigDict*, InputForm*>> plugin_forms_;
    std::vector<std::pair<std::string, InputForm*>> pages_;
    Gtk::Stack stack_;
    Gtk::StackSidebar sidebar_;
};

}  // namespace quenzo::gui
