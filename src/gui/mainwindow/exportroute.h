#pragma once
// Which exporter the export dialog builds from the user's choices, kept
// apart from the dialog so that the choice of route can be checked without
// a display: a whole notebook goes to a folder, one page (with or without
// its sub-pages) or a single-file export to a file, MHTML always to one file.
// The dialog asks about overwriting between route_export() and
// build_exporter().

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/exporters.h"
#include "export/selections.h"
#include "newfs/filepath.h"
#include "notebook/path.h"

namespace quenzo {

class ConfigDict;
class Notebook;

// The choices of the three pages, as the dialog's state section keeps them.
struct ExportChoices {
    std::string selection = "all";  // "all" or "page"
    bool selection_recursive = true;
    std::optional<Path> selected_page;
    std::string format = "html";  // a key of export_format_choices()
    std::string template_name = "Default";  // or "__file__" for template_file
    std::string template_file;
    std::string document_root = "absolute";  // or "url"
    std::string document_root_url;
    std::string output = "multi_file";  // or "single_file"
    std::string output_folder;
    std::string index_page;
    std::string output_file;

    // From a state section; missing keys keep their defaults, and a stored
    // format label ("HTML") becomes its key.
    static ExportChoices from_state(const ConfigDict& state);
};

// Template "name" that stands for the template file.
inline constexpr const char* TEMPLATE_FILE_CHOICE = "__file__";

// (key, label) of the export formats, MHTML second.
const std::vector<std::pair<std::string, std::string>>& export_format_choices();
// The key of a format key or label; the text itself when it is neither.
std::string export_format_key(const std::string& key_or_label);
// The extension of the format's files ("mht" for MHTML).
std::string export_extension(const std::string& format);
// The template category of the format (MHTML uses the html templates).
std::string export_template_category(const std::string& format);

enum class ExportKind { Notebook, Page, SingleFile, MHTML };

struct ExportRoute {
    ExportKind kind = ExportKind::Notebook;
    std::string format;
    // A template name, or the path of a template file.
    std::string template_ref;
    bool template_is_file = false;
    // Only for the notebook route, and only when not blank.
    std::optional<Path> index_page;
    // Single file of one page: the page the attachment folders are named from.
    std::optional<Path> namespace_;
    // The page route's page.
    std::optional<Path> page;
    std::optional<std::string> document_root_url;

    // The notebook route writes a folder; every other route one file.
    bool to_folder() const { return kind == ExportKind::Notebook; }
};

// InvalidPageNameError for an index page name with nothing valid in it.
ExportRoute route_export(const ExportChoices& choices);

// The pages the choices name: the whole notebook, the page alone, or the
// page with its sub-pages.
PageSelectionPtr export_selection(std::shared_ptr<Notebook> notebook, const ExportChoices& choices);

// The file the output page proposes: the page's last name part as a file
// name with the format's extension ("Home.mht"), in `folder`.
FilePath proposed_output_file(const Path& page, const std::string& format, const FilePath& folder);

// The exporter of a route writing to `output` (a folder for the notebook
// route, else a file). FileNotFoundError for a missing template.
std::shared_ptr<Exporter> build_exporter(const ExportRoute& route, const FilePath& output);

}  // namespace quenzo
