/*
 * Works out which notebook a command line means and opens it, with its index brought up to date on
 * request. NotebookCommand::build_notebook() takes the notebook from the arguments, else the
 * default or only known one, and fails if neither exists. The free functions at the end let a
 * command read from an index it cannot write, and give memory back after an update.
 */
#include "main/notebook_command.h"

#include <malloc.h>
#include <sqlite3.h>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"

namespace quenzo {

namespace {

const Logger notebook_command_log("quenzo.main");

bool names_page_argument(const std::string& name) {
    return name == "PAGE" || name == "[PAGE]" || name == "PAGE_LINK" || name == "[PAGE_LINK]";
}

// The notebook a command-line text names. Beyond the known notebooks, a
// bare name of a folder or page file in the working folder ("." included)
// opens that, as people type it in a shell.
NotebookInfoPtr notebook_from_argument(const std::string& text, const FilePath& pwd) {
    if (NotebookInfoPtr notebook = resolve_notebook(text, pwd)) return notebook;
    const FilePath in_pwd = pwd.get_abspath(text);
    if (LocalFolder(in_pwd).exists() || LocalFile(in_pwd).exists()) return std::make_shared<NotebookInfo>(in_pwd.path());
    return nullptr;
}

}  // namespace

std::pair<NotebookInfoPtr, std::optional<HRef>> NotebookCommand::get_notebook_argument() const {
    const auto values = get_arguments();
    const auto& names = arguments();
    if (values.empty() || !values[0]) {
        // Only a first argument declared as exactly "NOTEBOOK" is required. For any other
        // declaration the result is a null notebook, which the caller has to check for.
        if (!names.empty() && names[0] == "NOTEBOOK") throw NotebookLookupError("Please specify a notebook");
        return {nullptr, std::nullopt};
    }
    NotebookInfoPtr notebook = notebook_from_argument(*values[0], FilePath(pwd()));
    if (!notebook) throw NotebookLookupError(format("Could not find notebook: %s", *values[0]));
    std::optional<HRef> link;
    // The second word is read as a page only if the command declares it so; ":" alone gives no
    // link.
    if (names.size() > 1 && names_page_argument(names[1]) && values.size() > 1 && values[1] && *values[1] != ":")
        link = HRef::new_from_wiki_link(*values[1]);
    return {notebook, link};
}

NotebookInfoPtr NotebookCommand::get_default_or_only_notebook() const {
    const NotebookInfoList list = get_notebook_list();
    NotebookInfoPtr chosen = list.default_notebook();
    // A single known notebook is an unambiguous choice; with two or more and no default, nothing
    // is chosen.
    if (!chosen && list.size() == 1) chosen = list[0];
    if (!chosen) return nullptr;
    return resolve_notebook(chosen->uri, FilePath(pwd()));
}

std::pair<std::shared_ptr<Notebook>, std::optional<HRef>> NotebookCommand::build_notebook(bool ensure_uptodate) const {
    auto [notebook_info, link] = get_notebook_argument();
    if (!notebook_info) notebook_info = get_default_or_only_notebook();
    if (!notebook_info) throw NotebookLookupError("Please specify a notebook");
    // Has to come before the notebook is built and its index used below.
    install_index_opener();
    // The qualified name calls the free function; the plain one would find this method.
    auto [notebook, location_link] = quenzo::build_notebook(*notebook_info);
    if (ensure_uptodate && notebook->index()) update_index_to_read([&index = *notebook->index()] { index.check_and_update(); });
    // A page given as its own argument wins over a location that came with the notebook.
    return {notebook, link ? link : location_link};
}

void update_index_to_read(const std::function<void()>& update) {
    try {
        update();
    } catch (...) {
        // Only an index that cannot be written is tolerated; every other failure goes on to the
        // caller.
        if (!is_unwritable_index(std::current_exception())) throw;
        notebook_command_log.warning("%s. %s", get_error_msg(std::current_exception()).message,
                                     tr("Working from what it holds, which may miss the latest changes."));
    }
}

void release_update_memory(Notebook& notebook) {
    constexpr int READING_CACHE_KIB = 2048;
    if (const auto& index = notebook.index()) {
        sqlite::Database& db = index->db();
        // SQLite reads a negative cache size as KiB, so -2048 limits the cache to 2 MiB; a
        // positive number would count pages.
        db.execute(format("PRAGMA cache_size=-%i", READING_CACHE_KIB));
        sqlite3_db_release_memory(db.handle());
    }
    // Comes last, so that the memory SQLite has just freed can go back to the system too.
    malloc_trim(0);
}

}  // namespace quenzo
