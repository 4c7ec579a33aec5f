/*
 * Parses template files into element trees and runs them through the "process" signal. process()
 * adds the built-in functions to a copy of the caller's values, points the object at a fresh
 * result and budget, and emits the signal. do_process() picks both up, runs the processor and
 * writes a failure into that result. Since a run keeps this state and the parsed include files in
 * the object, two runs must not overlap on different threads.
 */
#include "templates/template.h"

#include <utility>

#include "base/log.h"
#include "base/strings.h"
#include "parse/ruleparser.h"
#include "templates/errors.h"
#include "templates/functions.h"
#include "templates/parser.h"
#include "templates/processor.h"

namespace quenzo {

namespace {

Logger template_log("quenzo.templates");

// The parser gets only the text, so its errors get the path here. The read stands outside the try:
// its failures pass through unchanged.
SimpleTreeElementPtr parse_template_file(const File& file) {
    std::string text = file.read();
    try {
        return TemplateParser().parse(text);
    } catch (const ParserError& e) {
        throw e.with_file(file.path());
    }
}

// The names of a relative path inside the resources folder, with either
// kind of slash; nullopt for paths that would leave it.
std::optional<std::vector<std::string>> resource_path(const std::string& path) {
    std::vector<std::string> names;
    for (auto& part : split(replace_all(path, "\\", "/"), "/")) {
        // Doubled slashes and "." change nothing: "a//./b" gives the names a and b.
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        names.push_back(std::move(part));
    }
    // An absolute path shows only in the original text, as the loop dropped its empty first part.
    // Testing names first keeps front() off an empty path.
    if (names.empty() || path.front() == '/' || path.front() == '\\') return std::nullopt;
    return names;
}

}  // namespace

void TemplateRun::rethrow_if_failed() const {
    if (failure_) std::rethrow_exception(failure_);
}

// parts_ is parsed from file_, as the parameter has been moved from; file_ must therefore stay
// declared before parts_.
Template::Template(FilePtr file) : file_(std::move(file)), parts_(parse_template_file(*file_)) {
    std::string name = file_->basename();
    auto dot = name.rfind('.');
    // "page.tmpl" looks for a folder "page", "a.b.tmpl" for "a.b". A name whose only dot comes
    // first has no stem and gets no folder.
    if (dot != std::string::npos && dot > 0) {
        auto folder = file_->parent() ? file_->parent()->folder(name.substr(0, dot)) : nullptr;
        if (folder && folder->exists()) resources_dir_ = folder;
    }
}

Template::Template(std::string_view text) : parts_(TemplateParser().parse(text)) {}

Template::Template(FilePtr file, SimpleTreeElementPtr parts, FolderPtr resources_dir)
    : file_(std::move(file)), parts_(std::move(parts)), resources_dir_(std::move(resources_dir)) {}

std::shared_ptr<Template> Template::copy_for_worker() const {
    // The parts are only read while a template runs; the files it
    // includes are parsed again by the copy, which keeps its own.
    return std::shared_ptr<Template>(new Template(file_, parts_, resources_dir_));
}

std::shared_ptr<Template> Template::from_text(std::string_view text) {
    return std::shared_ptr<Template>(new Template(text));
}

SimpleTreeElementPtr Template::parse_included_file(const std::string& path) {
    if (!resources_dir_) return nullptr;
    // The key is the path as written, so "a/b" and "a//b" are parsed and kept separately. A file
    // that was not found is not remembered and is looked for again.
    if (auto it = included_files_.find(path); it != included_files_.end()) return it->second;
    auto relative = resource_path(path);
    if (!relative) throw TemplateError(format("Invalid path for template resources: %s", path));
    auto file = resources_dir_->file(*relative);
    if (!file->exists()) return nullptr;
    auto parts = parse_template_file(*file);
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
    return format("<Template: %s>", file_ ? file_->path() : std::string("<text>"));
}

TemplateRun Template::process(Output& output, const ValueMap& context, TemplateBudget budget) {
    ValueMap values = context;
    for (const auto& [name, fn] : template_functions()) values.set(name, fn);
    auto run_context = TemplateContextDict::create(std::move(values));

    TemplateRun result;
    // The outer values are put back after the emit, so a nested process() call on this template
    // has its own result and budget.
    TemplateRun* outer_run = std::exchange(current_run_, &result);
    TemplateBudget outer_budget = std::exchange(current_budget_, budget);
    emit("process", output, *run_context);
    current_run_ = outer_run;
    current_budget_ = outer_budget;
    return result;
}

void Template::do_process(Output& output, TemplateContextDict& context) {
    TemplateProcessor::IncludedFileReader reader;
    if (resources_dir_) reader = [this](const std::string& path) { return parse_included_file(path); };
    try {
        try {
            TemplateProcessor(*parts_, reader, current_budget_).process(output, context);
        } catch (const TemplateRunError& e) {
            if (!file_) throw;
            // This throw lands in the outer catch below, which then logs and records the error
            // with the path in it.
            throw e.with_file(file_->path());
        }
    } catch (const std::exception& e) {
        // Logged as the signal would log it, but kept for the caller.
        std::string message = e.what();
        template_log.error("Exception in signal handler for %s on %s\n%s", "process", to_string(), message);
        // The pointer is null when "process" is emitted without process(); the failure is then
        // only logged.
        if (current_run_) *current_run_ = TemplateRun(std::current_exception(), message);
    }
}

}  // namespace quenzo
