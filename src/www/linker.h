#pragma once
// The linker of the web server: every page, attachment and template
// resource in a served page becomes a URL that the server's own routes
// answer ("/Page/Name.html", "/+file/...", "/+docs/...", "/+resources/...").

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "export/linker.h"

namespace quenzo {

class WWWLinker : public ExportLinker {
public:
    // `resources_dir`: the template's resources folder, if it has one.
    WWWLinker(std::shared_ptr<Notebook> notebook, FolderPtr resources_dir,
              std::optional<Path> source = std::nullopt);

    // "/" and the page's file name with ".html": Projects:Plan 2024 gives
    // /Projects/Plan_2024.html. "" for the root.
    std::string page_object(const Path& path) override;
    // Below the notebook folder "/+file/...", else below the document root
    // "/+docs/...", else the file's URI; encoded, so "+" is "%2B".
    std::string fs_object(const FSObjectBase& object) const override;
    std::string resource(std::string_view path) override;
    // The server reads no files for the pages it renders.
    std::shared_ptr<File> resolve_source_file(std::string_view) override { return nullptr; }
    // The URL of the icon "<name>.png" among the resources.
    std::string icon(std::string_view name);
};

}  // namespace quenzo
