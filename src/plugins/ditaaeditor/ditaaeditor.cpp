/*
 * Describes the Ditaa plugin and draws its diagrams. generate_image() writes the text to the
 * script file and has "ditaa" turn that into the image file; the object type at the end ties this
 * generator to "image+ditaa" objects.
 */
#include "plugins/ditaaeditor/ditaaeditor.h"

#include "base/i18n.h"

namespace quenzo {

PluginDescriptor ditaaeditor_plugin_descriptor() {
    return image_generator_plugin_descriptor<BackwardDitaaImageObjectType>(
        DITAAEDITOR_PLUGIN_KEY, "InsertDitaaPlugin",
        {tr("Insert Ditaa"),
         tr("This plugin provides a diagram editor for quenzo based on Ditaa.\n"
            "\n"
            "This is a core plugin shipping with quenzo.\n"),
         "The Quenzo developers", "Plugins:Ditaa Editor"},
        {{"Ditaa", "ditaa"}});
}

GeneratedImage DitaaGenerator::generate_image(const std::string& text) {
    write_script(text);
    FilePtr image = image_file();
    // A failed run gives an empty result, with neither image nor log; a good run carries no log
    // either.
    if (!run_program({"ditaa", script().path(), "-o", image->path()})) return {};
    return {image, nullptr};
}

BackwardDitaaImageObjectType::BackwardDitaaImageObjectType(PluginClass& plugin, InsertedObjectTypeMap& map)
    : BackwardImageGeneratorObjectType(plugin, map,
                                       {"image+ditaa", tr("Ascii graph (Ditaa)"), std::nullopt, std::nullopt,
                                        "ditaa.dia", image_generator_factory<DitaaGenerator>()}) {}

}  // namespace quenzo
