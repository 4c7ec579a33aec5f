#pragma once
// The widgets through which objects embedded in a page (tables, code
// blocks, generated images, objects of plugins) appear in the editor,
// anchored in the text. InsertedObjectWidget is the base every object
// widget derives from: a frame, the hand-over of the keyboard cursor
// between the object and the page text, and a context menu. TextViewWidget
// shows an embedded text, ImageFileWidget an image file.
//
// Objects whose type no loaded plugin registers must survive unchanged:
// UnknownInsertedObject and UnknownInsertedImageObject stand in for them,
// keep every attribute and the data exactly as read, and show the data as
// text (headed by an offer to enable the plugin that provides the type) or
// the image file.
//
// Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/textbuffer.h>
#include <gtkmm/textview.h>

#include <memory>
#include <optional>
#include <string>

#include "base/value.h"
#include "insertedobjects/insertedobjects.h"
#include "newfs/base.h"

namespace quenzo {

inline constexpr int POSITION_BEGIN = 1;
inline constexpr int POSITION_END = 2;

class InsertedObjectWidget : public Gtk::EventBox {
public:
    // Style "inline" draws a thin frame only for find matches; any other
    // style (the default) a grey frame with 3 pixels of room around it.
    explicit InsertedObjectWidget(const std::optional<std::string>& widget_style = std::nullopt);
    ~InsertedObjectWidget() override;

    // Packs content into the inner box, expanding.
    void add(Gtk::Widget& widget) override;
    // A header row at the top of the object.
    void add_header(Gtk::Widget& widget);
    void remove_content(Gtk::Widget& widget);
    // The box that holds the content; the find code marks it with the
    // style classes "find_match" and "find_highlight".
    Gtk::Box& inner_box() { return vbox_; }

    // Whether the widget takes the text view's wrap width.
    bool expand() const { return expand_; }
    void set_textview_wrap_width(int width);

    bool has_cursor() const { return has_cursor_; }
    void set_has_cursor(bool has_cursor) { has_cursor_ = has_cursor; }
    // Emit "grab-cursor" (then its default handler) and "release-cursor".
    void grab_cursor(int position);
    void release_cursor(int position);

    // An object on a read-only page is read-only: the widget follows the
    // editable state of the page's text view it is placed in. The default
    // has nothing to switch.
    virtual void set_editable(bool) {}

    // Fills the context menu; false (the default) means no menu.
    virtual bool populate_popup(Gtk::Menu& menu);
    virtual void edit_object() {}

    // Link attributes with at least "href".
    sigc::signal<void, ValueMap>& signal_link_clicked() { return signal_link_clicked_; }
    sigc::signal<void, ValueMap>& signal_link_enter() { return signal_link_enter_; }
    sigc::signal<void, ValueMap>& signal_link_leave() { return signal_link_leave_; }
    sigc::signal<void, int>& signal_grab_cursor() { return signal_grab_cursor_; }
    sigc::signal<void, int>& signal_release_cursor() { return signal_release_cursor_; }

protected:
    // Default handler of "grab-cursor".
    virtual void on_grab_cursor(int) {}
    void on_realize() override;
    void on_parent_changed(Gtk::Widget* previous_parent) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;

    bool expand_ = true;

private:
    void popup_menu(guint button, guint32 time);

    Gtk::Box vbox_{Gtk::ORIENTATION_VERTICAL};
    std::unique_ptr<Gtk::Menu> menu_;
    sigc::connection parent_editable_;
    bool has_cursor_ = false;
    sigc::signal<void, ValueMap> signal_link_clicked_, signal_link_enter_, signal_link_leave_;
    sigc::signal<void, int> signal_grab_cursor_, signal_release_cursor_;
};

// An embedded, editable text; read-only while the page's text view is.
class TextViewWidget : public InsertedObjectWidget {
public:
    explicit TextViewWidget(Glib::RefPtr<Gtk::TextBuffer> buffer);

    Glib::RefPtr<Gtk::TextBuffer> buffer;
    Gtk::TextView& view() { return *view_; }
    // Editable and showing the cursor, or neither.
    void set_editable(bool editable) override;

protected:
    // For subclasses with a view of their own (a source view): it must be
    // managed and show `buffer`.
    TextViewWidget(Glib::RefPtr<Gtk::TextBuffer> buffer, Gtk::TextView* view);
    void on_grab_cursor(int position) override;

private:
    void init_view(Gtk::TextView* view);
    void on_move_cursor(int count, bool extend_selection);
    Gtk::TextView* view_ = nullptr;
};

// An image file at its natural size, or the missing-image icon.
class ImageFileWidget : public InsertedObjectWidget {
public:
    explicit ImageFileWidget(FSObjectPtr file, const std::optional<std::string>& widget_style = std::nullopt);
    void set_file(FSObjectPtr file);
    const FSObjectPtr& file() const { return file_; }
    Gtk::Image& image() { return image_; }

private:
    FSObjectPtr file_;
    Gtk::Image image_;
};

// The model of an object of an unknown type: the attributes as read and
// the data as an editable text.
class UnkownObjectBuffer : public InsertedObjectModel {
public:
    UnkownObjectBuffer(ValueMap attrib, std::string_view data);
    ValueMap object_attrib;
    Glib::RefPtr<Gtk::TextBuffer> buffer() const { return buffer_; }
    ObjectData get_object_data() const;

private:
    Glib::RefPtr<Gtk::TextBuffer> buffer_;
};

// The model of an image object of an unknown type: its file, attributes
// and data, unchanged. It never changes.
class UnkownImage : public InsertedObjectModel {
public:
    UnkownImage(FSObjectPtr file, ValueMap attrib, std::string data);
    FSObjectPtr file;
    ValueMap object_attrib;
    std::string object_data;
    ObjectData get_object_data() const { return {object_attrib, object_data}; }
};

// The text of an unknown object with a header: "Enable plugin" when an
// installed plugin provides the type, else the type named.
class UnkownObjectWidget : public TextViewWidget {
public:
    explicit UnkownObjectWidget(UnkownObjectBuffer& model);
    Gtk::Label& header_label() { return *header_label_; }
    // Null without a plugin.
    Gtk::Button* enable_button() { return enable_button_; }

private:
    Gtk::Label* header_label_ = nullptr;
    Gtk::Button* enable_button_ = nullptr;
};

// The installed plugin that provides an object type, if any.
struct ObjectTypeProvider {
    std::string plugin_key;
    std::string plugin_name;
    bool dependencies_ok = false;
};
std::optional<ObjectTypeProvider> find_plugin_for_object_type(const std::string& type);

class UnknownInsertedObject : public InsertedObjectType {
public:
    UnknownInsertedObject();
    std::shared_ptr<InsertedObjectWidget> create_widget(InsertedObjectModel& model) override;

protected:
    std::shared_ptr<InsertedObjectModel> do_model_from_data(Notebook* notebook, Page* page, ConfigDict& attrib,
                                                            std::string_view data) override;
    ObjectData do_data_from_model(InsertedObjectModel& model) const override;
};

class UnknownInsertedImageObject : public InsertedObjectType {
public:
    UnknownInsertedImageObject();
    std::shared_ptr<InsertedObjectWidget> create_widget(InsertedObjectModel& model) override;

protected:
    std::shared_ptr<InsertedObjectModel> do_model_from_data(Notebook* notebook, Page* page, ConfigDict& attrib,
                                                            std::string_view data) override;
    ObjectData do_data_from_model(InsertedObjectModel& model) const override;
};

}  // namespace quenzo
