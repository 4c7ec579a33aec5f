/*
 * Checks the small helpers around files by fixed inputs and results: size labels, name clean-up,
 * numbering and hiding of names, MIME types by extension, line-end names and the digest used for
 * change tags. The tests are independent of each other and touch no files.
 */
#include <gtest/gtest.h>

#include "newfs/base.h"
#include "newfs/mimetype.h"

namespace quenzo {
namespace {

TEST(FormatFileSize, PicksTheLargestUnitNotAboveTheSize) {
    // Labels keep three significant digits, so 12345 is "12.3kb". The unit is chosen before
    // rounding: 999999 is below a million, stays in kb and rounds to "1000kb", not "1.00Mb". The
    // last size does not fit in 32 bits.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0b"},
        {999, "999b"},
        {1000, "1.00kb"},
        {1230, "1.23kb"},
        {12345, "12.3kb"},
        {123456, "123kb"},
        {999999, "1000kb"},
        {1000000, "1.00Mb"},
        {45600000, "45.6Mb"},
        {123000000000, "123Gb"},
    };
    for (const auto& [bytes, label] : cases) EXPECT_EQ(format_file_size(bytes), label) << bytes;
}

TEST(CleanupFilename, DropsCharactersFileSystemsRefuse) {
    // Each letter is followed by one refused character, the tab and the newline included, so a
    // character wrongly kept stands out between its neighbours. Spaces and dots stay.
    EXPECT_EQ(cleanup_filename("a/b\\c:d*e?f\"g<h>i|j\tk\nl"), "abcdefghijkl");
    EXPECT_EQ(cleanup_filename("My notes 2.0.ini"), "My notes 2.0.ini");
}

TEST(MimeTypes, LayerTablesComeFirst) {
    // Extensions match whatever their case, and a name, a URI or a FilePath will do.
    EXPECT_EQ(get_mimetype_from_path("image.PNG"), "image/png");
    EXPECT_EQ(get_mimetype_from_path("notes.md"), "text/markdown");
    EXPECT_EQ(get_mimetype_from_path("file:///home/x/Photo.JPG"), "image/jpeg");
    EXPECT_EQ(get_mimetype_from_path(FilePath("/a/b.txt")), "text/plain");
    EXPECT_EQ(TEXT_EXTENSIONS().at("markdown"), "text/markdown");
    EXPECT_EQ(IMAGE_EXTENSIONS().at("tif"), "image/tiff");
}

TEST(MimeTypes, WithoutTheSharedDatabase) {
    using newfs::detail::mimetype_without_shared_database;
    // A compression suffix decides over the one before it, so a .tar.gz counts as gzip and not as
    // tar. An .svgz still counts as an image. Unknown or absent extensions fall back to
    // application/octet-stream.
    EXPECT_EQ(mimetype_without_shared_database("archive.tar.gz"), "application/x-gzip");
    EXPECT_EQ(mimetype_without_shared_database("archive.tar.bz2"), "application/x-bzip2");
    EXPECT_EQ(mimetype_without_shared_database("old.Z"), "application/x-compress");
    EXPECT_EQ(mimetype_without_shared_database("something.qqq"), "application/octet-stream");
    EXPECT_EQ(mimetype_without_shared_database("README"), "application/octet-stream");
    EXPECT_EQ(mimetype_without_shared_database("icon.svgz"), "image/svg+xml");
}

TEST(NewNames, NumberTheStem) {
    // The number goes before the first dot, not the last, so "tar.gz" stays whole, and it is
    // padded to three digits.
    EXPECT_EQ(newfs::numbered_name("photo.tar.gz", 1), "photo-001.tar.gz");
    EXPECT_EQ(newfs::numbered_name("notes", 12), "notes-012");
    EXPECT_EQ(newfs::numbered_name("a.txt", 999), "a-999.txt");
    EXPECT_TRUE(newfs::is_hidden_name(".git"));
    // A tilde hides a name at its start or its end, but not in the middle.
    EXPECT_TRUE(newfs::is_hidden_name("~lock"));
    EXPECT_TRUE(newfs::is_hidden_name("page.txt.quenzo-new~"));
    EXPECT_FALSE(newfs::is_hidden_name("a~b"));
}

TEST(LineEnds, HaveNames) {
    EXPECT_EQ(endofline_from_string("dos"), EndOfLine::Dos);
    EXPECT_EQ(endofline_from_string("unix"), EndOfLine::Unix);
    EXPECT_STREQ(endofline_name(EndOfLine::Dos), "dos");
    EXPECT_THROW(endofline_from_string("mac"), std::invalid_argument);
}

TEST(ChangeTags, UseRawMd5) {
    std::string digest = md5_for_unsave_usage("");
    // Sixteen raw bytes, not thirty-two hex digits.
    ASSERT_EQ(digest.size(), 16u);
    // Plain char may be signed, and then the byte 0xd4 would compare as -44; the cast makes it
    // 212.
    EXPECT_EQ(static_cast<unsigned char>(digest[0]), 0xd4);  // d41d8cd98f00b204e9800998ecf8427e
    EXPECT_EQ(static_cast<unsigned char>(digest[15]), 0x7e);
}

}  // namespace
}  // namespace quenzo
