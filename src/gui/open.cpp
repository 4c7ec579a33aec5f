/*
 * Picks a program for a file, folder or URL and starts it, mostly through start_application, which
 * supplies an error dialog when the caller gives no exit callback. The folder, editing and
 * configuration calls build on open_file, adding a step before it (making what is missing) or a
 * wait after it. An exit callback can run after its window is gone, so windows are held through
 * WeakWidget. The type queries turn a file or URL into a MIME type, an icon or a description, and
 * OpenWithMenu lists the applications for such a type and spawns them itself.
 */
#include "gui/open.h"

#include <giomm/file.h>
#include <giomm/themedicon.h>
#include <glib.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/separatormenuitem.h>

#include <algorithm>
#include <clocale>
#include <stdexcept>

#include "base/glib_ptr.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/basedirs.h"
#include "config/manager.h"
#include "gui/applicationdialogs.h"
#include "gui/applicationmanager.h"
#include "gui/dialog.h"
#include "gui/errordialog.h"
#include "gui/messagedialogs.h"
#include "newfs/errors.h"
#include "newfs/local.h"
#include "newfs/mimetype.h"
#include "parse/links.h"

namespace quenzo::gui {

namespace {

const Logger open_log("quenzo.gui.open");

// Both tests follow symbolic links: a link to a folder counts as a folder, and a dangling link
// counts as missing.
bool path_exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }
bool path_is_dir(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

// Decided by class: a PlatformApplication is spawned without a callback, so for it neither the
// caller's callback nor the default error dialog ever runs.
bool reports_exit(const Application& application) {
    return dynamic_cast<const PlatformApplication*>(&application) == nullptr;
}

// Starts the application on one target (a path or a URL). `shown` is how
// the target appears in the error message of a failed exit.
void start_application(Gtk::Widget* parent, const Application& application, const std::string& target,
                       const std::string& shown, Application::ExitCallback callback) {
    if (!callback) {
        // The program may exit long after this call, when the window is already closed; the weak
        // reference then gives null instead of a dead pointer.
        auto window = std::make_shared<WeakWidget>(get_window(parent));
        callback = [window, shown](int status) {
            if (status != Application::STATUS_OK)
                ErrorDialog(window->get(), format(tr("Could not open: %s"), shown)).run();
        };
    }
    if (reports_exit(application))
        application.spawn({target}, std::move(callback));
    else
        application.spawn({target});
}

bool always_create_missing_dirs() {
    auto preferences = ConfigManager().preferences();
    // Takes the first entry of ui_preferences() by position, so the entry for this key has to stay
    // at the front of that list.
    const bool default_value = ui_preferences().front().default_value;
    return (*preferences)["Application"].setdefault(ALWAYS_CREATE_MISSING_DIRS, default_value).as_bool();
}

}  // namespace

const std::vector<UiPreference>& ui_preferences() {
    // Built on the first call and kept, so the label stays in the language that tr() used at that
    // moment.
    static const std::vector<UiPreference> preferences = {
        {ALWAYS_CREATE_MISSING_DIRS, "bool", "Interface",
         tr("Create missing directories automatically\n(If disabled you will be prompted)"), true}};
    return preferences;
}

// A null widget is accepted and makes get() return null. GLib registers the address of ref_ with
// the object, which is why this class cannot be copied and callbacks share it through a
// shared_ptr.
WeakWidget::WeakWidget(Gtk::Widget* widget) { g_weak_ref_init(&ref_, widget ? widget->gobj() : nullptr); }
WeakWidget::~WeakWidget() { g_weak_ref_clear(&ref_); }

Gtk::Widget* WeakWidget::get() const {
    // g_weak_ref_get returns a strong reference, which keeps the object alive while it is wrapped
    // and has to be dropped again below. The const_cast is there because GLib takes a non-const
    // pointer.
    auto* object = static_cast<GtkWidget*>(g_weak_ref_get(const_cast<GWeakRef*>(&ref_)));
    if (!object) return nullptr;
    // The wrapper outlives this call: the widget holds it.
    Gtk::Widget* widget = Glib::wrap(object);
    g_object_unref(object);
    return widget;
}

NoApplicationFoundError::NoApplicationFoundError(const std::string& mimetype)
    : Error(format(tr("No Application found for: %s"), mimetype)) {}

void open_file(Gtk::Widget* parent, const FilePath& file, const std::optional<std::string>& mimetype,
               Application::ExitCallback callback) {
    const std::string& path = file.path();
    if (!path_exists(path)) throw FileNotFoundError(file);
    // Tested before the type is looked at, so a forced `mimetype` has no effect on a folder.
    if (path_is_dir(path)) {
        // The desktop's folder default is not asked: the opener shows folders.
        start_application(parent, *ApplicationManager::get_fallback_filebrowser(), path, path, std::move(callback));
        return;
    }
    // A forced type has no fallback: the exception tells the caller that no application is known,
    // and edit_file relies on it to offer defining one.
    if (mimetype) {
        auto application = ApplicationManager::get_default_application(*mimetype);
        if (!application) throw NoApplicationFoundError(*mimetype);
        start_application(parent, *application, path, path, std::move(callback));
        return;
    }
    // Without a forced type a missing default is no error. The fallback opener is given the file's
    // URI rather than its path, while an error message still shows the path.
    if (auto application = ApplicationManager::get_default_application(get_mimetype_from_path(file)))
        start_application(parent, *application, path, path, std::move(callback));
    else
        start_application(parent, *ApplicationManager::get_fallback_filebrowser(), file.uri(), path,
                          std::move(callback));
}

void open_folder(Gtk::Widget* parent, const FilePath& folder) { open_file(parent, folder); }

void open_folder_prompt_create(Gtk::Widget* parent, const FilePath& folder) {
    // Opening is tried first and only a missing folder leads on to creation; other errors go
    // straight to the caller. The second open_folder below is outside the try, so its errors reach
    // the caller too.
    try {
        open_folder(parent, folder);
        return;
    } catch (const FileNotFoundError&) {
    }
    bool create = always_create_missing_dirs();
    if (!create) {
        create = QuestionDialog(parent, tr("Create folder?"),
                                format(tr("The folder \"%s\" does not yet exist.\nDo you want to create it now?"),
                                       folder.basename()),
                                tr("Create Folder"))
                     .run();
    }
    // Declining is not an error: the call returns without opening anything.
    if (!create) return;
    LocalFolder(folder).touch();
    open_folder(parent, folder);
}

void open_url(Gtk::Widget* parent, const std::string& text) {
    std::string url = text;
    if (is_win32_share_re().match(url)) {
        url = normalize_win32_share(url);
#if defined(G_OS_WIN32)
        start_application(parent, *ApplicationManager::get_fallback_filebrowser(), url, url, {});
        return;
#endif
    } else if (is_www_link_re().match(url)) {
        url = web_address_url(url);
    } else if (!is_uri_re().match(url)) {
        throw std::invalid_argument(format("Not an URL: %s", url));
    }

    // File URLs skip the lookup by scheme and go to the fallback web browser, not through
    // open_file, so neither the existence check nor the file's type plays a part.
    if (url.starts_with("file:/")) {
        start_application(parent, *ApplicationManager::get_fallback_webbrowser(), url, url, {});
        return;
    }
#if defined(G_OS_WIN32)
    if (url.starts_with("outlook:")) {
        start_application(parent, StartFile(), url, url, {});
        return;
    }
#endif
    // Desktops register URL handlers as pseudo MIME types: an https URL looks up
    // "x-scheme-handler/https". With no handler registered, "mailto:" falls back to the e-mail
    // client and other schemes to the web browser.
    std::string scheme = uri_scheme(url).value_or("");
    if (auto application = ApplicationManager::get_default_application("x-scheme-handler/" + scheme))
        start_application(parent, *application, url, url, {});
    else if (url.starts_with("mailto:"))
        start_application(parent, *ApplicationManager::get_fallback_emailclient(), url, url, {});
    else
        start_application(parent, *ApplicationManager::get_fallback_webbrowser(), url, url, {});
}

void edit_file(Gtk::Widget* parent, const FilePath& file, bool istextfile) {
    LocalFile local(file);
    if (!local.exists()) throw FileNotFoundError(file);
    // Read before the program starts, as the watch compares against it to tell whether the file
    // was changed.
    const double mtime = local.mtime();

    MessageDialog dialog(parent, format(tr("Editing file: %s"), file.basename()),
                         tr("You are editing a file in an external application. You can close this dialog when "
                            "you are done"),
                         tr("Editing File"));
    // The editor may exit after this call returned: the watch then finds
    // no dialog to close.
    auto open_dialog = std::make_shared<MessageDialog*>(&dialog);
    auto window = std::make_shared<WeakWidget>(get_window(parent));
    std::string path = file.path(), basename = file.basename();
    // Runs when the program exits, if it reports that. A failed exit closes the dialog before
    // showing the error. A good exit closes it only if the modification time differs from `mtime`.
    // The path and name are captured as copies because the call's own arguments may be gone by
    // then.
    auto watch = [open_dialog, window, path, basename, mtime](int status) {
        if (status != Application::STATUS_OK) {
            if (*open_dialog) (*open_dialog)->response(Gtk::RESPONSE_CLOSE);
            ErrorDialog(window->get(), format(tr("Could not open: %s"), basename)).run();
        } else if (LocalFile(FilePath(path)).mtime() != mtime) {
            if (*open_dialog) (*open_dialog)->response(Gtk::RESPONSE_CLOSE);
        }
        // Unchanged: the program may have handed the file on; the user
        // closes the dialog.
    };

    if (!istextfile) {
        open_file(parent, file, std::nullopt, watch);
    } else {
        // Only a forced type raises NoApplicationFoundError, so the other branch needs no handler.
        // It is thrown before anything is started, so `watch` is not yet in use when the user is
        // asked for an editor.
        try {
            open_file(parent, file, std::string("text/plain"), watch);
        } catch (const NoApplicationFoundError&) {
            // No editor known yet: the user defines one. The new entry
            // starts directly, so one not made the default works too.
            auto application = AddApplicationDialog(parent, "text/plain").run();
            auto* entry = std::any_cast<DesktopEntryPtr>(&application);
            // When the dialog yields no entry, the call ends here without showing the editing
            // dialog, since no program is running.
            if (!entry || !*entry) return;
            start_application(parent, **entry, path, path, watch);
        }
    }
    // Blocks until a response, from the user or from `watch`. Clearing the shared pointer
    // afterwards is what keeps a later exit from touching the destroyed dialog.
    dialog.run();
    *open_dialog = nullptr;
}

void edit_config_file(Gtk::Widget* parent, const ConfigFile& file) {
    // Has to come first, because edit_file throws FileNotFoundError for a file that does not
    // exist.
    file.touch();
    edit_file(parent, *file.file(), true);
}

std::optional<std::string> get_mimetype(const std::variant<FilePath, std::string>& file_or_url) {
    if (auto* file = std::get_if<FilePath>(&file_or_url)) return get_mimetype_from_path(*file);
    const std::string& text = std::get<std::string>(file_or_url);
    auto scheme = uri_scheme(text);
    // File URIs are excluded here so that they get the type of the file they name, not a scheme
    // handler.
    if (scheme && *scheme != "file") return "x-scheme-handler/" + *scheme;
    try {
        // Decodes a file URI into a path, so "%20" becomes a space. For text that is not a file
        // URI GLib returns null, and the text itself is then used as the path.
        GCharPtr path(g_filename_from_uri(text.c_str(), nullptr, nullptr));
        if (path) return get_mimetype_from_path(std::string_view(path.get()));
        return get_mimetype_from_path(std::string_view(text));
    } catch (const std::exception& e) {
        open_log.error("Could not get mimetype for: %s - %s", text, e.what());
        return std::nullopt;
    }
}

Glib::RefPtr<Gdk::Pixbuf> get_mime_icon(const FilePath& file, int size) {
    // Remembers the last set of missing names so that a run of files of one type logs once. Only
    // direct repeats are dropped: types A, A, B, A give three messages.
    static std::vector<Glib::ustring> last_logged;
    Glib::RefPtr<Gio::FileInfo> info;
    try {
        info = Gio::File::create_for_uri(file.uri())->query_info("standard::*");
    } catch (const Glib::Error& e) {
        open_log.warning("Could not get file info for %s: %s", file.path(), e.what());
        return {};
    }
    // Only icons given by theme names can be looked up in the icon theme; any other kind yields
    // null.
    auto themed = Glib::RefPtr<Gio::ThemedIcon>::cast_dynamic(info->get_icon());
    if (!themed) return {};
    std::vector<Glib::ustring> names = themed->get_names();
    auto theme = Gtk::IconTheme::get_default();
    auto icon_info = theme->choose_icon(names, size);
    if (!icon_info) {
        if (names != last_logged) {
            open_log.debug("Missing icons in icon theme: %s", join(std::vector<std::string>(names.begin(), names.end()), ", "));
            last_logged = names;
        }
        return {};
    }
    try {
        return icon_info.load_icon();
    } catch (const Glib::Error& e) {
        open_log.warning("Could not load icon for %s: %s", file.path(), e.what());
        return {};
    }
}

namespace {

// The "comment" children of the root of a shared-MIME-info type file.
struct CommentReader {
    // Counts the open elements: the root is 1 and its direct children are 2, the only level where
    // comments are collected.
    int depth = 0;
    bool in_comment = false;
    std::string lang;
    std::string text;
    std::vector<std::pair<std::string, std::string>> comments;  // (lang, text)
};

void comment_start(GMarkupParseContext*, const gchar* element, const gchar** names, const gchar** values,
                   gpointer data, GError**) {
    auto* reader = static_cast<CommentReader*>(data);
    ++reader->depth;
    // GMarkup does not resolve namespaces, so a prefix remains part of the element name; matching
    // the end accepts both "comment" and a prefixed form.
    if (reader->depth != 2 || !std::string_view(element).ends_with("comment")) return;
    reader->in_comment = true;
    reader->lang.clear();
    reader->text.clear();
    // The attribute array ends with a null name. Without "xml:lang" the language stays empty,
    // which marks the untranslated comment.
    for (int i = 0; names[i]; ++i)
        if (std::string_view(names[i]) == "xml:lang") reader->lang = values[i];
}

void comment_end(GMarkupParseContext*, const gchar*, gpointer data, GError**) {
    auto* reader = static_cast<CommentReader*>(data);
    // Tested before the depth is lowered, so the closing tag sees the same 2 as its opening tag.
    if (reader->depth == 2 && reader->in_comment) {
        reader->comments.emplace_back(reader->lang, reader->text);
        reader->in_comment = false;
    }
    --reader->depth;
}

void comment_text(GMarkupParseContext*, const gchar* text, gsize length, gpointer data, GError**) {
    auto* reader = static_cast<CommentReader*>(data);
    // Appends because the parser may deliver one element's text in several pieces, and uses
    // `length` because the text need not end in a null byte.
    if (reader->in_comment) reader->text.append(text, length);
}

std::string user_language() {
    // A null locale only queries the current setting. Encoding and modifier are cut off below, so
    // "nl_NL.UTF-8" becomes "nl_NL"; "C" and "POSIX" give an empty language.
    const char* locale = std::setlocale(LC_MESSAGES, nullptr);
    std::string lang = locale ? locale : "";
    if (lang == "C" || lang == "POSIX") return {};
    return lang.substr(0, lang.find_first_of(".@"));
}

}  // namespace

std::optional<std::string> get_mime_description(const std::string& mimetype) {
    auto slash = mimetype.find('/');
    if (slash == std::string::npos) return std::nullopt;
    // For example, "text/plain" becomes "mime/text/plain.xml", looked up below each data folder.
    std::string relpath = "mime/" + mimetype.substr(0, slash) + "/" + mimetype.substr(slash + 1) + ".xml";
    auto dirs = basedirs();
    // The user's own data folder goes first and the search stops at the first regular file, so a
    // user's definition hides the system's. Definitions are not merged: if that first file is
    // empty, the result is none.
    std::vector<std::string> folders{dirs->XDG_DATA_HOME->path()};
    for (const auto& folder : dirs->XDG_DATA_DIRS) folders.push_back(folder->path());
    std::string content;
    for (const auto& folder : folders) {
        std::string path = folder + "/" + relpath;
        if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) continue;
        content = LocalFile(FilePath(path)).read();
        break;
    }
    if (content.empty()) return std::nullopt;

    CommentReader reader;
    GMarkupParser parser{comment_start, comment_end, comment_text, nullptr, nullptr};
    GMarkupParseContext* context = g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &reader, nullptr);
    GError* raw = nullptr;
    g_markup_parse_context_parse(context, content.data(), static_cast<gssize>(content.size()), &raw);
    g_markup_parse_context_free(context);
    GErrorPtr error(raw);
    // A parse error discards the comments already read as well, rather than using part of a broken
    // file.
    if (error) {
        open_log.warning("Could not read description of %s: %s", mimetype, error->message);
        return std::nullopt;
    }

    std::string lang = user_language();
    std::vector<std::pair<std::string, std::string>> candidates;
    for (const auto& comment : reader.comments) {
        // An exact language match wins at once. Otherwise the untranslated comment and those for
        // the bare language remain: with "nl_NL", a comment tagged "nl" qualifies because "nl_NL"
        // starts with "nl_".
        if (!lang.empty() && comment.first == lang) return comment.second;
        if (comment.first.empty() || lang.starts_with(comment.first + "_")) candidates.push_back(comment);
    }
    if (candidates.empty()) return std::nullopt;
    // Pairs sort by language first and the empty tag sorts lowest, so the last one is the "nl"
    // text if there is one, else the untranslated text.
    std::sort(candidates.begin(), candidates.end());
    return candidates.back().second;
}

// The base class is constructed before the member, so entry->name() is read before the pointer is
// moved into entry_.
DesktopEntryMenuItem::DesktopEntryMenuItem(std::shared_ptr<const DesktopEntryDict> entry)
    : Gtk::MenuItem(format(tr("Open with \"%s\""), entry->name())), entry_(std::move(entry)) {}

OpenWithMenu::OpenWithMenu(Gtk::Widget* widget, std::variant<FilePath, std::string> file_or_url,
                           std::optional<std::string> mimetype)
    : file_(std::move(file_or_url)), window_(std::make_shared<WeakWidget>(gui::get_window(widget))) {
    // A type that cannot be told becomes an empty string, which is then used for the list and the
    // customize dialog alike.
    mimetype_ = mimetype ? *mimetype : get_mimetype(file_).value_or("");
    std::string target = std::holds_alternative<FilePath>(file_) ? std::get<FilePath>(file_).path()
                                                                 : std::get<std::string>(file_);
    auto applications = ApplicationManager::list_applications(mimetype_);
    for (const auto& entry : applications) {
        auto* item = Gtk::manage(new DesktopEntryMenuItem(entry));
        // The handler owns copies of the entry and the target, and needs `this` only to reach the
        // window for the error dialog.
        item->signal_activate().connect([this, entry, target] {
            try {
                entry->spawn({target});
            } catch (...) {
                // A terminal program that none of the known terminals can run.
                ErrorDialog(window_->get(), std::current_exception()).run();
            }
        });
        append(*item);
    }
    if (applications.empty()) {
        auto* item = Gtk::manage(new Gtk::MenuItem(tr("No Applications Found")));
        item->set_sensitive(false);
        append(*item);
    }
    append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
    auto* customize = Gtk::manage(new Gtk::MenuItem(tr(CUSTOMIZE), true));
    customize->signal_activate().connect(sigc::mem_fun(*this, &OpenWithMenu::on_customize));
    append(*customize);
    // GTK menu items start out hidden, so this must follow the last append.
    show_all();
}

void OpenWithMenu::on_customize() {
    // The items are not rebuilt afterwards; a changed choice shows in the next menu that is
    // created.
    CustomizeOpenWithDialog(window_->get(), mimetype_).run();
}

}  // namespace quenzo::gui
