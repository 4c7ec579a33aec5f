/*
 * Maps page names to files and folders below a root folder, and files back to the page they belong
 * to. A page name is encoded into a relative path, which gives the page's folder directly and its
 * source file after a search over the known extensions; the way back decodes the path and first
 * decides whether the file is a page source or an attachment. Both directions settle rival source
 * files by the same rule, so they agree on which file is the page. The attachment folder wraps a
 * page's folder and asks the layout which files to leave out of its listing.
 */
#include "notebook/layout.h"

#include <glib.h>

#include <algorithm>
#include <stdexcept>

#include "base/glib_ptr.h"
#include "base/strings.h"
#include "formats/registry.h"

namespace quenzo {

namespace {

// Files of the format with this type are recognised by their first line as well as their name; for
// other native formats the name is enough.
constexpr std::string_view WIKI_MIMETYPE = "text/x-quenzo-wiki";
constexpr std::string_view WIKI_HEADER_LINE = "Content-Type: text/x-quenzo-wiki";
// The wiki header line is short; reading more of a large file is waste.
constexpr long SOURCE_TEST_LINE_LENGTH = 50;

// Null when the file system takes UTF-8 names; otherwise the charset its
// names are in.
const char* filename_charset() {
    // Determined once per process. GLib lists the charset for creating names first, so only that
    // entry is used.
    static const char* charset = [] {
        const gchar** charsets = nullptr;
        bool is_utf8 = g_get_filename_charsets(&charsets);
        return is_utf8 ? nullptr : charsets[0];
    }();
    return charset;
}

// A failed conversion gives null, and that is all the caller needs, so no error object is asked
// for.
bool representable_in(const char* charset, std::string_view character) {
    gsize written = 0;
    GCharPtr converted(g_convert(character.data(), static_cast<gssize>(character.size()), charset,
                                 "UTF-8", nullptr, &written, nullptr));
    return converted != nullptr;
}

std::string percent_escape(std::string_view bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned because a negative char would index outside the hex table.
    // The two bytes C3 A9 of "é" become "%C3%A9".
    for (unsigned char c : bytes) {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
    return out;
}

// Works character by character, so only those the charset lacks are escaped. Under ISO-8859-1 "é€"
// becomes "é%E2%82%AC". The result is still UTF-8.
std::string escape_unrepresentable(std::string_view name) {
    const char* charset = filename_charset();
    if (!charset) return std::string(name);
    std::string out;
    const char* p = name.data();
    const char* end = p + name.size();
    while (p < end) {
        const char* next = g_utf8_find_next_char(p, end);
        // GLib gives null when the next character would start at the end, so the last character
        // needs its end set by hand.
        if (!next) next = end;
        std::string_view character(p, static_cast<std::size_t>(next - p));
        // ASCII is taken over without a conversion, which spares a call for most ordinary names.
        if (static_cast<unsigned char>(*p) < 0x80 || representable_in(charset, character))
            out += character;
        else
            out += percent_escape(character);
        p = next;
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_escape_at(std::string_view text, std::size_t i) {
    // The length is tested first, so a "%" near the end of the text is never read past.
    return i + 2 < text.size() && text[i] == '%' && hex_value(text[i + 1]) >= 0 &&
           hex_value(text[i + 2]) >= 0;
}

// Each run of "%XX" escapes that spells valid UTF-8 becomes its characters;
// other runs stay as written (so the name then fails the source test).
std::string unescape_runs(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_escape_at(text, i)) {
            out += text[i++];
            continue;
        }
        std::size_t start = i;
        std::string bytes;
        // A whole run is collected before it is judged, since one character can span several
        // escapes: "%C3%A9" is "é", but neither half is valid alone. The reverse holds too: in
        // "%41%FF" the invalid second byte keeps the first escape as written.
        while (is_escape_at(text, i)) {
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 3;
        }
        if (utf8_valid(bytes))
            out += bytes;
        else
            out += text.substr(start, i - start);
    }
    return out;
}

// Text after the last ".", or nullopt when the name has none.
std::optional<std::string> extension_of(std::string_view basename) {
    // The last dot counts, so "a.b.txt" gives "txt". A name ending in a dot gives an empty
    // extension, which is not the same as none.
    auto dot = basename.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    return std::string(basename.substr(dot + 1));
}

// Cuts at the same dot as extension_of. A path with folders may be passed only if its last part
// has an extension, otherwise a dot in a folder name would be taken.
std::string stem_of(std::string_view basename) {
    auto dot = basename.rfind('.');
    return std::string(dot == std::string_view::npos ? basename : basename.substr(0, dot));
}

// Both "txt" and ".txt" give ".txt". The default extension is appended to names and compared with
// their ends, so it needs the dot in one fixed form.
std::string with_leading_dot(std::string_view extension) {
    return extension.starts_with('.') ? std::string(extension) : "." + std::string(extension);
}

}  // namespace

// --- Names ------------------------------------------------------------------

std::string encode_filename(std::string_view pagename) {
    // A "%" in a page name could not be told from an escape when the file name is decoded, so it
    // is refused.
    if (pagename.find('%') != std::string_view::npos)
        throw std::invalid_argument(format("Page name holds \"%%\": %s", pagename));
    std::string encoded = escape_unrepresentable(pagename);
    // "Projects:My Page" becomes "Projects/My_Page", so each namespace of the page is a folder.
    // The replacements touch neither "%" nor hex digits and leave the escapes intact.
    std::replace(encoded.begin(), encoded.end(), ':', '/');
    std::replace(encoded.begin(), encoded.end(), ' ', '_');
    return encoded;
}

std::string decode_filename(std::string_view filename) {
    // Escapes are resolved before the separators, so an escaped "_" turns into a blank like a
    // plain one. Encoding then gives "_" and not the escape, and source_format rejects such a file
    // name.
    std::string decoded = unescape_runs(filename);
    for (char& c : decoded) {
        if (c == '\\' || c == '/')
            c = ':';
        else if (c == '_')
            c = ' ';
    }
    return decoded;
}

// --- FilesLayout --------------------------------------------------------------

const std::vector<NativeFormat>& FilesLayout::supported_formats() {
    // Built once and never changed afterwards, which is why format_for_extension can hand out
    // pointers into it. Formats registered after the first call do not appear.
    static const std::vector<NativeFormat> formats = [] {
        std::vector<NativeFormat> native;
        for (const auto& [id, label] : list_formats(NATIVE_FORMAT)) {
            // The namespace is spelled out because the member function get_format would hide the
            // registry's function.
            const FormatInfo& info = quenzo::get_format(id).info;
            native.push_back({id, info.mimetype, info.extensions});
        }
        return native;
    }();
    return formats;
}

FilesLayout::FilesLayout(FolderPtr root, std::string_view default_format, std::string_view default_extension,
                         std::optional<EndOfLine> endofline)
    : root_(std::move(root)), endofline_(endofline.value_or(DEFAULT_EOL)) {
    if (!root_) throw std::invalid_argument("FilesLayout needs a folder");
    // The extensions are kept without a dot, in the order of the formats. That order decides which
    // format wins for a shared extension and in which order alternatives are listed.
    for (const auto& format : supported_formats())
        for (const auto& extension : format.extensions) extensions_.emplace_back(extension, format.id);
    set_format(default_format, default_extension);
}

void FilesLayout::set_format(std::string_view default_format, std::string_view default_extension) {
    auto known = std::find_if(supported_formats().begin(), supported_formats().end(),
                              [&](const NativeFormat& f) { return f.id == default_format; });
    // The format is checked before anything is assigned, so a layout keeps its old settings when
    // this throws.
    if (known == supported_formats().end())
        throw std::invalid_argument(format("Format not supported for notebook layout: %s", default_format));
    default_format_ = known->id;
    default_extension_ = with_leading_dot(default_extension);
}

// The extension is given without its dot and must match exactly, including case.
const NativeFormat* FilesLayout::format_for_extension(std::string_view extension) const {
    for (const auto& [ext, id] : extensions_) {
        if (ext != extension) continue;
        for (const auto& format : supported_formats())
            if (format.id == id) return &format;
    }
    return nullptr;
}

// The same test map_file starts with, without its comparison of rival files: a second source
// beside the chosen one still counts as a source here.
bool FilesLayout::is_source_file(const File& file) const {
    std::optional<bool> found;
    return has_source_form(file, found);
}

// Judges by the name alone and touches no file. Null means that the name cannot belong to a page
// source.
const NativeFormat* FilesLayout::source_format(std::string_view name) const {
    auto extension = extension_of(name);
    if (!extension) return nullptr;
    const NativeFormat* format = format_for_extension(*extension);
    if (!format) return nullptr;
    const std::string decoded = decode_filename(name);
    // The name must be exactly what encoding its page name gives, as map_page would otherwise
    // never lead to this file. "My Page.txt" decodes to itself but encodes to "My_Page.txt", so it
    // is no source.
    if (decoded.find('%') != std::string::npos || encode_filename(decoded) != name) return nullptr;
    return format;
}

bool FilesLayout::tests_first_line(std::string_view name) const {
    const NativeFormat* format = source_format(name);
    return format && format->mimetype == WIKI_MIMETYPE;
}

// `found` reports whether the file exists if the test happened to learn it, and stays unset if the
// name alone decided or the file is special. A missing file with a suitable name counts as a
// source, so a page can be mapped before its first save.
bool FilesLayout::has_source_form(const File& file, std::optional<bool>& found) const {
    const NativeFormat* format = source_format(file.basename());
    if (!format) return false;
    if (format->mimetype != WIKI_MIMETYPE) return true;
    // A page that has no file yet (one only linked to) is asked for often:
    // what a look a moment before found answers without a failed read.
    if (file.known_missing()) {
        found = false;
        return true;
    }
    // Reading tells whether the file is there, so no status call precedes it.
    try {
        std::string first_line;
        try {
            // The header line has 32 characters, so a read limited to 50 gets it whole along with
            // its line end, which strip() removes before the comparison.
            first_line = file.readline(SOURCE_TEST_LINE_LENGTH);
        } catch (const FileUnicodeError&) {
            // Only the first line is read: bytes that are not UTF-8 in it
            // make it something else than the header line.
            found = true;
            return false;
        }
        found = true;
        return strip(first_line) == WIKI_HEADER_LINE;
    } catch (const FileNotFoundError&) {
        // A named pipe or a device with a page's name is no page: it has
        // nothing to read, and a save would replace it.
        if (file.is_special()) return false;
        found = false;
        return true;
    }
}

// Looks for files with the same stem under each known extension: with "txt" and "md" known,
// "Home.txt" leads to tests of "Home.txt" and "Home.md". The file itself is among the results if
// it exists.
std::vector<FilePtr> FilesLayout::list_alternatives(const File& file) const {
    std::vector<FilePtr> alternatives;
    FolderPtr folder = file.parent();
    if (!folder) return alternatives;
    const std::string stem = stem_of(file.basename());
    for (const auto& [extension, id] : extensions_) {
        FilePtr candidate = folder->file(stem + "." + extension);
        if (candidate->exists()) alternatives.push_back(candidate);
    }
    return alternatives;
}

// The default extension wins outright; otherwise the file with the smallest ctime does, and equal
// times are settled by name, so the choice does not depend on the order of the input.
FilePtr FilesLayout::resolve_conflict(const std::vector<FilePtr>& files) const {
    if (files.empty()) throw std::invalid_argument("resolve_conflict needs files");
    for (const auto& file : files)
        if (file->basename().ends_with(default_extension_)) return file;
    // The times are fetched once before sorting, which keeps the comparison consistent even if a
    // file changes meanwhile.
    std::vector<std::pair<double, FilePtr>> by_age;
    for (const auto& file : files) by_age.emplace_back(file->ctime(), file);
    std::stable_sort(by_age.begin(), by_age.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second->basename() < b.second->basename();
    });
    return by_age.front().second;
}

namespace {

// One pointer per thread, so lookups on other threads neither use nor disturb the memo. It does
// not own the object, which must therefore be destroyed on the thread that made it.
thread_local FilesLayout::ProbeMemo* probe_memo = nullptr;

}  // namespace

// Only the outermost memo of a thread becomes active. A nested one leaves the pointer alone, and
// lookups go on filling the outer one.
FilesLayout::ProbeMemo::ProbeMemo() {
    if (probe_memo) return;
    probe_memo = this;
    active_ = true;
}

FilesLayout::ProbeMemo::~ProbeMemo() {
    // Without the test, the end of a nested memo would switch off the outer one, which is still in
    // use.
    if (active_) probe_memo = nullptr;
}

// The search for other extensions runs only if the default file is missing. If there is no
// alternative either, the missing default file is returned, and that is where a new page will be
// written.
FilePtr FilesLayout::find_source(const std::string& encoded) const {
    FilePtr source = root_->file(encoded + default_extension_);
    if (!source->exists()) {
        auto alternatives = list_alternatives(*source);
        if (alternatives.size() == 1)
            source = alternatives.front();
        else if (alternatives.size() > 1)
            source = resolve_conflict(alternatives);
    }
    return source;
}

std::pair<FilePtr, FolderPtr> FilesLayout::map_page(const Path& path) const {
    if (path.isroot()) {
        // The root page has no name, so its source is called by the extension alone, such as
        // ".txt" in the root folder. map_file leads back from there because the stem is empty.
        FilePtr source = root_->file(default_extension_);
        source->set_endofline(endofline_);
        return {source, root_};
    }
    std::string key;
    if (probe_memo) {
        // Layouts on one thread share the memo, so the key holds everything the result depends on:
        // root, default extension and page. The null characters keep the parts apart; without them
        // different combinations could run together.
        key = root_->path() + '\0' + default_extension_ + '\0' + path.name();
        if (auto found = probe_memo->pages_.find(key); found != probe_memo->pages_.end()) {
            // Clones are stored and handed out, so what a caller does to its objects cannot reach
            // the memo. While the memo lives, the first answer is repeated even if files have
            // appeared or gone since.
            auto source = std::static_pointer_cast<File>(found->second.first->clone());
            // The line ending is not part of the key, so it is set again for the layout that is
            // asking.
            source->set_endofline(endofline_);
            return {std::move(source), std::static_pointer_cast<Folder>(found->second.second->clone())};
        }
    }
    // An invalid name throws before anything is stored, so a hit in the memo needs no check of its
    // own.
    Path::assertValidPageName(path.name());
    const std::string encoded = encode_filename(path.name());
    FilePtr source = find_source(encoded);
    source->set_endofline(endofline_);
    // The folder has the encoded name without an extension: "Projects/My_Page" beside
    // "Projects/My_Page.txt". It need not exist for the mapping.
    FolderPtr folder = root_->folder(encoded);
    if (probe_memo)
        probe_memo->pages_.emplace(std::move(key), std::pair(std::static_pointer_cast<File>(source->clone()),
                                                             std::static_pointer_cast<Folder>(folder->clone())));
    return {std::move(source), std::move(folder)};
}

// The folder gets its own copy of the layout, so it can outlive this one and a later set_format()
// here does not affect it.
std::shared_ptr<FilesAttachmentFolder> FilesLayout::get_attachments_folder(const Path& path) const {
    return std::make_shared<FilesAttachmentFolder>(map_page(path).second, std::make_shared<FilesLayout>(*this));
}

std::pair<Path, FileType> FilesLayout::map_file(const File& file) const {
    std::optional<bool> found;
    FileType kind = has_source_form(file, found) ? FILE_TYPE_PAGE_SOURCE : FILE_TYPE_ATTACHMENT;
    // A file that looks like a source may still lose to another with the same stem, in which case
    // it is an attachment. With ".txt" as default, "Home.md" beside "Home.txt" is one. An existing
    // file with the default extension wins anyway, so the search is skipped for it, and a known
    // `found` saves asking the disk again.
    if (kind == FILE_TYPE_PAGE_SOURCE &&
        (!file.basename().ends_with(default_extension_) || !(found ? *found : file.exists()))) {
        auto alternatives = list_alternatives(file);
        if (!alternatives.empty()) {
            FilePtr chosen = alternatives.size() == 1 ? alternatives.front() : resolve_conflict(alternatives);
            if (chosen->path() != file.path()) kind = FILE_TYPE_ATTACHMENT;
        }
    }
    // A source names its own page and an attachment the page of its folder. "Projects/My_Page.txt"
    // gives "Projects:My Page", while the attachment "Projects/plan.pdf" gives "Projects". An
    // attachment directly in the root belongs to the root page.
    const std::string relpath = file.relpath(*root_);
    std::string pagename;
    if (kind == FILE_TYPE_PAGE_SOURCE) {
        pagename = stem_of(relpath);
    } else {
        auto sep = relpath.find_last_of("/\\");
        if (sep != std::string::npos) pagename = relpath.substr(0, sep);
    }
    if (pagename.empty()) return {Path(), kind};
    std::string name = decode_filename(pagename);
    // A file name can decode to something that is no valid page name, and this throws before a
    // Path is made of it.
    Path::assertValidPageName(name);
    return {Path(name), kind};
}

std::pair<Path, FileType> FilesLayout::map_filepath(std::string_view relpath) const {
    return map_file(*root_->file(relpath));
}

// Goes by the extension alone, so it answers also for a file that is_source_file would reject. An
// unknown extension is a fault of the caller.
std::string FilesLayout::get_format(const File& file) const {
    auto extension = extension_of(file.basename());
    const NativeFormat* format = extension ? format_for_extension(*extension) : nullptr;
    // The local variable hides the function of the same name, hence the namespace.
    if (!format) throw std::logic_error(quenzo::format("Unknown file type for page: %s", file.basename()));
    return format->id;
}

// --- FilesAttachmentFolder ---------------------------------------------------

FilesAttachmentFolder::FilesAttachmentFolder(FolderPtr folder, std::shared_ptr<const FilesLayout> layout)
    : Folder(*folder, folder->watcher()), folder_(std::move(folder)), layout_(std::move(layout)) {
    // The member is used because the parameter has been moved from by now. The base class was
    // initialised before that move and could still read it.
    set_jail(folder_->jail());
}

// The wrapped folder is cloned, while the layout is shared, being const here.
FSObjectPtr FilesAttachmentFolder::clone() const {
    return std::make_shared<FilesAttachmentFolder>(std::static_pointer_cast<Folder>(folder_->clone()), layout_);
}

std::vector<std::string> FilesAttachmentFolder::list_names(bool include_hidden) const {
    std::vector<std::string> names;
    // The flags ask for files and leave out folders, so subfolders, which belong to pages further
    // down, do not show up as attachments.
    for (const auto& object : folder_->object_iter(folder_->list_names(include_hidden), true, false)) {
        const auto* file = dynamic_cast<const File*>(object.get());
        // The suffix test comes before is_source_file, which may have to open the file and read
        // its first line.
        if (!file || file->basename().ends_with(".quenzo") || layout_->is_source_file(*file)) continue;
        names.push_back(file->basename());
    }
    return names;
}

// No filtering happens here: names passed in by a caller are taken as they are, even those of page
// sources. The selection is made in list_names().
std::vector<FSObjectPtr> FilesAttachmentFolder::object_iter(const std::vector<std::string>& names, bool showfile,
                                                           bool showdir) const {
    return folder_->object_iter(names, showfile, showdir);
}

// The path is made relative to the wrapped folder and handed on, so that folder creates the
// object. folder_at and child_at work the same way.
FilePtr FilesAttachmentFolder::file_at(const FilePath& path) const { return folder_->file(path.relpath(*folder_)); }

FolderPtr FilesAttachmentFolder::folder_at(const FilePath& path) const {
    return folder_->folder(path.relpath(*folder_));
}

FSObjectPtr FilesAttachmentFolder::child_at(const FilePath& path) const {
    return folder_->child(path.relpath(*folder_));
}

bool FilesAttachmentFolder::has_entry(const FilePath& path) const {
    // Anything at all counts, not only attachments: a new name must not
    // clash with a page file either.
    try {
        // Called only for its exception; the object it returns is not needed.
        folder_->child(path.relpath(*folder_));
        return true;
    } catch (const FileNotFoundError&) {
        return false;
    }
}

}  // namespace quenzo
