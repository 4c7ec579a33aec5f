#include "notebook/import_files.h"

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "formats/registry.h"
#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"

namespace quenzo {

namespace {

const Logger import_files_log("quenzo.notebook");

// Format names compare by the format they name ("wiki" is "quenzo-wiki").
bool same_format(std::string_view a, std::string_view b) { return get_format(a).id == get_format(b).id; }

// Whether the file can become the page's file unchanged: it is a page file
// of the notebook's own format.
bool is_native_page_file(const File& file, const Notebook& notebook, const std::string& format) {
    const FilesLayout& layout = *notebook.layout();
    if (!same_format(format, layout.default_format()) || !layout.is_source_file(file)) return false;
    return same_format(layout.get_format(file), layout.default_format());
}

// Text that opens with the header lines (wiki) or the front matter
// (Markdown) of a page file: those are read as header fields, not as text.
bool opens_with_page_header(std::string_view text, const std::string& format) {
    const std::string id = get_format(format).id;
    if (id == "wiki") return text.starts_with("Content-Type: text/x-quenzo-wiki");
    if (id == "markdown") return text.starts_with("---\n");
    return false;
}

}  // namespace

std::string page_name_from_file(const File& file) {
    std::string name = file.basename();
    if (auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    return Path::makeValidPageName(name);
}

PagePtr import_file(const File& file, Notebook& notebook, const Path& path, const std::string& format) {
    import_files_log.debug("Import file \"%s\" to \"%s\" as %s", file.path(), path.name(), format);
    if (!file.istext()) throw ImportError(quenzo::format(tr("Not a text file: %s"), file.path()));
    const bool native = is_native_page_file(file, notebook, format);
    // Any format that can be read will do; an unknown one fails here.
    std::unique_ptr<ParserClass> parser = get_parser(format);

    // Refused before a file inside the notebook steps aside for it.
    notebook.check_write_target(*notebook.layout()->map_page(path).first);

    FilePtr source = std::static_pointer_cast<File>(file.clone());
    if (file.ischild(*notebook.folder())) {
        // The page's own file may need this file's place. It moves as an
        // object of the notebook's, which keeps to the notebook's folder.
        const FilePtr inside = notebook.folder()->file(file.relpath(*notebook.folder()));
        const FilePtr aside = std::dynamic_pointer_cast<File>(set_aside(*inside, "~"));
        // The files are the truth: an index that cannot be written now
        // catches up with them later, and the import goes on.
        if (notebook.index()) write_index_if_writable([&] { notebook.index()->update_file(file); });
        source = aside;
    }

    PagePtr page = notebook.get_new_page(path);
    if (native) {
        notebook.emit("store-page", *page);
        source->copyto(*page->source_file());
        if (notebook.index())
            write_index_if_writable([&] { notebook.index()->update_file(*notebook.layout()->map_page(*page).first); });
        page->set_modified(false);
        notebook.emit("stored-page", *page);
    } else {
        const std::string text = source->read();
        page->set_parsetree(parser->parse(text, opens_with_page_header(text, format)));
        notebook.store_page(*page);
    }
    return page;
}

PagePtr import_file_from_user_input(const File& file, Notebook& notebook, const std::optional<std::string>& path,
                                    const std::string& format) {
    const Path target =
        path ? notebook.pages()->lookup_from_user_input(*path) : Path(page_name_from_file(file));
    return import_file(file, notebook, target, format);
}

void import_files_from_user_input(const std::vector<FSObjectPtr>& files, Notebook& notebook,
                                  const std::optional<std::string>& path, const std::string& format) {
    const Path parent = path ? notebook.pages()->lookup_from_user_input(*path) : Path();
    for (const FSObjectPtr& object : files) {
        if (const Folder* folder = fs_cast<Folder>(*object)) {
            import_folder(*folder, notebook, parent + folder->basename(), format);
        } else if (const File* file = fs_cast<File>(*object)) {
            import_file(*file, notebook, parent + page_name_from_file(*file), format);
        }
    }
}

void import_folder(const Folder& folder, Notebook&, const Path&, const std::string&) {
    throw ImportError(quenzo::format(tr("Importing folders is not supported: %s"), folder.path()));
}

}  // namespace quenzo
