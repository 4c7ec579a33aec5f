#pragma once
// Template: one parsed template file, run over a context of values any
// number of times. A run never throws: a failure ends it, is logged and is
// recorded in the returned TemplateRun, and the output keeps what was
// written before.

#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "newfs/base.h"
#include "signals/signals.h"
#include "templates/context.h"
#include "templates/processor.h"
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

// Signal "process" (Output&, TemplateContextDict&): handlers connected with
// connect() run before the template and may add or change values in the
// run's context; the default handler runs the template; handlers connected
// with connect_after() run last.
class Template : public SignalEmitter {
    QUENZO_SIGNALS(Template)

public:
    using Output = std::vector<std::string>;

    // Reads and parses the file; a ParserError names the file.
    explicit Template(FilePtr file);
    // A template from text, without file and resources.
    static std::shared_ptr<Template> from_text(std::string_view text);

    // Null for a template made from text.
    const FilePtr& file() const { return file_; }
    const SimpleTreeElementPtr& parts() const { return parts_; }
    // The folder beside the file named as the file without its extension,
    // when it exists; else null.
    const FolderPtr& resources_dir() const { return resources_dir_; }

    // The parse result of a file in the resources folder by relative path,
    // parsed on first use and kept; null when there is no such file. Paths
    // that leave the resources folder fail.
    SimpleTreeElementPtr parse_included_file(const std::string& path);

    // Runs the template with a copy of `context` plus the built-in
    // functions (which replace caller values of the same names). One run
    // at a time: for runs on other threads, see copy_for_worker(). The
    // default handler's run stays within `budget`.
    TemplateRun process(Output& output, const ValueMap& context, TemplateBudget budget = {});

    // A template that shares this one's parsed parts, for one worker
    // thread's runs. Handlers connected to this one's "process" do not
    // come along: handler_count("process") tells whether there are any.
    std::shared_ptr<Template> copy_for_worker() const;

    std::string to_string() const;
    std::string emitter_description() const override { return to_string(); }

protected:
    // The default handler of "process": runs the template once and records
    // a failure for the running process() call.
    virtual void do_process(Output& output, TemplateContextDict& context);

private:
    explicit Template(std::string_view text);
    Template(FilePtr file, SimpleTreeElementPtr parts, FolderPtr resources_dir);

    FilePtr file_;
    SimpleTreeElementPtr parts_;
    FolderPtr resources_dir_;
    std::map<std::string, SimpleTreeElementPtr> included_files_;
    // The outcome of the process() call that is running.
    TemplateRun* current_run_ = nullptr;
    TemplateBudget current_budget_;
};

}  // namespace quenzo
