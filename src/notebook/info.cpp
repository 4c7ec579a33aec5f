#include "notebook/info.h"

#include "base/regex.h"

namespace quenzo {

std::string create_valid_interwiki_key(std::string_view name) {
    static const Regex not_allowed(R"([^\w+\-.])");
    std::string key = not_allowed.replace(name, "_");
    if (!key.empty() && (key.front() == '-' || key.front() == '.')) key.front() = '_';
    return key;
}

}  // namespace quenzo
