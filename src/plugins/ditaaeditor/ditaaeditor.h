#pragma once
// The ditaa plugin (key "ditaaeditor"): diagrams drawn in ASCII art,
// turned into PNG images by "ditaa".

#include "plugins/imagegenerator/imagegenerator.h"

namespace quenzo {

inline constexpr const char* DITAAEDITOR_PLUGIN_KEY = "ditaaeditor";

PluginDescriptor ditaaeditor_plugin_descriptor();

class DitaaGenerator : public ScriptImageGenerator {
public:
    DitaaGenerator(PluginClass& plugin, Notebook* notebook, Page* page)
        : ScriptImageGenerator(plugin, notebook, page, "ditaa.dia") {}
    GeneratedImage generate_image(const std::string& text) override;
    void cleanup() override { remove_script_and_image(); }
};

class BackwardDitaaImageObjectType : public BackwardImageGeneratorObjectType {
public:
    BackwardDitaaImageObjectType(PluginClass& plugin, InsertedObjectTypeMap& map);
};

}  // namespace quenzo
