#pragma once
// Files and folders kept in memory: MockFolder and MockFile on a store
// (MockFS). Objects of one store see each other's changes; objects of
// different stores never do. Used wherever an object needs a file that has
// no place on disk, such as the generated index page of an export.
//
// Unlike local files, text is stored as written: "\n" is not turned into
// the line end of the file, and a read only turns "\r\n" into "\n".

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "newfs/base.h"

namespace quenzo {

// One file or folder of a store.
class MockFSNode {
public:
    using Children = std::map<std::string, std::shared_ptr<MockFSNode>>;

    // A folder node, or a file node with its bytes.
    static std::shared_ptr<MockFSNode> make_folder();
    static std::shared_ptr<MockFSNode> make_file(std::string data);
    virtual ~MockFSNode() = default;

    bool isdir() const noexcept { return isdir_; }
    const std::string& bytes() const { return bytes_; }
    const Children& children() const { return children_; }
    // Bytes of a file, number of children of a folder.
    std::size_t size() const noexcept { return isdir_ ? children_.size() : bytes_.size(); }
    double ctime() const noexcept { return ctime_; }
    double mtime() const noexcept { return mtime_; }
    // Like the disk, marks the change time, which nobody can set back.
    void set_mtime(double mtime) noexcept;
    bool case_sensitive() const noexcept { return case_sensitive_; }

    // The child of that name; without case sensitivity also the first
    // whose name equals it ignoring case. Null when there is none.
    MockFSNode* find_child(const std::string& name) const;
    // The key under which find_child finds the node.
    std::optional<std::string> child_key(const std::string& name) const;
    void set_child(const std::string& name, std::shared_ptr<MockFSNode> node);
    std::shared_ptr<MockFSNode> take_child(const std::string& name);
    void set_bytes(std::string data);
    // On this node and every node below it; nodes added later take the
    // flag of the folder they are added to.
    void set_case_sensitive(bool flag);

    // A copy of the node and everything below, times and flags included;
    // the copies change independently.
    std::shared_ptr<MockFSNode> deepcopy() const;

protected:
    explicit MockFSNode(bool isdir);

private:
    // After each change: a new modification time that differs from the
    // last one when both are printed with two decimals.
    void on_changed();

    bool isdir_;
    std::string bytes_;
    Children children_;
    double ctime_ = 0;
    double mtime_ = 0;
    bool case_sensitive_ = true;
};

// The root folder of one store; made empty and case-sensitive.
class MockFS : public MockFSNode {
public:
    MockFS() : MockFSNode(true) {}

    // The node at the names; a file on the way is a fault ("Not a folder:
    // %s"), a missing name FileNotFoundError.
    MockFSNode* stat(const std::vector<std::string>& names);
    // The node, made with the data (a folder node for nullopt) when missing,
    // folders on the way included; an existing node is returned unchanged.
    // No names at all gives the root.
    MockFSNode* touch(const std::vector<std::string>& names,
                      std::optional<std::string> data = std::nullopt);
    // The node, or null when nothing (or a file on the way) is there.
    MockFSNode* find(const std::vector<std::string>& names);
    // The store names of a path: its names without the root's "/".
    static std::vector<std::string> names_of(const FilePath& path);
};

// Type tag and store of in-memory objects.
class MockFSObjectBase {
public:
    virtual ~MockFSObjectBase() = default;
    const std::shared_ptr<MockFS>& store() const noexcept { return store_; }

protected:
    // Without a store the object gets a new empty one of its own.
    explicit MockFSObjectBase(std::shared_ptr<MockFS> store)
        : store_(store ? std::move(store) : std::make_shared<MockFS>()) {}
    std::shared_ptr<MockFS> store_;
};

// What in-memory files and folders share.
template <class Derived, class Base>
class MockObject : public Base, public MockFSObjectBase {
public:
    // Same class, same path, same store.
    bool equals(const FilePath& other) const override;
    // Same class and store, same path (ignoring case in a case-insensitive
    // store).
    bool isequal(const FSObjectBase& other) const override;
    FolderPtr parent() const override;
    double ctime() const override;
    double mtime() const override;
    // A node of this kind is there.
    bool exists() const override;
    bool iswritable() const override { return true; }
    FSObjectPtr moveto(const FSObjectBase& other) const override;
    FSObjectPtr copyto(const FSObjectBase& other) const override;
    void set_mtime(double mtime) const override;
    void remove(bool cleanup = true) const override;

protected:
    template <class... BaseArgs>
    explicit MockObject(std::shared_ptr<MockFS> store, BaseArgs&&... args)
        : Base(std::forward<BaseArgs>(args)...), MockFSObjectBase(std::move(store)) {}
    static constexpr bool kIsFolder = std::is_base_of_v<Folder, Base>;
};

class MockFolder : public MockObject<MockFolder, Folder> {
public:
    explicit MockFolder(const FilePath& path, WatcherPtr watcher = nullptr,
                        std::shared_ptr<MockFS> store = nullptr);
    explicit MockFolder(std::string_view path, WatcherPtr watcher = nullptr,
                        std::shared_ptr<MockFS> store = nullptr)
        : MockFolder(FilePath(path), std::move(watcher), std::move(store)) {}

    FSObjectPtr clone() const override;
    // Missing parents first, each reporting "created"; a file at the path
    // is a fault ("Not a folder: %s").
    void touch() const override;

    std::vector<std::string> list_names(bool include_hidden = false) const override;
    std::vector<FSObjectPtr> object_iter(const std::vector<std::string>& names, bool showfile,
                                         bool showdir) const override;

protected:
    FilePtr file_at(const FilePath& path) const override;
    FolderPtr folder_at(const FilePath& path) const override;
    FSObjectPtr child_at(const FilePath& path) const override;
    bool has_entry(const FilePath& path) const override;
};

class MockFile : public MockObject<MockFile, File> {
public:
    explicit MockFile(const FilePath& path, WatcherPtr watcher = nullptr,
                      std::shared_ptr<MockFS> store = nullptr, EndOfLine endofline = DEFAULT_EOL);
    explicit MockFile(std::string_view path, WatcherPtr watcher = nullptr,
                      std::shared_ptr<MockFS> store = nullptr, EndOfLine endofline = DEFAULT_EOL)
        : MockFile(FilePath(path), std::move(watcher), std::move(store), endofline) {}

    FSObjectPtr clone() const override;

    std::int64_t size() const override;
    // "\r\n" becomes "\n"; a lone "\r", byte-order marks and NUL stay.
    std::string read(long size = -1) const override;
    // Lines end at "\n" and at every other line boundary of Unicode.
    std::string readline(long size = -1) const override;
    std::vector<std::string> readlines() const override;
    std::string read_binary() const override;

protected:
    void write_text_impl(std::string_view text) const override;
    void write_binary_impl(std::string_view data) const override;
};

}  // namespace quenzo
