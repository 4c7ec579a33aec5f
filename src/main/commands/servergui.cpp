#include "main/commands/servergui.h"

namespace quenzo {

const std::vector<std::string>& ServerGuiCommand::arguments() const {
    static const std::vector<std::string> names{"[NOTEBOOK]"};
    return names;
}

const std::vector<OptionSpec>& ServerGuiCommand::options() const {
    static const std::vector<OptionSpec> table{
        {"port=", 'p', "port number to use (defaults to 8080)"},
        {"template=", 't', "name or path of the template to use"},
    };
    return table;
}

int ServerGuiCommand::run() { fail_not_available(); }

}  // namespace quenzo
