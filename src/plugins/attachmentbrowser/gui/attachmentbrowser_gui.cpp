/*
 * Shows the attachments folder of the current page as icons in a side-pane tab. The extension owns
 * the widget and gives it a new folder when the page changes; the widget passes the folder to its
 * icon view, and update_status then shows either the icons or a placeholder. The zoom buttons go
 * through set_icon_size, which keeps the icon view, the buttons and the remembered size in step.
 * Preference changes arrive through a signal and are applied to the icon view while it is in use.
 */
#include "plugins/attachmentbrowser/gui/attachmentbrowser_gui.h"

#include <algorithm>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/strings.h"
#include "gui/open.h"
#include "gui/pageview/pageview.h"
#include "notebook/notebook.h"
#include "plugins/attachmentbrowser/attachmentbrowser.h"

namespace quenzo {

namespace {

bool preference_flag(const ConfigDict& preferences, const std::string& key, bool fallback) {
    return preferences.get(key, Value(fallback)).truthy();
}

}  // namespace

// iconview_ is built with the size held by icon_size_, which in turn uses uistate_. Members are
// initialised in the order of their declaration, so the class must declare them in that order.
AttachmentBrowserPluginWidget::AttachmentBrowserPluginWidget(AttachmentBrowserWindowExtension& extension,
                                                             const std::shared_ptr<ConfigDict>& uistate,
                                                             gui::NavigationModel& opener, ConfigDict& preferences)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      extension_(extension),
      uistate_(uistate),
      opener_(opener),
      preferences_(preferences),
      icon_size_(uistate_, "icon_size", Value(DEFAULT_ICON_ZOOM), ConfigCheck::range(MIN_ICON_ZOOM, THUMB_SIZE_LARGE)),
      iconview_(opener, static_cast<int>(icon_size_.get().as_int())),
      placeholder_("folder-symbolic", tr("No attachments")) {
    title = tr("Atta_chments");
    stack_.add(*gui::ScrolledWindow(iconview_, Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC, Gtk::SHADOW_NONE),
               "iconview");
    stack_.add(placeholder_, "placeholder");
    // A stack can only switch to a child that is itself visible, so the children are shown before
    // one is chosen. The placeholder stands until a folder is set.
    stack_.show_all();
    stack_.set_visible_child("placeholder");
    pack_start(stack_, true, true);

    apply_preferences();
    // The handler captures this widget, so the connection must not outlive it.
    preferences_connection_ =
        preferences_.connect("changed", [this](SignalEmitter&, SignalArgs) { apply_preferences(); });

    pack_end(buttonbox_, false, false);
    open_folder_button_.set_tooltip_text(tr("Open folder"));
    refresh_button_.set_tooltip_text(tr("Refresh"));
    zoom_in_button_.set_tooltip_text(tr("Zoom In"));
    zoom_out_button_.set_tooltip_text(tr("Zoom Out"));
    buttonbox_.pack_start(open_folder_button_, false, false);
    buttonbox_.pack_start(refresh_button_, false, false);
    // pack_end fills from the far edge inwards, so zoom out, packed first, is outermost and zoom
    // in stands before it.
    buttonbox_.pack_end(zoom_out_button_, false, false);
    buttonbox_.pack_end(zoom_in_button_, false, false);
    open_folder_button_.signal_clicked().connect([this] { open_folder(); });
    refresh_button_.signal_clicked().connect([this] { refresh(); });
    zoom_in_button_.signal_clicked().connect([this] { zoom_in(); });
    zoom_out_button_.signal_clicked().connect([this] { zoom_out(); });
    buttonbox_.show_all();

    // The icon view already has this size; the call also brings the zoom buttons in line with it.
    set_icon_size(static_cast<int>(icon_size_.get().as_int()));
    // Rows can change without a call to set_folder, and the count and the placeholder have to
    // follow.
    iconview_.signal_rows_changed().connect([this] { update_status(); });
}

std::optional<std::string> AttachmentBrowserPluginWidget::plugin_key() const {
    return std::string(ATTACHMENTBROWSER_PLUGIN_KEY);
}

void AttachmentBrowserPluginWidget::apply_preferences() {
    // Each setting refreshes the icons: only the ones that changed are set.
    const bool use_thumbnails = preference_flag(preferences_, "use_thumbnails", true);
    const bool thumbnail_svg = preference_flag(preferences_, "thumbnail_svg", false);
    if (use_thumbnails != iconview_.use_thumbnails()) iconview_.set_use_thumbnails(use_thumbnails);
    if (thumbnail_svg != iconview_.thumbnail_svg()) iconview_.set_thumbnail_svg(thumbnail_svg);
}

// The buttons run across the direction of the box: a row under the icons in a vertical box, a
// column beside them in a horizontal one.
void AttachmentBrowserPluginWidget::set_orientation(Gtk::Orientation orientation) {
    Gtk::Box::set_orientation(orientation);
    buttonbox_.set_orientation(orientation == Gtk::ORIENTATION_VERTICAL ? Gtk::ORIENTATION_HORIZONTAL
                                                                        : Gtk::ORIENTATION_VERTICAL);
}

// Returns true when the widget takes charge of the close button and false when the pane has to
// show it. The answer depends on the current orientation, so set_orientation has to come first. A
// button taken earlier is removed in either case, and a null button just clears it.
bool AttachmentBrowserPluginWidget::set_embeded_closebutton(Gtk::Button* button) {
    if (closebutton_) {
        buttonbox_.remove(*closebutton_);
        closebutton_ = nullptr;
    }
    // Beside the icons (a top or bottom pane) the button column has room
    // for it; under them the pane keeps its own.
    if (get_orientation() == Gtk::ORIENTATION_VERTICAL) return false;
    if (button) {
        buttonbox_.pack_start(*button, false, false);
        // Moves the button ahead of the open-folder button, which was packed first.
        buttonbox_.reorder_child(*button, 0);
        closebutton_ = button;
    }
    return true;
}

void AttachmentBrowserPluginWidget::set_folder(FolderPtr folder) {
    iconview_.set_folder(std::move(folder));
    update_status();
}

// Has to run after each change of the rows. The empty case turns both zoom buttons off, so the
// other case sets them again from the current size.
void AttachmentBrowserPluginWidget::update_status() {
    const std::size_t n = iconview_.n_rows();
    set_info(format(ntr("%i Atta_chment", "%i Atta_chments", n), static_cast<int>(n)));
    if (n == 0) {
        stack_.set_visible_child("placeholder");
        zoom_in_button_.set_sensitive(false);
        zoom_out_button_.set_sensitive(false);
    } else {
        stack_.set_visible_child("iconview");
        update_zoom_buttons();
    }
}

void AttachmentBrowserPluginWidget::update_zoom_buttons() {
    zoom_in_button_.set_sensitive(iconview_.icon_size() < THUMB_SIZE_LARGE);
    zoom_out_button_.set_sensitive(iconview_.icon_size() > MIN_ICON_ZOOM);
}

void AttachmentBrowserPluginWidget::set_icon_size(int icon_size) {
    // The icon view comes first, because update_zoom_buttons reads the size back from it.
    iconview_.set_icon_size(icon_size);
    update_zoom_buttons();
    icon_size_ = Value(icon_size);
}

void AttachmentBrowserPluginWidget::zoom_in() { set_icon_size(std::min(2 * iconview_.icon_size(), THUMB_SIZE_LARGE)); }

// Halving drops the remainder, so zooming out and in again may not return to the same size: 25
// goes to 12 and then to 24, where the limits allow it.
void AttachmentBrowserPluginWidget::zoom_out() { set_icon_size(std::max(iconview_.icon_size() / 2, MIN_ICON_ZOOM)); }

void AttachmentBrowserPluginWidget::refresh() {
    iconview_.refresh();
    update_status();
}

// Does nothing until a page has given the widget a folder. A failure is reported here and does not
// leave the click handler; the folder is set again and the status updated either way.
void AttachmentBrowserPluginWidget::open_folder() {
    const FolderPtr& folder = iconview_.folder();
    if (!folder) return;
    try {
        gui::open_folder_prompt_create(this, *folder);
    } catch (...) {
        exception_handler("Exception while opening the attachments folder");
    }
    // A folder made just now is watched from here on.
    iconview_.set_folder(folder);
    update_status();
}

AttachmentBrowserWindowExtension::AttachmentBrowserWindowExtension(PluginClass& plugin, gui::PageView& view)
    : gui::PageViewExtension(plugin, view),
      widget_(std::make_unique<AttachmentBrowserPluginWidget>(*this, uistate, navigation, plugin.preferences())) {
    // A page that is already open is taken up here, as the handler below only hears of later
    // changes. A change to no page leaves the last folder in place.
    if (pageview.page()) show_page(*pageview.page());
    connectto(pageview, "page-changed", [this](const PagePtr& page) {
        if (page) show_page(*page);
    });
    add_sidepane_widget(*widget_, "pane");
}

// The table is empty because the extension offers no actions of its own; its buttons are connected
// directly in the widget.
const ActionTable& AttachmentBrowserWindowExtension::class_action_table() {
    static const ActionTable table("AttachmentBrowserWindowExtension", {});
    return table;
}

AttachmentBrowserWindowExtension::~AttachmentBrowserWindowExtension() {
    // Without a teardown the window is closing: the widget leaves with it.
    disconnect_all();
}

// Acts on the icon view only; the widget itself stays alive until the extension is destroyed,
// since widget_ owns it.
void AttachmentBrowserWindowExtension::teardown() { widget_->iconview().teardown_folder(); }

void AttachmentBrowserWindowExtension::show_page(const Page& page) {
    widget_->set_folder(pageview.notebook().get_attachments_dir(page));
}

void add_attachmentbrowser_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(ATTACHMENTBROWSER_PLUGIN_KEY,
                                   {ExtensionClass::of<AttachmentBrowserWindowExtension>()});
}

}  // namespace quenzo
