/*
 * Builds the dialogs that create, import, move, trash or delete a notebook page, and the about
 * box. The page dialogs fill a form or a file list from the notebook in their constructor;
 * do_response_ok then reads the input back and does the work, returning false to keep the dialog
 * open. Moves and removals go through run_page_operation, which runs the notebook's steps under a
 * ProgressDialog and raises their failure again. The dialog and those steps share one
 * PageOperationReport, so after a cancel report_cancelled can tell how far the work came.
 */
#include "gui/mainwindow/pagedialogs.h"

#include <gdkmm/pixbuf.h>
#include <glibmm/markup.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "base/i18n.h"
#include "base/log.h"
#include "base/process.h"
#include "base/strings.h"
#include "config/basedirs.h"
#include "config/definitions.h"
#include "gui/dialogparent.h"
#include "gui/errordialog.h"
#include "gui/inputvalue.h"
#include "gui/messagedialogs.h"
#include "gui/navigation.h"
#include "gui/open.h"
#include "gui/pageentry.h"
#include "gui/pageview/pageview.h"
#include "gui/progressdialog.h"
#include "newfs/errors.h"
#include "newfs/realpath.h"
#include "notebook/import_files.h"
#include "notebook/index/base.h"
#include "notebook/index/links.h"
#include "notebook/page_format.h"
#include "templates/lookup.h"

namespace quenzo::gui {

namespace {

const Logger pagedialogs_log("quenzo.gui.pagedialogs");

// Both the list of templates and the loading of the chosen one use this category, so a name picked
// from the list is looked up where it was found.
constexpr const char* PAGE_TEMPLATE_CATEGORY = "wiki";

// A page takes a millisecond or two: a turn of the main loop for each cost
// more than the pages, so they run a slice of this at a time.
constexpr std::chrono::milliseconds PAGE_OPERATION_SLICE{20};

// Runs the steps of a page move or removal under a progress dialog; the
// operation's failure is raised again once the dialog has closed. False
// when the user cancelled.
bool run_page_operation(Gtk::Widget* parent, Notebook& notebook, const std::string& message, Steps steps) {
    // Links the two closures below: the "finished" handler sets the flag, and the predicate given
    // to in_time_slices turns false from then on. It lives on the heap because both closures are
    // stored and outlast the statements that make them.
    auto stopped = std::make_shared<bool>(false);
    auto op = std::make_shared<NotebookOperation>(
        notebook, message, in_time_slices(std::move(steps), PAGE_OPERATION_SLICE, [stopped] { return !*stopped; }));
    op->connect("finished", [stopped] { *stopped = true; });
    ProgressDialog progress(parent, op);
    progress.run();
    // Looked at before the cancel state, so a failed operation throws and is not mistaken for a
    // completed or cancelled one.
    if (op->exception()) std::rethrow_exception(op->exception());
    return !progress.cancelled();
}

// The pages whose links are removed, counted: the pages done of the pages
// that link, as the report has them.
bool run_page_operation(Gtk::Widget* parent, Notebook& notebook, const std::string& message,
                        Generator<Path> pages, std::shared_ptr<const PageOperationReport> report) {
    // The generator yields the page it is at, while the counts are read from the report at that
    // moment. The report must therefore be the same object that was handed to the notebook call
    // that made the generator; with another one the progress would not move.
    return run_page_operation(parent, notebook, message,
                              steps_from(std::move(pages), [report](const Path& path) {
                                  // With 3 of 10 linking pages done, the step carries 3, 10 and
                                  // the name of the current page.
                                  return StepProgress(report->pages_updated, report->pages_to_update, path.name());
                              }));
}

// Tells what a cancelled operation on `path` left undone: the pages that
// still link to the old name, the heading not set to the new one.
void report_cancelled(Gtk::Widget* parent, const std::string& heading, const PageOperationReport& report,
                      const Path& path, const std::optional<Path>& newpath) {
    // Needs a new path, so it is false for a removal, which passes nullopt. It also stays false
    // when the heading change was not asked for, or was done before the cancel.
    const bool heading_left = report.moved && newpath && report.heading_asked && !report.heading_updated;
    // A cancel that came too late to leave anything undone shows no message.
    if (report.pages_left() <= 0 && !heading_left) return;
    std::vector<std::string> lines;
    // Up to three lines follow, each with its own condition: how far the move came, how many pages
    // still link to the old name, and the heading. A removal can only give the second.
    if (report.moved && newpath)
        lines.push_back(format(tr("\"%s\" was moved to \"%s\"; the links of %i of %i pages were updated"),
                               path.name(), newpath->name(), report.pages_updated, report.pages_to_update));
    if (report.pages_left() > 0)
        lines.push_back(format(ntr("%i page still links to \"%s\"", "%i pages still link to \"%s\"",
                                   static_cast<unsigned long>(report.pages_left())),
                               report.pages_left(), path.name()));
    // Reading newpath needs no check of its own here, since heading_left is true only when it has
    // a value.
    if (heading_left) lines.push_back(format(tr("The heading of \"%s\" was not updated"), newpath->name()));
    MessageDialog(parent, heading, join(lines, "\n")).run();
}

// Imported text becomes Markdown for ".md" files and wiki text otherwise.
std::string format_for_file(const std::string& basename) {
    // The size test leaves out a file named just ".md". "notes.md" gives markdown; ".md" and
    // "NOTES.MD" give wiki, as the comparison heeds case.
    return basename.size() > 3 && basename.ends_with(".md") ? "markdown" : "wiki";
}

}  // namespace

// ---- NewPageDialog ---------------------------------------------------------------

NewPageDialog::NewPageDialog(Gtk::Widget* parent, NavigationModel* navigation, std::shared_ptr<Notebook> notebook,
                             std::optional<Path> path, bool subpage)
    : Dialog(parent, subpage && path ? format(tr("New Page in %s"), path->name()) : tr("New Page"),
             {.state_name = "NewPageDialog",
              .help_text = tr("Please note that linking to a non-existing page\nalso creates a new page automatically."),
              .help = ":Help:Pages"}),
      navigation_(navigation),
      nb_(std::move(notebook)) {
    // Read through nb_, because the notebook parameter was moved from in the initializer list.
    const std::string default_template = nb_->get_new_page_template_name(path);
    // Compares each name with the last one kept only, so equal names have to come one after
    // another to be merged: a, a, b gives a, b.
    for (const auto& [name, file] : list_templates(PAGE_TEMPLATE_CATEGORY))
        if (templates_.empty() || templates_.back() != name) templates_.push_back(name);
    // The form's preset must be one of the choices, so a default that the category does not list
    // is put in front of them.
    if (std::find(templates_.begin(), templates_.end(), default_template) == templates_.end())
        templates_.insert(templates_.begin(), default_template);

    ValueList choices;
    for (const std::string& name : templates_) choices.emplace_back(name);
    add_form({{"page", "page", tr("Page Name"), path.value_or(Path())},
              {"template", "choice", tr("Page Template"), choices}},
             {{"template", Value(default_template)}}, {}, true, nb_);
    // The form holds its widgets by input name as plain widgets, hence the cast to reach the page
    // entry's own setting.
    if (subpage)
        if (auto* entry = dynamic_cast<PageEntry*>(form()->widgets.at("page"))) entry->subpaths_only = true;
    // The page name is what is typed last before Enter, not the template.
    form()->set_default_activate("page");
}

// Hides this dialog while the question is open. No brings it back and returns null, which makes
// do_response_ok return false, so another name can be typed. Yes leaves it hidden and returns the
// imported page, with which do_response_ok goes on as if the page had been made here.
PagePtr NewPageDialog::offer_import(const PageNotAvailableError& error, const Path& path) {
    hide();
    QuestionDialog question(this, tr("File exists, do you want to import?"),
                            format(tr("The file \"%s\" exists but is not a wiki page.\nDo you want to import it?"),
                                   error.file()->basename()));
    if (!question.run()) {
        show();
        return nullptr;
    }
    // No format is passed here, while ImportPageDialog picks one from the file name.
    return import_file(*error.file(), *nb_, path);
}

// A template that cannot be read, parsed or run is the template's fault,
// not the page name's: its message is shown and the page starts empty.
ParseTree NewPageDialog::content_from_template(const Path& path) {
    try {
        // Loading the template and running it share one try block, so a failure in either ends in
        // the same handler. Exceptions that are not an Error pass through to do_response_ok.
        auto page_template = get_template(PAGE_TEMPLATE_CATEGORY, get_input("template").as_string());
        return nb_->eval_new_page_template(path, *page_template);
    } catch (const Error&) {
        // current_exception gives the failure only inside the handler, so the dialog has to be
        // made and run here.
        ErrorDialog(this, std::current_exception()).run();
        // Returning an empty tree instead of throwing lets the caller store the page all the same.
        return get_page_format("wiki")->parse("");
    }
}

bool NewPageDialog::do_response_ok() {
    std::optional<Path> path = value_path(get_input("page"));
    // Without a usable page name nothing is touched and the dialog stays open.
    if (!path) return false;

    PagePtr page;
    bool from_template = false;
    try {
        page = nb_->get_page(*path);
        // Thrown before the template runs and before anything is stored, so a page that is already
        // there keeps its content.
        if (page->exists()) throw PageExistsError(*path);
        page->set_parsetree(content_from_template(*path));
        // Stored now, so the page is there even when the user leaves it
        // without typing.
        nb_->store_page(*page);
        // Set only once the page is stored. It stays false on the import path and so decides below
        // whether the cursor is moved.
        from_template = true;
    } catch (const PageNotAvailableError& error) {
        // get_page reports a file that stands in the page's place but is no page by this
        // exception, which carries the file to import.
        page = offer_import(error, *path);
        if (!page) return false;
    }

    // Without a navigation model the page is made but not opened; it is still handed back through
    // result.
    if (navigation_) {
        PageView* pageview = navigation_->open_page(*page);
        // Only a page filled from a template gets its cursor placed; for an imported one the
        // view's own position stands. open_page may also give no view.
        if (pageview && from_template) pageview->set_cursor_pos(-1);
    }
    result = page;
    return true;
}

// ---- ImportPageDialog ------------------------------------------------------------

ImportPageDialog::ImportPageDialog(Gtk::Widget* parent, NavigationModel* navigation,
                                   std::shared_ptr<Notebook> notebook, std::optional<Path> page)
    : FileDialog(parent, tr("Import Page"), Gtk::FILE_CHOOSER_ACTION_OPEN, {.state_name = "ImportPageDialog"}),
      navigation_(navigation),
      nb_(std::move(notebook)) {
    auto supported = Gtk::FileFilter::create();
    supported->set_name(tr("All Supported Formats") + " (.txt, .md)");
    supported->add_pattern("*.txt");
    supported->add_pattern("*.md");
    filechooser().add_filter(supported);
    auto text = Gtk::FileFilter::create();
    text->set_name(tr("Text Files") + " (.txt)");
    text->add_pattern("*.txt");
    filechooser().add_filter(text);
    auto markdown = Gtk::FileFilter::create();
    markdown->set_name(tr("Markdown Files (.md)"));
    markdown->add_pattern("*.md");
    filechooser().add_filter(markdown);
    auto all = Gtk::FileFilter::create();
    all->set_name(tr("All Files"));
    all->add_pattern("*");
    filechooser().add_filter(all);
    // Selects the combined filter, so both text and Markdown files are listed at first; the others
    // are there to narrow or widen the list.
    filechooser().set_filter(supported);
    // The optional page is passed on as a pointer, null when none was given.
    add_shortcut(*nb_, page ? &*page : nullptr);
    load_last_folder();
}

bool ImportPageDialog::do_response_ok() {
    FilePtr file = get_file();
    // With no file chosen the dialog stays open.
    if (!file) return false;
    Path path(page_name_from_file(*file));
    // If the import throws, neither imported_ nor result has been assigned and no page has been
    // opened.
    imported_ = import_file(*file, *nb_, path, format_for_file(file->basename()));
    if (navigation_) navigation_->open_page(*imported_);
    result = imported_;
    return true;
}

// ---- MovePageDialog --------------------------------------------------------------

MovePageDialog::MovePageDialog(Gtk::Widget* parent, std::shared_ptr<Notebook> notebook, const Path& path)
    : Dialog(parent, tr("Rename or Move Page"), {.state_name = "MovePageDialog"}), nb_(std::move(notebook)),
      path_(path) {
    auto* label = Gtk::manage(new Gtk::Label(format(tr("Rename page \"%s\""), path.name())));
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_xalign(0);
    vbox().pack_start(*label, false, false);

    // The count is that of the pages the BackLinks pane lists; the links to
    // pages below go along with the update too.
    bool linked = false;
    try {
        // Without a links index the count stays 0 and linked stays false, so the dialog still
        // works but offers no link update.
        if (nb_->links()) {
            link_count_ = static_cast<std::int64_t>(nb_->links()->list_links(path, LINK_DIR_BACKWARD).size());
            // Asks about the whole section, not the page alone. A page that nothing links to, but
            // with a sub-page that is linked to, shows a count of 0 and still has the update
            // option switched on.
            linked = nb_->links()->n_list_links_section(path, LINK_DIR_BACKWARD) > 0;
        }
    } catch (const IndexNotFoundError&) {
        // The index does not know the page. The count is reset because the first query may have
        // set it before the second one threw, and linked is still false.
        link_count_ = 0;
    }

    PagePtr page = nb_->get_page(path);
    const bool exists = page->exists();
    std::optional<Path> parent_path = path.parent();
    // update_label reads link_count_, so the index has to be queried before the form is built. For
    // the page "A:B:C" the form starts with the name "C" and the location "A:B"; for a top-level
    // page the location starts empty.
    add_form({{"name", "string", tr("Name")},
              {"parent", "namespace", tr("Location")},
              {"head", "bool", tr("Update the heading of this page")},
              {"update", "bool", update_label()}},
             {{"name", Value(path.basename())},
              {"parent", parent_path && !parent_path->isroot() ? path_value(*parent_path) : Value()},
              {"head", Value(exists && page->heading_matches_pagename())},
              {"update", Value(linked)}});
    // The preset is already false for a page that does not exist, so the greyed-out option also
    // reads as no when OK is pressed. The same holds for the link option below.
    if (!exists) form()->widgets.at("head")->set_sensitive(false);
    if (!linked) form()->widgets.at("update")->set_sensitive(false);
}

// The count goes in twice: once to choose the singular or plural text, once as the number shown.
// One page gives "Update 1 page linking to this page", four give "Update 4 pages linking to this
// page".
std::string MovePageDialog::update_label() const {
    return format(ntr("Update %i page linking to this page", "Update %i pages linking to this page",
                      static_cast<unsigned long>(link_count_)),
                  link_count_);
}

bool MovePageDialog::do_response_ok() {
    const Value name = get_input("name");
    // A value that is not a string is treated as an empty name; makeValidPageName decides what
    // becomes of it.
    const std::string basename = Path::makeValidPageName(name.is_string() ? name.as_string() : std::string());
    std::optional<Path> parent = value_path(get_input("parent"));
    // Location "A:B" and name "C" give "A:B:C". With no location, or the root, the page goes to
    // the top level as "C".
    const Path newpath = parent && !parent->isroot() ? parent->child(basename) : Path(basename);
    // Neither name nor location has changed, so there is nothing to move and the dialog stays
    // open.
    if (newpath == path_) return false;

    const bool update_links = get_input("update").as_bool();
    const bool update_heading = get_input("head").as_bool();
    hide();
    auto report = std::make_shared<PageOperationReport>();
    bool completed = false;
    try {
        completed = run_page_operation(this, *nb_, tr("Updating Links"),
                                       nb_->move_page_progress(path_, newpath, update_links, update_heading, report));
    } catch (...) {
        // Brought back before the failure goes on, so that the dialog is visible with its input
        // when the error is shown.
        show();
        throw;
    }
    // Cancelled before anything moved: the name can be changed again.
    if (!completed && !report->moved && nb_->layout()->map_page(path_).first->exists()) {
        show();
        return false;
    }
    if (!completed) {
        // Left at nullopt when the count is 0, so a value in links_left_ means that pages still
        // link to the old name.
        if (report->pages_left() > 0) links_left_ = report->pages_left();
        report_cancelled(this, tr("Updating Links cancelled"), *report, path_, newpath);
    }
    // Set after a cancelled link update too, because by then the page is found under its new name.
    result = newpath;
    return true;
}

// ---- Trash and delete ------------------------------------------------------------

RemovePageDialogBase::RemovePageDialogBase(Gtk::Widget* parent, std::shared_ptr<Notebook> notebook,
                                           const Path& path, const std::string& title,
                                           const std::string& state_name, bool trash)
    : Dialog(parent, title, {.state_name = state_name, .use_default_button = true}),
      nb_(std::move(notebook)),
      path_(path),
      trash_(trash) {
    // Defines the option with its default, yes, before the checkbox further down reads it.
    uistate().define("update_links", std::make_shared<Boolean>(Value(true)));

    // The escaped names go into Pango markup, where a title such as "A&B" would otherwise break
    // the text. The checkbox takes the plain name, as its label is not markup.
    const std::string basename = Glib::Markup::escape_text(path.basename());
    const std::string name = Glib::Markup::escape_text(path.name());
    const std::string question = trash ? format(tr("Move page \"%s\" to trash?"), basename)
                                       : format(tr("Delete page \"%s\"?"), basename);
    const std::string explanation =
        trash ? format(tr("Page \"%s\" and all of its sub-pages and\nattachments will be moved to your system's "
                          "trash.\n\nTo undo later, go to your system's trashcan."),
                       name)
              : format(tr("Page \"%s\" and all of its sub-pages and\nattachments will be deleted.\n\nThis deletion "
                          "is permanent and cannot be un-done."),
                       name);
    auto* hbox = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    auto* icon = Gtk::manage(new Gtk::Image());
    icon->set_from_icon_name("dialog-warning", Gtk::ICON_SIZE_DIALOG);
    icon->set_valign(Gtk::ALIGN_START);
    hbox->pack_start(*icon, false, false);
    auto* text = Gtk::manage(new Gtk::Label());
    text->set_markup("<b>" + question + "</b>\n\n" + explanation);
    text->set_xalign(0);
    hbox->pack_start(*text, false, false);
    vbox().pack_start(*hbox, false, false);

    links_checkbox_.set_label(format(tr("Remove links to %s"), path.name()));
    links_checkbox_.set_active(uistate().get("update_links", Value(true)).as_bool());
    vbox().pack_start(links_checkbox_, false, false);

    // Fills files_ and file_count_, so it has to run before count_label and before the text view
    // gets its text.
    list_files();
    auto* count = Gtk::manage(new Gtk::Label());
    count->set_markup("<b>" + Glib::Markup::escape_text(count_label()) + "</b>");
    count->set_xalign(0);
    vbox().pack_start(*count, false, false);

    file_view_.set_editable(false);
    file_view_.set_cursor_visible(false);
    file_view_.set_monospace(true);
    file_view_.get_buffer()->set_text(join(files_, "\n"));
    auto* window = Gtk::manage(new Gtk::ScrolledWindow());
    window->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    window->set_shadow_type(Gtk::SHADOW_IN);
    window->set_size_request(250, 100);
    window->add(file_view_);
    // The only part packed to expand, so a larger dialog gives its extra room to the file list.
    vbox().pack_start(*window, true, true);

    // A user who confirms with Enter must not change what the removal does:
    // the focus starts on OK, and Enter anywhere but on another button is
    // OK, also on the checkbox, which only Space or a click changes.
    if (Gtk::Widget* ok = get_widget_for_response(Gtk::RESPONSE_OK)) set_focus(*ok);
    // The last argument, false, runs this handler ahead of the window's default one, which would
    // hand Enter to the focused widget first.
    signal_key_press_event().connect(
        [this](GdkEventKey* event) {
            const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
                               event->keyval == GDK_KEY_ISO_Enter;
            // Masking with the default modifiers leaves out lock keys such as Caps Lock: Enter
            // with Caps Lock on still means OK, while Ctrl+Enter is passed on.
            if (!enter || (event->state & gtk_accelerator_get_default_mod_mask())) return false;
            Gtk::Widget* focus = get_focus();
            // A check button is a Gtk::Button too, so the links checkbox has to be excepted by
            // name. With Cancel focused, Enter goes on to Cancel.
            if (dynamic_cast<Gtk::Button*>(focus) && focus != &links_checkbox_) return false;
            response(Gtk::RESPONSE_OK);
            return true;
        },
        false);
}

// The page file comes first, with its full path, and the entries in the page's folder follow
// relative to that folder. A folder with a.txt and sub/b.txt gives the page file, "a.txt", "sub/"
// and "sub/b.txt", which is four lines but a count of three.
void RemovePageDialogBase::list_files() {
    auto [file, folder] = nb_->layout()->map_page(path_);
    files_.push_back(file->path());
    file_count_ = 1;
    if (!folder->exists()) return;
    // The removal takes a symbolic link as the link and never what it
    // leads to, so the list names the link and does not look behind it.
    if (is_symbolic_link(folder->path())) {
        files_.push_back(folder->path());
        ++file_count_;
        return;
    }
    list_below(*folder, *folder);
}

void RemovePageDialogBase::list_below(const Folder& folder, const Folder& top) {
    for (const FSObjectPtr& child : folder.children()) {
        const auto* below = fs_cast<Folder>(*child);
        // A link to a folder is listed without a slash and counted as one entry. Not entering it
        // also keeps a link that points back up the tree from making the recursion endless.
        const bool entered = below && !is_symbolic_link(child->path());
        files_.push_back(child->relpath(top) + (entered ? "/" : ""));
        // Entered folders are listed but not counted, so the count can be smaller than the number
        // of lines.
        if (entered)
            list_below(*below, top);
        else
            ++file_count_;
    }
}

std::string RemovePageDialogBase::count_label() const {
    const auto n = static_cast<unsigned long>(file_count_);
    return format(trash_ ? ntr("%i file will be trashed", "%i files will be trashed", n)
                         : ntr("%i file will be deleted", "%i files will be deleted", n),
                  file_count_) +
           ":";
}

void RemovePageDialogBase::save_uistate() { uistate().set("update_links", Value(links_checkbox_.get_active())); }

// Returns normally after a cancel as well, so the dialogs built on it close in that case; only a
// failure leaves by exception.
void RemovePageDialogBase::remove_page() {
    const bool update_links = links_checkbox_.get_active();
    auto report = std::make_shared<PageOperationReport>();
    // The same report goes to the notebook call and to the progress steps. trash_ picks the call,
    // and the rest is alike for both.
    const bool completed = run_page_operation(this, *nb_, tr("Removing Links"),
                                              trash_ ? nb_->trash_page_iter(path_, update_links, report)
                                                     : nb_->delete_page_iter(path_, update_links, report),
                                              report);
    if (!completed) report_cancelled(this, tr("Removing Links cancelled"), *report, path_, std::nullopt);
}

TrashPageDialog::TrashPageDialog(Gtk::Widget* parent, std::shared_ptr<Notebook> notebook, const Path& path)
    : RemovePageDialogBase(parent, std::move(notebook), path, tr("Trash Page"), "TrashPageDialog", true) {}

bool TrashPageDialog::do_response_ok() {
    try {
        remove_page();
    } catch (const TrashNotSupportedError& error) {
        pagedialogs_log.info("Trash not supported: %s", error.what());
        // Returning true closes the dialog with the exception in result and shows no error here,
        // so the caller can offer deletion instead.
        result = std::current_exception();
        return true;
    } catch (...) {
        // Shown by the dialog, which stays open; closing it now hands the
        // failure to the caller, Cancel does not.
        result = std::current_exception();
        throw;
    }
    // Clears what an earlier failed OK may have left while the dialog stayed open; otherwise a
    // successful second try would still hand over the old failure.
    result.reset();
    return true;
}

DeletePageDialog::DeletePageDialog(Gtk::Widget* parent, std::shared_ptr<Notebook> notebook, const Path& path)
    : RemovePageDialogBase(parent, std::move(notebook), path, tr("Delete Page"), "DeletePageDialog", false) {}

bool DeletePageDialog::do_response_ok() {
    // Nothing is caught here: a failure leaves do_response_ok, and no result is set in any case.
    remove_page();
    return true;
}

// ---- About -----------------------------------------------------------------------

MyAboutDialog::MyAboutDialog(Gtk::Widget* parent) {
    set_dialog_parent(*this, parent);
    set_program_name("Quenzo");
    set_version(QUENZO_VERSION);
    set_comments(tr("A desktop wiki"));
    if (auto logo = data_file("quenzo.png")) {
        // A logo that cannot be loaded is only logged, so the about box opens without it.
        try {
            set_logo(Gdk::Pixbuf::create_from_file(logo->path()));
        } catch (const Glib::Error& error) {
            pagedialogs_log.warning("Could not load logo %s: %s", logo->path(), error.what());
        }
    }
    set_copyright("Copyright \u00a9 the Quenzo developers");
    set_license_type(Gtk::LICENSE_GPL_3_0);
    set_authors({"The Quenzo developers"});
    set_website("https://quenzo.org");
    const std::string credits = tr("translator-credits");
    // gettext gives back the message id when there is no translation, so an unchanged text means
    // there are no translators to name.
    if (credits != "translator-credits") set_translator_credits(credits);
}

bool MyAboutDialog::on_activate_link(const std::string& uri) {
    open_url(this, uri);
    // Tells GTK that the link has been dealt with.
    return true;
}

}  // namespace quenzo::gui
