/*
 * Fills in the descriptor that presents the plugin to the program: translated name and
 * description, manual page, and one integer preference for the output precision, which defaults to
 * 6 and is checked against 0 to 100.
 */
#include "plugins/arithmetic/arithmetic.h"

#include "base/i18n.h"

namespace quenzo {

PluginDescriptor arithmetic_plugin_descriptor() {
    PluginDescriptor d;
    d.key = ARITHMETIC_PLUGIN_KEY;
    d.config_key = "ArithmeticPlugin";
    d.info = PluginInfo{tr("Arithmetic"),
                        tr("This plugin allows you to embed arithmetic calculations in quenzo.\n"
                           "It is based on the arithmetic module of the inc package.\n"),
                        "The Quenzo developers", "Plugins:Arithmetic"};
    d.preferences = {
        {"output_decimals", "int", tr("Output precision"), Value(6), ConfigCheck::range(0, 100)},
    };
    return d;
}

}  // namespace quenzo
