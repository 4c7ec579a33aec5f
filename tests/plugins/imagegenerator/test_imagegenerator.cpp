#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/glib_ptr.h"
#include "base/log.h"
#include "base/strings.h"
#include "formats/html.h"
#include "formats/stub_linker.h"
#include "newfs/local.h"
#include "notebook/notebook.h"
#include "notebook/page.h"
#include "plugins/imagegenerator/imagegenerator.h"
#include "plugins/imagegenerator/imagegenerator_fixture.h"
#include "search/findquery.h"

namespace quenzo {
namespace {

// Draws an "image" whose content is the text, in the temporary folder, as
// PNG or SVG (an SVG reads "<svg>" first); the text "fail" raises like a
// failing program, "none" draws nothing, "log" only writes a log.
class FakeGenerator : public ImageGeneratorClass {
public:
    using ImageGeneratorClass::ImageGeneratorClass;
    static inline int drawings = 0;
    static inline int cleanups = 0;
    static inline bool prefer_svg = false;

    std::vector<std::string> image_extensions() const override { return {".png", ".svg"}; }
    GeneratedImage generate_image(const std::string& text) override {
        ++drawings;
        if (text == "fail") throw Error("Failed to run application: fake", "fake said: no such thing");
        if (text == "none") return {};
        if (text == "log") {
            log_ = std::make_shared<TmpFile>("fake.log");
            std::string log;
            for (int i = 1; i <= 30; ++i) log += "line " + std::to_string(i) + "\n";
            log_->write(log + "! Undefined control sequence.\n");
            return {std::make_shared<TmpFile>("never-made.png"), log_};
        }
        image_ = std::make_shared<TmpFile>("fake" + imagefile_extension());
        image_->write((imagefile_extension() == ".svg" ? "<svg>image of " : "image of ") + text);
        return {image_, nullptr};
    }
    std::string get_default_text() override { return "default"; }
    std::string filter_source(const std::string& text) override { return text; }
    void cleanup() override { ++cleanups; }

protected:
    std::string preferred_extension() const override { return prefer_svg ? ".svg" : ".png"; }

private:
    std::shared_ptr<TmpFile> image_, log_;
};

ImageGeneratorTypeInfo fake_type_info() {
    return {"image+fake", "Fake", std::nullopt, std::nullopt, "diagram.dot", image_generator_factory<FakeGenerator>()};
}

class ImageGeneratorModelTest : public testing::ImageGeneratorFixture<FakeGenerator> {
protected:
    ImageGeneratorModelTest() : ImageGeneratorFixture("diagram.dot") {
        FakeGenerator::drawings = 0;
        FakeGenerator::cleanups = 0;
        FakeGenerator::prefer_svg = false;
    }
    // The file's content and time, to see that nothing touched it.
    static std::pair<std::string, double> state(const File& file) { return {file.read(), file.mtime()}; }
};

TEST_F(ImageGeneratorModelTest, NewObjectTakesAPairOfFreeNames) {
    struct Case {
        std::vector<std::string> existing;
        std::string src, script;
        // The page's text: the names it gives are taken, files or not.
        std::string page = "text\n";
    };
    const Case cases[] = {
        {{}, "./diagram.png", "diagram.dot"},
        {{"diagram.png"}, "./diagram-001.png", "diagram-001.dot"},
        {{"diagram.dot"}, "./diagram-001.png", "diagram-001.dot"},
        {{"diagram.png", "diagram-001.dot"}, "./diagram-002.png", "diagram-002.dot"},
        {{}, "./diagram-002.png", "diagram-002.dot", "{{./diagram.png?type=fake}} {{./diagram-001.svg}}\n"},
        {{"diagram-001.png"}, "./diagram-002.png", "diagram-002.dot", "{{./diagram.svg?type=fake}}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(join(c.existing, ",") + " " + c.page);
        if (attachments->exists()) attachments->remove_children();
        for (const auto& name : c.existing) attachments->file(name)->write("x");
        page->parse(*page->format(), c.page);
        auto m = model("");
        EXPECT_EQ(m->attrib().get("src").to_string(), c.src);
        EXPECT_EQ(m->script_file()->basename(), c.script);
        EXPECT_FALSE(m->script_file()->exists());  // nothing is written before the editor's OK
        EXPECT_EQ(m->get_text(), "default");
    }
    EXPECT_EQ(FakeGenerator::drawings, 0);
}

// Opening a page must run nothing: its scripts may come from someone else
// and gnuplot or R run shell commands. A newer source is only marked.
TEST_F(ImageGeneratorModelTest, ChangedSourcesAreMarkedAndDrawnOnlyWhenAsked) {
    FilePtr script = attachments->file("eq.dot");
    FilePtr image = attachments->file("eq.png");
    script->write("a -> b");
    auto first = model("./eq.png");
    EXPECT_EQ(FakeGenerator::drawings, 0);
    EXPECT_FALSE(image->exists());
    EXPECT_TRUE(first->source_changed()) << "a missing image";
    int changed = 0;
    first->connect("changed", [&] { ++changed; });
    first->redraw();
    EXPECT_EQ(FakeGenerator::drawings, 1);
    EXPECT_EQ(FakeGenerator::cleanups, 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(image->read(), "image of a -> b");
    EXPECT_EQ(image->mtime(), script->mtime());
    EXPECT_EQ(script->read(), "a -> b");
    EXPECT_FALSE(first->source_changed());
    EXPECT_FALSE(model("./eq.png")->source_changed()) << "a drawn image carries its script's time";

    // Less than a second newer is not newer; more is.
    script->set_mtime(image->mtime() + 0.5);
    EXPECT_FALSE(model("./eq.png")->source_changed());
    script->write("b -> c");
    script->set_mtime(image->mtime() + 5);
    auto second = model("./eq.png");
    EXPECT_TRUE(second->source_changed());
    EXPECT_EQ(image->read(), "image of a -> b") << "shown as it is until asked";
    second->redraw();
    EXPECT_EQ(image->read(), "image of b -> c");
    EXPECT_EQ(FakeGenerator::drawings, 2);

    // A read-only page shows the old image and refuses to draw.
    script->write("c -> d");
    script->set_mtime(image->mtime() + 5);
    page->set_readonly(true);
    auto readonly = model("./eq.png");
    EXPECT_TRUE(readonly->source_changed());
    EXPECT_THROW(readonly->redraw(), RedrawError);
    EXPECT_EQ(FakeGenerator::drawings, 2);
    EXPECT_EQ(image->read(), "image of b -> c");
}

// The last good image stays when a redraw fails, and the user learns why:
// the program's log, its error, or that it made nothing.
TEST_F(ImageGeneratorModelTest, FailingRedrawKeepsTheOldImageAndSaysWhy) {
    struct Case {
        std::string source;
        std::string why;
    };
    const Case cases[] = {
        {"fail", "fake said: no such thing"},
        {"none", "The program made no image."},
        {"log", "line 30\n! Undefined control sequence."},
    };
    FilePtr script = attachments->file("eq.dot");
    FilePtr image = attachments->file("eq.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        image->write("old");
        script->write(c.source);
        script->set_mtime(image->mtime() + 10);
        auto m = model("./eq.png");
        EXPECT_EQ(image->read(), "old") << "opening keeps it";
        try {
            m->redraw();
            ADD_FAILURE() << "no error";
        } catch (const RedrawError& error) {
            EXPECT_EQ(error.msg(), "Could not redraw the image");
            EXPECT_NE(error.description().find(c.why), std::string::npos) << error.description();
            EXPECT_EQ(error.description().find("line 10\n"), std::string::npos) << "only the end of a log";
        }
        EXPECT_EQ(image->read(), "old");
        EXPECT_EQ(script->read(), c.source);
        EXPECT_TRUE(m->source_changed()) << "the mark stays";
    }
    EXPECT_EQ(FakeGenerator::cleanups, 3);
}

// A received page may name files anywhere: "../..", a link in the
// attachments folder, an attachments folder that is itself a link. Such an
// object is broken: its files are not read, drawn, overwritten or deleted.
TEST_F(ImageGeneratorModelTest, ObjectsWhoseFilesLieOutsideTheNotebookAreBroken) {
    namespace fs = std::filesystem;
    const fs::path top = fixture.dir.path();  // the notebook is its folder "notebook"
    fixture.dir.write("outside/victim.png", "victim image");
    fixture.dir.write("outside/victim.dot", "victim source");
    fixture.dir.write("victim.png", "victim image");
    fixture.dir.write("victim.dot", "victim source");
    attachments->touch();
    fs::create_symlink(top / "outside/victim.png", fs::path(attachments->path()) / "link.png");
    attachments->file("link.dot")->write("inside source");
    fs::create_symlink(top / "outside/victim.dot", fs::path(attachments->path()) / "script.dot");
    attachments->file("script.png")->write("inside image");
    fs::create_directory_symlink(top / "outside", fs::path(attachments->path()) / "elsewhere");
    fs::create_symlink(top / "outside/gone.png", fs::path(attachments->path()) / "dangling.png");
    for (const char* name : {"victim.png", "victim.dot", "outside/victim.png", "outside/victim.dot"})
        fs::last_write_time(top / name, fs::last_write_time(top / name) - std::chrono::hours(1));
    FilePtr images[] = {std::make_shared<LocalFile>(FilePath((top / "victim.png").string())),
                        std::make_shared<LocalFile>(FilePath((top / "victim.dot").string())),
                        std::make_shared<LocalFile>(FilePath((top / "outside/victim.png").string())),
                        std::make_shared<LocalFile>(FilePath((top / "outside/victim.dot").string()))};
    std::vector<std::pair<std::string, double>> before;
    for (const FilePtr& file : images) before.push_back(state(*file));

    FakeGenerator drawer(plugin, nullptr, nullptr);
    const FilePtr drawn = drawer.generate_image("x").image;
    for (const std::string src : {"../../victim.png", "./link.png", "./script.png", "./elsewhere/victim.png",
                                  "./elsewhere/new.png", "./dangling.png"}) {
        SCOPED_TRACE(src);
        auto m = model(src);
        EXPECT_NE(m->broken().find("lies outside the notebook"), std::string::npos) << m->broken();
        EXPECT_FALSE(m->source_changed());
        EXPECT_EQ(m->get_text(), "") << "the outside source is not read";
        EXPECT_THROW(m->redraw(), RedrawError);
        EXPECT_THROW(m->set_from_generator("x", drawn), Error);
        EXPECT_THROW(m->set_from_generator("x", nullptr), Error);
        EXPECT_EQ(type.data_from_model(*m).attrib.get("src").to_string(), src) << "the page keeps its text";
    }
    // A link that appears while the page is open counts too.
    attachments->file("late.dot")->write("a");
    auto late = model("./late.png");
    EXPECT_EQ(late->broken(), "");
    fs::create_symlink(top / "outside/victim.png", fs::path(attachments->path()) / "late.png");
    EXPECT_THROW(late->redraw(), RedrawError);
    EXPECT_THROW(late->set_from_generator("x", drawn), Error);

    for (std::size_t i = 0; i < std::size(images); ++i) EXPECT_EQ(state(*images[i]), before[i]) << i;
    EXPECT_FALSE(fs::exists(top / "outside/new.png"));
    EXPECT_FALSE(fs::exists(top / "outside/gone.png"));
    EXPECT_EQ(FakeGenerator::drawings, 1) << "only the stand-in image above";
    EXPECT_TRUE(drawn->exists());

    // Within the notebook, another page's folder is fine.
    fixture.dir.write("notebook/Other/fig.dot", "a");
    EXPECT_EQ(model("../Other/fig.png")->broken(), "");

    // A new object in an attachments folder that leads out is broken too.
    attachments->remove_children();
    attachments->remove();
    fs::create_directory_symlink(top / "outside", attachments->path());
    auto fresh = model("");
    EXPECT_NE(fresh->broken().find("lies outside the notebook"), std::string::npos) << fresh->broken();
    EXPECT_THROW(fresh->set_from_generator("x", drawn), Error);
    EXPECT_FALSE(fs::exists(top / "outside/diagram.dot"));
}

// An image keeps the format its name says: a preference for SVG does not
// put SVG data under a ".png" name. Names of other formats are not drawn.
TEST_F(ImageGeneratorModelTest, ImagesAreDrawnInTheFormatTheirNameSays) {
    FakeGenerator::prefer_svg = true;
    auto fresh = model("");
    EXPECT_EQ(fresh->attrib().get("src").to_string(), "./diagram.svg") << "new objects follow the preference";
    FakeGenerator::prefer_svg = false;
    EXPECT_EQ(fresh->generator().imagefile_extension(), ".svg") << "and keep their name's format after";

    FakeGenerator::prefer_svg = true;
    for (const auto& [name, script] : {std::pair<std::string, std::string>{"d.png", "d.dot"}, std::pair<std::string, std::string>{"u.PNG", "u.dot"}}) {
        SCOPED_TRACE(name);
        attachments->file(script)->write("a");
        auto m = model("./" + name);
        EXPECT_EQ(m->broken(), "");
        m->redraw();
        EXPECT_EQ(attachments->file(name)->read(), "image of a");
    }

    // The page names a file that is no image this type draws: a page file,
    // the notebook's configuration, its own script.
    fixture.dir.write("notebook/Page/notes.dot", "a");
    for (const std::string src : {"./photo.jpg", "../Page.txt", "../notebook.quenzo", "./notes.dot"}) {
        SCOPED_TRACE(src);
        auto m = model(src);
        EXPECT_NE(m->broken().find("is not the name of an image this plugin draws (.png, .svg)"), std::string::npos)
            << m->broken();
        EXPECT_THROW(m->redraw(), RedrawError);
    }
    EXPECT_EQ(fixture.dir.read("notebook/Page/notes.dot"), "a");
    EXPECT_NE(fixture.dir.read("notebook/notebook.quenzo").find("[Notebook]"), std::string::npos);
}

TEST_F(ImageGeneratorModelTest, StoringTheEditorsOutcome) {
    auto m = model("");
    int changed = 0;
    m->connect("changed", [&] { ++changed; });
    FakeGenerator generator(plugin, nullptr, nullptr);

    // A drawn image moves into place with the script's time.
    GeneratedImage drawn = generator.generate_image("x");
    m->set_from_generator("x", drawn.image);
    EXPECT_FALSE(drawn.image->exists());
    EXPECT_EQ(m->image_file()->read(), "image of x");
    EXPECT_EQ(m->script_file()->read(), "x");
    EXPECT_EQ(m->image_file()->mtime(), m->script_file()->mtime());

    // Its own image stays as it is.
    m->set_from_generator("y", m->image_file());
    EXPECT_EQ(m->image_file()->read(), "image of x");
    EXPECT_EQ(m->get_text(), "y");

    // Without an image (saving the text after a failure) the old one goes.
    m->set_from_generator("z", nullptr);
    EXPECT_FALSE(m->image_file()->exists());
    EXPECT_EQ(m->script_file()->read(), "z");
    EXPECT_EQ(changed, 3);
}

// An image named like its own script must not be drawn over the source.
TEST_F(ImageGeneratorModelTest, AnImageThatIsItsOwnScriptIsNeverDrawnOver) {
    attachments->file("eq.dot")->write("a -> b");
    auto m = model("./eq.dot");
    EXPECT_EQ(FakeGenerator::drawings, 0);
    FakeGenerator generator(plugin, nullptr, nullptr);
    GeneratedImage drawn = generator.generate_image("b -> c");
    EXPECT_THROW(m->set_from_generator("b -> c", drawn.image), Error);
    EXPECT_EQ(attachments->file("eq.dot")->read(), "a -> b");
}

TEST_F(ImageGeneratorModelTest, DataKeepsAttributesAndFindSearchesTheSource) {
    attachments->file("eq.dot")->write("digraph { Alpha -> Beta }");
    attachments->file("eq.png")->write("img");
    ValueMap attrib{{"type", Value("image+fake")}, {"src", Value("./eq.png")}, {"width", Value("200")}};
    auto m = type.model_from_data(notebook.get(), page.get(), attrib, "");
    ObjectData data = type.data_from_model(*m);
    EXPECT_EQ(data.attrib, attrib);
    EXPECT_EQ(data.data, "");

    auto& backward = dynamic_cast<BackwardImageGeneratorModel&>(*m);
    EXPECT_TRUE(backward.find_simple_match(FindQuery("beta")));
    EXPECT_FALSE(backward.find_simple_match(FindQuery("gamma")));
    attachments->file("eq.dot")->write("");
    EXPECT_FALSE(backward.find_simple_match(FindQuery(".*", SearchFlag::REGEX)));
}

TEST_F(ImageGeneratorModelTest, ExportWritesAPlainImageAndWarnsAboutData) {
    InsertedObjectTypeMap& types = inserted_object_types();
    types.register_object(type);
    LogCapture capture;
    const std::string plain = testing::dump_with_stub_linker<formats::html::Dumper>(
        "<object src=\"./d.png\" type=\"image+fake\" />");
    const std::string with_data = testing::dump_with_stub_linker<formats::html::Dumper>(
        "<object src=\"./d.png\" type=\"image+fake\">oops</object>");
    types.unregister_object(type);
    EXPECT_EQ(plain, "<img src=\"files/d.png\">");
    EXPECT_EQ(with_data, plain);
    EXPECT_TRUE(capture.contains("Unexpected data in image+fake object", LogLevel::Warning));
}

TEST_F(ImageGeneratorModelTest, TypeWithoutGeneratorIsAFault) {
    ImageGeneratorTypeInfo info = fake_type_info();
    info.name = "image+other";
    info.generator = nullptr;
    try {
        BackwardImageGeneratorObjectType broken(plugin, map, info);
        FAIL() << "made a type without generator";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Expect exactly one subclass of ImageGeneratorClass in plugin");
    }
}

TEST_F(ImageGeneratorModelTest, DataFormNamesImagesByDigest) {
    ImageGeneratorObjectType data_type(plugin, map, {"image+data", "Data", {}, {}, "x.dot",
                                                      image_generator_factory<FakeGenerator>()});
    ValueMap attrib{{"type", Value("image+data")}};
    auto m = std::dynamic_pointer_cast<ImageGeneratorModel>(
        data_type.model_from_data(notebook.get(), page.get(), attrib, "a -> b"));
    ASSERT_TRUE(m);
    // Named by the digest of the attributes by name and the body; drawn
    // when the user asks, like the script form.
    const std::string name = m->image_file()->basename();
    GCharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_MD5, "src_new_typeimage+dataa -> b", -1));
    EXPECT_EQ(name, std::string(digest.get()) + ".png");
    ValueMap more = attrib;
    more.set("width", Value("20"));
    EXPECT_NE(ImageGeneratorModel::image_name(*data_type.parse_attrib(more), "a -> b", ".png"), name)
        << "attributes without a definition count too";
    EXPECT_EQ(m->image_file()->parent()->basename(), "_images");
    EXPECT_EQ(FakeGenerator::drawings, 0);
    EXPECT_TRUE(m->source_changed());
    m->redraw();
    EXPECT_EQ(m->image_file()->read(), "image of a -> b");
    EXPECT_EQ(FakeGenerator::drawings, 1);
    EXPECT_FALSE(m->source_changed());
    EXPECT_EQ(type.data_from_model(*m).data, "a -> b");

    auto empty = std::dynamic_pointer_cast<ImageGeneratorModel>(
        data_type.model_from_data(notebook.get(), page.get(), attrib, ""));
    EXPECT_EQ(empty->image_file()->basename(), "empty_image.png");
}

}  // namespace
}  // namespace quenzo
