/*
 * Finds page formats by name in one mutex-guarded map for the whole process. A lookup returns the
 * entry for the name, else wraps the native format in an adapter and keeps it until
 * register_page_format replaces it. The lock covers the map only, so parsing and dumping in
 * different threads do not wait for each other here.
 */
#include "notebook/page_format.h"

#include <map>
#include <mutex>
#include <stdexcept>

#include "base/strings.h"
#include "formats/registry.h"
#include "formats/wiki.h"

namespace quenzo {

namespace {

// A native format of the format registry. Each call makes its own parser
// or dumper, so one object serves every thread.
class NativePageFormat : public PageFormat {
public:
    explicit NativePageFormat(const Format& format) : format_(format) {}

    std::string id() const override { return format_.id; }

    ParseTree parse_file(std::string_view text) const override { return get_parser(format_.id)->parse(text, true); }
    ParseTree parse(std::string_view text) const override { return get_parser(format_.id)->parse(text, false); }
    std::optional<std::string> text_without_parse(std::string_view text, Regex::Utf8 utf8) const override {
        // Compares addresses, not ids, so it relies on get_format returning the same object for a
        // name each time.
        if (&format_ != &get_format("quenzo-wiki")) return std::nullopt;
        return formats::wiki::simple_page_text(text, utf8);
    }

    std::vector<std::string> dump_file(const ParseTree& tree) const override {
        return get_dumper(format_.id, DumperOptions{})->dump_page_file(tree);
    }

    std::vector<std::string> dump(const ParseTree& tree, std::shared_ptr<BaseLinker> linker) const override {
        return get_dumper(format_.id, DumperOptions{std::move(linker), {}})->dump(tree);
    }

private:
    // Held by reference: the registry's Format must outlive this adapter, which callers may keep
    // for long.
    const Format& format_;
};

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
    if (auto found = reg.formats.find(id); found != reg.formats.end()) return found->second;
    const Format& format = get_format(id);
    if (!format.info.native) throw std::invalid_argument(quenzo::format("Not a page format: %s", id));
    auto page_format = std::make_shared<NativePageFormat>(format);
    // Stored under the name asked for, so two names of one format get separate adapters: compare
    // id(), not pointers. A throw above leaves nothing cached.
    reg.formats.emplace(std::string(id), page_format);
    return page_format;
}

void register_page_format(PageFormatPtr format, const std::vector<std::string>& aliases) {
    if (!format) throw std::invalid_argument("register_page_format needs a format");
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    // Pages already holding a replaced format keep it through their shared pointer; only later
    // lookups see the new one.
    reg.formats[format->id()] = format;
    for (const auto& alias : aliases) reg.formats[alias] = format;
}

}  // namespace quenzo
