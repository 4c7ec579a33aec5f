#include "main/commands/index.h"

namespace quenzo {

const std::vector<std::string>& IndexCommand::arguments() const {
    static const std::vector<std::string> names{"NOTEBOOK"};
    return names;
}

const std::vector<OptionSpec>& IndexCommand::options() const {
    static const std::vector<OptionSpec> table{
        {"flush", 'f', "flush the index first and force re-building"},
    };
    return table;
}

int IndexCommand::run() { fail_not_available(); }

}  // namespace quenzo
