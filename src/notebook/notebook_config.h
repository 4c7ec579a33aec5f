#pragma once
// The notebook configuration file "notebook.quenzo" and where a notebook
// keeps its cache (the index database and "state.conf").

#include <memory>
#include <string>

#include "config/basedirs.h"
#include "config/definitions.h"
#include "config/ini.h"
#include "notebook/path.h"

namespace quenzo {

inline constexpr const char* NOTEBOOK_CONFIG_FILE = "notebook.quenzo";

// A page name in a configuration file: cleaned into a valid name; text that
// leaves no valid name falls back to the default.
class PageNameDefinition : public String {
public:
    explicit PageNameDefinition(const Path& default_value);
    Value check(const Value& value) const override;
    std::string type_name() const override { return "PageNameDefinition"; }
};

// The file extension of new pages ("txt" or ".txt"): letters, digits, "_",
// "-" and "+" after one optional dot. Anything else (a path, a separator)
// would put page files outside their folder or fail each page, so it falls
// back to the default with a warning, as other bad settings do.
class FileExtensionDefinition : public String {
public:
    explicit FileExtensionDefinition(const std::string& default_value);
    Value check(const Value& value) const override;
    std::string type_name() const override { return "FileExtensionDefinition"; }
};

// The configuration of a notebook folder. Section "Notebook" holds the
// notebook's settings (see the key table in the .cpp); plugins keep their
// notebook properties in sections named after their plugin class.
class NotebookConfig : public INIConfigFile {
public:
    // Reads the file when it exists; the default name is the name of the
    // folder that holds it.
    explicit NotebookConfig(FilePtr file);

    // The "Notebook" section.
    ConfigDict& properties() { return *properties_; }
    const ConfigDict& properties() const { return *properties_; }
    std::shared_ptr<ConfigDict> properties_ptr() const { return properties_; }

    // Typed reads of a few keys.
    Path home() const;
    bool shared() const;

private:
    std::shared_ptr<ConfigDict> properties_;
};

// The per-user cache folder of a notebook folder: "notebook-" plus the
// folder's path with "/" turned into "_" (trimmed), inside "quenzo" in the
// user's cache folder. When that folder belongs to another notebook whose
// path gives the same name (".../My_Notes" and ".../My/Notes"), a short
// digest of the full path is appended. Which notebook a cache folder
// belongs to is recorded in the marker file CACHE_OWNER_FILE inside it.
LocalFolderPtr user_cache_dir(const FilePath& notebook_folder);

// The cache folder to use: the per-user one for a shared notebook, else
// ".quenzo" inside the notebook folder when it can be made and written
// (and the per-user one otherwise). The folder is created and marked with
// its notebook.
LocalFolderPtr open_cache_dir(const LocalFolder& notebook_folder, bool shared);

inline constexpr const char* CACHE_OWNER_FILE = "notebook-path";

// Whether a notebook or cache folder can be written to.
bool folder_is_writable(const Folder& folder);

}  // namespace quenzo
