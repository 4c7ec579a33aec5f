#include "main/commands/gui.h"

namespace quenzo {

const std::vector<std::string>& GuiCommand::arguments() const {
    static const std::vector<std::string> names{"[NOTEBOOK]", "[PAGE_LINK]"};
    return names;
}

const std::vector<OptionSpec>& GuiCommand::options() const {
    static const std::vector<OptionSpec> table{
        {"list", '\0', "show the list with notebooks instead of\nopening the default notebook"},
        {"geometry=", '\0', "window size and position as WxH+X+Y"},
        {"fullscreen", '\0', "start in fullscreen mode"},
    };
    return table;
}

int GuiCommand::run() { fail_not_available(); }

}  // namespace quenzo
