#include "notebook/page_format.h"

#include <map>
#include <mutex>
#include <stdexcept>

#include "base/strings.h"

namespace quenzo {

namespace {

struct PageFormatRegistry {
    std::mutex mutex;
    std::map<std::string, PageFormatPtr, std::less<>> formats;
};

PageFormatRegistry& registry() {
    static PageFormatRegistry instance;
    return instance;
}

}  // namespace

PageFormatPtr get_page_format(std::string_view id) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.formats.find(id);
    if (found == reg.formats.end()) throw std::invalid_argument(format("Unknown page format: %s", id));
    return found->second;
}

void register_page_format(PageFormatPtr format, const std::vector<std::string>& aliases) {
    if (!format) throw std::invalid_argument("register_page_format needs a format");
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.formats[format->id()] = format;
    for (const auto& alias : aliases) reg.formats[alias] = format;
}

}  // namespace quenzo
