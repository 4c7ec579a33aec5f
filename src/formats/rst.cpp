#include "formats/rst.h"

#include <glib.h>

#include <algorithm>

#include "base/strings.h"
#include "formats/registry.h"
#include "parse/assertion.h"

namespace quenzo::formats::rst {

namespace {

constexpr char kHeadingUnderline[] = {'=', '-', '^', '"'};

// Columns the text takes on screen: docutils wants an underline at least
// that long, and counts East Asian wide characters twice and combining
// marks not at all.
std::size_t display_width(std::string_view text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text.size();
    std::size_t width = 0;
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (g_unichar_iszerowidth(c)) continue;
        width += g_unichar_iswide(c) ? 2 : 1;
    }
    return width;
}

DumperClass::Strings literal_block(const DumperClass::Strings& strings) {
    DumperClass::Strings out{"::\n\n"};
    for (auto& line : DumperClass::prefix_lines("\t", strings)) out.push_back(std::move(line));
    return out;
}

}  // namespace

const FormatInfo& info() {
    static const FormatInfo table{"reST", "reST (Octopress)", "text/x-rst", "rst", {}, false, false, true, true};
    return table;
}

BaseLinker& Dumper::required_linker() const {
    if (!linker()) throw AssertionError("rst dumper needs a linker object");
    return *linker();
}

void Dumper::begin_dump() { required_linker(); }

const DumperClass::TagTable& Dumper::tags() const {
    static const TagTable table = {
        {"emphasis", {"*", "*"}},
        {"strong", {"**", "**"}},
        {"code", {"``", "``"}},
        {"sub", {"\\ :sub:`", "`\\ "}},
        {"sup", {"\\ :sup:`", "`\\ "}},
        {"mark", {"", ""}},
        {"strike", {"", ""}},
        {"tag", {"", ""}},
    };
    return table;
}

const DumperClass::BulletTable& Dumper::bullets() const {
    static const BulletTable table = {
        {"unchecked-box", "- \u2610"}, {"xchecked-box", "- \u2612"},      {"checked-box", "- \u2611"},
        {"migrated-box", "- \u25b7"},  {"transmigrated-box", "- \u25c1"}, {"*", "-"},
    };
    return table;
}

DumperClass::Strings Dumper::dump_h(std::string_view, Attributes& attrib, Strings strings) {
    long long level = std::clamp(attrib_int(attrib, "level", 1), 1LL, 4LL);
    std::string text = join(strings, "");
    if (!text.ends_with('\n')) text += '\n';  // the underline needs a line of its own
    std::size_t width = display_width(replace_all(text, "\n", ""));
    return {text, std::string(width, kHeadingUnderline[level - 1]) + "\n"};
}

DumperClass::Strings Dumper::dump_pre(std::string_view, Attributes&, Strings strings) {
    return literal_block(strings);
}

DumperClass::Strings Dumper::dump_object_fallback(std::string_view, Attributes&, Strings strings) {
    return literal_block(strings);
}

DumperClass::Strings Dumper::dump_link(std::string_view, Attributes& attrib, Strings strings) {
    if (!has_attrib(attrib, "href")) throw AssertionError("Link without href");
    std::string href = attrib_text(attrib, "href");
    std::string target = required_linker().link(href);
    std::string text = join(strings, "");
    // Without a target (an interwiki key without URL) only the label remains.
    if (target.empty()) return {text.empty() ? href : text};
    if (text.empty()) text = target;
    return {"`" + text + " <" + target + ">`_"};
}

DumperClass::Strings Dumper::dump_img(std::string_view, Attributes& attrib, Strings) {
    Strings out{".. image:: " + required_linker().img(attrib_text(attrib, "src")) + "\n"};
    for (const auto* entry : sorted_attributes(attrib)) {
        const std::string& name = entry->first;
        if (name == "src" || name.starts_with('_')) continue;
        std::string text = attrib_text(attrib, name);
        if (text.empty()) continue;
        out.push_back("   :" + name + ": " + text + "\n");
    }
    out.push_back("\n");
    return out;
}

DumperClass::Strings Dumper::dump_line(std::string_view, Attributes&, Strings) { return {"\n*****\n"}; }

}  // namespace quenzo::formats::rst
