#pragma once
// Extendable objects and the extensions that plugins attach to them.
//
// A class whose objects can be extended derives from Extendable and names
// the extension base classes it accepts (NotebookExtension for Notebook...).
// Once the object is ready (at the end of its most derived constructor, or
// when its owner says so), it is registered with the plugin manager, which
// then gives it one instance of every matching extension class of every
// loaded plugin, and later ones as plugins load. The object owns its
// extensions; a plugin knows its extensions without owning them.
//
//   class Notebook : public Extendable, ... {
//   public:
//       Notebook(...) : Extendable({ExtensionBaseType::of<NotebookExtension>()}) {
//           ...
//           PluginManager().register_new_extendable(*this);
//       }
//       ~Notebook() override { drop_extensions(); ... }
//   };
//
// Main thread only.

#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "signals/signals.h"

namespace quenzo {

class Extendable;
class ExtensionBase;
class ExtensionClass;
class PluginClass;
class PluginManagerClass;

namespace plugins {
// The class name without namespaces ("TaskListNotebookExtension").
std::string short_type_name(const std::type_info& type);
}  // namespace plugins

// An extension base class that an extendable class accepts. It answers at
// run time whether an extension class derives from it: the two classes are
// only known at two different places of the code, and a thrown pointer is
// the one portable probe that converts from derived to base by the
// language's own rules.
class ExtensionBaseType {
public:
    template <class B>
    static ExtensionBaseType of() {
        static_assert(std::is_base_of_v<ExtensionBase, B>, "an extension base derives from ExtensionBase");
        ExtensionBaseType type;
        type.name_ = plugins::short_type_name(typeid(B));
        type.catches_ = [](const std::function<void()>& throw_pointer) {
            try {
                throw_pointer();
            } catch (B*) {
                return true;
            } catch (...) {
                return false;
            }
            return false;
        };
        return type;
    }

    const std::string& name() const { return name_; }
    bool is_base_of(const ExtensionClass& klass) const;

private:
    std::string name_;
    std::function<bool(const std::function<void()>&)> catches_;
};

// One extension class of a plugin, with the factory that makes an instance
// for a plugin and an extendable object.
class ExtensionClass {
public:
    // T derives from ExtensionBase and is constructible from
    // (T::plugin_type&, T::extended_type&); those two default to PluginClass
    // and Extendable, and extension bases narrow them (a NotebookExtension's
    // extended_type is Notebook).
    template <class T>
    static ExtensionClass of(std::string name = {}) {
        static_assert(std::is_base_of_v<ExtensionBase, T>, "an extension class derives from ExtensionBase");
        ExtensionClass klass;
        klass.name_ = name.empty() ? plugins::short_type_name(typeid(T)) : std::move(name);
        klass.factory_ = [](PluginClass& plugin, Extendable& obj) -> std::unique_ptr<ExtensionBase> {
            return std::make_unique<T>(dynamic_cast<typename T::plugin_type&>(plugin),
                                       dynamic_cast<typename T::extended_type&>(obj));
        };
        klass.throw_pointer_ = [] { throw static_cast<T*>(nullptr); };
        return klass;
    }

    const std::string& name() const { return name_; }
    std::unique_ptr<ExtensionBase> create(PluginClass& plugin, Extendable& obj) const { return factory_(plugin, obj); }
    bool derives_from(const ExtensionBaseType& base) const { return base.is_base_of(*this); }

private:
    friend class ExtensionBaseType;
    std::string name_;
    std::function<std::unique_ptr<ExtensionBase>(PluginClass&, Extendable&)> factory_;
    std::function<void()> throw_pointer_;
};

// Base of the classes whose objects receive extensions.
class Extendable {
public:
    virtual ~Extendable();
    Extendable(const Extendable&) = delete;
    Extendable& operator=(const Extendable&) = delete;

    // The attached extensions in order of creation.
    const std::vector<std::unique_ptr<ExtensionBase>>& extensions() const { return extensions_; }
    const std::vector<ExtensionBaseType>& extension_bases() const { return extension_bases_; }
    // True once the plugin manager has registered the object.
    bool registered() const { return manager_ != nullptr; }
    PluginManagerClass* plugin_manager() const { return manager_; }

    // How the object shows in log messages.
    virtual std::string extendable_description() const;

protected:
    explicit Extendable(std::vector<ExtensionBaseType> extension_bases);
    // An extendable class derived from another names its own bases: the
    // outer class decides.
    void set_extension_bases(std::vector<ExtensionBaseType> extension_bases);
    // Destroys the extensions (without their teardown: the object goes)
    // and leaves the manager. Call it first in the destructor of a class
    // whose extensions use it, since its members die before this base.
    void drop_extensions();

private:
    friend class PluginManagerClass;
    friend class ExtensionBase;
    std::vector<std::unique_ptr<ExtensionBase>> extensions_;
    std::vector<ExtensionBaseType> extension_bases_;
    PluginManagerClass* manager_ = nullptr;
};

// Base of the extensions that plugins attach to extendable objects.
class ExtensionBase : public SignalEmitter, public ConnectorMixin {
public:
    using plugin_type = PluginClass;
    using extended_type = Extendable;

    ExtensionBase(PluginClass& plugin, Extendable& obj);
    ~ExtensionBase() override;

    PluginClass& plugin() const { return *plugin_; }
    Extendable& obj() const { return *obj_; }

    // Tears the extension down and removes it from its object, which
    // destroys it: nothing may touch the extension afterwards. Announced
    // with "extensions-changed" of the plugin manager.
    void destroy();

    // How the extension shows in log messages.
    virtual std::string description() const;

protected:
    // Undoes what the extension class added to the extended object. The
    // signal connections recorded with connectto() are dropped anyway.
    virtual void teardown() {}
    // Extension base classes that add to the object themselves register
    // their own teardown here, so that it runs after that of the classes
    // derived from them, whatever those override.
    void add_teardown(std::string class_name, std::function<void()> step);

private:
    friend class PluginClass;
    PluginClass* plugin_;
    Extendable* obj_;
    std::vector<std::pair<std::string, std::function<void()>>> base_teardowns_;
};

// The first extension of the object that is a T; a fault
// (std::invalid_argument "No extension of class found: %s") when none is.
template <class T>
T& find_extension(const Extendable& obj) {
    for (const auto& extension : obj.extensions())
        if (auto* found = dynamic_cast<T*>(extension.get())) return *found;
    throw std::invalid_argument("No extension of class found: " + plugins::short_type_name(typeid(T)));
}

// The key of the plugin that an extension belongs to.
std::string get_plugin_key(const ExtensionBase& extension);

}  // namespace quenzo
