/*
 * Compiles patterns with PCRE2 and runs them over byte strings. The constructor compiles the plain
 * variant and reads the group names; searching and matching then end in the exec() that fills a
 * RegexMatch, where anchoring becomes a choice of compiled variant. Match data and match context
 * belong to the thread, and once built, the shared Code changes only under its once flags.
 * find_all() repeats search() over the subject, and replace() and split() work from its list. A
 * RegexMatch keeps a view of the subject and a pointer to its Regex, so both must outlive its use.
 */
#include "base/regex.h"

// Has to come before the PCRE2 header: it maps the unsuffixed names to the 8-bit library, which
// takes UTF-8 as bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "base/strings.h"

namespace quenzo {

namespace {

// Gives null on a bad pattern, with error and offset filled in. The caller owns the result and
// frees it with pcre2_code_free().
pcre2_code* compile_jit(std::string_view pattern, uint32_t options, int* error, PCRE2_SIZE* offset) {
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     options, error, offset, nullptr);
    if (code) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter
    return code;
}

}  // namespace

// Anchoring given at match time would switch JIT off, so anchored and fully
// anchored variants are compiled on their first use instead.
struct Regex::Code {
    // Count is the size of the arrays below, so it has to stay last.
    enum Variant { Plain, Start, Whole, Count };
    std::string pattern;
    uint32_t options = 0;
    // Mutable because a Regex holds its Code as const while the anchored slots are filled later.
    // Plain is set before the Code is shared, and the other slots are written under their once
    // flag.
    mutable pcre2_code* code[Count] = {};
    mutable std::once_flag once[Count];
    std::vector<std::string> names;  // by group number

    pcre2_code* variant(Variant v) const {
        if (v != Plain) {
            std::call_once(once[v], [&] {
                // Whole needs both bits. With the end alone fixed, "b" would still match "ab" from
                // offset 1.
                uint32_t extra = v == Start ? PCRE2_ANCHORED : PCRE2_ANCHORED | PCRE2_ENDANCHORED;
                int error = 0;
                PCRE2_SIZE offset = 0;
                code[v] = compile_jit(pattern, options | extra, &error, &offset);
            });
        }
        return code[v];
    }
    // The slot of a variant that was never asked for is still null, which pcre2_code_free()
    // accepts.
    ~Code() {
        for (auto* c : code) pcre2_code_free(c);
    }
};

namespace {

std::string pcre_message(int code) {
    // A message too long for the buffer is cut but still ends in a zero, so it can be read as a C
    // string.
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(code, buf, sizeof buf);
    return reinterpret_cast<const char*>(buf);
}

}  // namespace

Regex::Regex(std::string_view pattern, unsigned flags) : pattern_(pattern) {
    // UTF makes the engine match whole code points instead of bytes; UCP makes \w, \d and \b go by
    // Unicode properties.
    uint32_t options = PCRE2_UTF | PCRE2_UCP;
    if (flags & IgnoreCase) options |= PCRE2_CASELESS;
    if (flags & Multiline) options |= PCRE2_MULTILINE;
    if (flags & DotAll) options |= PCRE2_DOTALL;
    if (flags & Extended) options |= PCRE2_EXTENDED;
    // Stored with the other options, so the variants compiled later inherit it: even search() then
    // matches only at its offset.
    if (flags & Anchored) options |= PCRE2_ANCHORED;
    if (flags & Ungreedy) options |= PCRE2_UNGREEDY;
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = compile_jit(pattern, options, &error, &error_offset);
    if (!code)
        throw RegexError(format("Invalid regular expression at %i: %s", error_offset,
                                pcre_message(error)));
    auto holder = std::make_shared<Code>();
    holder->code[Code::Plain] = code;
    // The anchored variants are compiled from this copy and the options, when the caller's view of
    // the pattern may be long gone.
    holder->pattern = pattern;
    holder->options = options;

    uint32_t capture_count = 0, name_count = 0, entry_size = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &capture_count);
    pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &name_count);
    pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
    pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
    // One slot per group plus slot 0 for the whole match. exec() takes its number of offset pairs
    // from this size, so it must stay complete even when no group has a name.
    holder->names.assign(capture_count + 1, std::string());
    for (uint32_t i = 0; i < name_count; ++i) {
        PCRE2_SPTR entry = table + i * entry_size;
        // An entry is two bytes of group number, high byte first, then the zero-terminated name:
        // bytes 0 and 2 followed by "id" name group 2.
        int number = (entry[0] << 8) | entry[1];
        holder->names[number] = reinterpret_cast<const char*>(entry + 2);
    }
    code_ = std::move(holder);
}

namespace {

// One match data per thread, grown to the largest pattern seen. A match
// call copies the offsets out before it returns and its callouts run no
// matches, so nested and recursive use on one thread cannot clash;
// allocating match data per call cost more than many a short match itself.
class ThreadMatchData {
public:
    ~ThreadMatchData() { pcre2_match_data_free(data_); }
    // The pointer holds until a larger request or drop() on the same thread. Spare pairs do no
    // harm, so after a pattern with 10 pairs one with 2 reuses the same block.
    pcre2_match_data* get(uint32_t pairs) {
        if (pairs > pairs_) {
            // Created before the old block is freed, so a failed allocation leaves the object as
            // it was.
            pcre2_match_data* bigger = pcre2_match_data_create(pairs, nullptr);
            if (!bigger) throw std::bad_alloc();
            pcre2_match_data_free(data_);
            data_ = bigger;
            pairs_ = pairs;
        }
        return data_;
    }
    // The interpreter keeps its backtracking frames in the match data; after
    // a deep run they would stay with the thread.
    void drop() {
        pcre2_match_data_free(data_);
        data_ = nullptr;
        // With zero here the next get() allocates anew, since even a pattern without groups asks
        // for one pair.
        pairs_ = 0;
    }

private:
    pcre2_match_data* data_ = nullptr;
    uint32_t pairs_ = 0;
};

thread_local ThreadMatchData thread_match_data;

int call_out(pcre2_callout_block* block, void* data) {
    auto* callout = static_cast<RegexCallout*>(data);
    const std::string_view subject(reinterpret_cast<const char*>(block->subject), block->subject_length);
    // A numbered callout such as "(?C1)" carries no string and reaches holds() with an empty text.
    const std::string_view text = block->callout_string
                                      ? std::string_view(reinterpret_cast<const char*>(block->callout_string),
                                                         block->callout_string_length)
                                      : std::string_view();
    // PCRE2 goes on matching on 0 and backtracks on a positive value, so true becomes 0 and false
    // 1.
    return callout->holds(subject, block->current_position, static_cast<int>(block->callout_number), text) ? 0 : 1;
}

// A match context per thread that carries the callout of the running call.
class ThreadMatchContext {
public:
    ~ThreadMatchContext() { pcre2_match_context_free(context_); }
    pcre2_match_context* with(RegexCallout* callout) {
        // A null context keeps the engine from calling the callout of an earlier call, which stays
        // registered in context_ and may no longer exist.
        if (!callout) return nullptr;
        if (!context_ && !(context_ = pcre2_match_context_create(nullptr))) throw std::bad_alloc();
        pcre2_set_callout(context_, call_out, callout);
        return context_;
    }

private:
    pcre2_match_context* context_ = nullptr;
};

thread_local ThreadMatchContext thread_match_context;

}  // namespace

bool Regex::exec(std::string_view subject, std::size_t offset, unsigned options, RegexMatch& match,
                 RegexCallout* callout) const {
    if (!code_) throw RegexError("Regex used before compiling");
    // An offset equal to the size is allowed, as an empty match can still be found there.
    if (offset > subject.size()) return false;
    Code::Variant variant = Code::Plain;
    // Tested first because full_match() sets both bits and must get Whole; match() sets only
    // PCRE2_ANCHORED and gets Start.
    if (options & PCRE2_ENDANCHORED)
        variant = Code::Whole;
    else if (options & PCRE2_ANCHORED)
        variant = Code::Start;
    options &= ~static_cast<unsigned>(PCRE2_ANCHORED | PCRE2_ENDANCHORED);
    pcre2_code* code = code_->variant(variant);
    const std::size_t pairs = code_->names.size();
    pcre2_match_data* data = thread_match_data.get(static_cast<uint32_t>(pairs));
    pcre2_match_context* context = thread_match_context.with(callout);
    auto run = [&](unsigned opts) {
        return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset,
                           opts, data, context);
    };
    int rc = run(options);
    // Deep backtracking can exhaust the JIT's small stack; the interpreter
    // keeps its backtracking state on the heap.
    bool interpreted = false;
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        // This run starts over from offset, so a callout can be asked about the same positions a
        // second time.
        rc = run(options | PCRE2_NO_JIT);
        interpreted = true;
    }
    if (rc < 0) {
        if (interpreted) thread_match_data.drop();
        if (rc == PCRE2_ERROR_NOMATCH) return false;
        throw RegexError(pcre_message(rc));
    }
    match.subject_ = subject;
    match.regex_ = this;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    // Groups at or above rc did not take part; the match data may hold
    // stale offsets there.
    const std::size_t set = std::min(pairs, static_cast<std::size_t>(rc)) * 2;
    // For "(a)|(b)" on "a", rc is 2 and pairs is 3: four offsets are copied and the last two
    // become PCRE2_UNSET, the value matched() tests for.
    match.ovector_.resize(pairs * 2);
    std::copy(ov, ov + set, match.ovector_.begin());
    std::fill(match.ovector_.begin() + static_cast<std::ptrdiff_t>(set), match.ovector_.end(), PCRE2_UNSET);
    // Dropped only after the copy, because ov points into the match data.
    if (interpreted) thread_match_data.drop();
    return true;
}

std::optional<RegexMatch> Regex::exec(std::string_view subject, std::size_t offset,
                                      unsigned options) const {
    RegexMatch m;
    if (!exec(subject, offset, options, m)) return std::nullopt;
    return m;
}

bool Regex::valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        // Page text is mostly ASCII: skip it a word at a time.
        while (end - p >= 8) {
            // memcpy reads from any alignment. The mask tests the top bit of each of the eight
            // bytes, so one non-ASCII byte hands this word to the decoder below.
            uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (word & 0x8080808080808080ull) break;
            p += 8;
        }
        // The word loop can stop exactly at the end, where *p must not be read.
        if (p == end) break;
        const unsigned lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        std::ptrdiff_t trail;
        uint32_t code, lowest;
        // lowest is the smallest value that needs this many bytes: C0 80 decodes to 0, below 0x80,
        // and is refused as overlong. A stray trail byte, or a lead of F8 and up, fits none of the
        // masks.
        if ((lead & 0xE0) == 0xC0) {
            trail = 1, code = lead & 0x1F, lowest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            trail = 2, code = lead & 0x0F, lowest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            trail = 3, code = lead & 0x07, lowest = 0x10000;
        } else {
            return false;
        }
        // Lead and trail bytes must all be there: with two bytes left, a three-byte character has
        // trail 2 and fails.
        if (end - p <= trail) return false;
        for (std::ptrdiff_t i = 1; i <= trail; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            // Each trail byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
            code = (code << 6) | (p[i] & 0x3F);
        }
        // The upper limit is needed too, since leads F5 to F7 pass the mask but give at least
        // 0x140000.
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        p += trail + 1;
    }
    return true;
}

namespace {

// An offset inside a character must not go with PCRE2_NO_UTF_CHECK. In that case utf8_option()
// leaves the check on, and the engine reports the bad offset.
bool at_character_start(std::string_view subject, std::size_t offset) {
    return offset >= subject.size() || (static_cast<unsigned char>(subject[offset]) & 0xC0) != 0x80;
}

// PCRE2's own check is several times slower than Regex::valid_utf8 on page
// text; it still runs for text that fails ours, so that the error reported
// is the engine's.
unsigned utf8_option(Regex::Utf8 utf8, std::string_view subject, std::size_t offset) {
    if (utf8 == Regex::Utf8::Valid) return PCRE2_NO_UTF_CHECK;
    return at_character_start(subject, offset) && Regex::valid_utf8(subject) ? PCRE2_NO_UTF_CHECK : 0;
}

}  // namespace

std::optional<RegexMatch> Regex::search(std::string_view subject, std::size_t offset, Utf8 utf8) const {
    return exec(subject, offset, utf8_option(utf8, subject, offset));
}

bool Regex::search(std::string_view subject, std::size_t offset, Utf8 utf8, RegexMatch& match,
                   RegexCallout* callout) const {
    return exec(subject, offset, utf8_option(utf8, subject, offset), match, callout);
}

std::optional<RegexMatch> Regex::match(std::string_view subject, std::size_t offset, Utf8 utf8) const {
    return exec(subject, offset, PCRE2_ANCHORED | utf8_option(utf8, subject, offset));
}

std::optional<RegexMatch> Regex::full_match(std::string_view subject) const {
    return exec(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED | utf8_option(Utf8::Check, subject, 0));
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
    std::vector<RegexMatch> out;
    std::size_t pos = 0;
    // The first call checks the whole subject; later calls need not.
    Utf8 utf8 = Utf8::Check;
    // The end itself is searched too, for an empty match there: "a*" on "baa" gives an empty match
    // at 0, "aa" at 1 and an empty one at 3.
    while (pos <= subject.size()) {
        auto m = search(subject, pos, utf8);
        utf8 = Utf8::Valid;
        if (!m) break;
        std::size_t end = m->end();
        if (end == m->start()) {
            // Empty match: step over one whole UTF-8 character.
            std::size_t next = end + 1;
            // After an empty match before a two-byte character at 0, next moves from 1 to 2.
            // Stopping at 1 would search from inside the character with the check switched off.
            while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80)
                ++next;
            out.push_back(std::move(*m));
            pos = next;
        } else {
            out.push_back(std::move(*m));
            pos = end;
        }
    }
    return out;
}

std::string Regex::replace(std::string_view subject,
                           const std::function<std::string(const RegexMatch&)>& fn) const {
    std::string out;
    std::size_t last = 0;
    // The matches are complete before fn runs, so the text it returns is not searched again.
    for (const auto& m : find_all(subject)) {
        out.append(subject.substr(last, m.start() - last));
        out += fn(m);
        last = m.end();
    }
    out.append(subject.substr(last));
    return out;
}

std::string Regex::replace(std::string_view subject, std::string_view replacement) const {
    return replace(subject, [&](const RegexMatch&) { return std::string(replacement); });
}

std::vector<std::string> Regex::split(std::string_view subject) const {
    std::vector<std::string> out;
    std::size_t last = 0;
    for (const auto& m : find_all(subject)) {
        // An empty match does not split, and last stays put so that no text is lost. Splitting
        // "a,b," at "," gives "a", "b" and an empty last part.
        if (m.end() == m.start()) continue;
        out.emplace_back(subject.substr(last, m.start() - last));
        last = m.end();
    }
    out.emplace_back(subject.substr(last));
    return out;
}

// Where a pattern gives several groups the same name, the lowest number wins, whether or not that
// group matched.
int Regex::group_number(std::string_view name) const {
    if (!code_) return -1;
    for (std::size_t i = 0; i < code_->names.size(); ++i)
        if (code_->names[i] == name) return static_cast<int>(i);
    return -1;
}

std::vector<std::string> Regex::group_names() const {
    return code_ ? code_->names : std::vector<std::string>{};
}

std::string Regex::escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        // The blank and "#" matter in Extended patterns, "-" inside a character class. A backslash
        // before punctuation that needs none still means the plain character.
        if (std::string_view("\\^$.|?*+()[]{}-#/ ").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// ---- RegexMatch -------------------------------------------------------------

bool RegexMatch::matched(std::size_t group) const {
    // The range test comes first, so ovector_ is not read for a group past the last or in a
    // RegexMatch that was never filled.
    return group < group_count() && ovector_[group * 2] != PCRE2_UNSET;
}

std::string_view RegexMatch::str(std::size_t group) const {
    // A group that matched empty text also gives an empty view; only matched() tells the two
    // apart.
    if (!matched(group)) return {};
    return subject_.substr(ovector_[group * 2], ovector_[group * 2 + 1] - ovector_[group * 2]);
}

std::size_t RegexMatch::start(std::size_t group) const {
    return matched(group) ? ovector_[group * 2] : std::string_view::npos;
}

std::size_t RegexMatch::end(std::size_t group) const {
    return matched(group) ? ovector_[group * 2 + 1] : std::string_view::npos;
}

namespace {
// Turns the -1 of an unknown name into the largest size_t, which is beyond group_count(), so the
// methods by number answer as for an unset group.
std::size_t group_index(const Regex* regex, std::string_view name) {
    int n = regex ? regex->group_number(name) : -1;
    return n < 0 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(n);
}
}  // namespace

bool RegexMatch::matched(std::string_view name) const { return matched(group_index(regex_, name)); }
std::string_view RegexMatch::str(std::string_view name) const { return str(group_index(regex_, name)); }
std::size_t RegexMatch::start(std::string_view name) const { return start(group_index(regex_, name)); }
std::size_t RegexMatch::end(std::string_view name) const { return end(group_index(regex_, name)); }

// Tells which branch of an alternation matched: for "(?<num>\d+)|(?<word>\w+)" on "ab", group 1 is
// unset and "word" is returned. The view points into the names stored with the compiled pattern,
// not into the subject.
std::string_view RegexMatch::last_named_group() const {
    if (!regex_ || !regex_->code_) return {};
    const auto& names = regex_->code_->names;
    for (std::size_t i = 1; i < names.size(); ++i)
        if (!names[i].empty() && matched(i)) return names[i];
    return {};
}

}  // namespace quenzo
