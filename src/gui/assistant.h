#pragma once
// A dialog of several steps ("wizard") on Dialog rather than the toolkit's
// own assistant, so it keeps the help button, the remembered size and the
// response handling of every other dialog. Each step is an AssistantPage;
// the user moves with Back and Forward and finishes with OK on the last.
//
// All pages share one working copy of the dialog's state section: a page
// writes its inputs into it when it is left and reads them when it is
// shown, so a later page can adapt to an earlier choice. The copy replaces
// the stored section only on OK, so Cancel leaves the stored choices as
// they were.
//
//   class ExportDialog : public Assistant {
//       ExportDialog(Gtk::Widget* parent) : Assistant(parent, tr("Export"), {.state_name = "ExportDialog"}) {
//           append_page(std::make_unique<SelectionPage>(*this));
//           ...
//       }
//       bool do_response_ok() override { ...read uistate()...; return true; }
//   };

#include <gtkmm/button.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/dialog.h"
#include "gui/inputform.h"

namespace quenzo::gui {

class Assistant;

class AssistantPage : public Gtk::Box {
public:
    explicit AssistantPage(Assistant& assistant);

    // Shown in the heading (markup).
    std::string title;
    Assistant& assistant() { return assistant_; }
    // The assistant's working copy of its state section.
    ConfigDict& uistate();
    InputForm* form() const { return form_; }

    // Each time the page has been placed in the dialog: set the inputs from
    // uistate(), which earlier pages may have changed.
    virtual void init_uistate() {}
    // Before the page is left by Back, Forward or OK: write the inputs.
    virtual void save_uistate() {}
    // A form for the assistant's notebook, packed into the page.
    InputForm& add_form(const InputDefinitions& inputs, const ValueMap& values = {},
                        const InputDepends& depends = {});
    bool get_input_valid() const { return input_valid_; }
    // The form's validity (true without form); subclasses with inputs
    // outside the form extend it.
    virtual void check_input_valid();

    sigc::signal<void>& signal_input_valid_changed() { return signal_input_valid_changed_; }

protected:
    void set_input_valid(bool valid);

private:
    Assistant& assistant_;
    InputForm* form_ = nullptr;
    bool input_valid_ = true;
    sigc::signal<void> signal_input_valid_changed_;
};

class Assistant : public Dialog {
public:
    // The buttons read Cancel, Back, Forward, OK; options.buttons is not used.
    Assistant(Gtk::Widget* parent, const std::string& title, DialogOptions options = {});

    AssistantPage& append_page(std::unique_ptr<AssistantPage> page);
    // A programming fault without pages.
    std::any run();
    std::vector<AssistantPage*> get_pages() const;
    // Null before the first page is shown.
    AssistantPage* get_page() const;
    // False, changing nothing, for an index outside the pages.
    bool set_page(int index);
    virtual bool next_page();
    virtual bool previous_page();

    // The stored section (uistate() is the working copy).
    ConfigDict& stored_uistate() { return *stored_uistate_; }
    Gtk::Button& ok_button() { return *ok_button_; }
    Gtk::Button& back_button() { return back_button_; }
    Gtk::Button& forw_button() { return forw_button_; }
    // The heading of the current page: "<b>(i/n)</b>" at its end.
    std::string heading_markup() const { return heading_markup_; }

protected:
    void on_response(int response_id) override;

private:
    struct Sections {
        std::shared_ptr<ConfigDict> stored;
        std::shared_ptr<ConfigDict> copy;
    };
    Assistant(Gtk::Widget* parent, const std::string& title, DialogOptions options, Sections sections);
    static Sections make_sections(Gtk::Widget* parent, const DialogOptions& options);
    void update_valid();

    std::shared_ptr<ConfigDict> stored_uistate_;
    std::vector<std::unique_ptr<AssistantPage>> pages_;
    int current_ = -1;
    Gtk::Widget* heading_ = nullptr;
    std::string heading_markup_;
    Gtk::Button* ok_button_ = nullptr;
    Gtk::Button back_button_;
    Gtk::Button forw_button_;
};

}  // namespace quenzo::gui
