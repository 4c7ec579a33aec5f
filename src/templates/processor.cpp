/*
 * Executes a parsed template by walking lists of child nodes: run() copies text and gives each
 * element to run_element(), which evaluates expressions against the context and calls back into
 * run() for branch bodies, loops and includes. The constructor must register the parts first,
 * since process() starts from the main part and includes look up the block table. Counters of
 * instructions, iterations and output belong to the processor and are not reset, so they add up
 * over nested calls and over repeated calls of process(). A TemplateError gains its line in run()
 * and, inside an included file, its path in include_file().
 */
#include "templates/processor.h"

#include "base/strings.h"
#include "templates/errors.h"
#include "templates/expression.h"
#include "templates/parser.h"
#include "templates/valueops.h"

namespace quenzo {

TemplateRunError::TemplateRunError(std::string msg, std::string file, int line)
    : TemplateError(msg, file.empty() ? format("Error at line %i", line)
                                      : format("Error in %s at line %i", file, line)),
      file_(std::move(file)),
      line_(line) {}

// Fills in the file only once. When a.html includes b.html and b.html fails, the inner include
// names b.html and the outer one passes the error on unchanged.
TemplateRunError TemplateRunError::with_file(const std::string& file) const {
    return file_.empty() ? TemplateRunError(msg(), file, line_) : *this;
}

namespace {

// Blocks may include each other; a cycle must end the run, not the process.
constexpr std::size_t MAX_INCLUDE_DEPTH = 100;

// What holding one piece of output costs besides its text.
constexpr std::size_t OUTPUT_PIECE_COST = 128;

// The reference returned points into the object that the element's attribute holds, not into the
// local `value`, so the element must stay alive while the expression is used.
const Expression& expression_of(const SimpleTreeElement& element, std::string_view key) {
    Value value = element.get(key);
    auto expr = value.is_object() ? dynamic_cast<const Expression*>(value.as_object().get()) : nullptr;
    if (!expr) throw TemplateError(format("Missing %s in %s instruction", key, element.tag));
    return *expr;
}

// The target of SET and FOR must be a parameter; any other kind of expression is reported like a
// missing one.
const ExpressionParameter& parameter_of(const SimpleTreeElement& element) {
    auto param = dynamic_cast<const ExpressionParameter*>(&expression_of(element, "var"));
    if (!param) throw TemplateError(format("Missing var in %s instruction", element.tag));
    return *param;
}

const SimpleTreeElement* element_of(const SimpleTreeNode& node) {
    auto element = std::get_if<SimpleTreeElementPtr>(&node);
    return element ? element->get() : nullptr;
}

// Counts nested includes for the time of one include.
class IncludeDepth : public NestingLevel<TemplateError> {
public:
    IncludeDepth(std::size_t& depth, const std::string& name)
        : NestingLevel(depth, MAX_INCLUDE_DEPTH, format("Too many nested includes at: %s", name)) {}
};

// Text is no branch, so the skipping in run_element() stops at the first text node or other
// instruction.
bool is_branch(const SimpleTreeNode& node) {
    auto element = element_of(node);
    return element && (element->tag == "ELIF" || element->tag == "ELSE");
}

// SET and loop variables: only TemplateContextDict namespaces take values.
void assign(TemplateContextDict& context, const ExpressionParameter& var, Value value) {
    const auto& parts = var.parts();
    // shared_from_this() needs a context that a shared_ptr already owns; one on the stack would
    // make this throw.
    std::shared_ptr<TemplateContextDict> namespace_ = context.shared_from_this();
    auto refuse = [&var] { return TemplateError(format("Can not assign: %s", var.name())); };
    // Walks all parts but the last: for "a.b.c" it steps into a, then b, and the last line sets c
    // there. A single name skips the loop and is set in the context itself. A missing step is
    // refused, not created.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (namespace_->empty()) throw refuse();
        namespace_ = TemplateContextDict::from_value(namespace_->get(parts[i].name));
        if (!namespace_) throw refuse();
    }
    namespace_->set(parts.back().name, std::move(value));
}

}  // namespace

// ---- TemplateBudget ---------------------------------------------------------------

TemplateBudget TemplateBudget::for_pages(std::size_t pages, std::uint64_t text_size) const {
    // Per page: its own loop and a few dozen attachments, and the pieces of
    // a page's frame; per text: a heading or link a line at most, and the
    // text written out with its markup and escapes.
    constexpr std::size_t ITERATIONS_PER_PAGE = 100, INSTRUCTIONS_PER_PAGE = 500;
    constexpr std::size_t OUTPUT_PER_PAGE = 16 << 10;
    constexpr std::uint64_t TEXT_PER_ITERATION = 64, TEXT_PER_INSTRUCTION = 16, OUTPUT_PER_TEXT = 3;
    auto text = static_cast<std::size_t>(text_size);
    // A copy is raised and returned, so the budget this is called on stays as it was; both share
    // one pool.
    TemplateBudget budget = *this;
    // For 10 pages with 64,000 bytes of text this adds 1,000 + 1,000 iterations, 5,000 + 4,000
    // instructions and 163,840 + 192,000 bytes of output; values get twice that output and work
    // eight times.
    budget.loop_iterations += pages * ITERATIONS_PER_PAGE + text / TEXT_PER_ITERATION;
    budget.instructions += pages * INSTRUCTIONS_PER_PAGE + text / TEXT_PER_INSTRUCTION;
    budget.output_size += pages * OUTPUT_PER_PAGE + text * OUTPUT_PER_TEXT;
    // What is written was a value first, copied on its way at most once
    // more (a page's content read into a variable).
    budget.values_size += 2 * (pages * OUTPUT_PER_PAGE + text * OUTPUT_PER_TEXT);
    // Each value read a few times over by the functions it passes through.
    budget.work += 8 * (pages * OUTPUT_PER_PAGE + text * OUTPUT_PER_TEXT);
    return budget;
}

// ---- TemplateLoopState -----------------------------------------------------------

TemplateLoopState::TemplateLoopState(Value items, Value outer)
    : items_(std::move(items)), size_(templates::list_size(items_).value_or(0)), outer_(std::move(outer)) {}

// The result may refer to `scratch` or into items_, so it must not be used after either is gone.
const Value& TemplateLoopState::item(std::size_t i, Value& scratch) const {
    return templates::list_item(items_, i, scratch);
}

// The range check lets property() ask for the item after the last one and get null.
Value TemplateLoopState::item_copy(std::size_t i) const {
    if (i >= size_) return Value();
    Value scratch;
    const Value& found = item(i, scratch);
    // Charged by the expression that reads it, once made; it must fit.
    templates::check_room(templates::value_cost(found));
    return found;
}

// Two kinds of nothing: nullopt says that there is no such property, a null Value that the
// property exists but has no value now.
std::optional<Value> TemplateLoopState::property(std::string_view name) const {
    if (name == "size") return Value(size_);
    // Signed, so that an empty loop gives -1 and not a huge wrapped number.
    if (name == "max") return Value(static_cast<std::int64_t>(size_) - 1);
    if (name == "outer") return outer_;
    static const std::string_view per_item[] = {"prev",  "current", "next", "index",  "count",
                                                "first", "last",    "parity", "even", "odd"};
    // Names are checked before the position, so an unknown name is reported as unknown even before
    // the first item.
    if (std::find(std::begin(per_item), std::end(per_item), name) == std::end(per_item)) return std::nullopt;
    if (!index_) return Value();
    std::size_t i = *index_;
    if (name == "prev") return i > 0 ? item_copy(i - 1) : Value();
    if (name == "current") return item_copy(i);
    if (name == "next") return item_copy(i + 1);
    if (name == "index") return Value(i);
    if (name == "count") return Value(i + 1);
    if (name == "first") return Value(i == 0);
    if (name == "last") return Value(i + 1 == size_);
    // Parity follows the index, which starts at 0: the first item has index 0, count 1 and parity
    // "even", the second has index 1, count 2 and parity "odd".
    if (name == "parity") return Value(i % 2 == 0 ? "even" : "odd");
    if (name == "even") return Value(i % 2 == 0);
    return Value(i % 2 == 1);
}

std::string TemplateLoopState::to_string() const {
    return format("<TemplateLoopState %s/%i>", index_ ? std::to_string(*index_) : "None", size_);
}

// ---- TemplateProcessor -----------------------------------------------------------

TemplateProcessor::TemplateProcessor(const SimpleTreeElement& parts, IncludedFileReader reader,
                                     TemplateBudget budget)
    : reader_(std::move(reader)), budget_(budget) {
    // Set in the body because register_parts() writes to blocks_, which is declared after main_
    // and would not exist yet in main_'s initializer.
    main_ = register_parts(parts);
}

// Also called for included files, so their blocks join the same table and stay there after the
// include. A later block replaces an earlier one of the same name, and the last "MAIN" wins.
SimpleTreeElementPtr TemplateProcessor::register_parts(const SimpleTreeElement& parts) {
    SimpleTreeElementPtr main;
    for (const auto& node : parts.children) {
        auto element = std::get_if<SimpleTreeElementPtr>(&node);
        if (!element) continue;  // text between the parts has no meaning
        const auto& tag = (*element)->tag;
        if (tag == "MAIN")
            main = *element;
        else if (tag == "BLOCK")
            blocks_[(*element)->get("name").to_string()] = *element;
        else
            throw TemplateError(format("Unknown tag: %s", tag));
    }
    if (!main) throw TemplateError("Missing main part of template");
    return main;
}

void TemplateProcessor::process(std::vector<std::string>& output, TemplateContextDict& context) {
    // Must exist before run() starts, because append() and the value functions look up the current
    // meter; it ends with this call, also when the run throws.
    templates::BuiltValuesMeter meter(budget_.values_size, budget_.work, budget_.pool.get());
    run(main_->children, output, context);
}

void TemplateProcessor::append(std::vector<std::string>& output, std::string text) {
    // The fixed cost counts even for empty text, so a loop that writes 1,000 empty pieces uses
    // 128,000 bytes of the bound. Both checks come before push_back, so a refused piece does not
    // reach the output.
    output_size_ += text.size() + OUTPUT_PIECE_COST;
    if (output_size_ > budget_.output_size)
        throw TemplateError(format("Output too large: more than %i MB", budget_.output_size >> 20));
    if (auto* meter = templates::BuiltValuesMeter::current())
        meter->charge_held(templates::text_cost(text) + OUTPUT_PIECE_COST);
    output.push_back(std::move(text));
}

void TemplateProcessor::append_value(std::vector<std::string>& output, const Value& value) {
    // What making the text holds stays held until the output is charged.
    templates::CallCharge making;
    const templates::Held text(templates::text_form_cost(value));
    append(output, value.to_string());
}

void TemplateProcessor::run(const std::vector<SimpleTreeNode>& children, std::vector<std::string>& output,
                            TemplateContextDict& context) {
    // Bodies, loops and includes all come back through run(), so this one level bounds its
    // recursion. It is given back on return and on a throw.
    const NestingLevel<TemplateError> nesting(run_depth_, MAX_TEMPLATE_NESTING);
    for (std::size_t i = 0; i < children.size(); ++i) {
        const SimpleTreeElement* element = element_of(children[i]);
        // Text is copied without counting as an instruction; only the output bound applies to it.
        if (!element) {
            append(output, std::get<std::string>(children[i]));
            continue;
        }
        try {
            // Counted before it runs: a bound of 5 lets five instructions run and fails at the
            // sixth. The check stands inside the try so that the error gets this instruction's
            // line.
            if (++instructions_ > budget_.instructions)
                throw TemplateError(format("Too many instructions run: more than %i", budget_.instructions));
            templates::check_stopped();
            run_element(*element, children, i, output, context);
        } catch (const TemplateRunError&) {
            throw;  // said where already, by the innermost instruction
        } catch (const TemplateError& e) {
            // Without a line of its own the element can't place the error, so it goes up unchanged
            // and an enclosing instruction that has a line places it.
            if (element->line <= 0) throw;
            // The file stays empty here, since run() doesn't know which file the nodes came from;
            // include_file() adds it on the way out.
            throw TemplateRunError(e.msg(), "", element->line);
        }
    }
}

void TemplateProcessor::run_element(const SimpleTreeElement& element, const std::vector<SimpleTreeNode>& children,
                                    std::size_t& i, std::vector<std::string>& output, TemplateContextDict& context) {
    const std::string& tag = element.tag;
    if (tag == "GET") {
        append_value(output, expression_of(element, "expr").evaluate(context.to_value()));
    } else if (tag == "SET") {
        assign(context, parameter_of(element), expression_of(element, "expr").evaluate(context.to_value()));
    } else if (tag == "IF" || tag == "ELIF") {
        // ELIF needs no look back: it is reached only when the branches before it were false,
        // because a true one moves `i` past the rest. With IF, ELIF, ELSE at 0, 1, 2 and a true
        // IF, `i` ends at 2 and the loop in run() goes on at 3.
        if (expression_of(element, "expr").evaluate(context.to_value()).truthy()) {
            run(element.children, output, context);
            while (i + 1 < children.size() && is_branch(children[i + 1])) ++i;
        }
    } else if (tag == "ELSE") {
        // Runs unconditionally, for the same reason: a true branch before it would have skipped
        // it.
        run(element.children, output, context);
    } else if (tag == "FOR") {
        run_for(element, output, context);
    } else if (tag == "INCLUDE") {
        run_include(element, output, context);
    } else {
        throw TemplateError(format("Unknown instruction: %s", tag));
    }
}

void TemplateProcessor::run_for(const SimpleTreeElement& element, std::vector<std::string>& output,
                                TemplateContextDict& context) {
    const auto& var = parameter_of(element);
    // Evaluated once and before "loop" is replaced, so in a nested FOR an expression such as
    // loop.current still means the outer loop's item.
    Value iterable = expression_of(element, "expr").evaluate(context.to_value());
    // A list or range is walked where it is; other values give a list of
    // their items, charged as it is made.
    if (!templates::list_size(iterable)) {
        auto items = templates::iterate(iterable);
        if (!items) throw TemplateError(format("Can not iterate over: %s", iterable.to_string()));
        iterable = Value(std::move(*items));
    }

    Value outer_loop = context.get("loop");
    // Only a real loop state becomes "outer". A template's own variable named "loop" is hidden
    // during the loop and put back after it, but does not show up as loop.outer.
    bool outer_is_loop = outer_loop.is_object() &&
                         dynamic_cast<const TemplateLoopState*>(outer_loop.as_object().get()) != nullptr;
    auto state = std::make_shared<TemplateLoopState>(std::move(iterable), outer_is_loop ? outer_loop : Value());
    // Set once: the context shares the object with `state`, so each move_to() below shows through
    // the same "loop" value.
    context.set("loop", Value(std::shared_ptr<const ValueObject>(state)));

    for (std::size_t index = 0; index < state->size(); ++index) {
        // Counted over the whole run, so nested loops add up. With the default bound, 1,000 rounds
        // of an inner loop of 1,000 need 1,001,000 iterations and fail in the last outer round.
        if (++iterations_ > budget_.loop_iterations)
            throw TemplateError(format("Too many loop iterations: more than %i", budget_.loop_iterations));
        // Moved before the body runs, so that loop.index and the loop variable speak of the same
        // item.
        state->move_to(index);
        Value scratch;
        assign(context, var, templates::charged_copy(state->item(index, scratch)));
        run(element.children, output, context);
    }
    // Only "loop" is put back; the loop variable stays in the context with the last value it was
    // given.
    context.set("loop", outer_loop);
}

void TemplateProcessor::run_include(const SimpleTreeElement& element, std::vector<std::string>& output,
                                    TemplateContextDict& context) {
    const Expression& expr = expression_of(element, "expr");
    // A bare name that matches a block is taken as the block's name without being evaluated, so
    // the block wins over a context variable of that name.
    if (auto param = dynamic_cast<const ExpressionParameter*>(&expr); param && blocks_.count(param->name()))
        return include_block(param->name(), output, context);
    std::string name = templates::key_text(expr.evaluate(context.to_value()));
    // A slash, backslash or dot marks a path: "footer" is looked up as a block, "footer.html" is
    // read as a file.
    if (name.find_first_of("/\\.") != std::string::npos)
        include_file(name, output, context);
    else
        include_block(name, output, context);
}

void TemplateProcessor::include_block(const std::string& name, std::vector<std::string>& output,
                                      TemplateContextDict& context) {
    auto it = blocks_.find(name);
    if (it == blocks_.end()) throw TemplateError(format("No such block defined: %s", name));
    SimpleTreeElementPtr block = it->second;  // a nested include may replace the entry
    IncludeDepth depth(include_depth_, name);
    // The block works on the includer's own context, so what it sets stays set after the include.
    run(block->children, output, context);
}

void TemplateProcessor::include_file(const std::string& path, std::vector<std::string>& output,
                                     TemplateContextDict& context) {
    // The reader is optional and empty by default; calling an empty std::function would throw
    // std::bad_function_call instead of a TemplateError.
    if (!reader_) throw TemplateError("No template resources provided");
    SimpleTreeElementPtr parts = reader_(path);
    if (!parts) throw TemplateError(format("No such file in template resources: %s", path));
    // main_ is left alone: the file's main part is kept in a local pointer, which also holds its
    // tree while it runs. Its blocks are registered first, so the file can include them itself.
    SimpleTreeElementPtr main = register_parts(*parts);
    IncludeDepth depth(include_depth_, path);
    try {
        run(main->children, output, context);
    } catch (const TemplateRunError& e) {
        // Its lines are the resource file's.
        throw e.with_file(path);
    }
}

}  // namespace quenzo
