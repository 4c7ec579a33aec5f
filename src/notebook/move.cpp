// Moving, renaming, deleting and trashing pages, with the links that point
// into the moved or deleted part of the notebook rewritten.

#include "notebook/move.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/bookkeeping.h"
#include "newfs/deferred_sync.h"
#include "newfs/trash.h"
#include "notebook/index/index.h"
#include "notebook/index/reader.h"
#include "notebook/notebook.h"
#include "parse/links.h"

namespace quenzo {

namespace {

const Logger move_log("quenzo.notebook");

// A link rule gives the new target of a page link (parsed, and as written),
// or nullopt to leave it.
using LinkRule = std::function<std::optional<Path>(const Path& page, const HRef& href, const std::string& text)>;

Path descendant(const Path& base, const std::string& relname) {
    return base.isroot() ? Path(relname) : Path(base.name() + ":" + relname);
}

// A name at or below `from` carried over to the same place below `to`.
std::optional<Path> translate(const Path& name, const Path& from, const Path& to) {
    if (name == from) return to;
    if (lies_below(name, from)) return descendant(to, name.relname(from));
    return std::nullopt;
}

// The notebook's home setting follows its page, so that Home keeps opening
// it rather than a new empty page under the old name.
void follow_home_page(Notebook& notebook, const Path& path, const Path& newpath) {
    const std::optional<Path> home = translate(notebook.config().home(), path, newpath);
    if (!home) return;
    notebook.properties().set("home", Value(home->name()));
    // The pages have moved by now: a full disk under the notebook's own
    // file must not stop the move half way (told with the notebook's other
    // bookkeeping).
    notebook.bookkeeping().write(notebook.config().file()->description(), tr("the home page of this notebook"),
                                 [&] { notebook.config().write(); });
}

// Pages in the order first seen, each once: tens of thousands of them when
// a page that many link to moves.
class DistinctPages {
public:
    void add(const Path& path) {
        if (seen_.insert(path.name()).second) pages_.push_back(path);
    }
    std::vector<Path> take() { return std::move(pages_); }

private:
    std::unordered_set<std::string> seen_;
    std::vector<Path> pages_;
};

std::vector<Path> distinct_sources(const std::vector<IndexLink>& links) {
    DistinctPages sources;
    for (const IndexLink& link : links) sources.add(link.source);
    return sources.take();
}

// The writes of a run of pages whose links are rewritten: the index takes
// their rows as they come and brings the rest (the links' resolution, the
// other indexers) up to date every hundred pages, its followers hear of
// the changes once at the end, and the files are synced together about
// once a second rather than each on its own. The pages are the truth: an
// index that cannot be written stops none of this and catches up later
// (failed() tells; the saves of the pages themselves only log it).
class PageWrites {
public:
    explicit PageWrites(std::shared_ptr<Index> index) : index_(std::move(index)) {}

    // Rewrites a page: `write` stores it.
    template <class F>
    void write(F&& write) {
        {
            const DeferredSyncs::Active deferred(syncs_);
            std::forward<F>(write)();
        }
        ++unflushed_;
        if (Clock::now() - synced_at_ >= SYNC_INTERVAL) {
            syncs_.start();
            synced_at_ = Clock::now();
        }
    }
    // Time to bring the index up to date (flush() or flush_iter()).
    bool flush_due() const { return unflushed_ >= FLUSH_PAGES; }
    // The index up to date with every page written so far; or as steps.
    void flush() {
        unflushed_ = 0;
        tell([this] { index_.flush(); });
    }
    Steps flush_iter() {
        unflushed_ = 0;
        Steps steps = index_.flush_iter();
        for (;;) {
            std::optional<StepProgress> step;
            if (!tell([&] { step = steps.next(); }) || !step) break;
            co_yield std::move(*step);
        }
    }
    // Runs a write of the index for files changed on disk.
    template <class F>
    bool tell(F&& write) {
        if (write_index_if_writable(std::forward<F>(write))) return true;
        failed_ = true;
        return false;
    }
    // A write of the index failed: it lags behind the files.
    bool failed() const { return failed_; }
    // Starts syncing what was written; true while that runs.
    bool syncing() {
        syncs_.start();
        return syncs_.syncing();
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr long FLUSH_PAGES = 100;
    static constexpr std::chrono::seconds SYNC_INTERVAL{1};

    IndexBatch index_;
    DeferredSyncs syncs_;
    long unflushed_ = 0;
    bool failed_ = false;
    Clock::time_point synced_at_ = Clock::now();
};

bool index_knows(const PagesView& pages, const Path& path) {
    try {
        pages.lookup_by_pagename(path);
        return true;
    } catch (const IndexNotFoundError&) {
        return false;
    }
}

std::string extension_of_file(const File& file) {
    const std::string name = file.basename();
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Gives the substitute of a link element, or nullopt to keep it as it is.
using LinkReplacer = std::function<std::optional<ParseTree::Substitute>(const TokenListElement& link)>;

// Replaces link elements of a page's content and stores the page when any
// changed. A page without content is skipped.
void replace_page_links(Notebook& notebook, const Path& path, const LinkReplacer& replace) {
    PagePtr page = notebook.get_page(path);
    if (!page->hascontent()) return;
    ParseTreePtr tree = page->get_parsetree();
    if (!tree) return;
    bool changed = false;
    ParseTree updated = tree->substitute_elements({std::string(LINK)}, [&](TokenListElement link) {
        if (auto substitute = replace(link)) {
            changed = true;
            return std::move(*substitute);
        }
        return ParseTree::Substitute(std::move(link));
    });
    if (!changed) return;
    updated.meta = tree->meta;
    page->set_parsetree(std::move(updated));
    notebook.store_page(*page);
}

// Points the page links of a page at the targets a rule gives.
void rewrite_page_links(Notebook& notebook, const Path& path, const LinkRule& rule) {
    replace_page_links(notebook, path, [&](const TokenListElement& link) -> std::optional<ParseTree::Substitute> {
        auto href = page_link_of(link);
        if (!href) return std::nullopt;
        auto target = rule(path, *href, attrib_text(link.attrib, "href"));
        if (!target) return std::nullopt;
        TokenListElement updated = link;
        update_link(updated, *notebook.pages(), path, *target, *href);
        if (updated.attrib == link.attrib && updated.content == link.content) return std::nullopt;
        return updated;
    });
}

// The links to a deleted page become their visible text.
void remove_links_to(Notebook& notebook, const Path& path, const Path& deleted) {
    replace_page_links(notebook, path, [&](const TokenListElement& link) -> std::optional<ParseTree::Substitute> {
        const std::string href = attrib_text(link.attrib, "href");
        if (link_type(href) != "page") return std::nullopt;
        try {
            if (at_or_below(notebook.pages()->lookup_from_user_input(href, path), deleted)) return link.content;
        } catch (const InvalidPageNameError&) {
        }
        return std::nullopt;
    });
}

// Where the page links of a page led before a move, by link text: the
// names a link passes may move or vanish with the moved part, so after the
// move a link no longer tells what it meant. With `into`, only the links
// that reached the page or below it.
using LinkTargets = std::unordered_map<std::string, Path>;

LinkTargets resolve_page_links(Notebook& notebook, const Path& page, const std::optional<Path>& into) {
    LinkTargets targets;
    ParseTreePtr tree = notebook.get_page(page)->get_parsetree();
    if (!tree) return targets;
    for (const TokenListElement& link : tree->iter_elements(LINK)) {
        auto href = page_link_of(link);
        // Anchor-only links point into their own page.
        if (!href || href->names.empty()) continue;
        const Path target = notebook.pages()->resolve_link(page, *href);
        if (!into || at_or_below(target, *into)) targets.emplace(attrib_text(link.attrib, "href"), target);
    }
    return targets;
}

// A link of `page` keeps reaching what it reached before the part of the
// notebook at `from` moved to `to`, carried along when it lay in that part.
// nullopt when the link, as written, reaches it already.
std::optional<Path> target_after_move(const PagesView& pages, const Path& page, const HRef& href,
                                      const std::string& text, const LinkTargets& before, const Path& from,
                                      const Path& to) {
    const auto found = before.find(text);
    if (found == before.end()) return std::nullopt;
    const Path target = translate(found->second, from, to).value_or(found->second);
    if (pages.resolve_link(page, href) == target) return std::nullopt;
    return target;
}

// The pages outside the moved part whose links may reach into it: those the
// index has linking there, and those with a floating link named like the
// moved page, which may have meant it.
std::vector<Path> pages_linking_into(const LinksView& links, const Path& path, const Path& newpath) {
    DistinctPages linking;
    for (const IndexLink& link : links.list_links_section(path, LINK_DIR_BACKWARD))
        if (!at_or_below(link.source, path)) linking.add(link.source);
    const Path parent = path.parent().value_or(Path());
    for (const IndexLink& link : links.list_floating_links(path.basename()))
        if (lies_below(link.source, parent) && !at_or_below(link.source, path) && !at_or_below(link.target, newpath))
            linking.add(link.source);
    return linking.take();
}

// Removes the index rows of the folders that the file layer removed because
// they were left empty above `object`.
void forget_emptied_parents(Index& index, const FSObjectBase& object, const Folder& root) {
    FolderPtr gone;
    for (FolderPtr parent = object.parent(); parent && parent->ischild(root) && !parent->exists();
         parent = parent->parent())
        gone = parent;
    if (gone) index.remove_file(*gone);
}

// The page file and folder of a move, as they moved.
struct MovedFiles {
    // Each at its old and its new place, folder first: what the index is
    // told.
    std::vector<std::pair<FSObjectPtr, FSObjectPtr>> objects;
    // Every move made on disk, in order (a folder moved below itself goes
    // by a free name), for going back.
    std::vector<std::pair<FSObjectPtr, FSObjectPtr>> moves;

    FSObjectPtr moveto(const FSObjectBase& from, const FSObjectBase& to) {
        FSObjectPtr moved = from.moveto(to);
        moves.emplace_back(from.clone(), moved);
        return moved;
    }
    // Puts them back where they were, the last move first.
    void undo() const {
        for (auto move = moves.rbegin(); move != moves.rend(); ++move) move->second->moveto(*move->first);
    }
};

// Tells the index about the moved files, and removes the rows of the folders
// that the file layer removed because they were left empty.
void index_moved_files(Index& index, const MovedFiles& moved, const Folder& root) {
    for (const auto& [from, to] : moved.objects) index.file_moved(*from, *to);
    if (!moved.objects.empty()) forget_emptied_parents(index, *moved.objects.front().first, root);
}

// Moves the page file and folder; nothing moves when the new name is taken.
MovedFiles move_files(Notebook& notebook, const Path& path, const Path& newpath) {
    const FilesLayout& layout = *notebook.layout();
    auto [oldfile, oldfolder] = layout.map_page(path);
    auto [mappedfile, newfolder] = layout.map_page(newpath);
    if (!oldfile->exists() && !oldfolder->exists()) throw PageNotFoundError(path);
    if (path == newpath) throw PageExistsError(newpath);

    // A moved page keeps its format, so its file keeps its extension.
    FilePtr newfile = mappedfile;
    if (oldfile->exists()) {
        newfile = layout.root()->file(encode_filename(newpath.name()) + extension_of_file(*oldfile));
        newfile->set_endofline(layout.endofline());
    }

    if (utf8_lower(oldfile->path()) == utf8_lower(newfile->path())) {
        // Only the case changes: on a case-insensitive file system the new
        // name shows the old file itself.
        if ((newfile->exists() && !newfile->isequal(*oldfile)) ||
            (newfolder->exists() && !newfolder->isequal(*oldfolder)))
            throw PageExistsError(newpath);
    } else {
        for (const FilePtr& taken : {newfile, mappedfile}) {
            if (!taken->exists()) continue;
            if (layout.is_source_file(*taken)) throw PageExistsError(newpath);
            throw PageNotAvailableError(newpath, taken);
        }
        if (newfolder->exists()) throw PageExistsError(newpath);
    }

    const bool move_folder = oldfolder->exists();
    const bool move_file = oldfile->exists();
    // A new name below a linked folder would carry the page out of the
    // notebook.
    if (move_folder) notebook.check_write_target(*newfolder);
    if (move_file) notebook.check_write_target(*newfile);
    MovedFiles moved;
    if (move_folder) {
        if (newfolder->ischild(*oldfolder)) {
            // Below itself: the folder cannot move into itself, so it goes
            // to a free sibling name first.
            FolderPtr aside = oldfolder->parent()->new_folder(oldfolder->basename());
            moved.moveto(*oldfolder, *aside);
            moved.moveto(*aside, *newfolder);
        } else {
            moved.moveto(*oldfolder, *newfolder);
        }
        moved.objects.emplace_back(oldfolder, newfolder);
    }
    if (move_file) {
        moved.moveto(*oldfile, *newfile);
        moved.objects.emplace_back(oldfile, newfile);
    }
    return moved;
}

enum class PageChange { Move, Delete, Trash };

// What failed, in the index's words, or a plain word for it.
std::string index_failure(const Index& index) {
    const std::shared_ptr<const Error>& failure = index.write_failure();
    return failure ? failure->msg() : tr("The index of this notebook cannot be written");
}

// A change that needs the index while it cannot be written, refused or
// taken back: what failed, why the change needs the index, what can be
// done now, and what to do about the index in its own words.
IndexNotWritableError index_refusal(const Index& index, const Path& path, PageChange change) {
    std::string msg, why;
    switch (change) {
    case PageChange::Move:
        msg = format(tr("Page \"%s\" was not moved"), path.name());
        why = tr("The links to update are found through the index. Nothing was changed: try again once the index "
                 "can be written, or move the page now without updating links.");
        break;
    case PageChange::Delete:
        msg = format(tr("Page \"%s\" was not deleted"), path.name());
        why = tr("The links to remove are found through the index. Nothing was changed: try again once the index "
                 "can be written, or delete the page now without removing links.");
        break;
    case PageChange::Trash:
        msg = format(tr("Page \"%s\" was not moved to the trash"), path.name());
        why = tr("The links to remove are found through the index. Nothing was changed: try again once the index "
                 "can be written, or move the page to the trash now without removing links.");
        break;
    }
    std::string description = index_failure(index) + ". " + why;
    if (const auto& failure = index.write_failure(); failure && !failure->description().empty())
        description += "\n\n" + failure->description();
    return IndexNotWritableError(msg, description);
}

// Link updates read which pages link where from the index, and a move must
// leave its rows right for the links to be rewritten: with an index that
// cannot be written such a change is refused before anything changes. A
// change that the page files alone can make goes ahead, and the index
// catches up with it later.
void require_writable_index(Notebook& notebook, const Path& path, PageChange change, bool update_links) {
    if (!update_links || !notebook.index()) return;
    if (!notebook.index()->can_write()) throw index_refusal(*notebook.index(), path, change);
}

// A move with link updates whose files moved, but which the index could not
// take: the files go back and the move is refused as it would have been at
// its start. Should they not go back, the error says what was done and what
// not.
[[noreturn]] void take_back_move(const Index& index, const MovedFiles& moved, const Path& path, const Path& newpath,
                                 long to_rewrite) {
    try {
        moved.undo();
    } catch (const Error& error) {
        throw IndexNotWritableError(
            format(tr("Page \"%s\" was moved to \"%s\", but no link was updated"), path.name(), newpath.name()),
            index_failure(index) + ". " + format(tr("Moving it back failed: %s."), error.msg()) + " " +
                format(ntr("The links in %i page were not updated.", "The links in %i pages were not updated.",
                           static_cast<unsigned long>(to_rewrite)),
                       to_rewrite));
    }
    throw index_refusal(index, path, PageChange::Move);
}

}  // namespace

// --- Link elements --------------------------------------------------------------------

std::optional<HRef> page_link_of(const TokenListElement& link) {
    const std::string href = attrib_text(link.attrib, "href");
    if (link_type(href) != "page") return std::nullopt;
    try {
        return HRef::new_from_wiki_link(href);
    } catch (const InvalidPageNameError&) {
        return std::nullopt;
    }
}

namespace {

bool content_is_text(const TokenListElement& link, std::string_view text) {
    return link.content.size() == 1 && link.content.front().is_text() && link.content.front().data == text;
}

}  // namespace

void set_link_text(TokenListElement& link, const std::string& text) {
    if (content_is_text(link, attrib_text(link.attrib, "href"))) link.content = {Token::text(text)};
    link.attrib.set("href", Value(text));
}

void update_link(TokenListElement& link, const PagesView& pages, const Path& source, const Path& target,
                 const HRef& oldhref) {
    HRef newhref = oldhref.rel == HREF_REL_ABSOLUTE ? HRef(HREF_REL_ABSOLUTE, target.name())
                   : (source == target && oldhref.anchor) ? HRef(HREF_REL_FLOATING, "")
                                                          : pages.create_link(source, target);
    newhref.anchor = oldhref.anchor;
    const std::string text = newhref.to_wiki_link();
    if (content_is_text(link, oldhref.short_name()) && !content_is_text(link, attrib_text(link.attrib, "href")))
        link.content = {Token::text(newhref.short_name())};
    set_link_text(link, text);
}

// --- Moving ----------------------------------------------------------------------------

namespace {

Generator<Path> pages_rewritten(Generator<MoveStep> steps) {
    for (;;) {
        std::optional<MoveStep> step = steps.next();
        if (!step) break;
        if (!step->rewrite) continue;
        Path page = std::move(step->page);
        co_yield page;
    }
}

// The phases of a move on one bar, weighed by the time they take: a page
// rewritten costs about three read, and moving the files is mostly the
// index finding the links to the old name, about as many as the pages.
class MovePhases {
public:
    explicit MovePhases(bool update_links) : phases_(make(update_links, shown_)) {}

    StepProgress progress_of(const MoveStep& step) const {
        const std::size_t index = shown_[static_cast<std::size_t>(step.phase)];
        if (step.counted) {
            const std::optional<double> part =
                step.total > 0 ? std::optional<double>(double(step.done) / double(step.total)) : std::nullopt;
            return phases_.at(index, part, step.page.name(), step.done, step.total);
        }
        return phases_.at(index, step.part, step.page.name());
    }

private:
    static constexpr std::size_t N_PHASES = 5;
    static ProgressPhases make(bool update_links, std::array<std::size_t, N_PHASES>& shown) {
        std::vector<ProgressPhases::Phase> phases;
        auto add = [&](MovePhase phase, std::string label, double weight) {
            shown[static_cast<std::size_t>(phase)] = phases.size();
            phases.push_back({std::move(label), weight});
        };
        if (update_links) {
            add(MovePhase::Finding, tr("Finding the pages that link here"), 0);
            add(MovePhase::Reading, tr("Reading the pages that link here"), 1);
        }
        add(MovePhase::Moving, tr("Moving the page"), 1);
        if (update_links) add(MovePhase::Rewriting, tr("Updating the links"), 3);
        add(MovePhase::Finishing, tr("Finishing"), 0.2);
        // A phase that this move has not shows as its neighbour.
        if (!update_links) {
            shown[static_cast<std::size_t>(MovePhase::Finding)] = shown[static_cast<std::size_t>(MovePhase::Moving)];
            shown[static_cast<std::size_t>(MovePhase::Reading)] = shown[static_cast<std::size_t>(MovePhase::Moving)];
            shown[static_cast<std::size_t>(MovePhase::Rewriting)] =
                shown[static_cast<std::size_t>(MovePhase::Finishing)];
        }
        return ProgressPhases(std::move(phases));
    }

    std::array<std::size_t, N_PHASES> shown_{};
    ProgressPhases phases_;
};

Steps progress_of(Generator<MoveStep> steps, bool update_links) {
    const MovePhases phases(update_links);
    for (;;) {
        std::optional<MoveStep> step = steps.next();
        if (!step) break;
        StepProgress progress = phases.progress_of(*step);
        co_yield progress;
    }
}

// How far an index step is through its work, when it counts.
std::optional<double> part_of(const StepProgress& step) {
    if (!step.number || !step.total || *step.total <= 0) return std::nullopt;
    return double(*step.number) / double(*step.total);
}

}  // namespace

Generator<Path> Notebook::move_page_iter(const Path& path, const Path& newpath, bool update_links,
                                         bool update_heading) {
    check_index_uptodate();
    NotebookState guard(*this);
    require_writable_index(*this, path, PageChange::Move, update_links);
    return pages_rewritten(move_page_steps(Path(path), Path(newpath), update_links, update_heading, nullptr));
}

Steps Notebook::move_page_progress(const Path& path, const Path& newpath, bool update_links, bool update_heading,
                                   std::shared_ptr<PageOperationReport> report) {
    check_index_uptodate();
    NotebookState guard(*this);
    require_writable_index(*this, path, PageChange::Move, update_links);
    return progress_of(move_page_steps(Path(path), Path(newpath), update_links, update_heading, std::move(report)),
                       update_links);
}

void Notebook::move_page(const Path& path, const Path& newpath, bool update_links, bool update_heading) {
    move_page_iter(path, newpath, update_links, update_heading).run_to_end();
}

Generator<MoveStep> Notebook::move_page_steps(Path path, Path newpath, bool update_links, bool update_heading,
                                              std::shared_ptr<PageOperationReport> report) {
    if (!report) report = std::make_shared<PageOperationReport>();
    report->heading_asked = update_heading;
    move_log.debug("Move page %s to %s", path.name(), newpath.name());
    emit("move-page", path, newpath);
    settle_unsaved_pages(path, false);

    std::int64_t links_before = 0;
    try {
        links_before = links()->n_list_links_section(path, LINK_DIR_BACKWARD);
    } catch (const IndexNotFoundError&) {
        // An index that cannot be written lags behind the pages made or
        // renamed meanwhile: their files tell, when nothing else is asked
        // of the index.
        if (update_links || !index_->write_failure()) throw PageNotFoundError(path);
    }

    // Resolved in full before anything moves: once the files have moved, a
    // name part that moved with them leads elsewhere or nowhere. A step per
    // page read, as each is read again later.
    std::vector<std::pair<Path, LinkTargets>> inside, outside;
    long total = 0;
    if (update_links) {
        const std::vector<Path> inside_pages = distinct_sources(links()->list_links_section(path, LINK_DIR_FORWARD));
        std::vector<Path> outside_pages;
        if (worker_readable(*index_)) {
            // Tens of thousands of links are read and sorted on a worker,
            // which sees what is committed.
            index_->db().commit();
            auto found = std::async(std::launch::async, [dbpath = index_->dbpath(), path, newpath] {
                IndexReader reader(dbpath);
                return pages_linking_into(*reader.links(), path, newpath);
            });
            while (found.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
                MoveStep step{path, false, 0, 0, false, MovePhase::Finding};
                co_yield step;
            }
            outside_pages = found.get();
        } else {
            outside_pages = pages_linking_into(*links(), path, newpath);
        }
        total = static_cast<long>(inside_pages.size() + outside_pages.size());
        report->pages_to_update = total;
        long read = 0;
        const auto reading = [&](const Path& page) {
            return MoveStep{page, false, 0, total, false, MovePhase::Reading, double(++read) / double(total)};
        };
        for (const Path& page : inside_pages) {
            inside.emplace_back(page, resolve_page_links(*this, page, std::nullopt));
            MoveStep step = reading(page);
            co_yield step;
        }
        for (const Path& page : outside_pages) {
            outside.emplace_back(page, resolve_page_links(*this, page, path));
            MoveStep step = reading(page);
            co_yield step;
        }
    }

    PageWrites writes(index_);
    long done = 0;
    auto [oldfile, oldfolder] = layout_->map_page(path);
    if (oldfile->exists() || oldfolder->exists()) {
        {
            MoveStep moving{path, false, 0, total, false, MovePhase::Moving, 0.0};
            co_yield moving;
        }
        const MovedFiles moved = move_files(*this, path, newpath);
        report->moved = true;
        // The links to the old name find its placeholder before any page is
        // rewritten: so they count as the links left, whenever the rewriting
        // stops. Tens of thousands of them, a step at a time.
        writes.tell([&] { index_moved_files(*index_, moved, *layout_->root()); });
        for (Steps resolving = writes.flush_iter(); auto resolved = resolving.next();) {
            MoveStep step{newpath, false, 0, total, false, MovePhase::Moving, part_of(*resolved)};
            co_yield step;
        }
        // The links are rewritten by what the index resolves after the move.
        if (writes.failed() && update_links) take_back_move(*index_, moved, path, newpath, total);
        follow_home_page(*this, path, newpath);
        reload_cached_pages(path);
        reload_cached_pages(newpath);
        emit("moved-page", path, newpath);

        for (const auto& [oldpage, targets] : inside) {
            const Path page = translate(oldpage, path, newpath).value_or(oldpage);
            const LinkTargets& before = targets;
            MoveStep step{page, true, done++, total, true};
            co_yield step;
            writes.write([&] {
                rewrite_page_links(*this, page, [&](const Path& source, const HRef& href, const std::string& text) {
                    // Relative links moved along with their targets.
                    if (href.rel == HREF_REL_RELATIVE) return std::optional<Path>();
                    return target_after_move(*pages(), source, href, text, before, path, newpath);
                });
            });
            ++report->pages_updated;
            for (Steps resolving = writes.flush_due() ? writes.flush_iter() : Steps(); resolving.next();) {
                MoveStep resolved{page, false, done, total, true};
                co_yield resolved;
            }
        }
    }

    if (update_links) {
        for (const auto& [linking, targets] : outside) {
            const Path& page = linking;
            const LinkTargets& before = targets;
            MoveStep step{page, true, done++, total, true};
            co_yield step;
            writes.write([&] {
                rewrite_page_links(*this, page, [&](const Path& source, const HRef& href, const std::string& text) {
                    return target_after_move(*pages(), source, href, text, before, path, newpath);
                });
            });
            ++report->pages_updated;
            for (Steps resolving = writes.flush_due() ? writes.flush_iter() : Steps(); resolving.next();) {
                MoveStep resolved{page, false, done, total, true};
                co_yield resolved;
            }
        }
        for (Steps resolving = writes.flush_iter(); resolving.next();) {
            MoveStep resolved{newpath, false, done, total, true};
            co_yield resolved;
        }

        std::int64_t links_after = 0;
        try {
            links_after = links()->n_list_links_section(newpath, LINK_DIR_BACKWARD);
        } catch (const IndexNotFoundError&) {
        }
        if (writes.failed())
            move_log.debug("Links after move not counted: the index lags behind the pages");
        else if (links_after != links_before)
            move_log.warning("Number of links after move (%i) does not match number before move (%i)", links_after,
                        links_before);
        else
            move_log.debug("Number of links after move: %i", links_after);
    }

    {
        MoveStep finishing{newpath, false, done, total, false, MovePhase::Finishing, 0.0};
        co_yield finishing;
    }
    if (update_heading) {
        PagePtr page = get_page(newpath);
        if (page->hascontent()) {
            ParseTree tree = *page->get_parsetree();
            tree.set_heading_text(newpath.basename());
            page->set_parsetree(std::move(tree));
            store_page(*page);
            report->heading_updated = true;
        }
    }
    // The main loop goes on while the files written reach the disk.
    while (writes.syncing()) {
        MoveStep step{newpath, false, done, total, false, MovePhase::Finishing};
        co_yield step;
    }
    MoveStep finished{newpath, false, done, total, false, MovePhase::Finishing, 1.0};
    co_yield finished;
}

// --- Deleting and trashing ---------------------------------------------------------------

Generator<Path> Notebook::delete_page_iter(const Path& path, bool update_links,
                                           std::shared_ptr<PageOperationReport> report) {
    check_index_uptodate();
    NotebookState guard(*this);
    require_writable_index(*this, path, PageChange::Delete, update_links);
    return delete_page_steps(Path(path), update_links, false, std::make_shared<bool>(false), std::move(report));
}

bool Notebook::delete_page(const Path& path, bool update_links) {
    check_index_uptodate();
    NotebookState guard(*this);
    require_writable_index(*this, path, PageChange::Delete, update_links);
    auto result = std::make_shared<bool>(false);
    delete_page_steps(Path(path), update_links, false, result, nullptr).run_to_end();
    return *result;
}

namespace {

// Trashing refuses before anything is announced.
void check_trash_allowed(const Notebook& notebook, const Path& path) {
    move_log.debug("Trash page: %s", path.name());
    if (notebook.properties().get("disable_trash").truthy()) throw TrashNotSupportedError("disable_trash is set");
}

}  // namespace

Generator<Path> Notebook::trash_page_iter(const Path& path, bool update_links,
                                          std::shared_ptr<PageOperationReport> report) {
    check_index_uptodate();
    NotebookState guard(*this);
    check_trash_allowed(*this, path);
    require_writable_index(*this, path, PageChange::Trash, update_links);
    return delete_page_steps(Path(path), update_links, true, std::make_shared<bool>(false), std::move(report));
}

bool Notebook::trash_page(const Path& path, bool update_links) {
    check_index_uptodate();
    NotebookState guard(*this);
    check_trash_allowed(*this, path);
    require_writable_index(*this, path, PageChange::Trash, update_links);
    auto result = std::make_shared<bool>(false);
    delete_page_steps(Path(path), update_links, true, result, nullptr).run_to_end();
    return *result;
}

Generator<Path> Notebook::delete_page_steps(Path path, bool update_links, bool trash, std::shared_ptr<bool> result,
                                            std::shared_ptr<PageOperationReport> report) {
    if (!report) report = std::make_shared<PageOperationReport>();
    if (!trash) move_log.debug("Delete page: %s", path.name());
    // The root's folder is the notebook folder itself.
    if (path.isroot()) throw std::invalid_argument("Can not delete the top level of a notebook");
    emit("delete-page", path);

    const auto [file, folder] = layout_->map_page(path);
    if (!file->ischild(*folder_) || !folder->ischild(*folder_))
        throw std::logic_error(format("Page files outside the notebook folder: %s", file->path()));
    // A deleted page's edits go with it; trashed files take them along.
    settle_unsaved_pages(path, !trash);

    if (trash) {
        const TrashHelper trasher;
        if (folder->exists()) {
            *result = trasher.trash(*folder) || *result;
            if (auto cached = page_cache_.find(path); cached != page_cache_.end())
                if (PagePtr page = cached->second.lock()) page->set_haschildren(false);
        }
        if (file->exists()) *result = trasher.trash(*file) || *result;
    } else {
        if (folder->exists()) {
            // A linked folder goes as the link, never what it leads to.
            folder->remove_tree();
            *result = true;
        }
        if (file->exists()) {
            file->remove();
            *result = true;
        }
    }
    // An index that cannot take this now lags behind, and so still lists
    // the links to the page: the removal of the links below reads them
    // there.
    if (index_) {
        // Named copies: a lambda cannot take structured bindings on every compiler we build with.
        write_index_if_writable([this, page_file = file, page_folder = folder] {
            index_->update_file(*page_file);
            index_->update_file(*page_folder);
            forget_emptied_parents(*index_, *page_folder, *folder_);
        });
    }

    report->moved = *result;
    reload_cached_pages(path);
    if (update_links && index_knows(*pages(), path)) {
        PageWrites writes(index_);
        const std::vector<Path> linking = distinct_sources(links()->list_links_section(path, LINK_DIR_BACKWARD));
        report->pages_to_update = static_cast<long>(linking.size());
        for (const Path& page : linking) {
            co_yield page;
            writes.write([&] { remove_links_to(*this, page, path); });
            ++report->pages_updated;
            if (writes.flush_due()) writes.flush();
        }
        writes.flush();
    }
    emit("deleted-page", path);
}

}  // namespace quenzo
