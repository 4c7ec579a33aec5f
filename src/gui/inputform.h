#pragma once
// A form made from a list of input declarations: a table of labelled input
// widgets that is then read and written like a dictionary keyed by input
// name. Dialogs move values between a form and a configuration section, a
// notebook's properties or their remembered state in one step: update()
// fills the form, copy() or items() reads it back.
//
//   InputForm form({{"page", "page", tr("Page")},
//                   {"select:all", "option", tr("All pages")},
//                   {"select:page", "option", tr("One page")},
//                   {"recursive", "bool", tr("Include sub-pages")}},
//                  values, {{"page", "select:page"}}, notebook);
//   Value page = form.get("page");     // a PathValue (gui/inputvalue.h) or null
//   Value which = form.get("select");  // "all" or "page"
//
// The fourteen input types: "bool", "option" (radio button named
// "group:key", read as one key "group"), "int" (extra: range), "choice"
// (extra: items or (key, label) pairs), "string" and "password" (extra: an
// optional check function), "page", "namespace", "link" (extra: an optional
// reference page), "dir", "file", "image", "output-file", "color".
//
// The form keeps a combined validity: every typed entry that is visible
// and sensitive must be valid. Hidden or disabled entries never make the
// form invalid. Enter in a text field emits "last-activated", which
// Dialog::add_form answers by pressing OK, when something answers it and
// the form is valid (a field that must be filled is invalid while empty);
// else it moves to the next text field, and in the last one emits anyway.

#include <gtkmm/grid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/value.h"
#include "gui/inputentry.h"
#include "notebook/path.h"

namespace quenzo {
class Notebook;
struct FormField;
}

namespace quenzo::gui {

struct InputRange {
    std::int64_t min = 0;
    std::int64_t max = 0;
};

// "int": a range; "choice": items, or (key, label) pairs as lists of two;
// "string"/"password": a check function; "page"/"namespace"/"link": a
// reference page.
using InputExtra = std::variant<std::monostate, InputRange, ValueList, InputCheck, Path>;

// One item of a declaration: an input, a markup text row or a spacer row.
struct InputDefinition {
    InputDefinition(std::string name, std::string type, std::optional<std::string> label, InputExtra extra = {})
        : name(std::move(name)), type(std::move(type)), label(std::move(label)), extra(std::move(extra)) {}
    static InputDefinition text(std::string markup);
    static InputDefinition spacer();

    std::string name;
    std::string type;
    // Null gives a row whose label cell holds four blanks.
    std::optional<std::string> label;
    InputExtra extra;
    std::optional<std::string> markup;  // a text row
    bool is_spacer = false;
};
using InputDefinitions = std::vector<InputDefinition>;
// (subject, object): the subject follows the object's state.
using InputDepends = std::vector<std::pair<std::string, std::string>>;

// The declarations of plugin preference or notebook property fields: an
// "int" field's check is its (min, max), a "choice" field's its items.
InputDefinitions input_definitions_from_fields(const std::vector<FormField>& fields);

// A row of input_table_factory: a spacer (nothing set), a markup text, a
// label with widgets, or one widget across the row (no label).
struct InputTableRow {
    static InputTableRow spacer() { return {}; }
    static InputTableRow text(std::string markup);
    static InputTableRow labelled(std::optional<std::string> label, std::vector<Gtk::Widget*> widgets);
    static InputTableRow single(Gtk::Widget& widget);

    std::optional<std::string> markup;
    std::optional<std::string> label;
    bool has_label = false;
    std::vector<Gtk::Widget*> widgets;
};

// Lays rows out below the table's existing rows; without a table it makes a
// managed one (border 5, row spacing 5, column spacing 12). Labels and
// further widgets follow the state of the row's first widget.
Gtk::Grid* input_table_factory(const std::vector<InputTableRow>& rows, Gtk::Grid* table = nullptr);

// Makes `follower` follow `leader`'s sensitivity, no-show-all flag and
// visibility; with `active` true the follower is also insensitive while the
// leader (a check or radio button) is not active.
void follow_widget_state(Gtk::Widget& leader, Gtk::Widget& follower, bool active = false);

class InputForm : public Gtk::Grid {
public:
    explicit InputForm(const InputDefinitions& inputs = {}, const ValueMap& values = {},
                       const InputDepends& depends = {}, std::shared_ptr<Notebook> notebook = nullptr);
    ~InputForm() override;

    std::shared_ptr<Notebook> notebook;
    // The main widget of each input by name (radio options by "group:key").
    std::map<std::string, Gtk::Widget*> widgets;

    void add_inputs(const InputDefinitions& inputs);
    // Null clears; a name the form lacks is std::out_of_range.
    void set_default_activate(const std::optional<std::string>& name);
    void depends(const std::string& subject, const std::string& object);
    bool get_input_valid() const { return input_valid_; }
    bool focus_first();
    bool focus_next();

    // ---- Dictionary interface. Keys: input names, a radio group once.
    // std::out_of_range for a key the form lacks; std::invalid_argument for
    // a choice value that is neither key nor label.
    Value get(const std::string& key) const;
    void set(const std::string& key, const Value& value);
    bool contains(const std::string& key) const;
    const std::vector<std::string>& keys() const { return keys_; }
    std::vector<std::pair<std::string, Value>> items() const;
    // Writes the keys the form has, ignores the others.
    void update(const ValueMap& values);
    ValueMap copy() const;

    sigc::signal<void>& signal_last_activated() { return signal_last_activated_; }
    sigc::signal<void>& signal_input_valid_changed() { return signal_input_valid_changed_; }

private:
    Gtk::Widget* widget(const std::string& name) const;
    Gtk::Widget& make_input(const InputDefinition& input, std::vector<InputTableRow>& rows);
    void disconnect_children();
    void connect_entry(Gtk::Widget& widget, const std::string& name);
    void on_activate(const std::string& name);
    void check_input_valid();
    static bool can_take_focus(Gtk::Widget& widget);

    std::vector<sigc::connection> connections_;
    std::vector<std::string> names_;
    std::vector<std::string> keys_;
    // (key, label) pairs of "choice" inputs declared with pairs.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> choice_pairs_;
    bool input_valid_ = true;
    Gtk::Widget* default_activate_ = nullptr;
    sigc::signal<void> signal_last_activated_;
    sigc::signal<void> signal_input_valid_changed_;
};

}  // namespace quenzo::gui
