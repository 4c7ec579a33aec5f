/*
 * Sorts the arguments into a notebook, a page and files, and then imports along one of two paths:
 * below a page as sub-pages, or a single file or folder by itself.
 */
#include "main/commands/import.h"

#include "base/strings.h"
#include "newfs/local.h"
#include "notebook/import_files.h"
#include "notebook/index/pages.h"
#include "notebook/notebook.h"

namespace quenzo {

const std::vector<std::string>& ImportCommand::arguments() const {
    static const std::vector<std::string> names{"NOTEBOOK", "PAGE", "FILES+"};
    return names;
}

const std::vector<OptionSpec>& ImportCommand::options() const {
    static const std::vector<OptionSpec> table{
        {"format=", '\0', "format to import from (defaults to 'wiki')"},
        {"assubpage", 's', "import as sub-pages of PATH"},
    };
    return table;
}

int ImportCommand::run() {
    const auto values = get_arguments();
    auto notebook = build_notebook().first;
    // The page as typed: a trailing ":" asks for sub-pages; ":" alone is
    // the top level.
    const std::string typed_page = strip(values[1].value_or(":"));
    std::optional<std::string> page;
    if (typed_page != ":") page = typed_page;

    std::vector<FSObjectPtr> files;
    // The first two values are the notebook and the page. A file that is not found throws here,
    // before the import of the others has begun.
    for (std::size_t i = 2; i < values.size(); ++i)
        if (values[i]) files.push_back(localFileOrFolder(*values[i], FilePath(pwd())));

    const std::string format = option_text("format").value_or("wiki");
    // "Foo:" asks for sub-pages by its last character, and so does ":" alone; two files do so
    // under any page name, as they can not both become one page.
    const bool assubpage = has_option("assubpage") || typed_page.ends_with(':') || files.size() > 1;
    if (assubpage) {
        import_files_from_user_input(files, *notebook, page, format);
        return 0;
    }

    if (page) {
        const Path target = notebook->pages()->lookup_from_user_input(*page);
        if (notebook->get_page(target)->exists())
            throw UsageError(quenzo::format("Page \"%s\" exists, to import as sub-page please use \"--assubpage\"",
                                            target.name()));
    }
    if (const Folder* folder = fs_cast<Folder>(*files.front())) {
        import_folder(*folder, *notebook, Path(), format);
    } else {
        import_file_from_user_input(*fs_cast<File>(*files.front()), *notebook, page, format);
    }
    return 0;
}

}  // namespace quenzo
