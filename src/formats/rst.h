#pragma once
// The reStructuredText writer, for documentation tools that read that
// format: the plain text writer with reStructuredText list labels and
// inline markup, underlined headings, literal blocks, inline hyperlinks,
// image directives and the same grid tables. Text is not escaped.

#include <string_view>

#include "formats/plain.h"

namespace quenzo {
struct FormatInfo;
}

namespace quenzo::formats::rst {

const FormatInfo& info();

// Needs a linker: dump() refuses to run without one.
class Dumper : public plain::Dumper {
public:
    using plain::Dumper::Dumper;


    std::string_view format_name() const override { return "rst"; }
    const TagTable& tags() const override;
    const BulletTable& bullets() const override;

    Strings dump_h(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_pre(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_link(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_img(std::string_view tag, Attributes& attrib, Strings strings) override;
    Strings dump_object_fallback(std::string_view tag, Attributes& attrib, Strings strings) override;

protected:
    void begin_dump() override;

public:
    Strings dump_line(std::string_view tag, Attributes& attrib, Strings strings) override;

private:
    BaseLinker& required_linker() const;
};

}  // namespace quenzo::formats::rst
