#pragma once
// Finds outside applications the way the desktop does: desktop entries in
// the "applications" folders, defaults and associations in "mimeapps.list"
// (and its desktop-specific variants), "defaults.list" and "mimeinfo.cache".
// Stateless apart from a process-wide cache of default applications, since
// reading the association files for every link click would be slow.
//
// The folders are those of config/basedirs.h, so they follow the XDG
// environment read at start-up (or at the last set_basedirs()).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/desktopentry.h"

namespace quenzo::gui {

using ApplicationPtr = std::shared_ptr<const Application>;
using DesktopEntryPtr = std::shared_ptr<const DesktopEntryFile>;

class ApplicationManager {
public:
    // Names that association lines may use for the built-in openers.
    static constexpr const char* WEBBROWSER_NAME = "quenzo-webbrowser";
    static constexpr const char* STARTFILE_NAME = "quenzo-startfile";

    // By application name or desktop id, with or without ".desktop"; null
    // when nothing is found.
    static ApplicationPtr get_application(std::string_view name);
    // The default application for a mime type, or null. Cached per type.
    static ApplicationPtr get_default_application(const std::string& mimetype);
    // Records the user's default in their "mimeapps.list"; null removes it.
    static void set_default_application(const std::string& mimetype, const std::shared_ptr<const DesktopEntryDict>& entry);
    // The entries that open the type, in association order.
    static std::vector<DesktopEntryPtr> list_applications(const std::string& mimetype, bool nodisplay = false);
    // Creates a user entry "<name>-usercreated.desktop" (numbered when
    // taken) associated with the type, and returns it. `extra` may hold
    // "NoDisplay" (default "true") and other keys.
    static DesktopEntryPtr create(const std::string& mimetype, const std::string& name, const std::string& exec,
                                  const std::vector<std::pair<std::string, std::string>>& extra = {});

    // The platform's openers for folders, e-mail and web addresses.
    static ApplicationPtr get_fallback_filebrowser();
    static ApplicationPtr get_fallback_emailclient();
    static ApplicationPtr get_fallback_webbrowser();

    // The folders that hold desktop entries, in search order.
    static std::vector<std::string> application_dirs();
    // The association files that exist, in precedence order.
    static std::vector<std::string> association_files();

    // Forgets the cached defaults (after the XDG folders changed).
    static void clear_cache();
};

// Sets one key of one section of an association file ("mimeapps.list",
// "mimeinfo.cache"): with `replace` the value replaces the key's list (none
// removes the line), otherwise it goes in front of the list. A missing
// file or section is made. Written atomically.
void update_association_file(const std::string& path, const std::string& section, const std::string& key,
                             const std::optional<std::string>& value, bool replace);

}  // namespace quenzo::gui
