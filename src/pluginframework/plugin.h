#pragma once
// Plugins: every optional feature of the system is a plugin, named by its
// key ("tasklist", "journal"). A plugin is described once by a
// PluginDescriptor (its information, preference rows, extension classes,
// dependency check and optional command-line command) entered under its key
// in a PluginRegistry; the plugin manager makes one PluginClass object per
// loaded plugin from it.
//
// Plugins are compiled into the program: no code is loaded from plugin
// folders. Every built-in key is known (BUILTIN_PLUGIN_KEYS); a key whose
// plugin is not part of this build is "not found" like a key nobody knows.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pluginframework/panes.h"
#include "base/error.h"
#include "base/value.h"
#include "config/configdict.h"
#include "pluginframework/extensions.h"

namespace quenzo {

class Command;  // main/command.h

// A plugin key that names no plugin of this build.
QUENZO_DECLARE_ERROR(PluginNotFoundError, Error, "");
// A plugin whose dependencies can be met in the editor only, loaded
// without it (DependencyCheck::needs_gui).
QUENZO_DECLARE_ERROR(PluginNeedsGuiError, Error, "");

// The keys of the plugins of the system, sorted.
extern const std::vector<std::string> BUILTIN_PLUGIN_KEYS;

struct PluginInfo {
    std::string name;         // short name
    std::string description;  // one paragraph
    std::string author;
    std::string help;  // a page of the manual, or empty
};

// One global option of a plugin, or one per-notebook option. `type` names
// an input-form field type ("bool", "int", "choice", "string"...); rows of
// type "int" carry their range and rows of type "choice" their choices as
// check. A row without label is kept out of the form.
struct PreferenceRow {
    std::string key;
    std::string type;
    std::optional<std::string> label;
    Value default_value;
    ConfigCheck check = {};
};

// An input-form field made from a preference row; `check` is the (min,
// max) of an "int" field or the choices of a "choice" field.
struct FormField {
    std::string key;
    std::string type;
    std::string label;
    std::optional<ValueList> check;
};

struct Dependency {
    std::string description;
    bool found = false;
    bool optional = false;
};

struct DependencyCheck {
    bool ok = true;  // all required dependencies met
    std::vector<Dependency> dependencies;
    // Not met only because the editor's toolkit is not loaded: what the
    // plugin needs can be looked for in the editor alone, which checks
    // again. Commands without the editor skip such a plugin quietly.
    bool needs_gui = false;
};

// Makes the command-line command of a plugin ("--plugin KEY"), named after
// the key. The command classes live with the command line.
using PluginCommandFactory =
    std::function<std::unique_ptr<Command>(const std::string& key, const std::string& pwd)>;

struct PluginContext;

// Everything known about a plugin without loading it.
struct PluginDescriptor {
    std::string key;
    // The plugin class's name; it names the plugin's section in the
    // preferences, the notebook configuration and the notebook state.
    std::string config_key;
    PluginInfo info;
    std::vector<PreferenceRow> preferences;
    std::vector<PreferenceRow> notebook_properties;
    // Put in the order of their names on registration.
    std::vector<ExtensionClass> extension_classes;
    // Empty: nothing to check.
    std::function<DependencyCheck()> check_dependencies;
    // Empty: a plain PluginClass.
    std::function<std::unique_ptr<PluginClass>(const PluginContext&)> factory;
    // Empty: the plugin has no command-line command.
    PluginCommandFactory command;

    DependencyCheck run_check_dependencies() const { return check_dependencies ? check_dependencies() : DependencyCheck{}; }
    bool check_dependencies_ok() const { return run_check_dependencies().ok; }
};

// A table of plugins by key.
class PluginRegistry {
public:
    // The plugins built into this program.
    static PluginRegistry& builtin();

    // Enters a plugin; a second plugin under the same key is a fault
    // (std::logic_error).
    void add(PluginDescriptor descriptor);
    // Adds extension classes to a plugin already entered: the GUI brings the
    // window and editor extensions of plugins that the command line knows
    // without them. PluginNotFoundError when the key has no plugin.
    void add_extension_classes(std::string_view key, std::vector<ExtensionClass> classes);
    // Lets the GUI change a plugin entered already where only the toolkit
    // knows the truth: choices that a library lists, a dependency that a
    // library meets, a headless class that a class with a widget replaces.
    // PluginNotFoundError when the key has no plugin.
    void amend(std::string_view key, const std::function<void(PluginDescriptor&)>& change);
    // PluginNotFoundError "No such plugin: %s" when the key has none.
    const PluginDescriptor& get(std::string_view key) const;
    bool contains(std::string_view key) const;
    std::set<std::string> keys() const;

private:
    std::map<std::string, PluginDescriptor, std::less<>> plugins_;
};

// The command factory of the built-in plugin with this key: empty when the
// plugin has no command-line command; PluginNotFoundError when there is no
// such plugin in this build.
PluginCommandFactory get_plugin_command_factory(const std::string& key);

// What a plugin object is made with.
struct PluginContext {
    const PluginDescriptor& descriptor;
    // The whole preferences; the plugin uses its own section.
    std::shared_ptr<SectionedConfigDict> preferences;
};

// The one object of a loaded plugin. Plugins with behaviour of their own
// derive from it and give their descriptor a factory.
class PluginClass : public ConnectorMixin {
public:
    // Checks the descriptor (a fault, std::logic_error, when "name",
    // "description" or "author" is missing) and defines every preference
    // and notebook-property row in the plugin's preferences section.
    explicit PluginClass(const PluginContext& context);
    ~PluginClass() override;

    const std::string& key() const { return descriptor_.key; }
    const std::string& config_key() const { return descriptor_.config_key; }
    const PluginInfo& plugin_info() const { return descriptor_.info; }
    const std::vector<PreferenceRow>& plugin_preferences() const { return descriptor_.preferences; }
    const std::vector<PreferenceRow>& plugin_notebook_properties() const { return descriptor_.notebook_properties; }
    const std::vector<ExtensionClass>& extension_classes() const { return descriptor_.extension_classes; }
    const PluginDescriptor& descriptor() const { return descriptor_; }

    // The section named config_key() of the preferences.
    ConfigDict& preferences() const { return *preferences_; }
    // The live extensions of this plugin, not owned.
    const std::vector<ExtensionBase*>& extensions() const { return extensions_; }

    // The plugin's section of a notebook's configuration; on first use its
    // keys are defined, with the global preference of the same key as
    // default where that passes the key's check.
    ConfigDict& notebook_properties(SectionedConfigDict& notebook_config) const;

    // The extension classes that derive from `base`, in name order.
    std::vector<const ExtensionClass*> discover_classes(const ExtensionBaseType& base) const;
    // The single one of them, or null; a fault (std::logic_error "BUG:
    // Multiple subclasses found of type: %s") when there are several.
    const ExtensionClass* lookup_subclass(const ExtensionBaseType& base) const;

    // Input-form fields for rows: rows without label left out.
    static std::vector<FormField> form_fields(const std::vector<PreferenceRow>& rows);

    // Destroys the extensions, drops the plugin's signal connections and
    // runs teardown(); failures of the last two are logged.
    void destroy();

protected:
    // For plugins that set up something of their own.
    virtual void teardown() {}

private:
    friend class ExtensionBase;
    friend class PluginManagerClass;
    const PluginDescriptor& descriptor_;
    std::shared_ptr<SectionedConfigDict> all_preferences_;
    std::shared_ptr<ConfigDict> preferences_;
    std::vector<ExtensionBase*> extensions_;
};

}  // namespace quenzo
