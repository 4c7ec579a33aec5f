#include "export/mhtml.h"

#include <glib.h>

#include "base/glib_ptr.h"
#include "base/log.h"
#include "base/strings.h"
#include "newfs/local.h"
#include "newfs/mimetype.h"
#include "parse/encode.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"

namespace quenzo {

namespace {

constexpr const char* PREAMBLE =
    "This document is a Single File Web Page, also known as a Web Archive file\n"
    "or MHTML. If you are seeing this message, your browser or editor doesn't\n"
    "support MHTML. Please look for a plugin or extension that adds MHTML support\n"
    "or download a browser that supports it.";

constexpr std::size_t MAX_LINE = 76;

// A multipart/related message: parts are added in order, the boundary is
// chosen when the message is written so that no part contains it.
class MultipartMessage {
public:
    void add_text_part(const std::string& mimetype, std::string_view text, const std::string& location) {
        std::string headers = format("Content-Type: %s; charset=\"utf-8\"\nMIME-Version: 1.0\n", mimetype);
        if (!location.empty()) headers += format("Content-Location: %s\n", location);
        headers += "Content-Transfer-Encoding: quoted-printable\n";
        parts_.push_back(headers + "\n" + mime::encode_quoted_printable(text));
    }

    void add_data_part(const std::string& mimetype, std::string_view data, const std::string& location) {
        std::string headers = format("Content-Type: %s\nMIME-Version: 1.0\n", mimetype);
        headers += format("Content-Location: %s\n", location);
        headers += "Content-Transfer-Encoding: base64\n";
        parts_.push_back(headers + "\n" + mime::encode_base64_lines(data));
    }

    std::string to_string() const {
        std::string boundary = choose_boundary();
        std::string out = format("Content-Type: multipart/related; boundary=\"%s\"\nMIME-Version: 1.0\n\n", boundary);
        out += PREAMBLE;
        for (const std::string& part : parts_) {
            out += "\n--" + boundary + "\n" + part;
            if (!part.ends_with("\n")) out += "\n";
        }
        out += "\n--" + boundary + "--\n";
        // MIME lines end in CR LF, and browsers read an archive with bare
        // line feeds as an empty page. The bodies hold no line end of
        // their own: quoted-printable encodes a CR as "=0D", Base64 none.
        return replace_all(out, "\n", "\r\n");
    }

private:
    std::string choose_boundary() const {
        for (;;) {
            std::string boundary = format("===============%i%i==", static_cast<long long>(g_random_int()),
                                          static_cast<long long>(g_random_int()));
            bool clash = false;
            for (const std::string& part : parts_) clash = clash || part.find(boundary) != std::string::npos;
            if (!clash) return boundary;
        }
    }

    std::vector<std::string> parts_;
};

bool needs_quoting(unsigned char c) { return c == '=' || (c < 32 && c != '\t') || c > 126; }

std::string hex_escape(unsigned char c) {
    static const char* hex = "0123456789ABCDEF";
    return {'=', hex[c >> 4], hex[c & 0xF]};
}

// Files below a folder, depth first, each folder's entries in name order.
// Every file the export wrote, hidden ones too: a page may show one.
void walk_files(const Folder& folder, std::vector<FilePtr>& files) {
    for (const FSObjectPtr& child : folder.object_iter(folder.list_names(true), true, true)) {
        if (auto sub = std::dynamic_pointer_cast<Folder>(child))
            walk_files(*sub, files);
        else if (auto file = std::dynamic_pointer_cast<File>(child))
            files.push_back(file);
    }
}

constexpr const char* ARCHIVE_ROOT = "file:///";

// A link as an absolute URL, resolved from `base` as a browser does; an
// absolute link (a file outside the export) comes back as it is.
std::string resolve_location(const std::string& base, const std::string& link) {
    GError* failure = nullptr;
    GCharPtr resolved(g_uri_resolve_relative(base.c_str(), link.c_str(), G_URI_FLAGS_ENCODED, &failure));
    GErrorPtr error(failure);
    return resolved ? std::string(resolved.get()) : link;
}

}  // namespace

namespace mime {

std::string encode_quoted_printable(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        bool newline = end != std::string_view::npos;
        std::string_view line = text.substr(0, end);
        text.remove_prefix(newline ? end + 1 : text.size());
        std::string encoded;
        for (std::size_t i = 0; i < line.size(); ++i) {
            auto c = static_cast<unsigned char>(line[i]);
            bool last = i + 1 == line.size();
            // Blanks at the end of a line would be lost in transport.
            std::string piece = needs_quoting(c) || (last && (c == ' ' || c == '\t')) ? hex_escape(c) : std::string(1, line[i]);
            // Room for the soft break "=" unless this piece ends the line.
            std::size_t limit = last ? MAX_LINE : MAX_LINE - 1;
            if (encoded.size() + piece.size() > limit) {
                out += encoded + "=\n";
                encoded.clear();
            }
            encoded += piece;
        }
        out += encoded;
        if (newline) out += "\n";
    }
    return out;
}

std::string encode_base64_lines(std::string_view data) {
    GCharPtr encoded(g_base64_encode(reinterpret_cast<const guchar*>(data.data()), data.size()));
    std::string_view all(encoded.get());
    std::string out;
    out.reserve(all.size() + all.size() / MAX_LINE + 1);
    for (std::size_t pos = 0; pos < all.size(); pos += MAX_LINE) {
        out += all.substr(pos, MAX_LINE);
        out += "\n";
    }
    return out;
}

}  // namespace mime

std::string MHTMLEncoder::operator()(const SingleFileLayout& layout, ExportLinker& linker) const {
    // Browsers find a part by the absolute URL that a reference of the page
    // resolves to (RFC 2557): a relative location matches nothing. The
    // page gets a location of its own below an archive root that names no
    // place on this machine, and each part the one its relative link
    // resolves to from there.
    const std::string page_location =
        std::string(ARCHIVE_ROOT) + url_encode(layout.file()->basename(), URL_ENCODE_PATH);
    MultipartMessage message;
    message.add_text_part("text/html", layout.file()->read(), page_location);
    std::vector<FilePtr> files;
    if (layout.dir()->exists()) walk_files(*layout.dir(), files);
    for (const FilePtr& file : files) {
        const std::string& mimetype = file->mimetype();
        std::string location = resolve_location(page_location, linker.fs_object(*file));
        if (mimetype.starts_with("text/"))
            message.add_text_part(mimetype, file->read(), location);
        else
            message.add_data_part(mimetype, file->read_binary(), location);
    }
    return message.to_string();
}

std::string export_basename(const PageSelection& selection) {
    if (selection.prefix()) return encode_filename(selection.prefix()->name());
    std::string name = replace_all(cleanup_filename(selection.name()), "%", "");
    name = strip(name, " .");
    return name.empty() ? std::string("export") : encode_filename(name);
}

MHTMLExporter::MHTMLExporter(FilePtr file, std::shared_ptr<Template> tmpl, std::optional<std::string> document_root_url)
    : file_(std::move(file)), template_(std::move(tmpl)), document_root_url_(std::move(document_root_url)) {}

namespace {

const Logger mhtml_log("quenzo.export");

// Removes the working folder when the export ends: done, failed or stopped
// halfway. It holds a full copy of the export, which nobody needs once the
// archive is written.
class WorkdirRemoval {
public:
    explicit WorkdirRemoval(FolderPtr folder) : folder_(std::move(folder)) {}
    ~WorkdirRemoval() {
        try {
            if (!folder_->exists()) return;
            folder_->remove_children();
            folder_->remove(false);
        } catch (const std::exception& e) {
            mhtml_log.warning("Could not remove %s: %s", folder_->path(), e.what());
        }
    }
    WorkdirRemoval(const WorkdirRemoval&) = delete;
    WorkdirRemoval& operator=(const WorkdirRemoval&) = delete;

private:
    FolderPtr folder_;
};

}  // namespace

Generator<ExportItem> MHTMLExporter::export_steps(PageSelectionPtr selection) {
    FolderPtr workdir = get_tmpdir()->folder("mhtml_export_tmp_dir");
    if (workdir->exists())
        workdir->remove_children();
    else
        workdir->touch();
    WorkdirRemoval removal(workdir);

    FilePtr html = workdir->file(export_basename(*selection) + ".html");
    auto layout = std::make_shared<SingleFileLayout>(html, selection->prefix());
    auto exporter = std::make_shared<SingleFileExporter>(layout, template_, "html", document_root_url_);
    for (ExportItem& item : exporter->export_iter(selection)) co_yield item;

    ExportLinker linker(selection->notebook(), layout, std::nullopt, html, true, std::nullopt,
                        format_uses_url_encoding("html"));
    // Bytes as they are: the archive's line ends are MIME's, not those
    // of the output file's line-end mode.
    file_->write_binary(MHTMLEncoder()(*layout, linker));
}

}  // namespace quenzo
