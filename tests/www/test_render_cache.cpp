// The cache of rendered pages: entries hold only while their sources are
// unchanged and they are young, and the cache keeps to its size.

#include <gtest/gtest.h>

#include <thread>

#include "support/tempdir.h"
#include "www/render_cache.h"

namespace quenzo::www {
namespace {

// Stores pages under a path together with the sources they were made from, then changes one
// source, lets time pass or fills the cache, and checks whether a lookup still gives the body. The
// fixture's sources carry 7, 1 and one real file in a temporary folder, so a hit needs those same
// two numbers and that file unchanged. Tests about size use empty sources, looked up with 0 and 0.
class RenderCacheTest : public ::testing::Test {
protected:
    RenderSources sources_with_page() {
        RenderSources sources{7, 1, {}};
        sources.add_file(page);
        return sources;
    }
    testing::TempDir tmp;
    // Must stay declared after tmp: members are initialised in order of declaration, and this one
    // writes its file through tmp.
    FilePath page{tmp.write("Page.txt", "text").string()};
};

TEST_F(RenderCacheTest, ServesWhileSourcesHold) {
    RenderCache cache;
    cache.store("/Page.html", sources_with_page(), "<html>1</html>");
    EXPECT_EQ(cache.find("/Page.html", 7, 1), "<html>1</html>");
    EXPECT_EQ(cache.find("/Other.html", 7, 1), std::nullopt);
}

TEST_F(RenderCacheTest, ChangedSourcesMakeEntriesStale) {
    RenderCache cache;
    cache.store("/a", sources_with_page(), "x");
    EXPECT_FALSE(cache.find("/a", 8, 1)) << "index changed";
    // Stored anew before each change, since a lookup that finds an entry stale also drops it, as
    // the size of 0 at the end shows. Without this, the next lookup would miss for want of an
    // entry and prove nothing.
    cache.store("/a", sources_with_page(), "x");
    EXPECT_FALSE(cache.find("/a", 7, 2)) << "settings changed";
    cache.store("/a", sources_with_page(), "x");
    tmp.write("Page.txt", "other text");
    EXPECT_FALSE(cache.find("/a", 7, 1)) << "page file changed";
    cache.store("/a", sources_with_page(), "x");
    std::filesystem::remove(page.path());
    EXPECT_FALSE(cache.find("/a", 7, 1)) << "page file removed";
    EXPECT_EQ(cache.size(), 0u);
}

TEST_F(RenderCacheTest, MissingFileThatAppearsMakesEntryStale) {
    RenderCache cache;
    FilePath missing((tmp.path() / "New.txt").string());
    RenderSources sources{0, 0, {}};
    sources.add_file(missing);
    cache.store("/New/", std::move(sources), "index of New");
    EXPECT_TRUE(cache.find("/New/", 0, 0));
    tmp.write("New.txt", "now with text");
    EXPECT_FALSE(cache.find("/New/", 0, 0));
}

// Found while young, gone once its age is up, and not before.
TEST_F(RenderCacheTest, EntriesAge) {
    constexpr std::chrono::milliseconds max_age(30);
    RenderCache cache(1024, max_age);
    // Taken before the store, while the closing time is taken after the failed lookup, so the
    // measured span can't come out shorter than the age the entry reached.
    const auto stored = std::chrono::steady_clock::now();
    cache.store("/a", sources_with_page(), "x");
    EXPECT_TRUE(cache.find("/a", 7, 1));
    const auto give_up = stored + std::chrono::seconds(10);
    while (cache.find("/a", 7, 1) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto gone = std::chrono::steady_clock::now();
    EXPECT_FALSE(cache.find("/a", 7, 1)) << "still there after 10 s";
    EXPECT_GE(gone - stored, max_age);
}

TEST_F(RenderCacheTest, KeepsToItsSizeDroppingLeastRecentlyUsed) {
    // A body may take a quarter of the limit, 400 / 4 = 100, so these just fit and 101 does not.
    // Five of them exceed 400, so at least one must go. The lookup of "/a" leaves "/b" as the
    // oldest.
    RenderCache cache(400);
    cache.store("/a", {}, std::string(100, 'a'));
    cache.store("/b", {}, std::string(100, 'b'));
    cache.store("/c", {}, std::string(100, 'c'));
    EXPECT_TRUE(cache.find("/a", 0, 0));  // now the most recently used
    cache.store("/d", {}, std::string(100, 'd'));
    cache.store("/e", {}, std::string(100, 'e'));
    EXPECT_FALSE(cache.find("/b", 0, 0));
    EXPECT_TRUE(cache.find("/a", 0, 0));
    EXPECT_TRUE(cache.find("/e", 0, 0));
    cache.store("/big", {}, std::string(101, 'x'));  // over a quarter of the limit
    EXPECT_FALSE(cache.find("/big", 0, 0));
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace quenzo::www
