/*
 * Implements the anchors that stand for objects in a page buffer, each able to make widgets and to
 * write its object to a Builder. Table and plugin anchors pass both tasks to their object type,
 * with one model shared by the widgets they make. A plugin anchor with a null type is a
 * placeholder: it holds the data as read, makes a model with its first widget, and from then on
 * takes its data from that model. An anchor that also holds an original element writes that
 * element back instead.
 */
#include "gui/pageview/objectanchors.h"

#include <stdexcept>

#include "base/strings.h"
#include "formats/registry.h"


namespace quenzo::gui {

Glib::RefPtr<LineSeparatorAnchor> LineSeparatorAnchor::create() {
    // The constructor is protected, and the RefPtr takes over the new object's first reference
    // without adding one.
    return Glib::RefPtr<LineSeparatorAnchor>(new LineSeparatorAnchor());
}

LineSeparator::LineSeparator() {
    bar_.get_style_context()->add_class("background");
    // A width of -1 leaves the width to the toolkit; only the height of 3 is fixed.
    bar_.set_size_request(-1, 3);
    add(bar_);
}

std::shared_ptr<InsertedObjectWidget> LineSeparatorAnchor::create_widget() {
    return std::make_shared<LineSeparator>();
}

void LineSeparatorAnchor::dump(Builder& builder) {
    builder.start(LINE);
    builder.text(std::string(20, '-'));
    builder.end(LINE);
}

void ObjectWidgets::add(const std::shared_ptr<InsertedObjectWidget>& widget) {
    if (widget) widgets_.push_back(widget);
}

std::vector<std::shared_ptr<InsertedObjectWidget>> ObjectWidgets::widgets() const {
    std::vector<std::shared_ptr<InsertedObjectWidget>> alive;
    // Expired entries are dropped only here, which is why the list is mutable in a const method.
    std::erase_if(widgets_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : widgets_)
        if (auto widget = weak.lock()) alive.push_back(std::move(widget));
    return alive;
}

namespace {

// One anchor class returns its type by reference and the other by pointer; these overloads let a
// single template serve both.
InsertedObjectType* type_pointer(InsertedObjectType& type) { return &type; }
InsertedObjectType* type_pointer(InsertedObjectType* type) { return type; }

// The find of an object reads the anchor when asked, never before.
template <typename Anchor>
PluginInsertedObjectFindMixin::Host find_host(Anchor& anchor) {
    // The lambdas hold a reference to the anchor. They are made while its base class is being
    // built, before objecttype_ and objectmodel_ are set, so nothing may be read from the anchor
    // at this point.
    return {[&anchor] { return anchor.objectmodel(); }, [&anchor] { return type_pointer(anchor.objecttype()); },
            [&anchor] { return anchor.widgets(); }};
}

}  // namespace

TableAnchor::TableAnchor(InsertedObjectType& objecttype, std::shared_ptr<InsertedObjectModel> objectmodel)
    : PluginInsertedObjectFindMixin(find_host(*this)), objecttype_(&objecttype), objectmodel_(std::move(objectmodel)) {
    // dump casts the type by reference and relies on this check.
    if (!dynamic_cast<TableObjectTypeInterface*>(objecttype_))
        throw std::logic_error("TableAnchor needs the table object type");
}

const std::shared_ptr<InsertedObjectModel>& InsertedObjectAnchor::objectmodel() const {
    // The method returns a reference, so the null pointer needs an object that outlives the call.
    static const std::shared_ptr<InsertedObjectModel> none;
    return none;
}

Glib::RefPtr<TableAnchor> TableAnchor::create(InsertedObjectType& objecttype,
                                              std::shared_ptr<InsertedObjectModel> objectmodel) {
    return Glib::RefPtr<TableAnchor>(new TableAnchor(objecttype, std::move(objectmodel)));
}

std::shared_ptr<InsertedObjectWidget> TableAnchor::create_widget() {
    // The model is dereferenced unchecked here and in dump, so a table anchor must be created with
    // one.
    auto widget = objecttype_->create_widget(*objectmodel_);
    add(widget);
    return widget;
}

void TableAnchor::dump(Builder& builder) {
    dynamic_cast<TableObjectTypeInterface&>(*objecttype_).dump(builder, *objectmodel_);
}

PluginInsertedObjectAnchor::PluginInsertedObjectAnchor(InsertedObjectType* objecttype,
                                                       std::shared_ptr<InsertedObjectModel> objectmodel,
                                                       bool is_inline)
    : PluginInsertedObjectFindMixin(find_host(*this)),
      objecttype_(objecttype),
      objectmodel_(std::move(objectmodel)),
      is_inline_(is_inline) {}

Glib::RefPtr<PluginInsertedObjectAnchor> PluginInsertedObjectAnchor::create(
    InsertedObjectType& objecttype, std::shared_ptr<InsertedObjectModel> objectmodel) {
    bool is_inline = objecttype.is_inline();
    return Glib::RefPtr<PluginInsertedObjectAnchor>(
        new PluginInsertedObjectAnchor(&objecttype, std::move(objectmodel), is_inline));
}

Glib::RefPtr<PluginInsertedObjectAnchor> PluginInsertedObjectAnchor::create_unknown(ObjectData object,
                                                                                    std::optional<Element> original) {
    // Without a type to ask, the name decides: "image+x" is inline, "x" is not.
    bool is_inline = attrib_text(object.attrib, "type").starts_with("image+");
    // The null type is what marks the object as unknown for create_widget.
    Glib::RefPtr<PluginInsertedObjectAnchor> anchor(new PluginInsertedObjectAnchor(nullptr, nullptr, is_inline));
    anchor->unknown_ = std::move(object);
    anchor->original_ = std::move(original);
    return anchor;
}

namespace {

// The placeholder types are no plugin's: they never enter the registry.
InsertedObjectType& placeholder_type(bool is_inline) {
    static UnknownInsertedObject object;
    static UnknownInsertedImageObject image;
    return is_inline ? static_cast<InsertedObjectType&>(image) : object;
}

}  // namespace

ObjectData PluginInsertedObjectAnchor::object_data() const {
    // The order matters: once a placeholder model exists it may hold edits, so it goes before the
    // data as read. An object of a known type has neither and falls through to its own model.
    if (unknown_model_) return placeholder_type(is_inline_).data_from_model(*unknown_model_);
    if (unknown_) return unknown_data();
    return objecttype_->data_from_model(*objectmodel_);
}

std::shared_ptr<InsertedObjectWidget> PluginInsertedObjectAnchor::create_widget() {
    std::shared_ptr<InsertedObjectWidget> widget;
    if (objecttype_) {
        widget = objecttype_->create_widget(*objectmodel_);
    } else {
        // All views share one placeholder model, as they share a plugin's.
        InsertedObjectType& type = placeholder_type(is_inline_);
        // Made once, so a later view shows the same content as the first. It is kept apart from
        // objectmodel_, which stays null for unknown types.
        if (!unknown_model_) {
            const ObjectData& data = unknown_data();
            unknown_model_ = type.model_from_data(nullptr, nullptr, data.attrib, data.data);
        }
        widget = type.create_widget(*unknown_model_);
    }
    add(widget);
    return widget;
}

void PluginInsertedObjectAnchor::dump(Builder& builder) {
    // The stored element is enough, so object_data and the wiki text it may have to make are
    // skipped.
    if (original_) {
        write_element(builder, *original_);
        return;
    }
    ObjectData object = object_data();
    builder.start(OBJECT, object.attrib);
    // A type gives no data by leaving it empty.
    if (!object.data.empty()) builder.data(object.data);
    builder.end(OBJECT);
}

const ObjectData& PluginInsertedObjectAnchor::unknown_data() const {
    // The flag is set only by table_placeholder_anchor, which supplies both original_ and
    // unknown_. It is cleared last, so the text is made once, and a dumper that throws leaves it
    // to be tried again.
    if (data_from_original_) {
        Element root{FORMATTEDTEXT};
        // The dumper takes a whole tree, so a copy of the element is wrapped in a root of its own.
        root.append(*original_);
        unknown_->data = join(get_dumper("wiki")->dump(ParseTree(std::move(root))), "");
        data_from_original_ = false;
    }
    return *unknown_;
}

Glib::RefPtr<PluginInsertedObjectAnchor> table_placeholder_anchor(const Element& element) {
    Element table = element;
    // The tail is the text that follows the table on the page and is no part of the object.
    table.tail.clear();
    Attributes attrib = element.attrib;
    // These changes touch only the placeholder's attributes. The copied table keeps its own as
    // read, indent included, and those are what dump writes.
    attrib.set("type", Value("table"));
    attrib.erase("indent");
    auto anchor = PluginInsertedObjectAnchor::create_unknown({attrib, std::string()}, std::move(table));
    // The data starts empty; the flag set next makes unknown_data fill it from the table when
    // first asked.
    anchor->data_from_original_ = true;
    return anchor;
}

void write_element(Builder& builder, const Element& element) {
    builder.start(element.tag, element.attrib);
    if (!element.text.empty()) builder.text(element.text);
    for (const Element& child : element.children) {
        write_element(builder, child);
        // A tail belongs after its element's end, so the parent writes it. An element with text
        // "x" and a child holding "y" with tail "z" gives start, "x", child start, "y", child end,
        // "z", end. The outermost tail is left to the caller.
        if (!child.tail.empty()) builder.text(child.tail);
    }
    builder.end(element.tag);
}

}  // namespace quenzo::gui
