/*
 * Draws plots with gnuplot: the user's commands, the image path and the page's attachments folder
 * are rendered into a template, which gnuplot then runs. The folder is looked up once, when the
 * generator is made, and used for each image after that.
 */
#include "plugins/gnuplot_ploteditor/gnuplot_ploteditor.h"

#include "base/i18n.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"
#include "notebook/page.h"

namespace quenzo {

PluginDescriptor gnuplot_ploteditor_plugin_descriptor() {
    return image_generator_plugin_descriptor<BackwardGnuplotImageObjectType>(
        GNUPLOT_PLOTEDITOR_PLUGIN_KEY, "InsertGnuplotPlugin",
        {tr("Insert Gnuplot"), tr("This plugin provides a plot editor for quenzo based on Gnuplot.\n"),
         "The Quenzo developers", "Plugins:Gnuplot Editor"},
        {{"Gnuplot", "gnuplot"}});
}

GnuplotGenerator::GnuplotGenerator(PluginClass& plugin, Notebook* notebook, Page* page)
    : ScriptImageGenerator(plugin, notebook, page, "gnuplot.gnu"), template_("gnuploteditor.gnu") {
    // Without a notebook or page, or while the folder does not exist, the path stays empty. A
    // folder made later is not seen by this generator.
    if (notebook && page) {
        FolderPtr folder = notebook->get_attachments_dir(*page);
        if (folder->exists()) attachment_folder_ = folder->path();
    }
}

GeneratedImage GnuplotGenerator::generate_image(const std::string& text) {
    FilePtr image = image_file();
    write_script(template_.render({
        {"gnuplot_script", Value(text)},
        {"png_fname", Value(image->path())},
        {"attachment_folder", Value(attachment_folder_)},
    }));
    // The script goes by its bare name, so it is found only when gnuplot runs in the script's
    // folder. A failed run gives an empty result.
    if (!run_program({"gnuplot", script().basename()}, true)) return {};
    return {image, nullptr};
}

BackwardGnuplotImageObjectType::BackwardGnuplotImageObjectType(PluginClass& plugin, InsertedObjectTypeMap& map)
    : BackwardImageGeneratorObjectType(plugin, map,
                                       {"image+gnuplot", tr("Gnuplot"), std::nullopt, std::nullopt, "gnuplot.gnu",
                                        image_generator_factory<GnuplotGenerator>()}) {}

}  // namespace quenzo
