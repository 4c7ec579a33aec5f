/*
 * Shows the files of a folder as a grid of icons built on a tree view, and keeps it in step with
 * the disk. refresh() has a worker list the folder and show_listing() turns the answer into items_
 * on the main loop; the tree model holds only row numbers, from which show_cell() finds the item
 * to draw. Thumbnails follow later from queue_ and are put into their items by an idle poll. The
 * counter listing_asked_ marks the newest request, so that answers to older ones are dropped. A
 * change of width rebuilds the columns without a new listing.
 */
#include "plugins/attachmentbrowser/gui/iconview.h"

#include <glibmm/datetime.h>
#include <giomm/file.h>
#include <glibmm/main.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>

#include <algorithm>
#include <utility>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/workers.h"
#include "gui/clipboard.h"
#include "gui/open.h"
#include "gui/widgets.h"
#include "newfs/errors.h"
#include "newfs/mimetype.h"
#include "plugins/attachmentbrowser/gui/fileactions.h"

namespace quenzo::gui {

namespace {

const Logger iconview_log("quenzo.plugins.attachmentbrowser.iconview");

constexpr const char* URI_LIST = "text/uri-list";
constexpr int TOOLTIP_IMAGE_SIZE = THUMB_SIZE_LARGE;
constexpr int TOOLTIP_ICON_SIZE = 64;

std::vector<Gtk::TargetEntry> uri_targets() { return {Gtk::TargetEntry(URI_LIST)}; }

// Runs a file action of a menu or a click; its failure ends it, is logged
// and shown.
template <class F>
void guarded(std::string_view what, F&& action) {
    try {
        action();
    } catch (...) {
        // Has to be called inside the catch block: it is given only a text, and the exception is
        // current only here. Nothing may escape, since these actions are started from the
        // toolkit's callbacks.
        exception_handler(format("Exception during %s", what));
    }
}

// A menu item with a mnemonic label that runs `action` (none: inert).
Gtk::MenuItem* append_item(Gtk::Menu& menu, const std::string& label, std::function<void()> action) {
    auto* item = Gtk::make_managed<Gtk::MenuItem>(label, true);
    // The item is managed, so the menu owns it and the pointer returned is good only as long as
    // the menu. Without an action nothing is connected, which suits an item that gets a submenu or
    // only closes the menu.
    if (action) item->signal_activate().connect(std::move(action));
    menu.append(*item);
    return item;
}

// Drops the monitor once its signal emission is over: teardown may run
// from inside the monitor's own "changed" handler.
void release_later(std::unique_ptr<FSObjectMonitor> monitor) {
    if (!monitor) return;
    // The slot has to be copyable, which a lambda holding a unique_ptr is not, hence the
    // shared_ptr. The empty lambda does its work by going away: the monitor is freed with the last
    // copy of the slot, after the idle call.
    std::shared_ptr<FSObjectMonitor> held(std::move(monitor));
    Glib::signal_idle().connect_once([held] {});
}

// Moves a dropped file in. The folder it came from is the user's, not the
// notebook's: it stays even when the move leaves it empty (the notebook's
// own move tidies emptied folders away). An existing target is never
// overwritten. The move goes past the file layer's own move, so it asks
// the layer's guard of both ends itself: a page folder that a link leads
// elsewhere takes nothing in.
void move_in(const LocalFile& source, const File& target) {
    // Everything that can refuse the move comes before touch(), so a missing source or a refused
    // end does not leave a newly made folder behind.
    if (!source.exists()) throw FileNotFoundError(source);
    source.check_name_inside();
    target.check_inside();
    if (FolderPtr folder = target.parent()) folder->touch();
    try {
        Gio::File::create_for_path(source.path())
            ->move(Gio::File::create_for_path(target.path()), Gio::FILE_COPY_NONE);
    } catch (const Glib::Error& e) {
        throw Error(format("Could not move %s to %s", source.path(), target.path()), e.what());
    }
}

// The folder's files with their types read, on the listing worker: what
// the rows need from the disk and the type guess is not left to the main
// loop. Nothing when a newer listing was asked for meanwhile.
std::vector<FilePtr> list_for_iconview(const Folder& folder, std::uint64_t asked,
                                       const std::atomic<std::uint64_t>& newest) {
    if (newest.load() != asked) return {};
    std::vector<FilePtr> files = folder.list_files();
    for (const FilePtr& file : files) {
        // Asked again before each file: there is one listing thread, and a listing nobody waits
        // for should not hold up the newer one behind it.
        if (newest.load() != asked) return {};
        file->mimetype();
    }
    return files;
}

// Room around each file's cells, as between the items of an icon grid.
constexpr int ITEM_PADDING = 6;
constexpr int TEXT_YPAD = 2;

// The grid's rows as a list of row numbers that holds nothing: the cells
// find their files in the view's items. A new one per layout, made in no
// time whatever the number of rows (a list store would be filled row by
// row); an iterator is its row number.
struct GridRows {
    // Must stay the first member, since GObject treats a pointer to the instance as a pointer to
    // its parent. The model sends no row signals, so n_rows has to be set before a view gets the
    // model and must not change afterwards.
    GObject parent;
    int n_rows;
};
struct GridRowsClass {
    GObjectClass parent_class;
};

constexpr gint GRID_ROWS_STAMP = 0x51d;

// Only for iterators that grid_row_at() has filled in: the row number is kept in the pointer
// itself, and no memory stands behind it.
int grid_row_index(const GtkTreeIter* iter) { return GPOINTER_TO_INT(iter->user_data); }

// All the ways to get or move an iterator come through here, so the range check is in one place.
// With 3 rows, index 3 (next after the last) and index -1 (before the first) both clear the stamp
// and return FALSE, which ends an iteration.
gboolean grid_row_at(GtkTreeModel* model, GtkTreeIter* iter, int index) {
    if (index < 0 || index >= reinterpret_cast<GridRows*>(model)->n_rows) {
        iter->stamp = 0;
        return FALSE;
    }
    iter->stamp = GRID_ROWS_STAMP;
    iter->user_data = GINT_TO_POINTER(index);
    return TRUE;
}

void grid_rows_model_init(gpointer g_iface, gpointer) {
    auto* iface = static_cast<GtkTreeModelIface*>(g_iface);
    iface->get_flags = [](GtkTreeModel*) {
        // Iterators persist because they are plain row numbers in a model whose rows do not
        // change.
        return GtkTreeModelFlags(GTK_TREE_MODEL_LIST_ONLY | GTK_TREE_MODEL_ITERS_PERSIST);
    };
    iface->get_n_columns = [](GtkTreeModel*) { return 1; };
    iface->get_column_type = [](GtkTreeModel*, gint) { return G_TYPE_INT; };
    iface->get_iter = [](GtkTreeModel* model, GtkTreeIter* iter, GtkTreePath* path) {
        if (gtk_tree_path_get_depth(path) != 1) return FALSE;
        return grid_row_at(model, iter, gtk_tree_path_get_indices(path)[0]);
    };
    iface->get_path = [](GtkTreeModel*, GtkTreeIter* iter) {
        return gtk_tree_path_new_from_indices(grid_row_index(iter), -1);
    };
    iface->get_value = [](GtkTreeModel*, GtkTreeIter* iter, gint, GValue* value) {
        // The toolkit passes the value uninitialised, so it needs its type before the number can
        // be set.
        g_value_init(value, G_TYPE_INT);
        g_value_set_int(value, grid_row_index(iter));
    };
    iface->iter_next = [](GtkTreeModel* model, GtkTreeIter* iter) {
        return grid_row_at(model, iter, grid_row_index(iter) + 1);
    };
    iface->iter_previous = [](GtkTreeModel* model, GtkTreeIter* iter) {
        return grid_row_at(model, iter, grid_row_index(iter) - 1);
    };
    iface->iter_children = [](GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent) {
        // A null parent means the top level. Any real row has no children, as this is a flat list.
        return parent ? FALSE : grid_row_at(model, iter, 0);
    };
    iface->iter_has_child = [](GtkTreeModel*, GtkTreeIter*) { return FALSE; };
    iface->iter_n_children = [](GtkTreeModel* model, GtkTreeIter* iter) {
        return iter ? 0 : reinterpret_cast<GridRows*>(model)->n_rows;
    };
    iface->iter_nth_child = [](GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent, gint n) {
        return parent ? FALSE : grid_row_at(model, iter, n);
    };
    iface->iter_parent = [](GtkTreeModel*, GtkTreeIter* iter, GtkTreeIter*) {
        iter->stamp = 0;
        return FALSE;
    };
}

GType grid_rows_type() {
    // A type name can be registered only once in a process; the static makes later calls return
    // the same type, and the interface is added before the type is first used.
    static const GType type = [] {
        const GType registered = g_type_register_static_simple(G_TYPE_OBJECT, "QuenzoFileGridRows",
                                                               sizeof(GridRowsClass), nullptr, sizeof(GridRows),
                                                               nullptr, GTypeFlags(0));
        static const GInterfaceInfo model_info{grid_rows_model_init, nullptr, nullptr};
        g_type_add_interface_static(registered, GTK_TYPE_TREE_MODEL, &model_info);
        return registered;
    }();
    return type;
}

struct GridRowsUnref {
    void operator()(GridRows* rows) const { g_object_unref(rows); }
};
using GridRowsPtr = std::unique_ptr<GridRows, GridRowsUnref>;

GridRows* grid_rows_new(int n_rows) {
    auto* rows = static_cast<GridRows*>(g_object_new(grid_rows_type(), nullptr));
    rows->n_rows = n_rows;
    return rows;
}

// The items of the previous rows, found by name in the new listing. Both
// follow the folder's order, so the next name is looked for where the last
// one was found; only a name out of step (a file added or gone) is looked
// up, in a table made the first time one is.
struct PreviousItems {
    explicit PreviousItems(std::vector<FileBrowserIconView::Item> previous) : items(std::move(previous)) {}

    // Gives the old item of that name, or null for a new file. With old names a, b, c, d and a new
    // listing a, c, d: a matches at 0, c does not match b and is found through the table, which
    // moves next to 3, and d matches directly again. The pointer leads into items, and the caller
    // may move the contents out.
    FileBrowserIconView::Item* take(const std::string& name) {
        if (next < items.size() && items[next].basename == name) return &items[next++];
        if (by_name.empty())
            for (std::size_t i = 0; i < items.size(); ++i) by_name.emplace(items[i].basename, i);
        auto found = by_name.find(name);
        if (found == by_name.end()) return nullptr;
        next = found->second + 1;
        return &items[found->second];
    }

    std::vector<FileBrowserIconView::Item> items;
    std::size_t next = 0;
    std::unordered_map<std::string, std::size_t> by_name;
};

}  // namespace

// The cells of one column of the grid, for the view's cell data function.
struct FileBrowserIconView::GridCells {
    // One of these is the user data of each column's cell data function. The renderers belong to
    // the column, so the record must outlive the column but not be used after it.
    FileBrowserIconView* view;
    Gtk::CellRendererPixbuf* pixbuf;
    Gtk::CellRendererText* text;
    int column;
};

// Allows 11 pixels for each character of the longest name. In the side-by-side layout, size 32
// with a name of 20 characters gives 32 + 221 / 2 = 142, and size 16 gives 16 + 220 = 236 because
// it gets no second line. In the stacked layout the name does not count: size 64 gives 76.
IconViewItemLayout iconview_item_layout(int icon_size, int longest_name) {
    const int text_width = 11 * longest_name;
    if (icon_size < MIN_THUMB_SIZE) {
        // Beside small icons a long name may take two lines.
        int width = icon_size > 16 && longest_name > 15 ? icon_size + (text_width + 1) / 2 : icon_size + text_width;
        return {true, width};
    }
    return {false, icon_size + 12};
}

// Counts with three quarters of the width and rounds down. For a width of 800, items of 76, no
// spacing and a padding of 6, one item needs 88 and 600 / 88 gives 6 columns. A width of 0, as
// before the first allocation, gives 1, and callers rely on never getting less.
int iconview_columns(int width, int item_width, int column_spacing, int item_padding) {
    const int per_item = item_width + column_spacing + 2 * item_padding;
    if (per_item <= 0) return 1;
    return std::max(1, static_cast<int>(0.75 * width / per_item));
}

FileBrowserIconView::FileBrowserIconView(NavigationModel& opener, int icon_size, bool use_thumbnails,
                                         bool thumbnail_svg)
    : opener_(opener),
      use_thumbnails_(use_thumbnails),
      thumbnail_svg_(thumbnail_svg),
      icon_size_(icon_size) {
    set_headers_visible(false);
    set_enable_search(false);
    set_show_expanders(false);
    get_selection()->set_mode(Gtk::SELECTION_NONE);
    // The callback comes from the thumbnail worker, which must not touch widgets. It only wakes
    // the dispatcher, whose handler below runs on the main loop and starts the poll.
    queue_.set_progress_callback([this] { thumbnail_ready_.emit(); });
    thumbnail_ready_.connect([this] {
        if (!queue_.queue_empty()) schedule_poll();
    });
    set_icon_size(icon_size);

    // The widget's own drag and drop: the tree view's would move rows.
    drag_source_set(uri_targets(), Gdk::BUTTON1_MASK, Gdk::ACTION_LINK | Gdk::ACTION_COPY | Gdk::ACTION_MOVE);
    drag_dest_set(uri_targets(), Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_COPY | Gdk::ACTION_MOVE);
    set_has_tooltip(true);
    // Connected to both the parent and the hierarchy signal below for the sake of the grid width:
    // the parent may itself be put into another container without this widget's own parent
    // changing.
    signal_query_tooltip().connect(sigc::mem_fun(*this, &FileBrowserIconView::on_query_tooltip));
    signal_popup_menu().connect(sigc::mem_fun(*this, &FileBrowserIconView::on_popup_menu), false);
    signal_parent_changed().connect([this](Gtk::Widget*) { follow_grandparent(); });
    signal_hierarchy_changed().connect([this](Gtk::Widget*) { follow_grandparent(); });
}

FileBrowserIconView::~FileBrowserIconView() {
    // The worker must end before the dispatcher it wakes goes; the grid
    // goes with the widget.
    stop_folder();
    grid_fit_.disconnect();
    grandparent_size_.disconnect();
}

void FileBrowserIconView::set_use_thumbnails(bool use_thumbnails) {
    use_thumbnails_ = use_thumbnails;
    refresh(true);
}

void FileBrowserIconView::set_thumbnail_svg(bool thumbnail_svg) {
    thumbnail_svg_ = thumbnail_svg;
    refresh(true);
}

void FileBrowserIconView::set_icon_size(int icon_size) {
    icon_size_ = icon_size;
    refresh(true);
}

// The old folder is torn down first, so that no listing, thumbnail or report of it reaches the new
// one. The order at the end matters too: for a missing folder refresh() tears everything down
// again, the monitor included, so watching can only start after it.
void FileBrowserIconView::set_folder(FolderPtr folder) {
    teardown_folder();
    // A change of the folder before is no change of this one.
    change_due_ = false;
    folder_ = std::move(folder);
    refresh();
    // Started even for a missing folder, so that its creation is noticed.
    watch_folder();
}

// Watches the folder itself, or while it is missing its nearest ancestor that exists. For /a/b/c
// with only /a there, /a is watched; once b comes, a new call moves the watch to /a/b. May be
// called at any time: it does nothing while the right place is already watched.
void FileBrowserIconView::watch_folder() {
    if (!folder_) return;
    FolderPtr target = folder_;
    std::optional<std::string> ancestor;
    if (!folder_->exists()) {
        for (FolderPtr parent = folder_->parent(); parent; parent = parent->parent()) {
            target = parent;
            if (parent->exists()) break;
        }
        ancestor = target->path();
    }
    // watched_ancestor_ is empty when the folder itself is watched. Comparing it is enough,
    // because set_folder() drops the monitor before folder_ changes, so a monitor found here
    // always belongs to the current folder.
    if (monitor_ && ancestor == watched_ancestor_) return;
    if (monitor_) {
        monitor_connection_.disconnect();
        release_later(std::move(monitor_));
    }
    monitor_ = std::make_unique<FSObjectMonitor>(*target);
    watched_ancestor_ = ancestor;
    monitor_connection_ = monitor_->connect("changed", [this] { on_folder_changed(); });
}

// Empties the view but keeps folder_, so that a later refresh() can fill it again should the
// folder come back. The items go before build_grid(), which takes the number of rows from them.
void FileBrowserIconView::teardown_folder() {
    stop_folder();
    items_.clear();
    items_by_name_.clear();
    selected_.reset();
    build_grid();
}

// Ends all work under way for the folder but leaves the rows alone. The destructor uses it as
// well, so it must not throw: failures are logged, and the steps after them still run.
void FileBrowserIconView::stop_folder() {
    if (monitor_) {
        try {
            monitor_connection_.disconnect();
        } catch (const std::exception& e) {
            iconview_log.error("Could not cancel file monitor: %s", std::string(e.what()));
        }
        release_later(std::move(monitor_));
    }
    watched_ancestor_.reset();
    poll_.disconnect();
    folder_check_.disconnect();
    // A listing still out comes back to nothing.
    ++*listing_asked_;
    listing_due_ = false;
    settings_due_ = false;
    try {
        queue_.clear_queue();
    } catch (const std::exception& e) {
        iconview_log.error("Could not stop thumbnailer: %s", std::string(e.what()));
    }
}

FilePtr FileBrowserIconView::file_at(std::size_t index) const {
    // Items keep only the name, so the file object is made afresh from the folder on each call.
    // Null means there is no such item or no folder, and callers have to check for it.
    if (index >= items_.size() || !folder_) return nullptr;
    return folder_->file(items_[index].basename);
}

// Asks for a new listing and returns before the rows change; they are replaced when the worker's
// answer is in. Only a missing folder is dealt with at once, by emptying the view.
// settings_changed says that images made so far no longer fit and must be made again even for
// unchanged files.
void FileBrowserIconView::refresh(bool settings_changed) {
    if (!folder_) return;
    try {
        // Read before the listing starts, not after: a file that comes while the worker is listing
        // can then still be told from this time by check_folder_changed().
        folder_mtime_ = folder_->mtime();
    } catch (const FileNotFoundError&) {
        folder_mtime_.reset();
    }
    if (!folder_->exists()) {
        teardown_folder();
        signal_rows_changed_.emit();
        // The flag is cleared as it is read, so one change on disk is told once, and a refresh
        // that came from zooming or the button tells nothing.
        if (std::exchange(change_due_, false)) signal_folder_changed_.emit();
        return;
    }
    queue_.clear_queue();
    poll_.disconnect();
    // After the folder came (back), or the refresh button: watched again.
    watch_folder();

    // Added to, not overwritten: when a plain refresh overtakes one for new settings, the listing
    // that does arrive must still know that the images are out of date. show_listing() clears it.
    settings_due_ = settings_due_ || settings_changed;
    listing_due_ = true;
    const std::uint64_t asked = ++*listing_asked_;
    if (!lister_) lister_ = std::make_unique<WorkerPool>(1);
    ++listings_out_;
    // The worker gets its own shared hold on the folder and the counter and does not touch the
    // view. The second function handles the answer and uses the view's members.
    lister_->submit_then(
        [folder = folder_, asked, newest = listing_asked_] { return list_for_iconview(*folder, asked, *newest); },
        nullptr, [this, asked](std::future<std::vector<FilePtr>> done) {
            --listings_out_;
            // A newer request or stop_folder() has raised the counter meanwhile. The flags and
            // rows then belong to that request and are left alone; only the count of listings
            // still out goes down for every answer.
            if (asked != listing_asked_->load()) return;
            listing_due_ = false;
            std::vector<FilePtr> files;
            try {
                files = done.get();
            } catch (const std::exception& e) {
                // Vanished meanwhile, or not readable: shown empty.
                iconview_log.error("Could not list %s: %s", folder_->path(), std::string(e.what()));
            }
            show_listing(files);
        });
}

// Builds the items anew from the listing and takes over what it can from the old ones by name:
// images, their times and the selection. Images that still need a thumbnail show the old image or
// the type icon until the poll brings the new one.
void FileBrowserIconView::show_listing(const std::vector<FilePtr>& files) {
    const bool settings_changed = std::exchange(settings_due_, false);
    // The previous images and times by name: unchanged files keep theirs.
    PreviousItems previous(std::move(items_));
    std::optional<std::string> selected_name;
    // Kept by name, as the number may stand for another file after the change. Copied out before
    // the loop below, which moves the old items' contents away.
    if (selected_ && *selected_ < previous.items.size()) selected_name = previous.items[*selected_].basename;
    items_.clear();
    items_by_name_.clear();
    selected_.reset();
    items_.reserve(files.size());

    const int type_size = std::min(icon_size_, MAX_ICON_SIZE);
    const Glib::RefPtr<Gdk::Pixbuf> fallback = render_file_icon(*this, type_size);
    // Each type's icon is looked up once per listing, however many files share it. Where the
    // desktop has none, the fallback is stored in its place, so the failed lookup is not repeated
    // either.
    std::unordered_map<std::string, Glib::RefPtr<Gdk::Pixbuf>> type_icons;
    auto type_icon = [&](const File& file) {
        const std::string& mimetype = file.mimetype();
        auto found = type_icons.find(mimetype);
        if (found == type_icons.end()) {
            Glib::RefPtr<Gdk::Pixbuf> icon = get_mime_icon(file, type_size);
            found = type_icons.emplace(mimetype, icon ? icon : fallback).first;
        }
        return found->second;
    };
    const bool thumbnails = use_thumbnails_ && icon_size_ >= MIN_THUMB_SIZE;

    // Starts at 1 so that an empty folder still gives the layout a usable width. Characters are
    // counted, not bytes: "é" counts as one.
    long longest = 1;
    for (const FilePtr& file : files) {
        Item item{file->basename(), {}, {}};
        const std::string& name = item.basename;
        longest = std::max(longest, static_cast<long>(g_utf8_strlen(name.c_str(), -1)));
        Item cached;
        if (Item* found = previous.take(name)) cached = std::move(*found);
        // Comes before the other cases and ignores the old image: after thumbnails for these files
        // are switched off, a picture made earlier must not stay.
        if (name.ends_with(".svg") && !thumbnail_svg_) {
            item.image = type_icon(*file);
        } else if (thumbnails && file->isimage()) {
            if (cached.image) {
                item.image = cached.image;
                item.mtime = cached.mtime;
            } else {
                item.image = type_icon(*file);
            }
            // Sends along the time of the image now shown, or no time after a change of settings,
            // since that image was made under the old ones even if the file is the same.
            queue_.queue_thumbnail_request(file, icon_size_, settings_changed ? std::nullopt : cached.mtime);
            // Where its thumbnail goes.
            items_by_name_.emplace(name, items_.size());
        } else if (!cached.image || settings_changed) {
            item.image = type_icon(*file);
        } else {
            item.image = cached.image;
            item.mtime = cached.mtime;
        }
        // items_.size() is the number this item gets in the next line, so both this and the entry
        // in items_by_name_ have to come before the push_back.
        if (selected_name && name == *selected_name) selected_ = items_.size();
        items_.push_back(std::move(item));
    }
    // Comes after items_ and selected_ are complete, because the grid built from here takes its
    // number of rows from the one and scrolls to the other.
    layout_items(static_cast<int>(longest));
    if (!queue_.queue_empty()) {
        queue_.start();
        schedule_poll();
    }
    signal_rows_changed_.emit();
    if (std::exchange(change_due_, false)) signal_folder_changed_.emit();
}

void FileBrowserIconView::schedule_poll() {
    if (!poll_.connected())
        poll_ = Glib::signal_idle().connect(sigc::mem_fun(*this, &FileBrowserIconView::poll_thumbnails),
                                            Glib::PRIORITY_DEFAULT_IDLE);
}

// Takes one result per call, so that drawing and input get their turn between thumbnails.
// Returning true asks for another call.
bool FileBrowserIconView::poll_thumbnails() {
    std::optional<ThumbnailResult> result = queue_.get_ready_thumbnail();
    if (result) {
        // Only files of the current listing that asked for a thumbnail are in the map; a result
        // for any other name is dropped.
        if (auto found = items_by_name_.find(result->file->basename()); found != items_by_name_.end()) {
            Item& item = items_[found->second];
            item.image = result->image;
            item.mtime = result->mtime;
            redraw_item(found->second);
        }
    }
    // Nothing ready yet: the worker's wake-up call brings the poll back,
    // so the loop does not spin while a thumbnail is made.
    if (queue_.queue_empty() || !result) {
        // schedule_poll() starts a new poll only while this connection is down, so it must be
        // given up here.
        poll_.disconnect();
        return false;
    }
    return true;
}

void FileBrowserIconView::layout_items(int longest_name) {
    // The item width set here goes into the number of columns, so it has to be known before
    // fit_grid() runs.
    IconViewItemLayout layout = iconview_item_layout(icon_size_, longest_name);
    horizontal_ = layout.horizontal;
    item_width_ = layout.item_width;
    int line_height = 0, unused = 0;
    create_pango_layout("Ag")->get_pixel_size(unused, line_height);
    // Names take one line, shortened in the middle when too long: the
    // tooltip has them whole.
    text_height_ = line_height + 2 * TEXT_YPAD;
    // No fitting number of columns is 0, so fit_grid() finds a difference and rebuilds the grid
    // even when the column count stays the same but the items or the icon size have changed.
    grid_columns_ = 0;
    fit_grid();
}

// Measures the grandparent, not the view, whose own width is influenced by the columns that are
// being worked out. Without a grandparent the width is 0, which gives one column.
int FileBrowserIconView::fitting_columns() const {
    const Gtk::Widget* parent = get_parent();
    const Gtk::Widget* grandparent = parent ? parent->get_parent() : nullptr;
    const int width = grandparent ? grandparent->get_allocated_width() : 0;
    return iconview_columns(width, item_width_, 0, ITEM_PADDING);
}

void FileBrowserIconView::fit_grid() {
    const int columns = fitting_columns();
    if (columns == grid_columns_) return;
    grid_columns_ = columns;
    build_grid();
}

void FileBrowserIconView::build_grid() {
    // Refilled while detached: the view takes the rows in once.
    unset_model();
    for (Gtk::TreeViewColumn* column : grid_view_columns_) remove_column(*column);
    grid_view_columns_.clear();
    // Cleared only after the columns are removed, since their cell data functions point to these
    // records.
    grid_cells_.clear();
    const int columns = std::max(1, grid_columns_);
    for (int c = 0; c < columns; ++c) {
        // The area decides how the two renderers are placed: side by side for small icons, the
        // name below the icon for large ones. It has to be given when the column is made, hence
        // the call into the C interface.
        GtkCellArea* area = gtk_cell_area_box_new();
        gtk_orientable_set_orientation(GTK_ORIENTABLE(area),
                                       horizontal_ ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL);
        auto* column = Gtk::manage(Glib::wrap(gtk_tree_view_column_new_with_area(area)));
        auto* pixbuf = Gtk::make_managed<Gtk::CellRendererPixbuf>();
        auto* text = Gtk::make_managed<Gtk::CellRendererText>();
        pixbuf->set_fixed_size(icon_size_, icon_size_);
        pixbuf->set_padding(ITEM_PADDING / 2, ITEM_PADDING / 2);
        // A requested width of 1 keeps long names from widening the column; the text is packed to
        // expand and is shortened to the room it really gets.
        text->set_fixed_size(1, text_height_);
        text->property_ypad() = TEXT_YPAD;
        text->property_ellipsize() = Pango::ELLIPSIZE_MIDDLE;
        text->property_xalign() = horizontal_ ? 0.0 : 0.5;
        text->property_yalign() = 0.5;
        column->pack_start(*pixbuf, false);
        column->pack_start(*text, true);
        gtk_tree_view_column_set_cell_data_func(
            column->gobj(), GTK_CELL_RENDERER(pixbuf->gobj()),
            [](GtkTreeViewColumn*, GtkCellRenderer*, GtkTreeModel*, GtkTreeIter* row, gpointer data) {
                auto* cells = static_cast<GridCells*>(data);
                cells->view->show_cell(cells->pixbuf, cells->text, grid_row_index(row), cells->column);
            },
            grid_cells_.emplace_back(std::make_unique<GridCells>(GridCells{this, pixbuf, text, c})).get(), nullptr);
        // Must come before append_column(): a tree view in fixed height mode takes only columns of
        // fixed sizing.
        column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
        // The same width per item that iconview_columns() reckons with, for example 76 + 12 = 88.
        column->set_fixed_width(item_width_ + 2 * ITEM_PADDING);
        // The columns share the width left over, as an icon grid spreads
        // its items.
        column->set_expand(true);
        append_column(*column);
        grid_view_columns_.push_back(column);
    }
    // Every grid row is as high as the first: the view measures no other.
    set_fixed_height_mode(false);
    // Switched off and on again because setting the value it already has does nothing, and the row
    // height of the last icon size would stay.
    set_fixed_height_mode(true);
    // Rounded up, so that a last row that is only partly filled is counted: 10 items in 4 columns
    // give 13 / 4 = 3 rows, and no items give none.
    const std::size_t rows = (items_.size() + columns - 1) / columns;
    GridRowsPtr grid(grid_rows_new(static_cast<int>(std::min<std::size_t>(rows, G_MAXINT))));
    // The view takes its own reference, so the one held by grid may go at the end of this method.
    gtk_tree_view_set_model(gobj(), GTK_TREE_MODEL(grid.get()));
    if (selected_) scroll_to_item(*selected_);
}

void FileBrowserIconView::show_cell(Gtk::CellRendererPixbuf* pixbuf, Gtk::CellRendererText* text, int row,
                                    int column) {
    // Row by row from the left: with 4 columns, row 2 and column 1 make item 9. If that is the
    // last of 10 items, columns 2 and 3 of the row have no item and are drawn empty.
    const std::size_t index =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(std::max(1, grid_columns_)) + column;
    const Item* item = index < items_.size() ? &items_[index] : nullptr;
    const bool selected = item && selected_ == index;
    // The selection is drawn by hand: the tree view's own works on whole rows, which here hold
    // several files, and is switched off. Fixed colours stand in when the theme does not name its
    // own.
    if (selected) {
        Gdk::RGBA background, foreground;
        auto style = get_style_context();
        if (!style->lookup_color("theme_selected_bg_color", background)) background.set("#4a90d9");
        if (!style->lookup_color("theme_selected_fg_color", foreground)) foreground.set("#ffffff");
        pixbuf->property_cell_background_rgba() = background;
        text->property_cell_background_rgba() = background;
        text->property_foreground_rgba() = foreground;
    }
    // Written for every cell, selected or not: the renderers are shared by all rows of the column
    // and would otherwise carry the highlight on to the cells drawn next.
    pixbuf->property_cell_background_set() = selected;
    text->property_cell_background_set() = selected;
    text->property_foreground_set() = selected;
    pixbuf->property_pixbuf() = item ? item->image : Glib::RefPtr<Gdk::Pixbuf>();
    text->property_text() = item ? item->basename : std::string();
}

// Takes coordinates of the bin window, the scrolled part of the tree view, not of the widget;
// callers with widget coordinates have to convert them first. Gives nothing for the empty cells
// after the last item.
std::optional<std::size_t> FileBrowserIconView::item_at(int x, int y) const {
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    int cell_x = 0, cell_y = 0;
    if (!get_path_at_pos(x, y, path, column, cell_x, cell_y) || !column || path.empty()) return std::nullopt;
    auto found = std::find(grid_view_columns_.begin(), grid_view_columns_.end(), column);
    if (found == grid_view_columns_.end()) return std::nullopt;
    const std::size_t index = static_cast<std::size_t>(path[0]) * std::max(1, grid_columns_) +
                              static_cast<std::size_t>(found - grid_view_columns_.begin());
    if (index >= items_.size()) return std::nullopt;
    return index;
}

// The reverse of item_at(), also in bin window coordinates: with 4 columns, item 9 is in row 2,
// column 1. An item that does not exist gives an empty rectangle.
Gdk::Rectangle FileBrowserIconView::item_area(std::size_t index) const {
    Gdk::Rectangle area;
    const int columns = std::max(1, grid_columns_);
    if (index >= items_.size() || grid_view_columns_.empty()) return area;
    Gtk::TreeModel::Path path;
    path.push_back(static_cast<int>(index / columns));
    get_background_area(path, *grid_view_columns_[index % columns], area);
    return area;
}

void FileBrowserIconView::redraw_item(std::size_t index) {
    if (!get_realized()) return;
    const Gdk::Rectangle area = item_area(index);
    if (area.get_width() <= 0 || area.get_height() <= 0) return;
    int x = 0, y = 0;
    // The area is in bin window coordinates, while queue_draw_area() expects those of the widget.
    // Items scrolled out of sight need no drawing: show_cell() reads their current state when they
    // come into view.
    convert_bin_window_to_widget_coords(area.get_x(), area.get_y(), x, y);
    if (y + area.get_height() < 0 || y > get_allocated_height()) return;
    queue_draw_area(x, y, area.get_width(), area.get_height());
}

void FileBrowserIconView::scroll_to_item(std::size_t index) {
    if (index >= items_.size() || !gtk_tree_view_get_model(gobj())) return;
    Gtk::TreeModel::Path path;
    path.push_back(static_cast<int>(index / std::max(1, grid_columns_)));
    scroll_to_row(path);
}

void FileBrowserIconView::select_item(std::optional<std::size_t> index) {
    // A number past the end clears the selection, so selected_ does not point outside items_.
    if (index && *index >= items_.size()) index.reset();
    const std::optional<std::size_t> before = std::exchange(selected_, index);
    // Drawing reads selected_, so the old item has to be redrawn to lose its highlight as well as
    // the new one to gain it.
    if (before) redraw_item(*before);
    if (index) {
        scroll_to_item(*index);
        redraw_item(*index);
    }
}

void FileBrowserIconView::on_size_allocate(Gtk::Allocation& allocation) {
    Gtk::TreeView::on_size_allocate(allocation);
    schedule_fit();
}

void FileBrowserIconView::schedule_fit() {
    // Not while the toolkit allocates: new columns ask for a new size.
    if (fitting_columns() == grid_columns_ || grid_fit_.connected()) return;
    grid_fit_ = Glib::signal_idle().connect([this] {
        fit_grid();
        return false;
    });
}

void FileBrowserIconView::follow_grandparent() {
    Gtk::Widget* parent = get_parent();
    Gtk::Widget* grandparent = parent ? parent->get_parent() : nullptr;
    if (grandparent == grandparent_) return;
    // The old grandparent's signal is let go before the pointer is replaced, so that only the
    // current one's size sets the number of columns.
    grandparent_size_.disconnect();
    grandparent_ = grandparent;
    if (grandparent_)
        grandparent_size_ = grandparent_->signal_size_allocate().connect([this](Gtk::Allocation&) { schedule_fit(); });
    schedule_fit();
}

void FileBrowserIconView::on_folder_changed() {
    // Reports come one per file: those that arrive together end in one
    // refresh, so copying many files in does not refresh the view as often.
    if (!folder_check_.connected())
        folder_check_ = Glib::signal_idle().connect([this] {
            check_folder_changed();
            return false;
        });
}

void FileBrowserIconView::check_folder_changed() {
    if (!folder_) return;
    if (watched_ancestor_) {
        // Something changed above the missing folder: a folder on its way
        // may have come, or the folder itself.
        if (!folder_->exists()) {
            // Still missing, but perhaps a folder nearer to it exists now: the watch moves down to
            // that one.
            watch_folder();
            return;
        }
        change_due_ = true;
        // Also moves the watch from the ancestor to the folder itself, through watch_folder().
        refresh();
        return;
    }
    bool changed = true;
    try {
        changed = folder_->mtime() != folder_mtime_;
    } catch (const std::exception&) {
        // Gone, or its time cannot be read: counts as a change.
    }
    if (!changed) return;
    // Told once the rows show the change.
    change_due_ = true;
    refresh();
}

void FileBrowserIconView::open_item(std::size_t index) {
    guarded("open file", [&] {
        if (FilePtr file = file_at(index)) open_file(this, *file);
    });
}

bool FileBrowserIconView::on_button_press_event(GdkEventButton* event) {
    Glib::RefPtr<Gdk::Window> bin = get_bin_window();
    // Positions count from the window the event came from, and item_at() understands only those of
    // the bin window.
    if (!bin || event->window != bin->gobj()) return Gtk::TreeView::on_button_press_event(event);
    const std::optional<std::size_t> index = item_at(static_cast<int>(event->x), static_cast<int>(event->y));
    if (event->type == GDK_BUTTON_PRESS && (event->button == 1 || event->button == 3)) {
        grab_focus();
        // A click on free space passes no item and so clears the selection. The press also comes
        // before a drag begins, so the drag carries the file under the pointer.
        select_item(index);
        if (event->button == 3 && index)
            gtk_menu_popup_at_pointer(context_menu(*index).gobj(), reinterpret_cast<GdkEvent*>(event));
        return true;
    }
    // The toolkit sends the ordinary presses first, so the item is already selected when the
    // double click arrives.
    if (event->type == GDK_2BUTTON_PRESS && event->button == 1) {
        if (index) open_item(*index);
        return true;
    }
    return Gtk::TreeView::on_button_press_event(event);
}

bool FileBrowserIconView::on_key_press_event(GdkEventKey* event) {
    if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return Gtk::TreeView::on_key_press_event(event);
    const long n = static_cast<long>(items_.size());
    const long columns = std::max(1, grid_columns_);
    // With nothing selected the position is -1, one before the first item, so that Right leads to
    // item 0.
    const long at = selected_ ? static_cast<long>(*selected_) : -1;
    long page = columns;
    Gtk::TreeModel::Path first, last;
    // A page is the distance between the first and last visible rows: with rows 2 to 7 in view and
    // 4 columns it is 4 * 5 = 20 items. Without a visible range it stays one row.
    if (get_visible_range(first, last) && !first.empty() && !last.empty())
        page = columns * std::max(1, last[0] - first[0]);
    long to = 0;
    switch (event->keyval) {
        case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter: case GDK_KEY_space: case GDK_KEY_KP_Space:
            if (selected_) open_item(*selected_);
            return true;
        case GDK_KEY_Left: case GDK_KEY_KP_Left: to = at - 1; break;
        case GDK_KEY_Right: case GDK_KEY_KP_Right: to = at + 1; break;
        case GDK_KEY_Up: case GDK_KEY_KP_Up: to = at - columns; break;
        case GDK_KEY_Down: case GDK_KEY_KP_Down: to = at < 0 ? 0 : at + columns; break;
        case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: to = at - page; break;
        case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: to = at + page; break;
        case GDK_KEY_Home: case GDK_KEY_KP_Home: to = 0; break;
        case GDK_KEY_End: case GDK_KEY_KP_End: to = n - 1; break;
        default: return Gtk::TreeView::on_key_press_event(event);
    }
    // Moves past either end stop at the first or last item. With 10 items in 4 columns, Up from
    // item 2 gives -2 and goes to 0, and Down from item 7 gives 11 and goes to 9.
    if (n > 0) select_item(static_cast<std::size_t>(std::clamp(to, 0L, n - 1)));
    return true;
}

bool FileBrowserIconView::on_popup_menu() {
    if (!selected_) return false;
    const Gdk::Rectangle area = item_area(*selected_);
    gtk_menu_popup_at_rect(context_menu(*selected_).gobj(), get_bin_window()->gobj(), area.gobj(),
                           GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    return true;
}

Gtk::Menu& FileBrowserIconView::context_menu(std::size_t index) {
    // Held in a member because the menu stays open after this method has returned; the next call
    // replaces it.
    menu_ = std::make_unique<Gtk::Menu>();
    FilePtr file = file_at(index);
    append_item(*menu_, tr("_Open"), [this, index] { open_item(index); });
    Gtk::MenuItem* open_with = append_item(*menu_, tr("Open With..."), {});
    if (file) open_with->set_submenu(*Gtk::make_managed<OpenWithMenu>(get_toplevel(), FilePath(*file)));
    append_item(*menu_, tr("_Rename..."), [this, file] {
        if (file) guarded("rename file", [&] { rename_file(this, *file); });
    });
    append_item(*menu_, tr("_Delete..."), [this, file] {
        if (file) guarded("delete file", [&] { delete_file(this, *file); });
    });
    // Attached, so that what its items open belongs to this view's window.
    menu_->attach_to_widget(*this);
    menu_->show_all();
    return *menu_;
}

std::pair<std::string, Glib::RefPtr<Gdk::Pixbuf>> FileBrowserIconView::tooltip_for(const File& file) {
    double mtime = 0;
    // Stays in place if the file is gone before its size is read; likewise a time of 0 is shown as
    // unknown.
    std::string size = "?";
    try {
        mtime = file.mtime();
        size = format_file_size(file.size());
    } catch (const FileNotFoundError&) {
        // Gone meanwhile: the tooltip says what it can.
    }
    const std::string date =
        static_cast<gint64>(mtime) == 0
            ? tr("Unknown")
            : Glib::DateTime::create_now_local(static_cast<gint64>(mtime)).format("%c").raw();

    Glib::RefPtr<Gdk::Pixbuf> image;
    try {
        // Tries a thumbnail for any file. Having none is normal for many types and so logged only
        // for debugging; the icon of the type and then the generic one take its place.
        image = ThumbnailManager().get_thumbnail(file, TOOLTIP_IMAGE_SIZE).image;
    } catch (const std::exception& e) {
        iconview_log.debug("No tooltip thumbnail for %s: %s", file.path(), std::string(e.what()));
    }
    if (!image) image = get_mime_icon(file, TOOLTIP_ICON_SIZE);
    if (!image) image = render_file_icon(*this, TOOLTIP_ICON_SIZE);

    std::string type = file.mimetype();
    if (auto description = get_mime_description(type)) type = *description + format(" (%s)", type);

    // The tooltip is set as markup, so the name and the other values are escaped; a file called
    // "a<b" would otherwise break it.
    std::string markup = format("%s\n\n<b>%s:</b> %s\n<b>%s:</b> %s\n<b>%s:</b>\n%s", encode_markup_text(file.basename()),
                                tr("Type"), encode_markup_text(type), tr("Size"), encode_markup_text(size),
                                tr("Modified"), encode_markup_text(date));
    return {markup, image};
}

bool FileBrowserIconView::on_query_tooltip(int x, int y, bool keyboard_tooltip, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
    // A tooltip asked for by keyboard belongs to the selected item, whatever the pointer position
    // passed in.
    std::optional<std::size_t> index = selected_;
    if (!keyboard_tooltip) {
        int bx = 0, by = 0;
        convert_widget_to_bin_window_coords(x, y, bx, by);
        index = item_at(bx, by);
    }
    FilePtr file = index ? file_at(*index) : nullptr;
    if (!file) return false;
    auto [markup, image] = tooltip_for(*file);
    tooltip->set_markup(markup);
    tooltip->set_icon(image);
    // Shown again when the pointer leaves the item, not only the view.
    Gdk::Rectangle area = item_area(*index);
    int wx = 0, wy = 0;
    convert_bin_window_to_widget_coords(area.get_x(), area.get_y(), wx, wy);
    tooltip->set_tip_area(Gdk::Rectangle(wx, wy, area.get_width(), area.get_height()));
    return true;
}

std::vector<std::string> FileBrowserIconView::selected_uris() const {
    std::vector<std::string> uris;
    if (selected_)
        if (FilePtr file = file_at(*selected_)) uris.push_back(file->uri());
    return uris;
}

void FileBrowserIconView::on_drag_data_get(const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint,
                                           guint) {
    const std::string packed = pack_urilist(selected_uris());
    data.set(data.get_target(), 8, reinterpret_cast<const guint8*>(packed.data()), static_cast<int>(packed.size()));
}

// Takes the files in one by one and stops at the first failure. What was moved or copied before
// stays so, which is why the view is refreshed on that way out too before the error goes on to
// guarded(). Entries that are not local files are passed over.
void FileBrowserIconView::receive_uris(const std::vector<std::string>& uris, bool move) {
    if (!folder_) return;
    try {
        for (const std::string& uri : uris) {
            if (!uri.starts_with("file://")) continue;
            LocalFile source{FilePath(uri)};
            // The view's own files dropped back on it stay as they are.
            if (auto parent = source.parent(); parent && parent->path() == folder_->path()) continue;
            FilePtr target = folder_->new_file(source.basename());
            if (move)
                move_in(source, *target);
            else
                source.copyto(*target);
        }
    } catch (...) {
        refresh();
        throw;
    }
    refresh();
}

void FileBrowserIconView::on_drag_data_received(const Glib::RefPtr<Gdk::DragContext>& context, int, int,
                                                const Gtk::SelectionData& data, guint, guint time) {
    drop_uris(unpack_urilist(data.get_data_as_string()), context->get_selected_action());
    // The delete flag is false because receive_uris() carries out a move itself and leaves no file
    // for the source to remove.
    context->drag_finish(true, false, time);
}

// Left empty on purpose for the same reason: the rows are no data of their own, and the view
// changes when the folder is listed again.
void FileBrowserIconView::on_drag_data_delete(const Glib::RefPtr<Gdk::DragContext>&) {}

void FileBrowserIconView::drop_uris(const std::vector<std::string>& uris, Gdk::DragAction action) {
    if (action == Gdk::ACTION_ASK)
        gtk_popup_at_pointer(drop_menu(uris));
    else
        guarded("drop", [&] { receive_uris(uris, action == Gdk::ACTION_MOVE); });
}

Gtk::Menu& FileBrowserIconView::drop_menu(const std::vector<std::string>& uris) {
    drop_menu_ = std::make_unique<Gtk::Menu>();
    // The list is copied into each action, since the choice is made after the drop has ended and
    // its data is gone.
    append_item(*drop_menu_, tr("_Move Here"), [this, uris] { guarded("drop", [&] { receive_uris(uris, true); }); });
    append_item(*drop_menu_, tr("_Copy Here"), [this, uris] { guarded("drop", [&] { receive_uris(uris, false); }); });
    drop_menu_->append(*Gtk::make_managed<Gtk::SeparatorMenuItem>());
    append_item(*drop_menu_, tr("Cancel"), {});
    drop_menu_->attach_to_widget(*this);
    drop_menu_->show_all();
    return *drop_menu_;
}

}  // namespace quenzo::gui
