#pragma once
// The gnuplot plugin (key "gnuplot_ploteditor"): plots in pages drawn by
// "gnuplot" from the user's commands, wrapped by the "gnuploteditor.gnu"
// template, which sends the output to a PNG image and may read data files
// from the page's attachments folder.

#include <string>

#include "plugins/imagegenerator/imagegenerator.h"

namespace quenzo {

inline constexpr const char* GNUPLOT_PLOTEDITOR_PLUGIN_KEY = "gnuplot_ploteditor";

PluginDescriptor gnuplot_ploteditor_plugin_descriptor();

class GnuplotGenerator : public ScriptImageGenerator {
public:
    GnuplotGenerator(PluginClass& plugin, Notebook* notebook, Page* page);
    GeneratedImage generate_image(const std::string& text) override;
    void cleanup() override { remove_files_of_stem(); }

private:
    PluginScriptTemplate template_;
    std::string attachment_folder_;
};

class BackwardGnuplotImageObjectType : public BackwardImageGeneratorObjectType {
public:
    BackwardGnuplotImageObjectType(PluginClass& plugin, InsertedObjectTypeMap& map);
};

}  // namespace quenzo
