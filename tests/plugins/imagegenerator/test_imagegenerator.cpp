#include <gtest/gtest.h>

#include <memory>
#include <string>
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

// Draws an "image" whose content is the text, in the temporary folder;
// the text "fail" raises like a failing program, "none" draws nothing.
class FakeGenerator : public ImageGeneratorClass {
public:
    using ImageGeneratorClass::ImageGeneratorClass;
    static inline int drawings = 0;

    GeneratedImage generate_image(const std::string& text) override {
        ++drawings;
        if (text == "fail") throw Error("Failed to run application: fake");
        if (text == "none") return {};
        image_ = std::make_shared<TmpFile>("fake.png");
        image_->write("image of " + text);
        return {image_, nullptr};
    }
    std::string get_default_text() override { return "default"; }
    std::string filter_source(const std::string& text) override { return text; }

private:
    std::shared_ptr<TmpFile> image_;
};

ImageGeneratorTypeInfo fake_type_info() {
    return {"image+fake", "Fake", std::nullopt, std::nullopt, "diagram.dot", image_generator_factory<FakeGenerator>()};
}

class ImageGeneratorModelTest : public testing::ImageGeneratorFixture<FakeGenerator> {
protected:
    ImageGeneratorModelTest() : ImageGeneratorFixture("diagram.dot") { FakeGenerator::drawings = 0; }
};

TEST_F(ImageGeneratorModelTest, NewObjectTakesAPairOfFreeNames) {
    struct Case {
        std::vector<std::string> existing;
        std::string src, script;
    };
    const Case cases[] = {
        {{}, "./diagram.png", "diagram.dot"},
        {{"diagram.png"}, "./diagram-001.png", "diagram-001.dot"},
        {{"diagram.dot"}, "./diagram-001.png", "diagram-001.dot"},
        {{"diagram.png", "diagram-001.dot"}, "./diagram-002.png", "diagram-002.dot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(join(c.existing, ","));
        if (attachments->exists()) attachments->remove_children();
        for (const auto& name : c.existing) attachments->file(name)->write("x");
        auto m = model("");
        EXPECT_EQ(m->attrib().get("src").to_string(), c.src);
        EXPECT_EQ(m->script_file()->basename(), c.script);
        EXPECT_FALSE(m->script_file()->exists());  // nothing is written before the editor's OK
        EXPECT_EQ(m->get_text(), "default");
    }
    EXPECT_EQ(FakeGenerator::drawings, 0);
}

TEST_F(ImageGeneratorModelTest, OutdatedImagesAreRedrawnOnceOnWritablePages) {
    attachments->file("eq.dot")->write("a -> b");
    auto first = model("./eq.png");
    EXPECT_EQ(FakeGenerator::drawings, 1);
    ASSERT_TRUE(attachments->file("eq.png")->exists());
    EXPECT_EQ(attachments->file("eq.png")->read(), "image of a -> b");
    EXPECT_EQ(attachments->file("eq.png")->mtime(), attachments->file("eq.dot")->mtime());
    EXPECT_EQ(first->get_text(), "a -> b");

    // Opening again draws nothing: both files carry one time.
    model("./eq.png");
    EXPECT_EQ(FakeGenerator::drawings, 1);

    // Less than a second newer is not newer; more is.
    FilePtr script = attachments->file("eq.dot");
    script->set_mtime(script->mtime() + 0.5);
    model("./eq.png");
    EXPECT_EQ(FakeGenerator::drawings, 1);
    script->write("b -> c");
    script->set_mtime(attachments->file("eq.png")->mtime() + 5);
    model("./eq.png");
    EXPECT_EQ(FakeGenerator::drawings, 2);
    EXPECT_EQ(attachments->file("eq.png")->read(), "image of b -> c");

    // A read-only page shows the old image.
    script->write("c -> d");
    script->set_mtime(attachments->file("eq.png")->mtime() + 5);
    page->set_readonly(true);
    model("./eq.png");
    EXPECT_EQ(FakeGenerator::drawings, 2);
    EXPECT_EQ(attachments->file("eq.png")->read(), "image of b -> c");
}

TEST_F(ImageGeneratorModelTest, FailingRedrawKeepsTheOldImage) {
    attachments->file("eq.png")->write("old");
    attachments->file("eq.dot")->write("fail");
    attachments->file("eq.dot")->set_mtime(attachments->file("eq.png")->mtime() + 10);
    auto m = model("./eq.png");
    EXPECT_EQ(FakeGenerator::drawings, 1);
    EXPECT_EQ(attachments->file("eq.png")->read(), "old");
    EXPECT_EQ(m->get_text(), "fail");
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
    // Drawn at once, under the digest of the attributes by name and the body.
    const std::string name = m->image_file()->basename();
    GCharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_MD5, "src_new_typeimage+dataa -> b", -1));
    EXPECT_EQ(name, std::string(digest.get()) + ".png");
    ValueMap more = attrib;
    more.set("width", Value("20"));
    EXPECT_NE(ImageGeneratorModel::image_name(*data_type.parse_attrib(more), "a -> b", ".png"), name)
        << "attributes without a definition count too";
    EXPECT_EQ(m->image_file()->parent()->basename(), "_images");
    EXPECT_EQ(m->image_file()->read(), "image of a -> b");
    EXPECT_EQ(FakeGenerator::drawings, 1);
    EXPECT_EQ(type.data_from_model(*m).data, "a -> b");

    auto empty = std::dynamic_pointer_cast<ImageGeneratorModel>(
        data_type.model_from_data(notebook.get(), page.get(), attrib, ""));
    EXPECT_EQ(empty->image_file()->basename(), "empty_image.png");
}

}  // namespace
}  // namespace quenzo
