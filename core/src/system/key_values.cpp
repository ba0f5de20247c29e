#include "system/key_values.h"

#include "text/ascii.h"
#include "text/unicode.h"
#include "text/utf.h"

#include <algorithm>

namespace playtally {
namespace {

struct Token {
    enum class Kind { text, open, close, end, failure };
    Kind kind = Kind::failure;
    std::string text;
};

class Tokenizer {
public:
    explicit Tokenizer(std::string_view text) : text_(text) {}

    Token next() {
        skipSpaceAndComments();
        if (failed_)
            return {};
        if (pos_ >= text_.size())
            return {Token::Kind::end, {}};
        const char c = text_[pos_];
        if (c == '{' || c == '}') {
            ++pos_;
            return {c == '{' ? Token::Kind::open : Token::Kind::close, {}};
        }
        if (c == '"')
            return quoted();
        return {};
    }

private:
    void skipSpaceAndComments() {
        while (pos_ < text_.size()) {
            if (text_[pos_] == '/') {
                if (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '/') {
                    failed_ = true;
                    return;
                }
                const std::size_t lineEnd = text_.find('\n', pos_);
                pos_ = lineEnd == std::string_view::npos ? text_.size() : lineEnd + 1;
                continue;
            }
            // Files are mostly ASCII: tabs, line ends and quotes need no decoding.
            const auto byte = static_cast<unsigned char>(text_[pos_]);
            if (byte < 0x80) {
                if (byte != ' ' && (byte < '\t' || byte > '\r'))
                    return;
                ++pos_;
                continue;
            }
            std::size_t after = pos_;
            if (!isWhiteSpace(decodeUtf8At(text_, after)))
                return;
            pos_ = after;
        }
    }

    Token quoted() {
        ++pos_; // opening quote
        std::string value;
        while (pos_ < text_.size()) {
            // Copy plain runs whole; only quotes and backslashes need a look.
            const std::size_t special = std::min(text_.find_first_of("\"\\", pos_), text_.size());
            value.append(text_.substr(pos_, special - pos_));
            pos_ = special;
            if (pos_ >= text_.size())
                break;
            if (text_[pos_] == '"') {
                ++pos_;
                return {Token::Kind::text, std::move(value)};
            }
            if (pos_ + 1 >= text_.size())
                return {};
            // The escaped character is taken whole, however many bytes it has.
            std::size_t after = pos_ + 1;
            decodeUtf8At(text_, after);
            const std::string_view escaped = text_.substr(pos_ + 1, after - pos_ - 1);
            if (escaped == "n")
                value.push_back('\n');
            else if (escaped == "t")
                value.push_back('\t');
            else
                value.append(escaped);
            pos_ = after;
        }
        return {}; // no closing quote
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

std::optional<KvBlock> parseBlock(Tokenizer& tokens, int depth) {
    const bool nested = depth > 0;
    KvBlock block;
    for (;;) {
        Token key = tokens.next();
        switch (key.kind) {
        case Token::Kind::end:
            if (nested)
                return std::nullopt;
            return block;
        case Token::Kind::close:
            if (!nested)
                return std::nullopt;
            return block;
        case Token::Kind::text:
            break;
        default:
            return std::nullopt;
        }

        Token value = tokens.next();
        if (value.kind == Token::Kind::text) {
            block.push_back({std::move(key.text), KvValue{std::move(value.text)}});
            continue;
        }
        if (value.kind != Token::Kind::open || depth + 1 > kMaxKvDepth)
            return std::nullopt;
        std::optional<KvBlock> inner = parseBlock(tokens, depth + 1);
        if (!inner)
            return std::nullopt;
        block.push_back({std::move(key.text), KvValue{std::move(*inner)}});
    }
}

} // namespace

std::optional<KvBlock> parseKeyValues(std::string_view text) {
    Tokenizer tokens(text);
    return parseBlock(tokens, 0);
}

const KvValue* kvChild(const KvBlock& block, std::string_view name) {
    for (const KvPair& pair : block)
        if (equalsIgnoringAsciiCase(pair.key, name))
            return &pair.value;
    return nullptr;
}

const KvValue* kvChild(const KvValue& value, std::string_view name) {
    const KvBlock* block = value.block();
    return block == nullptr ? nullptr : kvChild(*block, name);
}

} // namespace playtally
