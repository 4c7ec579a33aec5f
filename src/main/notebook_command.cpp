#include "main/notebook_command.h"

#include "base/strings.h"
#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"

namespace quenzo {

namespace {

bool names_page_argument(const std::string& name) {
    return name == "PAGE" || name == "[PAGE]" || name == "PAGE_LINK" || name == "[PAGE_LINK]";
}

// A location holding a path separator is a path (relative to the working
// folder) or a URI; anything else names a known notebook, or failing that a
// folder in the working folder.
std::optional<std::string> resolve_location(const std::string& text, const std::string& pwd) {
    if (text.find("://") != std::string::npos) return text;
    const FilePath path = FilePath(pwd).get_abspath(text);
    if (text.find('/') != std::string::npos || text.find('\\') != std::string::npos) return path.path();
    if (LocalFolder(path).exists() || LocalFile(path).exists()) return path.path();
    return text;  // build_notebook asks the list of known notebooks
}

}  // namespace

std::pair<std::optional<std::string>, std::optional<HRef>> NotebookCommand::get_notebook_argument() const {
    const auto values = get_arguments();
    const auto& names = arguments();
    if (values.empty() || !values[0]) {
        if (!names.empty() && names[0] == "NOTEBOOK") throw NotebookLookupError("Please specify a notebook");
        return {std::nullopt, std::nullopt};
    }
    auto location = resolve_location(*values[0], pwd());
    if (!location) throw NotebookLookupError(format("Could not find notebook: %s", *values[0]));
    std::optional<HRef> link;
    if (names.size() > 1 && names_page_argument(names[1]) && values.size() > 1 && values[1] && *values[1] != ":")
        link = HRef::new_from_wiki_link(*values[1]);
    return {location, link};
}

std::pair<std::shared_ptr<Notebook>, std::optional<HRef>> NotebookCommand::build_notebook(bool ensure_uptodate) const {
    auto [location, link] = get_notebook_argument();
    if (!location) throw NotebookLookupError("Please specify a notebook");
    install_index_opener();
    std::pair<std::shared_ptr<Notebook>, std::optional<HRef>> opened;
    const bool is_name = location->find('/') == std::string::npos && location->find('\\') == std::string::npos;
    try {
        opened = quenzo::build_notebook(*location);
    } catch (const FileNotFoundError&) {
        if (is_name) throw NotebookLookupError(format("Could not find notebook: %s", *location));
        throw;
    } catch (const std::invalid_argument&) {
        // A name that no known notebook has is no path either.
        if (is_name) throw NotebookLookupError(format("Could not find notebook: %s", *location));
        throw;
    }
    auto& [notebook, location_link] = opened;
    if (ensure_uptodate && notebook->index()) notebook->index()->check_and_update();
    return {notebook, link ? link : location_link};
}

}  // namespace quenzo
