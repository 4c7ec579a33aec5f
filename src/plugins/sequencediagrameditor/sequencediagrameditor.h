#pragma once
// The sequence diagram plugin (key "sequencediagrameditor"): sequence
// diagrams in pages, drawn by "seqdiag" as SVG when the "prefer_svg"
// preference asks for it, else as PNG.

#include "plugins/imagegenerator/imagegenerator.h"

namespace quenzo {

inline constexpr const char* SEQUENCEDIAGRAMEDITOR_PLUGIN_KEY = "sequencediagrameditor";

PluginDescriptor sequencediagrameditor_plugin_descriptor();

class SequenceDiagramGenerator : public ScriptImageGenerator {
public:
    SequenceDiagramGenerator(PluginClass& plugin, Notebook* notebook, Page* page)
        : ScriptImageGenerator(plugin, notebook, page, "seqdiagram.diag") {}
    // PNG or SVG; new images as the "prefer_svg" preference says.
    std::vector<std::string> image_extensions() const override { return {".png", ".svg"}; }
    GeneratedImage generate_image(const std::string& text) override;
    void cleanup() override { remove_script_and_image(); }

protected:
    std::string preferred_extension() const override;
};

class BackwardSequenceDiagramImageObjectType : public BackwardImageGeneratorObjectType {
public:
    BackwardSequenceDiagramImageObjectType(PluginClass& plugin, InsertedObjectTypeMap& map);
};

}  // namespace quenzo
