/*
 * Checks the single-file web archive export, from its text encodings up to a complete message. The
 * encoding tests call the mime functions directly and decode the result again. The MhtmlTest
 * fixture sets up a notebook with attachments and a template with a stylesheet; its tests export
 * pages to an .mht file, cut the text at the boundary and examine the parts. Other tests cover
 * names used for working files and a failure that must leave no output behind.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <map>

#include "base/glib_ptr.h"
#include "base/regex.h"
#include "base/strings.h"
#include "export/export.h"
#include "export_fixtures.h"
#include "newfs/local.h"

namespace quenzo {
namespace {

// Decodes quoted-printable text, for checking the encoder.
std::string decode_quoted_printable(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Expects well-formed input, where "=" is followed by a newline or by two hex digits.
        if (text[i] != '=') {
            out += text[i];
        } else if (text[i + 1] == '\n') {
            // "=" at the end of a line is a soft break that the encoder added, so both characters
            // are dropped.
            ++i;
        } else {
            // Two hex digits give one byte: "=3D" is 0x3D, which is "=" again. The loop's own step
            // skips the "=" and this one the digits.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
    }
    return out;
}

TEST(MimeEncodingTest, QuotedPrintable) {
    // The samples cover blanks before a line end and at the end of the text, bytes above 127, and
    // lines that need soft breaks. In the long one an "=" follows 75 characters, so its
    // three-character escape falls right at the line limit and must not be cut.
    const std::vector<std::string> cases = {
        "plain line\nsecond line\n",
        "a=b\tc \nblank at end \t",
        "caf\xC3\xA9 \xE2\x82\xAC\n",
        std::string(200, 'x') + "\n" + std::string(75, 'y') + "=" + std::string(80, 'z'),
        "",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        std::string encoded = mime::encode_quoted_printable(text);
        EXPECT_EQ(decode_quoted_printable(encoded), text);
        // The limit of 76 includes the "=" of a soft break. Blanks at a line end may be lost in
        // transport, so the encoder has to escape them or put a break after them.
        for (const auto& line : split(encoded, "\n")) {
            EXPECT_LE(line.size(), 76u) << line;
            EXPECT_FALSE(line.ends_with(" ") || line.ends_with("\t")) << line;
            for (unsigned char c : line) EXPECT_TRUE((c >= 32 && c <= 126) || c == '\t') << line;
        }
    }
    EXPECT_EQ(mime::encode_quoted_printable("a=b \n"), "a=3Db=20\n");
}

TEST(MimeEncodingTest, Base64InLinesOf76) {
    std::string data;
    // The cast wraps after 255, so the data holds every byte value, including zero, and then
    // starts again.
    for (int i = 0; i < 300; ++i) data += static_cast<char>(i);
    std::string encoded = mime::encode_base64_lines(data);
    auto lines = split(rstrip(encoded, "\n"), "\n");
    // 300 bytes make 100 groups of three and so 400 characters: five lines of 76 are 380, and the
    // sixth line takes the other 20.
    EXPECT_EQ(lines.size(), 6u);  // 400 characters
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 76u);
    gsize size = 0;
    GCharPtr joined(g_strdup(replace_all(encoded, "\n", "").c_str()));
    // The decoded buffer belongs to the caller and is not held by a smart pointer, hence the
    // g_free below. The check in between is an EXPECT, which does not return early.
    auto decoded = g_base64_decode(joined.get(), &size);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), size), data);
    g_free(decoded);
}

class MhtmlTest : public ::testing::Test {
protected:
    MhtmlTest() {
        fixture.write_page("Projects", "Projects\n");
        fixture.write_page("Projects:Plan", "Plan {{./diagram.png}} [[./figures.csv]]\n");
        // The length is given because the data ends in two zero bytes, which a plain C string
        // would lose.
        fixture.write_attachment("Projects:Plan", "diagram.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
        fixture.write_attachment("Projects:Plan", "figures.csv", "a,b\n1,2\n");
        notebook = fixture.open();
        FolderPtr templates = std::make_shared<LocalFolder>(fixture.dir.str() + "/templates");
        FilePtr file = templates->file("Test.html");
        file->write("<html>[% FOR page IN pages %][% page.content %][% END %]</html>\n");
        // Files in the folder named like the template are its resources; the stylesheet turns up
        // in the archive under _resources.
        templates->file("Test/style.css")->write("body { color: red; }\n");
        tmpl = std::make_shared<Template>(file);
    }

    testing::ExportFixture fixture;
    NotebookPtr notebook;
    std::shared_ptr<Template> tmpl;
};

TEST_F(MhtmlTest, PageWithAttachmentsAndResources) {
    FilePtr file = fixture.output_dir->file("plan.mht");
    build_mhtml_file_exporter(file, tmpl)->export_pages(std::make_shared<SinglePage>(notebook, Path("Projects:Plan")));
    std::string text = file->read();
    // Every line of the message ends in CR LF (text reads them as "\n").
    const std::string bytes = file->read_binary();
    EXPECT_EQ(replace_all(bytes, "\r\n", "\n"), text);
    // Equal counts mean that no "\n" stands without a "\r" before it, which the comparison above
    // could not tell.
    EXPECT_EQ(split(bytes, "\n").size(), split(bytes, "\r\n").size());
    EXPECT_TRUE(bytes.ends_with("--\r\n"));

    const std::string preamble =
        "This document is a Single File Web Page, also known as a Web Archive file\n"
        "or MHTML. If you are seeing this message, your browser or editor doesn't\n"
        "support MHTML. Please look for a plugin or extension that adds MHTML support\n"
        "or download a browser that supports it.\n--";
    // Equal first and last positions mean at most one occurrence. Both would also be npos if the
    // text were absent, which the next check rules out.
    EXPECT_EQ(text.find(preamble), text.rfind(preamble));
    EXPECT_NE(text.find(preamble), std::string::npos);
    EXPECT_EQ(text.rfind("Content-Type: multipart/related; boundary=\"", 0), 0u) << text;

    // 43 is the length of the header text checked above, up to and including the opening quote, so
    // the boundary runs from there to the next quote.
    std::string boundary = text.substr(43, text.find('"', 43) - 43);
    auto parts = split(text, "\n--" + boundary);
    ASSERT_EQ(parts.size(), 6u) << text;  // preamble, html, 3 files, closing "--"
    EXPECT_NE(parts[1].find("Content-Type: text/html; charset=\"utf-8\""), std::string::npos);
    EXPECT_NE(parts[1].find("Content-Location: file:///Plan.html\n"), std::string::npos) << parts[1];
    EXPECT_NE(parts[1].find("src=3D\"./Plan_files/diagram.png\""), std::string::npos) << parts[1];
    // Files of the "_files" folder depth first in name order.
    EXPECT_NE(parts[2].find("Content-Location: file:///Plan_files/_resources/style.css"), std::string::npos) << parts[2];
    EXPECT_NE(parts[2].find("Content-Transfer-Encoding: quoted-printable"), std::string::npos);
    EXPECT_NE(parts[3].find("Content-Location: file:///Plan_files/diagram.png"), std::string::npos) << parts[3];
    EXPECT_NE(parts[3].find("Content-Type: image/png\n"), std::string::npos);
    EXPECT_NE(parts[3].find("Content-Transfer-Encoding: base64\n\niVBORw0KGgoAAA==\n"), std::string::npos) << parts[3];
    // Splitting at the header name gives two pieces when it occurs exactly once, so the picture
    // has no second Content-Type.
    EXPECT_EQ(split(parts[3], "Content-Type").size(), 2u);
    EXPECT_NE(parts[4].find("Content-Type: text/csv; charset=\"utf-8\""), std::string::npos) << parts[4];
    EXPECT_NE(parts[4].find("\n\na,b\n1,2\n"), std::string::npos) << parts[4];
    // The closing line is "--", the boundary, "--" and a newline: five characters more than the
    // boundary itself.
    EXPECT_EQ(text.substr(text.size() - boundary.size() - 5), "--" + boundary + "--\n");
}

// A browser shows a picture of the archive when the img src, resolved
// against the page part's Content-Location (RFC 2557), is the
// Content-Location of a part: relative locations match nothing.
TEST_F(MhtmlTest, EveryPictureResolvesToAPartAsBrowsersReadIt) {
    fixture.write_page("Projects:Album", "{{./diagram.png}} {{./two words.png}}\n{{./\u00fcber.png}}\n");
    for (const char* name : {"diagram.png", "two words.png", "\u00fcber.png"})
        fixture.write_attachment("Projects:Album", name, std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    // The page and its attachments were written after the fixture opened the notebook, so the
    // index is brought up to date before the export.
    notebook->index()->check_and_update();
    FilePtr file = fixture.output_dir->file("album.mht");
    build_mhtml_file_exporter(file, tmpl)->export_pages(std::make_shared<SinglePage>(notebook, Path("Projects:Album")));
    std::string text = file->read();
    std::string boundary = text.substr(43, text.find('"', 43) - 43);

    std::string page_location, page;
    std::map<std::string, std::string> parts;  // location: headers
    for (const std::string& part : split(text, "\n--" + boundary)) {
        std::size_t start = part.find("\nContent-Location: ");
        // The preamble and the closing piece have no location and are skipped.
        if (start == std::string::npos) continue;
        // 19 characters are the newline, the header name, the colon and the space, which leaves
        // start at the value.
        start += 19;
        std::string location = part.substr(start, part.find('\n', start) - start);
        if (part.find("Content-Type: text/html") != std::string::npos) {
            page_location = location;
            // The page is decoded first because the encoding writes "=" as "=3D" and may break a
            // line inside an img tag.
            page = decode_quoted_printable(part.substr(part.find("\n\n") + 2));
        }
        parts[location] = part.substr(0, part.find("\n\n"));
    }
    ASSERT_FALSE(page_location.empty()) << text;
    // The location must be a complete URI with a scheme, since it serves as the base when the
    // sources are resolved.
    ASSERT_TRUE(g_uri_is_valid(page_location.c_str(), G_URI_FLAGS_NONE, nullptr)) << page_location;

    static const Regex src_re(R"re(<img src="([^"]*)")re");
    std::vector<std::string> sources;
    for (const auto& match : src_re.find_all(page)) sources.emplace_back(match.str(1));
    ASSERT_EQ(sources.size(), 3u) << page;
    for (const std::string& src : sources) {
        SCOPED_TRACE(src);
        GCharPtr resolved(g_uri_resolve_relative(page_location.c_str(), src.c_str(), G_URI_FLAGS_ENCODED, nullptr));
        // The resolver returns null on failure, and the lookup below needs a real string.
        ASSERT_TRUE(resolved);
        auto part = parts.find(resolved.get());
        ASSERT_NE(part, parts.end()) << resolved.get() << "\n" << text;
        EXPECT_NE(part->second.find("Content-Type: image/png"), std::string::npos) << part->second;
    }
}

TEST_F(MhtmlTest, NotebookNameIsCleanedForTheWorkingFile) {
    notebook->properties().set("name", "../../evil/name");
    // Dots and slashes are removed from the notebook's name, so it cannot lead out of the folder
    // it is used in. For a single page the namespace stays as a folder step, as the last check of
    // this test shows.
    EXPECT_EQ(export_basename(AllPages(notebook)), "evilname");
    FilePtr file = fixture.output_dir->file("all.mht");
    build_mhtml_file_exporter(file, tmpl)->export_pages(std::make_shared<AllPages>(notebook));
    EXPECT_TRUE(file->exists());
    // The archive is the only entry in the output folder, so no working files are left beside it.
    EXPECT_EQ(fixture.output_dir->list_names(), (std::vector<std::string>{"all.mht"}));
    EXPECT_EQ(export_basename(SinglePage(notebook, Path("Projects:Plan 2"))), "Projects/Plan_2");
}

TEST_F(MhtmlTest, TextThatIsNotUtf8FailsBeforeTheOutputIsWritten) {
    // These bytes are not valid UTF-8, while the .txt name makes the file a text part.
    fixture.write_attachment("Projects:Plan", "broken.txt", "\xff\xfe\xfa");
    FilePtr file = fixture.output_dir->file("plan.mht");
    EXPECT_THROW(build_mhtml_file_exporter(file, tmpl)->export_pages(
                     std::make_shared<SinglePage>(notebook, Path("Projects:Plan"))),
                 Error);
    EXPECT_FALSE(file->exists());
}

}  // namespace
}  // namespace quenzo
