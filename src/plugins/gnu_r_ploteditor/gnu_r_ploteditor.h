#pragma once
// The GNU R plugin (key "gnu_r_ploteditor"): plots in pages drawn by "R"
// from the user's R code, wrapped by the "gnu_r_editor.r" template, which
// opens a PNG device. Lines "# WIDTH = 800" and "# HEIGHT = 600" in the
// code set the size in pixels (480 by 480 without).

#include <string>
#include <utility>

#include "plugins/imagegenerator/imagegenerator.h"

namespace quenzo {

inline constexpr const char* GNU_R_PLOTEDITOR_PLUGIN_KEY = "gnu_r_ploteditor";

PluginDescriptor gnu_r_ploteditor_plugin_descriptor();

// (width, height) from the text's "# WIDTH = n" and "# HEIGHT = n" lines;
// 480 for a missing one.
std::pair<int, int> r_plot_size(const std::string& text);

class GNURPlotGenerator : public ScriptImageGenerator {
public:
    GNURPlotGenerator(PluginClass& plugin, Notebook* notebook, Page* page);
    // Any failure gives no image.
    GeneratedImage generate_image(const std::string& text) override;
    void cleanup() override { remove_files_of_stem(); }

private:
    PluginScriptTemplate template_;
};

class BackwardGnuRPlotImageObjectType : public BackwardImageGeneratorObjectType {
public:
    BackwardGnuRPlotImageObjectType(PluginClass& plugin, InsertedObjectTypeMap& map);
};

}  // namespace quenzo
