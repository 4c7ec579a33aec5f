#include "templates/template.h"

#include <glib.h>

#include <utility>

#include "base/glib_ptr.h"
#include "base/log.h"
#include "base/strings.h"
#include "templates/errors.h"
#include "templates/functions.h"
#include "templates/parser.h"
#include "templates/processor.h"

namespace quenzo {

namespace {

Logger log("quenzo.templates");

// Template text as UTF-8 with "\n" line ends, without byte-order mark and
// NUL characters.
std::string read_template_text(const std::filesystem::path& file) {
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(file.c_str(), &contents, &length, &error)) {
        GErrorPtr owner(error);
        throw TemplateError(format("No such file or folder: %s", file.string()));
    }
    GCharPtr owner(contents);
    std::string text(contents, length);
    std::erase(text, '\0');
    if (!utf8_valid(text)) throw TemplateError(format("Could not read: %s", file.string()));
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            c = '\n';
        }
        out += c;
    }
    return out;
}

SimpleTreeElementPtr parse_template_file(const std::filesystem::path& file) {
    std::string text = read_template_text(file);
    try {
        return TemplateParser().parse(text);
    } catch (const TemplateSyntaxError& e) {
        throw e.with_file(file.string());
    }
}

// A relative path inside the resources folder, with either kind of slash;
// nullopt for paths that would leave it.
std::optional<std::filesystem::path> resource_path(const std::string& path) {
    std::filesystem::path relative;
    for (const auto& part : split(replace_all(path, "\\", "/"), "/")) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        relative /= part;
    }
    if (relative.empty() || path.front() == '/' || path.front() == '\\') return std::nullopt;
    return relative;
}

}  // namespace

void TemplateRun::rethrow_if_failed() const {
    if (failure_) std::rethrow_exception(failure_);
}

Template::Template(const std::filesystem::path& file) : filename_(file), parts_(parse_template_file(file)) {
    if (file.has_extension()) {
        auto dir = file.parent_path() / file.stem();
        std::error_code ec;
        if (std::filesystem::is_directory(dir, ec)) resources_dir_ = dir;
    }
}

Template::Template(std::filesystem::path file, std::string_view text)
    : filename_(std::move(file)), parts_(TemplateParser().parse(text)) {}

std::shared_ptr<Template> Template::from_text(std::string_view text) {
    return std::shared_ptr<Template>(new Template({}, text));
}

SimpleTreeElementPtr Template::parse_included_file(const std::string& path) {
    if (!resources_dir_) return nullptr;
    if (auto it = included_files_.find(path); it != included_files_.end()) return it->second;
    auto relative = resource_path(path);
    if (!relative) throw TemplateError(format("Invalid path for template resources: %s", path));
    auto file = *resources_dir_ / *relative;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
    auto parts = parse_template_file(file);
    included_files_[path] = parts;
    return parts;
}

const SignalTable& Template::class_signal_table() {
    static const SignalTable table(
        "Template",
        {SignalSpec::of<Template::Output, TemplateContextDict>("process", SIGNAL_RUN_LAST)
             .with_default(&Template::do_process)},
        {&SignalEmitter::class_signal_table()});
    return table;
}

std::string Template::to_string() const {
    return format("<Template: %s>", filename_.empty() ? std::string("<text>") : filename_.string());
}

TemplateRun Template::process(Output& output, const ValueMap& context) {
    ValueMap values = context;
    for (const auto& [name, fn] : template_functions()) values.set(name, fn);
    auto run_context = TemplateContextDict::create(std::move(values));

    TemplateRun result;
    TemplateRun* outer_run = std::exchange(current_run_, &result);
    emit("process", output, *run_context);
    current_run_ = outer_run;
    return result;
}

void Template::do_process(Output& output, TemplateContextDict& context) {
    TemplateProcessor::IncludedFileReader reader;
    if (resources_dir_) reader = [this](const std::string& path) { return parse_included_file(path); };
    try {
        TemplateProcessor(*parts_, reader).process(output, context);
    } catch (const std::exception& e) {
        // Logged as the signal would log it, but kept for the caller.
        std::string message = e.what();
        log.error("Exception in signal handler for %s on %s\n%s", "process", to_string(), message);
        if (current_run_) *current_run_ = TemplateRun(std::current_exception(), message);
    }
}

}  // namespace quenzo
