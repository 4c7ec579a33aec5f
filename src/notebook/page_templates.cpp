// The content of new pages from templates of the "wiki" category.

#include "base/log.h"
#include "base/strings.h"
#include "newfs/errors.h"
#include "notebook/notebook.h"
#include "templates/lookup.h"
#include "templates/template.h"

namespace quenzo {

namespace {

const Logger page_templates_log("quenzo.notebook");

constexpr const char* TEMPLATE_CATEGORY = "wiki";

// The template of that name in the category's folders; never a path, since
// the name comes from a file that travels with the notebook.
std::shared_ptr<Template> template_by_name(const std::string& name) {
    for (const auto& [template_name, file_name] : list_templates(TEMPLATE_CATEGORY)) {
        if (template_name != name) continue;
        for (const FolderPtr& folder : template_folders(TEMPLATE_CATEGORY))
            if (FilePtr file = folder->file(file_name); file->exists()) return get_template(file);
    }
    throw FileNotFoundError(name);
}

// The first non-empty answer of the "get-page-template" handlers.
std::optional<std::string> template_name_from_handlers(Notebook& notebook, const Path& path) {
    auto answers = notebook.emit_return_iter<std::string>("get-page-template", path);
    while (auto answer = answers.next())
        if (answer->has_value() && !(*answer)->empty()) return **answer;
    return std::nullopt;
}

std::string configured_template_name(const Notebook& notebook) {
    const Value configured = notebook.properties().get("default_page_template");
    return configured.is_string() && !configured.as_string().empty() ? configured.as_string() : "Default";
}

}  // namespace

std::string Notebook::get_new_page_template_name(const std::optional<Path>& path) {
    return template_name_from_handlers(*this, path.value_or(Path())).value_or(configured_template_name(*this));
}

ParseTree Notebook::get_new_page_template(const Path& path, bool support_cursor) {
    std::shared_ptr<Template> page_template;
    if (auto name = template_name_from_handlers(*this, path)) {
        page_templates_log.debug("Got page template '%s' for %s", *name, path.name());
        // Plugins may name a template file of their own.
        page_template = get_template(TEMPLATE_CATEGORY, *name);
    } else {
        const std::string configured = configured_template_name(*this);
        page_templates_log.debug("Got page template '%s' for %s", configured, path.name());
        page_template = template_by_name(configured);
    }
    return eval_new_page_template(path, *page_template, support_cursor);
}

ParseTree Notebook::eval_new_page_template(const Path& path, Template& page_template, bool support_cursor) {
    const std::string cursor = support_cursor ? TEMPLATE_CURSOR_MARK : "";
    const std::string parent = path.namespace_();
    ValueMap page{{"name", Value(path.name())},
                  {"basename", Value(path.basename())},
                  {"section", Value(parent)},
                  {"namespace", Value(parent)}};
    ValueMap context{{"page", Value(std::move(page))},
                     {"place_cursor", Value::function("place_cursor", [cursor](const ValueList&) { return Value(cursor); })}};

    emit("init-page-template", path, page_template);
    Template::Output lines;
    // A page started with part of its template would look whole: a failed
    // run fails here, and the callers show it.
    page_template.process(lines, context).rethrow_if_failed();
    return get_page_format("wiki")->parse(join(lines, ""));
}

}  // namespace quenzo
