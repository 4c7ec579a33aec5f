/*
 * Builds forms from lists of input definitions and checks how keys, values, validity, sensitivity
 * and focus behave, first on the bare form and at the end inside a dialog. Values enter through
 * set or update, are converted by the widget behind each key, and come back through get or copy in
 * their normal form. Validity and Enter handling depend on the state of the widgets, so those
 * tests place the form in a shown window and change single widgets through form.widgets. The
 * dialog test closes the circle: set_input fills the form, Enter answers it, and run returns the
 * values copied from it.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <stdexcept>

#include "gui/dialog.h"
#include "gui/dialog_driver.h"
#include "gui/inputform.h"
#include "gui/inputvalue.h"
#include "gui/pageentry.h"
#include "pluginframework/plugin.h"

namespace quenzo::gui {
namespace {

using testing::DialogDriver;

TEST(InputForm, OptionsReadAsOneGroupKey) {
    InputForm form({{"page", "page", "Page"},
                    {"select:all", "option", "All"},
                    {"select:page", "option", "Page"},
                    {"recursive", "bool", "Recursive"}});
    // The two "select:" inputs share one key, placed where the first of them stands.
    EXPECT_EQ(form.keys(), (std::vector<std::string>{"page", "select", "recursive"}));
    // Nothing was set, so the group reads as its first option.
    EXPECT_EQ(form.get("select"), Value("all"));
    form.set("select", "page");
    EXPECT_TRUE(dynamic_cast<Gtk::RadioButton*>(form.widgets.at("select:page"))->get_active());
    EXPECT_FALSE(dynamic_cast<Gtk::RadioButton*>(form.widgets.at("select:all"))->get_active());
    EXPECT_EQ(form.get("select"), Value("page"));
    // An option name unknown to the group is refused like an unknown key. The full name
    // "select:all" is a key of form.widgets, not of the values.
    EXPECT_THROW(form.set("select", "none"), std::out_of_range);
    EXPECT_THROW(form.get("select:all"), std::out_of_range);
    std::vector<std::string> item_keys;
    for (const auto& [key, value] : form.items()) item_keys.push_back(key);
    EXPECT_EQ(item_keys, form.keys());
}

TEST(InputForm, ValuesOfEachWidgetKind) {
    InputForm form({{"flag", "bool", "Flag"},
                    {"count", "int", "Count", InputRange{0, 10}},
                    {"plain", "choice", "Plain", ValueList{"a", "b"}},
                    {"pane", "choice", "Pane",
                     ValueList{ValueList{"left_pane", "Left Side Pane"}, ValueList{"right_pane", "Right Side Pane"}}},
                    {"name", "string", "Name"},
                    {"secret", "password", "Secret"},
                    {"color", "color", "Colour"}});
    // A choice that was never set reads as an empty Value, not as its first entry.
    EXPECT_EQ(form.get("plain"), Value());
    // The unknown key is dropped without an error, unlike in set, so a map with extra entries can
    // be passed in.
    form.update({{"flag", true}, {"count", 7}, {"plain", "b"}, {"pane", "right_pane"}, {"name", "  x y  "},
                 {"color", "#2e3436"}, {"unknown", 1}});
    ValueMap values = form.copy();
    EXPECT_EQ(values.get("flag"), Value(true));
    EXPECT_EQ(values.get("count"), Value(7));
    EXPECT_EQ(values.get("plain"), Value("b"));
    // In a choice made of pairs, the first part is the value and the second the label shown.
    EXPECT_EQ(values.get("pane"), Value("right_pane"));
    EXPECT_EQ(values.get("name"), Value("x y"));
    EXPECT_EQ(values.get("secret"), Value(""));
    // Colours come back in one notation whatever was set: hex 2e, 34 and 36 are 46, 52 and 54.
    EXPECT_EQ(values.get("color"), Value("rgb(46,52,54)"));
    EXPECT_FALSE(values.contains("unknown"));
    // A label is accepted where no key matches; anything else is refused.
    form.set("pane", "Left Side Pane");
    EXPECT_EQ(form.get("pane"), Value("left_pane"));
    EXPECT_THROW(form.set("pane", "Top"), std::invalid_argument);
    EXPECT_FALSE(dynamic_cast<InputEntry*>(form.widgets.at("secret"))->get_visibility());
}

TEST(InputForm, FromPluginPreferenceFields) {
    // A list of two numbers on an int field becomes its range, here 1 to 9, which is why 50 is cut
    // down to 9 below.
    const std::vector<FormField> fields = {{"count", "int", "Count", ValueList{1, 9}},
                                           {"pane", "choice", "Pane", ValueList{"left_pane", "right_pane"}},
                                           {"show", "bool", "Show", std::nullopt}};
    InputForm form(input_definitions_from_fields(fields), {{"count", 4}, {"pane", "right_pane"}, {"show", true}});
    EXPECT_EQ(form.copy(), (ValueMap{{"count", 4}, {"pane", "right_pane"}, {"show", true}}));
    form.set("count", 50);  // clamped to the range
    EXPECT_EQ(form.get("count"), Value(9));
}

TEST(InputForm, DeclarationFaults) {
    // An unknown input type, or an option without a "group:" prefix, is a mistake in the calling
    // code, so the constructor itself throws.
    EXPECT_THROW(InputForm({{"x", "slider", "X"}}), std::logic_error);
    EXPECT_THROW(InputForm({{"nogroup", "option", "X"}}), std::logic_error);
}

TEST(InputForm, HidingAnInvalidEntryMakesTheFormValidOnce) {
    InputForm form({{"name", "string", "Name", InputCheck([](const std::string& t) { return t != "x"; })},
                    {"folder", "dir", "Folder"}});
    Gtk::Window window;
    window.add(form);
    window.show_all();
    // An empty folder entry is invalid.
    EXPECT_FALSE(form.get_input_valid());
    int changes = 0;
    // The handler is connected after the form has settled as invalid, so the count covers only the
    // three flips below: hiding the folder, setting "x", and making the name insensitive.
    form.signal_input_valid_changed().connect([&] { ++changes; });
    // A hidden input no longer counts towards validity. The folder was the one invalid input, so
    // the whole form turns valid, with a single signal.
    form.widgets.at("folder")->hide();
    EXPECT_TRUE(form.get_input_valid());
    EXPECT_EQ(changes, 1);
    auto* name = dynamic_cast<InputEntry*>(form.widgets.at("name"));
    name->set_text("x");
    EXPECT_FALSE(form.get_input_valid());
    // An insensitive input is left out in the same way, even though its text "x" still fails the
    // check.
    name->set_sensitive(false);
    EXPECT_TRUE(form.get_input_valid());
    EXPECT_EQ(changes, 3);
}

TEST(InputForm, OnlyCheckBoxesAndChoicesAreAlwaysValid) {
    InputForm form({{"a", "bool", "A"}, {"n", "int", "N", InputRange{1, 3}}, {"c", "choice", "C", ValueList{"x"}}});
    EXPECT_TRUE(form.get_input_valid());
}

TEST(InputForm, DependentInputFollowsTheOption) {
    InputForm form({{"select:all", "option", "All"}, {"select:page", "option", "Page"}, {"page", "page", "Page"}},
                   {}, {{"page", "select:page"}});
    Gtk::Widget* page = form.widgets.at("page");
    // The last constructor argument ties "page" to the option "select:page". The first option,
    // "all", is active at the start, so the page input begins insensitive.
    EXPECT_FALSE(page->get_sensitive());
    form.set("select", "page");
    EXPECT_TRUE(page->get_sensitive());
    form.set("select", "all");
    EXPECT_FALSE(page->get_sensitive());
}

// A form a dialog answers by Enter takes it in any field once nothing it
// asks for is left open; a field still to fill gets the focus first. A
// form nobody answers that way walks its fields.
TEST(InputForm, EnterAnswersAFilledFormAndMovesOnToAFieldLeftOpen) {
    Gtk::Window window;
    InputForm form({{"first", "string", "First"}, {"second", "string", "Second"}, {"flag", "bool", "Flag"},
                    {"color", "color", "Colour"}});
    window.add(form);
    window.show_all();
    auto* first = dynamic_cast<InputEntry*>(form.widgets.at("first"));
    auto* second = dynamic_cast<InputEntry*>(form.widgets.at("second"));
    // No handler is connected to signal_last_activated yet, so Enter just walks to the next field.
    first->activate();
    EXPECT_TRUE(second->is_focus()) << "nobody answers: Enter moves on";

    int activated = 0;
    // Connecting a handler changes what Enter does: from here the form can be answered from any
    // field, provided no other field is still to be filled.
    form.signal_last_activated().connect([&] { ++activated; });
    first->activate();
    EXPECT_EQ(activated, 1) << "the second field may stay empty";
    // allow_empty is a plain member, so changing it does not judge the text again;
    // update_input_valid has to be called by hand.
    second->allow_empty = false;
    second->update_input_valid();
    first->grab_focus();
    first->activate();
    EXPECT_TRUE(second->is_focus()) << "the second field is to be filled";
    EXPECT_EQ(activated, 1);
    second->activate();
    EXPECT_EQ(activated, 2) << "the last field answers as it is: the dialog says what is missing";
    second->set_text("filled");
    first->activate();
    EXPECT_EQ(activated, 3);

    // Naming a default field lets Enter there answer the form at once. The second field is empty
    // and required again, which would otherwise have taken the focus.
    form.set_default_activate("first");
    second->set_text("");
    first->activate();
    EXPECT_EQ(activated, 4);
    EXPECT_THROW(form.set_default_activate("none"), std::out_of_range);
}

TEST(InputForm, FocusSkipsHiddenAndInsensitiveInputs) {
    Gtk::Window window;
    InputForm form({{"a", "string", "A"}, {"b", "string", "B"}, {"c", "string", "C"}});
    window.add(form);
    window.show_all();
    form.widgets.at("a")->set_sensitive(false);
    form.widgets.at("b")->hide();
    // "a" is insensitive and "b" is hidden, so the focus lands on "c". Nothing follows it, and
    // focus_next reports that with false.
    EXPECT_TRUE(form.focus_first());
    EXPECT_TRUE(form.widgets.at("c")->is_focus());
    EXPECT_FALSE(form.focus_next());
}

TEST(InputTableFactory, LabelsAndButtonsFollowTheirWidget) {
    Gtk::Window window;
    // The widgets are managed, so the container that takes them also deletes them.
    Gtk::Entry* entry = Gtk::manage(new Gtk::Entry());
    Gtk::Button* button = Gtk::manage(new Gtk::Button("_Browse", true));
    Gtk::CheckButton* check = Gtk::manage(new Gtk::CheckButton("Check"));
    Gtk::Grid* table = input_table_factory({InputTableRow::text("<b>Head</b>"),
                                            InputTableRow::labelled("Name", {entry, button}),
                                            InputTableRow::spacer(), InputTableRow::single(*check)});
    window.add(*table);
    window.show_all();
    // Row 1 is the labelled row, below the heading in row 0; the spacer takes row 2 and the check
    // button row 3. The colon after "Name" is added by the factory.
    auto* label = dynamic_cast<Gtk::Label*>(table->get_child_at(0, 1));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(std::string(label->get_text()), "Name:");
    EXPECT_EQ(table->get_child_at(0, 3), check);
    // The first widget of a row leads: its label and the button beside it copy both its
    // sensitivity and its visibility.
    entry->set_sensitive(false);
    EXPECT_FALSE(label->get_sensitive());
    EXPECT_FALSE(button->get_sensitive());
    entry->hide();
    EXPECT_FALSE(label->get_visible());
    EXPECT_FALSE(button->get_visible());
    // More rows go below the existing ones.
    input_table_factory({InputTableRow::labelled(std::nullopt, {Gtk::manage(new Gtk::Entry())})}, table);
    // The added row becomes row 4. A row without label text still gets a label, holding four
    // blanks.
    auto* blank = dynamic_cast<Gtk::Label*>(table->get_child_at(0, 4));
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(std::string(blank->get_text()), "    ");
}

TEST(InputForm, PageValuesArePaths) {
    InputForm form({{"page", "page", "Page"}, {"ns", "namespace", "Namespace"}, {"link", "link", "Link"}});
    // Two empty inputs read differently: an empty namespace is the default Path, while an empty
    // page is an empty Value, meaning that no page is chosen.
    EXPECT_EQ(value_path(form.get("ns")), Path());
    EXPECT_EQ(form.get("page"), Value());
    form.set("page", path_value(Path("Foo:Bar")));
    // The path is shown with a leading colon, which marks it as absolute, and reads back without
    // it.
    EXPECT_EQ(dynamic_cast<InputEntry*>(form.widgets.at("page"))->get_text(), ":Foo:Bar");
    EXPECT_EQ(value_path(form.get("page")), Path("Foo:Bar"));
    form.set("link", "http://example.org");
    EXPECT_EQ(form.get("link"), Value("http://example.org"));
    EXPECT_THROW(form.set("link", 5), std::invalid_argument);
}

// A dialog whose OK handler stores a copy of the form's values in result, which is what run hands
// back to the caller.
class FormDialog : public Dialog {
public:
    FormDialog() : Dialog(nullptr, "Form") {
        add_form({{"name", "string", "Name"}, {"count", "int", "Count", InputRange{0, 100}},
                  {"mode:a", "option", "A"}, {"mode:b", "option", "B"}, {"hidden", "string", "Hidden"}},
                 {{"count", 3}});
        // Keeps the show_all of the dialog from revealing this input, so it stays hidden and
        // counts as not enabled.
        form()->widgets.at("hidden")->set_no_show_all(true);
    }
    bool do_response_ok() override {
        result = form()->copy();
        return true;
    }
};

TEST(DialogForm, ValuesRoundTripThroughSetInputAndGetInput) {
    FormDialog dialog;
    dialog.set_input({{"name", "Alice"}, {"count", 42}, {"mode", "b"}});
    EXPECT_EQ(dialog.get_input("name"), Value("Alice"));
    EXPECT_EQ(dialog.get_input("count"), Value(42));
    EXPECT_EQ(dialog.get_input("mode"), Value("b"));
    EXPECT_THROW(dialog.get_input("nothing"), std::out_of_range);
    EXPECT_THROW(dialog.set_input("nothing", 1), std::out_of_range);
    EXPECT_FALSE(dialog.get_input_enabled("hidden"));
    // Setting an input the user could not reach is refused with logic_error, while an unknown name
    // gives out_of_range.
    EXPECT_THROW(dialog.set_input("hidden", "x"), std::logic_error);

    // The driver is made before run, which blocks until the dialog is answered. Options follow
    // "count" but take no text, so it is the last field where Enter counts.
    DialogDriver driver({[&] {
        // Enter in the last text field presses OK.
        dynamic_cast<Gtk::Entry*>(dialog.form()->widgets.at("count"))->activate();
    }});
    // The cast needs the exact type stored by do_response_ok; with another type in result it would
    // throw std::bad_any_cast.
    const ValueMap values = std::any_cast<ValueMap>(dialog.run());
    EXPECT_EQ(values.get("name"), Value("Alice"));
    EXPECT_EQ(values.get("count"), Value(42));
    EXPECT_EQ(values.get("mode"), Value("b"));
}

}  // namespace
}  // namespace quenzo::gui
