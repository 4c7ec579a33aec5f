#pragma once
// Find and replace inside one page: the find bar walks through the page's
// text and into or over the objects embedded in it, in document order. Every
// searchable thing (a text buffer, a nested code-block buffer, an embedded
// object) answers the same FindInterface, so one walk can pass from the
// page's text into an object and out again.
//
// Find marks are display only: the match and highlight text tags carry no
// own-tag marker, so they are never saved, copied or undone.
//
// Main thread only: every operation changes the buffer, its marks and tags.

#include <gtkmm/textbuffer.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex.h"
#include "insertedobjects/insertedobjects.h"
#include "search/findquery.h"

namespace quenzo::gui {

class TextBuffer;

class FindInterface {
public:
    virtual ~FindInterface() = default;
    // There is a current match and it starts at the cursor.
    virtual bool find_has_active_match() = 0;
    // A match at the cursor counts only when it is not the current match
    // already; with wrap the search goes on from the start.
    virtual bool find_next(const FindQuery& query, bool wrap = true) = 0;
    // For a walk coming in from outside: go on after the current match, or
    // start at the beginning; never wraps.
    virtual bool find_next_from_start(const FindQuery& query) = 0;
    virtual bool find_previous(const FindQuery& query, bool wrap = true) = 0;
    virtual bool find_previous_from_end(const FindQuery& query) = 0;
    virtual void find_highlight_all(const FindQuery& query) = 0;
    virtual void find_clear() = 0;
    // Replaces the match that starts exactly at the cursor.
    virtual bool find_replace_at_cursor(const FindQuery& query, const std::string& replacement) = 0;
    // True when anything was replaced.
    virtual bool find_replace_all(const FindQuery& query, const std::string& replacement) = 0;
};

// Expands the group references of a regular-expression replacement against
// its match: "\1", "\g<1>", "\g<name>" ("\0" and "\g<0>" the whole match),
// and the escapes "\n", "\t", "\\". A group that took no part gives "".
// Throws RegexError for an unknown group or any other escape.
std::string expand_replacement(const Regex& regex, const RegexMatch& match, std::string_view replacement);

// Find on a text buffer of the toolkit. The host makes one when it makes
// its buffer, after the two find tags, and keeps it as long as the buffer.
// Images (U+FFFC without an object) may lie inside a text match; embedded
// objects, found through the lookup, end a stretch of text and take part
// in the walk themselves when they implement FindInterface.
class TextBufferFindMixin : public FindInterface {
public:
    using iterator = Gtk::TextBuffer::iterator;
    // Whether an embedded object sits at a position, and its find, if any.
    struct ObjectAt {
        bool is_object = false;
        FindInterface* find = nullptr;
    };
    using ObjectLookup = std::function<ObjectAt(const iterator&)>;

    // Without a lookup the buffer has no objects (every U+FFFC is an image).
    TextBufferFindMixin(Gtk::TextBuffer& buffer, Glib::RefPtr<Gtk::TextTag> match_tag,
                        Glib::RefPtr<Gtk::TextTag> highlight_tag, ObjectLookup lookup = {});
    // The page buffer: its own find tags and object anchors.
    explicit TextBufferFindMixin(TextBuffer& buffer);
    ~TextBufferFindMixin() override;
    TextBufferFindMixin(const TextBufferFindMixin&) = delete;
    TextBufferFindMixin& operator=(const TextBufferFindMixin&) = delete;

    bool find_has_active_match() override;
    bool find_next(const FindQuery& query, bool wrap = true) override;
    bool find_next_from_start(const FindQuery& query) override;
    bool find_previous(const FindQuery& query, bool wrap = true) override;
    bool find_previous_from_end(const FindQuery& query) override;
    void find_highlight_all(const FindQuery& query) override;
    void find_clear() override;
    bool find_replace_at_cursor(const FindQuery& query, const std::string& replacement) override;
    bool find_replace_all(const FindQuery& query, const std::string& replacement) override;

    // One match of a range, in character offsets; a text match carries its
    // replacement when one was asked for.
    struct Match {
        int start = 0;
        int end = 0;
        FindInterface* object = nullptr;
        std::string replacement;
    };
    // The matches between two positions in document order. With whole-word
    // finds the positions move out of a word they cut (start forward to
    // its end, end back to its start). With a replacement, text matches
    // carry it, expanded for regular expressions.
    std::vector<Match> matches(const FindQuery& query, iterator& start, iterator& end,
                               const std::string* replacement = nullptr);

private:
    // The match becomes current: tagged, selected, and ended by the next
    // cursor move or edit.
    void set_current_match(int start, int end);
    void end_current_match();
    // A find with another query than the highlighted one clears everything.
    void query_changed(const FindQuery& query);
    // Gives the first candidate that holds (a text match, or an object that
    // takes the walk in).
    bool take_first(const std::vector<Match>& candidates, const FindQuery& query, bool forward);
    std::vector<FindInterface*> objects();
    // Tags change the display only: the modified flag stays as it was.
    void remove_find_tag(const Glib::RefPtr<Gtk::TextTag>& tag);
    void apply_find_tag(const Glib::RefPtr<Gtk::TextTag>& tag, int start, int end);

    Gtk::TextBuffer& buffer_;
    Glib::RefPtr<Gtk::TextTag> match_tag_;
    Glib::RefPtr<Gtk::TextTag> highlight_tag_;
    ObjectLookup lookup_;
    std::optional<FindQuery> highlight_query_;
    sigc::connection changed_connection_;
    sigc::connection mark_set_connection_;
};

// Find on an embedded object. A model that implements FindInterface itself
// (a nested buffer) gets every call passed through; any other object is
// one unit that matches or not, and is framed in its widgets.
class PluginInsertedObjectFindMixin : public FindInterface {
public:
    static constexpr int FIND_HAS_MATCH = 1;
    static constexpr int FIND_HAS_HIGHLIGHT = 2;
    static constexpr const char* FIND_HAS_MATCH_CSS_CLASS = "find_match";
    static constexpr const char* FIND_HAS_HIGHLIGHT_CSS_CLASS = "find_highlight";

    // What a model may offer to decide by itself whether it matches.
    class SimpleMatch {
    public:
        virtual ~SimpleMatch() = default;
        virtual bool find_simple_match(const FindQuery& query) = 0;
    };

    // What the object's anchor gives: its model, its type (null for an
    // unknown type) and its live widgets.
    struct Host {
        std::function<std::shared_ptr<InsertedObjectModel>()> objectmodel;
        std::function<InsertedObjectType*()> objecttype;
        std::function<std::vector<std::shared_ptr<InsertedObjectWidget>>()> widgets;
    };
    explicit PluginInsertedObjectFindMixin(Host host) : host_(std::move(host)) {}

    int find_state() const { return state_; }

    bool find_has_active_match() override;
    bool find_next(const FindQuery& query, bool wrap = true) override;
    bool find_next_from_start(const FindQuery& query) override;
    bool find_previous(const FindQuery& query, bool wrap = true) override;
    bool find_previous_from_end(const FindQuery& query) override;
    void find_highlight_all(const FindQuery& query) override;
    void find_clear() override;
    bool find_replace_at_cursor(const FindQuery& query, const std::string& replacement) override;
    bool find_replace_all(const FindQuery& query, const std::string& replacement) override;

private:
    FindInterface* nested();
    bool simple_match(const FindQuery& query);
    // Every step of a walk: past the object when it holds the match, else
    // onto it when it matches.
    bool step(const FindQuery& query);
    void set_state(int state, std::optional<FindQuery> query);

    Host host_;
    int state_ = 0;
    std::optional<FindQuery> query_;
};

}  // namespace quenzo::gui
