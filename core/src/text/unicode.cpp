#include "text/unicode.h"

#include "text/unicode_tables.h"
#include "text/utf.h"

#include <algorithm>
#include <vector>

namespace playtally {
namespace {

namespace tables = unicode_tables;

// The row whose first code point is the greatest one not above `c`, or null.
template <typename Row, typename Key>
const Row* rowAtOrBefore(std::span<const Row> rows, char32_t c, Key key) {
    auto it = std::upper_bound(rows.begin(), rows.end(), c,
                               [&](char32_t value, const Row& row) { return value < key(row); });
    if (it == rows.begin())
        return nullptr;
    return &*std::prev(it);
}

bool inRanges(std::span<const tables::Range> ranges, char32_t c) {
    const auto* range = rowAtOrBefore(ranges, c, [](const tables::Range& r) { return r.first; });
    return range != nullptr && c <= range->last;
}

bool isCased(char32_t c) {
    return inRanges(tables::kCased, c);
}
bool isCaseIgnorable(char32_t c) {
    return inRanges(tables::kCaseIgnorable, c);
}

char32_t simpleLower(char32_t c) {
    const auto* run =
        rowAtOrBefore(tables::kLowerRuns, c, [](const tables::LowerRun& r) { return r.first; });
    if (run == nullptr || c > run->last || (c - run->first) % run->stride != 0)
        return c;
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta);
}

const tables::SpecialLower* specialLower(char32_t c) {
    const auto* row = rowAtOrBefore(tables::kSpecialLower, c,
                                    [](const tables::SpecialLower& r) { return r.codePoint; });
    return row != nullptr && row->codePoint == c ? row : nullptr;
}

const tables::FinalSigmaLower* finalSigmaLower(char32_t c) {
    const auto* row = rowAtOrBefore(tables::kFinalSigma, c,
                                    [](const tables::FinalSigmaLower& r) { return r.codePoint; });
    return row != nullptr && row->codePoint == c ? row : nullptr;
}

// Final_Sigma: a cased letter, then any case-ignorable characters, then the sigma, and no
// cased letter after it (again skipping case-ignorable ones). A character that is both cased
// and case-ignorable counts as cased, which is what the regular expression in the standard
// does when it is matched from the sigma outwards.
bool isFinalSigmaContext(const std::vector<char32_t>& text, std::size_t at) {
    bool casedBefore = false;
    for (std::size_t i = at; i-- > 0;) {
        if (isCased(text[i])) {
            casedBefore = true;
            break;
        }
        if (!isCaseIgnorable(text[i]))
            break;
    }
    if (!casedBefore)
        return false;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (isCased(text[i]))
            return false;
        if (!isCaseIgnorable(text[i]))
            break;
    }
    return true;
}

std::vector<char32_t> decodeAll(std::string_view utf8) {
    std::vector<char32_t> out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size())
        out.push_back(decodeUtf8At(utf8, pos));
    return out;
}

} // namespace

bool isWhiteSpace(char32_t codePoint) {
    return inRanges(tables::kWhiteSpace, codePoint);
}

std::string toLowerUnicode(std::string_view utf8) {
    // Most paths and names are ASCII, which lowers byte by byte without decoding; this runs for
    // every process on every tick.
    if (std::ranges::all_of(utf8, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(utf8);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z')
                c += 'a' - 'A';
        }
        return out;
    }
    const std::vector<char32_t> text = decodeAll(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
            continue;
        }
        if (const auto* sigma = finalSigmaLower(c); sigma && isFinalSigmaContext(text, i)) {
            appendUtf8(out, sigma->mapped);
            continue;
        }
        if (const auto* special = specialLower(c)) {
            for (std::uint8_t k = 0; k < special->length; ++k)
                appendUtf8(out, special->mapped[k]);
            continue;
        }
        appendUtf8(out, simpleLower(c));
    }
    return out;
}

std::string_view trimWhiteSpace(std::string_view text) {
    // The common case, with nothing to trim, decided without decoding: an ASCII byte at either
    // end is a whole character there, and White_Space holds no other ASCII than these.
    const auto plainAscii = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && byte != ' ' && (byte < '\t' || byte > '\r');
    };
    if (!text.empty() && plainAscii(text.front()) && plainAscii(text.back()))
        return text;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seenOther = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (isWhiteSpace(decodeUtf8At(text, pos)))
            continue;
        if (!seenOther)
            begin = start;
        seenOther = true;
        end = pos;
    }
    return seenOther ? text.substr(begin, end - begin) : std::string_view{};
}

std::string firstChars(std::string_view text, std::size_t count) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n)
        appendUtf8(out, decodeUtf8At(text, pos));
    return out;
}

} // namespace playtally
