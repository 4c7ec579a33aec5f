/*
 * Typesets equations in two steps: "latex" turns the rendered template into a ".dvi" file, and
 * "dvipng" turns that into the image. The files of one equation share the script's stem, which is
 * how the second step and the log are found. On export to LaTeX no program is run: format_latex()
 * finds the ".tex" source by the image's name and hands its text on as math.
 */
#include "plugins/equationeditor/equationeditor.h"

#include "applications/applications.h"
#include "base/i18n.h"
#include "base/lines.h"
#include "base/strings.h"
#include "formats/dumper.h"
#include "parse/tokens.h"

namespace quenzo {

PluginDescriptor equationeditor_plugin_descriptor() {
    // The choices are strings, as is the default "96", so the chosen value can go to dvipng's
    // command line as it is.
    ValueList dpis;
    for (const char* dpi : {"96", "120", "150", "200", "300", "400", "600"}) dpis.emplace_back(dpi);
    return image_generator_plugin_descriptor<BackwardEquationImageObjectType>(
        EQUATIONEDITOR_PLUGIN_KEY, "InsertEquationPlugin",
        {tr("Insert Equation"),
         tr("This plugin provides an equation editor for quenzo based on latex.\n"
            "\n"
            "This is a core plugin shipping with quenzo.\n"),
         "The Quenzo developers", "Plugins:Equation Editor"},
        {{"latex", "latex"}, {"dvipng", "dvipng"}},
        {
            {"dark_mode", "bool", tr("Use font color for dark theme"), Value(false)},
            {"font_size", "int", tr("Font size"), Value(12), ConfigCheck::range(6, 24)},
            {"output_dpi", "choice", tr("Equation image DPI"), Value("96"), ConfigCheck::choices(dpis)},
        });
}

// TeX takes a blank line as the end of a paragraph, which is an error within math. Lines keep
// their own ends: "a\n \nb" becomes "a\nb".
std::string remove_blank_lines(const std::string& text) {
    std::string out;
    for (std::string_view line : split_lines_keepends(text))
        if (!strip(line).empty()) out += line;
    return out;
}

EquationGenerator::EquationGenerator(PluginClass& plugin, Notebook* notebook, Page* page)
    : ScriptImageGenerator(plugin, notebook, page, "equation.tex"), template_("equationeditor.tex") {}

GeneratedImage EquationGenerator::generate_image(const std::string& text) {
    // The template closes the math right after the text: a last line ending
    // in a comment ("% ...") would comment that out unless it is ended.
    std::string equation = remove_blank_lines(text);
    // An empty equation stays empty, since a lone newline would put a blank line into the
    // template.
    if (!equation.empty() && !equation.ends_with('\n')) equation += '\n';
    write_script(template_.render({
        {"equation", Value(equation)},
        {"font_size", Value(preferences().get("font_size", Value(12)).as_int())},
        {"dark_mode", Value(preferences().get("dark_mode", Value(false)).truthy())},
    }));
    // The log is named before the run so that a failed run can return it too: it is what tells the
    // user about the error in the equation.
    FilePtr log = stem_file(".log");
    // The text comes from the page, perhaps from someone else's notebook:
    // latex reads and writes no file outside its working folder (no
    // "\input{/etc/...}" rendered into a picture that travels back).
    if (!run_program({"latex", "-no-shell-escape", "-halt-on-error", script().basename()}, true,
                     {{"openin_any", "p"}, {"openout_any", "p"}}))
        return {nullptr, log};
    FilePtr image = image_file();
    // This program is run directly and not through run_program(), so its failure is not turned
    // into a result without image. "-T tight" crops the picture to the equation, and "-D" takes
    // the resolution from the preferences.
    Application(std::vector<std::string>{"dvipng"})
        .run({"-q", "-bg", "Transparent", "-T", "tight", "-D", preferences().get("output_dpi", Value("96")).to_string(),
              "-o", image->path(), stem_file(".dvi")->path()});
    return {image, log};
}

BackwardEquationImageObjectType::BackwardEquationImageObjectType(PluginClass& plugin, InsertedObjectTypeMap& map)
    : BackwardImageGeneratorObjectType(plugin, map,
                                       {"image+equation", tr("Equation"), "latex", "inline", "equation.tex",
                                        image_generator_factory<EquationGenerator>()}) {}

std::optional<InsertedObjectType::Lines> BackwardEquationImageObjectType::format_latex(DumperClass& dumper,
                                                                                       ConfigDict& attrib,
                                                                                       std::string_view) const {
    const Value src = attrib.get("src");
    // A new object has no files yet. The length test keeps the subtraction below from wrapping
    // around, and without a linker the source can't be found.
    if (!src.is_string() || src.as_string() == "_new_" || src.as_string().size() < 3 || !dumper.linker())
        return std::nullopt;
    const std::string& image = src.as_string();
    FilePtr source = std::dynamic_pointer_cast<File>(
        dumper.linker()->resolve_source_file(image.substr(0, image.size() - 3) + "tex"));
    if (!source || !source->exists()) return std::nullopt;  // missing source: a plain image
    // Stripping the source keeps blank lines at its ends out of the math environment.
    return Lines{"\\begin{math}\n", std::string(strip(source->read())), "\n\\end{math}"};
}

}  // namespace quenzo
