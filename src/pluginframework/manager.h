#pragma once
// The plugin manager: the set of loaded plugins and the register of
// extendable objects. The enabled plugins are the list "plugins" in the
// section "General" of the preferences; the manager keeps that list in step
// with what it loads and removes.
//
// Signal "extensions-changed" (Extendable& obj): extensions were added to
// the object, or one was removed from it.
//
// Main thread only.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/configdict.h"
#include "pluginframework/extensions.h"
#include "pluginframework/plugin.h"
#include "signals/signals.h"

namespace quenzo {

class PluginManagerClass : public SignalEmitter, public ConnectorMixin {
    QUENZO_SIGNALS(PluginManagerClass)
public:
    // The plugins come from the registry, the list of enabled plugins from
    // the section "General" of the preferences.
    PluginManagerClass(const PluginRegistry& registry, std::shared_ptr<SectionedConfigDict> preferences);
    ~PluginManagerClass() override;

    // The loaded plugin, loading it first when needed. Throws
    // PluginNotFoundError for a key without plugin, PluginNeedsGuiError for
    // a plugin of the editor where it is not loaded, Error "Dependencies
    // failed for plugin %s", or whatever the plugin's set-up throws.
    PluginClass& load_plugin(const std::string& key);
    // Loads each key; failures are logged, dropped from the preferences list
    // (without announcing it) and remembered in failed(). Never throws. A
    // plugin of the editor in a command without it is no failure: it is
    // left out quietly and stays in the list.
    void load_plugins_from_preferences(std::vector<std::string> keys);
    // The same for the preferences list itself.
    void load_plugins_from_preferences();
    // Takes the key out of the preferences list and unloads the plugin;
    // nothing else happens for a key that is not loaded.
    void remove_plugin(const std::string& key);

    // All plugin keys known to this program.
    std::set<std::string> list_installed_plugins() const;
    // PluginNotFoundError for a key without plugin.
    const PluginDescriptor& get_plugin_class(std::string_view key) const { return registry_.get(key); }

    // Gives the object the extensions of every loaded plugin, now and as
    // plugins load. Registering twice is a fault (std::logic_error).
    void register_new_extendable(Extendable& obj);
    // The registered objects that still exist, in order of registration.
    const std::vector<Extendable*>& extendables() const { return extendables_; }

    // The loaded plugins as a mapping by key.
    PluginClass& operator[](std::string_view key) const;  // std::out_of_range when not loaded
    PluginClass* get(std::string_view key) const;
    bool contains(std::string_view key) const { return get(key) != nullptr; }
    std::size_t size() const { return plugins_.size(); }
    std::vector<std::string> keys() const;  // sorted

    // Keys that failed to load in this process.
    const std::set<std::string>& failed() const { return failed_; }
    // The preferences section "General".
    ConfigDict& general() const { return *general_; }
    const std::shared_ptr<SectionedConfigDict>& preferences() const { return preferences_; }

    // Used by extensions and extendable objects.
    void emit_extensions_changed(Extendable& obj) { emit("extensions-changed", obj); }
    void forget_extendable(const Extendable& obj);

private:
    // Makes the plugin's matching extensions for the object; returns how many.
    int create_extensions(PluginClass& plugin, Extendable& obj);
    std::vector<std::string> enabled_list() const;
    void set_enabled_list(const std::vector<std::string>& keys, bool announce);

    const PluginRegistry& registry_;
    std::shared_ptr<SectionedConfigDict> preferences_;
    std::shared_ptr<ConfigDict> general_;
    std::map<std::string, std::unique_ptr<PluginClass>, std::less<>> plugins_;
    std::vector<Extendable*> extendables_;
    std::set<std::string> failed_;
};

// The process-wide plugin manager over the built-in plugins and the user's
// "preferences.conf".
PluginManagerClass& PluginManager();

}  // namespace quenzo
