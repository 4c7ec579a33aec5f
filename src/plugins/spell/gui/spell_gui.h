#pragma once
// Spell checking in every page view: F7 ("Check _spelling" in the Tools
// menu) switches it on and off for the notebook, which remembers the state;
// the notebook property "language" picks the dictionary and rebuilds the
// checker when it changes. A checker that cannot be built is reported once
// and the view goes unchecked until the language changes again.
//
// Main thread only.

#include <memory>

#include "config/configdict.h"
#include "gui/pageview/pageviewextension.h"
#include "plugins/spell/gui/spelladapters.h"

namespace quenzo::gui {

class SpellPageViewExtension : public PageViewExtension {
    QUENZO_ACTIONS(SpellPageViewExtension)
public:
    SpellPageViewExtension(PluginClass& plugin, PageView& pageview);
    ~SpellPageViewExtension() override;

    // Toggle action (F7).
    void toggle_spellcheck(bool active);
    // The notebook's properties for the plugin changed: a new checker.
    void on_properties_changed();

    // Null while no checker could be built.
    AdapterBase* checker() const { return checker_.get(); }

protected:
    void teardown() override;

private:
    void on_page_changed();

    ConfigDict& properties_;
    std::unique_ptr<AdapterBase> checker_;
};

// Joins the extension to the plugin's entry, and tells the entry which
// library is present (the table of builtin_gui).
void add_spell_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo::gui
