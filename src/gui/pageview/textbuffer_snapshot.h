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
// take() on the main thread; parsetree() on any thread, as often as wanted.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/pageview/texttags.h"
#include "parse/builder.h"
#include "parse/parsetree.h"

namespace quenzo::gui {

class TextBuffer;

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

    bool showing_template_ = false;
    std::string text_;  // with U+FFFC for pixbufs and objects
    std::vector<TagData> tags_;
    std::vector<Toggle> toggles_;  // in buffer order
    std::vector<Object> objects_;  // in buffer order
};

}  // namespace quenzo::gui
