#include "plugins/attachmentbrowser/gui/iconview.h"

#include <glibmm/datetime.h>
#include <giomm/file.h>
#include <glibmm/main.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>

#include <algorithm>
#include <map>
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
        exception_handler(format("Exception during %s", what));
    }
}

// A menu item with a mnemonic label that runs `action` (none: inert).
Gtk::MenuItem* append_item(Gtk::Menu& menu, const std::string& label, std::function<void()> action) {
    auto* item = Gtk::make_managed<Gtk::MenuItem>(label, true);
    if (action) item->signal_activate().connect(std::move(action));
    menu.append(*item);
    return item;
}

// Drops the monitor once its signal emission is over: teardown may run
// from inside the monitor's own "changed" handler.
void release_later(std::unique_ptr<FSObjectMonitor> monitor) {
    if (!monitor) return;
    std::shared_ptr<FSObjectMonitor> held(std::move(monitor));
    Glib::signal_idle().connect_once([held] {});
}

// Moves a dropped file in. The folder it came from is the user's, not the
// notebook's: it stays even when the move leaves it empty (the notebook's
// own move tidies emptied folders away). An existing target is never
// overwritten.
void move_in(const LocalFile& source, const File& target) {
    if (!source.exists()) throw FileNotFoundError(source);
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
        if (newest.load() != asked) return {};
        file->mimetype();
    }
    return files;
}

// The toolkit's icon view makes a cell-area context per grid row, and the
// box area keeps its contexts in a list it searches to take a dead one
// out. The view lets a layout's contexts go oldest first, each then at the
// far end of that list, so laying out again and closing grew with the
// square of the rows. The area below holds each dropped context a moment
// longer and lets them go newest first, each then at the list's head:
// before the next layout makes new ones, or in the next idle call.
struct DroppedRowContexts {
    std::vector<GObject*> contexts;
    guint idle = 0;
};

GQuark dropped_row_contexts_quark() {
    static const GQuark quark = g_quark_from_static_string("quenzo-iconview-dropped-row-contexts");
    return quark;
}

DroppedRowContexts& dropped_row_contexts(GtkCellArea* area) {
    return *static_cast<DroppedRowContexts*>(g_object_get_qdata(G_OBJECT(area), dropped_row_contexts_quark()));
}

void on_row_context_toggled(gpointer area, GObject* context, gboolean is_last_ref);

void release_row_contexts(GtkCellArea* area) {
    std::vector<GObject*> contexts = std::exchange(dropped_row_contexts(area).contexts, {});
    for (auto it = contexts.rbegin(); it != contexts.rend(); ++it)
        g_object_remove_toggle_ref(*it, on_row_context_toggled, area);
}

gboolean release_row_contexts_idle(gpointer area) {
    dropped_row_contexts(GTK_CELL_AREA(area)).idle = 0;
    release_row_contexts(GTK_CELL_AREA(area));
    return G_SOURCE_REMOVE;
}

void on_row_context_toggled(gpointer area, GObject* context, gboolean is_last_ref) {
    if (!is_last_ref) return;
    DroppedRowContexts& dropped = dropped_row_contexts(GTK_CELL_AREA(area));
    dropped.contexts.push_back(context);
    if (!dropped.idle)
        dropped.idle = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, release_row_contexts_idle, g_object_ref(area),
                                       g_object_unref);
}

GtkCellAreaContext* (*box_copy_context)(GtkCellArea*, GtkCellAreaContext*) = nullptr;

GtkCellAreaContext* row_area_copy_context(GtkCellArea* area, GtkCellAreaContext* context) {
    release_row_contexts(area);
    GtkCellAreaContext* copy = box_copy_context(area, context);
    g_object_add_toggle_ref(G_OBJECT(copy), on_row_context_toggled, area);
    return copy;
}

struct RowArea {
    GtkCellAreaBox parent;
};
struct RowAreaClass {
    GtkCellAreaBoxClass parent_class;
};

GType row_area_type() {
    static const GType type = g_type_register_static_simple(
        GTK_TYPE_CELL_AREA_BOX, "QuenzoIconViewRowArea", sizeof(RowAreaClass),
        [](gpointer klass, gpointer) {
            GtkCellAreaClass* area_class = GTK_CELL_AREA_CLASS(klass);
            box_copy_context = area_class->copy_context;
            area_class->copy_context = row_area_copy_context;
        },
        sizeof(RowArea),
        [](GTypeInstance* instance, gpointer) {
            g_object_set_qdata_full(G_OBJECT(instance), dropped_row_contexts_quark(), new DroppedRowContexts,
                                    [](gpointer data) { delete static_cast<DroppedRowContexts*>(data); });
        },
        GTypeFlags(0));
    return type;
}

Glib::RefPtr<Gtk::CellArea> make_row_area() {
    return Glib::wrap(GTK_CELL_AREA(g_object_ref_sink(g_object_new(row_area_type(), nullptr))), false);
}

}  // namespace

IconViewItemLayout iconview_item_layout(int icon_size, int longest_name) {
    const int text_width = 11 * longest_name;
    if (icon_size < MIN_THUMB_SIZE) {
        // Beside small icons a long name may take two lines.
        int width = icon_size > 16 && longest_name > 15 ? icon_size + (text_width + 1) / 2 : icon_size + text_width;
        return {true, width};
    }
    return {false, icon_size + 12};
}

int iconview_columns(int width, int item_width, int column_spacing, int item_padding) {
    const int per_item = item_width + column_spacing + 2 * item_padding;
    if (per_item <= 0) return 1;
    return std::max(1, static_cast<int>(0.75 * width / per_item));
}

const FileBrowserIconView::Columns& FileBrowserIconView::columns() {
    static const Columns columns;
    return columns;
}

FileBrowserIconView::FileBrowserIconView(NavigationModel& opener, int icon_size, bool use_thumbnails,
                                         bool thumbnail_svg)
    : Gtk::IconView(make_row_area()),
      opener_(opener),
      use_thumbnails_(use_thumbnails),
      thumbnail_svg_(thumbnail_svg),
      icon_size_(icon_size),
      model_(Gtk::ListStore::create(columns())),
      pixbuf_cell_(Gtk::make_managed<Gtk::CellRendererPixbuf>()),
      text_cell_(Gtk::make_managed<Gtk::CellRendererText>()) {
    set_model(model_);
    // Column 0 is the label, column 1 the image, drawn by cells of our own
    // so that their sizes can be fixed.
    pack_start(*pixbuf_cell_, false);
    add_attribute(pixbuf_cell_->property_pixbuf(), columns().pixbuf);
    pack_start(*text_cell_, false);
    add_attribute(text_cell_->property_text(), columns().basename);
    text_cell_->property_wrap_mode() = Pango::WRAP_WORD_CHAR;
    set_row_spacing(0);
    set_column_spacing(0);
    set_selection_mode(Gtk::SELECTION_MULTIPLE);
    queue_.set_progress_callback([this] { thumbnail_ready_.emit(); });
    thumbnail_ready_.connect([this] {
        if (!queue_.queue_empty()) schedule_poll();
    });
    set_icon_size(icon_size);

    enable_model_drag_source(uri_targets(), Gdk::BUTTON1_MASK,
                             Gdk::ACTION_LINK | Gdk::ACTION_COPY | Gdk::ACTION_MOVE);
    enable_model_drag_dest(uri_targets(), Gdk::ACTION_COPY | Gdk::ACTION_MOVE);
    set_has_tooltip(true);
    signal_query_tooltip().connect(sigc::mem_fun(*this, &FileBrowserIconView::on_query_tooltip));
    signal_parent_changed().connect([this](Gtk::Widget*) { follow_grandparent(); });
    signal_hierarchy_changed().connect([this](Gtk::Widget*) { follow_grandparent(); });
}

FileBrowserIconView::~FileBrowserIconView() {
    // The worker must end before the dispatcher it wakes goes.
    teardown_folder();
    text_fit_.disconnect();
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

void FileBrowserIconView::set_folder(FolderPtr folder) {
    teardown_folder();
    // A change of the folder before is no change of this one.
    change_due_ = false;
    folder_ = std::move(folder);
    refresh();
    // Started even for a missing folder, so that its creation is noticed.
    watch_folder();
}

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
    if (monitor_ && ancestor == watched_ancestor_) return;
    if (monitor_) {
        monitor_connection_.disconnect();
        release_later(std::move(monitor_));
    }
    monitor_ = std::make_unique<FSObjectMonitor>(*target);
    watched_ancestor_ = ancestor;
    monitor_connection_ = monitor_->connect("changed", [this] { on_folder_changed(); });
}

void FileBrowserIconView::teardown_folder() {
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
    clear_rows();
}

void FileBrowserIconView::clear_rows() {
    rows_by_name_.clear();
    if (model_->children().empty()) return;
    unset_model();
    model_->clear();
    set_model(model_);
}

FilePtr FileBrowserIconView::file_at(const Gtk::TreeModel::Path& path) const {
    auto iter = model_->get_iter(path);
    if (!iter || !folder_) return nullptr;
    return folder_->file(Glib::ustring((*iter)[columns().basename]).raw());
}

void FileBrowserIconView::refresh(bool settings_changed) {
    if (!folder_) return;
    try {
        folder_mtime_ = folder_->mtime();
    } catch (const FileNotFoundError&) {
        folder_mtime_.reset();
    }
    if (!folder_->exists()) {
        teardown_folder();
        signal_rows_changed_.emit();
        if (std::exchange(change_due_, false)) signal_folder_changed_.emit();
        return;
    }
    queue_.clear_queue();
    poll_.disconnect();
    // After the folder came (back), or the refresh button: watched again.
    watch_folder();

    settings_due_ = settings_due_ || settings_changed;
    listing_due_ = true;
    const std::uint64_t asked = ++*listing_asked_;
    if (!lister_) lister_ = std::make_unique<WorkerPool>(1);
    lister_->submit_then(
        [folder = folder_, asked, newest = listing_asked_] { return list_for_iconview(*folder, asked, *newest); },
        nullptr, [this, asked](std::future<std::vector<FilePtr>> done) {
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

void FileBrowserIconView::show_listing(const std::vector<FilePtr>& files) {
    const bool settings_changed = std::exchange(settings_due_, false);
    struct Cached {
        Glib::RefPtr<Gdk::Pixbuf> image;
        std::optional<double> mtime;
    };
    std::map<std::string, Cached> cache;
    for (const auto& row : model_->children())
        cache[Glib::ustring(row[columns().basename]).raw()] = {row[columns().pixbuf], row[columns().mtime]};
    rows_by_name_.clear();
    // Filled while detached: the view lays the items out once.
    unset_model();
    model_->clear();

    const int type_size = std::min(icon_size_, MAX_ICON_SIZE);
    const Glib::RefPtr<Gdk::Pixbuf> fallback = render_file_icon(*this, type_size);
    std::map<std::string, Glib::RefPtr<Gdk::Pixbuf>> type_icons;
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

    long longest = 1;
    for (const FilePtr& file : files) {
        const std::string name = file->basename();
        longest = std::max(longest, static_cast<long>(g_utf8_strlen(name.c_str(), -1)));
        Cached cached;
        if (auto found = cache.find(name); found != cache.end()) cached = found->second;
        Glib::RefPtr<Gdk::Pixbuf> image;
        std::optional<double> mtime;
        if (name.ends_with(".svg") && !thumbnail_svg_) {
            image = type_icon(*file);
        } else if (thumbnails && file->isimage()) {
            if (cached.image) {
                image = cached.image;
                mtime = cached.mtime;
            } else {
                image = type_icon(*file);
            }
            queue_.queue_thumbnail_request(file, icon_size_, settings_changed ? std::nullopt : cached.mtime);
        } else if (!cached.image || settings_changed) {
            image = type_icon(*file);
        } else {
            image = cached.image;
            mtime = cached.mtime;
        }
        auto iter = model_->append();
        auto row = *iter;
        row[columns().basename] = name;
        row[columns().pixbuf] = image;
        row[columns().mtime] = mtime;
        rows_by_name_.emplace(name, iter);
    }
    set_model(model_);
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

bool FileBrowserIconView::poll_thumbnails() {
    std::optional<ThumbnailResult> result = queue_.get_ready_thumbnail();
    if (result) {
        if (auto found = rows_by_name_.find(result->file->basename()); found != rows_by_name_.end()) {
            // The toolkit measures every item again for any changed row;
            // the cells have fixed sizes, so a new image changes no size
            // and the view is only told to draw again.
            const auto match = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_DATA);
            g_signal_handlers_block_matched(model_->gobj(), match, 0, 0, nullptr, nullptr, gobj());
            auto row = *found->second;
            row[columns().pixbuf] = result->image;
            row[columns().mtime] = std::optional<double>(result->mtime);
            g_signal_handlers_unblock_matched(model_->gobj(), match, 0, 0, nullptr, nullptr, gobj());
            queue_draw();
        }
    }
    // Nothing ready yet: the worker's wake-up call brings the poll back,
    // so the loop does not spin while a thumbnail is made.
    if (queue_.queue_empty() || !result) {
        poll_.disconnect();
        return false;
    }
    return true;
}

void FileBrowserIconView::layout_items(int longest_name) {
    IconViewItemLayout layout = iconview_item_layout(icon_size_, longest_name);
    set_item_orientation(layout.horizontal ? Gtk::ORIENTATION_HORIZONTAL : Gtk::ORIENTATION_VERTICAL);
    set_item_width(layout.item_width);
    int line_height = 0, unused = 0;
    create_pango_layout("Ag")->get_pixel_size(unused, line_height);
    const int ypad = text_cell_->property_ypad();
    pixbuf_cell_->set_fixed_size(icon_size_, icon_size_);
    horizontal_ = layout.horizontal;
    if (horizontal_) {
        // Beside a small icon a long name takes two lines, as the width
        // was made for.
        const int lines = icon_size_ > 16 && longest_name > 15 ? 2 : 1;
        min_text_width_ = std::max(1, layout.item_width - icon_size_);
        text_height_ = std::max(icon_size_, lines * line_height + 2 * ypad);
        text_cell_->property_xalign() = 0.0;
        text_cell_->property_yalign() = 0.5;
        text_cell_->property_alignment() = Pango::ALIGN_LEFT;
    } else {
        min_text_width_ = layout.item_width;
        text_height_ = 2 * line_height + 2 * ypad;
        text_cell_->property_xalign() = 0.5;
        text_cell_->property_yalign() = 0.0;
        text_cell_->property_alignment() = Pango::ALIGN_CENTER;
    }
    text_width_ = 0;
    fit_text_cell();
    update_columns();
}

int FileBrowserIconView::fitting_text_width() {
    // The toolkit shares the view's width out among the columns; names
    // wrap at the width their item gets, never below the item width.
    const int columns = std::max(1, get_columns());
    const int item = (get_allocated_width() - 2 * gtk_icon_view_get_margin(gobj()) -
                      (columns - 1) * get_column_spacing()) / columns - 2 * get_item_padding();
    const int text = horizontal_ ? item - icon_size_ - gtk_icon_view_get_spacing(gobj()) : item;
    return std::max(min_text_width_, text);
}

bool FileBrowserIconView::fit_text_cell() {
    const int width = fitting_text_width();
    if (width == text_width_) return false;
    text_width_ = width;
    text_cell_->property_wrap_width() = width;
    text_cell_->set_fixed_size(width, text_height_);
    return true;
}

void FileBrowserIconView::on_size_allocate(Gtk::Allocation& allocation) {
    Gtk::IconView::on_size_allocate(allocation);
    if (fitting_text_width() == text_width_ || text_fit_.connected()) return;
    text_fit_ = Glib::signal_idle().connect([this] {
        if (fit_text_cell()) {
            // The view keeps the items' sizes until a setting of its own
            // changes: a step of the item width there and back lays them
            // out again, once.
            const int width = get_item_width_pixels();
            set_item_width(width + 1);
            set_item_width(width);
        }
        return false;
    });
}

int FileBrowserIconView::get_item_width_pixels() {
    return gtk_icon_view_get_item_width(gobj());
}

void FileBrowserIconView::update_columns() {
    Gtk::Widget* parent = get_parent();
    Gtk::Widget* grandparent = parent ? parent->get_parent() : nullptr;
    const int width = grandparent ? grandparent->get_allocated_width() : 0;
    set_columns(iconview_columns(width, get_item_width_pixels(), get_column_spacing(), get_item_padding()));
}

void FileBrowserIconView::follow_grandparent() {
    Gtk::Widget* parent = get_parent();
    Gtk::Widget* grandparent = parent ? parent->get_parent() : nullptr;
    if (grandparent == grandparent_) return;
    grandparent_size_.disconnect();
    grandparent_ = grandparent;
    if (grandparent_)
        grandparent_size_ = grandparent_->signal_size_allocate().connect([this](Gtk::Allocation&) { update_columns(); });
    update_columns();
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
            watch_folder();
            return;
        }
        change_due_ = true;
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

void FileBrowserIconView::on_item_activated(const Gtk::TreeModel::Path& path) { open_file_at(path); }

void FileBrowserIconView::open_file_at(const Gtk::TreeModel::Path& path) {
    guarded("open file", [&] {
        if (FilePtr file = file_at(path)) open_file(this, *file);
    });
}

bool FileBrowserIconView::on_button_press_event(GdkEventButton* event) {
    if (event->type == GDK_BUTTON_PRESS && event->button == 3) {
        Gtk::TreeModel::Path path = get_path_at_pos(static_cast<int>(event->x), static_cast<int>(event->y));
        if (!path.empty()) {
            grab_focus();
            gtk_popup_at_pointer(context_menu(path), reinterpret_cast<GdkEvent*>(event));
            return true;
        }
    }
    return Gtk::IconView::on_button_press_event(event);
}

Gtk::Menu& FileBrowserIconView::context_menu(const Gtk::TreeModel::Path& path) {
    menu_ = std::make_unique<Gtk::Menu>();
    FilePtr file = file_at(path);
    append_item(*menu_, tr("_Open"), [this, path] { open_file_at(path); });
    Gtk::MenuItem* open_with = append_item(*menu_, tr("Open With..."), {});
    if (file) open_with->set_submenu(*Gtk::make_managed<OpenWithMenu>(get_toplevel(), FilePath(*file)));
    append_item(*menu_, tr("_Rename..."), [this, file] {
        if (file) guarded("rename file", [&] { rename_file(this, *file); });
    });
    append_item(*menu_, tr("_Delete..."), [this, file] {
        if (file) guarded("delete file", [&] { delete_file(this, *file); });
    });
    menu_->show_all();
    return *menu_;
}

std::pair<std::string, Glib::RefPtr<Gdk::Pixbuf>> FileBrowserIconView::tooltip_for(const File& file) {
    double mtime = 0;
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
        image = ThumbnailManager().get_thumbnail(file, TOOLTIP_IMAGE_SIZE).image;
    } catch (const std::exception& e) {
        iconview_log.debug("No tooltip thumbnail for %s: %s", file.path(), std::string(e.what()));
    }
    if (!image) image = get_mime_icon(file, TOOLTIP_ICON_SIZE);
    if (!image) image = render_file_icon(*this, TOOLTIP_ICON_SIZE);

    std::string type = file.mimetype();
    if (auto description = get_mime_description(type)) type = *description + format(" (%s)", type);

    std::string markup = format("%s\n\n<b>%s:</b> %s\n<b>%s:</b> %s\n<b>%s:</b>\n%s", encode_markup_text(file.basename()),
                                tr("Type"), encode_markup_text(type), tr("Size"), encode_markup_text(size),
                                tr("Modified"), encode_markup_text(date));
    return {markup, image};
}

bool FileBrowserIconView::on_query_tooltip(int x, int y, bool keyboard_tooltip, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
    Gtk::TreeModel::Path path;
    if (!get_tooltip_context_path(x, y, keyboard_tooltip, path)) return false;
    FilePtr file = file_at(path);
    if (!file) return false;
    auto [markup, image] = tooltip_for(*file);
    tooltip->set_markup(markup);
    tooltip->set_icon(image);
    set_tooltip_item(tooltip, path);
    return true;
}

std::vector<std::string> FileBrowserIconView::selected_uris() const {
    std::vector<std::string> uris;
    for (const Gtk::TreeModel::Path& path : const_cast<FileBrowserIconView*>(this)->get_selected_items())
        if (FilePtr file = file_at(path)) uris.push_back(file->uri());
    return uris;
}

void FileBrowserIconView::on_drag_data_get(const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint,
                                           guint) {
    const std::string packed = pack_urilist(selected_uris());
    data.set(data.get_target(), 8, reinterpret_cast<const guint8*>(packed.data()), static_cast<int>(packed.size()));
}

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
    context->drag_finish(true, false, time);
}

void FileBrowserIconView::on_drag_data_delete(const Glib::RefPtr<Gdk::DragContext>&) {}

void FileBrowserIconView::drop_uris(const std::vector<std::string>& uris, Gdk::DragAction action) {
    if (action == Gdk::ACTION_ASK)
        gtk_popup_at_pointer(drop_menu(uris));
    else
        guarded("drop", [&] { receive_uris(uris, action == Gdk::ACTION_MOVE); });
}

Gtk::Menu& FileBrowserIconView::drop_menu(const std::vector<std::string>& uris) {
    drop_menu_ = std::make_unique<Gtk::Menu>();
    append_item(*drop_menu_, tr("_Move Here"), [this, uris] { guarded("drop", [&] { receive_uris(uris, true); }); });
    append_item(*drop_menu_, tr("_Copy Here"), [this, uris] { guarded("drop", [&] { receive_uris(uris, false); }); });
    drop_menu_->append(*Gtk::make_managed<Gtk::SeparatorMenuItem>());
    append_item(*drop_menu_, tr("Cancel"), {});
    drop_menu_->show_all();
    return *drop_menu_;
}

}  // namespace quenzo::gui
