/*
 * Keeps one spell checker per page view in step with the toggle, the notebook's language and the
 * page shown. The stored "active" state outlives each checker: a language change replaces the
 * checker and applies that state to the new one, while a page change only points the existing
 * checker at the new buffer.
 */
#include "plugins/spell/gui/spell_gui.h"

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "gui/errordialog.h"
#include "gui/pageview/pageview.h"
#include "notebook/notebook.h"
#include "plugins/spell/spell.h"

namespace quenzo::gui {

const ActionTable& SpellPageViewExtension::class_action_table() {
    static const ActionTable table(
        "SpellPageViewExtension",
        {toggle_action("toggle_spellcheck", &SpellPageViewExtension::toggle_spellcheck,
                       {.label = tr("Check _spelling"), .accelerator = "F7"})});
    return table;
}

SpellPageViewExtension::SpellPageViewExtension(PluginClass& plugin, PageView& pageview)
    : PageViewExtension(plugin, pageview), properties_(plugin.notebook_properties(pageview.notebook().config())) {
    const bool active = uistate->setdefault("active", Value(false)).truthy();
    // No checker exists yet, so this cannot switch checking on; on_properties_changed below builds
    // one and applies the stored state.
    get_toggle_action(*this, "toggle_spellcheck").call(active);
    on_properties_changed();
    connectto(properties_, "changed", [this] { on_properties_changed(); });
    connectto(pageview, "page-changed", [this] { on_page_changed(); }, SIGNAL_AFTER);
}

SpellPageViewExtension::~SpellPageViewExtension() {
    // Comes first so that no signal can rebuild or use the checker while it is being destroyed.
    disconnect_all();
    checker_.reset();
}

void SpellPageViewExtension::toggle_spellcheck(bool active) {
    if (checker_) {
        if (active)
            checker_->enable();
        else
            checker_->disable();
    }
    // Stored even without a checker, so that one built later starts in the chosen state.
    uistate->set("active", Value(active));
}

void SpellPageViewExtension::on_properties_changed() {
    // The old checker must go before the new one is built: both switch the same text view, and a
    // late teardown would turn off the new one's checking.
    if (checker_) checker_->teardown();
    checker_.reset();
    // An empty property may read as null.
    const Value property = properties_.get("language");
    const std::string language = spell_language(property.is_string() ? property.as_string() : std::string());
    try {
        checker_ = spell_adapter_factory()(pageview.textview(), language);
        if (uistate->get("active").truthy())
            checker_->enable();
        else
            checker_->disable();
    } catch (...) {
        // Also drops a checker that was built but failed in enable() or disable(); the other
        // methods test for null and carry on.
        checker_.reset();
        static const Logger logger("quenzo.plugins.spell");
        logger.warning("%s", describe_failure(std::current_exception()));
        ErrorDialog(&pageview, tr("Could not load spell checking"),
                    tr("This could mean you don't have the proper\ndictionaries installed"))
            .run();
    }
}

void SpellPageViewExtension::on_page_changed() {
    if (checker_) checker_->on_buffer_changed(pageview.textview(), uistate->get("active").truthy());
}

void SpellPageViewExtension::teardown() {
    if (checker_) checker_->teardown();
    checker_.reset();
}

void add_spell_gui_extensions(PluginRegistry& registry) {
    registry.amend(SPELL_PLUGIN_KEY, [](PluginDescriptor& descriptor) {
        descriptor.check_dependencies = [] { return spell_dependency_check(false, gspell_available(), false); };
    });
    registry.add_extension_classes(SPELL_PLUGIN_KEY, {ExtensionClass::of<SpellPageViewExtension>()});
}

}  // namespace quenzo::gui
