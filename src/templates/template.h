#pragma once
// Template: one parsed template file, run over a context of values any
// number of times. A run never throws: a failure ends it, is logged and is
// recorded in the returned TemplateRun, and the output keeps what was
// written before.

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "templates/context.h"
#include "templates/simpletree.h"

namespace quenzo {

// The outcome of one run of a template.
class TemplateRun {
public:
    TemplateRun() = default;
    explicit TemplateRun(std::exception_ptr failure, std::string message)
        : failure_(std::move(failure)), message_(std::move(message)) {}

    bool ok() const { return !failure_; }
    explicit operator bool() const { return ok(); }
    // The failure that ended the run; null when it ran to its end.
    const std::exception_ptr& failure() const { return failure_; }
    // Its message, for reports; "" when the run succeeded.
    const std::string& error() const { return message_; }
    // Throws the failure again, so a caller can report it like any other.
    void rethrow_if_failed() const;

private:
    std::exception_ptr failure_;
    std::string message_;
};

class Template {
public:
    using Output = std::vector<std::string>;
    // Handlers of the "process" event: they see the output and the run's
    // context before (connect) or after (connect_after) the template runs.
    using ProcessHandler = std::function<void(Output& output, TemplateContextDict& context)>;

    // Reads and parses the file; a TemplateSyntaxError names the file.
    explicit Template(const std::filesystem::path& file);
    // A template from text, without file and resources.
    static std::shared_ptr<Template> from_text(std::string_view text);

    Template(const Template&) = delete;
    Template& operator=(const Template&) = delete;

    // Empty for a template made from text.
    const std::filesystem::path& filename() const { return filename_; }
    const SimpleTreeElementPtr& parts() const { return parts_; }
    // The folder beside the file named as the file without its extension,
    // when it exists.
    const std::optional<std::filesystem::path>& resources_dir() const { return resources_dir_; }

    // The parse result of a file in the resources folder by relative path,
    // parsed on first use and kept; null when there is no such file. Paths
    // that leave the resources folder fail.
    SimpleTreeElementPtr parse_included_file(const std::string& path);

    // Handler ids serve disconnect().
    std::size_t connect_process(ProcessHandler handler);
    std::size_t connect_process_after(ProcessHandler handler);
    void disconnect(std::size_t id);

    // Runs the template with a copy of `context` plus the built-in
    // functions (which replace caller values of the same names).
    TemplateRun process(Output& output, const ValueMap& context);

    std::string to_string() const;

private:
    Template(std::filesystem::path file, std::string_view text);
    // The default handler of "process": runs the template once.
    void do_process(Output& output, TemplateContextDict& context);

    struct Handler {
        std::size_t id;
        bool after;
        ProcessHandler fn;
    };

    std::filesystem::path filename_;
    SimpleTreeElementPtr parts_;
    std::optional<std::filesystem::path> resources_dir_;
    std::map<std::string, SimpleTreeElementPtr> included_files_;
    std::vector<Handler> handlers_;
    std::size_t next_handler_id_ = 1;
};

}  // namespace quenzo
