#pragma once
// The diagram plugin (key "diagrameditor"): GraphViz diagrams in pages,
// drawn by "dot" from the DOT text the user writes, as SVG when the
// "prefer_svg" preference asks for it, else as PNG.

#include <string>

#include "plugins/imagegenerator/imagegenerator.h"

namespace quenzo {

inline constexpr const char* DIAGRAMEDITOR_PLUGIN_KEY = "diagrameditor";

PluginDescriptor diagrameditor_plugin_descriptor();

class DiagramGenerator : public ScriptImageGenerator {
public:
    DiagramGenerator(PluginClass& plugin, Notebook* notebook, Page* page);
    // PNG or SVG; new images as the "prefer_svg" preference says.
    std::vector<std::string> image_extensions() const override { return {".png", ".svg"}; }
    GeneratedImage generate_image(const std::string& text) override;
    // The "default_text" preference.
    std::string get_default_text() override { return default_text_; }
    void cleanup() override { remove_script_and_image(); }

protected:
    std::string preferred_extension() const override;

private:
    std::string default_text_;
};

class BackwardDiagramImageObjectType : public BackwardImageGeneratorObjectType {
public:
    BackwardDiagramImageObjectType(PluginClass& plugin, InsertedObjectTypeMap& map);
};

}  // namespace quenzo
