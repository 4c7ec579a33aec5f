#pragma once
// Objects that are not text (horizontal lines, tables, plugin objects) sit
// in a page buffer as child anchors. The anchor knows its object: it makes
// the object's widget for each view that shows the buffer and writes the
// object back when the buffer is dumped. An object whose type no plugin
// provides is kept exactly as it was read, so that saving the page loses
// nothing.
//
// Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/textchildanchor.h>

#include <memory>
#include <optional>
#include <vector>

#include "gui/insertedobjectwidget.h"
#include "gui/pageview/find.h"
#include "insertedobjects/insertedobjects.h"
#include "parse/parsetree.h"

namespace quenzo::gui {

class InsertedObjectAnchor : public Gtk::TextChildAnchor {
public:
    // An inline object sits inside a line of text; any other stands on a
    // line of its own.
    virtual bool is_inline() const { return false; }
    // A new widget for one view; null when the object has none yet.
    virtual std::shared_ptr<InsertedObjectWidget> create_widget() = 0;
    // Writes the object as parse-tree content.
    virtual void dump(Builder& builder) = 0;
    // The model that the object's own editor changes; null for an object
    // that is only ever replaced as a whole.
    virtual const std::shared_ptr<InsertedObjectModel>& objectmodel() const;
};

// The widget of a horizontal line: a thin bar across the text width.
class LineSeparator : public InsertedObjectWidget {
public:
    LineSeparator();

private:
    Gtk::Box bar_;
};

// A horizontal line; always written as twenty hyphens.
class LineSeparatorAnchor : public InsertedObjectAnchor {
public:
    static Glib::RefPtr<LineSeparatorAnchor> create();
    std::shared_ptr<InsertedObjectWidget> create_widget() override;
    void dump(Builder& builder) override;

protected:
    LineSeparatorAnchor() = default;
};

// The widgets made for an object, held weakly: a widget leaves when its
// view drops it.
class ObjectWidgets {
public:
    void add(const std::shared_ptr<InsertedObjectWidget>& widget);
    std::vector<std::shared_ptr<InsertedObjectWidget>> widgets() const;

private:
    mutable std::vector<std::weak_ptr<InsertedObjectWidget>> widgets_;
};

// What the editor needs of the table object type: a model straight from a
// "table" element or from the token run of a table in the editor's own
// token form (undo, moved text), and the table written back as one.
class TableObjectTypeInterface {
public:
    virtual ~TableObjectTypeInterface() = default;
    virtual std::shared_ptr<InsertedObjectModel> model_from_element(const Attributes& attrib,
                                                                    const Element& element) = 0;
    // `tokens` runs from the table's start token to its end token.
    virtual std::shared_ptr<InsertedObjectModel> model_from_tokens(const TokenList& tokens) = 0;
    virtual void dump(Builder& builder, InsertedObjectModel& model) const = 0;
};

class TableAnchor : public InsertedObjectAnchor, public ObjectWidgets, public PluginInsertedObjectFindMixin {
public:
    // The type must implement TableObjectTypeInterface.
    static Glib::RefPtr<TableAnchor> create(InsertedObjectType& objecttype,
                                            std::shared_ptr<InsertedObjectModel> objectmodel);

    InsertedObjectType& objecttype() const { return *objecttype_; }
    const std::shared_ptr<InsertedObjectModel>& objectmodel() const override { return objectmodel_; }
    std::shared_ptr<InsertedObjectWidget> create_widget() override;
    void dump(Builder& builder) override;

protected:
    TableAnchor(InsertedObjectType& objecttype, std::shared_ptr<InsertedObjectModel> objectmodel);

private:
    InsertedObjectType* objecttype_;
    std::shared_ptr<InsertedObjectModel> objectmodel_;
};

class PluginInsertedObjectAnchor : public InsertedObjectAnchor,
                                   public ObjectWidgets,
                                   public PluginInsertedObjectFindMixin {
public:
    static Glib::RefPtr<PluginInsertedObjectAnchor> create(InsertedObjectType& objecttype,
                                                           std::shared_ptr<InsertedObjectModel> objectmodel);
    // An object of a type that no plugin provides, kept as read: types
    // starting "image+" are inline. `original` is an element to write back
    // in place of the object (a table read while no plugin provides tables).
    static Glib::RefPtr<PluginInsertedObjectAnchor> create_unknown(ObjectData object,
                                                                   std::optional<Element> original = std::nullopt);

    // Null for an object of an unknown type.
    InsertedObjectType* objecttype() const { return objecttype_; }
    // Null for an object of an unknown type.
    const std::shared_ptr<InsertedObjectModel>& objectmodel() const override { return objectmodel_; }
    // The object's attributes and data as they are now.
    ObjectData object_data() const;

    bool is_inline() const override { return is_inline_; }
    // For an unknown type the placeholder's widget: the data as editable
    // text with a header that offers the plugin, or for an inline image
    // type the image file.
    std::shared_ptr<InsertedObjectWidget> create_widget() override;
    // An "object" element with the attributes and, unless null, the data.
    void dump(Builder& builder) override;

protected:
    PluginInsertedObjectAnchor(InsertedObjectType* objecttype, std::shared_ptr<InsertedObjectModel> objectmodel,
                               bool is_inline);

private:
    InsertedObjectType* objecttype_;
    std::shared_ptr<InsertedObjectModel> objectmodel_;
    bool is_inline_;
    // The data as read, or as made from `original_` when first asked
    // (`data_from_original_`): a page with hundreds of tables opens
    // without writing each one out as text.
    const ObjectData& unknown_data() const;
    mutable std::optional<ObjectData> unknown_;
    mutable bool data_from_original_ = false;
    // The placeholder model shown for an unknown type, made with its first
    // widget; until then the object is written back exactly as read.
    std::shared_ptr<InsertedObjectModel> unknown_model_;
    std::optional<Element> original_;

    friend Glib::RefPtr<PluginInsertedObjectAnchor> table_placeholder_anchor(const Element& table);
};

// The stand-in for a table while no plugin provides tables: a generic
// object showing the table's wiki text, written back as the table it was.
Glib::RefPtr<PluginInsertedObjectAnchor> table_placeholder_anchor(const Element& table);

// Writes an element and everything below it, without its tail.
void write_element(Builder& builder, const Element& element);

}  // namespace quenzo::gui
