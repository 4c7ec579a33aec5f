#pragma once
// The score plugin (key "scoreeditor"): music in LilyPond notation in
// pages, brought up to the installed LilyPond's syntax by "convert-ly" and
// engraved as a PNG image by "lilypond", through the "scoreeditor.ly"
// template with the common include header and footer of the preferences.
// Every stored score names its LilyPond version, so that convert-ly can
// update it after an upgrade.

#include <optional>
#include <string>
#include <utility>

#include "plugins/imagegenerator/imagegenerator.h"

namespace quenzo {

inline constexpr const char* SCOREEDITOR_PLUGIN_KEY = "scoreeditor";
// The version assumed when lilypond cannot tell its own.
inline constexpr const char* SCORE_FALLBACK_VERSION = "2.14.2";

PluginDescriptor scoreeditor_plugin_descriptor();

// The text without its "\version" lines, and the last of them stripped
// ("" without one).
std::pair<std::string, std::string> split_score_version(const std::string& text);

class ScoreGenerator : public ScriptImageGenerator {
public:
    ScoreGenerator(PluginClass& plugin, Notebook* notebook, Page* page);

    // Asks lilypond for its version the first time: a page that shows a
    // score runs no program.
    const std::string& lilypond_version() const;
    // Puts a version line in front of a text without one.
    std::string check_user_input(const std::string& text) override;
    // The image and lilypond's log; a failing convert-ly gives a log of its
    // own, a failing lilypond its log, both without image.
    GeneratedImage generate_image(const std::string& text) override;
    void cleanup() override;

private:
    PluginScriptTemplate template_;
    mutable std::optional<std::string> version_;
    std::string include_header_;
    std::string include_footer_;
};

class BackwardScoreImageObjectType : public BackwardImageGeneratorObjectType {
public:
    BackwardScoreImageObjectType(PluginClass& plugin, InsertedObjectTypeMap& map);
};

}  // namespace quenzo
