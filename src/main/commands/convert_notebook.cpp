#include "main/commands/convert_notebook.h"

namespace quenzo {

const std::vector<std::string>& ConvertNotebookCommand::arguments() const {
    static const std::vector<std::string> names{"NOTEBOOK"};
    return names;
}

const std::vector<OptionSpec>& ConvertNotebookCommand::options() const {
    static const std::vector<OptionSpec> table{
        {"format=", '\0', "Target format: \"markdown\" or \"quenzo-wiki\""},
        {"extension=", '\0', "Target file extesion, optional"},
    };
    return table;
}

int ConvertNotebookCommand::run() { fail_not_available(); }

}  // namespace quenzo
