#pragma once
// The registry of page formats: each format unit has an information table,
// an optional parser and a dumper, found by id or alias.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "formats/dumper.h"
#include "formats/parser.h"

namespace quenzo {

// Format kinds (bits).
inline constexpr int EXPORT_FORMAT = 1;
inline constexpr int IMPORT_FORMAT = 2;
inline constexpr int NATIVE_FORMAT = 4;  // can store notebook pages
inline constexpr int TEXT_FORMAT = 8;    // offered when copying page text

// No format unit has that id or alias.
QUENZO_DECLARE_ERROR(FormatNotFoundError, Error, "");
// The format has no parser (export-only), or its parser or dumper is not
// part of this build.
QUENZO_DECLARE_ERROR(FormatNotAvailableError, Error, "");

struct FormatInfo {
    std::string name;                     // "wiki"; the editor picks pasted formats by it
    std::string desc;                     // "Quenzo Wiki Format"
    std::string mimetype;                 // "text/x-quenzo-wiki"
    std::string extension;                // for new files and exports
    std::vector<std::string> extensions;  // extensions the notebook layout reads as pages
    bool native = false;
    bool import_ = false;
    bool export_ = false;
    bool usebase = true;
};

struct DumperOptions {
    std::shared_ptr<BaseLinker> linker;
    ValueMap template_options;
};

using ParserFactory = std::function<std::unique_ptr<ParserClass>()>;
using DumperFactory = std::function<std::unique_ptr<DumperClass>(const DumperOptions&)>;

struct Format {
    std::string id;
    FormatInfo info;
    ParserFactory parser;  // empty for export-only formats
    DumperFactory dumper;
};

// The (id, label) pairs offered for NATIVE_FORMAT, EXPORT_FORMAT or
// TEXT_FORMAT; any other kind is a programming fault (std::invalid_argument).
std::vector<std::pair<std::string, std::string>> list_formats(int kind);

// By id or alias ("quenzo-wiki", "markdown-native", "text").
const Format& get_format(std::string_view name);
std::unique_ptr<ParserClass> get_parser(std::string_view name);
std::unique_ptr<DumperClass> get_dumper(std::string_view name, const DumperOptions& options = {});

}  // namespace quenzo
