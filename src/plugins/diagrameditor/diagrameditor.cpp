/*
 * Draws diagrams by writing the page's DOT text to a script and running GraphViz "dot" on it. The
 * object type names the files and supplies the generator through a factory, while the descriptor
 * declares the needed program and the preferences that the generator reads.
 */
#include "plugins/diagrameditor/diagrameditor.h"

#include "base/i18n.h"

namespace quenzo {

PluginDescriptor diagrameditor_plugin_descriptor() {
    return image_generator_plugin_descriptor<BackwardDiagramImageObjectType>(
        DIAGRAMEDITOR_PLUGIN_KEY, "InsertDiagramPlugin",
        {tr("Insert Diagram"),
         tr("This plugin provides a diagram editor for quenzo based on GraphViz.\n"
            "\n"
            "This is a core plugin shipping with quenzo.\n"),
         "The Quenzo developers", "Plugins:Diagram Editor"},
        {{"GraphViz", "dot"}},
        {
            // Without a toolkit nobody knows whether SVG images can be
            // shown; the GUI tells.
            {"prefer_svg", "bool", tr("Generate diagrams in SVG format"), Value(false)},
            {"default_text", "string", tr("Default text"), Value("")},
        });
}

// The default text is read once here, so a later change of the preference does not reach an
// existing generator.
DiagramGenerator::DiagramGenerator(PluginClass& plugin, Notebook* notebook, Page* page)
    : ScriptImageGenerator(plugin, notebook, page, "diagram.dot"),
      default_text_(text_preference(preferences(), "default_text")) {}

std::string DiagramGenerator::preferred_extension() const { return "." + preferred_image_format(preferences()); }

GeneratedImage DiagramGenerator::generate_image(const std::string& text) {
    write_script(text);
    FilePtr image = image_file();
    // With the format "svg" the command is "dot -Tsvg -o image script". A failed run gives a
    // result without an image.
    if (!run_program({"dot", "-T" + image_format(), "-o", image->path(), script().path()}))
        return {};
    // A run can succeed and still leave no image, so the file is looked for before it is handed
    // out.
    return {image->exists() ? image : nullptr, nullptr};
}

BackwardDiagramImageObjectType::BackwardDiagramImageObjectType(PluginClass& plugin, InsertedObjectTypeMap& map)
    : BackwardImageGeneratorObjectType(
          plugin, map, {"image+diagram", tr("Diagram"), "dot", std::nullopt, "diagram.dot",
                        image_generator_factory<DiagramGenerator>()}) {}

}  // namespace quenzo
