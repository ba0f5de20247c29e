/*
 * Decodes and encodes UTF-8, and converts it to and from UTF-16, turning every ill-formed input
 * into U+FFFD rather than failing. decodeUtf8At is the one decoder. isValidUtf8, toValidUtf8 and
 * toUtf16 each walk a string by calling it with a shared position, so they agree on where each bad
 * subsequence starts and ends. appendUtf8 is the one encoder. It replaces surrogates and values
 * past U+10FFFF with U+FFFD, and fromUtf16 relies on that for lone surrogates.
 */
#include "text/utf.h"

namespace playtally {
namespace {

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

} // namespace

// Follows the Unicode recommendation for U+FFFD substitution: a lead byte and the longest run
// of continuation bytes that could still begin a well-formed sequence form one replacement.
// The second byte's allowed range depends on the lead byte, which rules out overlong forms,
// surrogates and values past U+10FFFF without decoding them first.
char32_t decodeUtf8At(std::string_view text, std::size_t& pos) {
    // The lead byte is always consumed, even when it is rejected, so every call advances pos by at
    // least one and the callers' loops always end.
    const auto lead = static_cast<unsigned char>(text[pos]);
    ++pos;
    if (lead < 0x80)
        return lead;

    int extra = 0;
    char32_t value = 0;
    // These bounds apply only to the first continuation byte; any later byte just has to be
    // 80..BF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only spell overlong forms: C1 BF would decode to
    // (0x01 << 6) | 0x3F = 0x7F.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        value = lead & 0x0F;
        // After E0, a second byte below A0 would give a value under U+0800 (overlong). After ED, a
        // second byte above 9F would reach the surrogates D800..DFFF.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        value = lead & 0x07;
        // After F0, a second byte below 90 would give a value under U+10000. After F4, a second
        // byte above 8F would give a value past U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        // Bytes 80..C1 and F5..FF can never start a sequence, so each one becomes a replacement on
        // its own.
        return kReplacementChar;
    }

    for (int i = 0; i < extra; ++i) {
        // When the text ends mid-sequence, the lead and the continuations read so far together
        // form one replacement.
        if (pos >= text.size())
            return kReplacementChar;
        const auto byte = static_cast<unsigned char>(text[pos]);
        // A rejected byte is not consumed, so it is decoded afresh as the next character. E2 28
        // gives U+FFFD and then '('.
        if (i == 0 ? (byte < low || byte > high) : !isContinuation(byte))
            return kReplacementChar;
        value = (value << 6) | (byte & 0x3F);
        ++pos;
    }
    return value;
}

void appendUtf8(std::string& out, char32_t c) {
    if (isSurrogate(c) || c > 0x10FFFF)
        c = kReplacementChar;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isValidUtf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        // U+FFFD stands for bad bytes unless the input spelled it out itself.
        if (decodeUtf8At(text, pos) == kReplacementChar &&
            text.substr(start, pos - start) != "\xEF\xBF\xBD")
            return false;
    }
    return true;
}

std::string toValidUtf8(std::string_view text) {
    std::string out;
    // This is only a starting size: a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size())
        appendUtf8(out, decodeUtf8At(text, pos));
    return out;
}

bool isValidUtf16(std::u16string_view utf16) {
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        // A trailing surrogate that is not preceded by a leading one is unpaired.
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF)
                return false;
            // Skips the trailing half, so it is not checked again as a lone trailing surrogate.
            ++i;
        }
    }
    return true;
}

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t c = decodeUtf8At(utf8, pos);
        // U+FFFD from a bad sequence fits in one unit like any other BMP value. U+1F3AE becomes
        // 0xF3AE after the subtraction, giving D800 + 0x3C = D83C and DC00 + 0x3AE = DFAE.
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // This is the inverse of toUtf16's split: D83C DFAE gives 0x10000 + (0x3C << 10) +
            // 0x3AE = U+1F3AE.
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else {
            // A lone surrogate of either kind becomes U+FFFD inside appendUtf8.
            appendUtf8(out, unit);
        }
    }
    return out;
}

} // namespace playtally
