/*
 * Turns LilyPond notation into an image by running two external programs on one script file. Text
 * from the user first gets a version line if it has none; for drawing, that line is split off
 * again and passed to the template separately from the music. convert-ly then rewrites the script
 * in place and lilypond engraves the result, so the order of the two is fixed. A failure of either
 * ends the run with a log and no image.
 */
#include "plugins/scoreeditor/scoreeditor.h"

#include "applications/applications.h"
#include "base/i18n.h"
#include "base/lines.h"
#include "base/log.h"
#include "base/regex.h"
#include "base/strings.h"
#include "parse/tokens.h"

namespace quenzo {

namespace {

const Logger score_log("quenzo.plugins.scoreeditor");

bool is_version_line(std::string_view line) { return strip(line).starts_with("\\version"); }

// Takes the third word of the first output line: "GNU LilyPond 2.14.2" gives "2.14.2". Empty
// output, a shorter line or an Error from running the program all end in the fallback version.
std::string probe_lilypond_version() {
    try {
        std::vector<std::string> lines = Application(std::vector<std::string>{"lilypond"}).pipe({"--version"});
        if (!lines.empty()) {
            std::vector<std::string> words = split_whitespace(lines.front());
            if (words.size() >= 3) return words[2];
        }
    } catch (const Error& error) {
        score_log.debug("No lilypond version: %s", std::string(error.what()));
    }
    return SCORE_FALLBACK_VERSION;
}

}  // namespace

PluginDescriptor scoreeditor_plugin_descriptor() {
    return image_generator_plugin_descriptor<BackwardScoreImageObjectType>(
        SCOREEDITOR_PLUGIN_KEY, "InsertScorePlugin",
        {tr("Insert Score"),
         tr("This plugin provides an score editor for quenzo based on GNU Lilypond.\n"
            "\n"
            "This is a core plugin shipping with quenzo.\n"),
         "The Quenzo developers", "Plugins:Score Editor"},
        {{"GNU Lilypond", "lilypond"}, {"convert-ly", "convert-ly"}},
        {
            {"include_header", "string", tr("Common include header"),
             Value("\\include \"predefined-guitar-fretboards.ly\"")},
            {"include_footer", "string", tr("Common include footer"), Value("")},
        });
}

// The other lines keep their line ends, so the score is rebuilt unchanged. A version line, a blank
// line and "c4" give the score "\nc4" and the version line without its newline.
std::pair<std::string, std::string> split_score_version(const std::string& text) {
    std::string score, version;
    for (std::string_view line : split_lines_keepends(text)) {
        if (is_version_line(line))
            version = strip(line);
        else
            score += line;
    }
    return {score, version};
}

// The header and footer are copied here, so a later change of the preferences does not reach a
// generator that already exists. The two keys must match those declared in the plugin descriptor.
ScoreGenerator::ScoreGenerator(PluginClass& plugin, Notebook* notebook, Page* page)
    : ScriptImageGenerator(plugin, notebook, page, "score.ly"),
      template_("scoreeditor.ly"),
      include_header_(text_preference(preferences(), "include_header")),
      include_footer_(text_preference(preferences(), "include_footer")) {}

const std::string& ScoreGenerator::lilypond_version() const {
    // The fallback is remembered like a real answer, so this object does not probe again after a
    // failure.
    if (!version_) version_ = probe_lilypond_version();
    return *version_;
}

std::string ScoreGenerator::check_user_input(const std::string& text) {
    for (std::string_view line : split_lines_keepends(text))
        if (is_version_line(line)) return text;
    // lilypond_version() is reached only when no line names a version; text that has one comes
    // back untouched and starts no program.
    return "\\version \"" + lilypond_version() + "\"\n\n" + text;
}

GeneratedImage ScoreGenerator::generate_image(const std::string& text) {
    auto [score, version] = split_score_version(text);
    write_script(template_.render({
        {"score", Value(score)},
        {"version", Value(version)},
        {"include_header", Value(include_header_)},
        {"include_footer", Value(include_footer_)},
    }));
    const std::string name = script().basename();
    // --edit makes convert-ly overwrite the script under the same name, which is how its changes
    // reach lilypond below.
    if (!run_program({"convert-ly", "--current-version", "--edit", name}, true)) {
        FilePtr log = stem_file("-convertly.log");
        log->write("convert-ly failed.\n");
        return {nullptr, log};
    }
    FilePtr log = stem_file(".log");
    // lilypond adds ".log" to the log-file name itself, so the three characters ".ly" are cut off:
    // "score-001.ly" passes "score-001", and the log lands where stem_file(".log") looks for it.
    if (!run_program({"lilypond", "-ddelete-intermediate-files", "-dbackend=eps", "--png", "--header=texidoc",
                      "-dlog-file=" + name.substr(0, name.size() - 3), name},
                     true))
        return {nullptr, log};
    return {image_file(), log};
}

void ScoreGenerator::cleanup() {
    // Everything lilypond and convert-ly write begins with the stem
    // ("score.png", "score-convertly.log"), but so do the files of another
    // score drawn at the same time ("score-001.ly"): those stay.
    static const Regex other_stem("^-[0-9]{3}(?:[.-]|$)");
    // The predicate gets what follows the stem. For the stem "score", ".png" and "-convertly.log"
    // are removed, while "-001.ly" is kept as another score's file.
    remove_stem_files([](const std::string& rest) { return !other_stem.contains(rest); });
}

BackwardScoreImageObjectType::BackwardScoreImageObjectType(PluginClass& plugin, InsertedObjectTypeMap& map)
    : BackwardImageGeneratorObjectType(plugin, map,
                                       {"image+score", tr("Musical Score"), std::nullopt, std::nullopt, "score.ly",
                                        image_generator_factory<ScoreGenerator>()}) {}

}  // namespace quenzo
