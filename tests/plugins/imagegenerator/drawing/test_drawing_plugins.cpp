// The eight drawing plugins: their table entries and object types, the
// command lines they run (checked with a stand-in program on PATH that
// records its arguments and working folder), the scripts their templates
// make, and real drawings by the programs installed here.

#include <gtest/gtest.h>
#include <glib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "applications/applications.h"
#include "base/glib_ptr.h"
#include "base/strings.h"
#include "formats/html.h"
#include "formats/latex.h"
#include "newfs/local.h"
#include "notebook/notebook.h"
#include "notebook/page.h"
#include "plugins/builtin/builtin.h"
#include "plugins/diagrameditor/diagrameditor.h"
#include "plugins/ditaaeditor/ditaaeditor.h"
#include "plugins/equationeditor/equationeditor.h"
#include "plugins/gnu_r_ploteditor/gnu_r_ploteditor.h"
#include "plugins/gnuplot_ploteditor/gnuplot_ploteditor.h"
#include "plugins/mermaiddiagrameditor/mermaiddiagrameditor.h"
#include "plugins/notebook_fixture.h"
#include "plugins/scoreeditor/scoreeditor.h"
#include "plugins/sequencediagrameditor/sequencediagrameditor.h"
#include "support/tempdir.h"
#include "templates/lookup.h"

namespace quenzo {
namespace {

const char* const KEYS[] = {"diagrameditor",      "ditaaeditor",          "equationeditor", "gnu_r_ploteditor",
                            "gnuplot_ploteditor", "mermaiddiagrameditor", "scoreeditor",    "sequencediagrameditor"};

// A plugin object of a built-in drawing plugin, with its own preferences.
struct LoadedPlugin {
    // Each object gets a configuration of its own, so preferences set in one test do not reach
    // another plugin object.
    explicit LoadedPlugin(const std::string& key)
        : plugin(PluginContext{PluginRegistry::builtin().get(key), std::make_shared<SectionedConfigDict>()}) {}
    PluginClass plugin;
    // Handed to the extension when it is created. It is separate from the global
    // inserted_object_types(), where a test that needs the type must register it itself.
    InsertedObjectTypeMap map;
    // Returns inside the first pass, so the first extension class is taken as the object type. The
    // result is null when the plugin has no extension class or when the first one is of another
    // kind, and the caller then owns the object otherwise.
    std::unique_ptr<ImageGeneratorObjectType> type() {
        for (const ExtensionClass& klass : plugin.extension_classes())
            return std::unique_ptr<ImageGeneratorObjectType>(
                dynamic_cast<ImageGeneratorObjectType*>(klass.create(plugin, map).release()));
        return nullptr;
    }
};

class DrawingPluginsTest : public ::testing::Test {
protected:
    // Done once for the whole suite. Templates are looked up in the source tree's data folder, so
    // the tests do not depend on installed files.
    static void SetUpTestSuite() {
        register_builtin_plugins();
        set_template_data_dirs([] {
            return TemplateDataDirs{std::make_shared<LocalFolder>(FilePath((testing::source_dir() / "data").string()))};
        });
    }
    // An empty function takes the lookup of the source tree away again, so it does not carry over
    // to other suites.
    static void TearDownTestSuite() { set_template_data_dirs({}); }

    // Puts stand-ins for the programs on PATH: each appends its name, its
    // working folder, its arguments and the TeX file access variables when
    // set to calls.log, makes the file after
    // "-o" (lilypond: the stem's ".png" and ".log"), and exits with the
    // status in fail-<name> when there is such a file.
    void fake_programs(const std::vector<std::string>& names) {
        // One script serves every name, since it takes its own name from the path it was started
        // by. The call is recorded before the check for a fail file, so failing calls are logged
        // too, and a failing program exits before it makes any output. The final exit 0 is needed
        // because the lilypond test before it is false for the other names and would otherwise
        // become their status.
        const std::string script =
            "#!/bin/sh\n"
            "name=${0##*/}\n"
            "{ echo \"$name\"; pwd; for a in \"$@\"; do echo \"  $a\"; done; "
            "if [ -n \"${openin_any-}${openout_any-}\" ]; then echo \"  in=$openin_any out=$openout_any\"; fi; } >> \"" +
            bin.str() +
            "/calls.log\"\n"
            "if [ -f \"" + bin.str() + "/fail-$name\" ]; then read status < \"" + bin.str() + "/fail-$name\"; exit $status; fi\n"
            "while [ $# -gt 0 ]; do if [ \"$1\" = -o ]; then echo image > \"$2\"; fi; "
            "case \"$1\" in -dlog-file=*) echo log > \"${1#-dlog-file=}.log\"; echo png > \"${1#-dlog-file=}.png\";; "
            "esac; shift; done\n"
            "[ \"$name\" = lilypond ] && echo 'GNU LilyPond 2.24.1'\n"
            "exit 0\n";
        for (const std::string& name : names) {
            bin.write(name, script);
            std::filesystem::permissions(bin.path() / name, std::filesystem::perms::owner_all);
        }
        old_path = g_getenv("PATH");
        // PATH holds nothing but this folder now, so a program not in the list counts as missing
        // even if it is installed. The script itself gets by with shell builtins. Call this once
        // per test, because a second call would save the replaced PATH as the old one.
        g_setenv("PATH", bin.str().c_str(), true);
    }
    // The file stays until it is removed, so a test that goes through several programs deletes it
    // between cases.
    void fail(const std::string& name, int status = 1) { bin.write("fail-" + name, std::to_string(status)); }
    // The calls so far, one line each: name, folder, then each argument.
    std::string calls() const {
        // No log file means that nothing has run, which reads as an empty string.
        return std::filesystem::exists(bin.path() / "calls.log") ? bin.read("calls.log") : std::string();
    }
    void TearDown() override {
        // An empty old_path means the test never replaced PATH, so there is nothing to put back.
        if (!old_path.empty()) g_setenv("PATH", old_path.c_str(), true);
    }

    testing::TempDir bin;
    std::string old_path;
};

TEST_F(DrawingPluginsTest, TableEntriesAndObjectTypes) {
    struct Row {
        const char* key;
        const char* config_key;
        const char* name;
        const char* help;
        const char* type;
        const char* label;
        std::optional<std::string> syntax;
        const char* scriptname;
        std::vector<std::string> dependencies;
    };
    const Row rows[] = {
        {"diagrameditor", "InsertDiagramPlugin", "Insert Diagram", "Plugins:Diagram Editor", "image+diagram", "Diagram",
         "dot", "diagram.dot", {"GraphViz"}},
        {"ditaaeditor", "InsertDitaaPlugin", "Insert Ditaa", "Plugins:Ditaa Editor", "image+ditaa",
         "Ascii graph (Ditaa)", std::nullopt, "ditaa.dia", {"Ditaa"}},
        {"equationeditor", "InsertEquationPlugin", "Insert Equation", "Plugins:Equation Editor", "image+equation",
         "Equation", "latex", "equation.tex", {"latex", "dvipng"}},
        {"gnu_r_ploteditor", "InsertGNURPlotPlugin", "Insert GNU R Plot", "Plugins:GNU R Plot Editor",
         "image+gnu_r_plot", "GNU R Plot", "r", "gnu_r_plot.r", {"GNU R"}},
        {"gnuplot_ploteditor", "InsertGnuplotPlugin", "Insert Gnuplot", "Plugins:Gnuplot Editor", "image+gnuplot",
         "Gnuplot", std::nullopt, "gnuplot.gnu", {"Gnuplot"}},
        {"mermaiddiagrameditor", "InsertMermaidDiagramPlugin", "Insert Mermaid Diagram",
         "Plugins:Mermaid Diagram Editor", "image+mermaid", "Mermaid Diagram", std::nullopt, "mermaid-diagram.mmd",
         {"mmdc"}},
        {"scoreeditor", "InsertScorePlugin", "Insert Score", "Plugins:Score Editor", "image+score", "Musical Score",
         std::nullopt, "score.ly", {"GNU Lilypond", "convert-ly"}},
        {"sequencediagrameditor", "InsertSequenceDiagramPlugin", "Insert Sequence Diagram",
         "Plugins:Sequence Diagram Editor", "image+seqdiagram", "Sequence Diagram", std::nullopt, "seqdiagram.diag",
         {"seqdiag"}},
    };
    // The list decides which dependencies are found below, because PATH has no other programs.
    fake_programs({"dot", "latex", "dvipng", "R", "gnuplot", "mmdc", "lilypond"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const PluginDescriptor& d = PluginRegistry::builtin().get(row.key);
        EXPECT_EQ(d.config_key, row.config_key);
        EXPECT_EQ(d.info.name, row.name);
        EXPECT_EQ(d.info.help, row.help);
        EXPECT_TRUE(d.info.description.ends_with("\n"));
        DependencyCheck check = d.run_check_dependencies();
        std::vector<std::string> described;
        for (const Dependency& dependency : check.dependencies) {
            described.push_back(dependency.description);
            EXPECT_FALSE(dependency.optional);
        }
        EXPECT_EQ(described, row.dependencies);
        // Only ditaa, convert-ly and seqdiag are missing here.
        const std::string key = row.key;
        // One missing required program is enough to fail the check: scoreeditor has lilypond here
        // but not convert-ly.
        EXPECT_EQ(check.ok, key != "ditaaeditor" && key != "scoreeditor" && key != "sequencediagrameditor");

        LoadedPlugin loaded(row.key);
        auto type = loaded.type();
        ASSERT_TRUE(type);
        EXPECT_EQ(type->name(), row.type);
        EXPECT_EQ(type->label(), row.label);
        EXPECT_EQ(type->syntax(), row.syntax);
        EXPECT_EQ(type->scriptname(), row.scriptname);
        EXPECT_TRUE(type->is_inline());
        // The equation is the one type among these that asks for the inline widget style; the
        // others must leave the style unset.
        EXPECT_EQ(type->widget_style(), key == "equationeditor" ? std::optional<std::string>("inline") : std::nullopt);
        EXPECT_EQ(type->new_object().attrib.get("src").to_string(), "_new_");
    }
}

TEST_F(DrawingPluginsTest, CommandLinesAndWhatTheyGive) {
    fake_programs({"dot", "ditaa", "latex", "dvipng", "R", "gnuplot", "mmdc", "convert-ly", "lilypond", "seqdiag"});
    const std::string cwd = GCharPtr(g_get_current_dir()).get();
    struct Case {
        const char* key;
        // Expected calls with "T" for the temporary folder, "C" for the
        // current one and "S" for the script's stem.
        std::string calls;
        std::string image_extension;
        bool log;
    };
    // The expected calls show a pattern: programs run in the temporary folder get bare file names,
    // written with N for the base name of the stem, while programs run in the current folder get
    // the full stem. The variables after latex appear for that call alone and not for dvipng.
    const Case cases[] = {
        {"diagrameditor", "dot\nC\n  -Tpng\n  -o\n  S.png\n  S.dot\n", ".png", false},
        {"ditaaeditor", "ditaa\nC\n  S.dia\n  -o\n  S.png\n", ".png", false},
        {"equationeditor",
         "latex\nT\n  -no-shell-escape\n  -halt-on-error\n  N.tex\n  in=p out=p\n"
         "dvipng\nC\n  -q\n  -bg\n  Transparent\n  -T\n  tight\n  -D\n  96\n  -o\n  S.png\n  S.dvi\n",
         ".png", true},
        {"gnu_r_ploteditor", "R\nT\n  -f\n  N.r\n  --vanilla\n", ".png", false},
        {"gnuplot_ploteditor", "gnuplot\nT\n  N.gnu\n", ".png", false},
        {"mermaiddiagrameditor",
         "mmdc\nC\n  -q\n  -e\n  png\n  -b\n  transparent\n  -i\n  S.mmd\n  -o\n  S.png\n", ".png", false},
        {"scoreeditor",
         "convert-ly\nT\n  --current-version\n  --edit\n  N.ly\n"
         "lilypond\nT\n  -ddelete-intermediate-files\n  -dbackend=eps\n  --png\n  --header=texidoc\n"
         "  -dlog-file=N\n  N.ly\n",
         ".png", true},
        {"sequencediagrameditor", "seqdiag\nC\n  -T\n  png\n  -o\n  S.png\n  S.diag\n", ".png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        LoadedPlugin loaded(c.key);
        // The object type is a temporary that is gone after this statement, while the generator is
        // used on. The plugin object in loaded stays alive for as long as the generator does.
        auto generator = loaded.type()->make_generator(nullptr, nullptr);
        std::filesystem::remove(bin.path() / "calls.log");
        auto& script_generator = dynamic_cast<ScriptImageGenerator&>(*generator);
        const std::string stem = script_generator.stem();
        const std::string tmp = script_generator.script().parent()->path();
        GeneratedImage result = generator->generate_image("source");
        std::string expected = c.calls;
        // T and C are replaced only where they fill a whole line, so the argument "-T" of dvipng
        // and seqdiag is left alone.
        expected = replace_all(expected, "\nT\n", "\n" + tmp + "\n");
        expected = replace_all(expected, "\nC\n", "\n" + cwd + "\n");
        expected = replace_all(expected, "S.", stem + ".");
        expected = replace_all(expected, "N.", FilePath(stem).basename() + ".");
        // The log file option names the stem without a dot, so the replacement of "N." above does
        // not reach it.
        expected = replace_all(expected, "=N\n", "=" + FilePath(stem).basename() + "\n");
        EXPECT_EQ(calls(), expected);
        ASSERT_TRUE(result.image);
        EXPECT_EQ(result.image->path(), stem + c.image_extension);
        EXPECT_EQ(static_cast<bool>(result.log), c.log);

        // Cleaning up leaves nothing of the stem in the temporary folder.
        generator->cleanup();
        for (const std::string& name : get_tmpdir()->list_names(true))
            EXPECT_FALSE(name.starts_with(FilePath(stem).basename() + ".")) << name;
    }
}

TEST_F(DrawingPluginsTest, FailingProgramsGiveNoImage) {
    fake_programs({"dot", "ditaa", "latex", "dvipng", "R", "gnuplot", "mmdc", "convert-ly", "lilypond", "seqdiag"});
    struct Case {
        const char* key;
        const char* failing;
        bool raises;
        const char* log_suffix;  // null: no log
    };
    // A failing dvipng is the one case that raises. The others return a result without an image,
    // and for latex, convert-ly and lilypond that result carries a log which tells the user what
    // went wrong.
    const Case cases[] = {
        {"diagrameditor", "dot", false, nullptr},
        {"ditaaeditor", "ditaa", false, nullptr},
        {"equationeditor", "latex", false, ".log"},
        {"equationeditor", "dvipng", true, nullptr},
        {"gnu_r_ploteditor", "R", false, nullptr},
        {"gnuplot_ploteditor", "gnuplot", false, nullptr},
        {"mermaiddiagrameditor", "mmdc", false, nullptr},
        {"scoreeditor", "convert-ly", false, "-convertly.log"},
        {"scoreeditor", "lilypond", false, ".log"},
        {"sequencediagrameditor", "seqdiag", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.failing);
        fail(c.failing);
        LoadedPlugin loaded(c.key);
        auto generator = loaded.type()->make_generator(nullptr, nullptr);
        const std::string stem = dynamic_cast<ScriptImageGenerator&>(*generator).stem();
        if (c.raises) {
            EXPECT_THROW(generator->generate_image("x"), ApplicationError);
        } else {
            GeneratedImage result = generator->generate_image("x");
            EXPECT_FALSE(result.image);
            // Compares in both directions: a missing log fails where one is expected, and so does
            // a log where none should be. It is an ASSERT because the path is read from the log
            // next.
            ASSERT_EQ(static_cast<bool>(result.log), c.log_suffix != nullptr);
            if (c.log_suffix) {
                EXPECT_EQ(result.log->path(), stem + c.log_suffix);
            }
        }
        // Otherwise this program would go on failing in the cases after it, such as latex in the
        // dvipng case.
        std::filesystem::remove(bin.path() / ("fail-" + std::string(c.failing)));
    }
    // R fails quietly even where it cannot start.
    std::filesystem::remove(bin.path() / "R");
    LoadedPlugin r_plugin("gnu_r_ploteditor");
    EXPECT_FALSE(r_plugin.type()->make_generator(nullptr, nullptr)->generate_image("x").image);
}

TEST_F(DrawingPluginsTest, ScriptsFromTemplates) {
    fake_programs({"latex", "dvipng", "R", "gnuplot", "convert-ly", "lilypond"});
    // Reads the script that the last generate_image() left in the temporary folder, so it has to
    // be called before any cleanup.
    auto script_of = [](ImageGeneratorClass& generator) {
        return dynamic_cast<ScriptImageGenerator&>(generator).script().read();
    };

    LoadedPlugin equation("equationeditor");
    equation.plugin.preferences().set("font_size", Value(20));
    auto eq = equation.type()->make_generator(nullptr, nullptr);
    eq->generate_image("a^2\n\n  \nb^2\n");
    const std::string tex = script_of(*eq);
    // The empty line and the one with just spaces are gone. TeX takes a blank line as the end of a
    // paragraph, which is an error inside math.
    EXPECT_NE(tex.find("\\begin{math}\na^2\nb^2\n\\end{math}\n"), std::string::npos) << tex;
    EXPECT_NE(tex.find("\\fontsize{20}{20}"), std::string::npos) << tex;
    EXPECT_EQ(tex.find("\\color{white}"), std::string::npos);
    // Set after the generator was made. The next image must follow it, so preferences are read at
    // each drawing and not kept from the start.
    equation.plugin.preferences().set("dark_mode", Value(true));
    eq->generate_image("x");
    EXPECT_NE(script_of(*eq).find("\\color{white}"), std::string::npos);
    // A last line without its end: a closing comment must not swallow the
    // end of the math.
    eq->generate_image("E = mc^2 % Einstein");
    EXPECT_NE(script_of(*eq).find("E = mc^2 % Einstein\n\\end{math}"), std::string::npos) << script_of(*eq);

    LoadedPlugin r_plot("gnu_r_ploteditor");
    auto r = r_plot.type()->make_generator(nullptr, nullptr);
    r->generate_image("# WIDTH = 800\nplot(1:10)\n");
    const std::string r_script = script_of(*r);
    // The width comes from the "# WIDTH = 800" comment in the text, and the height stays at its
    // default of 480.
    EXPECT_NE(r_script.find("width=800, height=480"), std::string::npos) << r_script;
    EXPECT_NE(r_script.find("plot(1:10)"), std::string::npos);

    LoadedPlugin gnuplot("gnuplot_ploteditor");
    auto gp = gnuplot.type()->make_generator(nullptr, nullptr);
    gp->generate_image("plot sin(x)\n");
    const std::string gp_script = script_of(*gp);
    EXPECT_NE(gp_script.find("set output '" + dynamic_cast<ScriptImageGenerator&>(*gp).stem() + ".png'"),
              std::string::npos)
        << gp_script;
    EXPECT_NE(gp_script.find("plot sin(x)"), std::string::npos);

    LoadedPlugin score("scoreeditor");
    auto ly = score.type()->make_generator(nullptr, nullptr);
    ly->generate_image("\\version \"2.18.0\"\n{ c' }\n\\version \"2.20.0\"\n");
    // Both version lines are taken out of the text and the last one, 2.20.0, goes to the top,
    // followed by the include and then the remaining music.
    EXPECT_EQ(script_of(*ly), "\\version \"2.20.0\"\n\\include \"predefined-guitar-fretboards.ly\"\n{ c' }\n\n\n");
}

TEST_F(DrawingPluginsTest, GnuplotScriptsQuoteTheFolderOfAnyPage) {
    fake_programs({"gnuplot"});
    testing::PluginNotebook fixture{{}};
    fixture.write_page("Bob's plot", "text\n");
    NotebookPtr notebook = fixture.open();
    PagePtr page = notebook->get_page(Path("Bob's plot"));
    FolderPtr attachments = notebook->get_attachments_dir(*page);
    // Makes the folder exist on disk before the script is generated for it.
    attachments->touch();
    // Without a quote in the path the check below would pass without showing anything about
    // quoting.
    ASSERT_NE(attachments->path().find('\''), std::string::npos);

    LoadedPlugin gnuplot("gnuplot_ploteditor");
    // The notebook and page are passed here, unlike in the other tests, because they lead to the
    // attachments folder that the script changes to.
    auto generator = gnuplot.type()->make_generator(notebook.get(), page.get());
    generator->generate_image("plot 'data.txt'\n");
    // A quote in a folder name ends gnuplot's string unless it is doubled;
    // the rest of the name would run as commands.
    const std::string script = dynamic_cast<ScriptImageGenerator&>(*generator).script().read();
    // Bob's in the path must appear as Bob''s inside the quoted string.
    EXPECT_NE(script.find("cd '" + replace_all(attachments->path(), "'", "''") + "'"), std::string::npos) << script;
    generator->cleanup();
}

TEST_F(DrawingPluginsTest, PlotSizeAndScoreVersionLines) {
    struct SizeCase {
        const char* text;
        std::pair<int, int> size;
    };
    // A size line counts only when nothing follows the number, so "#WIDTH=800 px" leaves the
    // default of 480. Of two WIDTH lines the first one wins: 200 and not 100.
    const SizeCase sizes[] = {
        {"plot(1)\n", {480, 480}},
        {"# WIDTH = 800\nplot(1)\n", {800, 480}},
        {"#WIDTH=800 px\n", {480, 480}},
        {"#HEIGHT=300\n# WIDTH=200\n#WIDTH=100\n", {200, 300}},
    };
    for (const SizeCase& c : sizes) EXPECT_EQ(r_plot_size(c.text), c.size) << c.text;

    fake_programs({"lilypond"});
    LoadedPlugin score("scoreeditor");
    auto generator = score.type()->make_generator(nullptr, nullptr);
    EXPECT_EQ(calls(), "") << "a score on a page that shows runs nothing";
    EXPECT_EQ(dynamic_cast<ScoreGenerator&>(*generator).lilypond_version(), "2.24.1");
    // Text without a version line gets one, then an empty line. Text that already has one is
    // returned unchanged, as the next check shows, even when that line is indented.
    EXPECT_EQ(generator->check_user_input("{ c' }\n"), "\\version \"2.24.1\"\n\n{ c' }\n");
    EXPECT_EQ(generator->check_user_input("  \\version \"2.18.0\"\n{ c' }\n"), "  \\version \"2.18.0\"\n{ c' }\n");
    // Both version lines leave the text, and the last one is returned without the spaces around
    // it.
    EXPECT_EQ(split_score_version("\\version \"1\"\na\n \\version \"2\" \nb\n"),
              (std::pair<std::string, std::string>{"a\nb\n", "\\version \"2\""}));

    // Without lilypond the version is the oldest one the syntax knows.
    std::filesystem::remove(bin.path() / "lilypond");
    // Made after the program is gone, because the first generator was already asked for its
    // version while lilypond was there.
    auto without = score.type()->make_generator(nullptr, nullptr);
    EXPECT_EQ(dynamic_cast<ScoreGenerator&>(*without).lilypond_version(), SCORE_FALLBACK_VERSION);
}

TEST_F(DrawingPluginsTest, NewDiagramsStartFromTheDefaultTextPreference) {
    LoadedPlugin diagram("diagrameditor");
    // Unset, the preference gives an empty start, not a placeholder word.
    EXPECT_EQ(diagram.type()->make_generator(nullptr, nullptr)->get_default_text(), "");
    diagram.plugin.preferences().set("default_text", Value("digraph G { a -> b }\n"));
    EXPECT_EQ(diagram.type()->make_generator(nullptr, nullptr)->get_default_text(), "digraph G { a -> b }\n");
}

TEST_F(DrawingPluginsTest, GeneratorsAliveAtOnceUseTheirOwnFiles) {
    LoadedPlugin diagram("diagrameditor");
    const auto tmp_names = [] { return get_tmpdir()->list_names(true); };
    // The temporary folder is shared by the tests, so its content is compared with this list and
    // not with an empty folder.
    const auto before = tmp_names();
    auto first = diagram.type()->make_generator(nullptr, nullptr);
    auto second = diagram.type()->make_generator(nullptr, nullptr);
    EXPECT_EQ(tmp_names(), before) << "generators that draw nothing make no files";
    const std::string a = dynamic_cast<ScriptImageGenerator&>(*first).script().basename();
    const std::string b = dynamic_cast<ScriptImageGenerator&>(*second).script().basename();
    // Two open generators must not share a script name, or one drawing would overwrite the files
    // of the other.
    EXPECT_NE(a, b);
    // One of them gets the plain name; the test leaves open which one.
    EXPECT_TRUE(a == "diagram.dot" || b == "diagram.dot");
    // Cleaning up gives the name back.
    first->cleanup();
    second->cleanup();
    EXPECT_EQ(tmp_names(), before);

    // The preference picks the format of each drawing.
    EXPECT_EQ(first->imagefile_extension(), ".png");
    diagram.plugin.preferences().set("prefer_svg", Value(true));
    // The generator made before the change follows the preference too, so the extension is looked
    // up when asked for.
    EXPECT_EQ(first->imagefile_extension(), ".svg");
}

// Resolves source links against one folder.
class FolderLinker : public BaseLinker {
public:
    explicit FolderLinker(std::shared_ptr<LocalFolder> folder) : folder_(std::move(folder)) {}
    std::string img(std::string_view src) override { return std::string(src); }
    std::shared_ptr<File> resolve_source_file(std::string_view link) override {
        // The link "./eq.png" becomes "eq.png" inside the folder. The returned file object does
        // not have to exist on disk.
        return folder_->file(lstrip(link, "./"));
    }

private:
    std::shared_ptr<LocalFolder> folder_;
};

TEST_F(DrawingPluginsTest, CleaningUpAScoreLeavesTheFilesOfAnotherScore) {
    fake_programs({"convert-ly", "lilypond"});
    LoadedPlugin score("scoreeditor");
    auto first = score.type()->make_generator(nullptr, nullptr);
    auto second = score.type()->make_generator(nullptr, nullptr);
    const GeneratedImage drawn_first = first->generate_image("{ c' }\n");
    const GeneratedImage drawn_second = second->generate_image("{ d' }\n");
    ASSERT_TRUE(drawn_first.image && drawn_second.image);
    // "score" begins "score-001": the shorter stem must not take the other.
    auto& plain = dynamic_cast<ScriptImageGenerator&>(*first).script().basename() == "score.ly" ? first : second;
    auto& numbered = &plain == &first ? second : first;
    const GeneratedImage& kept = &numbered == &first ? drawn_first : drawn_second;
    // Copied as text, so that the file can still be looked for after its generator has cleaned up.
    const std::string numbered_script = dynamic_cast<ScriptImageGenerator&>(*numbered).script().path();
    // The test depends on this pair of names, one stem being the beginning of the other, so it
    // stops here if they differ.
    ASSERT_NE(numbered_script.find("score-001.ly"), std::string::npos);

    plain->cleanup();
    EXPECT_TRUE(LocalFile(FilePath(numbered_script)).exists());
    EXPECT_TRUE(kept.image->exists());
    EXPECT_TRUE(kept.log->exists());
    numbered->cleanup();
    EXPECT_FALSE(LocalFile(FilePath(numbered_script)).exists());
    EXPECT_FALSE(kept.image->exists());
}

TEST_F(DrawingPluginsTest, EquationsExportToLatexAsMathWhenTheSourceIsThere) {
    testing::TempDir dir;
    auto folder = std::make_shared<LocalFolder>(FilePath(dir.str()));
    // The spaces in front and the empty line at the end must be gone from the exported math.
    folder->file("eq.tex")->write("  x^2 + y^2\n\n");
    LoadedPlugin equation("equationeditor");
    auto type = equation.type();
    // The dumper gets no type passed in; it has to find "image+equation" in the global registry.
    inserted_object_types().register_object(*type);
    auto latex = [&](const std::string& src) {
        formats::latex::Dumper dumper(std::make_shared<FolderLinker>(folder));
        ParseTree tree;
        tree.fromstring("<quenzo-tree><p><object src=\"" + src + "\" type=\"image+equation\" /></p></quenzo-tree>");
        return join(dumper.dump(tree), "");
    };
    const std::string with_source = latex("./eq.png");
    const std::string without_source = latex("./other.png");
    // The type is a local object, so it leaves the registry before it is destroyed. Both exports
    // are finished by now, and the checks need just their text.
    inserted_object_types().unregister_object(*type);
    EXPECT_NE(with_source.find("\\begin{math}\nx^2 + y^2\n\\end{math}"), std::string::npos) << with_source;
    // Nothing named other.tex exists, so no math can be written and the export falls back to the
    // picture.
    EXPECT_EQ(without_source.find("\\begin{math}"), std::string::npos) << without_source;
    EXPECT_NE(without_source.find("other.png"), std::string::npos) << without_source;
}

// An equation from someone else's notebook must not typeset the files of
// this machine into a picture that syncs back to its sender.
TEST_F(DrawingPluginsTest, EquationsReadNoFilesOutsideTheirFolder) {
    GCharPtr latex(g_find_program_in_path("latex"));
    GCharPtr dvipng(g_find_program_in_path("dvipng"));
    if (!latex || !dvipng) GTEST_SKIP() << "latex or dvipng is not installed";
    testing::TempDir dir;
    const std::string secret = dir.write("secret.tex", "Zyxwvut\n").string();
    LoadedPlugin equation("equationeditor");
    // latex runs in this folder, so the third text below names the file by a path relative to it.
    // Refusing absolute paths alone would not pass.
    const std::string tmp = get_tmpdir()->path();
    for (const std::string& text : std::vector<std::string>{"\\input{/etc/hostname}", "\\input{" + secret + "}",
                                   "\\input{" + std::filesystem::relative(secret, tmp).string() + "}"}) {
        SCOPED_TRACE(text);
        auto generator = equation.type()->make_generator(nullptr, nullptr);
        const std::string stem = dynamic_cast<ScriptImageGenerator&>(*generator).stem();
        GeneratedImage result = generator->generate_image(text);
        EXPECT_FALSE(result.image && result.image->exists());
        EXPECT_FALSE(std::filesystem::exists(stem + ".dvi"));
        ASSERT_TRUE(result.log);
        // The end of LaTeX's own message for a file it cannot open, which shows that the run
        // stopped on the refused file and not on some other error.
        EXPECT_NE(result.log->read().find("' not found."), std::string::npos) << result.log->read();
        generator->cleanup();
    }
    // Everything else still draws.
    auto generator = equation.type()->make_generator(nullptr, nullptr);
    EXPECT_TRUE(generator->generate_image("x^2").image->exists());
    generator->cleanup();
}

// The programs installed here draw real images.
TEST_F(DrawingPluginsTest, InstalledProgramsDraw) {
    struct Case {
        const char* key;
        const char* program;
        const char* text;
    };
    const Case cases[] = {
        {"diagrameditor", "dot", "digraph { a -> b }"},
        {"gnuplot_ploteditor", "gnuplot", "plot sin(x)"},
        {"equationeditor", "latex", "\\frac{a}{b}\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        GCharPtr found(g_find_program_in_path(c.program));
        if (!found) {
            // GTEST_SKIP returns from the test, so the cases after a missing program do not run
            // either.
            GTEST_SKIP() << c.program << " is not installed";
        }
        LoadedPlugin loaded(c.key);
        auto generator = loaded.type()->make_generator(nullptr, nullptr);
        GeneratedImage result = generator->generate_image(c.text);
        ASSERT_TRUE(result.image);
        ASSERT_TRUE(result.image->exists());
        // A PNG file begins with the byte 0x89 and the letters PNG, so this tells a real image
        // from an empty or text file. It has to be read before cleanup() deletes it.
        EXPECT_TRUE(result.image->read_binary().starts_with("\x89PNG"));
        generator->cleanup();
        EXPECT_FALSE(result.image->exists());
    }
}

}  // namespace
}  // namespace quenzo
