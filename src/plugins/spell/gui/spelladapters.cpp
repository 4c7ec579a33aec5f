#include "plugins/spell/gui/spelladapters.h"

#ifdef QUENZO_HAVE_GSPELL
#include <gspell/gspell.h>
#endif

#include "base/glib_ptr.h"
#include "base/i18n.h"
#include "base/strings.h"

namespace quenzo::gui {

namespace {

#ifdef QUENZO_HAVE_GSPELL

// Gspell: one checker for the language, set on the Gspell side of each
// buffer the view shows; the view's inline checking and language menu
// follow enable and disable.
class GspellAdapter : public AdapterBase {
public:
    GspellAdapter(Gtk::TextView& textview, const std::string& language) : textview_(textview.gobj()) {
        const GspellLanguage* found = language.empty() ? nullptr : gspell_language_lookup(language.c_str());
        if (!found) found = gspell_language_get_default();
        if (!found) throw SpellCheckError(format("No dictionary for the language \"%s\"", language));
        checker_ = GObjectPtr<GspellChecker>::adopt(gspell_checker_new(found));
        // The text view may go first (its window closes): then there is
        // nothing left to switch off.
        g_object_add_weak_pointer(G_OBJECT(textview_), reinterpret_cast<gpointer*>(&textview_));
        set_buffer(textview);
        enable();
    }
    ~GspellAdapter() override {
        GspellAdapter::teardown();
        if (textview_) g_object_remove_weak_pointer(G_OBJECT(textview_), reinterpret_cast<gpointer*>(&textview_));
    }

    void on_buffer_changed(Gtk::TextView& textview, bool) override { set_buffer(textview); }
    void enable() override { set_checking(true); }
    void disable() override { set_checking(false); }
    void teardown() override { disable(); }

private:
    void set_buffer(Gtk::TextView& textview) {
        if (GtkTextBuffer* buffer = gtk_text_view_get_buffer(textview.gobj()))
            gspell_text_buffer_set_spell_checker(gspell_text_buffer_get_from_gtk_text_buffer(buffer), checker_.get());
    }
    void set_checking(bool on) {
        if (!textview_) return;
        // Owned by the text view.
        GspellTextView* view = gspell_text_view_get_from_gtk_text_view(textview_);
        gspell_text_view_set_inline_spell_checking(view, on);
        gspell_text_view_set_enable_language_menu(view, on);
    }

    GObjectPtr<GspellChecker> checker_;
    GtkTextView* textview_;  // weak
};

#endif

std::unique_ptr<AdapterBase> make_present_adapter(Gtk::TextView& textview, const std::string& language) {
#ifdef QUENZO_HAVE_GSPELL
    if (gspell_available()) return std::make_unique<GspellAdapter>(textview, language);
#else
    (void)textview;
    (void)language;
#endif
    throw SpellCheckError(tr("No spell-checking library found"));
}

}  // namespace

bool gspell_available() {
#ifdef QUENZO_HAVE_GSPELL
    return gspell_language_get_available() != nullptr;
#else
    return false;
#endif
}

SpellAdapterFactory& spell_adapter_factory() {
    static SpellAdapterFactory factory = make_present_adapter;
    return factory;
}

}  // namespace quenzo::gui
