#pragma once
// The Mermaid plugin (key "mermaiddiagrameditor"): Mermaid diagrams in
// pages, drawn as PNG images by the Mermaid command line "mmdc".

#include "plugins/imagegenerator/imagegenerator.h"

namespace quenzo {

inline constexpr const char* MERMAIDDIAGRAMEDITOR_PLUGIN_KEY = "mermaiddiagrameditor";

PluginDescriptor mermaiddiagrameditor_plugin_descriptor();

class MermaidDiagramGenerator : public ScriptImageGenerator {
public:
    MermaidDiagramGenerator(PluginClass& plugin, Notebook* notebook, Page* page)
        : ScriptImageGenerator(plugin, notebook, page, "mermaid-diagram.mmd") {}
    GeneratedImage generate_image(const std::string& text) override;
    void cleanup() override { remove_script_and_image(); }
};

class BackwardMermaidDiagramImageObjectType : public BackwardImageGeneratorObjectType {
public:
    BackwardMermaidDiagramImageObjectType(PluginClass& plugin, InsertedObjectTypeMap& map);
};

}  // namespace quenzo
