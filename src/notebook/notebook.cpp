/*
 * Turns a user-given location into an open notebook and optional page link, and sets up notebooks
 * on disk. A location string is first resolved to a URI, then stripped of its link part, then
 * looked up on disk, where a configured mount command may be run, and last matched to the folder
 * holding the notebook config. Opening then builds folder, config, cache directory and layout in
 * that order before the notebook object itself. Notebooks opened the shared way are remembered
 * weakly by folder URI, so callers that overlap get one object; readers stay out of that map. Name
 * resolver and index opener are process-wide hooks, and a change to them affects only later
 * openings.
 */
#include "notebook/notebook.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "applications/applications.h"
#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/bookkeeping.h"
#include "config/manager.h"
#include "newfs/realpath.h"
#include "newfs/watcher.h"
#include "notebook/info.h"
#include "parse/encode.h"
#include "pluginframework/manager.h"
#include "templates/lookup.h"
#include "templates/template.h"

namespace quenzo {

namespace {

const Logger notebook_log("quenzo.notebook");

constexpr std::string_view QUENZO_URI_PREFIX = "quenzo+";
// Both files live in the notebook's cache directory, not beside its pages.
constexpr const char* STATE_FILE = "state.conf";
constexpr const char* INDEX_FILE = "index.db";

// The default resolver: looks the name up in the notebook list. The nullopt for an unknown name is
// what makes location_uri throw.
std::optional<std::string> known_notebook_location(std::string_view name) {
    if (NotebookInfoPtr info = get_notebook_list().get_by_name(name)) return info->uri;
    return std::nullopt;
}

// Returned by reference so that set_notebook_name_resolver can replace it; the static inside a
// function is set up on first use, whatever the order of static initialisation across files.
NotebookNameResolver& name_resolver() {
    static NotebookNameResolver resolver = known_notebook_location;
    return resolver;
}

// A location as given, or the location of the known notebook it names.
std::string location_uri(std::string_view location) {
    // Names are tried only for text that is neither a URI nor an absolute path, so a notebook name
    // containing "://" can't be reached by name.
    if (location.find("://") != std::string_view::npos || is_abs_filepath(location)) return std::string(location);
    if (auto resolved = name_resolver()(location)) return *resolved;
    throw FileNotFoundError(location);
}

// Empty until set_index_opener is called; new_from_dir then opens notebooks without an index.
IndexOpener& index_opener() {
    static IndexOpener opener;
    return opener;
}

// Folder URI to the notebook opened there, held weakly.
std::map<std::string, std::weak_ptr<Notebook>>& open_notebooks() {
    static std::map<std::string, std::weak_ptr<Notebook>> notebooks;
    return notebooks;
}

// A value that isn't a string reads as empty, so callers need to test for empty only.
std::string text_property(const ConfigDict& properties, std::string_view key) {
    Value value = properties.get(key);
    return value.is_string() ? value.as_string() : std::string();
}

bool has_notebook_config(const FilePath& folder) {
    return LocalFolder(folder).file(NOTEBOOK_CONFIG_FILE)->exists();
}

bool location_exists(const FilePath& location) {
    return LocalFolder(location).exists() || LocalFile(location).exists();
}

// The existing file or folder at a location, mounting it when needed.
FSObjectPtr resolve_location(const FilePath& location) {
    FSObjectPtr object;
    try {
        // A missing location may lie on a file system not mounted yet, so one mount is tried and
        // the lookup repeated; if that fails too, its exception goes to the caller.
        object = localFileOrFolder(location);
    } catch (const FileNotFoundError&) {
        mount_notebook(location);
        return localFileOrFolder(location);
    }
    // A bare mount point exists as a folder even while nothing is mounted on it. The object is
    // looked up again afterwards because mounting can change what is there.
    if (fs_isinstance<Folder>(*object) && !has_notebook_config(location)) {
        mount_notebook(location);
        object = localFileOrFolder(location);
    }
    return object;
}

bool is_anchor_only(const HRef& link) { return link.names.empty() && link.anchor.has_value(); }

}  // namespace

void set_index_opener(IndexOpener opener) { index_opener() = std::move(opener); }

void set_notebook_name_resolver(NotebookNameResolver resolver) {
    // An empty resolver brings back the lookup in the notebook list.
    name_resolver() = resolver ? std::move(resolver) : known_notebook_location;
}

// --- Notebook ---------------------------------------------------------------------

const SignalTable& Notebook::class_signal_table() {
    static const SignalTable table(
        "Notebook",
        {
            SignalSpec::of<Page>("store-page"),
            SignalSpec::of<Page>("stored-page"),
            SignalSpec::of<Path, Path>("move-page"),
            SignalSpec::of<Path, Path>("moved-page"),
            SignalSpec::of<Path>("delete-page"),
            SignalSpec::of<Path>("deleted-page"),
            SignalSpec::of<Page>("page-info-changed"),
            SignalSpec::returning<std::string, Path>("get-page-template"),
            SignalSpec::of<Path, Template>("init-page-template"),
            SignalSpec::returning<Path, Path, std::string>("suggest-link"),
        },
        {&SignalEmitter::class_signal_table()});
    return table;
}

// Gives the same object for the same folder URI as long as someone holds it. The map entry is made
// last, so an exception during opening leaves none behind.
NotebookPtr Notebook::new_from_dir(const FilePath& folder_path) {
    const std::string uri = folder_path.uri();
    auto& notebooks = open_notebooks();
    if (auto found = notebooks.find(uri); found != notebooks.end()) {
        if (auto notebook = found->second.lock()) return notebook;
        notebooks.erase(found);
    }

    NotebookParts parts = open_parts(folder_path);
    std::shared_ptr<Index> index;
    if (index_opener()) index = index_opener()(*parts.cache_dir->file(INDEX_FILE), parts.layout);

    auto notebook = std::make_shared<Notebook>(parts.cache_dir, parts.config, parts.folder, parts.layout, index);
    notebooks[uri] = notebook;
    return notebook;
}

// Each call makes a separate notebook: it is neither looked up nor entered among the open ones,
// and plugins are not told of it. The index comes from the opener passed in, not from the global
// one.
NotebookPtr Notebook::new_reader(const FilePath& folder_path, const IndexOpener& open_index) {
    NotebookParts parts = open_parts(folder_path);
    std::shared_ptr<Index> index = open_index(*parts.cache_dir->file(INDEX_FILE), parts.layout);
    return std::make_shared<Notebook>(parts.cache_dir, parts.config, parts.folder, parts.layout, index,
                                      /*extendable=*/false);
}

Notebook::NotebookParts Notebook::open_parts(const FilePath& folder_path) {
    NotebookParts parts;
    parts.folder = std::make_shared<LocalFolder>(folder_path);
    // Before any object is made from it, so that all of them carry it.
    parts.folder->set_jail(std::make_shared<WriteJail>(*parts.folder));
    // The config must be there before the two steps below: its shared() setting goes into the
    // choice of cache directory, and its properties select the layout and page format.
    parts.config = std::make_shared<NotebookConfig>(parts.folder->file(NOTEBOOK_CONFIG_FILE));
    parts.cache_dir = open_cache_dir(*parts.folder, parts.config->shared());

    const ConfigDict& properties = parts.config->properties();
    const std::string layout_name = text_property(properties, "notebook_layout");
    if (layout_name != "files") throw std::invalid_argument(format("Unkonwn notebook layout: %s", layout_name));
    parts.layout = std::make_shared<FilesLayout>(parts.folder, text_property(properties, "default_file_format"),
                                                 text_property(properties, "default_file_extension"),
                                                 endofline_from_string(text_property(properties, "endofline")));
    return parts;
}

Notebook::Notebook(LocalFolderPtr cache_dir, std::shared_ptr<NotebookConfig> config, LocalFolderPtr folder,
                   std::shared_ptr<FilesLayout> layout, std::shared_ptr<Index> index, bool extendable)
    : Extendable({ExtensionBaseType::of<NotebookExtension>()}),
      folder_(std::move(folder)),
      open_folder_(*folder_),
      cache_dir_(std::move(cache_dir)),
      config_(std::move(config)),
      layout_(std::move(layout)),
      index_(std::move(index)) {
    // Made before the state file, which is given a reference to it.
    bookkeeping_ = std::make_unique<BookkeepingWrites>();
    state_ = std::make_shared<INIConfigFile>(cache_dir_->file(STATE_FILE));
    state_->set_bookkeeping(*bookkeeping_, cache_dir_->file(STATE_FILE)->path(),
                            tr("the window state and history of this notebook"));

    readonly_ = !folder_is_writable(*folder_);
    if (readonly_) notebook_log.info("Notebook read-only: %s", folder_->path());

    // File changes made through the notebook's own folder objects are
    // announced there (version control listens).
    if (!folder_->watcher()) folder_->set_watcher(std::make_shared<FileTreeWatcher>());
    // Nothing is changed outside the notebook's folder through its objects
    // (a notebook put together by hand has only the ones made from now on).
    if (!folder_->jail()) folder_->set_jail(std::make_shared<WriteJail>(*folder_));

    // Without an index the notebook is still built; this step is just left out.
    if (index_) attach_index();

    // The handler covers later changes only, so it is also called once directly to fill the fields
    // derived from the properties.
    connectto(config_->properties(), "changed", [this] { on_properties_changed(); });
    on_properties_changed();

    // Last, so that extensions meet a notebook whose name, layout and index are already set.
    if (extendable) PluginManager().register_new_extendable(*this);
}

// Signals are cut first, since the properties handler captures this; extensions, which hold a
// reference to the notebook, go next. An exception from cancel() is logged here, as one leaving a
// destructor would end the program.
Notebook::~Notebook() {
    disconnect_all();
    drop_extensions();
    if (auto holder = current_operation()) {
        try {
            holder->cancel();
        } catch (...) {
            log_error(std::current_exception());
        }
    }
}

std::string Notebook::emitter_description() const { return "<Notebook: " + name_ + ">"; }

// Recomputes everything derived from the properties. Optional fields are reset first, so that
// clearing a property also clears the value taken from it.
void Notebook::on_properties_changed() {
    const ConfigDict& properties = config_->properties();

    name_ = text_property(properties, "name");
    if (name_.empty()) name_ = folder_->basename();

    icon_.reset();
    if (std::string icon = text_property(properties, "icon"); !icon.empty())
        icon_ = folder_->get_abspath(icon).path();

    document_root_.reset();
    if (std::string root = text_property(properties, "document_root"); !root.empty())
        document_root_ = std::make_shared<LocalFolder>(folder_->get_abspath(root));

    layout_->set_format(text_property(properties, "default_file_format"),
                        text_property(properties, "default_file_extension"));

    // Falls back to name_, so it has to come after the name has been worked out above.
    std::string interwiki = text_property(properties, "interwiki");
    interwiki_ = create_valid_interwiki_key(interwiki.empty() ? name_ : interwiki);
}

NotebookExtension::NotebookExtension(PluginClass& plugin, Notebook& notebook)
    : ExtensionBase(plugin, notebook), notebook_(notebook) {}

// --- Opening locations -----------------------------------------------------------

std::pair<NotebookPtr, std::optional<HRef>> build_notebook(const FilePath& location) {
    return build_notebook(location.uri());
}

std::pair<NotebookPtr, std::optional<HRef>> build_notebook(const NotebookInfo& location) {
    return build_notebook(location.uri);
}

std::pair<NotebookPtr, std::optional<HRef>> build_notebook(std::string_view location) {
    std::string uri = location_uri(location);
    std::optional<HRef> link;

    if (uri.starts_with(QUENZO_URI_PREFIX)) {
        uri.erase(0, QUENZO_URI_PREFIX.size());
        // Only prefixed URIs are split at '?', so a plain path may contain one. Everything behind
        // it is the link, anchor included: with "?Foo#part" no '#' is left for the next step.
        if (auto question = uri.find('?'); question != std::string::npos) {
            link = HRef::new_from_wiki_link(url_decode(uri.substr(question + 1)));
            uri.erase(question);
        }
    }
    if (auto hash = uri.find('#'); hash != std::string::npos) {
        // The '#' is kept in the text, so this parses as a link with an anchor and no page names;
        // the page is filled in below if the location is a file.
        link = HRef::new_from_wiki_link(uri.substr(hash));
        uri.erase(hash);
    }

    FSObjectPtr object = resolve_location(FilePath(uri));
    FilePath notebook_folder = *object;
    std::optional<FilePath> page_file;
    if (fs_isinstance<File>(*object)) {
        notebook_folder = *object->parent();
        // Opening the config file itself means the notebook as a whole, not a page.
        if (object->basename() != NOTEBOOK_CONFIG_FILE) page_file = *object;
    }

    // Lets a page or subfolder deep inside a notebook open that notebook. If no parent has a
    // config either, the folder is opened as it stands.
    if (!has_notebook_config(notebook_folder)) {
        for (const FilePath& parent : notebook_folder.parents()) {
            if (has_notebook_config(parent)) {
                notebook_folder = parent;
                break;
            }
        }
    }

    if (page_file) {
        // With the notebook at /notes, the file /notes/Foo/Bar.txt becomes "Foo/Bar.txt", then
        // "Foo/Bar", then the page name "Foo:Bar".
        std::string pagename = page_file->relpath(notebook_folder);
        if (auto dot = pagename.rfind('.'); dot != std::string::npos) pagename.erase(dot);
        std::replace(pagename.begin(), pagename.end(), '\\', ':');
        std::replace(pagename.begin(), pagename.end(), '/', ':');
        // A bare anchor is joined to the page of the file; any other link is replaced by that
        // page.
        if (link && is_anchor_only(*link))
            link->names = Path::makeValidPageName(pagename);
        else
            link = HRef::new_from_wiki_link(pagename);
    } else if (link && is_anchor_only(*link)) {
        // An anchor alone names no page when the location is a folder, so the notebook opens
        // without a link.
        link.reset();
    }

    return {Notebook::new_from_dir(notebook_folder), link};
}

// Runs the configured mount commands that could make the location appear. True means a command was
// tried and the location exists now; false also covers the case that nothing needed mounting.
bool mount_notebook(const FilePath& location) {
    auto automount = ConfigManager().get_config_dict("automount.conf");
    std::vector<std::string> sections;
    for (const auto& name : automount->section_names())
        if (name.starts_with("Path")) sections.push_back(name);
    // Sorting puts an outer mount point before one nested in it, as "/mnt" comes before
    // "/mnt/notes".
    std::sort(sections.begin(), sections.end());

    for (const auto& section_name : sections) {
        // The section "Path /mnt/notes" yields the mount point /mnt/notes.
        FilePath mountpoint(strip(std::string_view(section_name).substr(4)));
        if (has_notebook_config(mountpoint)) continue;  // mounted already
        bool relevant = location == mountpoint;
        if (!relevant && location.ischild(mountpoint)) {
            relevant = true;
            // For /mnt/notes/work/page under the mount point /mnt/notes, an existing
            // /mnt/notes/work shows that something is already there, so this mount can't be what
            // is missing.
            for (const FilePath& between : location.parents()) {
                if (between == mountpoint) break;
                if (LocalFolder(between).exists()) {
                    relevant = false;  // not this mount point's business
                    break;
                }
            }
        }
        if (!relevant) continue;

        ConfigDict& section = (*automount)[section_name];
        // Declares the key with a null default, so a section without a command is skipped by the
        // string test below.
        section.define("mount", std::make_shared<String>(Value()));
        Value command = section.get("mount");
        if (!command.is_string()) continue;
        notebook_log.info("Mount: %s", mountpoint.path());
        try {
            Application(command.as_string()).run();
        } catch (const Error&) {
            notebook_log.error("Failed to run: %s", command.as_string());
        }
        // Whether the location exists decides, not how the command ended; a failed command just
        // leads on to the next section.
        if (location_exists(location)) return true;
    }
    return false;
}

// The format is checked before the folder is touched, so an unsupported one leaves nothing on
// disk. Without a name the folder's base name is stored.
void init_notebook(const LocalFolder& folder, std::optional<std::string> name, const std::string& page_template,
                   const std::string& file_format) {
    const auto& formats = FilesLayout::supported_formats();
    auto format_entry = std::find_if(formats.begin(), formats.end(),
                                     [&](const NativeFormat& f) { return f.id == file_format; });
    if (format_entry == formats.end())
        throw std::invalid_argument(format("Format not supported for notebook layout: %s", file_format));

    folder.touch();
    NotebookConfig config(folder.file(NOTEBOOK_CONFIG_FILE));
    ConfigDict& properties = config.properties();
    properties.set("name", Value(name.value_or(folder.basename())));
    properties.set("default_file_format", Value(file_format));
    // The first extension listed for the format becomes the notebook's default, so each format
    // needs at least one.
    properties.set("default_file_extension", Value(format_entry->extensions.front()));
    properties.set("default_page_template", Value(valid_template_name("wiki", page_template)));
    config.write();
}

}  // namespace quenzo
