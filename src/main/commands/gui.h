#pragma once
// "--gui", the default command: opens a notebook in a main window. The
// window belongs to the GUI application, so the command runs only in a
// process that has one: the application installs the runner below, which
// finds the notebook (or asks for one) and opens or presents its window.
// Without it (a build without the GUI) the command is not available.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "main/gtk_command.h"
#include "main/notebook_command.h"

namespace quenzo {

class PluginManagerClass;

class GuiCommand : public NotebookCommand, public GtkCommand {
public:
    explicit GuiCommand(std::string command = "gui", std::optional<std::string> pwd = std::nullopt)
        : Command(std::move(command), std::move(pwd)) {}

    const std::vector<std::string>& arguments() const override;
    const std::vector<OptionSpec>& options() const override;
    // Hands the command to the GUI's runner; 0 when a window was opened or
    // presented, or when there was nothing to show.
    int run() override;

    // The notebook the arguments name with the page link (both absent when
    // none is given); UsageError or NotebookLookupError.
    virtual std::pair<NotebookInfoPtr, std::optional<HRef>> notebook_argument() const {
        return get_notebook_argument();
    }
    // The notebook is shown read-only whatever its folder allows.
    virtual bool opens_readonly() const { return false; }
    // "--list": ask for the notebook in the chooser.
    bool list() const { return has_option("list"); }
    bool fullscreen() const { return has_option("fullscreen"); }
    // "WxH+X+Y", absent when not given.
    std::optional<std::string> geometry() const { return option_text("geometry"); }
};

// Runs a GUI command in the GUI process; returns its exit status. An empty
// runner makes GUI commands unavailable again.
using GuiCommandRunner = std::function<int(GuiCommand& command)>;
void set_gui_command_runner(GuiCommandRunner runner);

// The preferences value of "plugins_list_version" once the first-run choice
// of plugins has been made.
inline constexpr const char* PLUGINS_LIST_VERSION = "0.70";

// The first-run choice of plugins, made before the first window opens:
// unless "plugins_list_version" of the preferences section "General" says it
// was made, loads the default plugins (all of them for a user who enabled
// none, else only the page index and the path bar; those that fail are
// logged and left out), lets the journal take over the settings of the old
// calendar plugin when that one failed to load, and records the choice.
void load_first_run_plugins(PluginManagerClass& manager);

}  // namespace quenzo
