#pragma once
// The base folders of the XDG Base Directory Specification, and the search
// for data files in them.
//
// The folders are read from the environment when first asked for (after
// the launcher has set up the environment) and again only by
// set_basedirs(). The system's own files live in a "quenzo" sub-folder of
// the data and configuration folders; QUENZO_DATA_DIR, the "data" folder
// beside the program, is itself such a folder.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "newfs/local.h"

namespace quenzo {

using LocalFolderPtr = std::shared_ptr<LocalFolder>;
using LocalFilePtr = std::shared_ptr<LocalFile>;

// The sub-folder of the base folders that holds the system's own files.
inline constexpr std::string_view kProductFolder = "quenzo";

struct BaseDirs {
    LocalFolderPtr XDG_DATA_HOME;
    std::vector<LocalFolderPtr> XDG_DATA_DIRS;
    LocalFolderPtr XDG_CONFIG_HOME;
    std::vector<LocalFolderPtr> XDG_CONFIG_DIRS;
    LocalFolderPtr XDG_CACHE_HOME;
    LocalFolderPtr XDG_TEMPLATES_DIR;
    // Null when there is no "data" folder beside the program.
    LocalFolderPtr QUENZO_DATA_DIR;
};

// The base folders in force; set from the environment on first use.
std::shared_ptr<const BaseDirs> basedirs();

// Reads the base folders from the environment again. Invalid values are
// warned about ("Invalid folder in XDG environ: %s") and replaced by the
// defaults.
void set_basedirs();

// Debug lines that tell where the program looks for its files.
void log_basedirs();

// The data folders in search order, each extended by relpath (a path text
// or names): "quenzo" under XDG_DATA_HOME, QUENZO_DATA_DIR, "quenzo" under
// each XDG_DATA_DIRS entry. Only existing ones unless include_non_existing.
// A relpath that begins with "quenzo" is a fault (std::invalid_argument).
std::vector<LocalFolderPtr> data_dirs(std::string_view relpath = {}, bool include_non_existing = false);
std::vector<LocalFolderPtr> data_dirs(const std::vector<std::string>& names, bool include_non_existing = false);
// The first existing folder of data_dirs(relpath), or null.
LocalFolderPtr data_dir(std::string_view relpath);
// The first existing file at relpath inside the data folders, or null.
LocalFilePtr data_file(std::string_view relpath);
LocalFilePtr data_file(const std::vector<std::string>& names);

// The start-up check that the program's data files can be found: empty when
// "quenzo.png" is there, otherwise the lines to print on standard error.
std::string data_files_check_message();
// Prints that message, if any, on standard error.
void check_data_files();

}  // namespace quenzo
