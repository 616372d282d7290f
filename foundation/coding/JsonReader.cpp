// Reading JSON text into the value tree. The parser reports events and the
// tree is built from them directly: no intermediate JSON document, whose
// insertion-ordered objects would find each key by a linear search and so
// make a large object cost quadratic time.
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/coding/JsonCoding.hpp"

namespace pellmark::json {

namespace {

// A value may lie inside at most this many containers; deeper documents are
// refused, so that neither building nor destroying the tree can exhaust the
// stack.
constexpr std::size_t maximumDepth = 512;

// Receives the parser's events (the interface nlohmann::json::sax_parse
// expects). Each handler returns false to stop the parse.
class TreeBuilder {
public:
    using Json = nlohmann::json;

    Value take() { return std::move(root_); }

    bool null() { return add(Value()); }
    bool boolean(bool v) { return add(Value(v)); }
    bool number_integer(Json::number_integer_t v) { return add(Value(std::int64_t{v})); }
    bool number_unsigned(Json::number_unsigned_t v) {
        // Beyond the tree's 64-bit integer the number is kept as a real.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return add(Value(static_cast<double>(v)));
        }
        return add(Value(static_cast<std::int64_t>(v)));
    }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return add(Value(double{v})); }
    bool string(Json::string_t& v) { return add(Value(std::move(v))); }
    // JSON text has no byte strings; only the binary formats report them.
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t) { return open(true); }
    bool key(Json::string_t& key) {
        open_.back().key = std::move(key);
        return true;
    }
    // Entries go in as they came: a repeated key keeps its first position
    // and takes its last value, in linear time.
    bool end_object() { return close(Value(Dictionary::fromEntries(std::move(open_.back().entries)))); }

    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(Value(std::move(open_.back().elements))); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // A container whose end has not been read yet.
    struct Open {
        bool isObject;
        std::vector<Dictionary::Entry> entries; // an object's, in order
        std::string key;                        // an object's key awaiting its value
        Array elements;                         // an array's
    };

    bool add(Value value) {
        if (open_.size() > maximumDepth) return false;
        if (open_.empty()) {
            root_ = std::move(value);
        } else if (Open& parent = open_.back(); parent.isObject) {
            parent.entries.emplace_back(std::move(parent.key), std::move(value));
        } else {
            parent.elements.push_back(std::move(value));
        }
        return true;
    }

    bool open(bool isObject) {
        if (open_.size() > maximumDepth) return false;
        open_.push_back(Open{isObject, {}, {}, {}});
        return true;
    }

    bool close(Value container) {
        open_.pop_back();
        return add(std::move(container));
    }

    std::vector<Open> open_;
    Value root_;
};

} // namespace

Value read(std::string_view text) {
    TreeBuilder builder;
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) {
        throw DecodingError::dataCorrupted({}, "The given data was not valid JSON.");
    }
    return builder.take();
}

} // namespace pellmark::json
