/*
 * Builds the values a template reads while an export is written: proxies for pages and files,
 * navigation links, the page index, and functions that give links, anchors and resources. The
 * constructor moves its arguments into one shared State, makes a linker without source page from
 * it and fills the value map; page proxies and functions keep that State alive. A page proxy loads
 * its tree, linker and writer at first need and then keeps them. A writer gets its options when it
 * is made, so an option has to be set before the first field that needs the writer is read.
 */
#include "export/template_context.h"

#include "base/errors_report.h"

#include <cstdlib>
#include <set>
#include <system_error>

#include "base/errors_report.h"
#include "base/log.h"
#include "base/process.h"
#include "base/strings.h"
#include "datetimetz/timezone.h"
#include "export/index_page.h"
#include "export/index_views.h"
#include "newfs/local.h"
#include "newfs/mimetype.h"
#include "notebook/index/base.h"
#include "notebook/index/links.h"
#include "notebook/notebook.h"
#include "templates/datevalue.h"

namespace quenzo {

namespace {

Logger template_context_log("quenzo.export");

Value object_value(std::shared_ptr<const ValueObject> object) { return Value(std::move(object)); }

// Null both for a value that is no object and for an object of another type, so callers can try
// one proxy type after the other. A derived proxy matches its base: a FileProxy is found as a
// FilePathProxy. The pointer is borrowed and lives only as long as something holds the object.
template <class T>
const T* proxy_cast(const Value& value) {
    return value.is_object() ? dynamic_cast<const T*>(value.as_object().get()) : nullptr;
}

// --- Proxies ------------------------------------------------------------------------

class UriProxy : public ValueObject {
public:
    explicit UriProxy(std::string uri) : uri_(std::move(uri)) {}
    const std::string& uri() const { return uri_; }
    std::optional<Value> property(std::string_view name) const override {
        if (name == "uri") return Value(uri_);
        return std::nullopt;
    }
    std::string to_string() const override { return uri_; }

private:
    std::string uri_;
};

// The name fields shared by page names and pages.
std::optional<Value> path_property(const Path& path, std::string_view name) {
    // nullopt means "no such field here" and lets the caller go on with its own names, as
    // PageProxy::property() does; a null Value would end the lookup. "section" and "namespace" are
    // two names for one field.
    if (name == "name") return Value(path.name());
    if (name == "basename") return Value(path.basename());
    if (name == "section" || name == "namespace") return Value(path.namespace_());
    return std::nullopt;
}

class NotebookPathProxy : public ValueObject {
public:
    explicit NotebookPathProxy(Path path) : path_(std::move(path)) {}
    const Path& path() const { return path_; }
    std::optional<Value> property(std::string_view name) const override { return path_property(path_, name); }
    std::string to_string() const override { return path_.name(); }

private:
    Path path_;
};

// A source file together with the place it has in the output. `dest` may be null; State::uri()
// then links the source file itself.
class FilePathProxy : public ValueObject {
public:
    // `name`: the relative path the file was named by, else its base name.
    FilePathProxy(FilePtr file, FSObjectPtr dest, std::optional<std::string> name = std::nullopt)
        : file_(std::move(file)), dest_(std::move(dest)), name_(name ? *name : file_->basename()) {}
    const FilePtr& file() const { return file_; }
    const FSObjectPtr& dest() const { return dest_; }
    std::optional<Value> property(std::string_view name) const override {
        if (name == "name") return Value(name_);
        if (name == "basename") return Value(file_->basename());
        return std::nullopt;
    }
    std::string to_string() const override { return name_; }

protected:
    // The constructor reads file_ to get the default for name_, after `file` has been moved from.
    // That works because members are initialised in the order declared here, so file_ has to stay
    // ahead of name_.
    FilePtr file_;
    FSObjectPtr dest_;
    std::string name_;
};

// Adds the fields that ask the file itself. They are read each time a template asks and not when
// the proxy is made, so a listing that prints names only does not pay for them.
class FileProxy : public FilePathProxy {
public:
    using FilePathProxy::FilePathProxy;
    std::optional<Value> property(std::string_view name) const override {
        if (name == "mtime")
            return TemplateDateValue::make(LocalTimezone().from_timestamp(static_cast<std::int64_t>(file_->mtime())));
        if (name == "size") return Value(format_file_size(file_->size()));
        return FilePathProxy::property(name);
    }
};

}  // namespace

// What the context's functions and proxies share.
struct ExportTemplateContext::State {
    std::shared_ptr<Notebook> notebook;
    // Called with a page name for links written on that page, and with nullopt for links that
    // belong to no single page, such as those of the page index.
    ExportLinkerFactory linker_factory;
    ExportDumperFactory dumper_factory;
    ExportContent content;
    IndexGenerator index_generator;
    std::optional<Path> index_page;
    // Lists that are already known, by page. An entry is final even when its list is empty:
    // attachments() then looks at neither the folder nor the bounds.
    std::unordered_map<Path, std::vector<FilePtr>> listed_attachments;
    // Shared with the template through values_ and with callers through options(). make_dumper()
    // reads it at the moment of the call, so a change reaches writers made later and none made
    // before.
    std::shared_ptr<TemplateContextDict> options = TemplateContextDict::create();
    std::shared_ptr<ExportLinker> linker;  // without source page

    std::unique_ptr<DumperClass> make_dumper(std::shared_ptr<BaseLinker> for_linker) const {
        return dumper_factory(std::move(for_linker), options->map());
    }

    Value index(const ValueList& args) const;
    Value uri(const Value& link) const;
    Value anchor(const Value& page) const;

    // Asked for the form of anchor keys only, which no option changes.
    mutable std::unique_ptr<DumperClass> anchor_writer;

    // Made when first asked: it remembers the folders it looked at.
    mutable std::unique_ptr<NotebookBounds> bounds;

    std::vector<FilePtr> attachments(const Page& page) const {
        // A page is looked up by its name, as a Path. Only a page without an entry goes on to the
        // folder, and only one whose folder exists makes the bounds.
        auto listed = listed_attachments.find(page);
        if (listed != listed_attachments.end()) return listed->second;
        // Most pages have no attachments folder, and the bounds cost a
        // look at every folder above the notebook.
        const FolderPtr& folder = page.attachments_folder();
        if (!folder || !folder->exists()) return {};
        if (!bounds) bounds = std::make_unique<NotebookBounds>(*notebook);
        return page_attachments(page, *bounds);
    }
};

namespace {

using State = ExportTemplateContext::State;

// Parse-tree fields of pages and heading sections: "meta", "heading",
// "body" and "content", dumped when read.
class ParseTreeFields {
public:
    virtual ~ParseTreeFields() = default;

protected:
    // The tree (null: no content) and the page it comes from, for messages.
    virtual std::shared_ptr<const ParseTree> tree() const = 0;
    virtual DumperClass& dumper() const = 0;
    virtual const Path& page_path() const = 0;

    std::optional<Value> tree_property(std::string_view name) const {
        if (name == "meta") return meta();
        if (name == "content") return content();
        // Both parts come from one split, whichever is asked for first. A part that stayed null is
        // dumped as an empty string.
        if (name == "heading" || name == "body") {
            split();
            return dump_reporting(name == "heading" ? heading_.get() : body_.get());
        }
        return std::nullopt;
    }

    // The whole content as the output's writer gives it.
    virtual Value content() const { return dump_reporting(tree().get()); }

    // A null part returns before dumper() is called, so reading an empty page makes neither a
    // linker nor a writer.
    Value dump_reporting(const ParseTree* part) const {
        if (!part) return Value("");
        return reporting([&] { return dumper().dump_text(*part); });
    }
    // The output `dump` makes; a failure is logged with the page's name.
    template <class Dump>
    Value reporting(Dump dump) const {
        // The callers fetch the writer inside `dump`, so a failure to make the linker or the
        // writer is logged with the page's name too. The exception goes on to the caller: the log
        // line adds the page, it does not handle the error.
        try {
            return Value(dump());
        } catch (const std::exception& error) {
            template_context_log.error("Exception exporting page: %s\n%s", page_path().name(), error.what());
            throw;
        }
    }

private:
    Value meta() const {
        ValueMap fields;
        if (auto t = tree())
            for (const auto& [key, value] : t->meta) fields.set(key, value);
        return fields;
    }

    // A page without an opening heading keeps neither part.
    void split() const {
        // Remembered by a flag and not by the parts, since both may rightly stay null; without it
        // a page that has no heading would be split again at each read.
        if (split_done_) return;
        split_done_ = true;
        auto t = tree();
        if (!t) return;
        auto [heading, body] = split_heading_from_parsetree(*t, false);
        // Both "heading" and "body" are empty strings for such a page, so a template has to use
        // "content" to print its text.
        if (!heading) return;
        // A template prints the opening heading on its own ("\chapter{...}"),
        // as text without the heading's anchor: the body opens with it, so
        // that links to the heading arrive in every format and template.
        std::string anchor = heading->root() ? heading_to_anchor(heading->root()->itertext()) : std::string();
        heading_ = std::make_shared<const ParseTree>(std::move(*heading));
        // A page that consists of its heading alone has no body. An empty tree is made for it, so
        // that there is a place for the anchor.
        if (!anchor.empty()) body = with_leading_anchor(body ? std::move(*body) : ParseTree(Element(FORMATTEDTEXT)), anchor);
        if (body) body_ = std::make_shared<const ParseTree>(std::move(*body));
    }

    // Puts the anchor before everything else in the tree. An element's text comes before its first
    // child and a child's tail right after that child, so the root's text has to become the
    // anchor's tail. With the text "Intro" the result is the anchor, then "Intro", then the old
    // children; left in the root, "Intro" would come before the anchor.
    static ParseTree with_leading_anchor(ParseTree tree, const std::string& name) {
        Element anchor(ANCHOR);
        anchor.attrib.set("name", Value(name));
        Element& root = *tree.root();
        anchor.tail = std::move(root.text);
        // A moved-from string may still hold characters, which would print the text twice.
        root.text.clear();
        root.children.insert(root.children.begin(), std::move(anchor));
        return tree;
    }

    mutable bool split_done_ = false;
    mutable std::shared_ptr<const ParseTree> heading_, body_;
};

// One section of a page, as PageProxy::headings() cuts it. tree() is the section alone, so
// "heading", "body" and "content" cover just this part. The writer is the page's own, shared by
// its sections, and links are resolved as on the page.
class HeadingProxy : public ValueObject, public ParseTreeFields {
public:
    HeadingProxy(Path page, std::shared_ptr<const ParseTree> section, std::shared_ptr<DumperClass> dumper)
        : page_(std::move(page)), section_(std::move(section)), dumper_(std::move(dumper)) {}

    std::optional<Value> property(std::string_view name) const override {
        // The text ahead of a page's first heading is a section as well and has no level of its
        // own; it reports 1.
        if (name == "level") return Value(section_->get_heading_level().value_or(1));
        return tree_property(name);
    }
    std::string to_string() const override { return section_->get_heading_text(); }

protected:
    std::shared_ptr<const ParseTree> tree() const override { return section_; }
    DumperClass& dumper() const override { return *dumper_; }
    const Path& page_path() const override { return page_; }

private:
    Path page_;
    std::shared_ptr<const ParseTree> section_;
    std::shared_ptr<DumperClass> dumper_;
};

// A page as templates see it. Its linker and writer are made when first
// needed, so that options a template sets before it reaches the page apply.
class PageProxy : public ValueObject, public ParseTreeFields {
public:
    PageProxy(std::shared_ptr<const State> state, PagePtr page)
        : state_(std::move(state)), page_(std::move(page)), index_page_(dynamic_cast<const IndexPage*>(page_.get())) {}

    const Path& path() const { return *page_; }

    std::optional<Value> property(std::string_view name) const override {
        // The name fields come first, as they need no tree, linker or writer.
        if (auto value = path_property(*page_, name)) return value;
        if (name == "properties") return Value(ValueMap{});
        // A generated index has its own title. Other pages take the text of their heading, or the
        // base name when that is empty: a page "Projects:Garden" without a heading is titled
        // "Garden". Asking for the title therefore loads the page's tree.
        if (name == "title") {
            if (index_page_) return Value(index_page_->title());
            auto t = tree();
            std::string heading = t ? t->get_heading_text() : std::string();
            return Value(heading.empty() ? page_->basename() : heading);
        }
        if (name == "links") return link_list(LINK_DIR_FORWARD);
        if (name == "backlinks") return link_list(LINK_DIR_BACKWARD);
        if (name == "attachments") return attachments();
        if (name == "headings") {
            // The function may outlive the template's hold on the page, so it carries a strong
            // reference to the proxy. A bare `this` could dangle.
            auto self = std::static_pointer_cast<const PageProxy>(shared_from_this_proxy());
            return Value::function("headings", [self](const ValueList& args) { return self->headings(args); });
        }
        return tree_property(name);
    }
    std::string to_string() const override { return page_->name(); }

    // Has to be called once the proxy is owned by a shared_ptr and before "headings" is read,
    // since that field locks self_; make_page_proxy() does both steps.
    void set_self(std::weak_ptr<const PageProxy> self) { self_ = std::move(self); }

protected:
    std::shared_ptr<const ParseTree> tree() const override {
        // The flag is needed because null is a valid result: a page without content would
        // otherwise be asked for its tree at every read.
        if (!tree_loaded_) {
            // A generated index that already has a tree keeps it. Otherwise the tree is built from
            // the index, for the fields that need one; content() does without it.
            if (index_page_ && !page_->peek_has_parsetree())
                tree_ = std::make_shared<const ParseTree>(index_page_->content_tree());
            else
                tree_ = page_->get_parsetree();
            tree_loaded_ = true;
        }
        return tree_;
    }
    // A generated index is written as the index is walked, without a tree.
    Value content() const override {
        if (!index_page_) return ParseTreeFields::content();
        return reporting([&] { return index_page_->dump_content(dumper()); });
    }
    DumperClass& dumper() const override { return *shared_dumper(); }
    const Path& page_path() const override { return *page_; }

private:
    std::shared_ptr<const ValueObject> shared_from_this_proxy() const { return self_.lock(); }

    // Made once per page and used by its writer and its attachments, so both resolve links from
    // the same source page.
    const std::shared_ptr<ExportLinker>& linker() const {
        if (!linker_) linker_ = state_->linker_factory(Path(page_->name()));
        return linker_;
    }

    // The options are read here, once. An option set after the first dumped field of this page has
    // no effect on its later fields or on the sections handed out by headings().
    const std::shared_ptr<DumperClass>& shared_dumper() const {
        if (!dumper_) dumper_ = state_->make_dumper(linker());
        return dumper_;
    }

    // Gives the far end of each link. For a link from A to B, "links" of A holds B and "backlinks"
    // of B holds A.
    Value link_list(int direction) const {
        ValueList list;
        try {
            for (const IndexLink& link : links_of(*state_->notebook)->list_links(*page_, direction)) {
                const Path& other = direction == LINK_DIR_FORWARD ? link.target : link.source;
                list.push_back(object_value(std::make_shared<NotebookPathProxy>(Path(other.name()))));
            }
        } catch (const IndexNotFoundError&) {
            // The index does not know the page. The result is a plain empty list, so a template
            // can loop over it without a test.
            return ValueList{};
        }
        return list;
    }

    Value attachments() const {
        ValueList list;
        for (const FilePtr& file : state_->attachments(*page_)) {
            // The name is relative to the page, as in "./photo.png" for photo.png. The page's
            // linker resolves it to the destination, and the template sees the same text as the
            // file's "name".
            std::string name = "./" + file->basename();
            list.push_back(object_value(std::make_shared<FileProxy>(file, linker()->resolve_dest_file(name), name)));
        }
        return list;
    }

    Value headings(const ValueList& args) const {
        ValueList sections;
        auto t = tree();
        if (!t || !t->hascontent()) return sections;
        // Only an integer argument sets a limit. A missing one, or one of another type, becomes 0,
        // which splitParseTreeByHeadings() takes as no limit.
        int max_level = !args.empty() && args[0].is_int() ? static_cast<int>(args[0].as_int()) : 0;
        for (ParseTree& section : splitParseTreeByHeadings(*t, max_level))
            sections.push_back(object_value(std::make_shared<HeadingProxy>(
                Path(page_->name()), std::make_shared<const ParseTree>(std::move(section)), shared_dumper())));
        return sections;
    }

    std::shared_ptr<const State> state_;
    PagePtr page_;
    const IndexPage* index_page_;  // the page, when it is a generated index
    // Weak, because a strong reference to itself would keep the proxy from ever being freed.
    std::weak_ptr<const PageProxy> self_;
    mutable bool tree_loaded_ = false;
    mutable std::shared_ptr<const ParseTree> tree_;
    mutable std::shared_ptr<ExportLinker> linker_;
    mutable std::shared_ptr<DumperClass> dumper_;
};

Value make_page_proxy(const std::shared_ptr<const State>& state, PagePtr page) {
    auto proxy = std::make_shared<PageProxy>(state, std::move(page));
    proxy->set_self(proxy);
    return object_value(proxy);
}

// The pages of an output: the special pages, then the content.
class ExportTemplatePageIter : public ValueObject {
public:
    ExportTemplatePageIter(std::shared_ptr<const State> state, std::vector<PagePtr> special)
        : state_(std::move(state)), special_(std::move(special)) {}

    std::optional<Value> property(std::string_view name) const override {
        // Both fields make new proxies at each read, and a selection is walked again from its
        // start. Trees and writers kept by the proxies of one read are not shared with the next,
        // so a template that needs the pages twice does better to keep the list.
        if (name == "special") return Value(proxies(ExportContent(special_)));
        if (name == "content") return Value(proxies(state_->content));
        return std::nullopt;
    }
    std::optional<ValueList> items() const override {
        ValueList all = proxies(ExportContent(special_));
        for (Value& page : proxies(state_->content)) all.push_back(std::move(page));
        return all;
    }
    std::string to_string() const override { return "<pages>"; }

private:
    // Collects the whole content before returning, so all its page objects are held at the same
    // time. `content` has to outlive the loop, as iter() is a coroutine over it.
    ValueList proxies(const ExportContent& content) const {
        ValueList list;
        for (PagePtr& page : content.iter()) list.push_back(make_page_proxy(state_, std::move(page)));
        return list;
    }

    std::shared_ptr<const State> state_;
    std::vector<PagePtr> special_;
};

Value link_value(const ExportLinkTarget& target) {
    if (const auto* text = std::get_if<std::string>(&target)) return object_value(std::make_shared<UriProxy>(*text));
    if (const auto* path = std::get_if<Path>(&target))
        return object_value(std::make_shared<NotebookPathProxy>(Path(path->name())));
    // An unset target becomes a null value, which a template can test before it links it.
    return Value();
}

std::optional<Path> namespace_argument(const Value& value) {
    // Null asks for the whole index. A page or page name stands for its own name, and other values
    // are taken by their text, so the string "Projects" selects the namespace Projects.
    if (value.is_null()) return std::nullopt;
    if (const auto* page = proxy_cast<PageProxy>(value)) return Path(page->path().name());
    if (const auto* path = proxy_cast<NotebookPathProxy>(value)) return path->path();
    return Path(value.to_string());
}

// The fallback is for an argument that was not passed. One that was passed counts by its own
// truth, even when it is null.
bool argument_truthy(const ValueList& args, std::size_t i, bool fallback) {
    return i < args.size() ? args[i].truthy() : fallback;
}

// Builds the nested bullet lists of the page index.
class IndexTreeBuilder {
public:
    explicit IndexTreeBuilder(std::optional<Path> current) : current_(std::move(current)) {
        builder_.start(FORMATTEDTEXT);
        builder_.start(PARAGRAPH);
    }

    void add(const Path& path) {
        // Top-level pages have no parent and go under the empty Path. The lists follow the order
        // of the calls: depth-first input gives one list per parent, while a parent met again
        // after its list was closed gets a new one.
        Path parent = path.parent().value_or(Path());
        if (open_.empty()) {
            open_list(parent);
        } else if (!(parent == open_.back())) {
            // The item of the page above is already closed here, so the nested list becomes its
            // neighbour within the same outer list and not its content.
            if (path.ischild(open_.back())) {
                open_list(parent);
            } else {
                while (!open_.empty() && !(open_.back() == parent)) close_list();
                // Closing stops at the list of the new path's parent. With lists open for the top
                // level, A and A:B, a path C closes the last two and joins the first. If that
                // parent never had a list, the stack runs empty and a new outermost list is
                // opened.
                if (open_.empty()) open_list(parent);
            }
        }
        builder_.start(LISTITEM, Attributes{{"bullet", std::string(BULLET)}});
        // The page being written is shown in bold, as a link to it would lead nowhere new. The
        // others link with a leading colon, ":A:B" for A:B, because State::index() writes the tree
        // with a linker that has no source page to start from.
        if (current_ && path == *current_)
            builder_.append(STRONG, std::nullopt, path.basename());
        else
            builder_.append(LINK, Attributes{{"href", ":" + path.name()}}, path.basename());
        builder_.text("\n");
        builder_.end(LISTITEM);
    }

    // Ends what the constructor and add() started, innermost first. The builder is used up
    // afterwards, so this is the last call.
    ParseTree finish() {
        while (!open_.empty()) close_list();
        builder_.end(PARAGRAPH);
        builder_.end(FORMATTEDTEXT);
        return builder_.get_parsetree();
    }

private:
    void open_list(const Path& parent) {
        builder_.start(BULLETLIST);
        open_.push_back(parent);
    }
    void close_list() {
        builder_.end(BULLETLIST);
        open_.pop_back();
    }

    std::optional<Path> current_;
    ParseTreeBuilder builder_;
    // The parent whose pages each open list holds, outermost first. It matches the lists started
    // in builder_ and not yet ended; open_list() and close_list() change both together.
    std::vector<Path> open_;
};

}  // namespace

Value State::index(const ValueList& args) const {
    // Arguments by position: the namespace, then whether to collapse, which is on unless a false
    // value is passed.
    std::optional<Path> namespace_ = args.empty() ? std::nullopt : namespace_argument(args[0]);
    bool collapse = argument_truthy(args, 1, true);
    // ignore_empty (args[2]) is accepted: placeholder pages are listed like others.

    Generator<Path> paths;
    if (index_generator) {
        paths = index_generator(namespace_);
    } else {
        std::vector<Path> listed;
        for (PagePtr& page : content.iter()) listed.emplace_back(page->name());
        // Nothing to list gives an empty string and not the markup of an empty list.
        if (listed.empty()) return Value("");
        // The list is a parameter and not a capture on purpose. A coroutine keeps its parameters
        // in its own frame, whereas captures belong to the lambda object, which is gone at the end
        // of this statement, before the first path is read.
        paths = [](std::vector<Path> list) -> Generator<Path> {
            for (Path& path : list) co_yield path;
        }(std::move(listed));
    }

    // The pages whose direct sub-pages are shown when collapsing: the page the index is on and the
    // pages above it.
    std::set<std::string> expanded;
    if (index_page) {
        expanded.insert(index_page->name());
        for (const Path& parent : index_page->parents()) expanded.insert(parent.name());
    }

    IndexTreeBuilder tree(index_page);
    for (const Path& path : paths) {
        // On page A:B, the path A:B:C stays because its parent is the page itself, and A:X because
        // its parent A lies above the page. X:Y is dropped, as X is neither. Without an index page
        // nothing is collapsed.
        if (index_page && collapse && !expanded.count(path.parent().value_or(Path()).name())) continue;
        tree.add(path);
    }
    // A new writer for each call, so that options the template has set by now apply.
    return Value(make_dumper(linker_factory(std::nullopt))->dump_text(tree.finish()));
}

// Text is resolved by the linker, while a UriProxy is already an address and is returned as it is.
// A file links to its destination in the output if it has one. A value of no known kind gives
// null.
Value State::uri(const Value& link) const {
    if (link.is_string()) return Value(linker->link(link.as_string()));
    if (const auto* uri = proxy_cast<UriProxy>(link)) return Value(uri->uri());
    if (const auto* path = proxy_cast<NotebookPathProxy>(link)) return Value(linker->page_object(path->path()));
    if (const auto* file = proxy_cast<FilePathProxy>(link))
        return Value(linker->fs_object(file->dest() ? *file->dest() : *file->file()));
    return Value();
}

// A page's anchor as the output's writer names the anchors its links lead
// to, so that a template can place it where links between pages of one
// file arrive.
Value State::anchor(const Value& value) const {
    const Path* path = nullptr;
    if (const auto* page = proxy_cast<PageProxy>(value)) path = &page->path();
    if (const auto* name = proxy_cast<NotebookPathProxy>(value)) path = &name->path();
    // A value that is no page is handed back unchanged, so a template may pass text it already
    // uses as an anchor.
    if (!path) return value;
    // Made at the first call and kept, as templates may ask for an anchor on every page.
    if (!anchor_writer) anchor_writer = make_dumper(linker);
    return Value(anchor_writer->anchor_key(linker->page_key(*path)));
}

// --- ExportContent ---------------------------------------------------------------------

Generator<PagePtr> ExportContent::iter() const {
    // A selection takes precedence over the list in `pages`. The body runs only as the result is
    // iterated, so this object has to stay alive until then.
    if (selection) {
        for (PagePtr& page : selection->pages()) co_yield page;
    } else {
        for (const PagePtr& page : pages) co_yield page;
    }
}

// --- ExportTemplateContext ---------------------------------------------------------------

ExportTemplateContext::ExportTemplateContext(ExportTemplateContextArgs args) : state_(std::make_shared<State>()) {
    state_->notebook = std::move(args.notebook);
    state_->linker_factory = std::move(args.linker_factory);
    state_->dumper_factory = std::move(args.dumper_factory);
    state_->content = std::move(args.content);
    state_->index_generator = std::move(args.index_generator);
    state_->index_page = std::move(args.index_page);
    state_->listed_attachments = std::move(args.listed_attachments);
    // Needs linker_factory in place, and has to come before the links below, since `place` asks
    // this linker which pages are exported.
    state_->linker = state_->linker_factory(std::nullopt);
    // The functions below hold the State and not the context, so a function value a template has
    // kept still works after the context is gone. State has no reference back to values_, which
    // would make a cycle.
    std::shared_ptr<const State> state = state_;

    // Null when the variable is not set; "user" is then an empty string.
    const char* user = std::getenv("USER");
    // A page the export does not write is no place to go: templates test
    // these values before they link them.
    const auto place = [this](const ExportLinkTarget& target) {
        const auto* path = std::get_if<Path>(&target);
        // Only page targets are tested. Text goes through to link_value() as it is, and an unset
        // target ends as null there.
        return path && !state_->linker->exports(*path) ? Value() : link_value(target);
    };
    ValueMap links;
    for (const auto& [key, target] : args.links) links.set(key, place(target));

    // Made for every page: entries are moved in, where a list of entries
    // would copy each nested map once more.
    ValueMap generator;
    generator.set("name", format("Quenzo %s", QUENZO_VERSION));
    generator.set("user", user ? user : "");
    ValueMap navigation;
    navigation.set("home", place(args.home));
    navigation.set("up", place(args.up));
    navigation.set("prev", place(args.prevpage));
    navigation.set("next", place(args.nextpage));
    values_.set("generator", std::move(generator));
    values_.set("title", std::move(args.title));
    values_.set("navigation", std::move(navigation));
    values_.set("links", std::move(links));
    values_.set("pages", object_value(std::make_shared<ExportTemplatePageIter>(state, std::move(args.special))));
    // Backed by the dict make_dumper() reads, which is how options set in a template reach the
    // writers.
    values_.set("options", state_->options->to_value());
    // One function under two names, so templates may use either.
    auto index = Value::function("index", [state](const ValueList& a) { return state->index(a); });
    values_.set("index", index);
    values_.set("pageindex", index);
    // A call without arguments gives null and does not reach for a[0]; "anchor" and "resource" do
    // the same.
    values_.set("uri", Value::function("uri", [state](const ValueList& a) {
                    return a.empty() ? Value() : state->uri(a[0]);
                }));
    values_.set("anchor", Value::function("anchor", [state](const ValueList& a) {
                    return a.empty() ? Value() : state->anchor(a[0]);
                }));
    values_.set("resource", Value::function("resource", [state](const ValueList& a) {
                    return a.empty() ? Value() : Value(state->linker->resource(a[0].to_string()));
                }));
}

ExportTemplateContext::~ExportTemplateContext() = default;

const std::shared_ptr<TemplateContextDict>& ExportTemplateContext::options() const { return state_->options; }

// Each call makes a new linker and writer with the options as they are now; the caller owns the
// writer. nullopt gives one for output that belongs to no page.
std::unique_ptr<DumperClass> ExportTemplateContext::get_dumper(const std::optional<Path>& page) const {
    return state_->make_dumper(state_->linker_factory(page));
}

// --- splitParseTreeByHeadings ----------------------------------------------------------

std::vector<ParseTree> splitParseTreeByHeadings(const ParseTree& tree, int max_level) {
    // Zero or less stands for no limit: every heading opens a section.
    if (max_level <= 0) max_level = 999;
    std::vector<ParseTree> sections;
    TokenList tokens = tree.iter_tokens();
    // The first and last tokens enclose the tree's content and are left out of the sections. With
    // fewer than two there is no content between them.
    if (tokens.size() < 2) return sections;
    TokenList section;
    // Does nothing while the section is empty, so a tree that opens with a heading does not yield
    // an empty section ahead of it.
    auto flush = [&] {
        if (!section.empty()) sections.push_back(ParseTree::new_from_tokens(section));
        section.clear();
    };
    for (auto it = tokens.begin() + 1; it + 1 < tokens.end(); ++it) {
        // Flushing before the token is added makes the heading the start of its own section. With
        // max_level 1 and headings of level 1, 2 and 1, two sections result, the level 2 heading
        // staying inside the first; text before the first heading makes one more. A heading
        // without a level counts as 1.
        if (it->is_start(HEADING) && it->attrib && attrib_int(*it->attrib, "level", 1) <= max_level) flush();
        section.push_back(*it);
    }
    // The last section has no heading after it to end it.
    flush();
    return sections;
}

// A missing folder or one that fails to list gives an empty list, so one page's folder does not
// stop the export. The list is built inside the try block, so a listing that breaks off halfway
// returns no files rather than some of them. Other exceptions pass through.
std::vector<FilePtr> page_attachments(const Page& page, const NotebookBounds& bounds) {
    // The listing, the test of each file for a page file and the bounds
    // look at each name once.
    const LocalReadMemo reads;
    const FolderPtr& folder = page.attachments_folder();
    // Most pages have no attachments folder: one look is much cheaper than
    // the failure of a listing, and the export's walk has looked already.
    if (!folder || page.folder_seen_missing() || !folder->exists()) return {};
    try {
        std::vector<FilePtr> files;
        for (FilePtr& file : folder->list_files()) {
            // Judged file by file: one that leads out is dropped with a warning and the others are
            // still exported. Unlike a failed listing, this is not reported as a failure.
            if (bounds.contains(*file))
                files.push_back(std::move(file));
            else
                template_context_log.warning("Skipped %s: it leads out of the notebook folder", file->path());
        }
        return files;
    } catch (const FileNotFoundError&) {
        return {};  // gone since the look
    } catch (const std::system_error&) {
        // A folder that cannot be listed: the page goes out without its
        // attachments, the export goes on and fails at its end.
        report_skipped_failure(std::current_exception(), format("Could not list the attachments of %s", page.name()));
        return {};
    }
}

}  // namespace quenzo
