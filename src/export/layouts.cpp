/*
 * Turns a page into its output file and attachments folder. Page lookups go through
 * check_in_namespace, mostly by way of relative_filename, which gives the path below the output
 * folder, or "" for the top page. The layouts differ in what they make of that "": the folder
 * itself, the single output file, or an error. The members are set in the constructors and only
 * read afterwards, so lookups may come in any order.
 */
#include "export/layouts.h"

#include "base/strings.h"
#include "newfs/filepath.h"
#include "notebook/layout.h"

namespace quenzo {

namespace {

ExportLayoutError cannot_export(const Path& page) {
    return ExportLayoutError(format("Can not export: %s", page.name()));
}

}  // namespace

// The file layouts call this while initialising their base class, which happens before the file
// pointer is moved into file_.
FolderPtr files_dir_for(const File& file) {
    std::string name = file.basename();
    // Only the last dot counts, and a leading one does too: ".html" gives "_files".
    if (auto dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    return file.parent()->folder(name + "_files");
}

// --- DirLayoutBase ----------------------------------------------------------------

DirLayoutBase::DirLayoutBase(FolderPtr dir, std::optional<Path> top) : dir_(std::move(dir)), top_(std::move(top)) {
    // A root top page counts as none, so names stay full and attachments_dir refuses the root
    // instead of giving it dir_.
    if (top_ && top_->isroot()) top_.reset();
}

void DirLayoutBase::check_in_namespace(const Path& page) const {
    if (top_ && !(page == *top_) && !page.ischild(*top_))
        throw ExportLayoutError(format("%s not a child of %s", page.name(), top_->name()));
}

std::string DirLayoutBase::relative_filename(const Path& page) const {
    check_in_namespace(page);
    if (!top_) return encode_filename(page.name());
    if (page == *top_) return {};
    return encode_filename(page.relname(*top_));
}

FolderPtr DirLayoutBase::attachments_dir(const Path& page) const {
    std::string name = relative_filename(page);
    // An empty name means the top page if there is one, else the root.
    if (name.empty()) {
        if (!top_) throw cannot_export(page);  // the notebook root
        return dir_;
    }
    return dir_->folder(name);
}

FolderPtr DirLayoutBase::resources_dir() const { return dir_->folder("_resources"); }

FolderPtr DirLayoutBase::carried_dir() const { return dir_->folder("_notebook"); }

// --- MultiFileLayout ---------------------------------------------------------------

MultiFileLayout::MultiFileLayout(FolderPtr dir, std::string ext, std::optional<Path> top)
    : DirLayoutBase(std::move(dir), std::move(top)), ext_(std::move(ext)) {}

std::string MultiFileLayout::page_filename(const Path& page) const {
    if (page.isroot()) throw cannot_export(page);
    std::string name = relative_filename(page);
    // The top page itself has no file of its own in this layout.
    if (name.empty()) throw ExportLayoutError(format("%s not a child of %s", page.name(), page.name()));
    // The extension is appended, never swapped in: with top page "A" and "html", "A:B C" gives
    // "B_C.html", and a dot in a page name survives.
    return name.append(".").append(ext_);
}

FilePtr MultiFileLayout::page_file(const Path& page) const { return dir()->file(page_filename(page)); }

std::optional<std::string> MultiFileLayout::page_relpath(const Path& page) const {
    std::string name = page_filename(page);
    // A name with "." or ".." parts is folded by the folder, which may also
    // refuse it: page_file says where such a page goes.
    if (!is_plain_relpath(name)) return std::nullopt;
    return name;
}

// --- FileLayout -------------------------------------------------------------------

FileLayout::FileLayout(FilePtr file, const Path& page, std::string ext)
    : DirLayoutBase(files_dir_for(*file), page), file_(std::move(file)), ext_(std::move(ext)) {}

FilePtr FileLayout::page_file(const Path& page) const {
    std::string name = relative_filename(page);
    // For "Plan.html" with top page "Plan", "Plan:Sub" goes to "Plan_files/Sub.html".
    if (name.empty()) return file_;
    return dir()->file(name + "." + ext_);
}

// --- SingleFileLayout ----------------------------------------------------------------

SingleFileLayout::SingleFileLayout(FilePtr file, std::optional<Path> page)
    : DirLayoutBase(files_dir_for(*file), std::move(page)), file_(std::move(file)) {}

FilePtr SingleFileLayout::page_file(const Path& page) const {
    // Tested first, because without a top page check_in_namespace accepts the root as well.
    if (page.isroot()) throw cannot_export(page);
    check_in_namespace(page);
    return file_;
}

}  // namespace quenzo
