#include "notebook/page.h"

#include <stdexcept>
#include <utility>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "datetimetz/timezone.h"
#include "newfs/errors.h"
#include "newfs/realpath.h"

namespace quenzo {

namespace {

const Logger page_log("quenzo.notebook");

constexpr int MAX_MODIFIED_COUNTER = 1000;

std::string page_message(const char* msg_template, const Path& path) {
    return format(tr(msg_template), path.name());
}

// Remembered header fields win over the tree's own; new ones go last.
// The text of a page file as read_with_etag(true) gives it, and whether it
// lost bytes that a text cannot hold: NUL characters or bytes that are no
// UTF-8 (a byte-order mark is no loss).
std::pair<std::string, Etag> read_page_text(const File& file, bool& unkept) {
    Etag etag = file.etag_before_read();
    std::string data = file.read_binary();
    if (static_cast<std::int64_t>(data.size()) > newfs::MAX_TEXT_FILE_SIZE)
        throw FileTooLargeError(file, newfs::MAX_TEXT_FILE_SIZE);
    unkept = data.find('\0') != std::string::npos || !utf8_valid(data);
    // Such files are rare: the file layer's repair reads them again.
    std::string text = unkept ? file.read_replacing_invalid() : newfs::clean_text(newfs::universal_newlines(data));
    etag.md5 = md5_for_unsave_usage(text);
    return {std::move(text), std::move(etag)};
}

void merge_header_fields(ParseTree& tree, const HeaderFields& fields) {
    for (const auto& [name, value] : fields) tree.meta.set(name, value);
}

}  // namespace

// --- Errors --------------------------------------------------------------------------

PageError::PageError(const Path& path, const char* msg_template, const char* description)
    : Error(page_message(msg_template, path), description ? tr(description) : std::string()), path_(path) {}

PageReadOnlyError::PageReadOnlyError(const Path& path) : PageError(path, "Can not modify page: %s") {}

PageNotFoundError::PageNotFoundError(const Path& path) : PageError(path, "No such page: %s") {}

PageNotAllowedError::PageNotAllowedError(const Path& path)
    : PageNotFoundError(path, "Page not allowed: %s",
                        "This page name cannot be used due to technical limitations of the storage") {}

PageNotAvailableError::PageNotAvailableError(const Path& path, FilePtr file)
    : PageNotFoundError(path, "Page not available: %s",
                        "This page name cannot be used due to a conflicting file in the storage"),
      file_(std::move(file)) {}

PageExistsError::PageExistsError(const Path& path) : PageError(path, "Page already exists: %s") {}

// --- Page ------------------------------------------------------------------------------

const SignalTable& Page::class_signal_table() {
    static const SignalTable table("Page",
                                   {
                                       SignalSpec::of<bool>("storage-changed"),
                                       SignalSpec::of<>("modified-changed"),
                                   },
                                   {&SignalEmitter::class_signal_table()});
    return table;
}

Page::Page(const Path& path, bool haschildren, FilePtr source_file, FolderPtr attachments_folder,
           PageFormatPtr format)
    : Path(path),
      haschildren_(haschildren),
      source_file_(std::move(source_file)),
      attachments_folder_(std::move(attachments_folder)),
      format_(std::move(format)) {
    if (!source_file_ || !format_) throw std::invalid_argument("Page needs a source file and a format");
}

Page::~Page() {
    if (textbuffer_) textbuffer_->set_modified_changed_handler({});
}

std::string Page::emitter_description() const { return "<Page: " + name() + ">"; }

void Page::set_modified(bool modified) {
    if (modified) counter_ = std::max(1, (counter_ + 1) % MAX_MODIFIED_COUNTER);
    modified_ = modified;
    emit("modified-changed");
}

bool Page::readonly() const {
    // A page file that is a link is read, never written: a save would
    // either write where the link leads (perhaps outside the notebook) or
    // part the page from the file it shares.
    if (!readonly_) readonly_ = is_symbolic_link(source_file_->path()) || !source_file_->iswritable();
    return *readonly_;
}

std::optional<double> Page::mtime() const {
    try {
        return source_file_->mtime();
    } catch (const FileNotFoundError&) {
        return std::nullopt;
    }
}

std::optional<double> Page::ctime() const {
    try {
        return source_file_->ctime();
    } catch (const FileNotFoundError&) {
        return std::nullopt;
    }
}

bool Page::hascontent() const {
    if (textbuffer_) return textbuffer_->hascontent();
    if (tree_) return tree_->hascontent();
    return source_file_->exists();
}

bool Page::exists() const { return haschildren_ || hascontent(); }

bool Page::isequal(const Page& other) const {
    if (this == &other || name() == other.name()) return true;
    return source_file_->exists() && source_file_->isequal(*other.source_file_);
}

// --- Reading ------------------------------------------------------------------------------

ParseTreePtr Page::read_parsetree() {
    std::optional<std::string> text;
    std::optional<Etag> etag;
    bool unkept = false;
    {
        std::lock_guard lock(storage_mutex_);
        if (readahead_) {
            // A read-ahead serves one parse only; but a worker's copy lives
            // for one short piece of work, during which a file found
            // missing is not looked for again at each parse.
            const bool keep = worker_copy_ && !readahead_->text;
            text = std::move(readahead_->text);
            etag = readahead_->etag;
            unkept = readahead_->unkept_bytes;
            if (!keep) readahead_.reset();
        } else {
            // A missing file fails the read: no status call goes first.
            try {
                auto [read_text, read_etag] = read_page_text(*source_file_, unkept);
                text = std::move(read_text);
                etag = read_etag;
            } catch (const FileNotFoundError&) {
            }
        }
    }
    if (!text) return nullptr;
    auto tree = std::make_shared<ParseTree>(format_->parse_file(*text));
    std::lock_guard lock(storage_mutex_);
    etag_ = etag;
    unkept_bytes_ = unkept;
    header_fields_ = tree->meta;
    return tree;
}

ParseTreePtr Page::get_parsetree() {
    if (textbuffer_) {
        // The buffer unchanged since its last copy: the tree made of it.
        if (later_tree_ && !tree_ && !textbuffer_->get_modified()) {
            std::lock_guard lock(later_tree_->mutex);
            if (later_tree_->tree) tree_ = *later_tree_->tree;
        }
        later_tree_.reset();
        if (textbuffer_->get_modified() || !tree_) {
            auto tree = textbuffer_->get_parsetree();
            tree_ = tree ? std::make_shared<const ParseTree>(std::move(*tree)) : nullptr;
            textbuffer_->set_modified(false);
        }
        return tree_;
    }
    if (!tree_) tree_ = read_parsetree();
    return tree_;
}

std::function<ParseTreePtr()> Page::get_parsetree_later() {
    if (!textbuffer_ || (!textbuffer_->get_modified() && (tree_ || later_tree_))) {
        ParseTreePtr tree = get_parsetree();
        return [tree] { return tree; };
    }
    auto later = textbuffer_->get_parsetree_later();
    auto made = std::make_shared<LaterTree>();
    tree_.reset();
    later_tree_ = made;
    textbuffer_->set_modified(false);
    return [later = std::move(later), made] {
        std::optional<ParseTree> tree = later();
        ParseTreePtr shared = tree ? std::make_shared<const ParseTree>(std::move(*tree)) : nullptr;
        std::lock_guard lock(made->mutex);
        made->tree = shared;
        return shared;
    };
}

std::optional<std::string> Page::peek_get_source() {
    if (textbuffer_ && !tree_) throw std::logic_error("peek_get_source() on a page with an open text buffer");
    std::lock_guard lock(storage_mutex_);
    if (!readahead_) {
        ReadAhead readahead;
        if (source_file_->exists()) {
            try {
                auto [text, etag] = read_page_text(*source_file_, readahead.unkept_bytes);
                readahead.text = std::move(text);
                readahead.etag = etag;
            } catch (const FileNotFoundError&) {
            }
        }
        readahead_ = std::move(readahead);
    }
    return readahead_->text;
}

void Page::peek_note_no_folder() {
    std::lock_guard lock(storage_mutex_);
    if (readahead_) readahead_->no_folder = true;
}

bool Page::peek_has_parsetree() const { return textbuffer_ || tree_; }

std::shared_ptr<Page> Page::copy_for_worker() {
    auto copy = std::make_shared<Page>(*this, haschildren_, source_file_, attachments_folder_, format_);
    copy->readonly_ = readonly_;
    copy->worker_copy_ = true;
    if (peek_has_parsetree()) {
        copy->tree_ = get_parsetree();
    } else {
        // A text read ahead goes with the copy, which parses it: this page
        // reads its file again if it is asked for its content.
        std::lock_guard lock(storage_mutex_);
        copy->readahead_ = std::exchange(readahead_, std::nullopt);
        copy->folder_seen_missing_ = copy->readahead_ && copy->readahead_->no_folder;
    }
    return copy;
}

// --- Setting content ----------------------------------------------------------------------

void Page::load_into_buffer(const ParseTree* tree) {
    if (textbuffer_->get_modified())
        throw std::logic_error("Page content replaced while the text buffer holds unsaved edits");
    loading_buffer_ = true;
    try {
        if (tree)
            textbuffer_->set_parsetree(*tree);
        else
            textbuffer_->clear();
    } catch (...) {
        textbuffer_->set_modified(false);
        loading_buffer_ = false;
        throw;
    }
    textbuffer_->set_modified(false);
    loading_buffer_ = false;
}

void Page::set_content(ParseTreePtr tree) {
    tree_ = tree;
    later_tree_.reset();
    if (textbuffer_) load_into_buffer(tree.get());
    set_modified(true);
}

void Page::set_parsetree(ParseTreePtr tree) {
    if (readonly()) throw PageReadOnlyError(*this);
    set_content(std::move(tree));
}

void Page::append_parsetree(const ParseTree& tree) {
    if (readonly()) throw PageReadOnlyError(*this);
    if (textbuffer_) {
        textbuffer_->append_parsetree(tree);  // its modified flag marks the page
        return;
    }
    ParseTreePtr current = get_parsetree();
    if (current && current->hascontent()) {
        ParseTree combined = *current;
        ParseTree addition = tree;
        combined.extend(std::move(addition));
        set_content(std::make_shared<const ParseTree>(std::move(combined)));
    } else {
        set_content(std::make_shared<const ParseTree>(tree));
    }
}

void Page::parse(const PageFormat& format, std::string_view text, bool append) {
    ParseTree tree = format.parse(text);
    if (append)
        append_parsetree(tree);
    else
        set_parsetree(std::move(tree));
}

void Page::parse(const PageFormat& format, const std::vector<std::string>& lines, bool append) {
    parse(format, join(lines, ""), append);
}

std::vector<std::string> Page::dump(const PageFormat& format, std::shared_ptr<BaseLinker> linker) {
    ParseTreePtr tree = get_parsetree();
    if (!tree) return {};
    return format.dump(*tree, std::move(linker));
}

std::vector<std::string> Page::dump_file(const PageFormat& format) {
    ParseTreePtr tree = get_parsetree();
    if (!tree) return {};
    ParseTree output = *tree;
    {
        std::lock_guard lock(storage_mutex_);
        // The format writes its own type fields: those of the page's own
        // format would misname a file of another.
        if (header_fields_)
            for (const auto& [name, value] : *header_fields_)
                if (name != "Content-Type" && name != "Wiki-Format") output.meta.set(name, value);
    }
    if (!output.meta.contains("Creation-Date")) output.meta.set("Creation-Date", now().isoformat());
    return format.dump_file(output);
}

// --- Text buffer --------------------------------------------------------------------------

void Page::attach_buffer(PageTextBufferPtr buffer) {
    textbuffer_ = std::move(buffer);
    textbuffer_->set_modified_changed_handler([this] { on_buffer_modified_changed(); });
}

void Page::on_buffer_modified_changed() {
    if (textbuffer_ && textbuffer_->get_modified()) later_tree_.reset();
    if (loading_buffer_ || !textbuffer_ || !textbuffer_->get_modified()) return;
    if (readonly()) page_log.warning("Read-only page is being modified: %s", name());
    set_modified(true);
}

PageTextBufferPtr Page::get_textbuffer(const TextBufferConstructor& constructor) {
    if (textbuffer_ || !constructor) return textbuffer_;
    ParseTreePtr tree = get_parsetree();
    PageTextBufferPtr buffer = constructor(tree.get());
    if (!buffer) throw std::logic_error("Text buffer constructor gave no buffer");
    attach_buffer(std::move(buffer));
    return textbuffer_;
}

void Page::reload_textbuffer() {
    PageTextBufferPtr buffer = std::exchange(textbuffer_, nullptr);
    tree_.reset();
    later_tree_.reset();
    if (!buffer) return;
    buffer->set_modified_changed_handler({});
    ParseTreePtr tree;
    try {
        tree = read_parsetree();
    } catch (...) {
        attach_buffer(std::move(buffer));  // the page keeps its editor
        throw;
    }
    tree_ = tree;
    attach_buffer(std::move(buffer));
    textbuffer_->set_modified(false);
    load_into_buffer(tree.get());
    set_modified(false);
}

// --- Changes on disk ------------------------------------------------------------------------

bool Page::check_source_changed() {
    {
        std::lock_guard lock(storage_mutex_);
        bool changed = etag_ ? (!source_file_->exists() || !source_file_->verify_etag(etag_))
                             : source_file_->exists();
        if (!changed) return false;
        page_log.info("Page changed on disk: %s", name());
        etag_.reset();
        header_fields_.reset();
        readahead_.reset();
    }
    // Unsaved edits win over the file: a failed store leaves the buffer's
    // flag clear but the page modified, and reloading then would drop
    // them. They stay until stored (refused while the file differs) or
    // discarded by the user.
    if (!modified_) {
        if (textbuffer_)
            reload_textbuffer();
        else
            tree_.reset();
    }
    emit("storage-changed", true);
    return true;
}

// --- Headings ----------------------------------------------------------------------------------

std::string Page::get_title() {
    ParseTreePtr tree = get_parsetree();
    std::string heading = tree ? tree->get_heading_text() : std::string();
    return heading.empty() ? basename() : heading;
}

bool Page::heading_matches_pagename() {
    ParseTreePtr tree = get_parsetree();
    return tree && tree->get_heading_text() == basename();
}

// --- Storing ----------------------------------------------------------------------------------

void Page::store() {
    ParseTreePtr tree = get_parsetree();
    store_tree(tree.get());
}

void Page::store_tree(const ParseTree* tree, bool announce) {
    {
        std::lock_guard lock(storage_mutex_);
        if (tree && tree->hascontent()) {
            ParseTree output = *tree;
            if (header_fields_) {
                merge_header_fields(output, *header_fields_);
            } else if (source_file_->exists()) {
                std::string old_text;
                try {
                    old_text = source_file_->read();
                } catch (const FileNotFoundError&) {
                    // Gone between the look and the read: somebody else is
                    // changing this file, so do not write it now.
                    throw FileChangedError(*source_file_);
                }
                header_fields_ = format_->parse_file(old_text).meta;
                merge_header_fields(output, *header_fields_);
            } else {
                output.meta.set("Creation-Date", now().isoformat());
            }
            std::vector<std::string> lines = format_->dump_file(output);
            etag_ = source_file_->writelines_with_etag(lines, etag_);
            header_fields_ = output.meta;
            unkept_bytes_ = false;
        } else {
            // Emptying a page removes its file: only the file as this page
            // last saw it, like any write. Text another program put there
            // meanwhile would otherwise be gone without a trace.
            if (source_file_->exists() && !source_file_->verify_etag(etag_)) throw FileChangedError(*source_file_);
            source_file_->remove();
            etag_.reset();
            header_fields_.reset();
            unkept_bytes_ = false;
        }
    }
    if (announce) emit("storage-changed", false);
}

}  // namespace quenzo
