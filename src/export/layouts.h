#pragma once
// Export layouts: where each page of an export is written, where its
// attachments are copied and where the template's resource files go. A
// layout only computes names; it creates nothing on disk, the exporters
// make folders as they write into them.
//
// Output names come from page names the way page files do (encode_filename:
// ":" as "/", " " as "_"). Pages are mapped only when they lie inside the
// layout's top page (its namespace), so no page can be written outside the
// output location.

#include <optional>
#include <string>

#include "base/error.h"
#include "newfs/base.h"
#include "notebook/path.h"

namespace quenzo {

// A page that the layout does not map: the notebook root, or a page outside
// the layout's top page.
QUENZO_DECLARE_ERROR(ExportLayoutError, Error, "");

class ExportLayout {
public:
    virtual ~ExportLayout() = default;

    // The folder below which files may be linked by relative paths; null
    // when relative links are not allowed at all.
    virtual FolderPtr relative_root() const { return nullptr; }

    // The output file of a page; ExportLayoutError when it is not mapped.
    virtual FilePtr page_file(const Path& page) const = 0;
    // The output file of a page as plain names below relative_root()
    // ("A/B.html", see is_plain_relpath), for linkers that address many
    // pages without making a file object for each; absent when the layout
    // does not name its files that way, or not this one (then page_file
    // serves). Throws as page_file does.
    virtual std::optional<std::string> page_relpath(const Path&) const { return std::nullopt; }
    // The folder that receives the page's attachments.
    virtual FolderPtr attachments_dir(const Path& page) const = 0;
    // The folder that receives the template's resource files (null when the
    // layout has none).
    virtual FolderPtr resources_dir() const = 0;
    // The folder that receives files of the notebook that pages show or
    // link to but the layout has no page folder for, at their paths below
    // the notebook folder (null when the layout has none).
    virtual FolderPtr carried_dir() const { return nullptr; }
};

// Layouts with an output folder ("dir") and an optional top page: the
// attachments of the top page go straight into the folder, those of the
// pages below it into sub-folders named after their relative names.
class DirLayoutBase : public ExportLayout {
public:
    const FolderPtr& dir() const { return dir_; }
    // The top page, when the layout has one.
    const std::optional<Path>& top_page() const { return top_; }

    FolderPtr attachments_dir(const Path& page) const override;
    // "_resources" and "_notebook" in dir(): no page folder starts with "_".
    FolderPtr resources_dir() const override;
    FolderPtr carried_dir() const override;

protected:
    DirLayoutBase(FolderPtr dir, std::optional<Path> top);

    // The page name relative to the top page (or the full name without top
    // page), encoded as a relative file path. ExportLayoutError for a page
    // outside the top page; the top page itself gives "".
    std::string relative_filename(const Path& page) const;
    // ExportLayoutError "%s not a child of %s" unless the page is the top
    // page or lies below it (always true without top page).
    void check_in_namespace(const Path& page) const;

private:
    FolderPtr dir_;
    std::optional<Path> top_;
};

// One file per page in a folder: «A:B» is written to «dir/A/B.<ext>», its
// attachments go to «dir/A/B/». With a namespace, names are relative to it
// and the namespace page itself has no file (its attachments go into dir).
class MultiFileLayout : public DirLayoutBase {
public:
    // `ext` without the dot.
    MultiFileLayout(FolderPtr dir, std::string ext, std::optional<Path> top = std::nullopt);

    const std::string& ext() const { return ext_; }
    FolderPtr relative_root() const override { return dir(); }
    FilePtr page_file(const Path& page) const override;
    std::optional<std::string> page_relpath(const Path& page) const override;

private:
    // The file name below dir(), as given to dir()->file().
    std::string page_filename(const Path& page) const;

    std::string ext_;
};

// One top page in a file, the pages below it in the "_files" folder beside
// that file (see files_dir_for).
class FileLayout : public DirLayoutBase {
public:
    FileLayout(FilePtr file, const Path& page, std::string ext);

    const FilePtr& file() const { return file_; }
    const std::string& ext() const { return ext_; }
    FolderPtr relative_root() const override { return file_->parent(); }
    FilePtr page_file(const Path& page) const override;

private:
    FilePtr file_;
    std::string ext_;
};

// Every page in one file; attachments in the "_files" folder beside it.
class SingleFileLayout : public DirLayoutBase {
public:
    explicit SingleFileLayout(FilePtr file, std::optional<Path> page = std::nullopt);

    const FilePtr& file() const { return file_; }
    FolderPtr relative_root() const override { return file_->parent(); }
    FilePtr page_file(const Path& page) const override;

private:
    FilePtr file_;
};

// The folder beside an output file for everything the file refers to: its
// name cut at the last "." plus "_files" («notes.old.html» gives
// «notes.old_files», «Plan» gives «Plan_files»).
FolderPtr files_dir_for(const File& file);

}  // namespace quenzo
