/*
 * Joins the seqdiag program to the shared image generator code. The descriptor registers the
 * object type, whose constructor passes on a factory for the generator; the generator then writes
 * the diagram's text to a script file and has seqdiag draw it into an image file.
 */
#include "plugins/sequencediagrameditor/sequencediagrameditor.h"

#include "base/i18n.h"

namespace quenzo {

PluginDescriptor sequencediagrameditor_plugin_descriptor() {
    return image_generator_plugin_descriptor<BackwardSequenceDiagramImageObjectType>(
        SEQUENCEDIAGRAMEDITOR_PLUGIN_KEY, "InsertSequenceDiagramPlugin",
        {tr("Insert Sequence Diagram"),
         tr("This plugin provides a sequence diagram editor for quenzo based on seqdiag.\n"
            "It allows easy editing of sequence diagrams.\n"),
         "The Quenzo developers", "Plugins:Sequence Diagram Editor"},
        {{"seqdiag", "seqdiag"}},
        {{"prefer_svg", "bool", tr("Generate diagrams in SVG format"), Value(false)}});
}

std::string SequenceDiagramGenerator::preferred_extension() const {
    // The dot makes "svg" into ".svg", the form that image_extensions() lists.
    return "." + preferred_image_format(preferences());
}

GeneratedImage SequenceDiagramGenerator::generate_image(const std::string& text) {
    // The script must be on disk first, as seqdiag reads it by its path. A failed run returns an
    // empty result instead of an image.
    write_script(text);
    FilePtr image = image_file();
    if (!run_program({"seqdiag", "-T", image_format(), "-o", image->path(), script().path()}))
        return {};
    return {image, nullptr};
}

BackwardSequenceDiagramImageObjectType::BackwardSequenceDiagramImageObjectType(PluginClass& plugin,
                                                                               InsertedObjectTypeMap& map)
    : BackwardImageGeneratorObjectType(plugin, map,
                                       {"image+seqdiagram", tr("Sequence Diagram"), std::nullopt, std::nullopt,
                                        "seqdiagram.diag", image_generator_factory<SequenceDiagramGenerator>()}) {}

}  // namespace quenzo
