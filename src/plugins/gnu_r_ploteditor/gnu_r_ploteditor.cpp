/*
 * Draws plots with GNU R: the user's code, the size read from its comment lines and the image path
 * are rendered into a template, which R then runs. The size lines are plain comments to R and are
 * read here from the text alone.
 */
#include "plugins/gnu_r_ploteditor/gnu_r_ploteditor.h"

#include "base/i18n.h"
#include "base/log.h"
#include "base/regex.h"
#include "base/strings.h"

namespace quenzo {

namespace {

const Logger r_plot_log("quenzo.plugins.gnu_r_ploteditor");

int size_of(const std::string& text, const char* pattern) {
    static const int fallback = 480;
    // Multiline lets "^" and "$" match at each line, so the size may stand anywhere in the code.
    // The first match counts.
    const Regex regex(pattern, Regex::Multiline);
    auto match = regex.search(text);
    if (!match) return fallback;
    try {
        // The pattern lets only digits through, so a number too large for int is the one failure
        // left; it gives 480 like a missing line.
        return std::stoi(std::string(match->str(1)));
    } catch (const std::out_of_range&) {
        return fallback;
    }
}

}  // namespace

PluginDescriptor gnu_r_ploteditor_plugin_descriptor() {
    return image_generator_plugin_descriptor<BackwardGnuRPlotImageObjectType>(
        GNU_R_PLOTEDITOR_PLUGIN_KEY, "InsertGNURPlotPlugin",
        {tr("Insert GNU R Plot"), tr("This plugin provides a plot editor for quenzo based on GNU R.\n"),
         "The Quenzo developers", "Plugins:GNU R Plot Editor"},
        {{"GNU R", "R"}});
}

std::pair<int, int> r_plot_size(const std::string& text) {
    return {size_of(text, R"(^#\s*WIDTH\s*=\s*([0-9]+)$)"), size_of(text, R"(^#\s*HEIGHT\s*=\s*([0-9]+)$)")};
}

GNURPlotGenerator::GNURPlotGenerator(PluginClass& plugin, Notebook* notebook, Page* page)
    : ScriptImageGenerator(plugin, notebook, page, "gnu_r_plot.r"), template_("gnu_r_editor.r") {}

GeneratedImage GNURPlotGenerator::generate_image(const std::string& text) {
    FilePtr image = image_file();
    auto [width, height] = r_plot_size(text);
    // A backslash starts an escape in an R string, so the path goes in with forward slashes, which
    // R takes on Windows too.
    write_script(template_.render({
        {"gnu_r_plot_script", Value(text)},
        {"r_width", Value(width)},
        {"r_height", Value(height)},
        {"png_fname", Value(replace_all(image->path(), "\\", "/"))},
    }));
    try {
        // "--vanilla" keeps the user's R profile and saved workspace out of the plot.
        if (!run_program({"R", "-f", script().basename(), "--vanilla"}, true)) return {};
    } catch (const Error& error) {
        r_plot_log.debug("R failed: %s", std::string(error.what()));
        // A raised error ends like a failed run, as an empty result; its text goes only to the
        // debug log.
        return {};
    }
    return {image, nullptr};
}

BackwardGnuRPlotImageObjectType::BackwardGnuRPlotImageObjectType(PluginClass& plugin, InsertedObjectTypeMap& map)
    : BackwardImageGeneratorObjectType(plugin, map,
                                       {"image+gnu_r_plot", tr("GNU R Plot"), "r", std::nullopt, "gnu_r_plot.r",
                                        image_generator_factory<GNURPlotGenerator>()}) {}

}  // namespace quenzo
