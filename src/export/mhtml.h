#pragma once
// MHTML export: a page selection as one web archive (a MIME
// multipart/related message holding an HTML page and every file it refers
// to). It runs a single-file HTML export into a private working folder and
// packs the HTML file and everything in its "_files" folder (attachments
// and template resources) into the message.

#include <memory>
#include <optional>
#include <string>

#include "export/exporters.h"
#include "export/layouts.h"
#include "export/linker.h"

namespace quenzo {

class MHTMLExporter : public Exporter {
public:
    MHTMLExporter(FilePtr file, std::shared_ptr<Template> tmpl,
                  std::optional<std::string> document_root_url = std::nullopt);

    const FilePtr& file() const { return file_; }

protected:
    // Yields the items of the inner HTML export, then writes the output
    // file in one atomic step. A packed text file that is not UTF-8 fails
    // before the output is written.
    Generator<ExportItem> export_steps(PageSelectionPtr selection) override;

private:
    FilePtr file_;
    std::shared_ptr<Template> template_;
    std::optional<std::string> document_root_url_;
};

// Packs the layout's file (first, as "text/html") and the files below its
// "_files" folder, depth first in name order. Each part has an absolute
// "Content-Location": the page one below "file:///", every file the one
// its link from the page (as the linker gives it) resolves to. Every line
// of the message ends in CR LF.
class MHTMLEncoder {
public:
    std::string operator()(const SingleFileLayout& layout, ExportLinker& linker) const;
};

// The file name an export of the selection gets: its name made a relative
// file name (a notebook name is cleaned of path characters first, so that
// the output stays where it was asked for).
std::string export_basename(const PageSelection& selection);

namespace mime {

// Quoted-printable text (RFC 2045) with "\n" line ends; lines of at most 76
// characters, soft breaks as "=".
std::string encode_quoted_printable(std::string_view text);
// Base64 in lines of 76 characters, each ending in "\n".
std::string encode_base64_lines(std::string_view data);

}  // namespace mime

}  // namespace quenzo
