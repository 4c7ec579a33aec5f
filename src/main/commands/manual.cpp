#include "main/commands/manual.h"

#include <algorithm>

namespace quenzo {

const std::vector<std::string>& ManualCommand::arguments() const {
    static const std::vector<std::string> names{"[PAGE_LINK]"};
    return names;
}

const std::vector<OptionSpec>& ManualCommand::options() const {
    static const std::vector<OptionSpec> table = [this] {
        std::vector<OptionSpec> all = GuiCommand::options();
        std::erase_if(all, [](const OptionSpec& spec) { return spec.name() == "list"; });
        return all;
    }();
    return table;
}

int ManualCommand::run() { fail_not_available(); }

}  // namespace quenzo
