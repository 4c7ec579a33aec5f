/*
 * Carries out the methods a template calls on texts, mappings, lists and ranges.
 * call_wrapped_method() picks the code by the kind of the value, and is meant for names that
 * has_wrapped_method() has accepted, since the calls do not check the name again. Most text
 * methods decode the UTF-8 text with to_u32(), work on code points so that indexes and widths
 * count characters, and encode the result with from_u32(). Memory and work go through the meter of
 * the thread's run: builders hold room or charge a cost before they allocate, so a call too big
 * for the run fails early.
 */
#include "templates/wrappers.h"

#include <glib.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>

#include "base/glib_ptr.h"
#include "base/strings.h"
#include "templates/errors.h"
#include "templates/range.h"
#include "templates/valueops.h"

namespace quenzo {

using templates::check_arg_count;
using templates::block_cost;
using templates::Held;
using templates::RoomCheck;
using templates::int_arg;
using templates::optional_int_arg;
using templates::string_arg;

namespace {

// ---- code point helpers ---------------------------------------------------

// Reading a text and writing one are charged to the run's work before
// they are done: a call on a text of hundreds of MB ends at the bound, not
// after it.
//
// The code point copies of a method's text and text arguments are held by
// the method's call (ExpressionStringObject::call); the texts it makes
// hold their own room here before they are made.
std::u32string to_u32(std::string_view s) {
    // Each byte counts once as read and once as a possible four-byte code point, the most a text
    // of that many bytes can decode to: 100 bytes are charged as 500.
    templates::charge_work(s.size() * (1 + sizeof(char32_t)));
    std::u32string out;
    out.reserve(utf8_length(s));
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        out += static_cast<char32_t>(g_utf8_get_char(p));
        const char* next = g_utf8_find_next_char(p, end);
        // GLib gives null when no further character starts before `end`; going to `end` then
        // finishes the loop after the last character.
        p = next ? next : end;
    }
    return out;
}

// The block of a code point copy of `text`.
std::size_t u32_cost(std::size_t chars) {
    // Short ones live inside the string object.
    static const std::size_t inside = std::u32string().capacity();
    // The extra slot is for the terminator, which the string allocates along with its characters.
    return chars > inside ? block_cost((chars + 1) * sizeof(char32_t)) : 0;
}

// Goes over the code points twice: first to add up their UTF-8 lengths, then to write them.
// Knowing the exact size lets the room be held before the text is allocated, and the text is
// allocated once.
std::string from_u32(std::u32string_view s) {
    templates::charge_work(s.size() * (sizeof(char32_t) + 4));
    std::size_t size = 0;
    // With a null buffer g_unichar_to_utf8 only returns the length, writing nothing.
    for (char32_t c : s) size += static_cast<std::size_t>(g_unichar_to_utf8(c, nullptr));
    // Released at once outside a call; inside one kept until the result
    // is charged.
    const Held text(templates::text_block(size));
    std::string out;
    out.reserve(size);
    char buf[8];
    for (char32_t c : s) out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
    return out;
}

// The bytes of `n` code points while they are being worked on, at most
// what any size can say.
std::size_t chars_cost(std::int64_t n) {
    // Halving the largest count leaves headroom, so that neither the multiplication here nor the
    // added terminator in u32_cost() wraps round to a small size. A negative count gives 0.
    constexpr auto most = static_cast<std::int64_t>(std::numeric_limits<std::size_t>::max() / sizeof(char32_t) / 2);
    return static_cast<std::size_t>(std::clamp<std::int64_t>(n, 0, most)) * sizeof(char32_t);
}

// One piece of a text split into a list, while it is worked on.
std::size_t piece_cost(const std::u32string& piece) { return u32_cost(piece.size()); }

// Finds a needle in a text in time linear in the text and the needle
// (Knuth-Morris-Pratt), however the needle repeats itself: a plain search
// compares up to the needle's length at every place of the text, which for
// a needle of half a million characters that nearly matches everywhere is
// hours. Texts are charged to the run's work by what is searched.
class NeedleFinder {
public:
    // Keeps only a view of the needle, so the caller's string must outlive the finder. For "abab"
    // the table becomes 0, 0, 0, 1, 2: after all four characters matched, the last two are also
    // the first two.
    explicit NeedleFinder(std::u32string_view needle)
        : held_(block_cost((needle.size() + 1) * sizeof(std::size_t))), needle_(needle), border_(needle.size() + 1, 0) {
        // border_[i]: the length of the longest proper border of the
        // needle's first i characters.
        std::size_t k = 0;
        // Starts at the second character because a single character has no proper border;
        // border_[0] and border_[1] stay 0.
        for (std::size_t i = 1; i < needle_.size(); ++i) {
            while (k > 0 && needle_[i] != needle_[k]) k = border_[k];
            if (needle_[i] == needle_[k]) ++k;
            border_[i + 1] = k;
        }
    }

    // The first place at or after `from` where the needle starts; npos
    // when there is none. The needle must not be empty.
    std::size_t find(std::u32string_view text, std::size_t from) const {
        // `k` is how many of the needle's first characters match the text ending at `i`. On a
        // mismatch it falls back through the borders while `i` stays, so the text is not read
        // again. An empty needle would make needle_[k] read past its end.
        std::size_t k = 0;
        for (std::size_t i = from; i < text.size(); ++i) {
            while (k > 0 && text[i] != needle_[k]) k = border_[k];
            if (text[i] == needle_[k]) ++k;
            // Returns as soon as `k` reaches the needle's length, which keeps needle_[k] in range
            // on the next step. For "ab" in "xab" the match completes at i = 2 with k = 2, giving
            // place 1.
            if (k == needle_.size()) return i + 1 - k;
        }
        return std::u32string_view::npos;
    }

private:
    // Declared before border_ because members are initialised in order: the room is held before
    // the table is allocated, and let go after it is freed.
    const Held held_;  // for border_
    std::u32string_view needle_;
    std::vector<std::size_t> border_;
};

// Searching a text for a needle, before it is done.
void charge_search(std::size_t text_size, std::size_t needle_size) {
    // One charge covers a whole loop of find() calls, as the callers resume behind the previous
    // match and so go through the text once.
    templates::charge_work((text_size + 2 * needle_size) * sizeof(char32_t));
}

// The separators 0x1c to 0x1f are control characters that g_unichar_isspace does not count as
// blanks.
bool is_space(char32_t c) { return g_unichar_isspace(c) || (c >= 0x1c && c <= 0x1f); }

// Wider than the newline alone, but not the same set as is_space(): 0x1f is a blank there and ends
// no line here.
bool is_line_break(char32_t c) {
    switch (c) {
    case U'\n': case U'\r': case 0x0b: case 0x0c: case 0x1c: case 0x1d: case 0x1e: case 0x85:
    case 0x2028: case 0x2029: return true;
    default: return false;
    }
}

// Title case is tested on its own because a letter such as the single-character "Dž" is neither
// upper nor lower case.
bool is_cased(char32_t c) { return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c); }

// Start and end arguments as in slices: negative counts from the end, then
// clamped to the text.
std::pair<std::size_t, std::size_t> slice_bounds(std::string_view fn, const ValueList& args,
                                                 std::size_t first, std::size_t len) {
    // For a text of 5 characters, -2 becomes 3, -9 becomes -4 and then 0, and 9 becomes 5. Adding
    // the length only to negative numbers cannot overflow.
    auto clamp = [len](std::int64_t i) {
        auto n = static_cast<std::int64_t>(len);
        if (i < 0) i += n;
        return static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, n));
    };
    std::size_t start = clamp(optional_int_arg(fn, args, first, 0));
    std::size_t end = clamp(optional_int_arg(fn, args, first + 1, static_cast<std::int64_t>(len)));
    // The start may lie behind the end, as with 4 and 2. Callers must test for that before they
    // subtract, or the unsigned length would wrap.
    return {start, end};
}

// Only a missing argument means a blank; an explicit null goes on to string_arg() like any other
// value. The length is counted in code points, so a fill character of several bytes is accepted.
char32_t fill_char(std::string_view fn, const ValueList& args, std::size_t i) {
    if (i >= args.size()) return U' ';
    auto fill = to_u32(string_arg(fn, args, i));
    if (fill.size() != 1) throw TemplateError("The fill character must be exactly one character long");
    return fill[0];
}

// The pieces of a text being split, each checked against the room the
// run has left as it comes.
struct SplitPieces {
    std::vector<std::u32string> list;
    RoomCheck room;

    void push_back(std::u32string piece) {
        // The list is grown first, with the old and new block both counted, so that the push_back
        // below does not reallocate on its own.
        room.make_room_for(list);
        room.add(piece_cost(piece));
        list.push_back(std::move(piece));
    }
};

// Encodes the pieces one by one, each from_u32() holding the room of its own text; only the list's
// slots are held here. No pieces give an empty list.
Value text_list(const std::vector<std::u32string>& parts) {
    const Held slots(templates::slots_cost(parts.size()));
    ValueList out;
    out.reserve(parts.size());
    for (const auto& p : parts) out.emplace_back(from_u32(p));
    return Value(std::move(out));
}

// ---- text methods -----------------------------------------------------------

Value str_capitalize(const std::string& self, const ValueList& args) {
    check_arg_count("capitalize", args, 0, 0);
    auto s = to_u32(self);
    // The first letter gets title case rather than upper case, which differs for double letters
    // such as "dž". Each code point maps to exactly one, so the text is changed in place: "hELLO
    // wORLD" becomes "Hello world".
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = i ? g_unichar_tolower(s[i]) : g_unichar_totitle(s[i]);
    return Value(from_u32(s));
}

// A word starts after any character without case, not only after blanks: "it's 3rd" becomes "It'S
// 3Rd", since the apostrophe and the digit both start a new word.
Value str_title(const std::string& self, const ValueList& args) {
    check_arg_count("title", args, 0, 0);
    auto s = to_u32(self);
    bool previous_cased = false;
    for (auto& c : s) {
        bool cased = is_cased(c);
        c = previous_cased ? g_unichar_tolower(c) : g_unichar_totitle(c);
        previous_cased = cased;
    }
    return Value(from_u32(s));
}

Value str_lower(const std::string& self, const ValueList& args) {
    check_arg_count("lower", args, 0, 0);
    // Counted as the bytes read plus about as many written. This method hands the UTF-8 text to
    // the library directly and makes no code point copy.
    templates::charge_work(2 * self.size());
    // Changing case makes a text up to three times as long, in a buffer
    // of the library's and then in the result.
    const Held texts(2 * block_cost(3 * self.size() + 1));
    return Value(utf8_lower(self));
}

Value str_upper(const std::string& self, const ValueList& args) {
    check_arg_count("upper", args, 0, 0);
    templates::charge_work(2 * self.size());
    // The same bound as in str_lower(): a text of 10 bytes holds two blocks of 31 bytes each until
    // the result is made.
    const Held texts(2 * block_cost(3 * self.size() + 1));
    return Value(utf8_upper(self));
}

// Names the side the text itself is kept on, so Left puts the whole fill to its right.
enum class Align { Left, Right, Center };

Value pad(std::string_view fn, Align align, const std::string& self, const ValueList& args) {
    check_arg_count(fn, args, 1, 2);
    auto width = int_arg(fn, args, 0);
    // Read before the width is compared, so a bad fill character fails even when the text needs no
    // padding.
    char32_t fill = fill_char(fn, args, 1);
    auto s = to_u32(self);
    auto len = static_cast<std::int64_t>(s.size());
    // Also takes zero and negative widths: a text is not cut, only returned as it is.
    if (width <= len) return Value(self);
    // The padded code points; their text holds its own room.
    const Held padded(u32_cost(chars_cost(width) / sizeof(char32_t)));
    // Together with the room held above this comes before the reserve, so that a huge width given
    // by a template fails on the meter and not in the allocator.
    templates::charge_work(chars_cost(width));
    auto margin = width - len;
    std::int64_t left = 0;
    switch (align) {
    case Align::Left: left = 0; break;
    case Align::Right: left = margin; break;
    // An odd margin puts its extra character on the left only when the width is odd too. "ab" in 5
    // has a margin of 3 and gets 2 left and 1 right; "abc" in 6 also has a margin of 3 but gets 1
    // left and 2 right.
    case Align::Center: left = margin / 2 + (margin & width & 1); break;
    }
    std::u32string out;
    out.reserve(static_cast<std::size_t>(width));
    out.append(static_cast<std::size_t>(left), fill);
    out += s;
    out.append(static_cast<std::size_t>(margin - left), fill);
    return Value(from_u32(out));
}

Value str_center(const std::string& self, const ValueList& args) { return pad("center", Align::Center, self, args); }
Value str_ljust(const std::string& self, const ValueList& args) { return pad("ljust", Align::Left, self, args); }
Value str_rjust(const std::string& self, const ValueList& args) { return pad("rjust", Align::Right, self, args); }

Value str_count(const std::string& self, const ValueList& args) {
    check_arg_count("count", args, 1, 3);
    auto sub = to_u32(string_arg("count", args, 0));
    auto s = to_u32(self);
    auto [start, end] = slice_bounds("count", args, 1, s.size());
    // Must come before the subtraction below and before the test for an empty needle: a start
    // behind the end counts 0 even for the empty text.
    if (start > end) return Value(0);
    std::u32string_view range(s.data() + start, end - start);
    // The empty text is found before each character and once at the end, so 3 characters give 4.
    // Returning here also keeps an empty needle away from NeedleFinder.
    if (sub.empty()) return Value(static_cast<std::int64_t>(range.size() + 1));
    if (sub.size() > range.size()) return Value(0);
    charge_search(range.size(), sub.size());
    const NeedleFinder finder(sub);
    std::int64_t n = 0;
    // Continues behind the whole match, so matches do not overlap: "aa" is counted twice in
    // "aaaa", at 0 and 2.
    for (std::size_t pos = finder.find(range, 0); pos != std::u32string_view::npos;
         pos = finder.find(range, pos + sub.size()))
        ++n;
    return Value(n);
}

// startswith / endswith: the argument is a text or a list of texts.
Value affix_test(std::string_view fn, bool at_start, const std::string& self, const ValueList& args) {
    check_arg_count(fn, args, 1, 3);
    auto s = to_u32(self);
    auto [start, end] = slice_bounds(fn, args, 1, s.size());
    if (start > end) return Value(false);
    std::u32string_view range(s.data() + start, end - start);
    // One text, or a list (or range) of them, read where it is.
    auto n = templates::list_size(args[0]);
    // Must outlive `candidate`, which may refer to it: the items of a range are made here one at a
    // time.
    Value scratch;
    // A value that is no list has no size and is tried once as the only candidate. An empty list
    // is not entered at all and gives false.
    for (std::size_t i = 0; i < n.value_or(1); ++i) {
        const Value& candidate = n ? templates::list_item(args[0], i, scratch) : args[0];
        // Candidates are checked as they are reached, so a match ends the loop before a later item
        // of the wrong kind can fail. For a list the number in the message is the item's position
        // in it.
        if (!candidate.is_string())
            throw TemplateError(format("%s() argument %i must be str, not %s", fn, i + 1,
                                       templates::type_name(candidate)));
        auto affix = to_u32(candidate.as_string());
        // A longer affix cannot match, and skipping it keeps the subtraction for endswith from
        // wrapping below zero.
        if (affix.size() > range.size()) continue;
        if (at_start ? range.substr(0, affix.size()) == affix
                     : range.substr(range.size() - affix.size()) == affix)
            return Value(true);
    }
    return Value(false);
}

Value str_startswith(const std::string& self, const ValueList& args) { return affix_test("startswith", true, self, args); }
Value str_endswith(const std::string& self, const ValueList& args) { return affix_test("endswith", false, self, args); }

Value str_expandtabs(const std::string& self, const ValueList& args) {
    check_arg_count("expandtabs", args, 0, 1);
    auto tabsize = optional_int_arg("expandtabs", args, 0, 8);
    std::u32string out;
    RoomCheck room;
    std::int64_t column = 0;
    for (char32_t c : to_u32(self)) {
        if (c == U'\t') {
            // With a tab size of zero or less the tabs are dropped, which also keeps the remainder
            // below from dividing by zero.
            if (tabsize > 0) {
                // Fills up to the next multiple of the tab size: at column 3 with size 8 that is 5
                // blanks, and at column 8 it is a full 8.
                auto n = tabsize - column % tabsize;
                room.make_room_for(out, chars_cost(n) / sizeof(char32_t));
                out.append(static_cast<std::size_t>(n), U' ');
                column += n;
            }
            continue;
        }
        room.make_room_for(out);
        out += c;
        // Only newline and carriage return start a new column count; the other line breaks known
        // to is_line_break() count as one column.
        column = (c == U'\n' || c == U'\r') ? 0 : column + 1;
    }
    return Value(from_u32(out));
}

Value strip_side(std::string_view fn, bool left, const std::string& self, const ValueList& args) {
    check_arg_count(fn, args, 0, 1);
    bool blanks = args.empty() || args[0].is_null();
    std::u32string chars = blanks ? std::u32string() : to_u32(string_arg(fn, args, 0));
    // The argument is a set of characters, not a prefix or suffix: rstrip with "ab" turns "cabba"
    // into "c". Without an argument, or with null, blanks are stripped.
    auto strip_it = [&](char32_t c) { return blanks ? is_space(c) : chars.find(c) != std::u32string::npos; };
    auto s = to_u32(self);
    if (left) {
        std::size_t i = 0;
        while (i < s.size() && strip_it(s[i])) ++i;
        s.erase(0, i);
    } else {
        std::size_t n = s.size();
        while (n > 0 && strip_it(s[n - 1])) --n;
        s.resize(n);
    }
    return Value(from_u32(s));
}

Value str_lstrip(const std::string& self, const ValueList& args) { return strip_side("lstrip", true, self, args); }
Value str_rstrip(const std::string& self, const ValueList& args) { return strip_side("rstrip", false, self, args); }

Value str_replace(const std::string& self, const ValueList& args) {
    check_arg_count("replace", args, 2, 3);
    auto old = to_u32(string_arg("replace", args, 0));
    auto repl = to_u32(string_arg("replace", args, 1));
    auto count = optional_int_arg("replace", args, 2, -1);
    auto s = to_u32(self);
    std::u32string out;
    std::int64_t done = 0;
    // A negative count, the default, replaces without limit; 0 replaces nothing.
    auto more = [&] { return count < 0 || done < count; };
    RoomCheck room;
    // An empty search text matches before each character and at the end: "ab" with "-" gives
    // "-a-b-", and with a count of 2 "-a-b". It has its own loop because NeedleFinder needs a
    // needle that is not empty.
    if (old.empty()) {
        for (char32_t c : s) {
            room.make_room_for(out, repl.size() + 1);
            if (more()) {
                out += repl;
                ++done;
            }
            out += c;
        }
        room.make_room_for(out, repl.size());
        if (more()) out += repl;
        return Value(from_u32(out));
    }
    charge_search(s.size(), old.size());
    const NeedleFinder finder(old);
    std::size_t start = 0;
    // `start` is the end of the last match in the source, so inserted text is not searched again:
    // replacing "aa" by "a" in "aaaa" gives "aa".
    for (std::size_t pos = finder.find(s, 0); pos != std::u32string::npos && more(); pos = finder.find(s, start)) {
        room.make_room_for(out, pos - start + repl.size());
        out.append(s, start, pos - start);
        out += repl;
        start = pos + old.size();
        ++done;
    }
    // Copies what follows the last match; when nothing was replaced, `start` is still 0 and this
    // is the whole text.
    room.make_room_for(out, s.size() - start);
    out.append(s, start, std::u32string::npos);
    return Value(from_u32(out));
}

// A run of blanks separates once, so there are no empty pieces, and a blank text gives an empty
// list. What is left after `maxsplit` pieces keeps its inner and trailing blanks: "  a b  c "
// split once gives "a" and "b  c ".
std::vector<std::u32string> split_at_whitespace(const std::u32string& s, std::int64_t maxsplit) {
    SplitPieces out;
    std::size_t i = 0, n = s.size();
    for (std::int64_t left = maxsplit < 0 ? INT64_MAX : maxsplit; left > 0; --left) {
        while (i < n && is_space(s[i])) ++i;
        if (i == n) break;
        std::size_t j = i;
        while (i < n && !is_space(s[i])) ++i;
        out.push_back(s.substr(j, i - j));
    }
    while (i < n && is_space(s[i])) ++i;
    if (i < n) out.push_back(s.substr(i));
    // The move is needed because a member of a local is not moved by itself on return. The room
    // held for the pieces is released here, but inside a call it stays held until the call ends,
    // while text_list() still reads them.
    return std::move(out.list);
}

// Works like split_at_whitespace() from the end, so the unsplit rest is at the front and keeps its
// leading blanks: "  a b  c " split once gives "  a b" and "c".
std::vector<std::u32string> rsplit_at_whitespace(const std::u32string& s, std::int64_t maxsplit) {
    SplitPieces out;
    std::size_t i = s.size();  // one past the character looked at
    for (std::int64_t left = maxsplit < 0 ? INT64_MAX : maxsplit; left > 0; --left) {
        while (i > 0 && is_space(s[i - 1])) --i;
        if (i == 0) break;
        std::size_t j = i;
        while (i > 0 && !is_space(s[i - 1])) --i;
        out.push_back(s.substr(i, j - i));
    }
    while (i > 0 && is_space(s[i - 1])) --i;
    if (i > 0) out.push_back(s.substr(0, i));
    // The pieces were collected last first.
    std::reverse(out.list.begin(), out.list.end());
    return std::move(out.list);
}

// Unlike the split at whitespace, each separator counts, so "a,,b" gives "a", an empty text and
// "b", and the result has at least one piece. The separator must not be empty, which split_text()
// checks.
std::vector<std::u32string> split_at(const std::u32string& s, const std::u32string& sep, std::int64_t maxsplit,
                                     bool from_right) {
    SplitPieces out;
    charge_search(s.size(), sep.size());
    if (!from_right) {
        const NeedleFinder finder(sep);
        std::size_t start = 0;
        for (std::int64_t left = maxsplit < 0 ? INT64_MAX : maxsplit; left > 0; --left) {
            auto pos = finder.find(s, start);
            if (pos == std::u32string::npos) break;
            out.push_back(s.substr(start, pos - start));
            start = pos + sep.size();
        }
        // Added even when empty, so that a text ending in the separator ends with an empty piece.
        out.push_back(s.substr(start));
        return std::move(out.list);
    }
    // From the right: the reversed separator found in the reversed text.
    const Held reversed(u32_cost(s.size()) + u32_cost(sep.size()));
    // Searching backwards matters when matches could overlap: "aaa" split at "aa" gives an empty
    // text and "a" from the left, but "a" and an empty text from the right.
    const std::u32string reversed_text(s.rbegin(), s.rend());
    const std::u32string reversed_sep(sep.rbegin(), sep.rend());
    const NeedleFinder finder(reversed_sep);
    std::size_t end = s.size();
    for (std::int64_t left = maxsplit < 0 ? INT64_MAX : maxsplit; left > 0; --left) {
        // `end` counts from the front, so the same place in the reversed text is the size less
        // `end`.
        auto found = finder.find(reversed_text, s.size() - end);
        if (found == std::u32string::npos) break;
        // Turns the place back into one from the front. In "a,b,c" the first match from the right
        // is at 1 in the reversed text, so the separator is at 5 - 1 - 1 = 3 and the piece behind
        // it is "c".
        std::size_t pos = s.size() - found - sep.size();
        out.push_back(s.substr(pos + sep.size(), end - pos - sep.size()));
        end = pos;
    }
    out.push_back(s.substr(0, end));
    std::reverse(out.list.begin(), out.list.end());
    return std::move(out.list);
}

Value split_text(std::string_view fn, bool from_right, const std::string& self, const ValueList& args) {
    check_arg_count(fn, args, 0, 2);
    auto maxsplit = optional_int_arg(fn, args, 1, -1);
    auto s = to_u32(self);
    // A missing or null separator means whitespace; an empty one is an error below, since it could
    // not be searched for.
    if (args.empty() || args[0].is_null())
        return text_list(from_right ? rsplit_at_whitespace(s, maxsplit) : split_at_whitespace(s, maxsplit));
    auto sep = to_u32(string_arg(fn, args, 0));
    if (sep.empty()) throw TemplateError("empty separator");
    return text_list(split_at(s, sep, maxsplit, from_right));
}

Value str_split(const std::string& self, const ValueList& args) { return split_text("split", false, self, args); }
Value str_rsplit(const std::string& self, const ValueList& args) { return split_text("rsplit", true, self, args); }

Value str_splitlines(const std::string& self, const ValueList& args) {
    check_arg_count("splitlines", args, 0, 1);
    bool keepends = !args.empty() && args[0].truthy();
    auto s = to_u32(self);
    SplitPieces lines;
    std::size_t start = 0, i = 0;
    while (i < s.size()) {
        if (!is_line_break(s[i])) {
            ++i;
            continue;
        }
        std::size_t eol = i;
        // A carriage return followed by a newline is one break of two characters; taking them
        // singly would add an empty line between them.
        i += (s[i] == U'\r' && i + 1 < s.size() && s[i + 1] == U'\n') ? 2 : 1;
        lines.push_back(s.substr(start, (keepends ? i : eol) - start));
        start = i;
    }
    // Only a rest that is not empty is added, so "a\n" gives one line, whereas split at the
    // newline would give two.
    if (start < s.size()) lines.push_back(s.substr(start));
    return text_list(lines.list);
}

// ---- methods every wrapper has --------------------------------------------

Value common_method(std::string_view name, const Value& self, const ValueList& args) {
    check_arg_count(name, args, 0, 0);
    if (name == "len") return Value(templates::length(self));
    if (name == "sorted") return Value(templates::sorted_items(self));
    // Any name but "len" and "sorted" ends up here, so callers ask is_common_method() first.
    return Value(templates::reversed_items(self));
}

// "len" of a wrapped value, read without a copy of it.
Value len_method(const ValueList& args, std::size_t size) {
    check_arg_count("len", args, 0, 0);
    return Value(static_cast<std::int64_t>(size));
}

bool is_common_method(std::string_view name) { return name == "len" || name == "sorted" || name == "reversed"; }

// The index "get" reads, counted from the end when negative; nullopt
// outside the list, for the default.
std::optional<std::size_t> get_index(const ValueList& args, std::size_t size) {
    // Checks the count of arguments for its callers as well, which then read the default as
    // argument 1.
    check_arg_count("get", args, 1, 2);
    auto i = int_arg("get", args, 0);
    auto n = static_cast<std::int64_t>(size);
    if (i < 0) i += n;
    // Out of range is reported rather than clamped as in slice_bounds(): with 3 items, -1 reads
    // item 2, but -4 and 3 give the default.
    if (i < 0 || i >= n) return std::nullopt;
    return static_cast<std::size_t>(i);
}

using StringMethod = Value (*)(const std::string&, const ValueList&);

const std::map<std::string_view, StringMethod>& string_methods() {
    // Made once, on the first call. The keys are views of string literals, which live as long as
    // the program. "len", "sorted" and "reversed" are not listed because call() handles them
    // before the lookup.
    static const std::map<std::string_view, StringMethod> table = {
        {"capitalize", str_capitalize}, {"center", str_center},     {"count", str_count},
        {"endswith", str_endswith},     {"expandtabs", str_expandtabs}, {"ljust", str_ljust},
        {"lower", str_lower},           {"lstrip", str_lstrip},     {"replace", str_replace},
        {"rjust", str_rjust},           {"rsplit", str_rsplit},     {"rstrip", str_rstrip},
        {"split", str_split},           {"splitlines", str_splitlines}, {"startswith", str_startswith},
        {"title", str_title},           {"upper", str_upper},
    };
    return table;
}

bool is_dict_method(std::string_view name) {
    return name == "get" || name == "keys" || name == "values" || name == "items";
}

}  // namespace

// ---- wrappers ---------------------------------------------------------------

bool ExpressionStringObject::has_method(std::string_view name) {
    return string_methods().count(name) || is_common_method(name);
}

Value ExpressionStringObject::call(const std::string& self, std::string_view name, const ValueList& args) {
    // The code point copies of the text and of its text arguments, held
    // while the method runs.
    std::size_t held = u32_cost(self.size());
    // The size in bytes is at least the number of code points, so the room suffices for any text;
    // for ASCII it is exact.
    for (const Value& arg : args)
        if (arg.is_string()) held += u32_cost(arg.as_string().size());
    const Held copies(held);
    if (name == "len") {
        templates::charge_work(self.size());
        return len_method(args, utf8_length(self));
    }
    if (is_common_method(name)) {
        // Sorting and reversing take a Value, so the text is copied below, and that copy is
        // charged first.
        templates::charge_built(templates::text_block(self.size()));
        return common_method(name, Value(self), args);
    }
    // at() throws std::out_of_range for an unknown name, so has_method() must have accepted it.
    return string_methods().at(name)(self, args);
}

bool ExpressionDictObject::has_method(std::string_view name) {
    return is_dict_method(name) || is_common_method(name);
}

Value ExpressionDictObject::call(const ValueMap& self, std::string_view name, const ValueList& args) {
    if (name == "len") return len_method(args, self.size());
    if (is_common_method(name)) {
        // Only the keys are sorted or reversed.
        check_arg_count(name, args, 0, 0);
        ValueList keys = templates::map_keys(self);
        // The keys are moved in, so sorting them needs no second list of them here.
        if (name == "sorted") return Value(templates::sort_items(std::move(keys)));
        std::reverse(keys.begin(), keys.end());
        return Value(std::move(keys));
    }
    if (name == "get") {
        check_arg_count("get", args, 1, 2);
        // Keys are looked up by their text form, so the number 1 finds the key "1".
        const Value* v = self.find(templates::key_text(args[0]));
        // The default is used only when the key is absent; a key that holds null gives null.
        // Without a default the result is null.
        return templates::charged_copy(v ? *v : templates::arg_or_null(args, 1));
    }
    check_arg_count(name, args, 0, 0);
    // The list and its items, charged before they are made.
    std::size_t cost = templates::slots_cost(self.size());
    // "items" passes all three tests: each entry costs its key, its value and the two slots of its
    // pair.
    for (const auto& [key, value] : self) {
        if (name != "values") cost += templates::text_cost(key);
        if (name != "keys") cost += templates::value_cost(value);
        if (name == "items") cost += templates::slots_cost(2);
    }
    templates::charge_work(cost);
    templates::charge_built(cost);
    ValueList out;
    // Reserves the number of slots charged above, so the list does not grow beyond its charge.
    out.reserve(self.size());
    for (const auto& [key, value] : self) {
        if (name == "keys")
            out.emplace_back(key);
        else if (name == "values")
            out.push_back(value);
        else
            out.emplace_back(ValueList{Value(key), value});
    }
    return Value(std::move(out));
}

bool ExpressionListObject::has_method(std::string_view name) { return name == "get" || is_common_method(name); }

Value ExpressionListObject::call(const ValueList& self, std::string_view name, const ValueList& args) {
    if (name == "len") return len_method(args, self.size());
    if (is_common_method(name)) {
        // The whole list is charged because it is copied into a Value for common_method().
        templates::charge_built(templates::items_cost(self));
        return common_method(name, Value(self), args);
    }
    // Any name that is not a common one is taken as "get", so has_method() must have been asked
    // before.
    auto i = get_index(args, self.size());
    return templates::charged_copy(i ? self[*i] : templates::arg_or_null(args, 1));
}

bool has_wrapped_method(const Value& self, std::string_view name) {
    if (self.is_string()) return ExpressionStringObject::has_method(name);
    if (self.is_map()) return ExpressionDictObject::has_method(name);
    if (self.is_list() || TemplateRange::from_value(self)) return ExpressionListObject::has_method(name);
    return false;
}

Value call_wrapped_method(const Value& self, std::string_view name, const ValueList& args) {
    // Taken first because `self` is a Value already: the call() of the string and list wrappers
    // would copy it into a new one. Ranges get these methods here too.
    if (is_common_method(name)) return common_method(name, self, args);
    if (self.is_string()) return ExpressionStringObject::call(self.as_string(), name, args);
    if (self.is_map()) return ExpressionDictObject::call(self.as_map(), name, args);
    // Computes the one number asked for, without making the range into a list.
    if (auto range = TemplateRange::from_value(self)) {
        auto i = get_index(args, range->size());
        return i ? Value(range->at(*i)) : templates::charged_copy(templates::arg_or_null(args, 1));
    }
    // Anything left is taken to be a list, which holds for values that has_wrapped_method()
    // accepted.
    return ExpressionListObject::call(self.as_list(), name, args);
}

}  // namespace quenzo
