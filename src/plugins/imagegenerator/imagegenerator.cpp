/*
 * Turns an object's source text into an image file by way of a generator, which draws into
 * temporary files, and a model, which moves the result to its lasting place and emits "changed".
 * BackwardImageGeneratorModel keeps the source in a script file beside the image and names the
 * image in "src"; ImageGeneratorModel keeps the source as object data and names the image by a
 * checksum. Both run check_place() before they replace stored files, and once broken_ holds a
 * reason they refuse to redraw or store. The object types at the end build these models and reach
 * dialogs and widgets through an installed ImageGeneratorUi, which may be absent.
 */
#include "plugins/imagegenerator/imagegenerator.h"

#include <glib.h>

#include <map>
#include <set>
#include <stdexcept>

#include "applications/applications.h"
#include "base/glib_ptr.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "newfs/local.h"
#include "newfs/realpath.h"
#include "notebook/content_move.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"
#include "notebook/page.h"
#include "search/findquery.h"
#include "templates/lookup.h"
#include "templates/template.h"

namespace quenzo {

namespace {

const Logger imagegenerator_log("quenzo.plugins.imagegenerator");

// Returns the slot itself, so the setter can replace what it holds. It is built on first use and
// holds null until a UI is installed.
std::unique_ptr<ImageGeneratorUi>& installed_ui() {
    static std::unique_ptr<ImageGeneratorUi> ui;
    return ui;
}

// The name up to its last ".", and from it.
std::string stem_of(const std::string& name) {
    // "a.b.dot" gives the stem "a.b" and the extension ".dot". Without a dot the stem is the whole
    // name and the extension is empty, so the two joined give the name back in both cases.
    auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}
std::string extension_of(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// An object that is not a File is wrapped as a local file on the same path, so the caller gets a
// usable file either way. The object itself must not be null.
FilePtr as_file(FSObjectPtr object) {
    if (auto file = std::dynamic_pointer_cast<File>(object)) return file;
    return std::make_shared<LocalFile>(FilePath(object->path()));
}

// A null file equals nothing, not even another null.
bool same_file(const FilePtr& a, const FilePtr& b) { return a && b && a->path() == b->path(); }

bool exists(const FilePtr& file) { return file && file->exists(); }


// The end of a log, where programs tell what went wrong; logs run long.
std::string log_tail(const File& log) {
    constexpr std::size_t kLines = 20;
    std::string text;
    try {
        text = log.read_binary();
    } catch (const Error&) {
        // An unreadable log counts as an empty one, so drawn_image() goes on to its next source
        // for a reason.
        return {};
    }
    // The text ends up in an error message, which needs valid UTF-8, while a program may write its
    // log in any encoding. Invalid bytes are replaced, not dropped with the rest.
    if (!utf8_valid(text)) text = take_gchar(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    std::vector<std::string> lines = split(rstrip(text), "\n");
    if (lines.size() > kLines) lines.erase(lines.begin(), lines.end() - kLines);
    return join(lines, "\n");
}

}  // namespace

// The UI installed before is destroyed here, so a pointer obtained from image_generator_ui() must
// not be kept across this call.
void set_image_generator_ui(std::unique_ptr<ImageGeneratorUi> ui) { installed_ui() = std::move(ui); }

ImageGeneratorUi* image_generator_ui() { return installed_ui().get(); }

// A missing program does not end the loop: the result lists a row for each program, and one that
// is not found is enough to make the whole check fail.
DependencyCheck check_programs(const ProgramRows& description_and_program) {
    DependencyCheck check;
    for (const auto& [description, program] : description_and_program) {
        bool found = Application(std::vector<std::string>{program}).tryexec();
        check.dependencies.push_back({description, found, false});
        check.ok = check.ok && found;
    }
    return check;
}

// ---- generators --------------------------------------------------------------------

std::string ImageGeneratorClass::imagefile_extension() const {
    // A format fixed by draw_as() wins over the user's preference.
    return fixed_extension_ ? *fixed_extension_ : preferred_extension();
}

// Compares in lower case, so "Plan.PNG" fixes ".png"; the entries of image_extensions() must
// therefore be lower case and begin with the dot. On an unknown extension the format stays as it
// was, and the caller has to act on the false.
bool ImageGeneratorClass::draw_as(const std::string& filename) {
    const std::string extension = utf8_lower(extension_of(filename));
    for (const std::string& known : image_extensions()) {
        if (known == extension) {
            fixed_extension_ = extension;
            return true;
        }
    }
    return false;
}

// ---- generators on temporary scripts -------------------------------------------

ScriptImageGenerator::ScriptImageGenerator(PluginClass& plugin, Notebook* notebook, Page* page,
                                           const std::string& scriptname)
    : ImageGeneratorClass(plugin, notebook, page), scriptname_(scriptname) {}

ScriptImageGenerator::~ScriptImageGenerator() = default;

// The temporary script is made on first use, even from a const method, and touch() puts the file
// on disk at once. The remove functions drop it, so a later call starts a new one; do not hold the
// reference across a cleanup.
const File& ScriptImageGenerator::script() const {
    if (!script_) {
        script_ = std::make_unique<TmpFile>(scriptname_);
        script_->touch();
    }
    return *script_;
}

// The cut is at the last dot of the full path, so this relies on the script name having an
// extension. Calling it creates the script if there is none yet.
std::string ScriptImageGenerator::stem() const { return stem_of(script().path()); }

FilePtr ScriptImageGenerator::stem_file(const std::string& extension) const {
    return std::make_shared<LocalFile>(FilePath(stem() + extension));
}

// The command must hold at least the program's name, since the first entry is taken as the program
// and the rest as its arguments. Only an ApplicationError becomes false plus a failure text; other
// exceptions go through to the caller.
bool ScriptImageGenerator::run_program(const std::vector<std::string>& command, bool in_tmp_folder,
                                       const std::vector<std::pair<std::string, std::string>>& environment) {
    std::vector<std::string> args(command.begin() + 1, command.end());
    Application program(std::vector<std::string>{command.front()});
    for (const auto& [name, value] : environment) program.set_environment(name, value);
    // Cleared before the run, or drawn_image() could report the reason of an earlier drawing.
    set_failure({});
    try {
        // With in_tmp_folder the program works in the script's folder, so files it writes by
        // relative name land beside the script, where the cleanup looks for them.
        program.run(args, in_tmp_folder ? std::optional<FilePath>(FilePath(script().parent()->path())) : std::nullopt);
    } catch (const ApplicationError& error) {
        set_failure(error.text());
        return false;
    }
    return true;
}

// Picks files by the script's stem and lets the caller judge the rest of the name. With the stem
// "eq1", the file "eq1.log" passes ".log" to the check and "eq12.png" passes "2.png".
void ScriptImageGenerator::remove_stem_files(const std::function<bool(const std::string& rest)>& matches) const {
    if (!script_) return;  // nothing was ever drawn
    const std::string stem_name = stem_of(script_->basename());
    FolderPtr folder = script_->parent();
    for (const std::string& name : folder->list_names(true)) {
        if (!name.starts_with(stem_name) || !matches(name.substr(stem_name.size()))) continue;
        FilePtr file = folder->file(name);
        if (file->exists()) file->remove(false);
    }
    // Dropping the script makes the next drawing start on a fresh temporary file.
    script_.reset();
}

void ScriptImageGenerator::remove_files_of_stem() const {
    // The dot is what keeps files of a longer stem: ".log" is removed, while "2.png" belongs to
    // another drawing and stays.
    remove_stem_files([](const std::string& rest) { return rest.starts_with('.'); });
}

void ScriptImageGenerator::remove_script_and_image() const {
    // The image is asked for only when a script exists, because a path built through stem() would
    // create a script just to delete it again.
    FilePtr image = script_ ? image_file() : nullptr;
    // After a drawing was stored the image has already been moved away, so finding none here is
    // normal and only the script is left to remove.
    if (image && image->exists())
        image->remove(false);
    else
        imagegenerator_log.debug("Closed dialog before generating image, nothing to remove");
    if (script_ && script_->exists()) script_->remove(false);
    script_.reset();
}

// The result has no leading dot, unlike the extensions that draw_as() compares. An unset
// preference means "png".
std::string preferred_image_format(const ConfigDict& preferences) {
    return preferences.get("prefer_svg", Value(false)).truthy() ? "svg" : "png";
}

// An unset key and a value of another type both read as empty, so callers need no check of their
// own.
std::string text_preference(const ConfigDict& preferences, const std::string& key) {
    const Value value = preferences.get(key);
    return value.is_string() ? value.as_string() : std::string();
}

PluginScriptTemplate::PluginScriptTemplate(const std::string& name) : template_(get_template("plugins", name)) {}

std::string PluginScriptTemplate::render(const ValueMap& values) const {
    Template::Output lines;
    // process() reports a failure in its result; rethrowing it keeps a half-filled script from
    // being passed on as a good one.
    template_->process(lines, values).rethrow_if_failed();
    return join(lines, "");
}

// ---- models -----------------------------------------------------------------

ImageGeneratorModelBase::ImageGeneratorModelBase(Notebook* notebook, Page* page,
                                                 std::unique_ptr<ImageGeneratorClass> generator,
                                                 const ConfigDict& attrib, std::string_view data)
    : notebook_(notebook), page_(page), generator_(std::move(generator)), attrib_(attrib.copy()), data_(data) {}

// An object without data offers the generator's default text, so an editor does not start out
// empty.
std::string ImageGeneratorModelBase::get_text() const {
    return generator_->filter_source(data_.empty() ? generator_->get_default_text() : data_);
}

// True only when the file lies inside root and the model was not broken before. The first reason
// stays: broken_ is not overwritten here, so later checks cannot hide what went wrong first. The
// file must not be null.
bool ImageGeneratorModelBase::confine(const FilePtr& file, const FilePath& root) {
    if (!broken_.empty()) return false;
    if (lies_within(*file, root)) return true;
    broken_ = format(tr("Not shown: %s lies outside the notebook"), file->userpath());
    return false;
}

// Without a notebook the temporary folder takes its place, as the boundary for files too.
FilePath ImageGeneratorModelBase::own_folder() const {
    return notebook_ ? FilePath(notebook_->folder()->path()) : FilePath(get_tmpdir()->path());
}

// Each Error from the drawing leaves here as a RedrawError, so the caller has one type to show.
// The refusals for a broken object or a read-only page come before the cleanup guard exists, as
// nothing has been drawn by then.
void ImageGeneratorModelBase::redraw() {
    const std::string failed = tr("Could not redraw the image");
    // Checked anew and not just at construction, since a link in the path may have changed in the
    // meantime.
    check_place();
    if (!broken_.empty()) throw RedrawError(failed, broken_);
    if ((notebook_ && notebook_->readonly()) || (page_ && page_->readonly()))
        throw RedrawError(failed, tr("The page is read-only"));
    // Whatever happens, the temporary files go, but only once a failure
    // has read the log among them.
    struct CleanupAfter {
        ImageGeneratorClass& generator;
        ~CleanupAfter() {
            // An exception leaving a destructor would end the program, so a failed cleanup is only
            // logged and the drawing's own outcome stands.
            try {
                generator.cleanup();
            } catch (const std::exception& error) {
                imagegenerator_log.warning("Could not remove temporary files: %s", std::string(error.what()));
            }
        }
    } cleanup{*generator_};
    try {
        draw_and_store();
    } catch (const RedrawError& error) {
        imagegenerator_log.debug("Redraw failed: %s", error.text());
        throw;
    } catch (const Error& error) {
        imagegenerator_log.debug("Redraw failed: %s", error.text());
        throw RedrawError(failed, error.text());
    }
}

// Returns an existing file or throws. The reason comes from the end of the log, else from the
// generator's failure text, else from a stock sentence; an empty one passes on to the next.
FilePtr ImageGeneratorModelBase::drawn_image(const GeneratedImage& result) const {
    // Some programs say nothing when they draw nothing: the file tells.
    if (exists(result.image)) return result.image;
    std::string why;
    if (result.log) why = log_tail(*result.log);
    if (why.empty()) why = generator_->failure();
    if (why.empty()) why = tr("The program made no image.");
    throw RedrawError(tr("Could not redraw the image"), why);
}

// Settles both file names and the format once. A stored "src" leads to the existing image and the
// script beside it; otherwise a free pair of names is chosen and written to "src".
BackwardImageGeneratorModel::BackwardImageGeneratorModel(Notebook* notebook, Page* page,
                                                         std::unique_ptr<ImageGeneratorClass> generator,
                                                         const ConfigDict& attrib, std::string_view data,
                                                         const std::string& scriptname)
    : ImageGeneratorModelBase(notebook, page, std::move(generator), attrib, data),
      root_(FilePath(get_tmpdir()->path())) {
    const std::string script_extension = extension_of(scriptname);
    const Value src = attrib_->get("src");
    // "_new_" is the default that type_info_of() gives to "src", so an object whose "src" was
    // never set counts as new, like one with an empty or non-string value.
    const bool existing = src.is_string() && !src.as_string().empty() && src.as_string() != "_new_";
    if (existing) {
        if (notebook_) {
            image_file_ = as_file(notebook_->resolve_file(src.as_string(),
                                                          page_ ? std::optional<Path>(*page_) : std::nullopt));
        } else {
            image_file_ = std::make_shared<LocalFile>(get_tmpdir()->get_abspath(src.as_string()));
        }
        // Only the extension of scriptname matters here: with "scheme.dot" as scriptname, the
        // image "fig.png" has its source in "fig.dot" in the same folder.
        script_file_ = image_file_->parent()->file(stem_of(image_file_->basename()) + script_extension);
        // The image is stored in the format its name says: a diagram named
        // ".png" stays PNG when the preference asks for SVG now.
        if (!generator_->draw_as(image_file_->basename())) {
            std::string formats;
            for (const std::string& extension : generator_->image_extensions())
                formats += (formats.empty() ? "" : ", ") + extension;
            broken_ = format(tr("Not shown: %s is not the name of an image this plugin draws (%s)"),
                             image_file_->basename(), formats);
        }
    } else {
        FolderPtr folder;
        if (notebook_ && page_)
            folder = notebook_->get_attachments_dir(*page_);
        else
            folder = get_tmpdir();
        const std::string image_extension = generator_->imagefile_extension();
        // A script whose image name is taken would adopt a stranger's image.
        const Folder::CandidateCheck image_free = [&](const FSObjectBase& candidate) {
            return !folder->file(stem_of(candidate.basename()) + image_extension)->exists();
        };
        script_file_ = notebook_ && page_ ? new_file_for_page(*notebook_, Path(*page_), scriptname, image_free)
                                          : folder->new_file(scriptname, image_free);
        image_file_ = folder->file(stem_of(script_file_->basename()) + image_extension);
        // Once this is saved with the page, opening it again takes the branch for existing images
        // and finds the same pair of files.
        attrib_->set("src", Value("./" + image_file_->basename()));
        // The name says the format from now on, whatever the preference.
        generator_->draw_as(image_file_->basename());
    }
    // A new object in a notebook but without a page gets its files in the temporary folder, so
    // root_ must stay there; with the notebook as root the model would call itself broken at once.
    if (notebook_ && (page_ || existing)) root_ = own_folder();
    check_place();
}

void BackwardImageGeneratorModel::check_place() {
    // A link in the attachments folder may lead out of the notebook as
    // well as "../..": each file counts where it really is.
    if (confine(image_file_, root_)) confine(script_file_, root_);
}

// A difference of up to 1 counts as the same age: with the image at 100, a script at 101 is
// current and one at 102 is newer. A missing image counts as changed as long as there is a script
// to draw from.
bool BackwardImageGeneratorModel::source_changed() const {
    if (!broken_.empty() || !script_file_->exists()) return false;
    return !image_file_->exists() || script_file_->mtime() > image_file_->mtime() + 1;
}

void BackwardImageGeneratorModel::draw_and_store() {
    imagegenerator_log.debug("Image did not exist or source file was modified externally, re-generating");
    FilePtr image = drawn_image(generator_->generate_image(get_text()));
    // Drawing may take a while, so the place is checked again right before the stored image is
    // replaced.
    check_place();
    if (!broken_.empty()) throw RedrawError(tr("Could not redraw the image"), broken_);
    // The old image goes only now, after drawn_image() has confirmed that there is a new one, so a
    // failed drawing leaves it in place.
    if (image_file_->exists()) image_file_->remove(false);
    // With the script's own time on it, the image is not older than its source and
    // source_changed() turns false.
    image->set_mtime(script_file_->mtime());
    image->moveto(*image_file_);
    emit("changed");
}

// A broken model gives no text, so a file outside the notebook is not read and the find has
// nothing to match. A missing script gives the default text.
std::string BackwardImageGeneratorModel::get_text() const {
    if (!broken_.empty()) return {};
    std::string text = image_file_ && script_file_->exists() ? script_file_->read() : generator_->get_default_text();
    return generator_->filter_source(text);
}

namespace {

// The two files of a drawing at one moment: the bytes of each, nothing
// for a missing one.
struct DrawingFiles : ObjectContent {
    std::optional<std::string> script;
    std::optional<std::string> image;
};

// A missing file and an empty one are kept apart: nullopt makes put_bytes() remove the file, while
// an empty string makes it write an empty one.
std::optional<std::string> bytes_of(const FilePtr& file) {
    return exists(file) ? std::optional<std::string>(file->read_binary()) : std::nullopt;
}

void put_bytes(const FilePtr& file, const std::optional<std::string>& bytes) {
    if (bytes)
        file->write_binary(*bytes);
    else if (file->exists())
        file->remove(false);
}

}  // namespace

// Holds both files in memory in full, so a snapshot stays valid after the files on disk are
// replaced.
ObjectContentPtr BackwardImageGeneratorModel::files_now() const {
    auto files = std::make_shared<DrawingFiles>();
    files->script = bytes_of(script_file_);
    files->image = bytes_of(image_file_);
    return files;
}

// Stores the text and then the image, and announces the states before and after. Without an image
// the old one is removed, so the page does not show a picture of other text; source_changed() then
// reports true and a redraw can fill the gap.
void BackwardImageGeneratorModel::set_from_generator(const std::string& text, const FilePtr& image_file) {
    check_place();
    if (!broken_.empty()) throw Error(tr("Could not store the image"), broken_);
    // A page may name the script itself as the image ("./diagram.dot"):
    // drawing would replace the source text by the picture.
    if (same_file(script_file_, image_file_))
        throw Error(format("The image of this object is its own source file: %s", script_file_->path()));
    // The page text stays the same: the files are what an undo puts back.
    const ObjectContentPtr before = files_now();
    script_file_->write(text);
    // When the image handed in is the stored one, it stays: removing it first would delete the
    // only copy.
    if (!same_file(image_file, image_file_)) {
        if (image_file_->exists()) image_file_->remove(false);
        if (image_file && image_file->exists()) {
            image_file->set_mtime(script_file_->mtime());
            image_file->moveto(*image_file_);
        }
    }
    // Carries both snapshots, and goes out before "changed".
    emit("content-replaced", before, files_now());
    emit("changed");
}

// Writes back both files of a snapshot from files_now(), removing one that was missing then;
// content of another kind makes the cast throw. The same place and same-file checks apply as when
// storing. Only "changed" is emitted, so putting content back is not announced as a new
// replacement.
void BackwardImageGeneratorModel::restore_content(const ObjectContent& content) {
    const auto& files = dynamic_cast<const DrawingFiles&>(content);
    check_place();
    if (!broken_.empty()) throw Error(tr("Could not store the image"), broken_);
    if (same_file(script_file_, image_file_))
        throw Error(format("The image of this object is its own source file: %s", script_file_->path()));
    put_bytes(script_file_, files.script);
    put_bytes(image_file_, files.image);
    // An image as old as its script is not taken for one drawn from an
    // older source.
    if (files.script && files.image) image_file_->set_mtime(script_file_->mtime());
    emit("changed");
}

// An empty text or an invalid pattern matches nothing, so even a pattern that accepts the empty
// string does not find a broken object.
bool BackwardImageGeneratorModel::find_simple_match(const FindQuery& query) const {
    const std::string text = get_text();
    if (text.empty() || !query.regex.valid()) return false;
    return query.regex.search(text).has_value();
}

ImageGeneratorModel::ImageGeneratorModel(Notebook* notebook, Page* page,
                                         std::unique_ptr<ImageGeneratorClass> generator, const ConfigDict& attrib,
                                         std::string_view data)
    : ImageGeneratorModelBase(notebook, page, std::move(generator), attrib, data) {
    // Comes before check_place(), which needs image_file_ to be set.
    name_image_file();
    check_place();
    // A missing image waits for the user's redraw, as in the script form.
    if (broken_.empty() && data_.empty() && image_file_->exists()) image_file_->remove(false);
}

void ImageGeneratorModel::check_place() { confine(image_file_, own_folder()); }

// No times are compared here: changed source leads to another checksum and so to another file
// name, which leaves a missing image as the only sign.
bool ImageGeneratorModel::source_changed() const {
    return broken_.empty() && !data_.empty() && !image_file_->exists();
}

void ImageGeneratorModel::draw_and_store() {
    FilePtr image = drawn_image(generator_->generate_image(data_));
    check_place();
    if (!broken_.empty()) throw RedrawError(tr("Could not redraw the image"), broken_);
    if (image_file_->exists()) image_file_->remove(false);
    // The name computed earlier still fits, because neither the data nor the attributes change
    // during a redraw.
    image->moveto(*image_file_);
    emit("changed");
}

// Equal attributes and data give the same name, and so share one image. An attribute "width" that
// prints as 300 and the data "x+y" make the key "width300x+y", whose checksum is the file name.
std::string ImageGeneratorModel::image_name(const ConfigDict& attrib, std::string_view data,
                                            const std::string& extension) {
    if (data.empty()) return "empty_image" + extension;
    // Every attribute, those without a definition too, by name.
    std::map<std::string, Value> by_name;
    // The sorted map makes the name independent of the order in which the attributes are held.
    for (const auto& [name, value] : attrib.all_items()) by_name.emplace(name, value);
    std::string key;
    // Null attributes are left out, so one that is merely defined but unset does not change the
    // name.
    for (const auto& [name, value] : by_name)
        if (!value.is_null()) key += name + value.to_string();
    key += data;
    // The length is passed along, so a zero byte in the data does not cut the key short. The
    // returned string belongs to the caller, and GCharPtr frees it.
    GCharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_MD5, key.data(), static_cast<gssize>(key.size())));
    return std::string(digest.get()) + extension;
}

// Must run again whenever data_ changes. The extension is part of the name, so another preferred
// format means another file, which is missing until it is drawn.
void ImageGeneratorModel::name_image_file() {
    FolderPtr folder = notebook_ ? notebook_->folder()->folder("_images") : get_tmpdir()->folder("_images");
    image_file_ = folder->file(image_name(*attrib_, data_, generator_->imagefile_extension()));
}

std::string ImageGeneratorModel::get_text() const { return generator_->filter_source(data_); }

// The new text has to be in data_ before the file is named, as the checksum covers it. An image
// missing here is no error: the text is stored and source_changed() reports the gap.
void ImageGeneratorModel::set_from_generator(const std::string& text, const FilePtr& image_file) {
    if (!broken_.empty()) throw Error(tr("Could not store the image"), broken_);
    data_ = text;
    name_image_file();
    check_place();
    if (!broken_.empty()) throw Error(tr("Could not store the image"), broken_);
    // Comparing the paths matters, since removing the target would otherwise delete the very image
    // that is to be stored.
    if (image_file && image_file->exists() && !same_file(image_file, image_file_)) {
        if (image_file_->exists()) image_file_->remove(false);
        image_file->moveto(*image_file_);
    }
    emit("changed");
}

// ---- object types -------------------------------------------------------------

namespace {

// The "_new_" default for "src" is what makes BackwardImageGeneratorModel choose fresh file names.
InsertedObjectType::Info type_info_of(const ImageGeneratorTypeInfo& info) {
    InsertedObjectType::Info base;
    base.name = info.name;
    base.label = info.label;
    base.is_inline = true;
    base.object_attr = {{"src", std::make_shared<String>(Value("_new_"))}};
    return base;
}

}  // namespace

ImageGeneratorObjectType::ImageGeneratorObjectType(PluginClass& plugin, InsertedObjectTypeMap& map,
                                                   ImageGeneratorTypeInfo info)
    : InsertedObjectTypeExtension(plugin, map, type_info_of(info)), type_info_(std::move(info)) {
    // The base class was initialised from info before the move, so type_info_ holds the full data
    // here. A type without a generator factory fails at registration and not at its first object.
    if (!type_info_.generator) throw std::logic_error("Expect exactly one subclass of ImageGeneratorClass in plugin");
}

std::unique_ptr<ImageGeneratorClass> ImageGeneratorObjectType::make_generator(Notebook* notebook, Page* page) const {
    return type_info_.generator(plugin(), notebook, page);
}

// The model is built first and the dialog edits it; a cancel throws, and the model is dropped.
// With no UI installed the new model is returned without asking.
std::shared_ptr<InsertedObjectModel> ImageGeneratorObjectType::new_model_interactive(GtkWindow* parent,
                                                                                     Notebook* notebook, Page* page) {
    ObjectData object = new_object();
    auto model = model_from_data(notebook, page, object.attrib, object.data);
    ImageGeneratorUi* ui = image_generator_ui();
    if (ui && !ui->run_dialog_for_model(parent, dynamic_cast<ImageGeneratorModelBase&>(*model), label(), syntax()))
        throw ObjectCreationCancelled(quenzo::format("%s creation cancelled", label()));
    return model;
}

std::shared_ptr<InsertedObjectWidget> ImageGeneratorObjectType::create_widget(InsertedObjectModel& model) {
    ImageGeneratorUi* ui = image_generator_ui();
    if (!ui) throw std::logic_error("Generated images are shown by the GUI only");
    return ui->create_widget(dynamic_cast<ImageGeneratorModelBase&>(model), label(), syntax(), widget_style());
}

// A type that keeps its source in a script file should have no data in the page. Data found there
// is logged and then formatted like that of other types, so it is not lost.
std::optional<InsertedObjectType::Lines> ImageGeneratorObjectType::try_format(std::string_view format,
                                                                              DumperClass& dumper,
                                                                              const ValueMap& attrib,
                                                                              std::string_view data) const {
    if (!data.empty() && dynamic_cast<const BackwardImageGeneratorObjectType*>(this)) {
        const Value* type = attrib.find("type");
        imagegenerator_log.warning("Unexpected data in %s object: %r", type ? type->to_string() : name(),
                                   std::string(data));
    }
    return InsertedObjectType::try_format(format, dumper, attrib, data);
}

std::shared_ptr<InsertedObjectModel> ImageGeneratorObjectType::do_model_from_data(Notebook* notebook, Page* page,
                                                                                  ConfigDict& attrib,
                                                                                  std::string_view data) {
    return std::make_shared<ImageGeneratorModel>(notebook, page, make_generator(notebook, page), attrib, data);
}

ObjectData ImageGeneratorObjectType::do_data_from_model(InsertedObjectModel& model) const {
    auto& image_model = dynamic_cast<ImageGeneratorModelBase&>(model);
    ObjectData object{{}, image_model.data()};
    // Unset attributes are left out, so they are not written into the page as null values.
    for (const auto& [key, value] : image_model.attrib().all_items())
        if (!value.is_null()) object.attrib.set(key, value);
    return object;
}

BackwardImageGeneratorObjectType::BackwardImageGeneratorObjectType(PluginClass& plugin, InsertedObjectTypeMap& map,
                                                                   ImageGeneratorTypeInfo info)
    : ImageGeneratorObjectType(plugin, map, std::move(info)) {}

std::shared_ptr<InsertedObjectModel> BackwardImageGeneratorObjectType::do_model_from_data(Notebook* notebook,
                                                                                          Page* page,
                                                                                          ConfigDict& attrib,
                                                                                          std::string_view data) {
    // An installed UI supplies the model, so the editor can hold a type with more abilities;
    // without one the plain model does.
    if (ImageGeneratorUi* ui = image_generator_ui())
        return ui->make_model(notebook, page, make_generator(notebook, page), attrib, data, scriptname());
    return std::make_shared<BackwardImageGeneratorModel>(notebook, page, make_generator(notebook, page), attrib, data,
                                                         scriptname());
}

}  // namespace quenzo
