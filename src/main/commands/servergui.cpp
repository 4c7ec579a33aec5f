/*
 * Turns the command line into a ServerWindowRequest and passes it to one opener shared by the
 * whole process, which has to be installed before run() is called.
 */
#include "main/commands/servergui.h"

#include "main/commands/server.h"
#include "newfs/base.h"
#include "templates/lookup.h"

namespace quenzo {

namespace {

// Returns a reference so that the setter can replace the stored function; the static is built on
// first use, whatever the start-up order.
ServerWindowOpener& server_window_opener() {
    static ServerWindowOpener opener;
    return opener;
}

}  // namespace

const std::vector<std::string>& ServerGuiCommand::arguments() const {
    static const std::vector<std::string> names{"[NOTEBOOK]"};
    return names;
}

const std::vector<OptionSpec>& ServerGuiCommand::options() const {
    static const std::vector<OptionSpec> table{
        {"port=", 'p', "port number to use (defaults to 8080)"},
        {"template=", 't', "name or path of the template to use"},
    };
    return table;
}

ServerWindowRequest ServerGuiCommand::request() const {
    ServerWindowRequest request;
    request.port = read_port(option_text("port"));
    request.template_name = option_text("template").value_or("Default");
    request.tmpl = get_template("html", request.template_name, FilePath(pwd()));
    request.notebook = get_notebook_argument().first;
    // The fallback may find nothing either, so the opener must accept a null notebook.
    if (!request.notebook) request.notebook = get_default_or_only_notebook();
    return request;
}

int ServerGuiCommand::run() {
    // Tested before request() reads the options, so a missing opener is reported ahead of a bad
    // port or template.
    if (!server_window_opener()) fail_not_available();
    return server_window_opener()(request());
}

void set_server_window_opener(ServerWindowOpener opener) { server_window_opener() = std::move(opener); }

}  // namespace quenzo
