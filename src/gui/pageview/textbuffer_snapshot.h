#pragma once
// A copy of a text buffer's content, taken in one quick pass on the main
// thread and dumped to a parse tree later, on any thread.
//
// Dumping a large page walks the buffer with the toolkit's iterators for a
// good part of a second, and the toolkit may only be used on the main
// thread, so an autosave done that way stalls the editor. The copy holds
// in plain memory what the dump asks of the buffer: the text, where each
// own text tag starts and ends (with the tag's element and priority), the
// data of each pixbuf, and what each embedded object writes. The worker
// thread that writes the page file then dumps the copy with the same
// algorithm as the live buffer (parsetreedumper.h) and gets the same tree.
//
// A large page is best copied in steps, between which the editor goes on
// (SnapshotTaker): a copy in one pass still takes tens of milliseconds.
// A change of the buffer between two steps starts the copy over.
//
// take() and SnapshotTaker on the main thread; parsetree() on any thread,
// as often as wanted.

#include <glibmm/main.h>
#include <sigc++/signal.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtk/gtk.h>

#include "gui/pageview/texttags.h"
#include "parse/builder.h"
#include "parse/parsetree.h"

namespace quenzo::gui {

class TextBuffer;
class SnapshotTaker;

class TextBufferSnapshot {
public:
    // Null when the content cannot be copied faithfully (line ends other
    // than newlines, which the toolkit counts in its own way): dump the
    // buffer itself then.
    static std::shared_ptr<const TextBufferSnapshot> take(TextBuffer& buffer);

    // The tree that TextBuffer::get_parsetree() gave when the copy was
    // taken; nullopt when a template was shown.
    std::optional<ParseTree> parsetree() const;

    // What the dump needs of an own text tag.
    struct TagData {
        std::string kind;  // the element name, as OwnTextTag::quenzo_tag
        std::optional<Attributes> attrib;
        int priority = 0;
    };
    // An own text tag starting (on) or ending at a character offset.
    struct Toggle {
        int offset = 0;
        int tag = 0;  // index into tags
        bool on = true;
    };
    // A builder call made by an embedded object's dump, played again on
    // the dump of the copy.
    struct BuilderCall {
        enum class Kind { Start, Text, End, Append } kind = Kind::Text;
        std::string tag;
        std::optional<Attributes> attrib;
        std::string text;
    };
    // A pixbuf or an embedded object at a character offset.
    struct Object {
        int offset = 0;
        bool pixbuf = false;
        std::optional<PixbufData> data;  // a pixbuf's; nullopt for one the buffer did not insert
        bool known = true;               // an object: whether it is one of ours
        bool is_inline = false;
        std::vector<BuilderCall> dump;
    };

    TextBufferSnapshot() = default;

private:
    friend class SnapshotSource;
    friend class SnapshotTaker;

    bool showing_template_ = false;
    std::string text_;  // with U+FFFC for pixbufs and objects
    std::vector<TagData> tags_;
    std::vector<Toggle> toggles_;  // in buffer order
    std::vector<Object> objects_;  // in buffer order
};

}  // namespace quenzo::gui

namespace quenzo::gui {

// Copies a buffer in steps of a few milliseconds on idle, before the
// buffer's dump is asked for (TextBuffer::copy_in_steps). What embedded
// objects write is taken last, in finish(): their content may change
// without a change of the buffer's text.
class SnapshotTaker {
public:
    explicit SnapshotTaker(TextBuffer& buffer);
    ~SnapshotTaker();
    SnapshotTaker(const SnapshotTaker&) = delete;
    SnapshotTaker& operator=(const SnapshotTaker&) = delete;

    // Copies more for about `budget_us` microseconds (all when negative);
    // true once the copy is whole. A change of the buffer since the last
    // step starts it over.
    bool step(gint64 budget_us);
    // Takes steps on idle until the copy is whole, then calls `done`
    // (once, on the main loop).
    sigc::connection run_on_idle(const sigc::slot<void()>& done);
    bool running() const { return idle_.connected(); }
    // The copy, when it is whole and the buffer unchanged since; else
    // null. Starts the next copy afresh.
    std::shared_ptr<const TextBufferSnapshot> finish();

private:
    void restart();
    void copy_lines(int end_line);
    bool on_idle();

    TextBuffer& buffer_;
    std::shared_ptr<TextBufferSnapshot> snapshot_;
    std::unordered_map<GtkTextTag*, int> tag_ids_;
    int line_ = 0;      // the next line to copy
    int offset_ = 0;    // characters copied
    bool whole_ = false;
    bool faithful_ = true;
    bool changed_ = false;
    std::vector<sigc::connection> watches_;
    sigc::connection idle_;
    sigc::signal<void()> done_;
};

}  // namespace quenzo::gui
