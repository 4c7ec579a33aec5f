// INI configuration files: any text reads without failing, and what a
// dictionary writes reads back as the same sections, keys and values,
// without the private names (those beginning with "_").

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/strings.h"
#include "config/ini.h"
#include "fuzz_support.h"

namespace quenzo::fuzz {
namespace {

// Lines held in memory, as the file layer hands them over.
class MemorySource : public INIFileSource {
public:
    explicit MemorySource(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    std::vector<std::string> readlines() const override { return lines_; }
    void writelines(const std::vector<std::string>& lines) override { lines_ = lines; }
    std::string description() const override { return "<fuzz input>"; }

private:
    std::vector<std::string> lines_;
};

// The file layer's decoding: NUL characters dropped, any line end as "\n",
// lines keep their line end.
std::vector<std::string> file_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\0') continue;
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            c = '\n';
        }
        line += c;
        if (c == '\n') lines.push_back(std::move(line)), line.clear();
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

bool is_private(std::string_view name) { return !name.empty() && name.front() == '_'; }

const ConfigDict* find_section(const INIConfigFile& file, std::string_view name) {
    for (const auto& [section_name, section] : file.sections())
        if (section_name == name) return section.get();
    return nullptr;
}

void check_reads_back(const INIConfigFile& original, const INIConfigFile& reread) {
    std::string written = join(original.dump(), "");
    for (const auto& [name, section] : reread.sections()) {
        if (is_private(name)) property_failed("private section written", written, name);
        for (const auto& [key, value] : section->all_items())
            if (is_private(key)) property_failed("private key written", written, key);
    }
    for (const auto& [name, section] : original.sections()) {
        if (is_private(name)) continue;
        const ConfigDict* reread_section = find_section(reread, name);
        if (!reread_section) property_failed("section lost", written, name);
        for (const auto& [key, value] : section->all_items()) {
            if (is_private(key)) continue;
            const Value* found = reread_section->kept_input().find(key);
            if (!found) property_failed("key lost", written, name + " / " + key);
            check_equal("value read back", value.to_string(), found->to_string());
        }
    }
}

}  // namespace
}  // namespace quenzo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenzo;
    using namespace quenzo::fuzz;
    // The file layer refuses text that is not UTF-8 before a reader sees it.
    auto text = utf8_text(data, size);
    if (!text) return 0;
    LogCapture quiet;

    INIConfigFile original(std::make_shared<MemorySource>(file_lines(*text)));
    std::vector<std::string> written = original.dump();
    INIConfigFile reread(std::make_shared<MemorySource>(written));
    check_reads_back(original, reread);
    check_equal("second write", join(written, ""), join(reread.dump(), ""));

    // The same text handed over whole rather than as file lines.
    INIConfigFile parsed(std::make_shared<MemorySource>(std::vector<std::string>{}));
    parsed.parse(*text);
    return 0;
}
