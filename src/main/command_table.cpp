/*
 * Maps command names to factories that build a fresh Command for each request. The built-in
 * commands stand in a fixed table that make_command() and is_command_key() consult. Commands of
 * plugins are not in that table: register_plugin_commands() writes their factories into the plugin
 * descriptors instead.
 */
#include "main/command_table.h"

#include <functional>
#include <map>
#include <utility>

#include "pluginframework/plugin.h"

#include "main/commands/convert_notebook.h"
#include "main/commands/export.h"
#include "main/commands/gui.h"
#include "main/commands/help.h"
#include "main/commands/import.h"
#include "main/commands/index.h"
#include "main/commands/manual.h"
#include "main/commands/quicknote.h"
#include "main/commands/search.h"
#include "main/commands/server.h"
#include "main/commands/servergui.h"
#include "main/commands/trayicon.h"
#include "main/commands/version.h"

namespace quenzo {

namespace {

using Factory = std::function<std::unique_ptr<Command>(std::optional<std::string> pwd)>;

// Captures the bare pointer, so the key must outlive the factory; the string literals in the table
// do. T needs a constructor taking the key and an optional folder.
template <typename T>
Factory factory(const char* key) {
    return [key](std::optional<std::string> pwd) { return std::make_unique<T>(key, std::move(pwd)); };
}

// Each name is written twice, as the lookup key and as the name the command gets, and the two must
// agree.
const std::map<std::string, Factory>& command_table() {
    static const std::map<std::string, Factory> table{
        {"help", factory<HelpCommand>("help")},
        {"version", factory<VersionCommand>("version")},
        {"gui", factory<GuiCommand>("gui")},
        {"manual", factory<ManualCommand>("manual")},
        {"server", factory<ServerCommand>("server")},
        {"servergui", factory<ServerGuiCommand>("servergui")},
        {"export", factory<ExportCommand>("export")},
        {"import", factory<ImportCommand>("import")},
        {"search", factory<SearchCommand>("search")},
        {"index", factory<IndexCommand>("index")},
        {"convert-notebook", factory<ConvertNotebookCommand>("convert-notebook")},
    };
    return table;
}

}  // namespace

// Null for an unknown key, which includes "quicknote" and "trayicon"; the caller has to check.
std::unique_ptr<Command> make_command(const std::string& key, std::optional<std::string> pwd) {
    auto found = command_table().find(key);
    if (found == command_table().end()) return nullptr;
    return found->second(std::move(pwd));
}

bool is_command_key(const std::string& key) { return command_table().count(key) != 0; }

void register_plugin_commands() {
    // The static's initializer makes repeated calls harmless, as it runs once even with several
    // threads. If it throws, the next call tries again.
    static const bool registered = [] {
        // The plugin table is headless and knows nothing of commands: the
        // command line enters the commands of the plugins that have one.
        const std::pair<const char*, PluginCommandFactory> commands[] = {
            {"quicknote", [](const std::string& key, const std::string& pwd) -> std::unique_ptr<Command> {
                 return std::make_unique<QuickNotePluginCommand>(key, pwd);
             }},
            {"trayicon", [](const std::string& key, const std::string& pwd) -> std::unique_ptr<Command> {
                 return std::make_unique<TrayIconPluginCommand>(key, pwd);
             }},
        };
        // The init-capture is there because a C++17 lambda cannot capture a structured binding by
        // name. It refers into the local array, so it is valid only while this initializer runs.
        for (const auto& [key, factory] : commands)
            PluginRegistry::builtin().amend(key, [&command = factory](PluginDescriptor& d) { d.command = command; });
        return true;
    }();
    (void)registered;
}

}  // namespace quenzo
