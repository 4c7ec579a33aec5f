#pragma once
// What binds a spell-checking library to an editor's text view. One adapter
// per page view: built for the view and a language, it follows the view to
// each new page's buffer (the page view keeps its text view and swaps the
// buffer) and switches checking on and off. The marks it leaves in a
// buffer are text tags of its own, foreign to the page.
//
// Gspell is the library offered; without it (or without any dictionary)
// building an adapter fails, which the plugin shows to the user.
//
// Main thread only.

#include <gtkmm/textview.h>

#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "signals/signals.h"

namespace quenzo::gui {

// No library, no dictionary, or a language the library refuses.
QUENZO_DECLARE_ERROR(SpellCheckError, Error, "");

class AdapterBase : public ConnectorMixin {
public:
    ~AdapterBase() override = default;

    // The view now shows another buffer.
    virtual void on_buffer_changed(Gtk::TextView& /*textview*/, bool /*active*/) {}
    virtual void enable() = 0;
    virtual void disable() = 0;
    // Switches off and leaves nothing behind; harmless when run again.
    virtual void teardown() = 0;
};

// Builds the adapter of the present library for a text view and a
// language code ("" for the library's default). SpellCheckError without a
// usable library.
using SpellAdapterFactory = std::function<std::unique_ptr<AdapterBase>(Gtk::TextView&, const std::string&)>;

// What the plugin builds its adapters with; tests put their own in.
SpellAdapterFactory& spell_adapter_factory();

// Whether Gspell is present with at least one dictionary.
bool gspell_available();

}  // namespace quenzo::gui
