/*
 * Defines the settings a notebook folder keeps, with the default and the check for each, and picks
 * the folder for its cache. The NotebookConfig constructor registers the keys, and the two
 * definition classes reject bad text by throwing ConfigValueError. open_cache_dir takes ".quenzo"
 * inside an unshared notebook if it can, else asks user_cache_dir for a per-user folder and marks
 * it. That marker file is the state both share: it is read to choose a folder and written only
 * afterwards, so the first notebook to claim a name keeps it.
 */
#include "notebook/notebook_config.h"

#include <glib.h>

#include "base/glib_ptr.h"
#include "base/log.h"
#include "base/strings.h"
#include "newfs/realpath.h"

namespace quenzo {

namespace {

const Logger notebook_config_log("quenzo.notebook");

constexpr const char* DATA_FORMAT_VERSION = "0.4";
// Hex digits kept of the SHA-256 sum, so 32 bits tell apart notebooks whose paths flatten to one
// name.
constexpr std::size_t CACHE_DIGEST_LENGTH = 8;

#ifdef G_OS_WIN32
constexpr const char* DEFAULT_ENDOFLINE = "dos";
#else
constexpr const char* DEFAULT_ENDOFLINE = "unix";
#endif

// Flattening loses information: "/data/My_Notes" and "/data/My/Notes" both become
// "notebook-data_My_Notes". The marker file settles such clashes, so a change to this mapping
// would also leave existing caches behind under their old names.
std::string cache_dir_name(const FilePath& notebook_folder) {
    std::string path = notebook_folder.path();
#ifdef G_OS_WIN32
    // A drive path such as "C:\Notes" becomes "C_Notes", as a colon cannot stand in a folder name
    // here.
    path = replace_all(replace_all(path, "\\", "_"), ":", "");
#endif
    path = replace_all(path, "/", "_");
    return "notebook-" + strip(path, "_");
}

std::string short_digest(const std::string& text) {
    std::string digest = take_gchar(g_compute_checksum_for_string(G_CHECKSUM_SHA256, text.c_str(), -1));
    return digest.substr(0, CACHE_DIGEST_LENGTH);
}

// The notebook path recorded in a cache folder, or nullopt when none is.
std::optional<std::string> cache_owner(const Folder& cache_dir) {
    FilePtr marker = cache_dir.file(CACHE_OWNER_FILE);
    if (!marker->exists()) return std::nullopt;
    try {
        // Stripping takes off the newline that claim_cache_dir writes, without which the
        // comparison with the notebook's path would never match.
        return strip(marker->read());
    } catch (const Error& error) {
        notebook_config_log.warning("Could not read %s: %s", marker->path(), error.msg());
        // An unreadable marker counts as no owner: user_cache_dir then stays with the plain name
        // and claim_cache_dir tries to write the marker.
        return std::nullopt;
    }
}

void claim_cache_dir(const Folder& cache_dir, const FilePath& notebook_folder) {
    // A recorded owner is never overwritten.
    if (cache_owner(cache_dir)) return;
    try {
        cache_dir.file(CACHE_OWNER_FILE)->write(notebook_folder.path() + "\n");
    } catch (const Error& error) {
        notebook_config_log.warning("Could not mark cache folder %s: %s", cache_dir.path(), error.msg());
    } catch (const std::system_error& error) {
        // A full disk: the notebook opens, and its index tells.
        notebook_config_log.warning("Could not mark cache folder %s: %s", cache_dir.path(), error.what());
    }
}

bool make_folder(const Folder& folder) {
    try {
        folder.touch();
    } catch (const Error& error) {
        notebook_config_log.warning("Could not create folder %s: %s", folder.path(), error.msg());
    } catch (const std::system_error& error) {
        notebook_config_log.warning("Could not create folder %s: %s", folder.path(), error.what());
    }
    // The answer is whether the folder is there, not whether touch succeeded, so a failed touch on
    // an existing folder still gives true.
    return folder.exists();
}

}  // namespace

// --- PageNameDefinition -------------------------------------------------------

PageNameDefinition::PageNameDefinition(const Path& default_value) : String(Value(default_value.name())) {}

Value PageNameDefinition::check(const Value& value) const {
    Value text = String::check(value);
    if (text.is_null()) return text;
    try {
        return Value(Path::makeValidPageName(text.as_string()));
    } catch (const InvalidPageNameError& error) {
        // Translated so that callers meet the same error type as for other bad configuration
        // values.
        throw ConfigValueError(error.msg());
    }
}

// --- FileExtensionDefinition --------------------------------------------------

FileExtensionDefinition::FileExtensionDefinition(const std::string& default_value) : String(Value(default_value)) {}

Value FileExtensionDefinition::check(const Value& value) const {
    Value text = String::check(value);
    if (text.is_null()) return text;
    const std::string& extension = text.as_string();
    // Must come before the loop below, since the GLib calls that step through characters need
    // valid UTF-8.
    if (!g_utf8_validate(extension.data(), gssize(extension.size()), nullptr))
        throw ConfigValueError("Not valid UTF-8");
    // The dot is skipped for the check only, and the text is returned as written: ".txt" is tested
    // as "txt", "." fails as empty, and "tar.gz" fails on its inner dot.
    const std::string_view name = std::string_view(extension).substr(extension.starts_with('.') ? 1 : 0);
    if (name.empty()) throw ConfigValueError("No extension");
    for (const char* c = name.data(); c < name.data() + name.size(); c = g_utf8_next_char(c)) {
        const gunichar ch = g_utf8_get_char(c);
        if (!g_unichar_isalnum(ch) && ch != '_' && ch != '-' && ch != '+')
            throw ConfigValueError("An extension holds only letters, digits, \"_\", \"-\" and \"+\"");
    }
    return text;
}

// --- NotebookConfig ------------------------------------------------------------

NotebookConfig::NotebookConfig(FilePtr file) : INIConfigFile(file) {
    FolderPtr folder = file->parent();
    // Without a parent folder the name is empty, and the "name" key then defaults to null instead
    // of an empty string.
    const std::string folder_name = folder ? folder->basename() : std::string();
    properties_ = section("Notebook");
    properties_->define({
        {"version", std::make_shared<String>(Value(DATA_FORMAT_VERSION))},
        {"name", std::make_shared<String>(folder_name.empty() ? Value() : Value(folder_name), true)},
        {"interwiki", std::make_shared<String>(Value())},
        {"home", std::make_shared<PageNameDefinition>(Path("Home"))},
        {"icon", std::make_shared<String>(Value())},
        {"document_root", std::make_shared<String>(Value())},
        {"short_links", std::make_shared<Boolean>(Value(false))},
        {"shared", std::make_shared<Boolean>(Value(true))},
        {"paste_image_template", std::make_shared<String>(Value("pasted_image_%y%m%d"))},
        {"endofline", std::make_shared<Choice>(Value(DEFAULT_ENDOFLINE), ValueList{Value("dos"), Value("unix")})},
        {"disable_trash", std::make_shared<Boolean>(Value(false))},
        {"default_file_format",
         std::make_shared<Choice>(Value("quenzo-wiki"), ValueList{Value("quenzo-wiki"), Value("markdown")})},
        {"default_file_extension", std::make_shared<FileExtensionDefinition>(".txt")},
        {"default_page_template", std::make_shared<String>(Value("Default"))},
        {"notebook_layout", std::make_shared<String>(Value("files"))},
    });
    // Registering the keys must not count as a change to the settings, so the configuration starts
    // out unmodified.
    set_modified(false);
}

Path NotebookConfig::home() const {
    Value value = properties_->get("home");
    return value.is_string() ? Path(value.as_string()) : Path("Home");
}

bool NotebookConfig::shared() const { return properties_->get("shared", Value(true)).truthy(); }

// --- Cache folder -----------------------------------------------------------------

bool folder_is_writable(const Folder& folder) {
#ifdef G_OS_WIN32
    // The permission bits do not tell on this platform: try it.
    try {
        FilePtr probe = folder.file(".quenzo.tmp");
        probe->write("Test");
        probe->remove(false);
        return true;
    } catch (...) {
        // Failing to remove the probe also counts as not writable.
        return false;
    }
#else
    return folder.iswritable();
#endif
}

LocalFolderPtr user_cache_dir(const FilePath& notebook_folder) {
    LocalFolderPtr base = std::static_pointer_cast<LocalFolder>(basedirs()->XDG_CACHE_HOME->folder("quenzo"));
    const std::string name = cache_dir_name(notebook_folder);
    auto dir = std::static_pointer_cast<LocalFolder>(base->folder(name));
    // Only a marker naming a different path leads to the digest name; a folder with no marker is
    // taken as free. Nothing is created here.
    auto owner = cache_owner(*dir);
    if (owner && *owner != notebook_folder.path())
        dir = std::static_pointer_cast<LocalFolder>(base->folder(name + "-" + short_digest(notebook_folder.path())));
    return dir;
}

LocalFolderPtr open_cache_dir(const LocalFolder& notebook_folder, bool shared) {
    if (!shared) {
        // The link test comes before make_folder and the write probe, as both would act on the
        // link's target. The folder must exist before it is probed. A folder accepted here gets no
        // marker, since it lies inside its own notebook.
        auto own = std::static_pointer_cast<LocalFolder>(notebook_folder.folder(".quenzo"));
        // A received notebook may hold a link there to any folder of the
        // user's: the index and the state would be written into it.
        if (is_symbolic_link(own->path()))
            notebook_config_log.warning("Cache folder is a link, using the user's cache folder instead: %s",
                                        own->path());
        else if (make_folder(*own) && folder_is_writable(*own))
            return own;
    }
    LocalFolderPtr dir = user_cache_dir(notebook_folder);
    // If the folder cannot be made, it is still returned and only the log tells, so callers cannot
    // assume that it exists.
    if (make_folder(*dir)) claim_cache_dir(*dir, notebook_folder);
    return dir;
}

}  // namespace quenzo
