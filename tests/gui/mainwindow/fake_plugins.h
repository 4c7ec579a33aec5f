#pragma once
// A registry of plain plugins for the dialog tests: "alpha" with
// preferences and notebook properties, "beta" with preferences only,
// "broken" whose dependency check fails, "late" whose dependency the test
// installs.

#include <string>

#include "pluginframework/plugin.h"

namespace quenzo::testing {

inline PluginDescriptor fake_plugin(const std::string& key, const std::string& name) {
    PluginDescriptor d;
    d.key = key;
    d.config_key = name + "Plugin";
    d.info = {name, "The " + name + " plugin for tests.", "Tester", ""};
    d.preferences = {{"show", "bool", std::string("Show it"), Value(true)},
                     {"size", "int", std::string("Size"), Value(5), ConfigCheck::range(1, 10)}};
    return d;
}

// Whether the "late" plugin's dependency is there.
inline bool& late_dependency_present() {
    static bool present = false;
    return present;
}

inline PluginRegistry& fake_plugin_registry() {
    static PluginRegistry registry = [] {
        PluginRegistry r;
        PluginDescriptor alpha = fake_plugin("alpha", "Alpha");
        alpha.info.help = "Plugins:Alpha";
        alpha.notebook_properties = {{"level", "int", std::string("Level"), Value(3), ConfigCheck::range(1, 9)}};
        r.add(std::move(alpha));
        r.add(fake_plugin("beta", "Beta"));
        PluginDescriptor broken = fake_plugin("broken", "Broken");
        broken.check_dependencies = [] { return DependencyCheck{false, {{"frobnicator", false, false}}}; };
        r.add(std::move(broken));
        PluginDescriptor late = fake_plugin("late", "Late");
        late.check_dependencies = [] {
            return DependencyCheck{late_dependency_present(), {{"gizmo", late_dependency_present(), false}}};
        };
        r.add(std::move(late));
        return r;
    }();
    return registry;
}

}  // namespace quenzo::testing
