// Templates: any text either fails to load with an Error, or loads and runs
// over a context of the kinds of values the exporters hand in; a run never
// throws towards its caller.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "fuzz_support.h"
#include "templates/context.h"
#include "templates/template.h"

namespace quenzo::fuzz {
namespace {

ValueMap make_context() {
    ValueMap context = Value::from_json(R"({
        "title": "Page <One> & \"Two\"",
        "name": "Notebook:Page",
        "number": 42, "ratio": 0.5, "yes": true, "nothing": null,
        "items": [1, 2, 3, "four", [5, 6], {"seven": 7}],
        "words": ["b", "a", "c"],
        "page": {"name": "A:B", "basename": "B", "properties": {"x": "1"},
                 "links": [{"name": "C", "href": "./c.html"}], "content": "<p>text</p>\n"},
        "pages": [{"name": "One", "level": 1}, {"name": "Two", "level": 2}],
        "empty": [], "emptymap": {}, "text": "line one\nline two\t\tend"
    })").as_map();
    // The exporters' options namespace, which templates may assign into.
    context.set("options", TemplateContextDict::create()->to_value());
    return context;
}

}  // namespace
}  // namespace quenzo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenzo;
    using namespace quenzo::fuzz;
    // Template files come through the file layer, which refuses text that is
    // not UTF-8.
    auto text = utf8_text(data, size);
    if (!text) return 0;
    LogCapture quiet;

    std::shared_ptr<Template> tmpl;
    try {
        tmpl = Template::from_text(*text);
    } catch (const Error&) {
        return 0;  // a syntax error is reported to the user when loading
    }
    Template::Output output;
    tmpl->process(output, make_context());
    return 0;
}
