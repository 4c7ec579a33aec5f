#pragma once
// The file layout of a notebook folder: page «A:B» is the file «A/B.txt»
// (or another native extension) below the notebook folder, and its
// sub-pages and attachments live in the folder «A/B». The layout keeps no
// state beyond its settings; every mapping is computed on demand.
//
// Page names are checked before they become paths: only valid page names
// map to files, so no page name can reach outside the notebook folder.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "newfs/base.h"
#include "notebook/path.h"

namespace quenzo {

enum FileType {
    FILE_TYPE_PAGE_SOURCE = 1,
    FILE_TYPE_ATTACHMENT = 2,
};

// Page name to a file path relative to the notebook folder, without
// extension: ":" becomes "/", " " becomes "_", and characters that the
// file system's name encoding cannot hold become "%XX" escapes of their
// UTF-8 bytes. A name holding "%" is a fault (std::invalid_argument).
std::string encode_filename(std::string_view pagename);
// The reverse for a relative path or a file name: escapes of valid UTF-8
// become characters again, "/" and "\" become ":", "_" becomes " ".
std::string decode_filename(std::string_view filename);

// A format that can store notebook pages, as the layout sees it.
struct NativeFormat {
    std::string id;                       // "quenzo-wiki", "markdown"
    std::string mimetype;                 // "text/x-quenzo-wiki" is recognised by its header
    std::vector<std::string> extensions;  // without "."
};

// Base of notebook layouts.
class NotebookLayout {
public:
    virtual ~NotebookLayout() = default;
};

class FilesAttachmentFolder;

class FilesLayout : public NotebookLayout {
public:
    // `default_format` must be native (see set_format); endofline "unix" or
    // "dos".
    explicit FilesLayout(FolderPtr root, std::string_view default_format = "quenzo-wiki",
                         std::string_view default_extension = ".txt",
                         std::optional<EndOfLine> endofline = std::nullopt);

    const FolderPtr& root() const { return root_; }
    EndOfLine endofline() const { return endofline_; }
    // The native formats in the order alternatives are looked for.
    static const std::vector<NativeFormat>& supported_formats();
    // (extension, format id) in the order alternatives are looked for:
    // "txt", "md", "markdown".
    const std::vector<std::pair<std::string, std::string>>& supported_extensions() const {
        return extensions_;
    }
    // With a leading ".".
    const std::string& default_extension() const { return default_extension_; }
    // Format id of new pages.
    const std::string& default_format() const { return default_format_; }

    // std::invalid_argument "Format not supported for notebook layout: %s"
    // for a format that cannot store pages; the old defaults stay then.
    void set_format(std::string_view default_format, std::string_view default_extension);

    // Whether the file has the form of a page source (not whether its page
    // uses it when several compete): a native extension, a name that
    // decodes and encodes back to itself, and for wiki files the wiki
    // header as first line (a missing file counts as a source).
    bool is_source_file(const File& file) const;
    // Whether that test reads the first line of a file of this name (a
    // wiki file with the name of a page's source). Safe to call from any
    // thread while the layout is not changed.
    bool tests_first_line(std::string_view name) const;

    // (source file, folder) of a page; neither needs to exist. The source
    // carries the layout's line ends. Invalid page names are refused with
    // the strict name check's error.
    std::pair<FilePtr, FolderPtr> map_page(const Path& path) const;

    // While one lives on a thread, map_page on that thread looks for the
    // files of each page once and answers again from what it found: a pass
    // over many pages (an export, a batch of one) asks for the same page
    // several times, and a page without a file costs a look for each
    // native extension; the name's checks and encoding are not done again
    // either. Keep it to work that creates no page files. An
    // inner one made while another lives leaves the work to the outer.
    class ProbeMemo {
    public:
        ProbeMemo();
        ~ProbeMemo();
        ProbeMemo(const ProbeMemo&) = delete;
        ProbeMemo& operator=(const ProbeMemo&) = delete;

    private:
        friend class FilesLayout;
        bool active_ = false;
        // Root folder, extension and page name to the page's files, which
        // are handed out as copies: a caller may change its own.
        std::unordered_map<std::string, std::pair<FilePtr, FolderPtr>> pages_;
    };
    std::shared_ptr<FilesAttachmentFolder> get_attachments_folder(const Path& path) const;

    // (page, kind) of a file below the root; the strict name check's error
    // when the name does not decode to a valid page name.
    std::pair<Path, FileType> map_file(const File& file) const;
    std::pair<Path, FileType> map_filepath(std::string_view relpath) const;

    // Which of the files of one page is its source: the first with the
    // default extension, else the oldest by creation time, then by name.
    FilePtr resolve_conflict(const std::vector<FilePtr>& files) const;

    // Format id for the file's extension: std::logic_error "Unknown file
    // type for page: %s" for others.
    std::string get_format(const File& file) const;

private:
    // is_source_file; `found` is set when the test had to look at the file
    // and so learnt whether it exists.
    bool has_source_form(const File& file, std::optional<bool>& found) const;
    // The existing files of the same stem with a native extension, in the
    // order of the supported extensions.
    std::vector<FilePtr> list_alternatives(const File& file) const;
    // The page's source file as map_page chooses it.
    FilePtr find_source(const std::string& encoded) const;
    const NativeFormat* format_for_extension(std::string_view extension) const;
    // The format of a file of this name when the name has the form of a
    // page's source (a native extension, a name that decodes and encodes
    // back to itself), else null.
    const NativeFormat* source_format(std::string_view name) const;

    FolderPtr root_;
    EndOfLine endofline_;
    std::vector<std::pair<std::string, std::string>> extensions_;
    std::string default_format_;
    std::string default_extension_;
};

// A page's folder that shows only its attachments: files that are no page
// sources and whose names do not end in ".quenzo". Everything else is the
// wrapped folder's own.
class FilesAttachmentFolder : public Folder {
public:
    // Keeps a copy of the layout's settings for its source test.
    FilesAttachmentFolder(FolderPtr folder, std::shared_ptr<const FilesLayout> layout);

    const FolderPtr& folder() const { return folder_; }

    FSObjectPtr clone() const override;
    bool isequal(const FSObjectBase& other) const override { return folder_->isequal(other); }
    FolderPtr parent() const override { return folder_->parent(); }
    double ctime() const override { return folder_->ctime(); }
    double mtime() const override { return folder_->mtime(); }
    bool exists() const override { return folder_->exists(); }
    bool known_missing() const override { return folder_->known_missing(); }
    bool iswritable() const override { return folder_->iswritable(); }
    void touch() const override { folder_->touch(); }
    FSObjectPtr moveto(const FSObjectBase& other) const override { return folder_->moveto(other); }
    FSObjectPtr copyto(const FSObjectBase& other) const override { return folder_->copyto(other); }
    void set_mtime(double mtime) const override { folder_->set_mtime(mtime); }
    void remove(bool cleanup = true) const override { folder_->remove(cleanup); }
    void remove_children() const override { folder_->remove_children(); }
    void remove_tree(bool cleanup = true) const override { folder_->remove_tree(cleanup); }
    const FSObjectBase& inner_fs_object() const override { return folder_->inner_fs_object(); }

    // Only the attachment files, in name order; never folders.
    std::vector<std::string> list_names(bool include_hidden = false) const override;
    std::vector<FSObjectPtr> object_iter(const std::vector<std::string>& names, bool showfile,
                                         bool showdir) const override;

protected:
    FilePtr file_at(const FilePath& path) const override;
    FolderPtr folder_at(const FilePath& path) const override;
    FSObjectPtr child_at(const FilePath& path) const override;
    bool has_entry(const FilePath& path) const override;

private:
    FolderPtr folder_;
    std::shared_ptr<const FilesLayout> layout_;
};

}  // namespace quenzo
