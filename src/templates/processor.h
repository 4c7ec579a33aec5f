#pragma once
// Runs a parsed template (templates/parser.h) over a context: copies text,
// writes values, assigns, branches, loops and includes blocks and resource
// files. Failures are TemplateErrors (or what a called function threw); the
// output keeps what was appended before. A run is bounded in nesting, loop
// iterations, instructions and output size, so that any template ends.

#include <cstdint>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "templates/budget_pool.h"
#include "templates/context.h"
#include "templates/simpletree.h"

namespace quenzo {

// The value of "loop" inside a FOR body: "size", "max", "outer", "prev",
// "current", "next", "index", "count", "first", "last", "parity", "even"
// and "odd". Before the first item all but size, max and outer are null.
// It holds the loop's items (a list, or a range that makes them as they are
// read) and copies an item only when a template reads it.
class TemplateLoopState : public ValueObject {
public:
    // `items` is a list or a range (templates::list_size).
    TemplateLoopState(Value items, Value outer);

    std::size_t size() const { return size_; }
    // Item `i` (below size()): where it is in the list, or a range's
    // number made in `scratch`.
    const Value& item(std::size_t i, Value& scratch) const;
    // Moves to the item at `index`.
    void move_to(std::size_t index) { index_ = index; }

    std::optional<Value> property(std::string_view name) const override;
    std::string to_string() const override;

private:
    // A copy of the item at `i`, null outside the items.
    Value item_copy(std::size_t i) const;

    Value items_;
    std::size_t size_;
    Value outer_;
    std::optional<std::size_t> index_;
};

// What one run may use besides its nesting: a template from someone else
// must end within seconds and a few hundred MB, however its loops and
// includes multiply. The default suits a run over one page; a run over many
// pages, such as a single-file export, needs more in proportion.
struct TemplateBudget {
    std::size_t loop_iterations = 1'000'000;
    std::size_t instructions = 5'000'000;
    // Bytes of output, counting what holding each piece costs.
    std::size_t output_size = std::size_t(256) << 20;
    // Bytes of all the values the run builds, added up as they are built
    // (templates/valueops.h): a bound on its memory, and with the bounds
    // above on its time.
    std::size_t values_size = std::size_t(256) << 20;
    // Bytes that the functions it calls read and make, added up before
    // each call does its work: with the bounds above, a bound on its time
    // that holds within a single call.
    std::size_t work = std::size_t(1) << 30;
    // Shared with the runs beside it (one export's pages on several
    // threads): what they hold at once, and a stop for all of them.
    std::shared_ptr<TemplateBudgetPool> pool = nullptr;

    // This budget plus an allowance for a run over `pages` pages with
    // `text_size` bytes of page text in all: what a template legitimately
    // does per page (its attachments, headings and text) and no more.
    TemplateBudget for_pages(std::size_t pages, std::uint64_t text_size) const;
};

class TemplateProcessor {
public:
    // The parse result of a resource file at a relative path, or null when
    // there is no such file.
    using IncludedFileReader = std::function<SimpleTreeElementPtr(const std::string& path)>;

    // `parts` is a parse result: "MAIN" and the "BLOCK"s. Fails with
    // "Unknown tag: %s" or "Missing main part of template".
    explicit TemplateProcessor(const SimpleTreeElement& parts, IncludedFileReader reader = {},
                               TemplateBudget budget = {});

    void process(std::vector<std::string>& output, TemplateContextDict& context);

private:
    // Registers the blocks of a parse result; returns its "MAIN".
    SimpleTreeElementPtr register_parts(const SimpleTreeElement& parts);
    void run(const std::vector<SimpleTreeNode>& children, std::vector<std::string>& output,
             TemplateContextDict& context);
    // One instruction; `i` moves past the branches an IF or ELIF skips.
    void run_element(const SimpleTreeElement& element, const std::vector<SimpleTreeNode>& children, std::size_t& i,
                     std::vector<std::string>& output, TemplateContextDict& context);
    void run_for(const SimpleTreeElement& element, std::vector<std::string>& output, TemplateContextDict& context);
    void run_include(const SimpleTreeElement& element, std::vector<std::string>& output,
                     TemplateContextDict& context);
    void include_block(const std::string& name, std::vector<std::string>& output, TemplateContextDict& context);
    void include_file(const std::string& path, std::vector<std::string>& output, TemplateContextDict& context);
    // Adds a piece of output; fails past the bound on the output of a run.
    void append(std::vector<std::string>& output, std::string text);
    // Adds the text form of a value, held before it is made.
    void append_value(std::vector<std::string>& output, const Value& value);

    SimpleTreeElementPtr main_;
    std::map<std::string, SimpleTreeElementPtr, std::less<>> blocks_;
    IncludedFileReader reader_;
    TemplateBudget budget_;
    std::size_t include_depth_ = 0;
    // What this run has used of its bounds.
    std::size_t run_depth_ = 0;
    std::size_t iterations_ = 0;
    std::size_t instructions_ = 0;
    std::size_t output_size_ = 0;
};

}  // namespace quenzo
