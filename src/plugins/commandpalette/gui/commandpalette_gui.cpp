/*
 * Lets the user run a menu item by typing part of its path. A key press caught ahead of the
 * window's own bindings starts a crawl of the menubar, whose result becomes a list store of paths,
 * activations and key labels. The dialog offers that store through entry completion and also keeps
 * a map from exact path to activation, which decides whether OK is allowed and what is chosen. The
 * activation is copied out of the dialog and called after the dialog has been destroyed.
 */
#include "plugins/commandpalette/gui/commandpalette_gui.h"

#include <gtkmm/accelgroup.h>
#include <gtkmm/accelmap.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/definitions.h"
#include "gui/actions.h"

namespace quenzo {

namespace {

const Logger palette_log("quenzo.plugins.commandpalette");

// Takes out the underscores that mark mnemonics, so that "_Edit" is shown and searched as "Edit".
std::string label_of(Gtk::MenuItem& item) { return replace_all(item.get_label().raw(), "_", ""); }

}  // namespace

// --- QuenzoMenuBarCrawler ---

LastDefinedOrderedDict<std::string, MenuCommand> QuenzoMenuBarCrawler::run(Gtk::MenuShell& menu_bar) {
    result_.clear();
    for (Gtk::Widget* child : menu_bar.get_children()) {
        auto* item = dynamic_cast<Gtk::MenuItem*>(child);
        // Items without a label, such as separators, are left out together with anything below
        // them.
        if (!item || item->get_label().empty()) continue;
        crawl(*item, label_of(*item));
    }
    return std::move(result_);
}

// Descends depth first and records leaves only. With path "Edit", a child labelled "_Find..." is
// crawled as "Edit  »  Find...".
void QuenzoMenuBarCrawler::crawl(Gtk::MenuItem& item, const std::string& path) {
    if (Gtk::Menu* submenu = item.get_submenu()) {
        for (Gtk::Widget* child : submenu->get_children()) {
            auto* sub = dynamic_cast<Gtk::MenuItem*>(child);
            if (!sub || sub->get_label().empty()) continue;
            crawl(*sub, path + MENU_PATH_SEPARATOR + label_of(*sub));
        }
        // An item with a submenu is not a command itself, so an empty submenu adds nothing.
        return;
    }
    std::optional<std::string> accel_label;
    const Glib::ustring accel_path = item.get_accel_path();
    if (!accel_path.empty()) {
        Gtk::AccelKey key;
        // Set before the lookup so that an item with an accelerator path but no key ends up with
        // an empty label, distinct from the nullopt of an item without a path.
        accel_label = std::string();
        if (Gtk::AccelMap::lookup_entry(accel_path, key) && key.get_key() != 0)
            accel_label = Gtk::AccelGroup::get_label(key.get_key(), key.get_mod()).raw();
    }
    // Held by the command, so running it is safe whatever the menus do
    // in between.
    item.reference();
    // The RefPtr takes over the reference added just above instead of adding one. Without that
    // call, its release would drop a reference that belongs to another owner.
    Glib::RefPtr<Gtk::MenuItem> held(&item);
    result_.set(path, MenuCommand{[held] { held->activate(); }, accel_label});
}

// --- QuenzoCommandPaletteDialog ---

const QuenzoCommandPaletteDialog::Columns& QuenzoCommandPaletteDialog::columns() {
    // One shared record: the store and the code reading its rows must use the same column objects,
    // because add() gives each column its index.
    static const Columns columns;
    return columns;
}

Glib::RefPtr<Gtk::ListStore> QuenzoCommandPaletteDialog::make_store(
    const LastDefinedOrderedDict<std::string, MenuCommand>& commands) {
    auto store = Gtk::ListStore::create(columns());
    for (const auto& [path, command] : commands) {
        auto row = store->append();
        (*row)[columns().path] = path;
        (*row)[columns().activation] = command.activate;
        (*row)[columns().accel_label] = command.accel_label.value_or("");
    }
    return store;
}

QuenzoCommandPaletteDialog::QuenzoCommandPaletteDialog(Gtk::Window& parent, const Glib::RefPtr<Gtk::ListStore>& store)
    : gui::Dialog(&parent, tr("Command Palette"),
                  {.state_name = "QuenzoCommandPaletteDialog", .defaultwindowsize = {380, 100}}),
      completion_(Gtk::EntryCompletion::create()) {
    // Defines the key before it is read below; a null value stands for no earlier choice.
    uistate().define("last_entry", std::make_shared<String>(Value()));
    // The map allows lookup by exact path, which the completion model does not offer.
    for (const auto& row : store->children())
        activations_[Glib::ustring(row[columns().path]).raw()] = MenuActivation(row[columns().activation]);

    completion_->set_model(store);
    completion_->set_text_column(columns().path);
    auto* accel = Gtk::make_managed<Gtk::CellRendererText>();
    completion_->pack_end(*accel, false);
    completion_->add_attribute(accel->property_text(), columns().accel_label);
    completion_->set_minimum_key_length(0);
    // Replaces the default prefix match, so that text from the middle of a path is found too.
    completion_->set_match_func([](const Glib::ustring& key, const Gtk::TreeModel::const_iterator& row) {
        return command_palette_matches(key.raw(), Glib::ustring((*row)[columns().path]).raw());
    });
    // The false connects this handler ahead of the default one. Its true result then stops the
    // default handler from setting the entry's text itself.
    completion_->signal_match_selected().connect(
        [this](const Gtk::TreeModel::iterator& row) { return on_match_selected(row); }, false);

    entry_.set_hexpand(true);
    entry_.property_margin() = 2;
    entry_.set_activates_default(true);
    entry_.set_placeholder_text(tr("Search commands"));
    entry_.set_completion(completion_);
    vbox().pack_start(entry_, false, false);

    // The last choice is offered again only if the current menus still contain it; the item may
    // have gone since.
    const Value last = uistate().get("last_entry");
    const bool known = !last.is_null() && activations_.contains(last.to_string());
    if (known) entry_.set_text(last.to_string());
    set_default_response(Gtk::RESPONSE_OK);
    // Set directly because the entry reports a changed text only after a delay.
    set_response_sensitive(Gtk::RESPONSE_OK, known);

    entry_.signal_search_changed().connect([this] { on_search_changed(); });
    // Connected ahead of the entry's own handler, so that the keys handled here do not reach it.
    entry_.signal_key_press_event().connect([this](GdkEventKey* event) { return on_entry_key_press(event); }, false);

    set_modal(true);
    entry_.grab_focus();
}

bool QuenzoCommandPaletteDialog::ok_sensitive() {
    Gtk::Widget* ok = get_widget_for_response(Gtk::RESPONSE_OK);
    return ok && ok->get_sensitive();
}

void QuenzoCommandPaletteDialog::on_search_changed() {
    // Needs the exact path, capitals included: "edit  »  find..." brings up a completion row but
    // leaves OK insensitive.
    set_response_sensitive(Gtk::RESPONSE_OK, activations_.contains(entry_.get_text().raw()));
}

bool QuenzoCommandPaletteDialog::on_entry_key_press(GdkEventKey* event) {
    switch (event->keyval) {
    case GDK_KEY_Up:
    case GDK_KEY_Down:
    case GDK_KEY_KP_Up:
    case GDK_KEY_KP_Down:
        // Brings the completion list back after it was closed.
        if (!entry_.get_text().empty()) g_signal_emit_by_name(entry_.gobj(), "changed");
        // The arrow keys are consumed even when the entry is empty, so they do not move the focus
        // out of it.
        return true;
    case GDK_KEY_Escape:
        response(Gtk::RESPONSE_CANCEL);
        return true;
    default:
        return false;
    }
}

bool QuenzoCommandPaletteDialog::on_match_selected(const Gtk::TreeModel::iterator& row) {
    const std::string path = Glib::ustring((*row)[columns().path]).raw();
    palette_log.debug("QuenzoCommandPalettePlugin: Match selected from popup menu: %s", path);
    // Has to precede the response, since do_response_ok() finds the activation by the entry's
    // text.
    entry_.set_text(path);
    response_ok();
    return true;
}

bool QuenzoCommandPaletteDialog::do_response_ok() {
    const std::string text = entry_.get_text().raw();
    auto found = activations_.find(text);
    // Checked again because the OK button follows the text with a delay, so an unknown path can
    // still arrive here. In that case neither the action nor the remembered entry changes.
    if (found == activations_.end()) {
        palette_log.error("QuenzoCommandPalettePlugin: Aborting, invalid entry selected: %s", text);
        return false;
    }
    action = found->second;
    uistate().set("last_entry", text);
    result = true;
    return true;
}

// --- CommandPaletteMainWindowExtension ---

const ActionTable& CommandPaletteMainWindowExtension::class_action_table() {
    static const ActionTable table(
        "CommandPaletteMainWindowExtension",
        {action("do_show_command_palette_dialog", &CommandPaletteMainWindowExtension::do_show_command_palette_dialog,
                {.accelerator = "<ctrl><shift>p", .menuhints = "accelonly"})});
    return table;
}

CommandPaletteMainWindowExtension::CommandPaletteMainWindowExtension(PluginClass& plugin, gui::MainWindow& window)
    : gui::MainWindowExtension(plugin, window),
      run_dialog([](gui::MainWindow& parent, const Glib::RefPtr<Gtk::ListStore>& store, ConfigDict&) {
          QuenzoCommandPaletteDialog dialog(parent, store);
          dialog.run();
          // Copied before the dialog is destroyed at the end of this scope. It is empty after a
          // cancel, since only do_response_ok() sets it.
          return dialog.action;
      }) {
    // The editor binds the same default key (superscript), and the window
    // would give it to whichever action took it first: so the palette
    // looks at key presses before the window's key bindings do.
    key_press_ = window.signal_key_press_event().connect(
        [this](GdkEventKey* event) { return on_window_key_press(event); }, false);
}

CommandPaletteMainWindowExtension::~CommandPaletteMainWindowExtension() { key_press_.disconnect(); }

// The handler captures this extension, so it must be disconnected before the extension goes. The
// destructor disconnects as well; a repeated disconnect does nothing.
void CommandPaletteMainWindowExtension::teardown() { key_press_.disconnect(); }

bool CommandPaletteMainWindowExtension::is_palette_key(const GdkEventKey& event) {
    auto gtk_action = get_gtk_actiongroup(*this)->get_action("do_show_command_palette_dialog");
    Gtk::AccelKey key;
    // Reads the binding from the accelerator map at each key press, so a changed key counts at
    // once. A key value of zero means no key is bound.
    if (!gtk_action || !Gtk::AccelMap::lookup_entry(gtk_action->get_accel_path(), key) || key.get_key() == 0)
        return false;
    // Keeps only the modifiers that matter to accelerators; otherwise Caps Lock or Num Lock would
    // prevent a match.
    const guint mask = gtk_accelerator_get_default_mod_mask();
    // With Shift held the event carries "P" while the binding may hold "p", so both are lowered
    // before comparing.
    return gdk_keyval_to_lower(event.keyval) == gdk_keyval_to_lower(key.get_key()) &&
           (event.state & mask) == (static_cast<guint>(key.get_mod()) & mask);
}

bool CommandPaletteMainWindowExtension::on_window_key_press(GdkEventKey* event) {
    if (!is_palette_key(*event)) return false;
    ActionMethod& action = get_action(*this, "do_show_command_palette_dialog");
    // Returning false passes the key on to the window's other handlers while the action is
    // insensitive.
    if (!action.get_sensitive()) return false;
    action.activate();
    return true;
}

void CommandPaletteMainWindowExtension::do_show_command_palette_dialog() {
    auto* menu_bar = dynamic_cast<Gtk::MenuShell*>(window.menubar);
    if (!menu_bar) return;
    // Applies pending menu merges first, so that the crawl does not miss items just added.
    window.uimanager->ensure_update();
    auto store = QuenzoCommandPaletteDialog::make_store(QuenzoMenuBarCrawler().run(*menu_bar));
    // The dialog is gone by now, so the item runs as from the menu.
    if (MenuActivation chosen = run_dialog(window, store, plugin().preferences())) chosen();
}

void add_commandpalette_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(COMMANDPALETTE_PLUGIN_KEY, {ExtensionClass::of<CommandPaletteMainWindowExtension>()});
}

}  // namespace quenzo
