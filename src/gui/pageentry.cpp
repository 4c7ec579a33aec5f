#include "gui/pageentry.h"

#include <glib.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "base/glib_ptr.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "gui/filedialog.h"
#include "notebook/index/pages.h"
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

void PageEntry::setup_completion() {
    model_ = Gtk::ListStore::create(columns_);
    completion_ = Gtk::EntryCompletion::create();
    completion_->set_model(model_);
    completion_->set_text_column(columns_.text);
    completion_->set_inline_completion(false);
    completion_->set_match_func(sigc::mem_fun(*this, &PageEntry::match_row));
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

void PageEntry::add_row(const std::string& text, const std::string& match) {
    auto row = *model_->append();
    row[columns_.text] = text;
    row[columns_.match] = match;
}

std::vector<std::pair<std::string, std::string>> PageEntry::completion_rows() const {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& row : model_->children())
        rows.emplace_back(Glib::ustring(row[columns_.text]), Glib::ustring(row[columns_.match]));
    return rows;
}

void PageEntry::update_completion() {
    if (!notebook || !notebook->pages()) return;
    // A new store, filled before the completion sees it: the completion
    // filters its store, and emptying or filling that row by row costs a
    // walk of the filter's rows per row (minutes for a namespace of 50,000
    // pages).
    model_ = Gtk::ListStore::create(columns_);
    const bool ask = fill_completion();
    completion_->set_model(model_);
    if (ask) completion_->complete();
}

bool PageEntry::fill_completion() {
    const std::string text = get_text();
    if (text.empty() || !get_input_valid()) return false;

    const auto colon = text.rfind(':');
    if (colon != std::string::npos) {
        const std::string prefix = text.substr(0, colon + 1);
        Path anchor;
        if (prefix != ":") {
            std::string name = prefix.substr(0, prefix.size() - 1);
            if (subpaths_only && name[0] != '+') name = "+" + lstrip(name, ":");
            try {
                anchor = notebook->pages()->lookup_from_user_input(name, notebookpath);
            } catch (const std::exception&) {
                return false;
            }
        }
        fill_completion_for_anchor(anchor, prefix, text);
    } else if (text[0] == '+' && notebookpath) {
        fill_completion_for_anchor(*notebookpath, "+", text);
    } else {
        fill_completion_any(notebookpath.value_or(Path()), text);
    }
    return true;
}

void PageEntry::fill_completion_for_anchor(const Path& anchor, const std::string& prefix, const std::string& text) {
    mode_ = MatchMode::StartsWith;
    std::vector<PageIndexRecord> children;
    try {
        children = notebook->pages()->list_pages(anchor);
    } catch (const IndexNotFoundError&) {
        return;
    }
    const std::string typed = lower(text);
    for (const auto& child : children) {
        const std::string row = prefix + child.basename();
        if (starts_with(lower(row), typed)) add_row(row, row);
    }
}

void PageEntry::fill_completion_any(const Path& reference, const std::string& text) {
    mode_ = MatchMode::Contains;
    const PagesView& pages = *notebook->pages();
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
    for (const auto& [link, basename] : rows) add_row(link, basename);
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
