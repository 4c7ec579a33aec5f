/*
 * Keeps a file system in memory as a tree of nodes and offers file and folder objects that work on
 * it. The objects hold a path and a shared store but no node: each operation turns the path into a
 * list of names and walks the tree from the root again, so an object may outlive its node or exist
 * before it. Folder nodes own their children, and changes made through the node methods stamp the
 * time of the node they touch. Copying, moving and removing are free functions shared by both
 * kinds of object, which check first, then change the tree, then report the change.
 */
#include "newfs/mock.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "base/strings.h"

namespace quenzo {

namespace {

double now_seconds() { return static_cast<double>(g_get_real_time()) / 1e6; }

// Rounds to the nearest hundredth of a second, so 12.346 becomes 1235.
long hundredths(double time) { return std::lround(time * 100); }

// Names only the first count entries, the part of the path that turned out to be a file. For
// "a/b/c" with "a" a file, the walk fails at index 1 and the message says "a".
[[noreturn]] void throw_not_a_folder(const std::vector<std::string>& names, std::size_t count) {
    std::vector<std::string> upto(names.begin(),
                                  names.begin() + static_cast<std::ptrdiff_t>(count));
    throw std::invalid_argument(format("Not a folder: %s", join(upto, SEP)));
}

}  // namespace

// --- Nodes ------------------------------------------------------------------

MockFSNode::MockFSNode(bool isdir) : isdir_(isdir) { on_changed(); }

std::shared_ptr<MockFSNode> MockFSNode::make_folder() {
    return std::shared_ptr<MockFSNode>(new MockFSNode(true));
}

std::shared_ptr<MockFSNode> MockFSNode::make_file(std::string data) {
    auto node = std::shared_ptr<MockFSNode>(new MockFSNode(false));
    node->bytes_ = std::move(data);
    return node;
}

void MockFSNode::on_changed() {
    double now = now_seconds();
    // Two changes in quick succession must still show different times
    // at the precision that callers print.
    if (hundredths(now) <= hundredths(mtime_))
        now = static_cast<double>(hundredths(mtime_) + 1) / 100;
    mtime_ = now;
    // Zero stands for "not set yet". Later content changes leave ctime_ alone; set_mtime is what
    // moves it on.
    if (ctime_ == 0) ctime_ = now;
}

void MockFSNode::set_mtime(double mtime) noexcept {
    mtime_ = mtime;
    // ctime_ must grow on every call, so when the clock has not passed it, it advances by a
    // microsecond instead.
    const double now = now_seconds();
    ctime_ = now > ctime_ ? now : ctime_ + 1e-6;
}

std::optional<std::string> MockFSNode::child_key(const std::string& name) const {
    // An exact match wins over one that differs in case. The result is the stored spelling, which
    // callers need to reach the entry in the map.
    if (children_.contains(name)) return name;
    if (!case_sensitive_) {
        std::string folded = utf8_lower(name);
        for (const auto& [key, node] : children_)
            if (utf8_lower(key) == folded) return key;
    }
    return std::nullopt;
}

MockFSNode* MockFSNode::find_child(const std::string& name) const {
    auto key = child_key(name);
    return key ? children_.at(*key).get() : nullptr;
}

void MockFSNode::set_child(const std::string& name, std::shared_ptr<MockFSNode> node) {
    // A store is case-insensitive as a whole, also for what is added later.
    node->set_case_sensitive(case_sensitive_);
    // Replaces only an entry with exactly this spelling. Callers in a case-insensitive store
    // therefore look the name up or take the old entry out first, or two spellings would stand
    // side by side.
    children_[name] = std::move(node);
    on_changed();
}

std::shared_ptr<MockFSNode> MockFSNode::take_child(const std::string& name) {
    auto key = child_key(name);
    if (!key) return nullptr;
    // Ownership leaves the map before the entry is erased, so the node survives for a caller that
    // wants to put it back under another name.
    auto node = std::move(children_.at(*key));
    children_.erase(*key);
    on_changed();
    return node;
}

void MockFSNode::set_bytes(std::string data) {
    bytes_ = std::move(data);
    on_changed();
}

void MockFSNode::set_case_sensitive(bool flag) {
    case_sensitive_ = flag;
    for (auto& [name, node] : children_) node->set_case_sensitive(flag);
}

std::shared_ptr<MockFSNode> MockFSNode::deepcopy() const {
    auto copy = std::shared_ptr<MockFSNode>(new MockFSNode(isdir_));
    copy->bytes_ = bytes_;
    // Children go straight into the map, not through set_child, which would stamp a new time on
    // the copy. The times are copied last and replace those the constructor set.
    for (const auto& [name, node] : children_) copy->children_[name] = node->deepcopy();
    copy->ctime_ = ctime_;
    copy->mtime_ = mtime_;
    copy->case_sensitive_ = case_sensitive_;
    return copy;
}

// --- Store ------------------------------------------------------------------

MockFSNode* MockFS::stat(const std::vector<std::string>& names) {
    // An empty list of names gives the store itself, the root folder. Unlike find(), this walk
    // throws, and tells a file in the middle of the path apart from a missing name.
    MockFSNode* node = this;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!node->isdir()) throw_not_a_folder(names, i);
        node = node->find_child(names[i]);
        if (!node) throw FileNotFoundError(join(names, SEP));
    }
    return node;
}

MockFSNode* MockFS::touch(const std::vector<std::string>& names, std::optional<std::string> data) {
    MockFSNode* node = this;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!node->isdir()) throw_not_a_folder(names, i);
        MockFSNode* child = node->find_child(names[i]);
        if (!child) {
            bool last = i + 1 == names.size();
            // Only the last name can become a file, and only when data is given; missing names
            // before it become folders. A node that already exists is returned as it is and data
            // is ignored.
            auto made = last && data ? make_file(std::move(*data)) : make_folder();
            // The raw pointer is taken before the move and stays valid, since the parent's map
            // then owns the node.
            child = made.get();
            node->set_child(names[i], std::move(made));
        }
        node = child;
    }
    return node;
}

MockFSNode* MockFS::find(const std::vector<std::string>& names) {
    MockFSNode* node = this;
    for (const auto& name : names) {
        // A file in the middle of the path counts as "not there", where stat() and touch() throw.
        if (!node->isdir()) return nullptr;
        node = node->find_child(name);
        if (!node) return nullptr;
    }
    return node;
}

std::vector<std::string> MockFS::names_of(const FilePath& path) {
    // The root has no names, which the walks above read as the store itself.
    if (path.path() == "/") return {};
    std::vector<std::string> names = path.pathnames();
    // Node names carry no separator, so a first name such as "/home" is looked up as "home".
    if (names.front().starts_with("/")) names.front().erase(0, 1);
    return names;
}

// --- Shared by files and folders --------------------------------------------

namespace {

MockFSNode* node_of(const FSObjectBase& object, const MockFSObjectBase& mock) {
    return mock.store()->find(MockFS::names_of(object));
}

// Accepts a node of either kind; exists() is the check that also compares the kind.
MockFSNode& existing_node(const FSObjectBase& object, const MockFSObjectBase& mock) {
    MockFSNode* node = node_of(object, mock);
    if (!node) throw FileNotFoundError(object);
    return *node;
}

// The folder node that holds the object's node.
MockFSNode* parent_node(const FSObjectBase& object, const MockFSObjectBase& mock) {
    auto names = MockFS::names_of(object);
    names.pop_back();
    return mock.store()->find(names);
}

bool same_store_and_path(const FSObjectBase& object, const MockFSObjectBase& mock,
                         const FilePath& other) {
    // The same store means the same instance, not equal content. Paths are compared letter by
    // letter even in a case-insensitive store, where mock_isequal ignores case.
    auto* other_mock = dynamic_cast<const MockFSObjectBase*>(&other);
    return other_mock && other_mock->store() == mock.store() && other.path() == object.path();
}

bool mock_isequal(const FSObjectBase& object, const MockFSObjectBase& mock,
                  const FSObjectBase& other) {
    auto* other_mock = dynamic_cast<const MockFSObjectBase*>(&other);
    // Both objects must be of exactly the same class, so a file and a folder at one path are not
    // equal.
    if (typeid(object) != typeid(other) || !other_mock || other_mock->store() != mock.store())
        return false;
    if (mock.store()->case_sensitive()) return other.path() == object.path();
    return utf8_lower(other.path()) == utf8_lower(object.path());
}

// A file onto a folder goes into the folder under its own name.
const FSObjectBase& resolve_target(const FSObjectBase& object, const FSObjectBase& other,
                                   bool is_folder, FSObjectPtr& holder) {
    if (!is_folder) {
        if (auto* folder = fs_cast<Folder>(other)) {
            // A file "/a/x.txt" onto folder "/b" yields "/b/x.txt". The new object belongs to
            // holder, which the caller must keep alive as long as it uses the returned reference.
            holder = folder->file(object.basename());
            return *holder;
        }
    }
    return other;
}

// Places a copy of the node at the target path; no report.
void copy_node_within_store(const FSObjectBase& object, const MockFSObjectBase& mock,
                            const FSObjectBase& target, bool is_folder) {
    auto* target_mock = fs_cast<MockFSObjectBase>(target);
    if (target_mock->store() != mock.store())
        throw std::invalid_argument(
            format("Cannot copy %s to another in-memory store", object.path()));
    if (is_folder ? !fs_isinstance<Folder>(target) : !fs_isinstance<File>(target))
        throw std::invalid_argument(
            format("Cannot copy %s to %s: not the same kind", object.path(), target.path()));
    MockFSNode& node = existing_node(object, mock);
    auto target_names = MockFS::names_of(target);
    // Nothing is overwritten. In a case-insensitive store another spelling of the source path also
    // finds the source node, and so counts as copying onto itself.
    if (MockFSNode* there = mock.store()->find(target_names)) {
        if (there == &node)
            throw std::invalid_argument(format("Cannot copy %s onto itself", object.path()));
        throw FileExistsError(target);
    }
    // There is a last name here: an empty list would have found the root above and thrown.
    std::string name = target_names.back();
    target_names.pop_back();
    // Creates missing parent folders on the way, and throws if one of the parents is a file.
    MockFSNode* folder = mock.store()->touch(target_names);
    folder->set_child(name, node.deepcopy());
}

FSObjectPtr mock_copyto(const FSObjectBase& object, const MockFSObjectBase& mock,
                        const FSObjectBase& other, bool is_folder) {
    if (!object.exists()) throw FileNotFoundError(object);
    FSObjectPtr holder;
    const FSObjectBase& target = resolve_target(object, other, is_folder, holder);
    FSObjectPtr result;
    // A target in a different in-memory store also takes this branch and is refused there; other
    // kinds of store go through the general copy.
    if (fs_isinstance<MockFSObjectBase>(target)) {
        copy_node_within_store(object, mock, target, is_folder);
        result = target.clone();
    } else {
        result = newfs::copy_across_stores(object, target);
    }
    object.report_created(*result);
    return result;
}

FSObjectPtr mock_moveto(const FSObjectBase& object, const MockFSObjectBase& mock,
                        const FSObjectBase& other, bool is_folder) {
    if (!object.exists()) throw FileNotFoundError(object);
    FSObjectPtr holder;
    const FSObjectBase& target = resolve_target(object, other, is_folder, holder);
    if (!fs_isinstance<MockFSObjectBase>(target)) return newfs::move_across_stores(object, target);
    // Equal objects with different paths can only differ in case, in a case-insensitive store. The
    // plain copy below would refuse them, because the target path already finds the source node.
    if (target.isequal(object)) {
        if (target.path() == object.path())
            throw std::invalid_argument(
                format("Cannot move file or folder to self: %s", object.path()));
        // A change of case: rename in place.
        MockFSNode* folder = parent_node(object, mock);
        // The old entry is taken out before set_child runs, so the folder never holds both
        // spellings.
        folder->set_child(target.basename(), folder->take_child(object.basename()));
        object.report_moved(object, target);
        return target.clone();
    }
    // The source is taken out only after the copy has succeeded, so a refused target leaves it in
    // place.
    copy_node_within_store(object, mock, target, is_folder);
    parent_node(object, mock)->take_child(object.basename());
    object.report_moved(object, target);
    // Must follow the removal, since the old parent may only now have become empty.
    object.cleanup_empty_parents();
    return target.clone();
}

void mock_remove(const FSObjectBase& object, const MockFSObjectBase& mock, bool cleanup) {
    // A missing object is not an error, and neither is one of the other kind at this path: nothing
    // is removed or reported, but the parents are still cleaned up if asked.
    if (object.exists()) {
        MockFSNode* node = node_of(object, mock);
        if (node->isdir() && !node->children().empty()) throw folder_not_empty(object);
        parent_node(object, mock)->take_child(object.basename());
        object.report_removed(object);
    }
    if (cleanup) object.cleanup_empty_parents();
}

}  // namespace

// --- Shared by files and folders (the members) ------------------------------

template <class Derived, class Base>
bool MockObject<Derived, Base>::equals(const FilePath& other) const {
    // The object is passed twice because the helpers are no templates and need it through each of
    // its two bases.
    return FilePath::same_class_or_derived<Derived>(other) &&
           same_store_and_path(*this, *this, other);
}

template <class Derived, class Base>
bool MockObject<Derived, Base>::isequal(const FSObjectBase& other) const {
    return mock_isequal(*this, *this, other);
}

template <class Derived, class Base>
FolderPtr MockObject<Derived, Base>::parent() const {
    // The qualified call gets the parent path from the base class; without it the function would
    // call itself.
    auto path = FilePath::parent();
    if (!path) return nullptr;
    return std::make_shared<MockFolder>(*path, this->watcher(), store());
}

template <class Derived, class Base>
double MockObject<Derived, Base>::ctime() const {
    return existing_node(*this, *this).ctime();
}

template <class Derived, class Base>
double MockObject<Derived, Base>::mtime() const {
    return existing_node(*this, *this).mtime();
}

template <class Derived, class Base>
bool MockObject<Derived, Base>::exists() const {
    MockFSNode* node = node_of(*this, *this);
    // A file object whose path holds a folder does not exist, and the other way round.
    return node && node->isdir() == kIsFolder;
}

template <class Derived, class Base>
FSObjectPtr MockObject<Derived, Base>::moveto(const FSObjectBase& other) const {
    return mock_moveto(*this, *this, other, kIsFolder);
}

template <class Derived, class Base>
FSObjectPtr MockObject<Derived, Base>::copyto(const FSObjectBase& other) const {
    return mock_copyto(*this, *this, other, kIsFolder);
}

template <class Derived, class Base>
void MockObject<Derived, Base>::set_mtime(double mtime) const {
    existing_node(*this, *this).set_mtime(mtime);
}

template <class Derived, class Base>
void MockObject<Derived, Base>::remove(bool cleanup) const {
    mock_remove(*this, *this, cleanup);
}

// The member templates are defined in this source file, so these instantiations make them
// available to other code.
template class MockObject<MockFolder, Folder>;
template class MockObject<MockFile, File>;

// --- MockFolder -------------------------------------------------------------

MockFolder::MockFolder(const FilePath& path, WatcherPtr watcher, std::shared_ptr<MockFS> store)
    : MockObject(std::move(store), path, std::move(watcher)) {}

FSObjectPtr MockFolder::clone() const {
    return std::make_shared<MockFolder>(FilePath(*this), watcher(), store());
}

void MockFolder::touch() const {
    MockFSNode* node = node_of(*this, *this);
    if (node && node->isdir()) return;
    if (node) throw std::invalid_argument(format("Not a folder: %s", path()));
    // Parents are created one by one from the outside in, so that each new folder gets its own
    // report. The store alone would create them all without one. An existing folder ends the
    // recursion.
    if (auto folder = parent()) folder->touch();
    store()->touch(MockFS::names_of(*this));
    report_created(*this);
}

std::vector<std::string> MockFolder::list_names(bool include_hidden) const {
    MockFSNode* node = node_of(*this, *this);
    if (!node || !node->isdir()) throw FileNotFoundError(*this);
    std::vector<std::string> names;
    for (const auto& [name, child] : node->children())  // a sorted map
        if (include_hidden || !newfs::is_hidden_name(name)) names.push_back(name);
    return names;
}

std::vector<FSObjectPtr> MockFolder::object_iter(const std::vector<std::string>& names,
                                                 bool showfile, bool showdir) const {
    std::vector<FSObjectPtr> objects;
    MockFSNode* node = node_of(*this, *this);
    // A missing folder gives an empty list here, where list_names() throws.
    if (!node) return objects;
    for (const auto& name : names) {
        MockFSNode* child = node->find_child(name);
        FilePath childpath = get_childpath(std::vector<std::string>{name});
        if (child && child->isdir()) {
            if (showdir) objects.push_back(folder_at(childpath));
        } else if (showfile) {
            objects.push_back(file_at(childpath));
        }
    }
    return objects;
}

FilePtr MockFolder::file_at(const FilePath& path) const {
    return std::make_shared<MockFile>(path, watcher(), store());
}

FolderPtr MockFolder::folder_at(const FilePath& path) const {
    return std::make_shared<MockFolder>(path, watcher(), store());
}

FSObjectPtr MockFolder::child_at(const FilePath& path) const {
    MockFSNode* node = store()->find(MockFS::names_of(path));
    // The node decides the class of the object, so a path without one cannot be answered.
    if (!node) throw FileNotFoundError(path);
    if (node->isdir()) return folder_at(path);
    return file_at(path);
}

bool MockFolder::has_entry(const FilePath& path) const {
    return store()->find(MockFS::names_of(path)) != nullptr;
}

// --- MockFile ---------------------------------------------------------------

MockFile::MockFile(const FilePath& path, WatcherPtr watcher, std::shared_ptr<MockFS> store,
                   EndOfLine endofline)
    : MockObject(std::move(store), path, endofline, std::move(watcher)) {}

FSObjectPtr MockFile::clone() const {
    // The cast to FilePath selects the constructor that takes a path; the line ending setting has
    // to be passed on by hand.
    return std::make_shared<MockFile>(FilePath(*this), watcher(), store(), endofline());
}

std::int64_t MockFile::size() const {
    MockFSNode* node = node_of(*this, *this);
    if (!node || node->isdir()) throw FileNotFoundError(*this);
    return static_cast<std::int64_t>(node->size());
}

std::string MockFile::read_binary() const {
    MockFSNode* node = node_of(*this, *this);
    if (!node || node->isdir()) throw FileNotFoundError(*this);
    return node->bytes();
}

namespace {

// Length of the line boundary at text[i], 0 when there is none: "\r\n",
// "\n", "\r", vertical tab, form feed, the file, group and record
// separators, U+0085, U+2028 and U+2029.
std::size_t line_boundary_at(std::string_view text, std::size_t i) {
    static constexpr std::string_view kSingle = "\n\r\v\f\x1c\x1d\x1e";
    // The pair must be tested before the single characters, or "\r\n" would count as two
    // boundaries.
    if (text.substr(i).starts_with("\r\n")) return 2;
    if (kSingle.find(text[i]) != std::string_view::npos) return 1;
    for (std::string_view wide : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"})
        if (text.substr(i).starts_with(wide)) return wide.size();
    return 0;
}

std::vector<std::string> unicode_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (std::size_t n = line_boundary_at(text, i)) {
            // Each line keeps its boundary: "a\nb" gives "a\n" and "b". Text that ends in a
            // boundary adds no empty last line, and empty text gives no lines.
            lines.emplace_back(text.substr(start, i + n - start));
            i = start = i + n;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

}  // namespace

std::string MockFile::read(long size) const {
    std::string data = read_binary();
    newfs::check_utf8(*this, data);
    // The cut comes after the conversion, so a "\r\n" pair counts as one character towards size. A
    // lone "\r" is kept.
    return std::string(newfs::first_characters(replace_all(data, "\r\n", "\n"), size));
}

std::string MockFile::readline(long size) const {
    // No read position is kept, so every call returns the first line of the file.
    auto lines = unicode_lines(read());
    if (lines.empty()) return "";
    return std::string(newfs::first_characters(lines.front(), size));
}

std::vector<std::string> MockFile::readlines() const { return unicode_lines(read()); }

void MockFile::write_text_impl(std::string_view text) const { write_binary_impl(text); }

void MockFile::write_binary_impl(std::string_view data) const {
    MockFSNode* node = node_of(*this, *this);
    if (node && node->isdir()) throw std::invalid_argument(format("Not a file: %s", path()));
    if (node)
        node->set_bytes(std::string(data));
    else
        store()->touch(MockFS::names_of(*this), std::string(data));
}

}  // namespace quenzo
