#include "plugins/osx_menubar/osx_menubar.h"

#include "base/i18n.h"

namespace quenzo {

bool osx_integration_available() {
    // Only macOS builds link the integration library; no build of this
    // program does yet.
    return false;
}

PluginDescriptor osx_menubar_plugin_descriptor() {
    PluginDescriptor d;
    d.key = OSX_MENUBAR_PLUGIN_KEY;
    d.config_key = "OSXmenubarPlugin";
    d.info = PluginInfo{tr("macOS Menubar"), tr("This plugin provides a macOS menubar for quenzo."),
                        "The Quenzo developers", "Plugins:macOS Menubar"};
    d.check_dependencies = [] {
        const bool found = osx_integration_available();
        return DependencyCheck{found, {{"GtkosxApplication", found, false}}};
    };
    return d;
}

}  // namespace quenzo
