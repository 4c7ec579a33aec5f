#pragma once
// Inserted-object types: the kinds of non-text objects a page may embed
// (tables, code blocks, generated images...). In a parse tree an object is
// an "object" element with attributes (always "type") and a body of text
// data. A type validates the attributes, turns (attributes, data) into a
// model and back, makes the editor widget and renders the object for
// export formats. Plugins register their types in the one
// InsertedObjectTypeMap, which formats, editor and menus consult by name.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "config/configdict.h"
#include "pluginframework/extensions.h"
#include "signals/signals.h"

typedef struct _GtkWindow GtkWindow;

namespace quenzo {

class DumperClass;
class Notebook;
class Page;
class InsertedObjectWidget;  // the editor's object widget base

// The type's name is already registered by another type.
QUENZO_DECLARE_ERROR(ObjectTypeDefinedError, Error, "");
// The type has no rendering for an export format.
QUENZO_DECLARE_ERROR(NoObjectFormatError, Error, "");
// The user cancelled making a new object.
QUENZO_DECLARE_ERROR(ObjectCreationCancelled, Error, "");

// Content a model keeps outside the page text (the files of a drawing),
// taken as a value at one moment.
class ObjectContent {
public:
    virtual ~ObjectContent() = default;
};
using ObjectContentPtr = std::shared_ptr<const ObjectContent>;

// What a type makes of an object: emits "changed" (no arguments) when its
// content changes, so that the page knows it must be saved. Tied to the
// page the object stands on.
//
// A model whose content lies outside the page text also emits
// "content-replaced" (before, after: ObjectContentPtr) for each edit of it,
// before "changed": the page text stays the same, so this is what the
// editor's history keeps to undo and redo the edit with restore_content().
class InsertedObjectModel : public SignalEmitter {
    QUENZO_SIGNALS(InsertedObjectModel)
public:
    ~InsertedObjectModel() override = default;
    // Puts back content the model announced in "content-replaced" and
    // emits "changed"; an Error when it cannot. The default has none.
    virtual void restore_content(const ObjectContent&) {}
};

// An object as stored: attributes and data.
struct ObjectData {
    ValueMap attrib;
    std::string data;
};

class InsertedObjectType {
public:
    using Lines = std::vector<std::string>;

    struct Info {
        std::string name;       // the "type" attribute; required
        std::string label;      // shown in menus; required
        std::string verb_icon;  // icon of the insert command
        bool is_inline = false; // false: the object stands on lines of its own
        ConfigDict::Definitions object_attr;
    };

    // std::logic_error when name or label is empty.
    explicit InsertedObjectType(Info info);
    virtual ~InsertedObjectType() = default;
    InsertedObjectType(const InsertedObjectType&) = delete;
    InsertedObjectType& operator=(const InsertedObjectType&) = delete;

    const std::string& name() const { return info_.name; }
    const std::string& label() const { return info_.label; }
    const std::string& verb_icon() const { return info_.verb_icon; }
    bool is_inline() const { return info_.is_inline; }
    // This type's definitions, with "type" and "id" added.
    const ConfigDict::Definitions& object_attr() const { return info_.object_attr; }

    // A configuration dictionary of the attributes, validated by
    // object_attr (failing values become defaults with a warning);
    // attributes without a definition are kept. A type may return a
    // dictionary of its own class that remembers more of the input.
    virtual std::unique_ptr<ConfigDict> parse_attrib(const ValueMap& attrib) const;

    // Attributes with their defaults and empty data.
    ObjectData new_object() const;

    // A model for a new object; a type may ask the user first and throw
    // ObjectCreationCancelled. The base makes one from new_object().
    virtual std::shared_ptr<InsertedObjectModel> new_model_interactive(GtkWindow* parent, Notebook* notebook,
                                                                       Page* page);

    // Must cope with missing attributes and empty data.
    std::shared_ptr<InsertedObjectModel> model_from_data(Notebook* notebook, Page* page, const ValueMap& attrib,
                                                         std::string_view data);
    std::shared_ptr<InsertedObjectModel> model_from_data(Notebook* notebook, Page* page, ConfigDict& attrib,
                                                         std::string_view data);
    // The model's present content, for saving or copying. The result is the
    // caller's own copy.
    ObjectData data_from_model(InsertedObjectModel& model) const { return do_data_from_model(model); }

    virtual std::shared_ptr<InsertedObjectWidget> create_widget(InsertedObjectModel& model) = 0;

    // The object rendered for the format ("html", "latex", "markdown",
    // "rst", "plain", "wiki") by the format_<name> method; nullopt when the
    // type has none. Types may override it as a whole.
    virtual std::optional<Lines> try_format(std::string_view format, DumperClass& dumper, const ValueMap& attrib,
                                            std::string_view data) const;
    // As try_format; NoObjectFormatError when there is no rendering.
    Lines format(std::string_view format, DumperClass& dumper, const ValueMap& attrib, std::string_view data) const;

    // Short class name, for messages.
    std::string type_description() const;

protected:
    virtual std::shared_ptr<InsertedObjectModel> do_model_from_data(Notebook* notebook, Page* page,
                                                                    ConfigDict& attrib, std::string_view data) = 0;
    virtual ObjectData do_data_from_model(InsertedObjectModel& model) const = 0;

    // One per format; nullopt means "no rendering for this format".
    virtual std::optional<Lines> format_html(DumperClass&, ConfigDict&, std::string_view) const { return {}; }
    virtual std::optional<Lines> format_latex(DumperClass&, ConfigDict&, std::string_view) const { return {}; }
    virtual std::optional<Lines> format_markdown(DumperClass&, ConfigDict&, std::string_view) const { return {}; }
    virtual std::optional<Lines> format_rst(DumperClass&, ConfigDict&, std::string_view) const { return {}; }
    virtual std::optional<Lines> format_plain(DumperClass&, ConfigDict&, std::string_view) const { return {}; }
    virtual std::optional<Lines> format_wiki(DumperClass&, ConfigDict&, std::string_view) const { return {}; }

private:
    Info info_;
};

class InsertedObjectTypeMap;

// An object type that a plugin provides: each loaded plugin gets one
// instance of each of its object-type classes, attached to the map and
// registered in it. Plugins list such classes with extension_class<T>(),
// which registers the type once it is fully built (so that "changed"
// handlers may use it at once); teardown unregisters it.
class InsertedObjectTypeExtension : public InsertedObjectType, public ExtensionBase {
public:
    using extended_type = InsertedObjectTypeMap;

    InsertedObjectTypeExtension(PluginClass& plugin, InsertedObjectTypeMap& map, Info info);
    ~InsertedObjectTypeExtension() override;

    template <class T>
    static ExtensionClass extension_class() {
        static_assert(std::is_base_of_v<InsertedObjectTypeExtension, T>);
        return ExtensionClass::of<Registered<T>>(plugins::short_type_name(typeid(T)));
    }

    InsertedObjectTypeMap& map() const { return *map_; }

private:
    template <class T>
    struct Registered : T {
        using plugin_type = typename T::plugin_type;
        using extended_type = InsertedObjectTypeMap;
        Registered(plugin_type& plugin, InsertedObjectTypeMap& map) : T(plugin, map) { this->register_in_map(); }
    };
    void register_in_map();

    InsertedObjectTypeMap* map_;
};

// The registered object types by lower-cased name; "changed" on every
// registration and removal. Holds the types without owning them; the
// plugins' types are extensions the map owns.
class InsertedObjectTypeMap : public SignalEmitter, public Extendable {
    QUENZO_SIGNALS(InsertedObjectTypeMap)
public:
    using Map = std::map<std::string, InsertedObjectType*>;

    InsertedObjectTypeMap();
    ~InsertedObjectTypeMap() override;

    // Case-insensitive lookups. operator[] throws std::out_of_range.
    InsertedObjectType& operator[](std::string_view name) const;
    InsertedObjectType* get(std::string_view name, InsertedObjectType* fallback = nullptr) const;
    bool contains(std::string_view name) const;

    // By lower-cased name, sorted.
    std::vector<std::string> keys() const;
    std::vector<InsertedObjectType*> values() const;
    const Map& items() const { return types_; }
    Map::const_iterator begin() const { return types_.begin(); }
    Map::const_iterator end() const { return types_.end(); }
    std::size_t size() const { return types_.size(); }

    // ObjectTypeDefinedError when the name is taken.
    void register_object(InsertedObjectType& type);
    // Only removes the entry that holds this very type.
    void unregister_object(InsertedObjectType& type);

    std::string extendable_description() const override { return "InsertedObjectTypeMap"; }

private:
    friend class InsertedObjectTypeExtension;
    // Drops the entry of a type that goes away with the map, unannounced.
    void forget_object(const InsertedObjectType& type);

    Map types_;
};

// The process-wide map (the plugin manager's "insertedobjects"). Start-up
// registers it with the plugin manager (register_new_extendable) so that
// plugins' object types attach to it.
InsertedObjectTypeMap& inserted_object_types();

}  // namespace quenzo
