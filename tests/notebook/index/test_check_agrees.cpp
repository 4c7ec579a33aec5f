// Whatever happens to the files, a check of the index ends with the rows
// that a fresh full index of the same files has: random sequences of file
// operations on a small notebook, each followed by a check and compared.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "index_fixtures.h"

using namespace quenzo;
using namespace quenzo::testing;

namespace {

namespace fs = std::filesystem;

// Pages, their files, links and tags by name: row ids differ between
// histories, names must not.
std::vector<std::string> snapshot(sqlite::Database& db) {
    std::vector<std::string> rows;
    // column_values reads only a query's first column, so each query joins its fields into one
    // text; the prefix keeps the kinds of rows apart in the one list.
    auto add = [&](const std::string& prefix, const std::string& sql) {
        for (auto& value : column_values(db, sql)) rows.push_back(prefix + value);
    };
    // The LEFT JOIN and coalesce keep pages that have no file: NULL joined to text is NULL in SQL.
    // The root page, id 1, is left out.
    add("page ", "SELECT p.name || ' file=' || coalesce(f.path, '-') || ' placeholder=' || p.is_link_placeholder || "
                 "' children=' || p.n_children FROM pages p LEFT JOIN files f ON f.id = p.source_file WHERE p.id <> 1");
    // needscheck is part of the text, so a link still waiting to be resolved counts as a
    // difference.
    add("link ", "SELECT s.name || ' -> ' || t.name || ' ' || l.names || ' check=' || l.needscheck FROM links l "
                 "JOIN pages s ON s.id = l.source JOIN pages t ON t.id = l.target");
    add("tag ", "SELECT p.name || ' @' || t.name FROM tagsources ts JOIN pages p ON p.id = ts.source "
                "JOIN tags t ON t.id = ts.tag");
    // Read apart from tagsources, so that a tag row left behind after its last page went shows up
    // too.
    add("tagrow ", "SELECT name FROM tags");
    add("file ", "SELECT path || ' type=' || node_type FROM files");
    // The queries name no order, and insertion order differs between the two indexes; sorted, the
    // lists compare as sets with duplicates kept.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Changes the files of one notebook at random, the seed fixing the sequence. Each step picks an
// operation and its object, alters the disk, then calls touch so that a check notices. It writes
// no index rows itself, and the fixture must outlive it.
class RandomNotebook {
public:
    RandomNotebook(IndexFixture& nb, unsigned seed) : nb_(nb), rng_(seed) {}

    // One random operation; returns what it did, for the failure message.
    std::string step() {
        // Of the nine draws, 0, 1 and 8 write a page, so that the notebook tends to grow against
        // the removals; 8 goes one level deeper than random_name, to between two and four parts.
        switch (pick(9)) {
        case 0:
        case 1: return write(random_name(), pick(3) == 0 ? ".md" : ".txt");
        case 2: return remove(any_file());
        case 3: return rename(any_file(), random_name());
        case 4: return swap_extension(any_file());
        case 5: return add_twin(any_file());
        case 6: return remove_folder();
        case 7: return link_folder();
        default: return write(random_name() + ":" + NAMES[pick(NAMES.size())], ".txt");
        }
    }

private:
    inline static const std::vector<std::string> NAMES = {"Alpha", "Beta", "Gamma"};

    // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap round to the largest size; callers
    // test for an empty list first.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    std::string random_name() {
        std::string name = NAMES[pick(NAMES.size())];
        // One to three parts, from "Alpha" to "Alpha:Beta:Gamma". With so few names, operations
        // often meet on the same page or folder.
        for (std::size_t depth = pick(3); depth > 0; --depth) name += ":" + NAMES[pick(NAMES.size())];
        return name;
    }

    // Absolute links and lower-case tags: their rows do not depend on the
    // order in which pages came (floating links keep a target found
    // earlier by design, and a tag keeps the case it was first met in).
    std::string text(const std::string& extension) {
        std::string body;
        for (std::size_t n = pick(3); n > 0; --n) body += "[[:" + random_name() + "]] ";
        // The first one to three letters of a name: "Alpha" gives @A, @Al or @Alp. No two of the
        // possible tags differ only in case.
        for (std::size_t n = pick(3); n > 0; --n) body += "@" + NAMES[pick(NAMES.size())].substr(0, 1 + pick(3)) + " ";
        if (extension == ".txt") return std::string(WIKI_HEADER) + body + "\n";
        return body + "\n";
    }

    std::vector<fs::path> files() const {
        std::vector<fs::path> found;
        // The iterator does not go into folder links, so a file is found once, under its real
        // folder.
        for (const auto& entry : fs::recursive_directory_iterator(nb_.dir.path())) {
            const auto relpath = fs::relative(entry.path(), nb_.dir.path());
            if (entry.is_regular_file() && !relpath.string().starts_with(".")) found.push_back(relpath);
        }
        // Directory order is unspecified; without the sort the same seed could pick other files on
        // another run.
        std::sort(found.begin(), found.end());
        return found;
    }

    std::optional<fs::path> any_file() {
        auto all = files();
        // Without a file the step changes nothing and says so, and the check after it must still
        // agree.
        if (all.empty()) return std::nullopt;
        return all[pick(all.size())];
    }

    // A time later than any before, on the object and every folder above
    // it, so that each change shows whatever the clock's resolution.
    void touch(const fs::path& relpath) {
        const fs::path& top = nb_.dir.path();
        // Climbs from the object to the notebook folder: "Alpha/Beta.txt" sets the file, then
        // Alpha, then the top, each a second later than the last. An empty path means the top
        // alone. relpath must lie inside the notebook, or the climb never meets its end.
        for (fs::path path = relpath.empty() ? top : top / relpath;; path = path.parent_path()) {
            if (fs::is_directory(path))
                LocalFolder(path.string()).set_mtime(clock_ += 1);
            else if (fs::exists(path))
                nb_.root->file(fs::relative(path, top).string())->set_mtime(clock_ += 1);
            if (path == top) break;
        }
    }

    std::string write(const std::string& name, const std::string& extension) {
        const fs::path relpath = encode_filename(name) + extension;
        nb_.dir.write(relpath.string(), text(extension));
        touch(relpath);
        return "write " + relpath.string();
    }

    std::string remove(const std::optional<fs::path>& relpath) {
        if (!relpath) return "nothing to remove";
        fs::remove(nb_.dir.path() / *relpath);
        // The file is gone, so the times start at the folder that held it.
        touch(relpath->parent_path());
        return "remove " + relpath->string();
    }

    std::string rename(const std::optional<fs::path>& relpath, const std::string& name) {
        if (!relpath) return "nothing to rename";
        const fs::path target = encode_filename(name) + relpath->extension().string();
        // Taken for any existing target, the file itself or another one, as fs::rename may replace
        // a file without a word.
        if (fs::exists(nb_.dir.path() / target)) return "rename onto itself";
        fs::create_directories((nb_.dir.path() / target).parent_path());
        fs::rename(nb_.dir.path() / *relpath, nb_.dir.path() / target);
        // Both ends need new times: the old folder lost a name and the new one gained it.
        touch(relpath->parent_path());
        touch(target);
        return "rename " + relpath->string() + " " + target.string();
    }

    std::string swap_extension(const std::optional<fs::path>& relpath) {
        if (!relpath) return "nothing to swap";
        fs::path target = *relpath;
        target.replace_extension(relpath->extension() == ".md" ? ".txt" : ".md");
        // The page keeps its name while its source file changes, "Alpha.txt" to "Alpha.md". Both
        // lie in one folder, so touching the target covers the removal too.
        fs::remove(nb_.dir.path() / *relpath);
        nb_.dir.write(target.string(), text(target.extension().string()));
        touch(target);
        return "swap " + relpath->string() + " " + target.string();
    }

    // The same page in the other format beside it.
    std::string add_twin(const std::optional<fs::path>& relpath) {
        if (!relpath) return "nothing to twin";
        fs::path target = *relpath;
        target.replace_extension(relpath->extension() == ".md" ? ".txt" : ".md");
        nb_.dir.write(target.string(), text(target.extension().string()));
        touch(target);
        return "twin " + target.string();
    }

    std::string remove_folder() {
        std::vector<fs::path> folders;
        for (const auto& entry : fs::recursive_directory_iterator(nb_.dir.path())) {
            const auto relpath = fs::relative(entry.path(), nb_.dir.path());
            // is_directory follows a link and fs::relative resolves it, so a link is listed as the
            // folder it leads to; one to the top gives "." and drops out.
            if (entry.is_directory() && !relpath.string().starts_with(".")) folders.push_back(relpath);
        }
        if (folders.empty()) return "no folder";
        std::sort(folders.begin(), folders.end());
        const fs::path folder = folders[pick(folders.size())];
        // Links inside are deleted without following them; links elsewhere that led here are left
        // dangling. A page file beside the folder, "Alpha.txt" next to "Alpha", stays.
        fs::remove_all(nb_.dir.path() / folder);
        touch(folder.parent_path());
        return "remove folder " + folder.string();
    }

    // A folder link in a folder: back up to it or above it (never
    // entered), or aside to another folder (entered as that folder); made,
    // or removed when there.
    std::string link_folder() {
        // The empty path stands for the notebook folder itself, which the iterator does not list.
        std::vector<fs::path> folders{fs::path()};
        for (const auto& entry : fs::recursive_directory_iterator(nb_.dir.path())) {
            const auto relpath = fs::relative(entry.path(), nb_.dir.path());
            if (entry.is_directory() && !entry.is_symlink() && !relpath.string().starts_with("."))
                folders.push_back(relpath);
        }
        std::sort(folders.begin(), folders.end());
        const fs::path folder = folders[pick(folders.size())];
        // No page name drawn here starts with "Link_", so the other operations do not write
        // through a link.
        const fs::path link = folder / ("Link_" + NAMES[pick(NAMES.size())]);
        // Asked before fs::exists, which follows the link and would answer no for a dangling one.
        if (fs::is_symlink(nb_.dir.path() / link)) {
            fs::remove(nb_.dir.path() / link);
            touch(folder);
            return "unlink " + link.string();
        }
        if (fs::exists(nb_.dir.path() / link)) return "link onto a folder";
        // Targets are relative to the folder that holds the link: from "Alpha" to "Beta" it is
        // "../Beta".
        const std::vector<fs::path> targets = {".", "..", fs::relative(nb_.dir.path() / folders[pick(folders.size())],
                                                                       nb_.dir.path() / folder)};
        // In the notebook folder only "." is used, since ".." would lead out of the notebook.
        const fs::path target = folder.empty() ? fs::path(".") : targets[pick(targets.size())];
        fs::create_directory_symlink(target, nb_.dir.path() / link);
        touch(folder);
        return "link " + link.string() + " -> " + target.string();
    }

    IndexFixture& nb_;
    std::mt19937 rng_;
    // Moves by a second for each object touched and ignores the system clock, so no time is handed
    // out twice.
    double clock_ = 1.7e9;
};

TEST(IndexCheck, AgreesWithAFullIndexAfterEveryChangeOfTheFiles) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        IndexFixture nb;
        LogCapture quiet;  // conflicts between formats are logged on the way
        RandomNotebook notebook(nb, seed);
        std::vector<std::string> history;
        for (int step = 0; step < 40; ++step) {
            history.push_back(notebook.step());
            // This index lives through all the steps, so a row left wrong by one check can still
            // show after a later one.
            nb.index->check_and_update();
            // Built from nothing in memory over the same layout, so it carries no history.
            Index fresh(std::nullopt, nb.layout);
            fresh.update();
            const auto expected = snapshot(fresh.db());
            const auto actual = snapshot(nb.db());
            if (actual != expected) {
                std::string steps;
                // All steps since the start are listed, as a difference may rest on an earlier
                // one.
                for (const auto& done : history) steps += "  " + done + "\n";
                ADD_FAILURE() << "after:\n" << steps << "check gives:\n  " << ::testing::PrintToString(actual)
                              << "\nfull index gives:\n  " << ::testing::PrintToString(expected);
                // Later steps would mostly repeat the same difference; the next seed starts with a
                // new notebook.
                break;
            }
        }
    }
}

}  // namespace
