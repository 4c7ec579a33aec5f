#pragma once
// "--server --gui": the window that starts and stops the web server. The
// window is the GUI's, so this command only reads its options and hands
// them to the opener the GUI installs (set_server_window_opener); without
// one (a build without the GUI) the command is not available. The server
// starts only when the user starts it in the window.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/gtk_command.h"
#include "main/notebook_command.h"
#include "notebook/info.h"

namespace quenzo {

class Template;

// What the window is opened with.
struct ServerWindowRequest {
    // The notebook argument, else the default or only known notebook; null
    // when there is neither (the user picks one in the window).
    NotebookInfoPtr notebook;
    int port = 8080;
    // Serving to the network stays the user's explicit choice in the window.
    bool is_public = false;
    // The "html" template the command names ("Default" when not given), read
    // already so that a missing one fails the command.
    std::string template_name = "Default";
    std::shared_ptr<Template> tmpl;
};

class ServerGuiCommand : public NotebookCommand, public GtkCommand {
public:
    explicit ServerGuiCommand(std::string command = "servergui", std::optional<std::string> pwd = std::nullopt)
        : Command(std::move(command), std::move(pwd)) {}

    const std::vector<std::string>& arguments() const override;
    const std::vector<OptionSpec>& options() const override;
    // Hands request() to the installed opener and returns its status.
    int run() override;

    // UsageError for a port that is no whole number; FileNotFoundError for a
    // missing template; NotebookLookupError for a notebook argument that
    // names none.
    ServerWindowRequest request() const;
};

// Opens the server window for a request; returns the exit status. An empty
// opener makes the command unavailable again.
using ServerWindowOpener = std::function<int(const ServerWindowRequest& request)>;
void set_server_window_opener(ServerWindowOpener opener);

}  // namespace quenzo
