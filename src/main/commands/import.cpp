#include "main/commands/import.h"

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

int ImportCommand::run() { fail_not_available(); }

}  // namespace quenzo
