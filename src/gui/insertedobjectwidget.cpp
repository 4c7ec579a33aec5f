/*
 * Shows objects embedded in a page's text: a framed base widget, a variant for editing text, one
 * for images, and fallbacks for unknown object types. The base widget takes its editable state
 * from the text view it sits in, keeps mouse clicks to itself and lets the text cursor in and out
 * through signals. For an unknown type the model keeps the attributes and data so that they can be
 * written back, while its widget searches the installed plugins for one that provides the type and
 * offers to enable it.
 */
#include "gui/insertedobjectwidget.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "gui/images.h"
#include "gui/widgets.h"
#include "newfs/local.h"
#include "notebook/notebook.h"
#include "notebook/page.h"
#include "pluginframework/manager.h"

namespace quenzo {

namespace {

const Logger insertedobjectwidget_log("quenzo.gui.insertedobjects");

}  // namespace

// ---- InsertedObjectWidget --------------------------------------------------------

InsertedObjectWidget::InsertedObjectWidget(const std::optional<std::string>& widget_style) {
    // A missing style compares unequal to "inline" and so gets the framed look. The inline look
    // has no margin and draws its border only around find results.
    if (widget_style == "inline") {
        gui::widget_set_css(vbox_, "quenzo-inserted-object-inline",
                       "#quenzo-inserted-object-inline.find_match {border: 1px solid #38d878} "
                       "#quenzo-inserted-object-inline.find_highlight {border: 1px solid magenta} ");
    } else {
        // The room around the frame belongs to the inner box, not to this
        // widget: the page's text view moves its child widgets on each
        // scroll step by giving them their own allocation again, and a
        // border width of this widget would come off that allocation on
        // every step, shrinking the object as the page scrolls.
        vbox_.property_margin() = 3;
        gui::widget_set_css(vbox_, "quenzo-inserted-object",
                       "#quenzo-inserted-object {border: 1px solid #ccc} "
                       "#quenzo-inserted-object.find_match {border: 2px solid #38d878} "
                       "#quenzo-inserted-object.find_highlight {border: 2px solid magenta} ");
    }
    // The qualified call matters: this class's own add() packs into vbox_ and would try to put the
    // box into itself. An event box takes a single child, so all content goes into vbox_.
    Gtk::EventBox::add(vbox_);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    // The keyboard's request for a menu; no mouse button is involved, hence the 0.
    signal_popup_menu().connect([this] {
        popup_menu(0, gtk_get_current_event_time());
        return true;
    });
}

// The slot captures this widget, and the text view may live on after it; left connected, the next
// change of the view's editable state would call into a destroyed object.
InsertedObjectWidget::~InsertedObjectWidget() { parent_editable_.disconnect(); }

void InsertedObjectWidget::on_parent_changed(Gtk::Widget* previous_parent) {
    Gtk::EventBox::on_parent_changed(previous_parent);
    // This runs on removal as well as on insertion, so the tie to the former text view is cut
    // first. After a removal get_parent() is null and no new one is made.
    parent_editable_.disconnect();
    if (auto* parent = dynamic_cast<Gtk::TextView*>(get_parent())) {
        // The signal reports later changes only, so the present state is copied at once.
        set_editable(parent->get_editable());
        parent_editable_ = parent->property_editable().signal_changed().connect(
            [this, parent] { set_editable(parent->get_editable()); });
    }
}

void InsertedObjectWidget::add(Gtk::Widget& widget) { vbox_.pack_start(widget, true, true, 0); }

void InsertedObjectWidget::add_header(Gtk::Widget& widget) {
    widget.get_style_context()->add_class("background");
    gui::widget_set_css(widget, "quenzo-inserted-object-head", "border-bottom: 1px solid #ccc");
    add(widget);
    // add() appends, so the header has to be moved above content packed before it. Of two headers
    // the later one ends up on top.
    vbox_.reorder_child(widget, 0);
}

void InsertedObjectWidget::remove_content(Gtk::Widget& widget) { vbox_.remove(widget); }

void InsertedObjectWidget::set_textview_wrap_width(int width) {
    // The -1 leaves the height to the content. With expand_ off, as in ImageFileWidget, the object
    // keeps its natural width whatever the text view's is.
    if (expand_) set_size_request(width, -1);
}

void InsertedObjectWidget::grab_cursor(int position) {
    // Listeners are told first, before a subclass's on_grab_cursor() moves the keyboard focus.
    signal_grab_cursor_.emit(position);
    on_grab_cursor(position);
}

// Moves nothing itself: taking the cursor and focus back out of the object is up to whoever
// listens to the signal.
void InsertedObjectWidget::release_cursor(int position) { signal_release_cursor_.emit(position); }

// False means there is nothing to show, and popup_menu() then drops the empty menu. An override
// that adds items must return true.
bool InsertedObjectWidget::populate_popup(Gtk::Menu&) { return false; }

void InsertedObjectWidget::on_realize() {
    // The base call creates the GDK window; before it get_window() has nothing to set a cursor on.
    Gtk::EventBox::on_realize();
    // The editor's text cursor would suggest the object takes typing.
    get_window()->set_cursor(Gdk::Cursor::create(get_display(), Gdk::ARROW));
}

bool InsertedObjectWidget::on_button_press_event(GdkEventButton* event) {
    if (event->type == GDK_BUTTON_PRESS && gdk_event_triggers_context_menu(reinterpret_cast<GdkEvent*>(event)))
        popup_menu(event->button, event->time);
    // Clicks on an object never reach the text view.
    return true;
}

// Swallowed like the press, so that the text view does not get a release without its press.
bool InsertedObjectWidget::on_button_release_event(GdkEventButton*) { return true; }

void InsertedObjectWidget::popup_menu(guint button, guint32 time) {
    auto menu = std::make_unique<Gtk::Menu>();
    if (!populate_popup(*menu)) return;
    menu->show_all();
    menu->attach_to_widget(*this);
    menu->popup(button, time);
    // popup() returns while the menu is still open, so the member has to keep it alive; a local
    // one would be destroyed here. The assignment also frees the menu of the previous request.
    menu_ = std::move(menu);
}

// ---- TextViewWidget ----------------------------------------------------------------

TextViewWidget::TextViewWidget(Glib::RefPtr<Gtk::TextBuffer> buffer_)
    : TextViewWidget(std::move(buffer_), nullptr) {}

TextViewWidget::TextViewWidget(Glib::RefPtr<Gtk::TextBuffer> buffer_, Gtk::TextView* view)
    : buffer(std::move(buffer_)) {
    set_has_cursor(true);
    init_view(view);
    // The signal's default handler, which moves the cursor, runs after this one, so
    // on_move_cursor() sees the position from before the key press. init_view() must come first
    // because it sets view_.
    g_signal_connect(view_->gobj(), "move-cursor",
                     G_CALLBACK(+[](GtkTextView*, GtkMovementStep step, gint count, gboolean extend, gpointer self) {
                         // Only the arrow keys step out: Home and End at the
                         // ends of the text stay inside.
                         if (step == GTK_MOVEMENT_LOGICAL_POSITIONS || step == GTK_MOVEMENT_VISUAL_POSITIONS)
                             guard_callback("Exception during move-cursor", [&] {
                                 static_cast<TextViewWidget*>(self)->on_move_cursor(count, extend);
                             });
                     }),
                     this);
}

// A view passed in keeps the buffer it has, which must be the member buffer, since
// on_move_cursor() reads the cursor from there. Only the view made here is given it. The vertical
// policy is "never", so the object grows with its text and scrolls sideways only.
void TextViewWidget::init_view(Gtk::TextView* view) {
    Gtk::ScrolledWindow* window = nullptr;
    if (view) {
        window = gui::ScrolledWindow(*view, Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER, Gtk::SHADOW_NONE);
    } else {
        auto scrolled = gui::ScrolledTextView({}, true, Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER, Gtk::SHADOW_NONE);
        scrolled.view->set_buffer(buffer);
        window = scrolled.window;
        view = scrolled.view;
    }
    view->set_editable(true);
    add(*window);
    view_ = view;
}

// The cursor is hidden along with editing, so a read-only page shows none inside the object. Needs
// view_, hence init_view() first.
void TextViewWidget::set_editable(bool editable) {
    view_->set_editable(editable);
    view_->set_cursor_visible(editable);
}

void TextViewWidget::on_grab_cursor(int position) {
    // Any position other than POSITION_BEGIN counts as the end.
    buffer->place_cursor(position == POSITION_BEGIN ? buffer->begin() : buffer->end());
    view_->grab_focus();
}

// Lets the cursor leave the object at either end of its text. With the cursor at offset 1, Left
// (count -1) finds it not at the start and just moves it to 0; the next Left finds it there and
// releases it with POSITION_BEGIN. Keys that extend the selection stay inside.
void TextViewWidget::on_move_cursor(int count, bool extend_selection) {
    if (extend_selection) return;
    const Gtk::TextIter cursor = buffer->get_insert()->get_iter();
    // In an empty buffer the cursor is at the start and the end at once, and the sign of count
    // alone picks the side.
    if (cursor.is_start() && count < 0) release_cursor(POSITION_BEGIN);
    else if (cursor.is_end() && count > 0) release_cursor(POSITION_END);
}

// ---- ImageFileWidget ---------------------------------------------------------------

ImageFileWidget::ImageFileWidget(FSObjectPtr file, const std::optional<std::string>& widget_style)
    : InsertedObjectWidget(widget_style) {
    expand_ = false;
    image_.property_margin() = 1;
    add(image_);
    set_file(std::move(file));
}

// A null file, one that does not exist and one that fails to load all end at the "image-missing"
// icon; only a successful load returns before it. file_ keeps the new file in each case.
void ImageFileWidget::set_file(FSObjectPtr file) {
    file_ = std::move(file);
    if (file_ && file_->exists()) {
        try {
            image_.set(gui::image_file_load_pixels(LocalFile(FilePath(file_->path()))));
            return;
        } catch (const std::exception& error) {
            insertedobjectwidget_log.warning("Could not load image %s: %s", file_->path(), std::string(error.what()));
        }
    }
    image_.set_from_icon_name("image-missing", Gtk::ICON_SIZE_DIALOG);
}

// ---- Unknown objects -----------------------------------------------------------------

UnkownObjectBuffer::UnkownObjectBuffer(ValueMap attrib, std::string_view data)
    : object_attrib(std::move(attrib)), buffer_(Gtk::TextBuffer::create()) {
    // Filled before the handler is connected, so that loading the object does not count as an
    // edit.
    buffer_->set_text(std::string(data));
    // Edited text is the object's new data: the page must be saved.
    buffer_->signal_changed().connect([this] { emit("changed"); });
}

// The attributes go back as they were given, with the text as it is now; true includes text hidden
// by tags.
ObjectData UnkownObjectBuffer::get_object_data() const { return {object_attrib, buffer_->get_text(true)}; }

UnkownImage::UnkownImage(FSObjectPtr file_, ValueMap attrib, std::string data)
    : file(std::move(file_)), object_attrib(std::move(attrib)), object_data(std::move(data)) {}

// Finds the first installed plugin with an object type of the given name, or nullopt. It has to
// create the plugins' object types to ask for their names, so a plugin that throws is only logged
// and the search goes on with the next.
std::optional<ObjectTypeProvider> find_plugin_for_object_type(const std::string& type) {
    const auto object_type_base = ExtensionBaseType::of<InsertedObjectTypeExtension>();
    PluginManagerClass& manager = PluginManager();
    for (const std::string& key : manager.list_installed_plugins()) {
        try {
            const PluginDescriptor& descriptor = manager.get_plugin_class(key);
            std::vector<const ExtensionClass*> classes;
            for (const ExtensionClass& klass : descriptor.extension_classes)
                if (klass.derives_from(object_type_base)) classes.push_back(&klass);
            // Plugins without object types are passed over before anything of theirs is created.
            if (classes.empty()) continue;
            // The type names are known only to the types themselves: make
            // them once, detached from the running program.
            PluginContext context{descriptor, std::make_shared<SectionedConfigDict>()};
            std::unique_ptr<PluginClass> plugin =
                descriptor.factory ? descriptor.factory(context) : std::make_unique<PluginClass>(context);
            // Declared, like the plugin, outside the inner loop so that both outlive each
            // extension created on them.
            InsertedObjectTypeMap probe;
            for (const ExtensionClass* klass : classes) {
                std::unique_ptr<ExtensionBase> extension = klass->create(*plugin, probe);
                auto* object_type = dynamic_cast<InsertedObjectType*>(extension.get());
                if (object_type && object_type->name() == type)
                    return ObjectTypeProvider{key, descriptor.info.name, descriptor.check_dependencies_ok()};
            }
        } catch (const std::exception& error) {
            insertedobjectwidget_log.debug("Could not load plugin %s: %s", key, error.what());
        }
    }
    return std::nullopt;
}

// The view edits the model's own buffer, so typing here reaches get_object_data() and emits the
// model's "changed". Only the header depends on whether a plugin is found.
UnkownObjectWidget::UnkownObjectWidget(UnkownObjectBuffer& model) : TextViewWidget(model.buffer()) {
    const Value type = model.object_attrib.get("type");
    std::optional<ObjectTypeProvider> provider;
    // Without a type attribute, or with one that is not a string, there is no name to search for.
    if (type.is_string()) provider = find_plugin_for_object_type(type.as_string());
    if (provider) {
        auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 5));
        header_label_ = Gtk::manage(new Gtk::Label(
            format(tr("Plugin \"%s\" is required to display this object"), provider->plugin_name)));
        box->pack_start(*header_label_, true, true);
        enable_button_ = Gtk::manage(new Gtk::Button(tr("Enable plugin")));
        enable_button_->set_relief(Gtk::RELIEF_NONE);
        // The button stays grey while the plugin's dependencies are not met.
        enable_button_->set_sensitive(provider->dependencies_ok);
        // Copied for the slot to capture by value: provider is gone once the constructor returns,
        // long before a click.
        const std::string key = provider->plugin_key;
        enable_button_->signal_clicked().connect([key] { PluginManager().load_plugin(key); });
        box->pack_end(*enable_button_, false, false);
        add_header(*box);
    } else {
        header_label_ = Gtk::manage(new Gtk::Label(format(tr("No plugin available to display objects of type: %s"),
                                                          type.is_null() ? std::string() : type.to_string())));
        add_header(*header_label_);
    }
}

namespace {

// Attributes as read: the "id" that the base definitions add is dropped
// when the object had none.
ValueMap attributes_as_read(const ConfigDict& attrib) {
    ValueMap values;
    // An id that was set is kept, and so is a null under another name.
    for (const auto& [key, value] : attrib.all_items())
        if (!(key == "id" && value.is_null())) values.set(key, value);
    return values;
}

}  // namespace

namespace {

// Built in a function because the constructors below need the whole Info in their initializer
// lists, before their own bodies run.
InsertedObjectType::Info type_info(std::string name, std::string label, bool is_inline) {
    InsertedObjectType::Info info;
    info.name = std::move(name);
    info.label = std::move(label);
    info.is_inline = is_inline;
    return info;
}

}  // namespace

UnknownInsertedObject::UnknownInsertedObject() : InsertedObjectType(type_info("unknown", tr("Unkown Object"), false)) {}

// Notebook and page play no part, since nothing in the data is interpreted.
std::shared_ptr<InsertedObjectModel> UnknownInsertedObject::do_model_from_data(Notebook*, Page*, ConfigDict& attrib,
                                                                               std::string_view data) {
    return std::make_shared<UnkownObjectBuffer>(attributes_as_read(attrib), data);
}

ObjectData UnknownInsertedObject::do_data_from_model(InsertedObjectModel& model) const {
    // A model made by another object type throws std::bad_cast here.
    return dynamic_cast<UnkownObjectBuffer&>(model).get_object_data();
}

std::shared_ptr<InsertedObjectWidget> UnknownInsertedObject::create_widget(InsertedObjectModel& model) {
    return std::make_shared<UnkownObjectWidget>(dynamic_cast<UnkownObjectBuffer&>(model));
}

UnknownInsertedImageObject::UnknownInsertedImageObject()
    : InsertedObjectType(type_info("unknown-image", tr("Unkown Image type"), true)) {}

std::shared_ptr<InsertedObjectModel> UnknownInsertedImageObject::do_model_from_data(Notebook* notebook, Page* page,
                                                                                    ConfigDict& attrib,
                                                                                    std::string_view data) {
    ValueMap values = attributes_as_read(attrib);
    FSObjectPtr file;
    const Value src = values.get("src");
    // Without a notebook, or with a src that is missing, empty or not a string, file stays null
    // and the widget shows the missing-image icon.
    if (notebook && src.is_string() && !src.as_string().empty()) {
        std::optional<Path> path;
        // With a page at hand its name goes along, so that src can be resolved in relation to it;
        // otherwise path stays empty.
        if (page) path = Path(page->name());
        file = notebook->resolve_file(src.as_string(), path);
    }
    // The model keeps attributes and data even when no file was found, so an image that cannot be
    // shown still has what is needed to write it back.
    return std::make_shared<UnkownImage>(std::move(file), std::move(values), std::string(data));
}

ObjectData UnknownInsertedImageObject::do_data_from_model(InsertedObjectModel& model) const {
    return dynamic_cast<UnkownImage&>(model).get_object_data();
}

std::shared_ptr<InsertedObjectWidget> UnknownInsertedImageObject::create_widget(InsertedObjectModel& model) {
    // The "inline" style fits this type's is_inline flag: no margin, and no border until a search
    // marks the image.
    return std::make_shared<ImageFileWidget>(dynamic_cast<UnkownImage&>(model).file, "inline");
}

}  // namespace quenzo
