/*
 * Brings plugins, extendable objects and the preferences list together. Both routes to an
 * extension go through create_extensions(): load_plugin() takes a new plugin over the registered
 * objects, and register_new_extendable() takes a new object over the loaded plugins, so the two
 * meet whichever comes first. The map owns the plugins, whereas extendables_ holds plain pointers
 * that drop_extensions() withdraws through forget_extendable(). load_plugin() enters a key in the
 * enabled list after the plugin has loaded, and remove_plugin() takes it out before unloading.
 */
#include "pluginframework/manager.h"

#include <algorithm>
#include <stdexcept>

#include "base/errors_report.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/manager.h"

namespace quenzo {

namespace {

const Logger manager_log("quenzo.plugins");

}  // namespace

const SignalTable& PluginManagerClass::class_signal_table() {
    static const SignalTable table("PluginManagerClass", {SignalSpec::of<Extendable>("extensions-changed")},
                                   {&SignalEmitter::class_signal_table()});
    return table;
}

// The parameter has been moved from by the time general_ is set, so the section is read from the
// member. That relies on preferences_ being declared before general_.
PluginManagerClass::PluginManagerClass(const PluginRegistry& registry, std::shared_ptr<SectionedConfigDict> preferences)
    : registry_(registry), preferences_(std::move(preferences)), general_(preferences_->section("General")) {
    general_->setdefault("plugins", Value(ValueList{}));
}

PluginManagerClass::~PluginManagerClass() {
    // Objects that outlive the manager keep their extensions' memory but
    // hear nothing more from it.
    for (Extendable* obj : extendables_) obj->manager_ = nullptr;
    extendables_.clear();
    // Each plugin destroys its extensions as it goes. The manager_ pointers were cleared first, so
    // this emits no "extensions-changed" from a half-destroyed manager. The enabled list is left
    // as it is, unlike in remove_plugin().
    plugins_.clear();
    disconnect_all();
}

std::vector<std::string> PluginManagerClass::enabled_list() const {
    std::vector<std::string> keys;
    Value list = general_->get("plugins");
    // A value that is no list counts as no plugins, and items that are not strings are skipped;
    // they are lost when the list is next written back.
    if (!list.is_list()) return keys;
    for (const auto& item : list.as_list())
        if (item.is_string()) keys.push_back(item.as_string());
    return keys;
}

void PluginManagerClass::set_enabled_list(const std::vector<std::string>& keys, bool announce) {
    ValueList list(keys.begin(), keys.end());
    if (announce) {
        general_->set("plugins", Value(std::move(list)));
    } else {
        // The block lasts as long as this local, so it has to stay in scope until set() has
        // returned.
        auto block = general_->block_signals({"changed"});
        general_->set("plugins", Value(std::move(list)));
    }
}

PluginClass& PluginManagerClass::load_plugin(const std::string& key) {
    if (PluginClass* loaded = get(key)) return *loaded;

    manager_log.debug("Loading plugin: %s", key);
    const PluginDescriptor& descriptor = registry_.get(key);
    const DependencyCheck check = descriptor.run_check_dependencies();
    // Tested before the general failure, because ok is false in both cases and
    // load_plugins_from_preferences() treats this error as harmless.
    if (!check.ok && check.needs_gui) throw PluginNeedsGuiError(format("Plugin %s works in the editor only", key));
    if (!check.ok) throw Error(format("Dependencies failed for plugin %s", key));

    PluginContext context{descriptor, preferences_};
    std::unique_ptr<PluginClass> made = descriptor.factory ? descriptor.factory(context)
                                                           : std::make_unique<PluginClass>(context);
    PluginClass& plugin = *made;
    // Entered before any extension is made. An object that an extension registers during the loop
    // below is missing from the snapshot, but register_new_extendable() finds the plugin here and
    // serves it. What throws above this line leaves the manager unchanged.
    plugins_.emplace(key, std::move(made));

    // A snapshot: extensions may make or end extendable objects meanwhile.
    for (Extendable* obj : std::vector<Extendable*>(extendables_)) {
        // Compares the address only, since an object that ended during the loop must not be
        // dereferenced.
        if (std::find(extendables_.begin(), extendables_.end(), obj) == extendables_.end()) continue;
        if (create_extensions(plugin, *obj) > 0) emit_extensions_changed(*obj);
    }

    auto enabled = enabled_list();
    // A key loaded from the preferences is already listed, so start-up neither rewrites the list
    // nor announces a change.
    if (std::find(enabled.begin(), enabled.end(), key) == enabled.end()) {
        enabled.push_back(key);
        set_enabled_list(enabled, true);
    }
    return plugin;
}

void PluginManagerClass::load_plugins_from_preferences(std::vector<std::string> keys) {
    for (const auto& key : keys) {
        try {
            load_plugin(key);
            continue;
        } catch (const PluginNeedsGuiError& e) {
            // Not a failure: the plugin stays enabled for the editor.
            manager_log.debug("%s", e.msg());
            continue;
        } catch (const PluginNotFoundError&) {
            manager_log.info("No such plugin: %s", key);
        } catch (...) {
            manager_log.error("%s\n%s", format("Exception while loading plugin: %s", key),
                      describe_failure(std::current_exception()));
        }
        // Reached only after a real failure, as the other outcomes continue. The list is read
        // afresh because earlier keys may have changed it: with a, b and c listed and b failing, a
        // and c remain.
        auto enabled = enabled_list();
        auto it = std::find(enabled.begin(), enabled.end(), key);
        if (it != enabled.end()) {
            enabled.erase(it);
            set_enabled_list(enabled, false);
        }
        // Keys are only ever added to this set, so a later successful load does not clear the
        // entry.
        failed_.insert(key);
    }
}

void PluginManagerClass::load_plugins_from_preferences() { load_plugins_from_preferences(enabled_list()); }

void PluginManagerClass::remove_plugin(const std::string& key) {
    auto enabled = enabled_list();
    auto listed = std::find(enabled.begin(), enabled.end(), key);
    if (listed != enabled.end()) {
        enabled.erase(listed);
        set_enabled_list(enabled, true);
    }

    auto it = plugins_.find(key);
    // The key has left the list even when the plugin was not loaded, as with one that is enabled
    // but needs the editor.
    if (it == plugins_.end()) return;
    // Out of the map before destroy(), so that get() no longer finds the plugin while it is torn
    // down and an object registered meanwhile gets no extensions from it.
    std::unique_ptr<PluginClass> plugin = std::move(it->second);
    plugins_.erase(it);
    manager_log.debug("Unloading plugin %s", key);
    plugin->destroy();
}

std::set<std::string> PluginManagerClass::list_installed_plugins() const {
    std::set<std::string> keys(BUILTIN_PLUGIN_KEYS.begin(), BUILTIN_PLUGIN_KEYS.end());
    // The union of both sets, so a built-in key without a registered descriptor is listed although
    // load_plugin() throws PluginNotFoundError for it.
    keys.merge(registry_.keys());
    return keys;
}

void PluginManagerClass::register_new_extendable(Extendable& obj) {
    if (obj.registered())
        throw std::logic_error("Extendable object registered twice: " + obj.extendable_description());
    int created = 0;
    // The map is sorted, so extensions are made in the order of plugin keys and, within a plugin,
    // of class names. Those of plugins loaded later go at the end.
    for (const auto& [key, plugin] : plugins_) created += create_extensions(*plugin, obj);
    if (created > 0) emit_extensions_changed(obj);
    extendables_.push_back(&obj);
    // Set last: while the extensions are made and the signal above is emitted, registered() is
    // still false and plugin_manager() null.
    obj.manager_ = this;
}

// Uses nothing but the address, as the object may be in its destructor. The caller clears manager_
// itself.
void PluginManagerClass::forget_extendable(const Extendable& obj) {
    extendables_.erase(std::remove(extendables_.begin(), extendables_.end(), &obj), extendables_.end());
}

int PluginManagerClass::create_extensions(PluginClass& plugin, Extendable& obj) {
    int created = 0;
    for (const auto& klass : plugin.extension_classes()) {
        // One matching base is enough, and a class that matches several is still created once.
        bool matches = std::any_of(obj.extension_bases().begin(), obj.extension_bases().end(),
                                   [&](const ExtensionBaseType& base) { return base.is_base_of(klass); });
        if (!matches) continue;
        try {
            auto extension = klass.create(plugin, obj);
            // The plain pointer stays valid when ownership moves on the next line, because the
            // extension itself does not move.
            plugin.extensions_.push_back(extension.get());
            obj.extensions_.push_back(std::move(extension));
            ++created;
        } catch (...) {
            manager_log.error("%s\n%s", format("Failed loading extension %s for plugin %s", klass.name(), plugin.key()),
                      describe_failure(std::current_exception()));
        }
    }
    return created;
}

PluginClass& PluginManagerClass::operator[](std::string_view key) const {
    if (PluginClass* plugin = get(key)) return *plugin;
    throw std::out_of_range(format("Plugin not loaded: %s", key));
}

PluginClass* PluginManagerClass::get(std::string_view key) const {
    auto it = plugins_.find(key);
    return it == plugins_.end() ? nullptr : it->second.get();
}

std::vector<std::string> PluginManagerClass::keys() const {
    std::vector<std::string> keys;
    for (const auto& [key, plugin] : plugins_) keys.push_back(key);
    return keys;
}

PluginManagerClass& PluginManager() {
    // The registry is complete before the manager is constructed, so at exit it is destroyed after
    // it. The manager and its plugins hold references into it.
    static PluginManagerClass manager(PluginRegistry::builtin(), ConfigManager().preferences());
    return manager;
}

}  // namespace quenzo
