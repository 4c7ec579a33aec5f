// Stock icons are deprecated toolkit API, kept because pages and actions
// name their images by stock name; every use of it stays in this file.

#include "gui/icons.h"

#include <gdkmm/pixbuf.h>
#include <gtkmm/iconfactory.h>
#include <gtkmm/iconset.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/widgetpath.h>
#include <gtkmm/window.h>

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "base/errors_report.h"
#include "base/log.h"
#include "config/basedirs.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quenzo::gui {

namespace {

// Renders of stock icons by name and size (render_stock_icon).
std::map<std::pair<std::string, int>, Glib::RefPtr<Gdk::Pixbuf>>& rendered_stock_icons() {
    static std::map<std::pair<std::string, int>, Glib::RefPtr<Gdk::Pixbuf>> rendered;
    return rendered;
}

const Logger icons_log("quenzo.gui");

bool file_exists(const std::string& path) { return LocalFile(path).exists(); }

}  // namespace

void init_gui_toolkit() {
    static std::once_flag once;
    std::call_once(once, [] {
        set_icon_search_path();
        load_quenzo_stock_icons();
    });
}

void set_icon_search_path() {
    auto theme = Gtk::IconTheme::get_default();
    for (const auto& folder : data_dirs("icons")) theme->append_search_path(folder->path());
}

void load_quenzo_stock_icons() {
    rendered_stock_icons().clear();
    auto factory = Gtk::IconFactory::create();
    factory->add_default();
    auto theme = Gtk::IconTheme::get_default();
    std::set<std::string> registered;
    for (const auto& folder : data_dirs("pixmaps")) {
        for (const auto& name : folder->list_names()) {
            if (!name.ends_with(".png")) continue;
            std::string stock = "quenzo-" + name.substr(0, name.size() - 4);
            if (!registered.insert(stock).second) continue;
            try {
                // Looked up rather than asked with has_icon(), which misses
                // icons lying loose in a search-path folder.
                Glib::RefPtr<Gdk::Pixbuf> pixbuf;
                if (auto info = theme->lookup_icon(stock, 24, Gtk::IconLookupFlags(0)))
                    pixbuf = info.load_icon();
                else
                    pixbuf = Gdk::Pixbuf::create_from_file(folder->file(name)->path());
                factory->add(Gtk::StockID(stock), Gtk::IconSet::create(pixbuf));
            } catch (...) {
                exception_handler("Got exception while loading application icons");
            }
        }
    }
}

void gtk_window_set_default_icon() {
    std::vector<Glib::RefPtr<Gdk::Pixbuf>> icons;
    auto load = [&icons](const std::string& path) {
        if (!file_exists(path)) return;
        try {
            icons.push_back(Gdk::Pixbuf::create_from_file(path));
        } catch (const Glib::Error& e) {
            icons_log.warning("Could not load icon %s: %s", path, std::string(e.what()));
        }
    };
    auto dirs = basedirs();
    if (dirs->QUENZO_DATA_DIR) {
        // Running from the source tree: the sized icons beside the data folder.
        if (auto parent = dirs->QUENZO_DATA_DIR->FilePath::parent()) {
            for (const char* name : {"quenzo16.png", "quenzo32.png", "quenzo48.png"})
                load(parent->path() + "/icons/" + name);
        }
    } else {
        std::vector<LocalFolderPtr> bases{dirs->XDG_DATA_HOME};
        bases.insert(bases.end(), dirs->XDG_DATA_DIRS.begin(), dirs->XDG_DATA_DIRS.end());
        for (const auto& base : bases) {
            for (const char* size : {"16x16", "32x32", "48x48"})
                load(base->path() + "/icons/hicolor/" + size + "/apps/" + APPLICATION_ID + ".png");
            if (!icons.empty()) break;
        }
    }
    if (icons.empty()) {
        auto file = data_file("quenzo.png");
        if (!file) throw Error("Could not find the application icon \"quenzo.png\"");
        auto pixbuf = Gdk::Pixbuf::create_from_file(file->path());
        icons.push_back(pixbuf);
        auto factory = Gtk::IconFactory::create();
        factory->add_default();
        factory->add(Gtk::StockID("quenzo"), Gtk::IconSet::create(pixbuf));
    }
    if (icons.size() < 3) icons_log.warning("Could not find all icon sizes for the application icon");
    Gtk::Window::set_default_icon_list(icons);
}

Glib::RefPtr<Gdk::Pixbuf> render_stock_icon(const std::string& stock, Gtk::IconSize size) {
    // A page of 5,000 checkboxes asks for the same two pictures 5,000
    // times; rendering each anew (style context, icon lookup, scaling) was
    // most of the time its list took to load. Stock icons do not change
    // until they are registered again, so their renders are kept; every caller still gets
    // a picture of its own.
    auto& rendered = rendered_stock_icons();
    const auto key = std::make_pair(stock, static_cast<int>(size));
    if (auto it = rendered.find(key); it != rendered.end()) return it->second->copy();
    auto set = Gtk::IconSet::lookup_default(Gtk::StockID(stock));
    if (!set) return {};
    // Rendering needs a style context; one for a plain window will do.
    auto context = Gtk::StyleContext::create();
    Gtk::WidgetPath path;
    path.path_append_type(GTK_TYPE_WINDOW);
    context->set_path(path);
    auto pixbuf = set->render_icon_pixbuf(context, size);
    if (!pixbuf) return pixbuf;
    rendered[key] = pixbuf->copy();
    return pixbuf->copy();
}

}  // namespace quenzo::gui

G_GNUC_END_IGNORE_DEPRECATIONS
