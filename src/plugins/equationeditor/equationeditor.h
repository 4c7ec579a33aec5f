#pragma once
// The equation plugin (key "equationeditor"): LaTeX equations in the text
// of pages, typeset by "latex" through the "equationeditor.tex" template
// and turned into PNG images by "dvipng". Exports to LaTeX use the source
// itself as math.

#include <string>

#include "plugins/imagegenerator/imagegenerator.h"

namespace quenzo {

inline constexpr const char* EQUATIONEDITOR_PLUGIN_KEY = "equationeditor";

PluginDescriptor equationeditor_plugin_descriptor();

// The text without its empty and blank lines.
std::string remove_blank_lines(const std::string& text);

class EquationGenerator : public ScriptImageGenerator {
public:
    EquationGenerator(PluginClass& plugin, Notebook* notebook, Page* page);
    // The image and latex's log; without image when latex failed. A
    // failing dvipng raises.
    GeneratedImage generate_image(const std::string& text) override;
    void cleanup() override { remove_files_of_stem(); }

private:
    PluginScriptTemplate template_;
};

class BackwardEquationImageObjectType : public BackwardImageGeneratorObjectType {
public:
    BackwardEquationImageObjectType(PluginClass& plugin, InsertedObjectTypeMap& map);

protected:
    // The ".tex" beside the image as math; without it, a plain image.
    std::optional<Lines> format_latex(DumperClass& dumper, ConfigDict& attrib, std::string_view data) const override;
};

}  // namespace quenzo
