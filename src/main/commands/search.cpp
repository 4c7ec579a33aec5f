#include "main/commands/search.h"

namespace quenzo {

const std::vector<std::string>& SearchCommand::arguments() const {
    static const std::vector<std::string> names{"NOTEBOOK", "QUERY"};
    return names;
}

const std::vector<OptionSpec>& SearchCommand::options() const {
    static const std::vector<OptionSpec> table{
        {"scores", 's', "also print scores of search results"},
        {"whole-word", 'w', "match whole words only"},
        {"match-case", 'c', "match case sensitive"},
        {"sorted", '\0', "sort results"},
    };
    return table;
}

int SearchCommand::run() { fail_not_available(); }

}  // namespace quenzo
