#pragma once
// A page of a notebook: a page name (Path) with its source file, its
// attachments folder, its format and its content. The content lives in the
// file, in a parse tree cached here, or in the page editor's text buffer
// once one is attached; the page decides which one is current. It
// remembers the change tag of its file so that edits made on disk by other
// programs are noticed and never overwritten, and the header fields of the
// file (such as "Creation-Date") so that they survive saves of trees that
// carry none.
//
// Pages live on the main thread. The one exception is the background save
// (store_tree on a worker thread), which shares the change tag, the header
// fields and the read-ahead source with the main thread; those are guarded
// by a mutex, and nothing else may be touched from that thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "newfs/base.h"
#include "notebook/page_format.h"
#include "notebook/path.h"
#include "parse/parsetree.h"
#include "signals/signals.h"

namespace quenzo {

// --- Page errors ---------------------------------------------------------------

// Base of the errors about one page; the message names the page.
class PageError : public Error {
public:
    const Path& path() const noexcept { return path_; }
    const char* class_name() const noexcept override { return "PageError"; }

protected:
    // `msg_template` holds one "%s" for the page name; it is translated.
    PageError(const Path& path, const char* msg_template, const char* description = nullptr);

private:
    Path path_;
};

// "Can not modify page: %s"
class PageReadOnlyError : public PageError {
public:
    explicit PageReadOnlyError(const Path& path);
    const char* class_name() const noexcept override { return "PageReadOnlyError"; }
};

// "No such page: %s"
class PageNotFoundError : public PageError {
public:
    explicit PageNotFoundError(const Path& path);
    const char* class_name() const noexcept override { return "PageNotFoundError"; }

protected:
    using PageError::PageError;
};

// "Page not allowed: %s": a name the storage cannot hold. The files layout
// never raises it.
class PageNotAllowedError : public PageNotFoundError {
public:
    explicit PageNotAllowedError(const Path& path);
    const char* class_name() const noexcept override { return "PageNotAllowedError"; }
};

// "Page not available: %s": a file that is no page source takes the page's
// file name.
class PageNotAvailableError : public PageNotFoundError {
public:
    PageNotAvailableError(const Path& path, FilePtr file);
    const FilePtr& file() const noexcept { return file_; }
    const char* class_name() const noexcept override { return "PageNotAvailableError"; }

private:
    FilePtr file_;
};

// "Page already exists: %s"
class PageExistsError : public PageError {
public:
    explicit PageExistsError(const Path& path);
    const char* class_name() const noexcept override { return "PageExistsError"; }
};

// --- The editor's text buffer ----------------------------------------------------

// What a page needs of the editor's rich-text model of its content. The
// editor implements it; the page owns the buffer and every view shares it.
class PageTextBuffer {
public:
    virtual ~PageTextBuffer() = default;

    // The toolkit's modified flag that editing sets.
    virtual bool get_modified() const = 0;
    virtual void set_modified(bool modified) = 0;
    // The buffer calls this whenever its modified flag changes; an empty
    // function detaches the page.
    virtual void set_modified_changed_handler(std::function<void()> handler) = 0;

    // False while an unedited new-page template is shown.
    virtual bool hascontent() const = 0;
    // The content without header fields; nullopt while a template is shown.
    virtual std::optional<ParseTree> get_parsetree() = 0;
    // The content as it is now, as a function that gives its tree when
    // called, once, on any thread: a buffer that takes long to dump copies
    // itself here and leaves the dump to the call. This one dumps at once.
    virtual std::function<std::optional<ParseTree>()> get_parsetree_later() {
        return [tree = get_parsetree()]() mutable { return std::move(tree); };
    }
    // Replaces the content as one undoable user action.
    virtual void set_parsetree(const ParseTree& tree) = 0;
    virtual void clear() = 0;
    // Inserts at the end; the edit sets the modified flag.
    virtual void append_parsetree(const ParseTree& tree) = 0;
};

using PageTextBufferPtr = std::shared_ptr<PageTextBuffer>;
// Builds a buffer holding the tree (null: no content) with its modified
// flag clear.
using TextBufferConstructor = std::function<PageTextBufferPtr(const ParseTree* tree)>;

// --- Page -------------------------------------------------------------------------

using ParseTreePtr = std::shared_ptr<const ParseTree>;

// Signals:
//   "storage-changed" (bool changed_on_disk): after the page was written or
//       its file removed (false); when a change on disk was found (true)
//   "modified-changed" (): every time the modified state is set
class Page : public Path, public SignalEmitter {
    QUENZO_SIGNALS(Page)
public:
    // Pages are made by the notebook (and by export for generated pages).
    Page(const Path& path, bool haschildren, FilePtr source_file, FolderPtr attachments_folder,
         PageFormatPtr format);
    ~Page() override;

    std::string emitter_description() const override;

    bool haschildren() const { return haschildren_; }
    void set_haschildren(bool haschildren) { haschildren_ = haschildren; }
    const FilePtr& source_file() const { return source_file_; }
    const FolderPtr& attachments_folder() const { return attachments_folder_; }
    const PageFormatPtr& format() const { return format_; }

    // 0 when not modified, else the change counter (1 to 999): a background
    // save compares it to tell edits made while it wrote.
    int modified() const { return modified_ ? counter_ : 0; }
    // True advances the counter (1, 2, ... 999, 1, ...); false leaves it.
    // Both emit "modified-changed".
    void set_modified(bool modified);

    // Whether the source file cannot be written, or is a link (never
    // written through); worked out on first use.
    bool readonly() const;
    // Whether the content last read lost bytes of the file that a text
    // cannot hold (NUL characters, bytes that are no UTF-8): storing the
    // page changes them. Until the page is stored again.
    bool holds_unkept_bytes() const {
        std::lock_guard lock(storage_mutex_);
        return unkept_bytes_;
    }
    // The notebook marks every page of a read-only notebook.
    void set_readonly(bool readonly) { readonly_ = readonly; }

    // Times of the source file; nullopt when it does not exist.
    std::optional<double> mtime() const;
    std::optional<double> ctime() const;
    // With a buffer, whether it has content; else with a cached tree,
    // whether that has; else whether the source file exists.
    bool hascontent() const;
    // Has content or sub-pages.
    bool exists() const;
    // Same object or name, or (when this page's file exists) both source
    // files are the same file on disk.
    bool isequal(const Page& other) const;

    // The current content, reading the file when needed; null without
    // content or file. The tree is shared: copy it to change it.
    ParseTreePtr get_parsetree();
    // For a background store: the current content as a function that
    // gives its tree when called, once, on any thread (the store's
    // worker). A modified buffer is copied now and its modified flag
    // cleared, as get_parsetree() does, so that edits made meanwhile mark
    // the page modified again; the slow dump is left to the call, and the
    // tree it makes serves get_parsetree() while the buffer stays as it was.
    std::function<ParseTreePtr()> get_parsetree_later();
    // Replaces the content (null clears it) and marks the page modified;
    // PageReadOnlyError on a read-only page. Written when the notebook
    // stores the page.
    void set_parsetree(ParseTreePtr tree);
    void set_parsetree(ParseTree tree) { set_parsetree(std::make_shared<const ParseTree>(std::move(tree))); }
    void append_parsetree(const ParseTree& tree);
    // Parses bare content (no header lines) with a format, then sets or
    // appends it.
    void parse(const PageFormat& format, std::string_view text, bool append = false);
    void parse(const PageFormat& format, const std::vector<std::string>& lines, bool append = false);
    // The content as lines of a format, without header lines; empty
    // without content.
    std::vector<std::string> dump(const PageFormat& format, std::shared_ptr<BaseLinker> linker = nullptr);
    // The content as a whole page file of a format: the header fields the
    // page file had (a creation date when it had none), then the content
    // with its final line end. Empty without content.
    std::vector<std::string> dump_file(const PageFormat& format);

    // The buffer; built from the current content by `constructor` when
    // there is none yet (null when there is none and no constructor).
    PageTextBufferPtr get_textbuffer(const TextBufferConstructor& constructor = {});
    // Drops unsaved changes and loads the content from the file again.
    void reload_textbuffer();

    // Notices a change of the file on disk (see the .cpp); true when found.
    bool check_source_changed();
    // True when a buffer or a tree is in memory.
    bool peek_has_parsetree() const;
    // A page of the same name, files and format for work on a worker
    // thread, which must not touch this one: it carries the content this
    // page holds in memory (newer than the file), else reads the file
    // itself, unless this page's text was read ahead (peek_get_source): that
    // goes with the copy. Belongs to no notebook's cache and nobody listens
    // to it.
    // Main thread.
    std::shared_ptr<Page> copy_for_worker();
    // The file's text, read ahead and kept for the next parse; nullopt
    // without file. Only for pages without tree or buffer in memory.
    std::optional<std::string> peek_get_source();
    // After peek_get_source, for a walk that found no folder for the page a
    // moment ago: the copy for a worker then does not look for one again.
    void peek_note_no_folder();
    // Whether this copy for a worker comes from a page whose walk found it
    // without folder (so without attachments).
    bool folder_seen_missing() const { return folder_seen_missing_; }

    // The opening heading's text, else the basename.
    std::string get_title();
    bool heading_matches_pagename();

    // For the notebook: writes the current content.
    void store();
    // For the notebook, also on the background save's worker thread:
    // writes the tree (null or empty: removes the file). The write is
    // refused with FileChangedError when the file changed on disk since the
    // page last read or wrote it, also when it vanished in the middle of
    // the store. Without `announce` "storage-changed" is left to the caller
    // (a worker thread must not emit).
    void store_tree(const ParseTree* tree, bool announce = true);

private:
    // Reads and parses the file, remembering its change tag and header
    // fields; null for a missing file.
    ParseTreePtr read_parsetree();
    // Puts the content into the attached buffer; its modified flag is
    // clear afterwards, also when loading fails.
    void load_into_buffer(const ParseTree* tree);
    void set_content(ParseTreePtr tree);
    void attach_buffer(PageTextBufferPtr buffer);
    void on_buffer_modified_changed();

    bool haschildren_;
    FilePtr source_file_;
    FolderPtr attachments_folder_;
    PageFormatPtr format_;
    bool modified_ = false;
    int counter_ = 0;
    mutable std::optional<bool> readonly_;
    ParseTreePtr tree_;
    PageTextBufferPtr textbuffer_;
    // The tree that the call of get_parsetree_later() made of the buffer's
    // last copy; filled on the worker thread. Dropped when the buffer
    // changes or the content is replaced.
    struct LaterTree {
        std::mutex mutex;
        std::optional<ParseTreePtr> tree;
    };
    std::shared_ptr<LaterTree> later_tree_;
    bool loading_buffer_ = false;

    // Shared with the background save's worker thread.
    struct ReadAhead {
        std::optional<std::string> text;  // nullopt: no file
        std::optional<Etag> etag;
        bool unkept_bytes = false;
        bool no_folder = false;
    };
    mutable std::mutex storage_mutex_;
    bool unkept_bytes_ = false;
    std::optional<ReadAhead> readahead_;
    bool worker_copy_ = false;  // made by copy_for_worker
    bool folder_seen_missing_ = false;
    std::optional<HeaderFields> header_fields_;
    std::optional<Etag> etag_;
};

using PagePtr = std::shared_ptr<Page>;

}  // namespace quenzo
