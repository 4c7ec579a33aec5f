#include "main/commands/server.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <memory>

#include "base/log.h"
#include "base/strings.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "templates/lookup.h"
#include "www/interface.h"

namespace quenzo {

namespace {

const Logger server_log("quenzo.main");

}  // namespace

int read_port(const std::optional<std::string>& text) {
    if (!text) return DEFAULT_SERVER_PORT;
    gint64 port = 0;
    if (!g_ascii_string_to_signed(text->c_str(), 10, 0, 65535, &port, nullptr))
        throw UsageError(format("Port must be a whole number from 0 to 65535: %s", *text));
    return static_cast<int>(port);
}

const std::vector<std::string>& ServerCommand::arguments() const {
    static const std::vector<std::string> names{"NOTEBOOK"};
    return names;
}

const std::vector<OptionSpec>& ServerCommand::options() const {
    static const std::vector<OptionSpec> table{
        {"port=", 'p', "port number to use (defaults to 8080)"},
        {"template=", 't', "name or path of the template to use"},
        {"private", '\0', "serve only to localhost"},
        {"public", '\0', "serve on all network interfaces"},
    };
    return table;
}

int ServerCommand::run() {
    int port = read_port(option_text("port"));
    auto tmpl = get_template("html", option_text("template").value_or("Default"), FilePath(pwd()));
    auto [notebook, link] = build_notebook(true);
    // It serves for as long as it runs.
    release_update_memory(*notebook);

    // Loopback unless public access is asked for, and "--private" always
    // wins: serving a notebook to the network must be a clear choice.
    bool is_public = has_option("public") && !has_option("private");
    // Nothing here changes the notebook while serving: requests are served
    // on threads of the server's own.
    std::unique_ptr<WWWServer> server =
        make_server(notebook, port, is_public, std::nullopt, tmpl, nullptr, WWWServer::default_serving_threads());
    server_log.info("Serving HTTP on %s port %i...", server->host_name(), server->port());

    std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE), &g_main_loop_unref);
    guint sigterm = g_unix_signal_add(
        SIGTERM,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_CONTINUE;
        },
        loop.get());
    g_main_loop_run(loop.get());
    g_source_remove(sigterm);
    server->stop();
    server_log.info("Server stopped");
    return 0;
}

}  // namespace quenzo
