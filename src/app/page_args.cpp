/*
 * Turns the raw text of a page call into a JSON value in three steps: a byte scan that bounds the
 * nesting, a repair of lone surrogate escapes, and the parse itself. The scan has to come first,
 * because the parsed value is the thing whose depth matters to later recursive walks. Both scans
 * track strings and escapes by hand, so brackets and quotes inside strings do not mislead them.
 */
#include "app/page_args.h"

namespace capsulon {

// Counts what is open at once, not the total: with a limit of 2, "[[1],[2]]" passes, while "[[["
// is reported at its third bracket.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            // The character after a backslash is skipped whatever it is, so an escaped quote does
            // not end the string.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closer at depth zero never gets here; the unsigned count would wrap to a
            // huge value.
            --depth;
        }
    }
    return false;
}

namespace {

constexpr std::string_view replacement_escape = "\\ufffd";
constexpr std::size_t escape_length = 6; // \uXXXX

// The code unit of a "\uXXXX" escape at `at`, if one is there.
std::optional<unsigned int> escaped_unit(std::string_view text, std::size_t at) {
    if (at + escape_length > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
        return std::nullopt;
    }
    unsigned int unit = 0;
    for (std::size_t i = at + 2; i < at + escape_length; ++i) {
        const char c = text[i];
        unsigned int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned int>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned int>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned int>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // Each digit shifts the earlier ones up by four bits: d83d grows as 0xd, 0xd8, 0xd83,
        // 0xd83d.
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high_surrogate(unsigned int unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(unsigned int unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

// Copies lazily: nothing is allocated until the first lone half turns up, and then the untouched
// stretches between replacements are appended whole.
std::optional<std::string> repair_lone_surrogate_escapes(std::string_view text) {
    std::optional<std::string> repaired;
    bool in_string = false;
    std::size_t copied = 0; // text before this is in `repaired` already
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (!in_string) {
            in_string = c == '"';
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = false;
            ++i;
            continue;
        }
        if (c != '\\') {
            ++i;
            continue;
        }
        const std::optional<unsigned int> unit = escaped_unit(text, i);
        if (!unit) {
            // Stepping over both characters keeps an escaped backslash followed by "ud83d" from
            // being taken for a surrogate. A backslash at the very end moves the index past the
            // text, which simply ends the loop.
            i += 2; // any other escape, the escaped character included
            continue;
        }
        if (is_high_surrogate(*unit)) {
            const std::optional<unsigned int> next = escaped_unit(text, i + escape_length);
            if (next && is_low_surrogate(*next)) {
                i += 2 * escape_length; // a whole pair
                continue;
            }
        } else if (!is_low_surrogate(*unit)) {
            i += escape_length;
            continue;
        }
        // Only the current half is replaced; what follows is looked at afresh. For d83d, d83d,
        // de00 the first becomes fffd and the other two stay as a pair.
        if (!repaired) {
            repaired.emplace();
            // An escape and its replacement are both six bytes long, so the result has exactly the
            // length of the input.
            repaired->reserve(text.size());
        }
        repaired->append(text.substr(copied, i - copied));
        repaired->append(replacement_escape);
        i += escape_length;
        copied = i;
    }
    if (repaired) {
        repaired->append(text.substr(copied));
    }
    return repaired;
}

Json parse_page_json(std::string_view text) {
    if (const std::optional<std::string> repaired = repair_lone_surrogate_escapes(text)) {
        // With exceptions turned off, bad text yields a discarded value instead of a throw.
        return Json::parse(*repaired, nullptr, false);
    }
    return Json::parse(text, nullptr, false);
}

std::string nesting_refusal_text() {
    return "page call nested deeper than " + std::to_string(max_page_call_depth) + " levels";
}

// Text nested too deeply and text that is not JSON give the same result, a null value with valid
// false. The literal text null also gives a null value, but with valid true.
ParsedArgs parse_page_args(std::string_view text) {
    ParsedArgs parsed;
    if (nests_deeper_than(text, max_page_call_depth)) {
        return parsed;
    }
    parsed.value = parse_page_json(text);
    parsed.valid = !parsed.value.is_discarded();
    if (!parsed.valid) {
        parsed.value = Json(); // not JSON: treated as no arguments object at all
    }
    return parsed;
}

} // namespace capsulon
