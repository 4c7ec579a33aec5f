/*
 * Draws Mermaid text as a PNG image by running the external mmdc program. The plugin entry names
 * mmdc as its dependency, and the object type passes a factory for the generator to the shared
 * image-generator base. What is special to Mermaid is the command line and the names; script file,
 * image file and program run come from the base.
 */
#include "plugins/mermaiddiagrameditor/mermaiddiagrameditor.h"

#include "base/i18n.h"
#include "base/log.h"

namespace quenzo {

namespace {

const Logger mermaid_log("quenzo.plugins.mermaiddiagrameditor");

}  // namespace

PluginDescriptor mermaiddiagrameditor_plugin_descriptor() {
    return image_generator_plugin_descriptor<BackwardMermaidDiagramImageObjectType>(
        MERMAIDDIAGRAMEDITOR_PLUGIN_KEY, "InsertMermaidDiagramPlugin",
        {tr("Insert Mermaid Diagram"),
         tr("This plugin provides a Mermaid diagram editor for quenzo.\n"
            "It allows easy editing of Mermaid diagrams.\n"),
         "The Quenzo developers", "Plugins:Mermaid Diagram Editor"},
        {{"mmdc", "mmdc"}});
}

GeneratedImage MermaidDiagramGenerator::generate_image(const std::string& text) {
    // The script must be written before mmdc starts, since the command receives only its path.
    write_script(text);
    FilePtr image = image_file();
    if (!run_program({"mmdc", "-q", "-e", "png", "-b", "transparent", "-i", script().path(), "-o", image->path()})) {
        mermaid_log.debug("Generating diagram failed with error: %s", failure());
        // An empty result stands for failure; the reason goes to the debug log.
        return {};
    }
    return {image, nullptr};
}

BackwardMermaidDiagramImageObjectType::BackwardMermaidDiagramImageObjectType(PluginClass& plugin,
                                                                             InsertedObjectTypeMap& map)
    : BackwardImageGeneratorObjectType(plugin, map,
                                       {"image+mermaid", tr("Mermaid Diagram"), std::nullopt, std::nullopt,
                                        "mermaid-diagram.mmd", image_generator_factory<MermaidDiagramGenerator>()}) {}

}  // namespace quenzo
