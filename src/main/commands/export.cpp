#include "main/commands/export.h"

namespace quenzo {

const std::vector<std::string>& ExportCommand::arguments() const {
    static const std::vector<std::string> names{"NOTEBOOK", "[PAGE]"};
    return names;
}

const std::vector<OptionSpec>& ExportCommand::options() const {
    static const std::vector<OptionSpec> table{
        {"format=", '\0', "format to use (defaults to 'html')"},
        {"template=", '\0', "name or path of the template to use"},
        {"output=", 'o', "output folder, or output file name"},
        {"root-url=", '\0', "url to use for the document root"},
        {"index-page=", '\0', "index page name"},
        {"recursive", 'r', "when exporting a page, also export sub-pages"},
        {"singlefile", 's', "export all pages to a single output file"},
        {"overwrite", 'O', "overwrite existing file(s)"},
    };
    return table;
}

int ExportCommand::run() { fail_not_available(); }

}  // namespace quenzo
