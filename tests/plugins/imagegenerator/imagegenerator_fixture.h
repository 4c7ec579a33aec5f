#pragma once
// A page of a notebook on disk and an image generator type of a test
// plugin whose generator is G, for the tests of generated images.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "notebook/notebook.h"
#include "notebook/page.h"
#include "plugins/imagegenerator/imagegenerator.h"
#include "plugins/notebook_fixture.h"

namespace quenzo::testing {

inline PluginDescriptor fake_imagegenerator_descriptor() {
    PluginDescriptor d;
    d.key = "fakediagram";
    d.config_key = "FakeDiagramPlugin";
    d.info = {"Fake", "Draws fakes", "Tests", ""};
    return d;
}

template <class G>
class ImageGeneratorFixture : public ::testing::Test {
protected:
    // `scriptname` names the scripts of the type "image+fake".
    explicit ImageGeneratorFixture(const std::string& scriptname)
        : descriptor(fake_imagegenerator_descriptor()),
          plugin(PluginContext{descriptor, std::make_shared<SectionedConfigDict>()}),
          type(plugin, map, {"image+fake", "Fake", std::nullopt, std::nullopt, scriptname,
                             image_generator_factory<G>()}) {
        fixture.write_page("Page", "text\n");
        notebook = fixture.open();
        page = notebook->get_page(Path("Page"));
        attachments = notebook->get_attachments_dir(*page);
    }

    // The model of an object whose "src" is `src` (a new object when empty).
    template <class M = BackwardImageGeneratorModel>
    std::shared_ptr<M> model(const std::string& src) {
        ValueMap attrib{{"type", Value("image+fake")}};
        if (!src.empty()) attrib.set("src", Value(src));
        return std::dynamic_pointer_cast<M>(type.model_from_data(notebook.get(), page.get(), attrib, ""));
    }

    PluginNotebook fixture{{}};
    NotebookPtr notebook;
    PagePtr page;
    FolderPtr attachments;
    PluginDescriptor descriptor;
    PluginClass plugin;
    InsertedObjectTypeMap map;
    BackwardImageGeneratorObjectType type;
};

}  // namespace quenzo::testing
