/*
 * Builds the dialogs through which a user picks a version control tool, saves a version, and
 * browses, compares or restores old ones. Saving goes through the VersionSaver, while the versions
 * dialog calls the backend directly for logs, diffs, annotations and reverts. In that dialog the
 * radio buttons and the page entry decide whether page_file() yields a file or null, and the
 * tree's selection yields the versions; the button handlers combine the two. The list keeps a
 * hidden sort key that follows time, so hashes and numbers can be ordered alike.
 */
#include "plugins/versioncontrol/gui/versioncontroldialogs.h"

#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/natural_sort.h"
#include "base/regex.h"
#include "base/strings.h"
#include "base/tmpdir.h"
#include "config/basedirs.h"
#include "gui/errordialog.h"
#include "gui/messagedialogs.h"
#include "gui/progressdialog.h"

namespace quenzo::gui {

namespace {

const Logger vcsdialogs_log("quenzo.plugins.versioncontrol");

// The text is escaped before it is wrapped in tags, so a "<" or "&" in a translation shows as
// itself and does not break the markup.
Gtk::Label* bold_label(const std::string& text) {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_markup("<b>" + encode_markup_text(text) + "</b>");
    label->set_xalign(0);
    return label;
}

std::string buffer_text(const Gtk::TextView& view) {
    const auto buffer = const_cast<Gtk::TextView&>(view).get_buffer();
    return buffer->get_text(buffer->begin(), buffer->end(), true);
}

}  // namespace

// ---------------------------------------------------------------- VersionControlInitDialog

VersionControlInitDialog::VersionControlInitDialog(Gtk::Widget* parent)
    : Dialog(parent, tr("Enable Version Control?"), {.state_name = "VersionControlInitDialog"}) {
    add_text(encode_markup_text(tr("Version control is currently not enabled for this notebook.\n"
                                   "Do you want to enable it?")));
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 5));
    row->pack_start(*Gtk::manage(new Gtk::Label(tr("Backend") + ":")), false, false);
    // The order of this list decides the default: the first tool whose check passes becomes entry
    // 0 and is preselected. If no check passes the box stays empty and has no active text.
    for (const std::string& label : {VCS::BZR(), VCS::GIT(), VCS::HG(), VCS::FOSSIL()})
        if (VCS::check_dependencies(label)) combobox_.append(label);
    combobox_.set_active(0);
    row->pack_start(combobox_, false, false);
    row->set_halign(Gtk::ALIGN_CENTER);
    vbox().pack_start(*row, false, false);
}

bool VersionControlInitDialog::do_response_ok() {
    const std::string label = combobox_.get_active_text();
    // With no tool to choose, the dialog still closes normally, but the empty result makes
    // run_for_label() return nullopt, the same as cancelling.
    if (label.empty())
        result.reset();
    else
        result = label;
    return true;
}

std::optional<std::string> VersionControlInitDialog::run_for_label() {
    run();
    // The pointer form of any_cast gives null for an empty result where the reference form would
    // throw, so a cancelled dialog needs no separate test.
    if (const auto* label = std::any_cast<std::string>(&result)) return *label;
    return std::nullopt;
}

// ---------------------------------------------------------------- SaveVersionDialog

SaveVersionDialog::SaveVersionDialog(Gtk::Widget* parent, VersionSaver& saver, VCSBackendPtr vcs)
    : Dialog(parent, tr("Save Version"),
             {.state_name = "SaveVersionDialog", .button = tr("_Save"), .help = std::string("Plugins:Version Control"),
              .defaultwindowsize = {500, 400}}),
      saver_(saver),
      vcs_(std::move(vcs)) {
    // Staging comes before the status so that the details show what the commit will hold. For Git
    // stage() is add(), so new files are already in the index when the status is read, and this
    // happens on opening the dialog, before Save is pressed.
    vcs_->stage();
    const std::vector<std::string> status = vcs_->status();

    auto* intro = Gtk::manage(new Gtk::Label(tr("Please enter a comment for this version")));
    intro->set_xalign(0);
    vbox().pack_start(*intro, false, false);

    auto* vpane = Gtk::manage(new VPaned());
    vbox().pack_start(*vpane, true, true);

    comment_view_ = Gtk::manage(new Gtk::TextView());
    comment_view_->set_wrap_mode(Gtk::WRAP_WORD);
    // A ready comment lets the user save without typing; do_response_ok() refuses an empty one.
    comment_view_->get_buffer()->set_text(tr("Saved version from quenzo"));
    auto* comment_window = ScrolledWindow(*comment_view_);
    comment_window->set_size_request(-1, 80);
    vpane->pack1(*comment_window);

    auto* details = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 5));
    details->pack_start(*bold_label(tr("Details")), false, false);
    // The lines are joined with nothing between them because they carry their own line ends.
    const ScrolledView status_view = ScrolledTextView(join(status, ""), true);
    details_view_ = status_view.view;
    status_view.window->set_size_request(-1, 150);
    details->pack_start(*status_view.window, true, true);
    vpane->pack2(*details);
}

bool SaveVersionDialog::do_response_ok() {
    const std::string comment = strip(buffer_text(*comment_view_));
    // Stripping comes first, so a comment of spaces or blank lines counts as empty and does not
    // reach the tool.
    if (comment.empty()) return false;
    auto op = saver_.new_commit_operation(comment);
    // No operation from the saver means there is nothing to run or wait for, so the dialog closes
    // as if done.
    if (!op) return true;
    ProgressDialog progress(this, op);
    progress.run();
    // Cancelling leaves the commit running: its thread is waited for.
    saver_.wait_for_commit();
    // The tool's own message, in an error dialog over this one, which stays
    // open so that the user can try again.
    if (std::exception_ptr failure = saver_.last_commit_failure()) std::rethrow_exception(failure);
    return true;
}

// ---------------------------------------------------------------- TextDialog

TextDialog::TextDialog(Gtk::Widget* parent, const std::string& title, const std::vector<std::string>& lines)
    : Dialog(parent, title,
             {.state_name = "TextDialog", .buttons = Gtk::BUTTONS_CLOSE, .defaultwindowsize = {600, 300},
              // Its own state: the dialog always opens at its default size.
              .uistate = std::make_shared<ConfigDict>()}) {
    // The lines go in unchanged with their own line ends; true makes the view monospaced or
    // otherwise leaves its text as given, so columns of a diff keep their characters.
    const ScrolledView view = ScrolledTextView(join(lines, ""), true);
    view_ = view.view;
    vbox().pack_start(*view.window, true, true);
}

std::string TextDialog::text() const { return buffer_text(*view_); }

// ---------------------------------------------------------------- VersionsTreeView

VersionsTreeView::VersionsTreeView() : model_(Gtk::ListStore::create(columns_)) {
    set_model(model_);
    // Several rows may be selected because a comparison between two versions is made from the
    // selection; get_versions() reduces it to its two ends.
    get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);
    set_rubber_banding(true);

    // The shown and the sorted model column are separate, so the revision can be displayed as text
    // and ordered by the hidden key. append_column() returns the new number of columns, hence
    // count - 1 as the index of the one just added.
    auto add_column = [this](const std::string& title, const Gtk::TreeModelColumn<Glib::ustring>& shown,
                             const Gtk::TreeModelColumn<Glib::ustring>& sorted, bool expand) {
        const int count = append_column(title, shown);
        Gtk::TreeViewColumn* column = get_column(count - 1);
        column->set_sort_column(sorted);
        column->set_expand(expand);
        column->set_resizable(true);
        return column;
    };
    // A hash of forty digits would take the width of the dialog: its
    // beginning names the version well enough.
    if (auto* renderer = dynamic_cast<Gtk::CellRendererText*>(
            add_column(tr("Rev"), columns_.revision, columns_.sort_key, false)->get_first_cell())) {
        renderer->property_ellipsize() = Pango::ELLIPSIZE_END;
        renderer->property_width_chars() = 12;
    }
    // Date and author sort by the text they show. The date column takes the spare width.
    add_column(tr("Date"), columns_.date, columns_.date, true);
    add_column(tr("Author"), columns_.author, columns_.author, false);
}

void VersionsTreeView::load_versions(const VersionRecords& versions, bool newest_first) {
    static const Regex number("^[0-9]+$");
    // Revision numbers serve as sort keys only if all of them are plain digits. One hash or dotted
    // revision switches the whole list to positions, since mixing the two kinds would give an
    // order that does not follow time. A hash that happens to be all digits is covered too, as
    // long as another one is not.
    const bool numbered = std::all_of(versions.begin(), versions.end(),
                                      [](const VersionRecord& version) { return number.contains(version.revision); });
    model_->clear();
    // Each load goes back to newest first by revision, whatever the user sorted by before. A
    // caller that wants another order has to set it after loading.
    model_->set_sort_column(REV_SORT_COL, Gtk::SORT_DESCENDING);
    for (std::size_t i = 0; i < versions.size(); ++i) {
        const VersionRecord& version = versions[i];
        // Age counts up from the oldest version. With three versions listed newest first, i = 0,
        // 1, 2 gives 2, 1, 0; listed oldest first, i is used as it is. Either way the newest has
        // the highest key.
        const std::size_t age = newest_first ? versions.size() - 1 - i : i;
        Gtk::TreeModel::Row row = *model_->append();
        // The key is text, and plain text order would put "10" before "9"; the natural sort key
        // keeps numbers in numeric order. Setting it may move the row in the sorted store, but
        // list store iterators persist, so the assignments below still reach the same row.
        row[columns_.sort_key] = natural_sort_key(numbered ? version.revision : std::to_string(age));
        row[columns_.revision] = version.revision;
        row[columns_.date] = version.date;
        row[columns_.author] = version.author;
        row[columns_.message] = version.message;
    }
}

// Gives no version, the single selected one, or the newest followed by the oldest. With revisions
// 3, 5 and 9 selected the result is {9, 3}; 5 is left out. The backends' revision arguments rely
// on this order, as in Git's "B..A" for {A, B}.
Versions VersionsTreeView::get_versions() const {
    std::vector<Gtk::TreeModel::Path> rows = const_cast<VersionsTreeView*>(this)->get_selection()->get_selected_rows();
    // Also needed for the code below, which dereferences the iterators that minmax_element()
    // returns; for an empty range they would be the end.
    if (rows.empty()) return {};
    // The newest and the oldest selected by the sort key, which follows
    // time, whatever column the user sorted by: the changes then read from
    // the older version to the newer.
    auto key = [this](const Gtk::TreeModel::Path& path) {
        return std::string(Glib::ustring((*model_->get_iter(path))[columns_.sort_key]));
    };
    auto revision = [this](const Gtk::TreeModel::Path& path) {
        return std::string(Glib::ustring((*model_->get_iter(path))[columns_.revision]));
    };
    const auto [oldest, newest] = std::minmax_element(
        rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    // With one row the newest and the oldest are the same, and returning both would ask for a
    // comparison of a version with itself.
    if (rows.size() == 1) return {revision(rows.front())};
    return {revision(*newest), revision(*oldest)};
}

// The row number is a position in the current sort order, not in the order of loading. A row past
// the end gives an empty string.
std::string VersionsTreeView::row_text(int row, Column column) const {
    Gtk::TreeModel::Path path;
    path.push_back(row);
    auto iter = model_->get_iter(path);
    if (!iter) return {};
    Glib::ustring text;
    iter->get_value(column, text);
    return text;
}

// ---------------------------------------------------------------- compare tool

std::unique_ptr<DesktopEntryFile> get_side_by_side_app() {
    // The first usable entry wins, in the order of the data folders and then of the names within
    // each. A folder that cannot be listed is skipped, as is an entry whose program fails
    // tryexec(). A null result keeps the side by side button greyed out.
    for (const auto& folder : data_dirs("helpers/compare_files")) {
        std::vector<std::string> names;
        try {
            names = folder->list_names();
        } catch (const Error&) {
            continue;
        }
        for (const std::string& name : names) {
            if (!name.ends_with(".desktop")) continue;
            auto entry = std::make_unique<DesktopEntryFile>(folder->file(name)->path());
            if (entry->tryexec()) return entry;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- VersionsDialog

VersionsDialog::VersionsDialog(Gtk::Widget* parent, VCSBackendPtr vcs, std::shared_ptr<Notebook> notebook,
                               std::optional<Path> page)
    : Dialog(parent, tr("Versions"),
             {.state_name = "VersionsDialog", .buttons = Gtk::BUTTONS_CLOSE,
              .help = std::string("Plugins:Version Control"), .defaultwindowsize = {650, 550}}),
      vcs_(std::move(vcs)),
      notebook_ref_(std::move(notebook)),
      compare_tool_(get_side_by_side_app()) {
    // The defaults fill in only what the saved state lacks. They have to be in place before
    // apply_saved_sort() reads the sort column and order.
    const Value panepos = uistate().setdefault("vpanepos", Value(300));
    uistate().setdefault("sortcol", Value(int(VersionsTreeView::REV_SORT_COL)));
    uistate().setdefault("sortorder", Value(int(Gtk::SORT_DESCENDING)));

    vbox().pack_start(vpane_, true, true);
    vpane_.set_position(int(panepos.as_int()));

    // The upper part: which versions, and the list.
    auto* upper = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 5));
    vpane_.pack1(*upper);
    upper->pack_start(*bold_label(tr("Versions") + ":"), false, false);

    notebook_radio_.set_label(tr("Complete _notebook"));
    notebook_radio_.set_use_underline(true);
    page_radio_.set_label(tr("_Page") + ":");
    page_radio_.set_use_underline(true);
    Gtk::RadioButton::Group group = notebook_radio_.get_group();
    // Joining the groups makes the two choices exclude each other. The toggled handlers are
    // connected further down, so activating the notebook choice here loads nothing yet.
    page_radio_.set_group(group);
    notebook_radio_.set_active(true);
    upper->pack_start(notebook_radio_, false, false);

    page_entry_ = std::make_unique<PageEntry>(notebook_ref_);
    // Set before the entry's changed handler is connected, so a page given by the caller is only
    // prepared for when the user switches to page mode.
    if (page) page_entry_->set_path(*page);
    annotated_button_.set_label(tr("View _Annotated"));
    annotated_button_.set_use_underline(true);
    auto* page_row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 5));
    page_row->pack_start(page_radio_, false, false);
    page_row->pack_start(*page_entry_, false, false);
    page_row->pack_start(annotated_button_, false, false);
    upper->pack_start(*page_row, false, false);

    auto* help = Gtk::manage(new Gtk::Label());
    help->set_markup("<i>" +
                     encode_markup_text(tr("Select a version to see changes between that version and the current\n"
                                           "state. Or select multiple versions to see changes between those versions.")) +
                     "</i>");
    help->set_xalign(0);
    upper->pack_start(*help, false, false);

    // The whole notebook's history, matching the radio button that starts active.
    treeview_.load_versions(vcs_->list_versions(), vcs_->lists_newest_first());
    // Has to follow the load, which resets the sorting to revision, newest first.
    apply_saved_sort();
    upper->pack_start(*ScrolledWindow(treeview_), true, true);

    // The lower part: the comment and the buttons.
    auto* lower = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 5));
    vpane_.pack2(*lower);
    lower->pack_start(*bold_label(tr("Comment")), false, false);
    comment_view_ = Gtk::manage(new Gtk::TextView());
    comment_view_->set_editable(false);
    comment_view_->set_wrap_mode(Gtk::WRAP_WORD);
    lower->pack_start(*ScrolledWindow(*comment_view_), true, true);

    auto* buttons = Gtk::manage(new Gtk::ButtonBox(Gtk::ORIENTATION_HORIZONTAL));
    buttons->set_layout(Gtk::BUTTONBOX_END);
    buttons->set_spacing(5);
    for (auto [button, label] : {std::pair{&restore_button_, tr("_Restore Version")},
                                 std::pair{&changes_button_, tr("Show _Changes")},
                                 std::pair{&side_by_side_button_, tr("_Side by Side")}}) {
        button->set_label(label);
        button->set_use_underline(true);
        buttons->pack_start(*button, false, false);
    }
    lower->pack_start(*buttons, false, false);

    // Reactions.
    notebook_radio_.signal_toggled().connect([this] {
        if (notebook_radio_.get_active()) load_versions();
        update_sensitivity();
    });
    page_radio_.signal_toggled().connect([this] {
        if (page_radio_.get_active()) load_versions();
        update_sensitivity();
    });
    // A name that is only half typed gives no file, and load_versions() then leaves the list
    // alone.
    page_entry_->signal_changed().connect([this] {
        if (page_radio_.get_active()) load_versions();
    });
    treeview_.get_selection()->signal_changed().connect([this] { update_sensitivity(); });
    treeview_.signal_row_activated().connect(
        [this](const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*) { on_row_activated(path); });
    // A failing command (such as a revision the tool wants as a number)
    // abandons the button's work; the dialog stays.
    auto guarded = [this](void (VersionsDialog::*work)()) {
        return [this, work] {
            try {
                (this->*work)();
            } catch (...) {
                log_error(std::current_exception());
            }
        };
    };
    annotated_button_.signal_clicked().connect(guarded(&VersionsDialog::show_annotated));
    changes_button_.signal_clicked().connect(guarded(&VersionsDialog::show_changes));
    restore_button_.signal_clicked().connect(guarded(&VersionsDialog::restore_version));
    side_by_side_button_.signal_clicked().connect(guarded(&VersionsDialog::show_side_by_side));

    // The newest version shows first, with its comment.
    if (Gtk::TreeModel::iterator first = treeview_.model()->children().begin()) {
        const Gtk::TreeModel::Path path = treeview_.model()->get_path(first);
        treeview_.get_selection()->select(path);
        treeview_.row_activated(path, *treeview_.get_column(0));
    }
    // Sets the buttons for an empty history too, where no selection signal has done so.
    update_sensitivity();
}

VersionsDialog::~VersionsDialog() = default;

// Accepts the saved sorting only when the column lies between 0 and MSG_COL and the order is 0
// (ascending) or 1 (descending), since stored state can hold any value. Anything else is logged,
// and the order set by the load stays.
void VersionsDialog::apply_saved_sort() {
    const Value column = uistate().get("sortcol");
    const Value order = uistate().get("sortorder");
    const bool valid = column.is_int() && order.is_int() && column.as_int() >= 0 &&
                       column.as_int() <= VersionsTreeView::MSG_COL && (order.as_int() == 0 || order.as_int() == 1);
    if (!valid) {
        vcsdialogs_log.warning("Invalid sort column: %s %s", column.repr(), order.repr());
        return;
    }
    treeview_.model()->set_sort_column(int(column.as_int()), Gtk::SortType(order.as_int()));
}

void VersionsDialog::save_uistate() {
    uistate().set("vpanepos", Value(vpane_.get_position()));
    int column = 0;
    Gtk::SortType order = Gtk::SORT_DESCENDING;
    // When the model has no sort column, or a negative special id, the sorting saved earlier is
    // kept, so no value is written that apply_saved_sort() would reject.
    if (treeview_.model()->get_sort_column_id(column, order) && column >= 0) {
        uistate().set("sortcol", Value(column));
        uistate().set("sortorder", Value(int(order)));
    }
}

// Null stands for "no single page" and covers notebook mode, an empty or root entry, a page that
// cannot be fetched, and a source file that is missing or outside the repository's root.
// show_changes() passes the null on, while annotating, restoring and comparing side by side stop
// at it.
FSObjectPtr VersionsDialog::page_file() {
    if (!page_radio_.get_active()) return nullptr;
    const std::optional<Path> path = page_entry_->get_path();
    if (!path || path->isroot()) return nullptr;
    PagePtr page;
    try {
        page = notebook_ref_->get_page(*path);
    } catch (const Error&) {
        return nullptr;
    }
    const FilePtr& file = page->source_file();
    if (!file || !file->ischild(*vcs_->root())) return nullptr;
    return file;
}

void VersionsDialog::load_versions() {
    try {
        if (notebook_radio_.get_active()) {
            treeview_.load_versions(vcs_->list_versions(), vcs_->lists_newest_first());
        } else if (FSObjectPtr file = page_file()) {
            treeview_.load_versions(vcs_->list_versions(file), vcs_->lists_newest_first());
        }
    } catch (...) {
        // A log that cannot be read leaves the list as it was.
        log_error(std::current_exception());
    }
}

// Restoring needs one version and a page, since a revert here works on one file. Changes can be
// shown for the notebook as well. With two rows selected in page mode, restore is off, changes are
// on, and side by side is on if a compare tool was found.
void VersionsDialog::update_sensitivity() {
    const bool page_mode = page_radio_.get_active();
    page_entry_->set_sensitive(page_mode);
    annotated_button_.set_sensitive(page_mode);
    const int selected = treeview_.get_selection()->count_selected_rows();
    restore_button_.set_sensitive(selected == 1 && page_mode);
    changes_button_.set_sensitive(selected > 0);
    side_by_side_button_.set_sensitive(selected > 0 && page_mode && compare_tool_ != nullptr);
}

// The comment follows activation, such as a double click; a mere change of selection updates the
// buttons but not the comment. The path counts rows in the current sort order.
void VersionsDialog::on_row_activated(const Gtk::TreeModel::Path& path) {
    auto iter = treeview_.model()->get_iter(path);
    if (!iter) return;
    Glib::ustring message;
    iter->get_value(VersionsTreeView::MSG_COL, message);
    comment_view_->get_buffer()->set_text(message);
}

// The text dialogs do not block, so several can be open at once and this dialog owns them. One
// that the user closed stays in the list until the next call removes it.
void VersionsDialog::show_text(const std::string& title, const std::vector<std::string>& lines) {
    std::erase_if(text_dialogs_, [](const std::unique_ptr<TextDialog>& dialog) { return dialog->destroyed(); });
    auto dialog = std::make_unique<TextDialog>(this, title, lines);
    dialog->show_all();
    dialog->present();
    text_dialogs_.push_back(std::move(dialog));
}

void VersionsDialog::show_annotated() {
    FSObjectPtr file = page_file();
    if (!file) return;
    // No version is passed, so the selected rows play no part in the annotation.
    show_text(tr("Annotated Page Source"), vcs_->annotate(file));
}

void VersionsDialog::show_changes() {
    // One selected version is compared with the current state, several by their newest and oldest.
    // In notebook mode the file is null and the diff covers the whole notebook.
    std::vector<std::string> lines = vcs_->diff(treeview_.get_versions(), page_file());
    // An empty diff still opens a dialog, so the user sees that the command ran.
    if (lines.empty()) lines = {"=== No Changes\n"};
    show_text(tr("Changes"), lines);
}

void VersionsDialog::restore_version() {
    FSObjectPtr file = page_file();
    const Versions versions = treeview_.get_versions();
    // A file from page_file() implies that the entry holds a path, which is why path is
    // dereferenced below without a test of its own.
    if (!file || versions.size() != 1) return;
    const std::optional<Path> path = page_entry_->get_path();
    const std::string question = tr("Restore page to saved version?");
    const std::string explanation =
        replace_all(replace_all(tr("Do you want to restore page: %(page)s\nto saved version: %(version)s ?\n\n"
                                   "All changes since the last saved version will be lost !"),
                                "%(page)s", path->name()),
                    "%(version)s", versions.front());
    if (!QuestionDialog(this, question, explanation).run()) return;
    try {
        vcs_->revert(file, versions);
    } catch (const ApplicationError&) {
        ErrorDialog(this, std::current_exception()).run();
        return;
    }
    // The tool has rewritten the source file behind the notebook's back, so the page is told to
    // look at it again; otherwise it could go on showing the text from before the restore.
    notebook_ref_->get_page(*path)->check_source_changed();
}

void VersionsDialog::show_side_by_side() {
    FSObjectPtr file = page_file();
    const Versions versions = treeview_.get_versions();
    if (!file || versions.empty() || !compare_tool_) return;
    // The compare tool works on copies with telling names, not on the page's own file. They are
    // not deleted here, because the tool reads them after it has been started.
    const LocalFolder tmp(process_tmpdir());
    const std::string base = file->basename();
    std::vector<std::string> paths;
    // One selected version is set against the current text: for a page file "Home.txt" and version
    // 12 the tool gets "Home.txt--CURRENT" and then "Home.txt--REV12". With more selected, the
    // current text is left out and the newest version comes before the oldest.
    if (versions.size() == 1) {
        FilePtr current = tmp.new_file(base + "--CURRENT");
        current->write(LocalFile(file->path()).read());
        paths.push_back(current->path());
    }
    for (const std::string& version : versions) {
        FilePtr copy = tmp.new_file(base + "--REV" + version);
        // cat() returns the file as lines with their ends, so joining them with nothing between
        // restores its content.
        copy->write(join(vcs_->cat(file, {version}), ""));
        paths.push_back(copy->path());
    }
    compare_tool_->spawn(paths);
}

}  // namespace quenzo::gui
