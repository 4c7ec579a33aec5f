/*
 * Chooses one command from the words of a command line and runs it. main() gets the parsed command
 * from build_command(), then either gives it to the GUI runner, if it is a GtkCommand and a runner
 * is set, or does the startup tasks and runs it in this process. The plugin factory and the runner
 * are process-wide hooks, so they have to be set before main() is called.
 */
#include "main/main.h"

#include <algorithm>

#include "base/errors_report.h"
#include "base/log.h"
#include "base/strings.h"
#include "main/command_table.h"
#include "main/commands/help.h"
#include "main/gtk_command.h"
#include "main/launcher.h"
#include "main/startup.h"
#include "plugins/builtin/builtin.h"
#include "pluginframework/plugin.h"

namespace quenzo {

namespace {

const Logger main_log("quenzo.main");

PluginCommandFactory g_plugin_command_factory;
GtkApplicationRunner g_gtk_application_runner;

bool contains_word(const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Takes the key off the caller's `args`, so that the words left are the command's own options.
std::unique_ptr<Command> build_plugin_command(std::vector<std::string>& args, const std::string& pwd) {
    if (args.empty()) throw UsageError("Missing plugin name");
    std::string key = args.front();
    args.erase(args.begin());
    std::unique_ptr<Command> command;
    try {
        if (g_plugin_command_factory) {
            command = g_plugin_command_factory(key, pwd);
        } else if (auto factory = get_plugin_command_factory(key)) {
            command = factory(key, pwd);
        }
    } catch (...) {
        // No option has been parsed at this point, so the debug words are searched for directly.
        // Without them the cause is dropped and the user sees only the short message below.
        if (contains_word(args, "-D") || contains_word(args, "--debug"))
            log_error(std::current_exception(), format("Failed to load plugin %s", key));
        throw UsageError(format("Could not load commandline command for plugin \"%s\"", key));
    }
    // Stands outside the try block, so that a plugin without a command is not reported as one that
    // failed to load.
    if (!command) throw UsageError(format("Module %s has no commandline command", key));
    return command;
}

}  // namespace

std::unique_ptr<Command> build_command(std::vector<std::string> args, std::optional<std::string> pwd) {
    // Plugin commands are looked up by key.
    register_builtin_plugins();
    register_plugin_commands();
    // Resolve the folder once, so that a help replacement gets the same one.
    std::string folder = working_folder(std::move(pwd));
    std::unique_ptr<Command> command;
    if (!args.empty() && args.front() == "--plugin") {
        args.erase(args.begin());
        command = build_plugin_command(args, folder);
    } else {
        std::string key = "gui";
        // "--export" gives the key "export" if that is a known command. Any other "--" word stays
        // in `args` and is parsed as an option of the default "gui" command.
        if (!args.empty() && args.front().rfind("--", 0) == 0 && is_command_key(args.front().substr(2))) {
            key = args.front().substr(2);
            args.erase(args.begin());
            if (key == "server") {
                // "--gui" may stand anywhere after "--server". It selects another command here, so
                // it is removed before the options are parsed.
                auto gui = std::find(args.begin(), args.end(), "--gui");
                if (gui != args.end()) {
                    args.erase(gui);
                    key = "servergui";
                }
            }
        } else if (!args.empty() && args.front() == "-v") {
            key = "version";
            args.erase(args.begin());
        } else if (!args.empty() && args.front() == "-h") {
            key = "help";
            args.erase(args.begin());
        }
        command = make_command(key, folder);
    }
    command->parse_options(args);
    // Checked after parsing, so an option the command rejects is an error even beside "--help".
    // The help text is taken from the command before the help command replaces it.
    if (command->has_option("help")) {
        auto help = std::make_unique<HelpCommand>("help", folder);
        help->set_cmdhelp(command->cmdhelp());
        help->parse_options(args);
        command = std::move(help);
    }
    return command;
}

int main(const std::vector<std::string>& argv) {
    // With only a program path, or an empty `argv`, the range is empty and no element is skipped
    // past the end.
    std::vector<std::string> args(argv.size() > 1 ? argv.begin() + 1 : argv.end(), argv.end());
    std::unique_ptr<Command> command = build_command(args);
    if (auto* gtk = dynamic_cast<GtkCommand*>(command.get()); gtk && g_gtk_application_runner) {
        // A GUI started from a desktop menu has no terminal: what it logs
        // and prints goes to the file that "View Debug Log" shows.
        try {
            log_to_file_without_terminal();
        } catch (const Error& e) {
            // Losing the log file is no reason to keep the window from opening, so the run goes
            // on.
            main_log.warning("%s", e.text());
        }
        std::vector<std::string> app_argv{argv.empty() ? std::string("quenzo") : argv.front()};
        auto local = gtk->handle_local_commandline(args);
        app_argv.insert(app_argv.end(), local.begin(), local.end());
        return g_gtk_application_runner(*gtk, app_argv);
    }
    run_startup_tasks();
    // A status other than 0 is kept: 0 with two skipped files becomes 1, while 3 stays 3.
    const int status = command->run();
    // Failures that the command went on from (files it could not read) were
    // reported on the way; the command still fails.
    return status == 0 && skipped_failures() > 0 ? 1 : status;
}

void set_plugin_command_factory(PluginCommandFactory factory) { g_plugin_command_factory = std::move(factory); }

void set_gtk_application_runner(GtkApplicationRunner runner) { g_gtk_application_runner = std::move(runner); }

}  // namespace quenzo
