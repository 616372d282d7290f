/*
 * Compiles requirement text in two passes. tokenize() splits it into words, quoted strings and the
 * symbols [ ] =, followed by an end token. Parser then turns those tokens into a list of clauses
 * joined by "and". Every error throws CodeRequirementError with a byte offset into the text.
 * isSatisfiedBy() tests each clause against the code's signing information.
 */
#include "platform/security/CodeRequirement.hpp"

#include <cctype>
#include <optional>

#include "platform/security/CodeRequirementError.hpp"

namespace pellmark {

namespace {

struct Token {
    enum class Type { word, string, symbol, end };
    Type type;
    std::string text;
    // Byte offset of the token's first character; for a string this is its opening quote.
    std::size_t offset;
};

// '.', '_' and '-' count as word characters, so subject.OU lexes as the single word the
// certificate clause expects.
bool isWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
        } else if (isWordCharacter(c)) {
            const std::size_t start = i;
            while (i < text.size() && isWordCharacter(text[i])) ++i;
            tokens.push_back({Token::Type::word, std::string(text.substr(start, i - start)), start});
        } else if (c == '"') {
            // start keeps the quote's offset for the unterminated-string error, while i moves past
            // the quote.
            const std::size_t start = i++;
            std::string value;
            bool closed = false;
            while (i < text.size()) {
                const char d = text[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    // A backslash at the very end, or before any character other than a quote or a
                    // backslash, is rejected at the backslash's own offset, i - 1. For the text
                    // "a\n" with its quotes, offset 2 is reported.
                    if (i == text.size() || (text[i] != '"' && text[i] != '\\')) {
                        throw CodeRequirementError(i - 1, "only \\\" and \\\\ may be escaped in a string");
                    }
                    value.push_back(text[i++]);
                } else {
                    value.push_back(d);
                }
            }
            // Reached when the text ends before a closing quote. An escaped quote never closes the
            // string.
            if (!closed) throw CodeRequirementError(start, "unterminated string");
            tokens.push_back({Token::Type::string, std::move(value), start});
        } else if (c == '[' || c == ']' || c == '=') {
            tokens.push_back({Token::Type::symbol, std::string(1, c), i});
            ++i;
        } else {
            throw CodeRequirementError(i, std::string("unexpected character '") + c + "'");
        }
    }
    // The end token sits at the text's length, so an error about a missing token points just past
    // the last character.
    tokens.push_back({Token::Type::end, "", text.size()});
    return tokens;
}

std::string describeToken(const Token& token) {
    switch (token.type) {
    case Token::Type::end: return "the end of the text";
    case Token::Type::string: return "a string";
    default: return "\"" + token.text + "\"";
    }
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    std::vector<CodeRequirement::Clause> requirement() {
        std::vector<CodeRequirement::Clause> clauses;
        // Whitespace-only text ends up here too, because tokenize drops it and leaves only the end
        // token.
        if (peek().type == Token::Type::end) throw CodeRequirementError(0, "the requirement is empty");
        clauses.push_back(clause());
        while (peek().type != Token::Type::end) {
            // After each clause only "and" or the end may follow. In anchor apple identifier "x"
            // the word identifier fails this check.
            if (!isWord("and")) {
                throw CodeRequirementError(peek().offset, "expected \"and\" between clauses, found " +
                                                              describeToken(peek()));
            }
            next();
            clauses.push_back(clause());
        }
        return clauses;
    }

private:
    using Clause = CodeRequirement::Clause;
    using Kind = CodeRequirement::ClauseKind;

    Clause clause() {
        const Token& first = peek();
        if (first.type != Token::Type::word) {
            throw CodeRequirementError(first.offset, "expected a clause, found " + describeToken(first));
        }
        if (first.text == "anchor") {
            next();
            expectWord("apple", "after \"anchor\" (only Apple anchors are supported)");
            if (isWord("generic")) {
                next();
                return {Kind::anchorAppleGeneric, {}};
            }
            return {Kind::anchorApple, {}};
        }
        if (first.text == "identifier") {
            next();
            return {Kind::identifier, expectString("after \"identifier\"")};
        }
        if (first.text == "certificate") {
            next();
            const std::size_t start = peek().offset;
            // Matches on both type and text, so a quoted string that reads leaf is not the word
            // leaf.
            const auto is = [this](std::size_t ahead, Token::Type type, std::string_view text) {
                return peekAt(ahead).type == type && peekAt(ahead).text == text;
            };
            using enum Token::Type;
            // The five tokens must be exactly leaf [ subject.OU ] =, with any whitespace between
            // them.
            if (!(is(0, word, "leaf") && is(1, symbol, "[") && is(2, word, "subject.OU") && is(3, symbol, "]") &&
                  is(4, symbol, "="))) {
                throw CodeRequirementError(start, "only certificate leaf[subject.OU] = \"...\" is supported");
            }
            // All five tokens were matched before the end token, so jumping ahead by five lands at
            // most on the end token.
            position_ += 5;
            return {Kind::leafOrganizationalUnit, expectString("after \"certificate leaf[subject.OU] =\"")};
        }
        throw CodeRequirementError(first.offset, "unsupported clause \"" + first.text + "\"");
    }

    const Token& peek() const { return peekAt(0); }
    const Token& peekAt(std::size_t ahead) const {
        // Clamped to the last index, which always holds the end token, so looking past the end
        // sees end.
        return tokens_[std::min(position_ + ahead, tokens_.size() - 1)];
    }
    void next() {
        // Never moves past the end token, which keeps peek() pointing at a real token.
        if (position_ + 1 < tokens_.size()) ++position_;
    }
    bool isWord(std::string_view word) const {
        return peek().type == Token::Type::word && peek().text == word;
    }
    void expectWord(std::string_view word, const std::string& where) {
        if (!isWord(word)) {
            throw CodeRequirementError(peek().offset, "expected \"" + std::string(word) + "\" " + where +
                                                          ", found " + describeToken(peek()));
        }
        next();
    }
    std::string expectString(const std::string& where) {
        if (peek().type != Token::Type::string) {
            throw CodeRequirementError(peek().offset,
                                       "expected a quoted string " + where + ", found " + describeToken(peek()));
        }
        std::string value = peek().text;
        next();
        return value;
    }

    std::vector<Token> tokens_;
    std::size_t position_ = 0;
};

bool holds(const CodeRequirement::Clause& clause, const SigningInformation& signing) {
    switch (clause.kind) {
    case CodeRequirement::ClauseKind::anchorApple: return signing.kind == CodeSignatureKind::platform;
    case CodeRequirement::ClauseKind::anchorAppleGeneric:
        // Both kinds reach here only after verifying: platform binaries
        // against the package database, developer code under the anchors.
        return signing.kind == CodeSignatureKind::platform || signing.kind == CodeSignatureKind::developer;
    case CodeRequirement::ClauseKind::identifier: return signing.identifier == clause.value;
    case CodeRequirement::ClauseKind::leafOrganizationalUnit:
        // The team identifier counts only for developer signatures; a platform binary never
        // satisfies this clause.
        return signing.kind == CodeSignatureKind::developer && signing.teamIdentifier == clause.value;
    }
    // None of the four kinds reaches this; any other value makes the clause fail.
    return false;
}

} // namespace

CodeRequirement CodeRequirement::compile(std::string_view text) {
    // The whole text is tokenized before parsing, so in foo $ the bad character $ is reported
    // rather than the unsupported clause foo.
    return CodeRequirement(Parser(tokenize(text)).requirement());
}

bool CodeRequirement::isSatisfiedBy(const StaticCode& code) const {
    // Code without signing information fails before any clause is looked at.
    if (!code.signing) return false;
    // The clauses must all hold: the first one that fails decides the answer.
    for (const Clause& clause : clauses_) {
        if (!holds(clause, *code.signing)) return false;
    }
    return true;
}

} // namespace pellmark
