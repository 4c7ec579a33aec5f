#pragma once
// Images in pages drawn by outside programs (GraphViz, LaTeX, gnuplot...)
// from a text the user writes. Each drawing plugin brings an object type
// derived from BackwardImageGeneratorObjectType and one generator derived
// from ImageGeneratorClass; this module holds what they share.
//
// An object keeps two files side by side in the page's attachments folder:
// the source text (the "script", named after the type's script name) and
// the image drawn from it, with one stem ("diagram.dot" and "diagram.png").
// The page names only the image ("src"); the script is found beside it.
//
// A notebook may come from someone else, and its scripts are programs
// (gnuplot and R run shell commands): opening, showing or exporting a page
// never draws. When a script is newer than its image (edited by another
// program) or the image is gone, the model says so (source_changed()) and
// the page shows the old image with an offer to redraw; only the user's
// click or the editor's OK runs the program. The files of an object must
// lie inside the notebook's folder, symbolic links followed, and the image
// must be named for a format the generator draws; an object that names
// anything else is broken: never read, drawn, overwritten or deleted.
// Drawing itself only touches temporary files: an image reaches the
// attachments folder when the model stores it, in the format its name says.
//
// The toolkit half (the widget and the editor dialog) lives in gui/ and
// joins through ImageGeneratorUi, so the command line knows these types,
// exports them and redraws them without a display.
//
// Main thread only; drawing runs the outside program and waits for it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/configdict.h"
#include "insertedobjects/insertedobjects.h"
#include "newfs/base.h"
#include "pluginframework/plugin.h"

namespace quenzo {

class FindQuery;
class Notebook;
class Page;

// What one drawing gives: the image and the program's log, each null when
// there is none.
struct GeneratedImage {
    FilePtr image;
    FilePtr log;
};

// Draws images for one object: made per model, since an image may depend
// on where its notebook and page are. Works on temporary files only, which
// it removes in cleanup() and when it goes.
class ImageGeneratorClass {
public:
    ImageGeneratorClass(PluginClass& plugin, Notebook* notebook, Page* page)
        : plugin_(&plugin), notebook_(notebook), page_(page) {}
    virtual ~ImageGeneratorClass() = default;
    ImageGeneratorClass(const ImageGeneratorClass&) = delete;
    ImageGeneratorClass& operator=(const ImageGeneratorClass&) = delete;

    // The extensions of the images it can draw, with their dots, in lower
    // case; the first is the format of new images unless a preference
    // picks another (preferred_extension()).
    virtual std::vector<std::string> image_extensions() const { return {".png"}; }
    // The extension of the images made now, with its dot (".png"): the one
    // draw_as() fixed, else the preferred one (a preference may change it
    // between drawings).
    std::string imagefile_extension() const;
    // Draws every later image in the format that a file name's extension
    // names (in any case): an existing image keeps its format whatever the
    // preference says now. False, changing nothing, when the generator
    // draws no such images.
    bool draw_as(const std::string& filename);
    // Why the last drawing made no image, in the program's words, when the
    // generator knows; empty otherwise.
    const std::string& failure() const { return failure_; }

    // Draws the image for a text. A failing program gives an Error (such as
    // ApplicationError) or a result without image.
    virtual GeneratedImage generate_image(const std::string& text) = 0;
    // The text typed in the editor as it is drawn and stored.
    virtual std::string check_user_input(const std::string& text) { return text; }
    // The starting text of a new object.
    virtual std::string get_default_text() { return {}; }
    // The content of a script file as shown for editing.
    virtual std::string filter_source(const std::string& text) { return text; }
    // Removes the temporary files, image and log included.
    virtual void cleanup() {}

    PluginClass& plugin() const { return *plugin_; }
    ConfigDict& preferences() const { return plugin_->preferences(); }
    Notebook* notebook() const { return notebook_; }
    Page* page() const { return page_; }

protected:
    // The extension of new images; the first of image_extensions() unless
    // overridden.
    virtual std::string preferred_extension() const { return image_extensions().front(); }
    void set_failure(std::string text) { failure_ = std::move(text); }

private:
    PluginClass* plugin_;
    Notebook* notebook_;
    Page* page_;
    std::optional<std::string> fixed_extension_;
    std::string failure_;
};

using ImageGeneratorFactory =
    std::function<std::unique_ptr<ImageGeneratorClass>(PluginClass& plugin, Notebook* notebook, Page* page)>;

// The generator class of a plugin as a factory.
template <class G>
ImageGeneratorFactory image_generator_factory() {
    return [](PluginClass& plugin, Notebook* notebook, Page* page) -> std::unique_ptr<ImageGeneratorClass> {
        return std::make_unique<G>(plugin, notebook, page);
    };
}

// What the models of generated images share: the generator, the object's
// attributes and data, and the image file once known.
class ImageGeneratorModelBase : public InsertedObjectModel,
                                public std::enable_shared_from_this<ImageGeneratorModelBase> {
public:
    ImageGeneratorModelBase(Notebook* notebook, Page* page, std::unique_ptr<ImageGeneratorClass> generator,
                            const ConfigDict& attrib, std::string_view data);

    Notebook* notebook() const { return notebook_; }
    Page* page() const { return page_; }
    ImageGeneratorClass& generator() const { return *generator_; }
    ConfigDict& attrib() const { return *attrib_; }
    const std::string& data() const { return data_; }
    // Null until known.
    const FilePtr& image_file() const { return image_file_; }

    // The source text for editing, through the generator's filter_source.
    virtual std::string get_text() const;
    // Keeps the outcome of the editor or of a redraw; emits "changed".
    // An Error on a broken object.
    virtual void set_from_generator(const std::string& text, const FilePtr& image_file) = 0;

    // Why the object is neither shown nor drawn (a file outside the
    // notebook, an image name of a format the generator does not draw);
    // empty for a sound object.
    const std::string& broken() const { return broken_; }
    // True when the image is older than its source, or missing while the
    // source is there: it is shown as it is until the user redraws.
    virtual bool source_changed() const = 0;
    // Draws the image from the source and stores it in place of the old
    // one; emits "changed". Refused with an Error on a broken object and on
    // a read-only notebook or page. A failed drawing keeps the old image
    // and raises an Error that says why (the program's log where there is
    // one): a RedrawError. The generator's temporary files go afterwards.
    void redraw();

protected:
    // Draws and stores; for redraw().
    virtual void draw_and_store() = 0;
    // The drawn image of a result, or a RedrawError that says why there is
    // none.
    FilePtr drawn_image(const GeneratedImage& result) const;
    // Marks the object broken when one of its files lies outside its
    // folder (the notebook's, or the temporary folder for objects without
    // notebook or page), symbolic links followed. Runs when the model is
    // built and again before anything is written: links may change.
    virtual void check_place() = 0;
    // Marks the object broken when the file lies outside `root`; false
    // then, and for a broken object.
    bool confine(const FilePtr& file, const FilePath& root);
    // The notebook's folder; the temporary folder without notebook.
    FilePath own_folder() const;

    std::string broken_;
    Notebook* notebook_;
    Page* page_;
    std::unique_ptr<ImageGeneratorClass> generator_;
    std::unique_ptr<ConfigDict> attrib_;
    std::string data_;
    FilePtr image_file_;
};

// The model of every drawing plugin: the text in a script file beside the
// image. An image that is missing or older than its script by more than a
// second is not drawn when the model is built: source_changed() tells, and
// redraw() draws on the user's word.
class BackwardImageGeneratorModel : public ImageGeneratorModelBase {
public:
    // `scriptname` names the script of a new object ("diagram.dot"); its
    // extension is that of every script of the type. Without notebook or
    // page a new object's files go to the temporary folder. A script that
    // is not UTF-8 fails with the file layer's error.
    BackwardImageGeneratorModel(Notebook* notebook, Page* page, std::unique_ptr<ImageGeneratorClass> generator,
                                const ConfigDict& attrib, std::string_view data, const std::string& scriptname);

    const FilePtr& script_file() const { return script_file_; }

    // The script's text when there is one, else the default text; empty
    // for a broken object, whose files are not read.
    std::string get_text() const override;
    // Writes the script (atomically, making the folder), puts the image in
    // the place of the model's own (removing that one when `image_file` is
    // another or missing, giving the new one the script's time) and emits
    // "content-replaced" with both files as they were and are, then
    // "changed".
    void set_from_generator(const std::string& text, const FilePtr& image_file) override;
    // Writes both files back as they were at one "content-replaced" (or
    // removes them where they were missing then).
    void restore_content(const ObjectContent& content) override;
    bool source_changed() const override;
    // The find query matches the source text; never an empty text.
    bool find_simple_match(const FindQuery& query) const;

protected:
    void draw_and_store() override;
    void check_place() override;

private:
    ObjectContentPtr files_now() const;

    FilePtr script_file_;
    FilePath root_;
};

// A redraw the user asked for failed: the message says so, the description
// why.
QUENZO_DECLARE_ERROR(RedrawError, Error, "");

// The data form, which keeps the text as the object's body and the image
// in the notebook's "_images" folder under the digest of the object.
class ImageGeneratorModel : public ImageGeneratorModelBase {
public:
    ImageGeneratorModel(Notebook* notebook, Page* page, std::unique_ptr<ImageGeneratorClass> generator,
                        const ConfigDict& attrib, std::string_view data);

    std::string get_text() const override;
    void set_from_generator(const std::string& text, const FilePtr& image_file) override;
    // A body whose image is missing.
    bool source_changed() const override;

    // The image's name: the MD5 digest of the attributes that have a value
    // (names in order, each followed by its value) and the body, plus the
    // extension; "empty_image" plus the extension without body.
    static std::string image_name(const ConfigDict& attrib, std::string_view data, const std::string& extension);

protected:
    void draw_and_store() override;
    void check_place() override;

private:
    void name_image_file();
};

// What an image generator type is made of.
struct ImageGeneratorTypeInfo {
    std::string name;                         // "image+" and the kind
    std::string label;                        // translated
    std::optional<std::string> syntax;        // highlighting of the source
    std::optional<std::string> widget_style;  // "inline" or nothing
    std::string scriptname;                   // "equation.tex"
    ImageGeneratorFactory generator;          // the plugin's one generator
};

// The widgets and the dialog come from the toolkit half, which installs
// this when the GUI starts. Without it types make headless models and
// refuse to make widgets.
class ImageGeneratorUi {
public:
    virtual ~ImageGeneratorUi() = default;
    // A model the editor can search; the same files as the plain one.
    virtual std::shared_ptr<BackwardImageGeneratorModel> make_model(
        Notebook* notebook, Page* page, std::unique_ptr<ImageGeneratorClass> generator, const ConfigDict& attrib,
        std::string_view data, const std::string& scriptname) = 0;
    virtual std::shared_ptr<InsertedObjectWidget> create_widget(ImageGeneratorModelBase& model,
                                                                const std::string& label,
                                                                const std::optional<std::string>& syntax,
                                                                const std::optional<std::string>& widget_style) = 0;
    // Runs the editor dialog; the model stores what it accepts. False when
    // nothing was stored (cancelled, closed, or the store failed).
    virtual bool run_dialog_for_model(GtkWindow* parent, ImageGeneratorModelBase& model, const std::string& label,
                                      const std::optional<std::string>& syntax) = 0;
};
void set_image_generator_ui(std::unique_ptr<ImageGeneratorUi> ui);
ImageGeneratorUi* image_generator_ui();

// The object type of generated images in the data form.
class ImageGeneratorObjectType : public InsertedObjectTypeExtension {
public:
    // A fault (std::logic_error "Expect exactly one subclass of
    // ImageGeneratorClass in plugin") without generator.
    ImageGeneratorObjectType(PluginClass& plugin, InsertedObjectTypeMap& map, ImageGeneratorTypeInfo info);

    const std::optional<std::string>& syntax() const { return type_info_.syntax; }
    const std::optional<std::string>& widget_style() const { return type_info_.widget_style; }
    const std::string& scriptname() const { return type_info_.scriptname; }
    std::unique_ptr<ImageGeneratorClass> make_generator(Notebook* notebook, Page* page) const;

    // Makes the model of a new object and runs the editor on it; an
    // ObjectCreationCancelled when the editor stored nothing, so that no
    // object points at files that were never written.
    std::shared_ptr<InsertedObjectModel> new_model_interactive(GtkWindow* parent, Notebook* notebook,
                                                               Page* page) override;
    // Through the installed ImageGeneratorUi; a fault without one.
    std::shared_ptr<InsertedObjectWidget> create_widget(InsertedObjectModel& model) override;
    // Warns about body text where none belongs; a type without output for
    // the format leaves the object to be written as a plain image.
    std::optional<Lines> try_format(std::string_view format, DumperClass& dumper, const ValueMap& attrib,
                                    std::string_view data) const override;

protected:
    std::shared_ptr<InsertedObjectModel> do_model_from_data(Notebook* notebook, Page* page, ConfigDict& attrib,
                                                            std::string_view data) override;
    ObjectData do_data_from_model(InsertedObjectModel& model) const override;

private:
    ImageGeneratorTypeInfo type_info_;
};

// The object type of the drawing plugins: source in a script file beside
// the image, inline in the text.
class BackwardImageGeneratorObjectType : public ImageGeneratorObjectType {
public:
    BackwardImageGeneratorObjectType(PluginClass& plugin, InsertedObjectTypeMap& map, ImageGeneratorTypeInfo info);

protected:
    std::shared_ptr<InsertedObjectModel> do_model_from_data(Notebook* notebook, Page* page, ConfigDict& attrib,
                                                            std::string_view data) override;
};

// A generator that writes its source to a script file of its own in the
// temporary folder and finds everything else beside it under the script's
// stem ("diagram-001.dot", "diagram-001.png", "diagram-001.log"). The
// script's name is taken (the file made empty) when the generator first
// needs it, so that generators alive at once never share files while a
// page of many objects leaves the temporary folder alone until something
// is drawn; cleaning up gives the name back.
class ScriptImageGenerator : public ImageGeneratorClass {
public:
    ScriptImageGenerator(PluginClass& plugin, Notebook* notebook, Page* page, const std::string& scriptname);
    ~ScriptImageGenerator() override;

    const File& script() const;
    // The script's path without its extension.
    std::string stem() const;
    // The file of the stem plus an extension (".log").
    FilePtr stem_file(const std::string& extension) const;
    // The stem plus the image extension of now.
    FilePtr image_file() const { return stem_file(imagefile_extension()); }

    // The image format of now as the programs name it ("png", "svg").
    std::string image_format() const { return imagefile_extension().substr(1); }

protected:
    // Runs a program (its name and arguments, and variables for its
    // environment) and waits; in the temporary folder when asked, else in
    // the process's folder. False when it exits with a non-zero status, its
    // message and description then kept as failure(); a program that
    // cannot start raises.
    bool run_program(const std::vector<std::string>& command, bool in_tmp_folder = false,
                     const std::vector<std::pair<std::string, std::string>>& environment = {});
    // Writes the script as given.
    void write_script(const std::string& text) const { script().write(text); }

    // Removes the temporary files whose names begin with the stem's name
    // and pass `keep_name` (the rest of the name after the stem).
    void remove_stem_files(const std::function<bool(const std::string& rest)>& matches) const;
    // The stem, a "." and any extension.
    void remove_files_of_stem() const;
    // The script, and the image when one was drawn.
    void remove_script_and_image() const;

private:
    std::string scriptname_;
    mutable std::unique_ptr<File> script_;
};

// "svg" or "png", as a plugin's "prefer_svg" preference says; read at each
// drawing.
std::string preferred_image_format(const ConfigDict& preferences);

// A text preference as text: an empty text is kept as nothing, which must
// read as empty text, not as a word.
std::string text_preference(const ConfigDict& preferences, const std::string& key);

// A template of the category "plugins" rendered with the values: the
// script text. The template is read at once; FileNotFoundError when it
// is missing.
class PluginScriptTemplate {
public:
    explicit PluginScriptTemplate(const std::string& name);
    std::string render(const ValueMap& values) const;

private:
    std::shared_ptr<class Template> template_;
};

// The program names ("dot") of a plugin's dependency rows, each with
// its description ("GraphViz").
using ProgramRows = std::vector<std::pair<std::string, std::string>>;

// The table entry of a drawing plugin whose object type is T: information,
// preferences and a check that every program is on PATH.
template <class T>
PluginDescriptor image_generator_plugin_descriptor(std::string key, std::string config_key, PluginInfo info,
                                                   ProgramRows programs, std::vector<PreferenceRow> preferences = {});

// A dependency row for each program a plugin needs, found when it is on
// PATH (not run).
DependencyCheck check_programs(const ProgramRows& description_and_program);

template <class T>
PluginDescriptor image_generator_plugin_descriptor(std::string key, std::string config_key, PluginInfo info,
                                                   ProgramRows programs, std::vector<PreferenceRow> preferences) {
    PluginDescriptor d;
    d.key = std::move(key);
    d.config_key = std::move(config_key);
    d.info = std::move(info);
    d.preferences = std::move(preferences);
    d.extension_classes = {InsertedObjectTypeExtension::extension_class<T>()};
    d.check_dependencies = [programs = std::move(programs)] { return check_programs(programs); };
    return d;
}

}  // namespace quenzo
