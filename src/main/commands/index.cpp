#include "main/commands/index.h"

#include "base/log.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"

namespace quenzo {

namespace {
const Logger index_log("quenzo.main");
}  // namespace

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

int IndexCommand::run() {
    // Progress of the index shows whatever log level was chosen.
    IndexLogger::set_verbose(true);
    auto [notebook, link] = build_notebook(false);
    if (!notebook->index()) throw Error("This notebook has no index");
    Index& index = *notebook->index();
    index.run_unattended();
    if (has_option("flush")) {
        index.flush();
        index.update();
    } else {
        index_log.info("Checking notebook index");
        index.check_and_update();
    }
    // An index that could not be made in its file was made in memory, and
    // is lost with this process.
    if (const auto& failure = index.write_failure()) throw Error(failure->msg(), failure->description());
    index_log.info("Index up to date!");
    return 0;
}

}  // namespace quenzo
