/*
 * Adapts the GUI command to the manual by changing its arguments, its options and the notebook it
 * names; run() is inherited.
 */
#include "main/commands/manual.h"

#include <algorithm>

#include "config/basedirs.h"

namespace quenzo {

const std::vector<std::string>& ManualCommand::arguments() const {
    static const std::vector<std::string> names{"[PAGE_LINK]"};
    return names;
}

const std::vector<OptionSpec>& ManualCommand::options() const {
    // Filled once, at the first call. The qualified GuiCommand::options() avoids a virtual call
    // back into this function.
    static const std::vector<OptionSpec> table = [this] {
        std::vector<OptionSpec> all = GuiCommand::options();
        std::erase_if(all, [](const OptionSpec& spec) { return spec.name() == "list"; });
        return all;
    }();
    return table;
}

std::pair<NotebookInfoPtr, std::optional<HRef>> ManualCommand::notebook_argument() const {
    const auto values = get_arguments();
    const LocalFolderPtr manual = data_dir("manual");
    if (!manual)
        throw ManualNotFoundError(
            "The user manual is not installed: none of the data folders has a \"manual\" folder");
    std::optional<HRef> link;
    // A ":" alone counts as no page, so the link stays absent.
    if (values[0] && *values[0] != ":") link = HRef::new_from_wiki_link(*values[0]);
    return {std::make_shared<NotebookInfo>(manual->path()), link};
}

}  // namespace quenzo
