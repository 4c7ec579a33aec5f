/*
 * The list is built once, on the first call, from a copy of the common options plus two more, and
 * later calls share it.
 */
#include "main/gtk_command.h"

namespace quenzo {

const std::vector<OptionSpec>& GtkCommand::default_options() const {
    static const std::vector<OptionSpec> defaults = [] {
        std::vector<OptionSpec> all = common_options();
        all.push_back({"non-unique", '\0', "start a new process, do not connect to an existing process"});
        all.push_back({"standalone", '\0', "start a new process per notebook, implies --non-unique"});
        return all;
    }();
    return defaults;
}

}  // namespace quenzo
