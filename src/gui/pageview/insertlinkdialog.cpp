/*
 * Reads the link, selection or word at the cursor into start_, shows it in a form, and on OK
 * replaces that range with a new link. While the form is open, derived_ holds the text that
 * follows from the current target, and copy_ tells whether the text field still follows it. The
 * handlers for the target, the text and the short link box keep these two in step.
 */
#include "gui/pageview/insertlinkdialog.h"

#include <gtkmm/checkbutton.h>

#include "base/i18n.h"
#include "config/definitions.h"
#include "gui/pageentry.h"
#include "notebook/notebook.h"
#include "parse/links.h"

namespace quenzo::gui {

// A target that cannot be parsed gives no name instead of an error, since derived_text also runs
// on half-typed input.
std::optional<std::string> short_link_name(const std::string& target) {
    try {
        return HRef::new_from_wiki_link(target).short_name();
    } catch (const Error&) {
        return std::nullopt;
    }
}

bool notebook_prefers_short_links(const Notebook& notebook) {
    return notebook.config().properties().get("short_links").truthy();
}

// Changes the selection in the buffer as it looks: an existing selection is stripped, otherwise
// the link at the cursor is tried before the plain word. For a link with text "here" to "Home" the
// result is text "here" and target "Home"; for the plain word "Paris" both are "Paris" and
// selected_text is set.
InsertLinkDialog::StartingPoint InsertLinkDialog::take_starting_point(TextBuffer& buffer) {
    StartingPoint start;
    std::optional<Attributes> link;
    if (buffer.get_has_selection()) {
        buffer.strip_selection();
        link = buffer.get_has_link_selection();
    } else {
        link = buffer.select_link();
        if (!link) buffer.select_word();
    }
    TextBuffer::iterator begin, end;
    if (buffer.get_selection_bounds(begin, end)) {
        start.text = buffer.get_text(begin, end, false);
        // Kept as offsets because text iterators become invalid once the buffer changes;
        // do_response_ok makes new ones from them.
        start.selection = std::make_pair(begin.get_offset(), end.get_offset());
        const Value& href = link ? link->get("href") : Value();
        // A link without a string "href" uses its own text as the target.
        if (link) start.target = href.is_string() ? href.as_string() : start.text;
        else start.target = start.text;
        start.selected_text = !link;
    }
    return start;
}

InsertLinkDialog::InsertLinkDialog(Gtk::Widget* parent, Glib::RefPtr<TextBuffer> buffer,
                                   std::shared_ptr<Notebook> notebook, Path path)
    : Dialog(parent, "", {.state_name = "InsertLinkDialog", .button = tr("_Link"), .help = ":Help:Links"}),
      buffer_(std::move(buffer)),
      notebook_of_page_(std::move(notebook)),
      path_(std::move(path)) {
    start_ = take_starting_point(*buffer_.operator->());
    set_title(start_.target.empty() ? tr("Insert Link") : tr("Edit Link"));

    uistate().define("short_links",
                     std::make_shared<Boolean>(Value(notebook_prefers_short_links(*notebook_of_page_))));
    InputForm& form = add_form(
        {
            {"href", "link", tr("Link to"), path_},
            {"text", "string", tr("Text")},
            {"short_links", "bool", tr("Prefer short link names for pages")},
        },
        {{"href", start_.target}, {"text", start_.text}, {"short_links", uistate()["short_links"].as_bool()}}, {},
        true, notebook_of_page_);

    // This needs the form, because derived_text reads the short link box. With short names off, a
    // link "Home" to "Home" starts with the text following the target. A selected plain word
    // "Paris" matches too, but selected_text keeps it fixed, so choosing another target leaves the
    // user's words alone.
    derived_ = derived_text(start_.target);
    copy_ = derived_ == start_.text && !start_.selected_text;

    // Connected after the form has its values and copy_ is set, so filling it in does not count as
    // a change by the user.
    link_entry().signal_changed().connect([this] { on_href_changed(); });
    dynamic_cast<Gtk::Entry&>(*form.widgets.at("text")).signal_changed().connect([this] { on_text_changed(); });
    dynamic_cast<Gtk::CheckButton&>(*form.widgets.at("short_links")).signal_toggled().connect([this] {
        on_href_changed();
    });
}

LinkEntry& InsertLinkDialog::link_entry() const { return dynamic_cast<LinkEntry&>(*form()->widgets.at("href")); }

bool InsertLinkDialog::short_links() const { return form()->get("short_links").truthy(); }

// Only page targets are shortened, and only with the box on; one that cannot be parsed gives an
// empty text. Other targets are returned unchanged.
std::string InsertLinkDialog::derived_text(const std::string& target) const {
    if (target.empty()) return "";
    if (short_links() && link_type(target) == "page") return short_link_name(target).value_or("");
    return target;
}

void InsertLinkDialog::on_href_changed() {
    // Updated before the text is set, so that on_text_changed compares with the new value.
    derived_ = derived_text(link_entry().get_text());
    if (copy_) {
        form()->set("text", derived_);
        // Setting the text can run on_text_changed, which writes copy_ too; restoring it keeps the
        // text following on the next change.
        copy_ = true;
    }
}

void InsertLinkDialog::on_text_changed() {
    const Value text = form()->get("text");
    // Typing "Start" where "Home" is derived stops the following, and typing "Home" again resumes
    // it.
    copy_ = (text.is_string() ? text.as_string() : std::string()) == derived_;
}

bool InsertLinkDialog::do_response_ok() {
    // Stored before the target is checked, so the choice is kept even when an empty target is
    // refused.
    uistate().set("short_links", short_links());
    std::string href = link_entry().get_text();
    if (href.empty()) {
        link_entry().set_input_valid(false);
        return false;
    }
    // A file link is written relative to the page where possible, otherwise as a URI. When no file
    // comes back, the typed text stays.
    if (link_type(href) == "file") {
        try {
            if (const FilePtr file = link_entry().get_file())
                href = notebook_of_page_->relative_filepath(*file, path_).value_or(file->uri());
        } catch (const std::exception&) {
            // Not resolvable: inserted as typed.
        }
    }
    const Value text_value = form()->get("text");
    std::string text = text_value.is_string() ? text_value.as_string() : std::string();
    if (text.empty()) text = href;

    {
        // The erase and the insertion share one user action. The erased range was the selection,
        // so a cursor still at either end of it falls to its start, where the link then goes in.
        TextBuffer::UserAction action(*buffer_.operator->());
        if (start_.selection) {
            buffer_->erase(buffer_->get_iter_at_offset(start_.selection->first),
                           buffer_->get_iter_at_offset(start_.selection->second));
        }
        buffer_->insert_link_at_cursor(text, href);
    }
    result = href;
    return true;
}

}  // namespace quenzo::gui
