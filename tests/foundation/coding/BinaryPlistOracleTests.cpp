// libplist as an independent reader and writer of the format.
#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "foundation/coding/BinaryPlist.hpp"
#include "foundation/coding/PlistSamples.hpp"

using namespace pellmark;

namespace {

// Lets a std::unique_ptr own a libplist tree, so plist_free releases the node and everything
// beneath it when the owner goes out of scope.
struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

// Turns a libplist tree back into a Value, recursing into arrays and dictionaries, so the result
// can be compared with the tree that was written.
Value fromLibplist(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return Value(v != 0);
    }
    case PLIST_UINT: {
        std::uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // libplist hands integers back as uint64, and the cast restores a negative value from its
        // bit pattern: 0xFFFFFFFFFFFFFFFD becomes -3.
        return Value(static_cast<std::int64_t>(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return Value(v);
    }
    case PLIST_STRING: {
        char* text = nullptr;
        // libplist gives back its own copy of the text, which is freed once it has been copied
        // into result.
        plist_get_string_val(node, &text);
        std::string result(text);
        std::free(text);
        return Value(result);
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        // The pointer looks into the node itself, so the bytes are copied here while the tree is
        // still alive.
        const auto* data = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
        return Value(Bytes(data, data + length));
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0, micro = 0;
        plist_get_date_val(node, &seconds, &micro);
        // Whole seconds and microseconds are joined into one interval: 12 and 500000 give 12.5.
        return Value(Date::fromReference(seconds + micro / 1e6));
    }
    case PLIST_ARRAY: {
        // The iterator, not plist_array_get_item, which walks from the start.
        Array elements;
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, it, &item);
            if (!item) break;
            elements.push_back(fromLibplist(item));
        }
        // The iterator belongs to the caller and is freed once the walk is over.
        std::free(it);
        return Value(elements);
    }
    case PLIST_DICT: {
        Dictionary entries;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!item) break;
            entries.set(key, fromLibplist(item));
            // Each key handed out by the iterator is freed after it has been used.
            std::free(key);
        }
        std::free(it);
        return Value(entries);
    }
    default: ADD_FAILURE() << "unexpected libplist node type"; return Value();
    }
}

// Dates must be whole microseconds after the reference date: that is all
// libplist's date API can carry.
plist_t toLibplist(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::boolean: return plist_new_bool(*value.asBool());
    // A negative integer goes in as its two's-complement bit pattern, which fromLibplist casts
    // back.
    case Value::Kind::integer: return plist_new_uint(static_cast<std::uint64_t>(*value.asInteger()));
    case Value::Kind::real: return plist_new_real(*value.asReal());
    case Value::Kind::text: return plist_new_string(value.asText()->c_str());
    case Value::Kind::bytes: {
        const Bytes& bytes = *value.asBytes();
        return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    case Value::Kind::date: {
        const double seconds = value.asDate()->timeIntervalSinceReferenceDate;
        // Flooring keeps the microsecond part between 0 and 1e6 even before the reference date:
        // -1.25 gives -2 seconds and 750000 microseconds.
        const double whole = std::floor(seconds);
        return plist_new_date(static_cast<std::int32_t>(whole), static_cast<std::int32_t>((seconds - whole) * 1e6));
    }
    case Value::Kind::array: {
        plist_t array = plist_new_array();
        // Each appended child belongs to the array from then on, so freeing the root frees it too.
        for (const Value& element : *value.asArray()) plist_array_append_item(array, toLibplist(element));
        return array;
    }
    case Value::Kind::dictionary: {
        plist_t dictionary = plist_new_dict();
        for (const auto& [key, element] : *value.asDictionary()) {
            plist_dict_set_item(dictionary, key.c_str(), toLibplist(element));
        }
        return dictionary;
    }
    case Value::Kind::null: break;
    }
    // Only null reaches here; the failure is recorded and a false node is returned so the rest of
    // the tree can still be built.
    ADD_FAILURE() << "libplist has no null";
    return plist_new_bool(0);
}

// Parses a binary document with libplist, where a null root means libplist refused it; owner frees
// the tree only after fromLibplist has copied it out for the return.
Value readWithLibplist(const Bytes& document) {
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(document.data()), static_cast<std::uint32_t>(document.size()), &root);
    if (!root) {
        ADD_FAILURE() << "libplist refused the document";
        return Value();
    }
    const PlistNode owner(root);
    return fromLibplist(root);
}

// Builds a libplist tree from the Value, has libplist serialise it, and copies the buffer into
// Bytes before handing it back to plist_to_bin_free.
Bytes writeWithLibplist(const Value& tree) {
    const PlistNode root(toLibplist(tree));
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &out, &length);
    Bytes document(out, out + length);
    plist_to_bin_free(out);
    return document;
}

// A tree big enough to need wide fields: more than 65535 objects, so references need more than two
// bytes, and integers from 0 to 299000 that take one, two and four bytes.
Value largeTree() {
    Array texts;
    for (int i = 0; i < 70000; ++i) texts.push_back(Value("path/" + std::to_string(i)));
    Array numbers;
    for (int i = 0; i < 300; ++i) numbers.push_back(Value(i * 1000));
    return Value(Array{Value(texts), Value(numbers), Value(Bytes(70000, 0xAB)), Value("last")});
}

// Both directions are checked against the sample trees, the large tree, a negative integer that
// has to cross libplist's unsigned integer API, and an empty array.
std::vector<Value> oracleTrees() {
    return {pellmark::testing::portableTree(), pellmark::testing::activityBatch(100), largeTree(), Value(-3),
            Value(Array{})};
}

} // namespace

// What our writer makes must parse in libplist to an equal tree.
TEST(BinaryPlistOracleTests, LibplistReadsWhatWeWrite) {
    for (const Value& tree : oracleTrees()) EXPECT_EQ(readWithLibplist(bplist::write(tree)), tree);
}

// What libplist writes must be read by our reader as the same tree.
TEST(BinaryPlistOracleTests, WeReadWhatLibplistWrites) {
    for (const Value& tree : oracleTrees()) EXPECT_EQ(bplist::read(writeWithLibplist(tree)), tree);
}
