/*
 * Holds the table of plugin descriptors and the behaviour common to loaded plugins. A descriptor
 * is entered with add(), may be extended or amended later, and is then referred to, not copied, by
 * the PluginClass made from it, so the registry must outlive the plugins. Extension classes are
 * re-sorted by name after each change, which fixes the order in which extensions are created. A
 * plugin's constructor defines its preferences, which later serve as defaults for the notebook
 * properties.
 */
#include "pluginframework/plugin.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"

namespace quenzo {

namespace {

const Logger plugin_log("quenzo.plugins");

}  // namespace

// A key in this list is not thereby loadable: get() and contains() go by the registry alone.
const std::vector<std::string> BUILTIN_PLUGIN_KEYS = {
    "arithmetic",       "attachmentbrowser",  "backlinkpane",   "bookmarksbar",
    "commandpalette",   "diagrameditor",      "distractionfree", "ditaaeditor",
    "equationeditor",   "gnu_r_ploteditor",   "gnuplot_ploteditor", "indexed_fts",
    "inlinecalculator", "insertsymbol",       "journal",        "linesorter",
    "linkmap",          "mermaiddiagrameditor", "osx_menubar",  "pageindex",
    "pathbar",          "printtobrowser",     "quicknote",      "scoreeditor",
    "screenshot",       "sequencediagrameditor", "sourceview",  "spell",
    "tableeditor",      "tableofcontents",    "tags",           "tasklist",
    "toolbar",          "trayicon",           "versioncontrol", "windowtitleeditor",
    "zeitgeist-logger",
};

const ValueList& PANE_POSITIONS() {
    // Built on the first call, so the labels stay as tr() gave them then.
    static const ValueList positions{
        Value(ValueList{Value(LEFT_PANE), Value(tr("Left Side Pane"))}),
        Value(ValueList{Value(RIGHT_PANE), Value(tr("Right Side Pane"))}),
        Value(ValueList{Value(BOTTOM_PANE), Value(tr("Bottom Pane"))}),
        Value(ValueList{Value(TOP_PANE), Value(tr("Top Pane"))}),
    };
    return positions;
}

// ---------------------------------------------------------------- PluginRegistry

PluginRegistry& PluginRegistry::builtin() {
    // Constructed on first use, so initialisers in other source files can register plugins
    // whatever order they run in.
    static PluginRegistry registry;
    return registry;
}

namespace {

void sort_by_name(std::vector<ExtensionClass>& classes) {
    // Stable, so classes of the same name keep the order in which they were added.
    std::stable_sort(classes.begin(), classes.end(),
                     [](const ExtensionClass& a, const ExtensionClass& b) { return a.name() < b.name(); });
}

}  // namespace

void PluginRegistry::add(PluginDescriptor descriptor) {
    if (plugins_.contains(descriptor.key))
        throw std::logic_error(format("Plugin registered twice: %s", descriptor.key));
    sort_by_name(descriptor.extension_classes);
    // Copied out first, because the descriptor that holds it is moved from in the next statement.
    std::string key = descriptor.key;
    plugins_.emplace(std::move(key), std::move(descriptor));
}

void PluginRegistry::add_extension_classes(std::string_view key, std::vector<ExtensionClass> classes) {
    auto it = plugins_.find(key);
    if (it == plugins_.end()) throw PluginNotFoundError(format("No such plugin: %s", key));
    // A loaded plugin refers to this same vector, so objects registered later get the new classes,
    // but those already served do not. The vector must not change while create_extensions() walks
    // it.
    auto& known = it->second.extension_classes;
    std::move(classes.begin(), classes.end(), std::back_inserter(known));
    sort_by_name(known);
}

void PluginRegistry::amend(std::string_view key, const std::function<void(PluginDescriptor&)>& change) {
    auto it = plugins_.find(key);
    if (it == plugins_.end()) throw PluginNotFoundError(format("No such plugin: %s", key));
    // The change works on the stored descriptor, so loaded plugins see it too. The map entry keeps
    // its old key even if the descriptor's key is altered.
    change(it->second);
    sort_by_name(it->second.extension_classes);
}

const PluginDescriptor& PluginRegistry::get(std::string_view key) const {
    auto it = plugins_.find(key);
    if (it == plugins_.end()) throw PluginNotFoundError(format("No such plugin: %s", key));
    // The reference stays valid as other plugins are added, since map entries do not move and the
    // registry removes none.
    return it->second;
}

bool PluginRegistry::contains(std::string_view key) const { return plugins_.find(key) != plugins_.end(); }

std::set<std::string> PluginRegistry::keys() const {
    std::set<std::string> keys;
    for (const auto& [key, descriptor] : plugins_) keys.insert(key);
    return keys;
}

PluginCommandFactory get_plugin_command_factory(const std::string& key) {
    // The result may be empty, and calling an empty std::function throws, so test it first.
    return PluginRegistry::builtin().get(key).command;
}

// ---------------------------------------------------------------- PluginClass

PluginClass::PluginClass(const PluginContext& context)
    : descriptor_(context.descriptor), all_preferences_(context.preferences) {
    const PluginInfo& info = descriptor_.info;
    // These checks come before the preferences are touched, so a rejected descriptor leaves no
    // section or defaults behind.
    if (info.name.empty()) throw std::logic_error("Missing \"name\" in plugin_info");
    if (info.description.empty()) throw std::logic_error("Missing \"description\" in plugin_info");
    if (info.author.empty()) throw std::logic_error("Missing \"author\" in plugin_info");

    preferences_ = all_preferences_->section(descriptor_.config_key);
    // Notebook-property rows go into the global section as well, which gives notebook_properties()
    // a preference to read for each of them.
    for (const auto* rows : {&descriptor_.preferences, &descriptor_.notebook_properties})
        for (const auto& row : *rows) preferences_->setdefault(row.key, row.default_value, row.check);
}

// The members of a derived plugin class are gone by now, so extension teardowns that need them
// require destroy() beforehand, as in remove_plugin().
PluginClass::~PluginClass() {
    // Normally destroy() ran already; a plugin that goes with the whole
    // manager still takes its extensions along.
    for (ExtensionBase* extension : std::vector<ExtensionBase*>(extensions_)) extension->destroy();
}

ConfigDict& PluginClass::notebook_properties(SectionedConfigDict& notebook_config) const {
    ConfigDict& properties = notebook_config[descriptor_.config_key];
    // Set up on an earlier call. The defaults are fixed from then on, and a later change of the
    // global preference does not reach this configuration.
    if (!properties.definitions().empty()) return properties;
    for (const auto& row : descriptor_.notebook_properties) {
        ConfigDefinitionPtr definition = build_config_definition(row.default_value, row.check);
        // The global preference is the default for every notebook, where it
        // passes this key's check.
        try {
            // With a row default of 3, a global preference of 7 that passes becomes the notebook
            // default. If check() throws, the definition built from 3 stays in place.
            Value preferred = definition->check(preferences_->get(row.key));
            definition = build_config_definition(preferred, row.check);
        } catch (const std::exception&) {
        }
        properties.define(row.key, definition);
    }
    return properties;
}

std::vector<const ExtensionClass*> PluginClass::discover_classes(const ExtensionBaseType& base) const {
    std::vector<const ExtensionClass*> found;
    for (const auto& klass : descriptor_.extension_classes)
        if (klass.derives_from(base)) found.push_back(&klass);
    return found;
}

const ExtensionClass* PluginClass::lookup_subclass(const ExtensionBaseType& base) const {
    auto found = discover_classes(base);
    if (found.size() > 1) throw std::logic_error(format("BUG: Multiple subclasses found of type: %s", base.name()));
    return found.empty() ? nullptr : found.front();
}

std::vector<FormField> PluginClass::form_fields(const std::vector<PreferenceRow>& rows) {
    std::vector<FormField> fields;
    for (const auto& row : rows) {
        if (!row.label) continue;
        FormField field{row.key, row.type, *row.label, std::nullopt};
        // Fields of other types keep an empty check, even if their row carries one.
        if (row.type == "int" || row.type == "choice") field.check = row.check.values();
        fields.push_back(std::move(field));
    }
    return fields;
}

void PluginClass::destroy() {
    // Walks a copy, because each destroy() removes its extension from extensions_. Extensions go
    // first, while the plugin they refer to is still connected and whole; afterwards the
    // destructor finds none left.
    for (ExtensionBase* extension : std::vector<ExtensionBase*>(extensions_)) extension->destroy();
    try {
        disconnect_all();
        // Runs once the connections are gone, so no signal handler of the plugin is called on
        // half-undone state. The object itself is freed by its owner.
        teardown();
    } catch (...) {
        plugin_log.error("%s\n%s", format("Exception while disconnecting %s", descriptor_.key),
                  describe_failure(std::current_exception()));
    }
}

}  // namespace quenzo
