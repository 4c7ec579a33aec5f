#pragma once
// RAII owners for GLib and GObject resources. Every g_free, g_object_unref
// and similar release of the program goes through these.

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <utility>

namespace quenzo {

struct GFreeDeleter {
    void operator()(void* p) const noexcept { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GStrvDeleter {
    void operator()(gchar** p) const noexcept { g_strfreev(p); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrvDeleter>;

struct GErrorDeleter {
    void operator()(GError* e) const noexcept { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// Takes ownership of a newly allocated C string and returns it as
// std::string ("" for null).
inline std::string take_gchar(gchar* p) {
    GCharPtr owner(p);
    return owner ? std::string(owner.get()) : std::string();
}

// Owning reference to a GObject (or any type with ref/unref through
// g_object_ref / g_object_unref).
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Adopts a reference the caller owns (a "transfer full" return value).
    static GObjectPtr adopt(T* p) { return GObjectPtr(p); }
    // Adds a reference to an object owned elsewhere ("transfer none").
    static GObjectPtr ref(T* p) {
        if (p) g_object_ref(p);
        return GObjectPtr(p);
    }
    GObjectPtr(const GObjectPtr& o) : p_(o.p_) {
        if (p_) g_object_ref(p_);
    }
    GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~GObjectPtr() {
        if (p_) g_object_unref(p_);
    }
    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    T* release() noexcept { return std::exchange(p_, nullptr); }

private:
    explicit GObjectPtr(T* p) : p_(p) {}
    T* p_ = nullptr;
};

}  // namespace quenzo
