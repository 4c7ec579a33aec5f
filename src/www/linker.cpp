/*
 * Turns pages, files and template resources into percent-encoded URL paths, each under the prefix
 * of the route that answers it. Page links need only the path's name, while file links depend on
 * which folder holds the file.
 */
#include "www/linker.h"

#include "export/bounds.h"

#include "notebook/layout.h"
#include "notebook/notebook.h"
#include "parse/encode.h"

namespace quenzo {

WWWLinker::WWWLinker(std::shared_ptr<Notebook> notebook, FolderPtr resources_dir, std::optional<Path> source)
    : ExportLinker(notebook, std::make_shared<StubLayout>(notebook, std::move(resources_dir)), std::move(source),
                   nullptr, false, std::nullopt, true) {}

std::string WWWLinker::page_object(const Path& path) {
    if (path.isroot()) return {};
    std::string filename;
    try {
        filename = encode_filename(path.name());
    } catch (const std::invalid_argument&) {
        // An empty link, as for the root, instead of an exception that would end the export of the
        // whole page.
        return {};  // a name no page file can have
    }
    return url_encode("/" + filename + ".html", URL_ENCODE_PATH);
}

std::string WWWLinker::fs_object(const FSObjectBase& object) const {
    // Tested first, so a file in a document root that lies inside the notebook folder still gets a
    // "/+file/" URL.
    if (object.ischild(*notebook()->folder()))
        return url_encode("/+file/" + object.relpath(*notebook()->folder()), URL_ENCODE_PATH);
    const auto& document_root = notebook()->document_root();
    // Only a document root that the server hands out has URLs there.
    if (document_root && object.ischild(*document_root) && allowed_document_root(*notebook()))
        return url_encode("/+docs/" + object.relpath(*document_root), URL_ENCODE_PATH);
    return object.uri();
}

std::string WWWLinker::resource(std::string_view path) {
    return url_encode("/+resources/" + std::string(path), URL_ENCODE_PATH);
}

std::string WWWLinker::icon(std::string_view name) { return resource(std::string(name) + ".png"); }

}  // namespace quenzo
