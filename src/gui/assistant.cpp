/*
 * Builds a step-by-step dialog by swapping one AssistantPage at a time into the dialog's box, all
 * pages working on one copy of the stored state. make_sections() pairs the stored section with
 * that copy before the base dialog is built. run() needs at least one page and starts at the
 * first; set_page() then does each move, saving the page being left before the next one reads the
 * copy. A page reports a change of validity by signal, and update_valid() turns the current page's
 * validity into button sensitivity. OK merges the copy into the stored section.
 */
#include "gui/assistant.h"

#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <stdexcept>

#include "base/i18n.h"
#include "base/strings.h"

namespace quenzo::gui {

// ---- AssistantPage ---------------------------------------------------------------

AssistantPage::AssistantPage(Assistant& assistant) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), assistant_(assistant) {
    set_border_width(5);
}

ConfigDict& AssistantPage::uistate() { return assistant_.uistate(); }

InputForm& AssistantPage::add_form(const InputDefinitions& inputs, const ValueMap& values,
                                   const InputDepends& depends) {
    // The page's container owns the managed form, so form_ is a plain pointer that must not be
    // deleted.
    auto* form = Gtk::manage(new InputForm(inputs, values, depends, assistant_.notebook()));
    form->signal_input_valid_changed().connect([this] { check_input_valid(); });
    pack_start(*form, false, true);
    form_ = form;
    // The form may start out invalid without emitting a change, so its state is taken over once
    // here.
    check_input_valid();
    return *form;
}

void AssistantPage::check_input_valid() { set_input_valid(form_ ? form_->get_input_valid() : true); }

// The new value is stored before the signal goes out because update_valid() reads it back through
// get_input_valid(). An unchanged value emits nothing.
void AssistantPage::set_input_valid(bool valid) {
    if (valid == input_valid_) return;
    input_valid_ = valid;
    signal_input_valid_changed_.emit();
}

// ---- Assistant -------------------------------------------------------------------

Assistant::Sections Assistant::make_sections(Gtk::Widget* parent, const DialogOptions& options) {
    // A section passed by the caller wins, then the notebook's section, then a fresh one, so
    // stored is never null and on_response() may dereference it.
    std::shared_ptr<ConfigDict> stored = options.uistate;
    if (!stored) stored = notebook_state_section(parent, options.state_name);
    if (!stored) stored = std::make_shared<ConfigDict>();
    return {stored, std::shared_ptr<ConfigDict>(stored->copy())};
}

Assistant::Assistant(Gtk::Widget* parent, const std::string& title, DialogOptions options)
    : Assistant(parent, title, options, make_sections(parent, options)) {}

Assistant::Assistant(Gtk::Widget* parent, const std::string& title, DialogOptions options, Sections sections)
    : Dialog(parent, title,
             [&] {
                 // The base keeps everything, the window size included, in
                 // the working copy.
                 options.buttons = Gtk::BUTTONS_NONE;
                 options.uistate = sections.copy;
                 return options;
             }()),
      stored_uistate_(std::move(sections.stored)),
      back_button_(tr("_Back"), true),
      forw_button_(tr("_Forward"), true) {
    set_border_width(5);
    no_ok_action_ = false;
    add_button(tr("_Cancel"), Gtk::RESPONSE_CANCEL);
    ok_button_ = add_button(tr("_OK"), Gtk::RESPONSE_OK);
    ok_button_->set_use_underline(true);
    // Back and Forward are packed as plain buttons instead of through add_button(), so a click
    // turns the page and sends no dialog response.
    back_button_.signal_clicked().connect([this] { previous_page(); });
    forw_button_.signal_clicked().connect([this] { next_page(); });
    action_area().pack_start(back_button_, false, true);
    action_area().pack_start(forw_button_, false, true);
    action_area().reorder_child(*ok_button_, -1);
}

// Pages are held by pointer, so the returned reference stays valid while more pages are appended.
// A signal from a page that is not showing does no harm, as update_valid() asks the current page.
AssistantPage& Assistant::append_page(std::unique_ptr<AssistantPage> page) {
    if (!page) throw std::logic_error("Not an assistant page");
    page->signal_input_valid_changed().connect([this] { update_valid(); });
    pages_.push_back(std::move(page));
    return *pages_.back();
}

std::any Assistant::run() {
    if (pages_.empty()) throw std::logic_error("An assistant needs pages");
    set_page(0);
    return Dialog::run();
}

std::vector<AssistantPage*> Assistant::get_pages() const {
    std::vector<AssistantPage*> pages;
    for (const auto& page : pages_) pages.push_back(page.get());
    return pages;
}

AssistantPage* Assistant::get_page() const { return current_ < 0 ? nullptr : pages_[std::size_t(current_)].get(); }

bool Assistant::set_page(int index) {
    if (index < 0 || index >= int(pages_.size())) return false;
    // Saving must come before init_uistate() of the new page, which may depend on these inputs.
    // Removing the page only takes it out of the box; pages_ still owns it.
    if (AssistantPage* page = get_page()) {
        page->save_uistate();
        vbox().remove(*page);
    }
    if (heading_) {
        delete heading_;
        heading_ = nullptr;
    }
    current_ = index;
    AssistantPage& page = *pages_[std::size_t(index)];

    auto* heading = Gtk::manage(new Gtk::EventBox());
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    box->set_border_width(5);
    auto* title = Gtk::manage(new Gtk::Label());
    title->set_markup("<b>" + page.title + "</b>");
    heading_markup_ = format("<b>(%i/%i)</b>", index + 1, int(pages_.size()));
    auto* number = Gtk::manage(new Gtk::Label());
    number->set_markup(heading_markup_);
    box->pack_start(*title, false, true);
    box->pack_end(*number, false, true);
    heading->add(*box);
    vbox().pack_start(*heading, false, true);
    vbox().pack_start(page, true, true);
    heading_ = heading;
    vbox().show_all();

    // Runs once the page is in place and before update_valid(), since filling the inputs can
    // change their validity.
    page.init_uistate();
    const bool last = index == int(pages_.size()) - 1;
    back_button_.set_sensitive(index > 0);
    // The no-show-all flag keeps a later show_all() from bringing back the button hidden here.
    // With three pages, indexes 0 and 1 show Forward and index 2 shows OK.
    ok_button_->set_no_show_all(!last);
    ok_button_->set_visible(last);
    forw_button_.set_no_show_all(last);
    forw_button_.set_visible(!last);
    // Needed even if no signal came: the new page may differ in validity from the one just left.
    update_valid();
    return true;
}

bool Assistant::next_page() { return set_page(current_ + 1); }

bool Assistant::previous_page() { return set_page(current_ - 1); }

void Assistant::update_valid() {
    AssistantPage* page = get_page();
    if (!page) return;
    const bool valid = page->get_input_valid();
    forw_button_.set_sensitive(valid);
    ok_button_->set_sensitive(valid);
}

void Assistant::on_response(int response_id) {
    if (response_id == Gtk::RESPONSE_OK) {
        // Pages left earlier have already saved themselves, so just the current one is
        // outstanding. The merge precedes the base handler, which therefore finds the stored
        // section up to date.
        if (AssistantPage* page = get_page()) page->save_uistate();
        stored_uistate_->update(uistate());
    }
    Dialog::on_response(response_id);
}

}  // namespace quenzo::gui
