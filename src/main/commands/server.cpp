#include "main/commands/server.h"

namespace quenzo {

const std::vector<std::string>& ServerCommand::arguments() const {
    static const std::vector<std::string> names{"NOTEBOOK"};
    return names;
}

const std::vector<OptionSpec>& ServerCommand::options() const {
    static const std::vector<OptionSpec> table{
        {"port=", 'p', "port number to use (defaults to 8080)"},
        {"template=", 't', "name or path of the template to use"},
        {"private", '\0', "serve only to localhost"},
    };
    return table;
}

int ServerCommand::run() { fail_not_available(); }

}  // namespace quenzo
