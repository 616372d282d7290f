/*
 * Turns property-list bytes into a bundle's text entries with libplist. The bytes are parsed into
 * a node tree whose root must be a dictionary, then its string entries are copied out and other
 * types skipped. Owners hold the tree, the iterator and each key, so every return frees them.
 */
#include "platform/bundle/InfoPlist.hpp"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace pellmark {

namespace {

struct PlistFree {
    void operator()(plist_t node) const noexcept { plist_free(node); }
};
using PlistPointer = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

struct Free {
    void operator()(void* memory) const noexcept { std::free(memory); }
};

} // namespace

std::variant<Bundle::InfoStrings, InfoPlistError> parseInfoPlist(std::string_view bytes) {
    // The length is passed below as 32 bits, so larger input is refused rather than cut short.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return InfoPlistError{"too large to be a property list"};
    }
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
    const PlistPointer root(parsed);
    if (!root) {
        return InfoPlistError{"not a property list"};
    }
    if (plist_get_node_type(root.get()) != PLIST_DICT) {
        return InfoPlistError{"not a dictionary property list"};
    }

    Bundle::InfoStrings strings;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root.get(), &iterator);
    const std::unique_ptr<void, Free> ownedIterator(iterator);
    while (true) {
        char* rawKey = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), iterator, &rawKey, &value);
        const std::unique_ptr<char, Free> key(rawKey);
        // The iterator gives a null key or value once the dictionary is exhausted.
        if (!key || !value) {
            break;
        }
        if (plist_get_node_type(value) == PLIST_STRING) {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(value, &length);
            // The stored length bounds the copy, so an empty text is kept as an empty entry.
            strings.insert_or_assign(key.get(), std::string(text, static_cast<std::size_t>(length)));
        }
    }
    return strings;
}

} // namespace pellmark
