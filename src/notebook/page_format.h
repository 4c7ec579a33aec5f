#pragma once
// What a page needs of its format: reading a page file (header lines into
// the tree's meta) and writing one (header lines from the tree's meta), and
// the same for bare content without header lines. The native formats of
// the format registry ("quenzo-wiki", "markdown") provide it on top of
// their parser and dumper; tests may register a format of their own.
//
// Implementations are stateless towards their callers: the background page
// save calls dump_file on a worker thread while the main thread may parse,
// so every call makes its own parser or dumper.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex.h"
#include "formats/dumper.h"
#include "parse/parsetree.h"

namespace quenzo {

class PageFormat {
public:
    virtual ~PageFormat() = default;

    // The format id, as the layout and the notebook configuration name it.
    virtual std::string id() const = 0;

    // The text of a page file; its header fields become the tree's meta.
    virtual ParseTree parse_file(std::string_view text) const = 0;
    // Bare content, no header lines expected.
    virtual ParseTree parse(std::string_view text) const = 0;
    // The text that parse_file(text) holds (its text tokens, markup left
    // out) where the format can tell it without a parse; nullopt otherwise,
    // which is always right. With Regex::Utf8::Valid the caller has found
    // the text valid UTF-8 already.
    virtual std::optional<std::string> text_without_parse(std::string_view, Regex::Utf8) const { return std::nullopt; }

    // The lines of a page file, header lines (from meta) first.
    virtual std::vector<std::string> dump_file(const ParseTree& tree) const = 0;
    // Bare content; `linker` may be null.
    virtual std::vector<std::string> dump(const ParseTree& tree, std::shared_ptr<BaseLinker> linker) const = 0;
};

using PageFormatPtr = std::shared_ptr<const PageFormat>;

// The page format of an id or alias: a registered one, else the native
// format of the format registry (FormatNotFoundError when there is none;
// std::invalid_argument "Not a page format: %s" for a format that cannot
// store pages).
PageFormatPtr get_page_format(std::string_view id);

// Makes a format known under its id and the given aliases (replacing an
// earlier one of the same name). Registration happens at start-up, before
// pages are read.
void register_page_format(PageFormatPtr format, const std::vector<std::string>& aliases = {});

}  // namespace quenzo
