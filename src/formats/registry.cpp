/*
 * Finds formats by name and makes their parsers and dumpers. A lookup turns an alias into an id,
 * searches one table and calls the factory stored there, so the caller owns a new object each
 * time. An unknown name and an empty factory raise different errors. The lists of labels in
 * list_formats are written out separately from the table, so a new format has to be entered in
 * both to be offered.
 */
#include "formats/registry.h"

#include <stdexcept>

#include "base/strings.h"
#include "formats/html.h"
#include "formats/latex.h"
#include "formats/markdown.h"
#include "formats/plain.h"
#include "formats/rst.h"
#include "formats/wiki.h"

namespace quenzo {

namespace {

template <class T>
ParserFactory parser_of() {
    return [] { return std::make_unique<T>(); };
}

// Dumpers made from the same options are handed the same linker, which is null when the options
// are left at their default.
template <class T>
DumperFactory dumper_of() {
    return [](const DumperOptions& options) { return std::make_unique<T>(options.linker, options.template_options); };
}

// Every format unit of the program. A unit whose parser or dumper is not
// built in leaves its factory empty; asking for it then fails clearly.
const std::vector<Format>& format_units() {
    static const std::vector<Format> table = {
        {"wiki", formats::wiki::info(), parser_of<formats::wiki::Parser>(), dumper_of<formats::wiki::Dumper>()},
        {"markdown", formats::markdown::info(), parser_of<formats::markdown::Parser>(),
         dumper_of<formats::markdown::Dumper>()},
        {"plain", formats::plain::info(), parser_of<formats::plain::Parser>(), dumper_of<formats::plain::Dumper>()},
        {"html", formats::html::info(), {}, dumper_of<formats::html::Dumper>()},
        {"latex", formats::latex::info(), {}, dumper_of<formats::latex::Dumper>()},
        {"rst", formats::rst::info(), {}, dumper_of<formats::rst::Dumper>()},
    };
    return table;
}

// A name that is no alias comes back unchanged, as a view of the caller's text, so the result must
// not outlive it.
std::string_view resolve_alias(std::string_view name) {
    if (name == "quenzo-wiki") return "wiki";
    if (name == "markdown-native") return "markdown";
    if (name == "text") return "plain";
    return name;
}

}  // namespace

// Kinds are compared as whole values, not tested as bits: IMPORT_FORMAT, or a sum such as
// NATIVE_FORMAT | TEXT_FORMAT, throws. Ids may be aliases here, since get_format resolves them.
std::vector<std::pair<std::string, std::string>> list_formats(int kind) {
    switch (kind) {
    case NATIVE_FORMAT: return {{"quenzo-wiki", "Quenzo Wiki"}, {"markdown", "Markdown"}};
    case EXPORT_FORMAT:
        return {{"html", "HTML"}, {"latex", "LaTeX"}, {"markdown", "Markdown (pandoc)"}, {"rst", "RST (sphinx)"}};
    case TEXT_FORMAT:
        return {{"plain", "Text"}, {"quenzo-wiki", "Quenzo Wiki"}, {"markdown", "Markdown (pandoc)"},
                {"rst", "RST (sphinx)"}};
    default: throw std::invalid_argument(format("No list of formats of kind %i", kind));
    }
}

// The match is exact, so "HTML" is not found. The reference points into the static table and stays
// valid after the call.
const Format& get_format(std::string_view name) {
    std::string_view id = resolve_alias(name);
    for (const auto& unit : format_units())
        if (unit.id == id) return unit;
    throw FormatNotFoundError(format("No such format: %s", name));
}

std::unique_ptr<ParserClass> get_parser(std::string_view name) {
    const Format& unit = get_format(name);
    // Both cases throw the same error type; only the message tells a format that does not import
    // from one that does but has an empty factory.
    if (!unit.parser && !unit.info.import_)
        throw FormatNotAvailableError(format("Format \"%s\" has no parser", unit.id));
    if (!unit.parser) throw FormatNotAvailableError(format("Format \"%s\" is not available in this build", unit.id));
    return unit.parser();
}

std::unique_ptr<DumperClass> get_dumper(std::string_view name, const DumperOptions& options) {
    const Format& unit = get_format(name);
    if (!unit.dumper) throw FormatNotAvailableError(format("Format \"%s\" is not available in this build", unit.id));
    return unit.dumper(options);
}

}  // namespace quenzo
