/*
 * Copies a text buffer on the main thread in short steps, so that the slow work of building a
 * parse tree can run on another thread. The taker gathers text, tag toggles and embedded objects
 * piece by piece, and starts over when the buffer changes in between. Finishing adds what the
 * embedded objects write, hands the copy over and begins a new one. The copy is then dumped
 * through a source that answers the dumper's questions by character offset, without touching the
 * toolkit. The buffer's own methods at the end choose between a finished copy, one taken on the
 * spot and the base class's way.
 */
#include "gui/pageview/textbuffer_snapshot.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <unordered_map>

#include "base/glib_ptr.h"
#include "gui/pageview/parsetreedumper.h"
#include "gui/pageview/textbuffer.h"

namespace quenzo::gui {
namespace {

using SnapshotCall = TextBufferSnapshot::BuilderCall;

// Keeps an embedded object's builder calls to play them again later.
class RecordingBuilder : public Builder {
public:
    explicit RecordingBuilder(std::vector<SnapshotCall>& calls) : calls_(calls) {}

protected:
    // Tags and text arrive as views, so they are copied into strings that last until the replay.
    void do_start(std::string_view tag, std::optional<Attributes> attrib) override {
        calls_.push_back({SnapshotCall::Kind::Start, std::string(tag), std::move(attrib), {}});
    }
    void do_text(std::string_view text) override {
        calls_.push_back({SnapshotCall::Kind::Text, {}, std::nullopt, std::string(text)});
    }
    void do_end(std::string_view tag) override {
        calls_.push_back({SnapshotCall::Kind::End, std::string(tag), std::nullopt, {}});
    }
    void do_append(std::string_view tag, std::optional<Attributes> attrib, std::string_view text) override {
        calls_.push_back({SnapshotCall::Kind::Append, std::string(tag), std::move(attrib), std::string(text)});
    }

private:
    // Refers to the call list of the object being recorded, which has to outlive the builder.
    std::vector<SnapshotCall>& calls_;
};

void replay(const std::vector<SnapshotCall>& calls, Builder& builder) {
    for (const SnapshotCall& call : calls) {
        switch (call.kind) {
        case SnapshotCall::Kind::Start: builder.start(call.tag, call.attrib); break;
        case SnapshotCall::Kind::Text: builder.text(call.text); break;
        case SnapshotCall::Kind::End: builder.end(call.tag); break;
        case SnapshotCall::Kind::Append: builder.append(call.tag, call.attrib, call.text); break;
        }
    }
}

// Frees the list cells only. The tags in the list belong to the buffer's tag table.
struct GSListDeleter {
    void operator()(GSList* list) const noexcept { g_slist_free(list); }
};
using GSListPtr = std::unique_ptr<GSList, GSListDeleter>;

}  // namespace

// --- Taking the copy (main thread) ------------------------------------------------------------

SnapshotTaker::SnapshotTaker(TextBuffer& buffer) : buffer_(buffer) { restart(); }

// The idle handler and the watches call back into this object, so they must not outlast it.
SnapshotTaker::~SnapshotTaker() {
    idle_.disconnect();
    for (auto& watch : watches_) watch.disconnect();
}

void SnapshotTaker::restart() {
    // A new copy is allocated instead of clearing the old one, which may already have been handed
    // to a reader on another thread.
    snapshot_ = std::make_shared<TextBufferSnapshot>();
    snapshot_->showing_template_ = buffer_.showing_template();
    // The ids are indexes into the old copy's tag list and mean nothing for the new one.
    tag_ids_.clear();
    line_ = offset_ = 0;
    whole_ = changed_ = false;
    faithful_ = true;
    // Any edit, of the text or of its formatting, makes what was copied
    // so far useless.
    if (watches_.empty()) {
        // The handler only sets a flag. The restart waits for the next step or finish, so a burst
        // of edits costs one restart. The watches are connected once and kept over restarts.
        auto changed = [this] { changed_ = true; };
        watches_.push_back(buffer_.signal_changed().connect(changed));
        watches_.push_back(buffer_.signal_apply_tag().connect(
            [changed](const Glib::RefPtr<Gtk::TextTag>&, const Gtk::TextIter&, const Gtk::TextIter&) { changed(); }));
        watches_.push_back(buffer_.signal_remove_tag().connect(
            [changed](const Glib::RefPtr<Gtk::TextTag>&, const Gtk::TextIter&, const Gtk::TextIter&) { changed(); }));
    }
}

// Copies pieces until the time is used up and returns true when nothing is left to do. That
// includes giving up on text that can't be copied faithfully, so true alone does not promise a
// usable copy; finish() decides that. A negative budget means no limit.
bool SnapshotTaker::step(gint64 budget_us) {
    if (changed_ || snapshot_->showing_template_ != buffer_.showing_template()) restart();
    if (whole_) return true;
    const gint64 start = g_get_monotonic_time();
    const int lines = buffer_.get_line_count();
    // Some hundred lines at a time: a small part of a millisecond.
    constexpr int LINES_PER_PIECE = 256;
    while (line_ < lines && faithful_ && !snapshot_->showing_template_) {
        copy_lines(std::min(lines, line_ + LINES_PER_PIECE));
        if (budget_us >= 0 && g_get_monotonic_time() - start > budget_us) break;
    }
    whole_ = line_ >= lines || !faithful_ || snapshot_->showing_template_;
    return whole_;
}

// Appends the lines from `line_` up to, but not including, `end_line`. Pieces must follow each
// other without gaps, because the offsets in the copy are those of the whole buffer.
void SnapshotTaker::copy_lines(int end_line) {
    GtkTextBuffer* gtk_buffer = buffer_.gobj();
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_line(gtk_buffer, &start, line_);
    // Past the last line there is no line start to ask for, so the final piece ends at the
    // buffer's end.
    if (end_line >= gtk_text_buffer_get_line_count(gtk_buffer))
        gtk_text_buffer_get_end_iter(gtk_buffer, &end);
    else
        gtk_text_buffer_get_iter_at_line(gtk_buffer, &end, end_line);
    // A slice, unlike plain text, keeps a character for each pixbuf and object, and hidden text is
    // included. Without both, offsets in the string would drift from those in the buffer.
    const std::string text = take_gchar(gtk_text_buffer_get_slice(gtk_buffer, &start, &end, TRUE));
    // The toolkit also ends lines at carriage returns and paragraph
    // separators, and where it does depends on how the text was typed.
    if (text.find('\r') != std::string::npos || text.find("\u2029") != std::string::npos) {
        // Nothing of this piece is stored. The step then ends as done, and finish() returns null
        // so that the caller falls back to another way.
        faithful_ = false;
        return;
    }

    // Pixbufs and objects stand as U+FFFC in the text; a U+FFFC without
    // either is a literal character. What an object writes is taken last.
    int offset = offset_;
    std::size_t counted = 0;
    for (std::size_t at = text.find(PIXBUF_CHR_UTF8); at != std::string::npos;
         at = text.find(PIXBUF_CHR_UTF8, at + PIXBUF_CHR_UTF8.size())) {
        // Counts only the characters since the last hit, so the piece is walked once. For "ab", an
        // object, "c" and another object, starting at offset 10, the hits are at 12 and 14.
        offset += static_cast<int>(g_utf8_strlen(text.data() + counted, static_cast<gssize>(at - counted)));
        counted = at;
        TextBuffer::iterator iter = buffer_.get_iter_at_offset(offset);
        TextBufferSnapshot::Object object;
        object.offset = offset;
        if (auto pixbuf = iter.get_pixbuf()) {
            object.pixbuf = true;
            if (const PixbufData* data = get_pixbuf_data(pixbuf)) object.data = *data;
        } else if (!iter.get_child_anchor()) {
            // A literal character stays in the text but gets no entry, which is how the dump tells
            // it from an object.
            continue;
        }
        // Entries are added by rising offset, the order that object_at() needs for its binary
        // search.
        snapshot_->objects_.push_back(std::move(object));
    }

    // Own text tags by where they start and end; other text tags (find
    // highlights) are not content. Toggles at the end of the piece are
    // its own, those at its start the piece before's.
    auto id_of = [&](GtkTextTag* tag) {
        // Foreign tags are remembered as -1, so each tag is examined just once per copy.
        auto [it, added] = tag_ids_.emplace(tag, -1);
        if (added) {
            if (OwnTextTag* own = own_tag(Glib::wrap(tag, true))) {
                it->second = static_cast<int>(snapshot_->tags_.size());
                // Kind, attributes and priority are copied, so that the dump needs no toolkit
                // object.
                snapshot_->tags_.push_back({own->quenzo_tag, own->quenzo_attrib, gtk_text_tag_get_priority(tag)});
            }
        }
        return it->second;
    };
    auto record = [&](GtkTextIter* at) {
        const int at_offset = gtk_text_iter_get_offset(at);
        // At one offset, tags that end are noted before tags that start.
        for (const bool on : {false, true}) {
            GSListPtr toggled(gtk_text_iter_get_toggled_tags(at, on));
            for (GSList* item = toggled.get(); item; item = item->next)
                if (const int id = id_of(static_cast<GtkTextTag*>(item->data)); id >= 0)
                    snapshot_->toggles_.push_back({at_offset, id, on});
        }
    };
    GtkTextIter iter = start;
    // The search below skips toggles at its starting point. At the very start of the buffer no
    // earlier piece has recorded them, so they are taken here.
    if (line_ == 0) record(&iter);
    while (gtk_text_iter_forward_to_tag_toggle(&iter, nullptr) && gtk_text_iter_compare(&iter, &end) <= 0)
        record(&iter);

    snapshot_->text_ += text;
    // Text, offset and line advance together once the piece is complete, ready for the next one.
    offset_ = gtk_text_iter_get_offset(&end);
    line_ = end_line;
}

// All callers that wait share one idle handler. The returned connection lets a caller withdraw
// without stopping the copy for the others.
sigc::connection SnapshotTaker::run_on_idle(const sigc::slot<void()>& done) {
    sigc::connection connection = done_.connect(done);
    if (!idle_.connected())
        // Below redraws and input: typing goes first.
        idle_ = Glib::signal_idle().connect(sigc::mem_fun(*this, &SnapshotTaker::on_idle), G_PRIORITY_DEFAULT_IDLE);
    return connection;
}

bool SnapshotTaker::on_idle() {
    // A few milliseconds per main-loop turn keep keys and frames flowing.
    constexpr gint64 STEP_US = 5000;
    if (!step(STEP_US)) return true;
    // The handlers may finish this copy; nothing of it is used afterwards.
    sigc::signal<void()> done = std::exchange(done_, {});
    done.emit();
    return false;
}

// Hands over the copy, or null if it is incomplete, outdated or not faithful. Either way the taker
// starts afresh and no longer touches what it gave away.
std::shared_ptr<const TextBufferSnapshot> SnapshotTaker::finish() {
    std::shared_ptr<TextBufferSnapshot> snapshot;
    if (whole_ && !changed_ && faithful_ && snapshot_->showing_template_ == buffer_.showing_template()) {
        snapshot = snapshot_;
        // Objects are asked only now, on the main thread, so their output is as of this call and
        // not of the step that found them.
        for (auto& object : snapshot->objects_) {
            if (object.pixbuf) continue;
            auto child = buffer_.get_iter_at_offset(object.offset).get_child_anchor();
            auto* anchor = dynamic_cast<InsertedObjectAnchor*>(child.operator->());
            // An anchor of another type stays unknown, and dumping it later throws.
            object.known = anchor != nullptr;
            if (!anchor) continue;
            object.is_inline = anchor->is_inline();
            RecordingBuilder recorder(object.dump);
            anchor->dump(recorder);
        }
    }
    restart();
    return snapshot;
}

std::shared_ptr<const TextBufferSnapshot> TextBufferSnapshot::take(TextBuffer& buffer) {
    SnapshotTaker taker(buffer);
    // Without a time limit one step copies everything, so this blocks until done. Null means the
    // text could not be copied faithfully.
    taker.step(-1);
    return taker.finish();
}

// --- Dumping the copy (any thread) ----------------------------------------------------------

// The dump's questions answered from the copy. Positions are character
// offsets; a text tag is its index in the copy's tag list.
class SnapshotSource {
public:
    using Pos = int;
    using Tag = int;

    // Decodes the text once into tables indexed by character offset. "aé\n" gives three
    // characters, the byte offsets 0, 1, 3 and 4, and a newline at 2.
    explicit SnapshotSource(const TextBufferSnapshot& snapshot) : snapshot_(snapshot) {
        const std::string& text = snapshot.text_;
        chars_.reserve(text.size());
        bytes_.reserve(text.size() + 1);
        for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
            bytes_.push_back(static_cast<int>(p - text.data()));
            chars_.push_back(g_utf8_get_char(p));
            if (chars_.back() == '\n') newlines_.push_back(static_cast<int>(chars_.size()) - 1);
        }
        bytes_.push_back(static_cast<int>(text.size()));
        size_ = static_cast<int>(chars_.size());

        // Where each text tag toggles, and the text tags of each stretch
        // between two toggles of any (by priority).
        tag_toggles_.resize(snapshot.tags_.size());
        // Replays the toggles, which are sorted by offset, and keeps the set of open tags after
        // each one. If tag 0 covers 0 to 9 and tag 1 covers 5 to 9, the stretches start at 0, 5
        // and 9 with the tags {0}, {0, 1} and none.
        std::vector<Tag> active;
        for (std::size_t i = 0; i < snapshot.toggles_.size();) {
            const int at = snapshot.toggles_[i].offset;
            for (; i < snapshot.toggles_.size() && snapshot.toggles_[i].offset == at; ++i) {
                const auto& toggle = snapshot.toggles_[i];
                tag_toggles_[static_cast<std::size_t>(toggle.tag)].push_back(at);
                if (toggle.on)
                    active.push_back(toggle.tag);
                else
                    std::erase(active, toggle.tag);
            }
            // Sorted from lowest to highest priority; own_tags_at() passes this order on.
            std::sort(active.begin(), active.end(), [this](Tag a, Tag b) { return priority(a) < priority(b); });
            stretch_starts_.push_back(at);
            stretch_tags_.push_back(active);
        }
    }

    Pos end() const { return size_; }

    int offset(Pos pos) const { return pos; }
    void forward_char(Pos& pos) const {
        if (pos < size_) ++pos;
    }
    // The end position counts as a line start if the text ends with a newline.
    bool starts_line(Pos pos) const { return pos == 0 || (pos <= size_ && chars_[pos - 1] == '\n'); }
    bool ends_line(Pos pos) const { return pos >= size_ || chars_[pos] == '\n'; }
    bool is_end(Pos pos) const { return pos >= size_; }
    int line(Pos pos) const {
        return static_cast<int>(std::lower_bound(newlines_.begin(), newlines_.end(), pos) - newlines_.begin());
    }
    void forward_line(Pos& pos) const {
        auto newline = std::lower_bound(newlines_.begin(), newlines_.end(), pos);
        // From the last line this goes to the end of the text.
        pos = newline == newlines_.end() ? size_ : *newline + 1;
    }
    gunichar char_at(Pos pos) const { return pos < size_ ? chars_[pos] : 0; }
    std::string slice(Pos start, Pos end) const {
        // Bounds in the wrong order are swapped and those out of range are clamped, so the lookups
        // below stay inside the table.
        if (end < start) std::swap(start, end);
        start = std::clamp(start, 0, size_);
        end = std::clamp(end, 0, size_);
        return snapshot_.text_.substr(bytes_[start], bytes_[end] - bytes_[start]);
    }

    bool has_pixbuf(Pos pos) const {
        const auto* object = object_at(pos);
        return object && object->pixbuf;
    }
    const PixbufData* pixbuf_data(Pos pos) const {
        const auto* object = object_at(pos);
        return object && object->pixbuf && object->data ? &*object->data : nullptr;
    }
    bool has_object(Pos pos) const {
        const auto* object = object_at(pos);
        return object && !object->pixbuf;
    }
    bool object_is_inline(Pos pos) const { return known_object(pos).is_inline; }
    void dump_object(Pos pos, Builder& builder) const { replay(known_object(pos).dump, builder); }

    std::vector<Tag> own_tags_at(Pos pos, bool indent_only) const {
        std::vector<Tag> tags;
        if (pos >= size_) return tags;
        // The search finds the first stretch that starts after the position; the one before it
        // holds the position. With starts 0, 5 and 9, position 5 gives the stretch at 5. Before
        // the first toggle there are no tags.
        auto stretch = std::upper_bound(stretch_starts_.begin(), stretch_starts_.end(), pos);
        if (stretch == stretch_starts_.begin()) return tags;
        for (Tag tag : stretch_tags_[static_cast<std::size_t>(stretch - stretch_starts_.begin() - 1)])
            if (!indent_only || is_indent_tag(kind(tag))) tags.push_back(tag);
        return tags;
    }
    Pos next_own_toggle(Pos pos) const {
        // Strictly after the position, so a toggle right at it is not returned again and a walk
        // from toggle to toggle moves on.
        auto next = std::upper_bound(stretch_starts_.begin(), stretch_starts_.end(), pos);
        return next == stretch_starts_.end() ? size_ : std::min(*next, size_);
    }
    int next_toggle_offset(Pos pos, Tag tag) const {
        const auto& toggles = tag_toggles_[static_cast<std::size_t>(tag)];
        auto next = std::upper_bound(toggles.begin(), toggles.end(), pos);
        return next == toggles.end() ? size_ : std::min(*next, size_);
    }
    int priority(Tag tag) const { return data(tag).priority; }
    std::string_view kind(Tag tag) const { return data(tag).kind; }
    const std::optional<Attributes>& attrib(Tag tag) const { return data(tag).attrib; }

    // Gives the bullet in its markup form: an icon by its stock name, a bullet sign as "*", and a
    // numbered bullet as it is written.
    std::optional<std::string> bullet_at(Pos pos) const {
        if (has_pixbuf(pos)) {
            const PixbufData* data = pixbuf_data(pos);
            if (!data || data->type != ICON) return std::nullopt;
            auto it = BULLETS_FROM_STOCK().find(attrib_text(data->attrib, "stock"));
            if (it == BULLETS_FROM_STOCK().end()) return std::nullopt;
            return it->second;
        }
        std::string word = slice(pos, word_end(pos));
        if (word.starts_with("\u2022")) return std::string("*");
        if (is_numbered_bullet(word)) return word;
        return std::nullopt;
    }
    std::optional<std::string> line_bullet_at(Pos pos) const {
        if (!starts_line(pos)) return std::nullopt;
        return bullet_at(pos);
    }
    void forward_past_bullet(Pos& pos, const std::string& bullet) const {
        // Star and checkbox bullets take up a single character, an icon or a bullet sign, whereas
        // a numbered one is a whole word. The spaces behind either are skipped too.
        if (bullet == "*" || is_checkbox(bullet))
            forward_char(pos);
        else
            pos = word_end(pos);
        while (!is_end(pos) && char_at(pos) == ' ') forward_char(pos);
    }
    std::optional<Attributes> link_data(Pos pos) const {
        auto tag = first_tag_at(pos, "link");
        if (!tag) return std::nullopt;
        Attributes found = attrib(*tag).value_or(Attributes{});
        // A link without a target of its own points to its text, so the text " Home " gives the
        // target "Home". The attributes were copied first, which leaves the shared copy unchanged.
        if (found.get("href").is_null()) found.set("href", Value(strip(tag_text(pos, *tag))));
        return found;
    }
    std::optional<Attributes> tag_data(Pos pos) const {
        auto tag = first_tag_at(pos, "tag");
        if (!tag) return std::nullopt;
        Attributes found = attrib(*tag).value_or(Attributes{});
        found.set("name", Value(strip(lstrip(tag_text(pos, *tag), "@"))));
        return found;
    }
    std::optional<Pos> find_object_char(Pos from, Pos limit) const {
        // The search starts behind `from` and includes `limit`. A literal object character is
        // found as well.
        for (Pos pos = from + 1; pos <= limit && pos < size_; ++pos)
            if (chars_[pos] == PIXBUF_CHR) return pos;
        return std::nullopt;
    }

private:
    const TextBufferSnapshot::TagData& data(Tag tag) const { return snapshot_.tags_[static_cast<std::size_t>(tag)]; }
    const TextBufferSnapshot::Object* object_at(Pos pos) const {
        const auto& objects = snapshot_.objects_;
        auto it = std::lower_bound(objects.begin(), objects.end(), pos,
                                   [](const auto& object, int at) { return object.offset < at; });
        // The search returns the first object at or after the position, so the offset must still
        // be compared. Null covers literal object characters.
        return it != objects.end() && it->offset == pos ? &*it : nullptr;
    }
    const TextBufferSnapshot::Object& known_object(Pos pos) const {
        const auto* object = object_at(pos);
        if (!object || !object->known) throw TextBufferBug("BUG: unknown child anchor");
        return *object;
    }
    // The end of the word that starts at a position: up to white space,
    // an object character or the line end (as the buffer's word_end).
    Pos word_end(Pos pos) const {
        while (!ends_line(pos) && chars_[pos] != PIXBUF_CHR && !g_unichar_isspace(chars_[pos])) ++pos;
        return pos;
    }
    // If several tags of one kind overlap, the one with the lowest priority is returned.
    std::optional<Tag> first_tag_at(Pos pos, std::string_view type) const {
        for (Tag tag : own_tags_at(pos, false))
            if (kind(tag) == type) return tag;
        return std::nullopt;
    }
    // The text of the tag's range around a position.
    std::string tag_text(Pos pos, Tag tag) const {
        // Toggles of one tag alternate between start and end. With toggles at 3 and 8, any
        // position from 3 to 7 gives the range 3 to 8. The tag must be active at `pos`, which
        // holds for tags from first_tag_at().
        const auto& toggles = tag_toggles_[static_cast<std::size_t>(tag)];
        auto next = std::upper_bound(toggles.begin(), toggles.end(), pos);
        const Pos start = next == toggles.begin() ? pos : *(next - 1);
        const Pos end = next == toggles.end() ? size_ : *next;
        return slice(start, end);
    }

    // Held by reference, so the source may not outlive the copy.
    const TextBufferSnapshot& snapshot_;
    std::vector<gunichar> chars_;
    std::vector<int> bytes_;  // byte offset of each character, and of the end
    std::vector<int> newlines_;
    int size_ = 0;
    // Indexed by tag, with rising offsets in each list.
    std::vector<std::vector<int>> tag_toggles_;
    // Runs parallel to `stretch_tags_`: entry i there holds the tags from this offset up to the
    // next.
    std::vector<int> stretch_starts_;
    std::vector<std::vector<Tag>> stretch_tags_;
};

std::optional<ParseTree> TextBufferSnapshot::parsetree() const {
    // A template on show is not page content, so it gives no tree.
    if (showing_template_) return std::nullopt;
    // Each call builds its own tables and only reads the copy.
    SnapshotSource source(*this);
    return BasicParseTreeDumper<SnapshotSource>(source, 0, source.end()).dump();
}

sigc::connection TextBuffer::copy_in_steps(const sigc::slot<void()>& done) {
    // The taker is made on first use and kept, with its watches on the buffer.
    if (!snapshot_taker_) snapshot_taker_ = std::make_shared<SnapshotTaker>(*this);
    return snapshot_taker_->run_on_idle(done);
}

std::function<std::optional<ParseTree>()> TextBuffer::get_parsetree_later() {
    std::shared_ptr<const TextBufferSnapshot> snapshot;
    // A copy finished in idle time costs little here; without a usable one, the whole buffer is
    // copied at once.
    if (snapshot_taker_) snapshot = snapshot_taker_->finish();
    if (!snapshot) snapshot = TextBufferSnapshot::take(*this);
    // Both ways fail for text with carriage returns or paragraph separators, which is left to the
    // base class.
    if (!snapshot) return PageTextBuffer::get_parsetree_later();
    // The function shares ownership of the copy, so it can run after the buffer has changed.
    return [snapshot] { return snapshot->parsetree(); };
}

}  // namespace quenzo::gui
