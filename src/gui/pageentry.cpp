#include "gui/pageentry.h"

#include <glib.h>
#include <gtkmm/treeview.h>

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>

#include "base/error.h"
#include "base/errors_report.h"
#include "base/glib_ptr.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/workers.h"
#include "gui/filedialog.h"
#include "notebook/index/index.h"
#include "notebook/index/pages.h"
#include "notebook/index/reader.h"
#include "notebook/notebook.h"
#include "parse/links.h"

namespace quenzo::gui {

namespace {

const Logger pageentry_log("quenzo.gui.pageentry");

// The form the completion compares in: the toolkit hands the typed key
// normalised and case-folded, so rows are brought into the same form.
std::string fold(std::string_view text) {
    auto normalized = take_gchar(g_utf8_normalize(text.data(), gssize(text.size()), G_NORMALIZE_ALL));
    if (normalized.empty()) return {};
    return take_gchar(g_utf8_casefold(normalized.data(), gssize(normalized.size())));
}

std::string lower(std::string_view text) { return Glib::ustring(std::string(text)).lowercase(); }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Runs the toolkit's own handler of a changed text alone: it filters the
// rows again and pops them up a moment later, as after a key. The other
// handlers (validity, the dialog's own) already saw this text.
void rearm_completion_popup(Gtk::Entry& entry, GtkEntryCompletion* completion) {
    GObject* object = G_OBJECT(entry.gobj());
    const guint changed = g_signal_lookup("changed", G_OBJECT_TYPE(object));
    const gulong toolkit = g_signal_handler_find(object, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                                 changed, 0, nullptr, nullptr, completion);
    if (!toolkit) return;
    std::vector<gulong> blocked;
    const auto unblocked = GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
    while (const gulong handler = g_signal_handler_find(object, unblocked, changed, 0, nullptr, nullptr, nullptr)) {
        g_signal_handler_block(object, handler);
        blocked.push_back(handler);
    }
    // Left alone when something else holds it blocked.
    if (std::find(blocked.begin(), blocked.end(), toolkit) != blocked.end()) {
        g_signal_handler_unblock(object, toolkit);
        g_signal_emit(object, changed, 0);
        g_signal_handler_block(object, toolkit);
    }
    for (const gulong id : blocked) g_signal_handler_unblock(object, id);
}

bool is_enter_key(guint keyval) {
    return keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
}

// The tree view of the completion popup that shows the rows of `rows`,
// found below `widget`, or null.
Gtk::TreeView* completion_view_in(Gtk::Widget& widget, GtkTreeModel* rows) {
    if (auto* view = dynamic_cast<Gtk::TreeView*>(&widget)) {
        GtkTreeModel* shown = gtk_tree_view_get_model(view->gobj());
        if (GTK_IS_TREE_MODEL_FILTER(shown) && gtk_tree_model_filter_get_model(GTK_TREE_MODEL_FILTER(shown)) == rows)
            return view;
        return nullptr;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
        for (Gtk::Widget* child : container->get_children())
            if (Gtk::TreeView* view = completion_view_in(*child, rows)) return view;
    return nullptr;
}

}  // namespace

// ---- PageEntry -------------------------------------------------------------

PageEntry::PageEntry(std::shared_ptr<Notebook> notebook_, std::optional<Path> path, bool subpaths_only_,
                     bool existing_only_)
    : notebook(std::move(notebook_)),
      notebookpath(std::move(path)),
      subpaths_only(subpaths_only_),
      existing_only(existing_only_) {
    setup_completion();
}

PageEntry::PageEntry(NoPageRules, std::shared_ptr<Notebook> notebook_, std::optional<Path> path)
    : notebook(std::move(notebook_)), notebookpath(std::move(path)), subpaths_only(false), existing_only(false) {
    setup_completion();
}

PageEntry::~PageEntry() {
    // The read under way is superseded; the worker goes first, so nothing
    // comes back after.
    requests_.renew();
}

void PageEntry::setup_completion() {
    model_ = Gtk::ListStore::create(columns_);
    completion_ = Gtk::EntryCompletion::create();
    completion_->set_model(model_);
    completion_->set_text_column(columns_.text);
    completion_->set_inline_completion(false);
    completion_->set_match_func(sigc::mem_fun(*this, &PageEntry::match_row));
    // Before the completion's own key handler, which set_completion adds.
    signal_key_press_event().connect(sigc::mem_fun(*this, &PageEntry::on_key_before_completion), false);
    completion_->signal_match_selected().connect(
        [this](const Gtk::TreeModel::iterator&) {
            picked_ = true;
            // The toolkit may hold a popup that the last key scheduled: it
            // shows rows for text of this length only, until the next key.
            completion_->set_minimum_key_length(std::numeric_limits<int>::max());
            return false;
        },
        false);
    set_completion(completion_);
    ready_ = true;
    // The base constructor judged the text by the plain rules.
    update_input_valid();
    // After the validity handler, so completion sees the new validity.
    signal_changed().connect([this] { update_completion(); });
}

void PageEntry::set_use_relative_paths(std::shared_ptr<Notebook> notebook_, std::optional<Path> path) {
    notebook = std::move(notebook_);
    notebookpath = std::move(path);
}

void PageEntry::set_path(const Path& path) {
    if (subpaths_only) {
        if (!notebookpath || !path.ischild(*notebookpath))
            throw std::logic_error(format("Page %s is not below %s", path.name(),
                                          notebookpath ? notebookpath->name() : std::string(":")));
        set_text("+" + path.relname(*notebookpath));
    } else if (path.isroot()) {
        set_text("");
    } else {
        set_text(":" + path.name());
    }
}

std::optional<bool> PageEntry::page_name_validity(const std::string& text) {
    if (text.empty()) return !existing_only;
    if (text == ":" || text == "+") return std::nullopt;
    if (text[0] == '+' && !notebookpath) return false;
    std::string name = strip(lstrip(text, "+"), ":");
    try {
        Path::assertValidPageName(name);
    } catch (const std::exception&) {
        return false;
    }
    if (existing_only) return get_path().has_value();
    return true;
}

void PageEntry::update_input_valid() {
    if (!ready_) return InputEntry::update_input_valid();
    if (auto valid = page_name_validity(get_text())) set_input_valid(*valid);
}

std::optional<Path> PageEntry::get_path() {
    std::string name = get_text();
    if (name.empty() || name == ":") {
        set_input_valid(allow_select_root_);
        if (allow_select_root_) return Path();
        return std::nullopt;
    }
    if (subpaths_only && name[0] != '+' && name[0] != ':') name = "+" + name;

    std::optional<Path> path;
    try {
        if (notebook && notebook->pages()) {
            path = notebook->pages()->lookup_from_user_input(name, notebookpath);
        } else {
            std::string full = name;
            if (full[0] == '+' && notebookpath) full = notebookpath->name() + ":" + full.substr(1);
            path = Path(Path::makeValidPageName(full));
        }
    } catch (const std::exception&) {
        path.reset();
    }
    if (!path || path->isroot()) {
        pageentry_log.warning("Invalid path name: %s", name);
        set_input_valid(false);
        return std::nullopt;
    }
    set_input_valid(true);
    if (existing_only) {
        bool exists = false;
        try {
            exists = notebook && notebook->pages() && notebook->pages()->lookup_by_pagename(*path).exists();
        } catch (const std::exception&) {
            exists = false;
        }
        if (!exists) {
            set_input_valid(false);
            return std::nullopt;
        }
    }
    return path;
}

// ---- Completion -------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> PageEntry::completion_rows() const {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& row : model_->children())
        rows.emplace_back(Glib::ustring(row[columns_.text]), Glib::ustring(row[columns_.match]));
    return rows;
}

Gtk::TreeView* PageEntry::shown_completion_view() const {
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
        if (window->get_window_type() != Gtk::WINDOW_POPUP || !window->get_mapped()) continue;
        if (Gtk::TreeView* view = completion_view_in(*window, GTK_TREE_MODEL(model_->gobj()))) return view;
    }
    return nullptr;
}

bool PageEntry::completion_shown() const { return shown_completion_view() != nullptr; }

bool PageEntry::on_key_before_completion(GdkEventKey* event) {
    if (!is_enter_key(event->keyval)) return false;
    Gtk::TreeView* view = shown_completion_view();
    if (!view) return false;
    // Enter belongs to the popup while it is shown: it takes the row the
    // user moved to, else the first, and the dialog stays open for the
    // next Enter. The toolkit would close the popup and let the Enter
    // confirm the name half typed.
    Glib::RefPtr<Gtk::TreeSelection> selection = view->get_selection();
    if (selection->count_selected_rows() == 0 && !view->get_model()->children().empty())
        selection->select(Gtk::TreePath("0"));
    return false;
}

void PageEntry::update_completion() {
    // A name just taken from the popup is not offered again before the
    // next key: the popup would come back and take the Enter that
    // confirms it.
    quiet_ = std::exchange(picked_, false);
    if (!quiet_) completion_->set_minimum_key_length(1);
    if (!notebook || !notebook->pages()) return;
    requests_.renew();
    reading_ = false;
    const std::string text = get_text();
    if (text.empty() || !get_input_valid()) return show_completion({});
    // Reading a namespace of tens of thousands of pages takes longer than a
    // turn of the main loop may.
    if (worker_.for_index(notebook->index().get())) return read_completion_on_worker(text);
    show_completion(read_completion(*notebook->pages(), text, notebookpath, subpaths_only));
}

void PageEntry::read_completion_on_worker(const std::string& text) {
    const std::uint64_t asked = requests_.newest();
    auto work = [index = worker_.index(), text, reference = notebookpath, subpaths = subpaths_only,
                 ticket = requests_.ticket()] {
        // Keys typed since: the newer text is read instead.
        if (!ticket.current()) return CompletionFill{};
        return read_completion(*IndexReadingWorker::reader(*index).pages(), text, reference, subpaths);
    };
    // No row of an older text stays while this one is read.
    show_completion({});
    reading_ = true;
    worker_.pool()->submit_then(std::move(work), nullptr, [this, asked, text](std::future<CompletionFill> done) {
        if (!requests_.is_newest(asked)) return;
        reading_ = false;
        CompletionFill fill;
        try {
            fill = done.get();
        } catch (...) {
            pageentry_log.error("Could not read the completion on a worker thread: %s",
                                describe_failure(std::current_exception()));
            if (notebook && notebook->pages())
                fill = read_completion(*notebook->pages(), text, notebookpath, subpaths_only);
        }
        show_completion(std::move(fill));
        // The toolkit popped up what it had a moment after the key; these
        // rows came later.
        if (has_focus() && !quiet_) rearm_completion_popup(*this, completion_->gobj());
    });
}

void PageEntry::show_completion(CompletionFill fill) {
    // A new store, filled before the completion sees it: the completion
    // filters its store, and emptying or filling that row by row costs a
    // walk of the filter's rows per row.
    model_ = Gtk::ListStore::create(columns_);
    mode_ = fill.mode;
    for (const auto& [text, match] : fill.rows) {
        auto row = *model_->append();
        row[columns_.text] = text;
        row[columns_.match] = match;
    }
    completion_->set_model(model_);
    // Completing pops the rows up where the toolkit sees fit.
    if (fill.ask && !quiet_) completion_->complete();
}

PageEntry::CompletionFill PageEntry::read_completion(const PagesView& pages, const std::string& text,
                                                     const std::optional<Path>& reference, bool subpaths_only) {
    CompletionFill fill;
    const auto colon = text.rfind(':');
    if (colon != std::string::npos) {
        const std::string prefix = text.substr(0, colon + 1);
        Path anchor;
        if (prefix != ":") {
            std::string name = prefix.substr(0, prefix.size() - 1);
            if (subpaths_only && name[0] != '+') name = "+" + lstrip(name, ":");
            try {
                anchor = pages.lookup_from_user_input(name, reference);
            } catch (const std::exception&) {
                return fill;
            }
        }
        fill_completion_for_anchor(pages, anchor, prefix, text, fill);
    } else if (text[0] == '+' && reference) {
        fill_completion_for_anchor(pages, *reference, "+", text, fill);
    } else {
        fill_completion_any(pages, reference.value_or(Path()), text, fill);
    }
    fill.ask = true;
    return fill;
}

void PageEntry::fill_completion_for_anchor(const PagesView& pages, const Path& anchor, const std::string& prefix,
                                           const std::string& text, CompletionFill& fill) {
    fill.mode = MatchMode::StartsWith;
    std::vector<PageIndexRecord> children;
    try {
        children = pages.list_pages(anchor);
    } catch (const IndexNotFoundError&) {
        return;
    }
    const std::string typed = lower(text);
    for (const auto& child : children) {
        std::string row = prefix + child.basename();
        if (!starts_with(lower(row), typed)) continue;
        fill.rows.emplace_back(row, row);
        if (int(fill.rows.size()) >= MAX_CHILD_COMPLETION) break;
    }
}

void PageEntry::fill_completion_any(const PagesView& pages, const Path& reference, const std::string& text,
                                    CompletionFill& fill) {
    fill.mode = MatchMode::Contains;
    std::vector<std::pair<std::string, std::string>> rows;
    std::set<std::pair<std::string, std::string>> seen;
    const auto add = [&](const std::vector<PageIndexRecord>& records) {
        for (const auto& record : records) {
            std::string link = reference.isroot() ? record.name() : pages.create_link(reference, record).to_wiki_link();
            std::pair<std::string, std::string> row{std::move(link), record.basename()};
            if (seen.insert(row).second) rows.push_back(std::move(row));
        }
    };

    std::vector<Path> namespaces;
    const std::vector<Path> ancestors = reference.parents();
    namespaces.push_back(ancestors.front());
    namespaces.push_back(reference);
    namespaces.insert(namespaces.end(), ancestors.begin() + 1, ancestors.end());
    try {
        for (const Path& ns : namespaces) {
            add(pages.match_pages(ns, text, MAX_COMPLETION));
            if (int(rows.size()) > MAX_COMPLETION) break;
        }
    } catch (const IndexNotFoundError&) {
        return;
    }
    if (int(rows.size()) < MAX_COMPLETION) add(pages.match_all_pages(text, MAX_COMPLETION));
    if (int(rows.size()) < MAX_COMPLETION) add(pages.match_all_pages_by_words(split_whitespace(text), MAX_COMPLETION));
    fill.rows = std::move(rows);
}

bool PageEntry::match_row(const Glib::ustring& key, const Gtk::TreeModel::const_iterator& iter) const {
    if (key.empty()) return false;
    const std::string row = fold(Glib::ustring((*iter)[columns_.match]).raw());
    const std::string typed = key.raw();
    if (mode_ == MatchMode::StartsWith) return starts_with(row, typed);
    if (row.find(typed) != std::string::npos) return true;
    const auto words = split_whitespace(typed);
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& word) { return row.find(word) != std::string::npos; });
}

// ---- NamespaceEntry ---------------------------------------------------------

NamespaceEntry::NamespaceEntry(std::shared_ptr<Notebook> notebook_, std::optional<Path> path, bool subpaths_only_,
                               bool existing_only_)
    : PageEntry(std::move(notebook_), std::move(path), subpaths_only_, existing_only_) {
    allow_select_root_ = true;
    set_placeholder_text(tr("<Top>"));
}

// ---- LinkEntry --------------------------------------------------------------

LinkEntry::LinkEntry(std::shared_ptr<Notebook> notebook_, std::optional<Path> path)
    : PageEntry(NoPageRules{}, std::move(notebook_), std::move(path)) {
    update_input_valid();
}

std::optional<Path> LinkEntry::get_path() { throw std::logic_error("A link entry has no page value"); }

void LinkEntry::update_input_valid() {
    const std::string text = get_text();
    if (text.empty() || link_type(text) != "page") return set_input_valid(true);
    try {
        const HRef href = HRef::new_from_wiki_link(text);
        set_input_valid(!href.names.empty() || (href.anchor && !href.anchor->empty()));
    } catch (const std::exception&) {
        // Text that does not parse as a page link is taken as it is.
        set_input_valid(true);
    }
}

FilePtr LinkEntry::get_file() const {
    return std::dynamic_pointer_cast<File>(file_context().resolve(get_text(), false));
}

void LinkEntry::set_file(const FSObjectBase& file) { set_text(file_context().display_text(file)); }

void LinkEntry::set_file_path(const FSObjectBase& file) {
    if (notebook) {
        try {
            if (auto* as_file = dynamic_cast<const File*>(&file)) {
                if (file.ischild(*notebook->folder())) {
                    auto [page, kind] = notebook->layout()->map_file(*as_file);
                    if (kind == FILE_TYPE_PAGE_SOURCE) {
                        set_text(":" + page.name());
                        return;
                    }
                }
            }
        } catch (const std::exception&) {
            // Not a page's file: shown as a file path below.
        }
    }
    set_file(file);
}

void LinkEntry::popup_dialog() {
    auto dialog = file_context().make_dialog(this, Gtk::FILE_CHOOSER_ACTION_OPEN, std::nullopt, get_file());
    if (FilePtr file = dialog->run_file()) set_file_path(*file);
}

}  // namespace quenzo::gui
