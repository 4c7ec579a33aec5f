/*
 * Builds a grid of input widgets from a list of definitions and lets callers read and write their
 * values by key, like a dictionary. add_inputs() has make_input() create each widget and its table
 * row, registers the widget under its name, connects its signals and finally attaches the rows.
 * names_ keeps every widget in order and drives focus and validation, while keys_ holds the
 * dictionary keys, in which a whole radio group counts once. get() and set() find out the kind of
 * widget by casts, so their order matters. Fields that are hidden or insensitive do not count
 * towards the form's validity.
 */
#include "gui/inputform.h"

#include <gtkmm/button.h>
#include <gtkmm/colorbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/label.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/spinbutton.h>

#include <sigc++/adaptors/track_obj.h>

#include <algorithm>
#include <stdexcept>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/strings.h"
#include "gui/inputvalue.h"
#include "gui/pageentry.h"
#include "pluginframework/plugin.h"

namespace quenzo::gui {

namespace {

const char* const kBlankLabel = "    ";

// Null becomes the empty text and strings are used as they are, without the formatting to_string()
// might add.
std::string value_text(const Value& value) {
    if (value.is_null()) return {};
    return value.is_string() ? value.as_string() : value.to_string();
}

// Items of a "choice": (key, label) pairs when every item is a pair.
std::optional<std::vector<std::pair<std::string, std::string>>> choice_pairs(const ValueList& items) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Value& item : items) {
        // A single item that is not a pair makes the whole list plain. An empty list passes the
        // loop and yields an empty vector, not nullopt, which is why make_input() also tests for
        // empty.
        if (!item.is_list() || item.as_list().size() != 2) return std::nullopt;
        pairs.emplace_back(value_text(item.as_list()[0]), value_text(item.as_list()[1]));
    }
    return pairs;
}

template <class T>
const T* extra_as(const InputDefinition& input) {
    // Null when the definition carries another kind of extra. The caller decides what that means:
    // "int" and "choice" refuse it, "string" simply goes without a check.
    return std::get_if<T>(&input.extra);
}

std::optional<Path> reference_of(const InputDefinition& input) {
    if (const Path* path = extra_as<Path>(input)) return *path;
    return std::nullopt;
}

Gtk::Label* make_label(const std::string& text, bool markup) {
    auto* label = Gtk::manage(new Gtk::Label());
    if (markup) label->set_markup(text);
    else label->set_text(text);
    return label;
}

int next_free_row(Gtk::Grid& grid) {
    int rows = 0;
    for (Gtk::Widget* child : grid.get_children()) {
        int top = 0, height = 1;
        gtk_container_child_get(GTK_CONTAINER(grid.gobj()), child->gobj(), "top-attach", &top, "height", &height,
                                nullptr);
        // Takes the height into account: children at row 0 with height 1 and at row 2 with height
        // 3 make row 5 the next free one. This lets inputs be added to a form that already has
        // rows.
        rows = std::max(rows, top + height);
    }
    return rows;
}

}  // namespace

InputDefinition InputDefinition::text(std::string markup) {
    // Name and type stay empty. add_inputs() recognises such an item by its markup and never
    // passes it to make_input(), which would reject the type.
    InputDefinition item("", "", std::nullopt);
    item.markup = std::move(markup);
    return item;
}

InputDefinition InputDefinition::spacer() {
    InputDefinition item("", "", std::nullopt);
    item.is_spacer = true;
    return item;
}

InputDefinitions input_definitions_from_fields(const std::vector<FormField>& fields) {
    InputDefinitions inputs;
    for (const FormField& field : fields) {
        InputExtra extra;
        // A two-item check on an "int" field is read as minimum and maximum, so (1, 10) becomes
        // InputRange{1, 10}. On a "choice" the check is the list of items itself. Any other check
        // is left out of the definition.
        if (field.check && field.type == "int" && field.check->size() == 2)
            extra = InputRange{(*field.check)[0].as_int(), (*field.check)[1].as_int()};
        else if (field.check && field.type == "choice")
            extra = *field.check;
        inputs.emplace_back(field.key, field.type, field.label, std::move(extra));
    }
    return inputs;
}

InputTableRow InputTableRow::text(std::string markup) {
    InputTableRow row;
    row.markup = std::move(markup);
    return row;
}

InputTableRow InputTableRow::labelled(std::optional<std::string> label, std::vector<Gtk::Widget*> widgets) {
    InputTableRow row;
    row.label = std::move(label);
    // Set even when no label is given. It makes the table keep the label column free, so the
    // widgets line up with those of labelled rows; single() leaves it unset and its widget spans
    // the row. The widget list must not be empty, or the row is laid out as a spacer.
    row.has_label = true;
    row.widgets = std::move(widgets);
    return row;
}

InputTableRow InputTableRow::single(Gtk::Widget& widget) {
    InputTableRow row;
    row.widgets = {&widget};
    return row;
}

// ---- Layout ------------------------------------------------------------------

void follow_widget_state(Gtk::Widget& leader, Gtk::Widget& follower, bool active) {
    // Null when `active` is false or the leader is no toggle button; then only sensitivity and
    // visibility are followed.
    auto* toggle = active ? dynamic_cast<Gtk::ToggleButton*>(&leader) : nullptr;
    auto update = [&leader, &follower, toggle] {
        // get_sensitive() and get_visible() report the leader's own flags, not the state inherited
        // from its parents, so this gives the right result before the window is shown.
        follower.set_sensitive(leader.get_sensitive() && (!toggle || toggle->get_active()));
        // Copied so that a later show_all() on the window does not reveal the follower of a leader
        // that is meant to stay hidden.
        follower.set_no_show_all(leader.get_no_show_all());
        if (leader.get_visible()) follower.show();
        else follower.hide();
    };
    // Dropped with either widget.
    const auto tracked = sigc::track_obj(update, leader, follower);
    leader.property_visible().signal_changed().connect(tracked);
    leader.property_no_show_all().signal_changed().connect(tracked);
    leader.property_sensitive().signal_changed().connect(tracked);
    if (toggle) toggle->signal_toggled().connect(tracked);
    // Brings the follower in line at once; the signals only report later changes.
    update();
}

Gtk::Grid* input_table_factory(const std::vector<InputTableRow>& rows, Gtk::Grid* table) {
    if (!table) {
        table = Gtk::manage(new Gtk::Grid());
        table->set_border_width(5);
        table->set_row_spacing(5);
        table->set_column_spacing(12);
    }
    // Rows go below whatever the table already holds, so calling this again on the same table
    // appends.
    int row_number = next_free_row(*table);
    for (const InputTableRow& row : rows) {
        // The order of these tests matters: a markup row has no widgets and would pass for a
        // spacer, and the later branches take the front widget, which needs a list that is not
        // empty.
        if (row.markup) {
            Gtk::Label* label = make_label(*row.markup, true);
            label->set_xalign(0.0);
            table->attach(*label, 0, row_number, 4, 1);
        } else if (row.widgets.empty()) {
            Gtk::Label* label = make_label(" ", false);
            label->set_hexpand(true);
            table->attach(*label, 0, row_number, 1, 1);
        } else if (!row.has_label) {
            table->attach(*row.widgets.front(), 0, row_number, 4, 1);
        } else {
            Gtk::Label* label = nullptr;
            if (row.label && !row.label->empty()) {
                label = make_label(*row.label + ":", false);
                label->set_xalign(0.0);
                label->set_valign(Gtk::ALIGN_CENTER);
            } else {
                label = make_label(kBlankLabel, false);
                label->set_hexpand(true);
            }
            table->attach(*label, 0, row_number, 1, 1);
            Gtk::Widget& first = *row.widgets.front();
            // The first widget leads the row. With a path entry and its "_Browse" button, hiding
            // or disabling the entry does the same to the label in column 0 and the button in
            // column 2.
            follow_widget_state(first, *label);
            int column = 1;
            for (Gtk::Widget* widget : row.widgets) {
                // Entries take the spare width, while buttons and combo boxes keep their natural
                // size.
                if (dynamic_cast<Gtk::Entry*>(widget)) widget->set_hexpand(true);
                table->attach(*widget, column++, row_number, 1, 1);
                if (widget != &first) follow_widget_state(first, *widget);
            }
        }
        ++row_number;
    }
    return table;
}

// ---- InputForm ---------------------------------------------------------------

InputForm::InputForm(const InputDefinitions& inputs, const ValueMap& values, const InputDepends& depends_on,
                     std::shared_ptr<Notebook> notebook_)
    : notebook(std::move(notebook_)) {
    set_border_width(5);
    set_row_spacing(5);
    set_column_spacing(12);
    // The children go after "destroy"; from then on their state changes
    // are no concern of the form.
    g_signal_connect_swapped(gobj(), "destroy", G_CALLBACK(+[](InputForm* form) {
                                 // The lambda is called from C code, which exceptions must not
                                 // cross, so guard_callback() contains them.
                                 guard_callback("Exception while closing a form",
                                                [form] { form->disconnect_children(); });
                             }),
                             this);
    // The inputs come first because depends() and update() look widgets up. The values come last,
    // so toggles they switch already carry their dependants along.
    if (!inputs.empty()) add_inputs(inputs);
    for (const auto& [subject, object] : depends_on) depends(subject, object);
    if (!values.empty()) update(values);
}

// Appends the row for the input and returns the widget that holds its value, which for rows with a
// "_Browse" button is the entry. Neither names_ nor widgets is touched here; add_inputs()
// registers the result afterwards. An unknown type, or an extra missing where one is required, is
// a programming fault and throws.
Gtk::Widget& InputForm::make_input(const InputDefinition& input, std::vector<InputTableRow>& rows) {
    const std::string& type = input.type;
    const std::string label = input.label.value_or("");
    const auto browse_row = [&](Gtk::Widget& entry, std::function<void()> browse) {
        auto* button = Gtk::manage(new Gtk::Button(tr("_Browse"), true));
        button->signal_clicked().connect(std::move(browse));
        rows.push_back(InputTableRow::labelled(input.label, {&entry, button}));
    };

    if (type == "bool") {
        auto* widget = Gtk::manage(new Gtk::CheckButton(label, true));
        // The check button carries its own label, so it takes the full width instead of a labelled
        // row.
        rows.push_back(InputTableRow::single(*widget));
        return *widget;
    }
    if (type == "option") {
        const auto colon = input.name.find(':');
        if (colon == std::string::npos)
            throw std::logic_error("BUG: options should have name of the form \"group:key\"");
        // The colon is kept in the prefix: "sort:date" gives "sort:", which matches "sort:name"
        // but not "sorting:name".
        const std::string group = input.name.substr(0, colon + 1);
        auto* widget = Gtk::manage(new Gtk::RadioButton(label, true));
        // Only inputs registered earlier are in names_, so the first option of a group finds no
        // partner and starts a new group. Later ones join the group of the first match.
        for (const std::string& name : names_) {
            if (name.rfind(group, 0) == 0) {
                auto* first = dynamic_cast<Gtk::RadioButton*>(widgets.at(name));
                auto radio_group = first->get_group();
                widget->set_group(radio_group);
                break;
            }
        }
        rows.push_back(InputTableRow::single(*widget));
        return *widget;
    }
    if (type == "int") {
        const InputRange* range = extra_as<InputRange>(input);
        if (!range) throw std::logic_error(format("BUG: input \"%s\" of type int needs a range", input.name));
        auto* widget = Gtk::manage(new Gtk::SpinButton());
        widget->set_range(double(range->min), double(range->max));
        widget->set_increments(1, 5);
        widget->set_digits(0);
        rows.push_back(InputTableRow::labelled(input.label, {widget}));
        return *widget;
    }
    if (type == "choice") {
        const ValueList* items = extra_as<ValueList>(input);
        if (!items) throw std::logic_error(format("BUG: input \"%s\" of type choice needs items", input.name));
        auto* widget = Gtk::manage(new Gtk::ComboBoxText());
        auto pairs = choice_pairs(*items);
        if (pairs && !pairs->empty()) {
            for (const auto& pair : *pairs) widget->append(pair.second);
            // Row i of the combo box shows the label of pair i; get() and set() depend on this
            // shared index to translate between rows and keys.
            choice_pairs_[input.name] = *pairs;
        } else {
            for (const Value& item : *items) widget->append(value_text(item));
        }
        rows.push_back(InputTableRow::labelled(input.label, {widget}));
        return *widget;
    }
    if (type == "string" || type == "password") {
        InputEntryOptions options;
        // The check is optional here. Without one, InputEntry falls back to its own rule, which by
        // default accepts empty text.
        if (const InputCheck* check = extra_as<InputCheck>(input)) options.check_func = *check;
        auto* widget = Gtk::manage(new InputEntry(options));
        if (type == "password") widget->set_visibility(false);
        rows.push_back(InputTableRow::labelled(input.label, {widget}));
        return *widget;
    }
    if (type == "page" || type == "namespace") {
        PageEntry* widget = type == "page" ? Gtk::manage(new PageEntry(notebook, reference_of(input)))
                                           : Gtk::manage(new NamespaceEntry(notebook, reference_of(input)));
        rows.push_back(InputTableRow::labelled(input.label, {widget}));
        return *widget;
    }
    if (type == "link") {
        auto* widget = Gtk::manage(new LinkEntry(notebook, reference_of(input)));
        browse_row(*widget, [widget] { widget->popup_dialog(); });
        return *widget;
    }
    if (type == "dir" || type == "file" || type == "image" || type == "output-file") {
        FSPathEntry* widget = nullptr;
        if (type == "dir") widget = Gtk::manage(new FolderEntry());
        else widget = Gtk::manage(new FileEntry(nullptr, type == "output-file"));
        // Replaces the general hint set by the entry's constructor, so that "image" gives the
        // browse dialog its image title and filter.
        widget->file_type_hint = type;
        browse_row(*widget, [widget] { widget->popup_dialog(); });
        return *widget;
    }
    if (type == "color") {
        auto* widget = Gtk::manage(new Gtk::ColorButton());
        rows.push_back(InputTableRow::labelled(input.label, {widget}));
        return *widget;
    }
    throw std::logic_error(format("BUG: unknown field type: %s", type));
}

void InputForm::add_inputs(const InputDefinitions& inputs) {
    std::vector<InputTableRow> rows;
    for (const InputDefinition& input : inputs) {
        // Spacers and markup are laid out only: they get no name, no key and no part in focus or
        // validation.
        if (input.is_spacer || (input.markup && input.markup->empty())) {
            rows.push_back(InputTableRow::spacer());
            continue;
        }
        if (input.markup) {
            rows.push_back(InputTableRow::text(*input.markup));
            continue;
        }
        Gtk::Widget& widget = make_input(input, rows);
        widgets[input.name] = &widget;
        names_.push_back(input.name);
        const auto colon = input.name.find(':');
        // The inputs "title", "sort:name" and "sort:date" give three entries in names_ but only
        // the keys "title" and "sort", so the group is read and written as one value.
        const std::string key = colon == std::string::npos ? input.name : input.name.substr(0, colon);
        if (colon == std::string::npos || std::find(keys_.begin(), keys_.end(), key) == keys_.end())
            keys_.push_back(key);
        connect_entry(widget, input.name);
    }
    input_table_factory(rows, this);
    // Sets the form's validity from the initial content, since a field that starts out invalid
    // emits nothing by itself.
    check_input_valid();
}

InputForm::~InputForm() {
    // The children outlive the form's own fields while the grid goes.
    disconnect_children();
}

void InputForm::disconnect_children() {
    // Runs on "destroy" and again from the destructor. Clearing the list leaves the second run
    // nothing to do.
    for (sigc::connection& connection : connections_) connection.disconnect();
    connections_.clear();
}

void InputForm::connect_entry(Gtk::Widget& widget, const std::string& name) {
    // A spin button is a Gtk::Entry too, so Enter is handled there as well.
    if (auto* entry = dynamic_cast<Gtk::Entry*>(&widget))
        connections_.push_back(entry->signal_activate().connect([this, name] { on_activate(name); }));
    if (auto* entry = dynamic_cast<InputEntry*>(&widget)) {
        const auto check = [this] { check_input_valid(); };
        connections_.push_back(entry->signal_input_valid_changed().connect(check));
        // Visibility and sensitivity are watched along with validity because check_input_valid()
        // skips fields that are hidden or insensitive, so either change can flip the result.
        connections_.push_back(entry->property_visible().signal_changed().connect(check));
        connections_.push_back(entry->property_sensitive().signal_changed().connect(check));
    }
}

Gtk::Widget* InputForm::widget(const std::string& name) const {
    // Looks up the full input name, so one radio button is found as "group:key" and the group's
    // key alone throws.
    auto found = widgets.find(name);
    if (found == widgets.end()) throw std::out_of_range(name);
    return found->second;
}

void InputForm::set_default_activate(const std::optional<std::string>& name) {
    // A null name clears the default. An unknown one throws before the previous default is
    // replaced.
    default_activate_ = name ? widget(*name) : nullptr;
}

void InputForm::depends(const std::string& subject, const std::string& object) {
    // The arguments swap places: the object leads and the subject follows. When the object is a
    // check box or radio button, the subject is usable only while it is switched on.
    follow_widget_state(*widget(object), *widget(subject), true);
}

void InputForm::check_input_valid() {
    bool valid = true;
    for (const std::string& name : names_) {
        auto* entry = dynamic_cast<InputEntry*>(widgets.at(name));
        // One entry that is shown, usable and invalid is enough to make the form invalid. Widgets
        // that are not an InputEntry, such as combo boxes, never count against it.
        if (entry && entry->get_visible() && entry->get_sensitive() && !entry->get_input_valid()) {
            valid = false;
            break;
        }
    }
    // Listeners are told only when the overall result flips, not after every keystroke.
    if (valid == input_valid_) return;
    input_valid_ = valid;
    signal_input_valid_changed_.emit();
}

bool InputForm::can_take_focus(Gtk::Widget& widget) {
    return widget.get_sensitive() && widget.get_visible();
}

bool InputForm::focus_first() {
    for (const std::string& name : names_) {
        if (Gtk::Widget* w = widgets.at(name); can_take_focus(*w)) {
            w->grab_focus();
            return true;
        }
    }
    return false;
}

bool InputForm::focus_next() {
    auto current = std::find_if(names_.begin(), names_.end(),
                                [this](const std::string& name) { return widgets.at(name)->has_focus(); });
    // Nothing in the form has the focus, so there is no place to go on from. The search below does
    // not wrap round either: past the last usable widget it returns false.
    if (current == names_.end()) return false;
    for (auto it = std::next(current); it != names_.end(); ++it) {
        if (Gtk::Widget* w = widgets.at(*it); can_take_focus(*w)) {
            w->grab_focus();
            return true;
        }
    }
    return false;
}

void InputForm::on_activate(const std::string& name) {
    Gtk::Widget* source = widgets.at(name);
    // Enter answers a form that a dialog confirms as soon as nothing it
    // asks for is left open: the fields after this one may hold what they
    // were given (a rename's location, a link's text made from the link),
    // and stepping through them made the first Enter seem lost. Otherwise
    // it goes on to the next field, as in a form nobody confirms by Enter.
    if (source == default_activate_ || (!signal_last_activated_.empty() && input_valid_)) {
        signal_last_activated_.emit();
        return;
    }
    auto current = std::find(names_.begin(), names_.end(), name);
    for (auto it = std::next(current); it != names_.end(); ++it) {
        Gtk::Widget* w = widgets.at(*it);
        // Check boxes, radio buttons and colour buttons are passed over here, unlike in
        // focus_next().
        const bool entry_like = dynamic_cast<Gtk::Entry*>(w) || dynamic_cast<Gtk::ComboBox*>(w);
        if (entry_like && can_take_focus(*w)) {
            w->grab_focus();
            return;
        }
    }
    // No field left to step to, so this counts as the last one even if the form is still invalid;
    // listeners have to check the validity themselves.
    signal_last_activated_.emit();
}

// ---- Dictionary interface ------------------------------------------------------

bool InputForm::contains(const std::string& key) const {
    return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

Value InputForm::get(const std::string& key) const {
    if (!contains(key)) throw std::out_of_range(key);
    // contains() has accepted the key but no widget bears it, which is the case for the name of a
    // radio group.
    if (!widgets.contains(key)) {
        // A radio group: the key part of the active option.
        const std::string prefix = key + ":";
        for (const std::string& name : names_) {
            if (name.rfind(prefix, 0) != 0) continue;
            // "sort:date" is returned as "date". When no option is active the loop runs out and
            // the result is null.
            if (static_cast<Gtk::RadioButton*>(widgets.at(name))->get_active()) return Value(name.substr(prefix.size()));
        }
        return Value();
    }
    Gtk::Widget* w = widgets.at(key);
    // Special kinds are tested before general ones. An FSPathEntry is also an InputEntry and would
    // return its bare text instead of a file if the order were reversed.
    if (auto* link = dynamic_cast<LinkEntry*>(w)) return Value(link->get_text());
    if (auto* page = dynamic_cast<PageEntry*>(w)) return path_value(page->get_path());
    if (auto* file = dynamic_cast<FSPathEntry*>(w)) return file_value(file->get_path());
    if (auto* entry = dynamic_cast<InputEntry*>(w)) return Value(entry->get_text());
    if (auto* check = dynamic_cast<Gtk::CheckButton*>(w)) return Value(check->get_active());
    if (auto* combo = dynamic_cast<Gtk::ComboBoxText*>(w)) {
        const int active = combo->get_active_row_number();
        // The row number is -1 while nothing is selected, and the value is then null.
        if (active < 0) return Value();
        const std::string label = combo->get_active_text();
        if (auto pairs = choice_pairs_.find(key); pairs != choice_pairs_.end()) {
            const auto& [pair_key, pair_label] = pairs->second.at(std::size_t(active));
            // A pair with an empty key is reported by its label: ("", "None") gives "None". set()
            // accepts that text again, since it also searches the labels.
            return Value(pair_key.empty() ? pair_label : pair_key);
        }
        return Value(label);
    }
    // The spin button works in doubles but shows no decimals, so the value is returned as an
    // integer.
    if (auto* spin = dynamic_cast<Gtk::SpinButton*>(w)) return Value(std::int64_t(spin->get_value()));
    if (auto* color = dynamic_cast<Gtk::ColorButton*>(w)) return Value(std::string(color->get_rgba().to_string()));
    throw std::logic_error(format("BUG: no value for input %s", key));
}

void InputForm::set(const std::string& key, const Value& value) {
    if (!contains(key)) throw std::out_of_range(key);
    if (!widgets.contains(key)) {
        // The value names the option, so "date" on the group "sort" looks for "sort:date". Null
        // gives "sort:", and like any unknown option that normally ends in std::out_of_range.
        // Activating one button makes GTK release the others in its group.
        const std::string name = key + ":" + value_text(value);
        auto option = widgets.find(name);
        if (option == widgets.end()) throw std::out_of_range(name);
        static_cast<Gtk::RadioButton*>(option->second)->set_active(true);
        return;
    }
    Gtk::Widget* w = widgets.at(key);
    if (auto* link = dynamic_cast<LinkEntry*>(w)) {
        if (!value.is_string() && !value.is_null())
            throw std::invalid_argument(format("Not a link text: %s", value.to_string()));
        link->set_text(value_text(value));
    } else if (auto* page = dynamic_cast<PageEntry*>(w)) {
        // A value that is not a path is shown as plain text, and the entry's own check then judges
        // it. The file entries below do the same.
        if (auto path = value_path(value)) page->set_path(*path);
        else page->set_text(value_text(value));
    } else if (auto* file = dynamic_cast<FSPathEntry*>(w)) {
        if (auto object = value_file(value)) file->set_path(*object);
        else file->set_text(value_text(value));
    } else if (auto* entry = dynamic_cast<InputEntry*>(w)) {
        entry->set_text(value_text(value));
    } else if (auto* check = dynamic_cast<Gtk::CheckButton*>(w)) {
        check->set_active(value.truthy());
    } else if (auto* combo = dynamic_cast<Gtk::ComboBoxText*>(w)) {
        const std::string text = value_text(value);
        // Keys are tried before labels, so if a text is the key of one item and the label of
        // another, the key wins.
        if (auto pairs = choice_pairs_.find(key); pairs != choice_pairs_.end()) {
            for (std::size_t i = 0; i < pairs->second.size(); ++i) {
                if (pairs->second[i].first == text) {
                    combo->set_active(int(i));
                    return;
                }
            }
        }
        auto model = combo->get_model();
        int index = 0;
        for (const auto& row : model->children()) {
            Glib::ustring item;
            // Column 0 of a ComboBoxText holds the visible text. Items of a plain list are found
            // only through this search, and a text matching no row throws.
            row.get_value(0, item);
            if (item == text) {
                combo->set_active(index);
                return;
            }
            ++index;
        }
        throw std::invalid_argument(text);
    } else if (auto* spin = dynamic_cast<Gtk::SpinButton*>(w)) {
        // Text is parsed as a number and std::stod throws if it is none, which includes the empty
        // text of a null value. The spin button holds the result within its range: 25 becomes 10
        // when the range is 1 to 10.
        spin->set_value(value.is_number() ? value.as_double() : std::stod(value_text(value)));
    } else if (auto* color = dynamic_cast<Gtk::ColorButton*>(w)) {
        Gdk::RGBA rgba;
        // Parsed into a local colour first, so text that is no colour throws and the button keeps
        // the one it had.
        if (!rgba.set(value_text(value))) throw std::invalid_argument(value_text(value));
        color->set_rgba(rgba);
    }
}

std::vector<std::pair<std::string, Value>> InputForm::items() const {
    std::vector<std::pair<std::string, Value>> pairs;
    // Follows the order in which the inputs were added, with one pair for each radio group.
    for (const std::string& key : keys_) pairs.emplace_back(key, get(key));
    return pairs;
}

void InputForm::update(const ValueMap& values) {
    // Unknown keys are skipped, so callers may pass a larger map. A known key with an unsuitable
    // value still throws from set(), and the values applied before it stay in place.
    for (const auto& [key, value] : values)
        if (contains(key)) set(key, value);
}

ValueMap InputForm::copy() const {
    ValueMap values;
    // items() returns a fresh list, so its values can be moved out. The result is a snapshot that
    // later edits in the form do not change.
    for (auto& [key, value] : items()) values.set(key, std::move(value));
    return values;
}

}  // namespace quenzo::gui
