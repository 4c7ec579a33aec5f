// The notebook and page commands of UIActions: creating, importing, moving
// and removing pages, mailing, folders, search, help and the hooks of the
// dialogs that live in modules of their own.

#include <gtkmm/menuitem.h>
#include <gtkmm/uimanager.h>

#include <stdexcept>

#include "base/error.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/process.h"
#include "base/strings.h"
#include "config/basedirs.h"
#include "formats/dumper.h"
#include "formats/registry.h"
#include "gui/actions.h"
#include "gui/clipboard.h"
#include "gui/dialog.h"
#include "gui/mainwindow/pagedialogs.h"
#include "gui/mainwindow/uiactions.h"
#include "gui/mainwindow/windowbase.h"
#include "gui/messagedialogs.h"
#include "gui/navigation.h"
#include "gui/open.h"
#include "gui/pageview/pageview.h"
#include "newfs/errors.h"
#include "notebook/index/index.h"
#include "parse/encode.h"

namespace quenzo::gui {

namespace {

// The same name as the logger in uiactions.cpp, so messages of both halves of the class appear
// under one heading.
const Logger commands_log("quenzo.gui.uiactions");

}  // namespace

// One set of hooks for the process, filled with the standard dialogs on first use and returned for
// changing. A replaced hook takes effect on the next command, but the sensitivity of the actions
// is read only in init_commands(), so hooks should be in place before a UIActions is constructed.
UIActions::DialogHooks& UIActions::dialog_hooks() {
    static DialogHooks hooks = standard_dialogs();
    return hooks;
}

// The table is built once and serves as the base of class_action_table(). Names in it are the ones
// get_action() and the menu definitions refer to, so renaming an action means changing those too.
// Where a method is overloaded, the cast picks the form without arguments, which falls back to the
// default page or to no preset. An underscore in a label marks the mnemonic letter.
const ActionTable& UIActions::command_action_table() {
    using U = UIActions;
    static const ActionTable table(
        "UIActions",
        {
            action("new_page", &U::new_page,
                   {.label = "_New Page...", .accelerator = "<Primary>N", .menuhints = "notebook:edit"}),
            action("new_sub_page", &U::new_sub_page,
                   {.label = "New S_ub Page...", .accelerator = "<shift><Primary>N", .menuhints = "notebook:edit"}),
            action("new_page_here", &U::new_page_here, {.label = "_New Page Here...", .menuhints = "notebook:edit"}),
            action("show_open_notebook", &U::show_open_notebook,
                   {.label = "_Open Another Notebook...", .accelerator = "<Primary>O"}),
            action("import_page", &U::import_page, {.label = "_Import Page...", .menuhints = "notebook:edit"}),
            action("save_copy", &U::save_copy, {.label = "Save A _Copy..."}),
            action("show_export", &U::show_export, {.label = "E_xport..."}),
            action("email_page", &U::email_page, {.label = "_Send To..."}),
            action("move_page", static_cast<void (U::*)()>(&U::move_page),
                   {.label = "_Rename or Move Page...", .accelerator = "F2", .menuhints = "notebook:edit"}),
            action("delete_page", static_cast<void (U::*)()>(&U::delete_page),
                   {.label = "_Delete Page", .menuhints = "notebook:edit"}),
            action("show_properties", &U::show_properties, {.label = "Proper_ties"}),
            action("copy_location", &U::copy_location, {.label = "Copy _Location", .accelerator = "<shift><Primary>L"}),
            action("show_templateeditor", &U::show_templateeditor, {.label = "_Templates"}),
            action("show_preferences", static_cast<void (U::*)()>(&U::show_preferences),
                   {.label = "Pr_eferences", .accelerator = "<Primary>comma"}),
            action("show_search", static_cast<void (U::*)()>(&U::show_search),
                   {.label = "_Search...", .accelerator = "<shift><Primary>F", .verb_icon = "edit-find-symbolic"}),
            action("show_search_section", static_cast<void (U::*)()>(&U::show_search_section),
                   {.label = "Search this section"}),
            action("show_search_backlinks", static_cast<void (U::*)()>(&U::show_search_backlinks),
                   {.label = "Search _Backlinks..."}),
            action("show_recent_changes", &U::show_recent_changes, {.label = "Recent Changes..."}),
            action("open_attachments_folder", &U::open_attachments_folder,
                   {.label = "Open Attachments _Folder", .icon = "folder", .menuhints = "tools"}),
            action("open_notebook_folder", &U::open_notebook_folder, {.label = "Open _Notebook Folder"}),
            action("open_document_root", &U::open_document_root, {.label = "Open _Document Root"}),
            action("edit_page_source", static_cast<void (U::*)()>(&U::edit_page_source),
                   {.label = "Edit _Source", .menuhints = "tools:edit"}),
            action("show_server_gui", &U::show_server_gui, {.label = "Start _Web Server"}),
            action("show_debug_log", &U::show_debug_log, {.label = "View Debug Log", .menuhints = "tools"}),
            action("show_help", static_cast<void (U::*)()>(&U::show_help), {.label = "_Contents", .accelerator = "F1"}),
            action("show_help_faq", &U::show_help_faq, {.label = "_FAQ"}),
            action("show_help_keys", &U::show_help_keys, {.label = "_Keybindings"}),
            action("show_help_bugs", &U::show_help_bugs, {.label = "_Bugs"}),
            action("show_about", &U::show_about, {.label = "_About"}),
        });
    return table;
}

// Called by the constructor once the members are set. An action whose dialog hook is empty is
// greyed out here, and the command itself tests the hook again.
void UIActions::init_commands() {
    const DialogHooks& hooks = dialog_hooks();
    // The names must match the action table. The three search commands share one hook because the
    // section and backlink searches both end in show_search().
    const std::pair<const char*, bool> available[] = {
        {"show_open_notebook", bool(hooks.open_notebook)},
        {"save_copy", bool(hooks.save_copy)},
        {"show_export", bool(hooks.export_pages)},
        {"show_search", bool(hooks.search)},
        {"show_search_section", bool(hooks.search)},
        {"show_search_backlinks", bool(hooks.search)},
        {"show_recent_changes", bool(hooks.recent_changes)},
        {"show_properties", bool(hooks.properties)},
        {"show_preferences", bool(hooks.preferences)},
        {"show_templateeditor", bool(hooks.templates)},
        {"show_server_gui", bool(hooks.server)},
        // Log lines on a terminal leave no file to show.
        {"show_debug_log", debug_log_file().has_value()},
    };
    for (const auto& [name, sensitive] : available) get_action(*this, name).set_sensitive(sensitive);

    // Until the first change the command stays available; its error then
    // explains a missing document root.
    connectto(notebook->properties(), "changed",
              [this] { get_action(*this, "open_document_root").set_sensitive(notebook->document_root() != nullptr); });
}

// ---- Context menus ---------------------------------------------------------------

// ---- New, import, copy, export, mail ---------------------------------------------

void UIActions::new_page() { NewPageDialog(widget, navigation, notebook, page).run(); }

// The same dialog as new_page(); the trailing true is what makes it ask for a page below the
// default page.
void UIActions::new_sub_page() { NewPageDialog(widget, navigation, notebook, page, true).run(); }

// Creates a page beside the default page by asking for a child of its parent. For "A:B:C" the
// parent "A:B" goes to the dialog with the sub-page flag, so the new page lands next to "C".
void UIActions::new_page_here() {
    std::optional<Path> parent = page ? page->parent() : std::nullopt;
    // For a top-level page such as "A" the parent is the root, so the plain dialog without a page
    // is used, as it is when there is no default page at all.
    if (!page || page->isroot() || !parent || parent->isroot())
        NewPageDialog(widget, navigation, notebook, std::nullopt).run();
    else
        NewPageDialog(widget, navigation, notebook, parent, true).run();
}

void UIActions::show_open_notebook() {
    // The hook is looked up at each call, since it can be replaced or emptied after the action was
    // made sensitive.
    if (dialog_hooks().open_notebook) dialog_hooks().open_notebook(*this);
}

void UIActions::import_page() { ImportPageDialog(widget, navigation, notebook, page).run(); }

// Commands that act on a page's content take it from the notebook: in a
// context menu the default page is only the clicked path.
static PagePtr default_page_of(UIActions& actions) {
    // Throws instead of returning null, so the callers use the page without a test of their own.
    if (!actions.page) throw std::invalid_argument("No page for this command");
    return actions.notebook->get_page(*actions.page);
}

void UIActions::save_copy() {
    // The page is fetched only when there is a hook to pass it to; with an empty hook a missing
    // default page raises nothing.
    if (dialog_hooks().save_copy) dialog_hooks().save_copy(*this, default_page_of(*this));
}

void UIActions::show_export() {
    // Cancelling the index update cancels the export too. The page goes on as it is, nullopt
    // included, so the hook has to cope with having none.
    if (!ensure_index_uptodate()) return;
    if (dialog_hooks().export_pages) dialog_hooks().export_pages(*this, page);
}

// Hands the page to the desktop's mail program as a mailto link, so nothing is sent from here.
void UIActions::email_page() {
    PagePtr target = default_page_of(*this);
    std::string text;
    // A page without a parse tree gives an empty body instead of an error. The dumper returns the
    // text in pieces, joined here without a separator.
    if (ParseTreePtr tree = target->get_parsetree()) text = join(get_dumper("plain")->dump(*tree), "");
    // Both values are encoded because "&" separates the fields of the link: unencoded, a page
    // named "Q&A" would end the subject after "Q".
    const std::string url = format("mailto:?subject=%s&body=%s", url_encode(target->name(), URL_ENCODE_DATA),
                                   url_encode(text, URL_ENCODE_DATA));
    open_url(widget, url);
}

// ---- Move and delete -------------------------------------------------------------

void UIActions::move_page() { move_page(std::nullopt); }

// An explicit path, as for a clicked page, wins over the default page.
void UIActions::move_page(const std::optional<Path>& path) {
    std::optional<Path> target = path ? path : page;
    // Checked before the index, so a missing page is reported without a long update first.
    if (!target) throw std::invalid_argument("No page to move");
    // The dialog opens only on a current index; a cancelled update ends the command with nothing
    // moved.
    if (!ensure_index_uptodate()) return;
    MovePageDialog(widget, notebook, *target).run();
}

void UIActions::delete_page() { delete_page(std::nullopt); }

// Tries the trash first and offers permanent deletion only when that fails, unless the notebook
// has turned the trash off. As in move_page(), the target is settled before the index update.
void UIActions::delete_page(const std::optional<Path>& path) {
    std::optional<Path> target = path ? path : page;
    if (!target) throw std::invalid_argument("No page to delete");
    if (!ensure_index_uptodate()) return;

    // A notebook without this property gets false and so uses the trash.
    const Value disable_trash = notebook->properties().get("disable_trash", Value(false));
    // The type is tested before the value is read; a property that is not a boolean counts as not
    // set, which again means the trash.
    if (disable_trash.is_bool() && disable_trash.as_bool()) {
        DeletePageDialog(widget, notebook, *target).run();
        return;
    }
    // The dialog returns a failure as a value. An empty result ends the command, so the question
    // below is asked only after a failed attempt.
    std::any failure = TrashPageDialog(widget, notebook, *target).run();
    if (!failure.has_value()) return;
    // Permanent deletion needs this extra consent, and then goes through the same dialog as when
    // the trash is disabled.
    if (QuestionDialog(widget, tr("Trash failed, do you want to permanently delete instead ?"), {}, tr("Delete Page"))
            .run())
        DeletePageDialog(widget, notebook, *target).run();
}

// ---- Dialogs of other modules ----------------------------------------------------

void UIActions::show_properties() {
    // The index is looked at only after the hook returns, as the changes are made in it. The
    // result of the update is dropped: commands that need a current index ask
    // ensure_index_uptodate() themselves.
    if (dialog_hooks().properties) dialog_hooks().properties(*this);
    // New properties may change what the index holds.
    if (!notebook->index()->is_uptodate()) check_and_update_index(true);
}

void UIActions::show_preferences() { show_preferences(std::nullopt, std::nullopt); }

void UIActions::show_preferences(const std::optional<std::string>& tab, const std::optional<std::string>& plugin) {
    // The tab and plugin to start at are passed on untouched; from the menu both are nullopt.
    if (dialog_hooks().preferences) dialog_hooks().preferences(*this, tab, plugin);
    // Enabling a plugin may add index tables to fill.
    if (!notebook->index()->is_uptodate()) check_and_update_index(true);
}

void UIActions::show_templateeditor() {
    if (dialog_hooks().templates) dialog_hooks().templates(*this);
}

void UIActions::show_recent_changes() {
    if (dialog_hooks().recent_changes) dialog_hooks().recent_changes(*this);
}

void UIActions::show_server_gui() {
    if (dialog_hooks().server) dialog_hooks().server(*this);
}

void UIActions::show_search() { show_search(std::nullopt, false); }

// Decides the search text in order: the query given, then the text selected in the window's page
// view, then none.
void UIActions::show_search(const std::optional<std::string>& query, bool focus_results) {
    // Only nullopt falls back to the selection; an empty string counts as a query and is kept.
    // Without a notebook window around the widget the text stays as it is.
    std::optional<std::string> text = query;
    if (!text)
        if (auto* window = dynamic_cast<WindowBaseMixin*>(get_window(widget)); window && window->pageview())
            text = window->pageview()->get_selection();
    if (dialog_hooks().search) dialog_hooks().search(*this, text, focus_results);
}

void UIActions::show_search_section() { show_search_section(std::nullopt); }

// Searches below one page by presetting a query.
void UIActions::show_search_section(const std::optional<Path>& path) {
    std::optional<Path> target = path ? path : page;
    if (!target) throw std::invalid_argument("No page to search in");
    // For page "A:B" the query is Section: "A:B" with a blank at the end, which keeps a term typed
    // after it apart. Since a query is given, the selection is not used.
    show_search(format("Section: \"%s\" ", target->name()));
}

void UIActions::show_search_backlinks() { show_search_backlinks(std::nullopt); }

// The target is chosen as in show_search_section(), by the given path first and the default page
// second.
void UIActions::show_search_backlinks(const std::optional<Path>& path) {
    std::optional<Path> target = path ? path : page;
    if (!target) throw std::invalid_argument("No page to search links to");
    // Unlike the section search this asks for the focus on the results.
    show_search(format("LinksTo: \"%s\" ", target->name()), true);
}

// ---- Clipboard, folders, source ------------------------------------------------

void UIActions::copy_location() {
    // Uses the path alone; the page itself is not fetched from the notebook.
    if (!page) throw std::invalid_argument("No page to copy a link to");
    Clipboard().set_pagelink(notebook, *page);
}

void UIActions::open_attachments_folder() {
    if (!page) throw std::invalid_argument("No page to open the attachments folder of");
    auto folder = notebook->get_attachments_dir(*page);
    // A null folder is the only error raised here; whether the folder exists on disk is left to
    // the call below.
    if (!folder) throw Error(tr("This page does not have an attachments folder"));
    open_folder_prompt_create(widget, *folder);
}

void UIActions::open_notebook_folder() {
    // The notebook folder is expected to exist, so a missing one is an error rather than an
    // occasion to create it, unlike the attachments folder and the document root.
    if (!notebook->folder()->exists()) throw FileNotFoundError(notebook->folder()->path());
    open_folder(widget, *notebook->folder());
}

void UIActions::open_document_root() {
    const auto& root = notebook->document_root();
    // Can be reached from the menu, because the action is first updated when the notebook's
    // properties change.
    if (!root) throw Error(tr("No document root defined for this notebook"));
    open_folder_prompt_create(widget, *root);
}

// A null page stands for the default page, which is then fetched from the notebook.
void UIActions::edit_page_source() { edit_page_source(nullptr); }

void UIActions::edit_page_source(const PagePtr& target) {
    PagePtr edited = target ? target : default_page_of(*this);
    // A page that was never written has no file; this reports it before an editor is started.
    if (!edited->source_file()->exists()) throw FileNotFoundError(edited->source_file()->path());
    edit_file(widget, *edited->source_file(), true);
    // Has to come after edit_file(): the editor changes the file without the page's knowledge, and
    // this is where the page looks for the change.
    edited->check_source_changed();
}

// The missing file is the same condition that greys out the action in init_commands(); the error
// serves callers that do not come through the menu.
void UIActions::show_debug_log() {
    const auto& path = debug_log_file();
    if (!path) throw Error("No log file: log lines go to the terminal");
    open_file(widget, FilePath(*path), std::string("text/plain"));
}

// ---- Help -------------------------------------------------------------------------

void UIActions::show_help() { show_help(std::nullopt); }

// Without a page the link stays as constructed and is passed on so, which is the "_Contents"
// entry.
void UIActions::show_help(const std::optional<std::string>& help_page) {
    PageLink link;
    if (help_page) link = *help_page;
    // A UIActions may be made without navigation. Help then only logs a warning, whereas
    // open_new_window() throws in the same situation.
    if (navigation)
        navigation->open_manual(link);
    else
        commands_log.warning("No window to open the manual in");
}

void UIActions::show_help_faq() { show_help(std::string("FAQ")); }

// The colon separates the parts of a page name, so this is "Key Bindings" below "Help"; the name
// must match the page in the manual.
void UIActions::show_help_keys() { show_help(std::string("Help:Key Bindings")); }

void UIActions::show_help_bugs() { show_help(std::string("Bugs")); }

// The dialog lives on the stack, and run() holds this function until it is closed.
void UIActions::show_about() {
    MyAboutDialog about(widget);
    about.run();
}

}  // namespace quenzo::gui
