#include "foundation/coding/BinaryPlist.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/text/Utf8.hpp"

// Layout of a document: the magic "bplist00", the objects, a table with the
// offset of every object, and a 32-byte trailer (widths of offsets and of
// object references, object count, top object, offset of the table). Every
// object starts with a marker byte: the high four bits name the type, the low
// four bits hold a size or a count, 0xF meaning "an integer object follows".

namespace pellmark::bplist {

namespace {

constexpr std::string_view magic = "bplist00";
constexpr std::size_t trailerSize = 32;
constexpr std::uint8_t countFollows = 0x0F;

enum Marker : std::uint8_t {
    null = 0x00,
    falseValue = 0x08,
    trueValue = 0x09,
    integer = 0x10,
    real = 0x20,
    date = 0x33,
    data = 0x40,
    ascii = 0x50,
    utf16 = 0x60,
    array = 0xA0,
    dictionary = 0xD0,
};

// Deeper documents are refused rather than risking the stack (as for JSON).
constexpr int maximumDepth = 512;

// Smallest of the widths 1, 2, 4 and 8 bytes that holds the number; other
// widths are legal but not every reader takes them.
unsigned widthFor(std::uint64_t v) {
    if (v <= 0xFF) return 1;
    if (v <= 0xFFFF) return 2;
    if (v <= 0xFFFFFFFF) return 4;
    return 8;
}

void appendBigEndian(Bytes& out, std::uint64_t v, unsigned width) {
    std::uint8_t buffer[8];
    for (unsigned i = 0; i < width; ++i) buffer[i] = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
    out.insert(out.end(), buffer, buffer + width);
}

bool isAscii(std::string_view text) {
    // Eight bytes at a time: every text of a document passes here.
    std::uint64_t highBits = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, 8);
        highBits |= word;
    }
    for (; at < text.size(); ++at) highBits |= static_cast<std::uint8_t>(text[at]);
    return (highBits & 0x8080808080808080u) == 0;
}

void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// ---------------------------------------------------------------------------

struct WriterObject {
    const Value* value = nullptr;      // every object but a text
    const std::string* text = nullptr; // texts, dictionary keys included
    std::size_t firstRef = 0;          // containers: their references in refs
    std::size_t refCount = 0;
    std::uint64_t offset = 0;
};

// The writer's working memory, kept per thread from one document to the
// next: giving it back and taking it again for every activity batch cost
// more than encoding the batch. What a very large document made it grow to
// is released afterwards.
struct WriterScratch {
    static constexpr std::size_t keptObjects = 1 << 16;

    std::vector<WriterObject> objects;
    std::vector<std::uint64_t> refs;
    std::vector<std::uint64_t> pending;
    std::unordered_map<std::string_view, std::uint64_t> keyIndex;
    std::u16string units;

    void clear() {
        if (objects.capacity() > keptObjects || refs.capacity() > 2 * keptObjects) {
            *this = WriterScratch();
            return;
        }
        objects.clear();
        refs.clear();
        pending.clear();
        keyIndex.clear();
    }
};

// Two passes: the first numbers every object (so the width of a reference is
// known), the second writes them in that order.
class Writer {
public:
    explicit Writer(WriterScratch& scratch)
        : objects_(scratch.objects),
          refs_(scratch.refs),
          pending_(scratch.pending),
          keyIndex_(scratch.keyIndex),
          units_(scratch.units) {}

    Bytes write(const Value& root) {
        flatten(root);
        refWidth_ = widthFor(objects_.size());
        // One allocation for the whole document in the common case: markers
        // and counts, payloads (texts assumed ASCII), references, offsets, trailer.
        out_.reserve(magic.size() + objects_.size() * (10 + 8) + payloadBytes_ + refs_.size() * refWidth_ + trailerSize);
        out_.insert(out_.end(), magic.begin(), magic.end());
        for (WriterObject& object : objects_) {
            object.offset = out_.size();
            emit(object);
        }
        const std::uint64_t tableOffset = out_.size();
        const unsigned offsetWidth = widthFor(objects_.back().offset);
        for (const WriterObject& object : objects_) appendBigEndian(out_, object.offset, offsetWidth);
        out_.insert(out_.end(), 6, 0);
        out_.push_back(static_cast<std::uint8_t>(offsetWidth));
        out_.push_back(static_cast<std::uint8_t>(refWidth_));
        appendBigEndian(out_, objects_.size(), 8);
        appendBigEndian(out_, 0, 8); // the root is numbered first
        appendBigEndian(out_, tableOffset, 8);
        return std::move(out_);
    }

private:
    std::uint64_t flatten(const Value& value) {
        if (const std::string* text = value.asText()) return flattenText(*text);
        const std::size_t index = objects_.size();
        objects_.push_back(WriterObject{&value});
        if (const Bytes* bytes = value.asBytes()) payloadBytes_ += bytes->size();
        const std::size_t base = pending_.size();
        if (const Array* elements = value.asArray()) {
            for (const Value& element : *elements) pending_.push_back(flatten(element));
            collectRefs(index, base, false);
        } else if (const Dictionary* entries = value.asDictionary()) {
            for (const auto& [key, element] : *entries) {
                pending_.push_back(flattenKey(key));
                pending_.push_back(flatten(element));
            }
            collectRefs(index, base, true);
        }
        return index;
    }

    std::uint64_t flattenText(const std::string& text) {
        objects_.push_back(WriterObject{nullptr, &text});
        payloadBytes_ += text.size();
        return objects_.size() - 1;
    }

    // Equal keys become one object: records repeat the same few keys in
    // every element of an array. Values are not looked up: most are unique
    // (identifiers, paths), and a table of them costs more time than the
    // bytes it saves.
    std::uint64_t flattenKey(const std::string& key) {
        const auto found = keyIndex_.find(key);
        if (found != keyIndex_.end()) return found->second;
        const std::uint64_t index = flattenText(key);
        keyIndex_.emplace(key, index);
        return index;
    }

    // Moves the references pending from `base` on (a nested container has
    // already taken its own) into refs_ as those of object `index`. A
    // dictionary's come as key, value pairs and are written as all keys,
    // then all values.
    void collectRefs(std::size_t index, std::size_t base, bool pairs) {
        WriterObject& object = objects_[index];
        object.firstRef = refs_.size();
        const std::size_t stride = pairs ? 2 : 1;
        for (std::size_t i = base; i < pending_.size(); i += stride) refs_.push_back(pending_[i]);
        if (pairs) {
            for (std::size_t i = base + 1; i < pending_.size(); i += stride) refs_.push_back(pending_[i]);
        }
        object.refCount = refs_.size() - object.firstRef;
        pending_.resize(base);
    }

    void emit(const WriterObject& object) {
        if (object.text) return emitText(*object.text);
        const Value& value = *object.value;
        switch (value.kind()) {
        case Value::Kind::null: out_.push_back(Marker::null); break;
        case Value::Kind::boolean: out_.push_back(*value.asBool() ? Marker::trueValue : Marker::falseValue); break;
        case Value::Kind::integer: emitInteger(*value.asInteger()); break;
        case Value::Kind::real:
            out_.push_back(Marker::real | 3);
            appendBigEndian(out_, std::bit_cast<std::uint64_t>(*value.asReal()), 8);
            break;
        case Value::Kind::date:
            // The double's own bits: a date survives to the last bit, negative ones too.
            out_.push_back(Marker::date);
            appendBigEndian(out_, std::bit_cast<std::uint64_t>(value.asDate()->timeIntervalSinceReferenceDate), 8);
            break;
        case Value::Kind::bytes: {
            const Bytes& bytes = *value.asBytes();
            emitHeader(Marker::data, bytes.size());
            out_.insert(out_.end(), bytes.begin(), bytes.end());
            break;
        }
        case Value::Kind::array:
            emitHeader(Marker::array, object.refCount);
            emitRefs(object);
            break;
        case Value::Kind::dictionary:
            emitHeader(Marker::dictionary, object.refCount / 2);
            emitRefs(object);
            break;
        case Value::Kind::text: break; // held in object.text
        }
    }

    // Non-negative integers take the smallest width. 1, 2 and 4 bytes read
    // as unsigned, so negative ones need all 8, which their two's complement
    // (at least 2^63 as unsigned) gets from widthFor.
    void emitInteger(std::int64_t v) {
        const unsigned width = widthFor(static_cast<std::uint64_t>(v));
        out_.push_back(static_cast<std::uint8_t>(Marker::integer | std::countr_zero(width)));
        appendBigEndian(out_, static_cast<std::uint64_t>(v), width);
    }

    void emitHeader(Marker marker, std::size_t count) {
        if (count < countFollows) {
            out_.push_back(static_cast<std::uint8_t>(marker | count));
            return;
        }
        out_.push_back(static_cast<std::uint8_t>(marker | countFollows));
        emitInteger(static_cast<std::int64_t>(count));
    }

    void emitRefs(const WriterObject& object) {
        for (std::size_t i = 0; i < object.refCount; ++i) appendBigEndian(out_, refs_[object.firstRef + i], refWidth_);
    }

    void emitText(const std::string& text) {
        if (isAscii(text)) {
            emitHeader(Marker::ascii, text.size());
            out_.insert(out_.end(), text.begin(), text.end());
            return;
        }
        units_.clear();
        appendUtf16KeepingInvalidBytes(units_, text);
        emitHeader(Marker::utf16, units_.size());
        for (const char16_t unit : units_) appendBigEndian(out_, unit, 2);
    }

    std::vector<WriterObject>& objects_;
    std::vector<std::uint64_t>& refs_;
    std::vector<std::uint64_t>& pending_;
    std::unordered_map<std::string_view, std::uint64_t>& keyIndex_;
    std::u16string& units_;
    std::size_t payloadBytes_ = 0;
    unsigned refWidth_ = 1;
    Bytes out_;
};

// ---------------------------------------------------------------------------

// Reads from the top object down. Nothing in the document is trusted: every
// offset, reference and count is checked against the bytes there are before
// it is used. Objects may be shared; the tree built from them may not grow
// past a budget, so a small document cannot expand into a huge one.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    Value read() { return object(start(), 0); }

    // The elements of the top array, each handed over as soon as it is
    // read and dropped afterwards; false, with nothing handed over, when
    // the top object is no array. Checked exactly as read() checks them.
    bool readElements(const ElementHandler& handle) {
        const std::uint64_t top = start();
        spendValue();
        std::size_t position = locate(top);
        const std::uint8_t marker = bytes_[position++];
        if ((marker & 0xF0) != Marker::array) return false;
        const Members members = open(top, position, marker, 0);
        for (std::uint64_t i = 0; i < members.length; ++i) {
            const Value element = object(members.ref(i), 1);
            handle(element, static_cast<std::size_t>(i), static_cast<std::size_t>(members.length));
        }
        onPath_[top] = false;
        return true;
    }

private:
    // The references of a container's members, found and checked.
    struct Members {
        const Reader* reader;
        std::size_t refs;
        std::uint64_t length;
        bool isDictionary;

        std::uint64_t ref(std::uint64_t i) const {
            return reader->number(static_cast<std::size_t>(refs + i * reader->refWidth_), reader->refWidth_);
        }
    };

    // Reads the trailer; the reference of the top object.
    std::uint64_t start() {
        if (bytes_.size() < magic.size() + 1 + trailerSize ||
            !std::equal(magic.begin(), magic.end(), bytes_.begin())) {
            fail("It does not start with the binary property-list header.");
        }
        const std::size_t trailer = bytes_.size() - trailerSize;
        offsetWidth_ = bytes_[trailer + 6];
        refWidth_ = bytes_[trailer + 7];
        objectCount_ = number(trailer + 8, 8);
        const std::uint64_t top = number(trailer + 16, 8);
        tableOffset_ = number(trailer + 24, 8);
        if (offsetWidth_ < 1 || offsetWidth_ > 8 || refWidth_ < 1 || refWidth_ > 8) {
            fail("Its trailer gives an unsupported offset or reference size.");
        }
        if (tableOffset_ <= magic.size() || tableOffset_ > trailer ||
            objectCount_ > (trailer - tableOffset_) / offsetWidth_) {
            fail("Its offset table lies outside the data.");
        }
        if (objectCount_ == 0 || top >= objectCount_) fail("Its top object does not exist.");
        onPath_.assign(objectCount_, false);
        // Budgets against documents that share objects to expand. Without
        // shared containers every value but the top comes from a reference
        // of at least one byte, so one value per byte is never too few.
        // Texts and data referenced many times may copy out 64 MiB plus 16
        // times the document's size between them.
        valuesLeft_ = bytes_.size() + 1;
        payloadLeft_ = (std::uint64_t{64} << 20) + 16 * std::uint64_t{bytes_.size()};
        return top;
    }

    [[noreturn]] static void fail(const std::string& reason) {
        throw DecodingError::dataCorrupted({}, "The given data was not a valid property list. " + reason);
    }

    // Big-endian unsigned number; callers have checked the bounds. The
    // usual widths of references and offsets are read without a loop: a
    // large document reads a few of them per object.
    std::uint64_t number(std::size_t position, unsigned width) const {
        const auto at = [&](unsigned i) { return std::uint64_t{bytes_[position + i]}; };
        switch (width) {
        case 1: return at(0);
        case 2: return at(0) << 8 | at(1);
        case 3: return at(0) << 16 | at(1) << 8 | at(2);
        case 4: return at(0) << 24 | at(1) << 16 | at(2) << 8 | at(3);
        default: break;
        }
        std::uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) v = (v << 8) | at(i);
        return v;
    }

    // The next `length` bytes of an object, which must end before the offset table.
    std::size_t take(std::size_t& position, std::uint64_t length) const {
        if (position > tableOffset_ || length > tableOffset_ - position) fail("An object runs past the end of the data.");
        const std::size_t start = position;
        position += static_cast<std::size_t>(length);
        return start;
    }

    // Where object `ref` starts.
    std::size_t locate(std::uint64_t ref) const {
        if (ref >= objectCount_) fail("An object reference is out of range.");
        const std::uint64_t offset = number(static_cast<std::size_t>(tableOffset_ + ref * offsetWidth_), offsetWidth_);
        if (offset < magic.size() || offset >= tableOffset_) fail("An object offset is out of range.");
        return static_cast<std::size_t>(offset);
    }

    void spendValue() {
        if (valuesLeft_ == 0) fail("It expands far beyond its own size.");
        --valuesLeft_;
    }

    void spendPayload(std::uint64_t length) {
        if (length > payloadLeft_) fail("It expands far beyond its own size.");
        payloadLeft_ -= length;
    }

    // The element count of a marker: its low four bits, or an integer object after it.
    std::uint64_t count(std::size_t& position, std::uint8_t marker) const {
        if ((marker & 0x0F) != countFollows) return marker & 0x0F;
        const std::uint8_t countMarker = bytes_[take(position, 1)];
        if ((countMarker & 0xF0) != Marker::integer || (countMarker & 0x0F) > 3) fail("An object has a malformed count.");
        const unsigned width = 1u << (countMarker & 0x0F);
        return number(take(position, width), width);
    }

    std::int64_t integer(std::size_t position, std::uint8_t marker) const {
        const unsigned sizeCode = marker & 0x0F;
        if (sizeCode <= 3) {
            // 1, 2 and 4 bytes are unsigned; 8 bytes are two's complement.
            const unsigned width = 1u << sizeCode;
            return static_cast<std::int64_t>(number(take(position, width), width));
        }
        if (sizeCode == 4) {
            // 16 bytes, signed: accepted when the value fits 64 bits.
            const std::size_t start = take(position, 16);
            const std::uint64_t high = number(start, 8);
            const std::uint64_t low = number(start + 8, 8);
            const bool negative = low >> 63;
            if (high == (negative ? ~std::uint64_t{0} : 0)) return static_cast<std::int64_t>(low);
            fail("An integer does not fit in 64 bits.");
        }
        fail("An integer has an unsupported size.");
    }

    double realNumber(std::size_t position, std::uint8_t marker) const {
        if (marker == (Marker::real | 2)) return std::bit_cast<float>(static_cast<std::uint32_t>(number(take(position, 4), 4)));
        if (marker == (Marker::real | 3)) return std::bit_cast<double>(number(take(position, 8), 8));
        fail("A real number has an unsupported size.");
    }

    std::string text(std::size_t position, std::uint8_t marker) {
        const std::uint64_t length = count(position, marker);
        if ((marker & 0xF0) == Marker::ascii) {
            const std::size_t start = take(position, length);
            spendPayload(length);
            const auto* first = reinterpret_cast<const char*>(bytes_.data() + start);
            const std::string_view result(first, static_cast<std::size_t>(length));
            if (!isAscii(result)) fail("An ASCII string holds a byte outside ASCII.");
            return std::string(result);
        }
        if (length > std::numeric_limits<std::uint64_t>::max() / 2) fail("An object runs past the end of the data.");
        const std::size_t start = take(position, 2 * length);
        spendPayload(2 * length);
        std::string result;
        result.reserve(static_cast<std::size_t>(length));
        for (std::size_t i = 0; i < length; ++i) {
            char32_t code = static_cast<char32_t>(number(start + 2 * i, 2));
            if (const std::optional<char> byte = escapedByte(static_cast<char16_t>(code))) {
                result += *byte;
                continue;
            }
            if (code >= 0xDC00 && code <= 0xDFFF) fail("A string holds invalid UTF-16.");
            if (code >= 0xD800 && code <= 0xDBFF) {
                const char32_t low = ++i < length ? static_cast<char32_t>(number(start + 2 * i, 2)) : 0;
                if (low < 0xDC00 || low > 0xDFFF) fail("A string holds invalid UTF-16.");
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(result, code);
        }
        return result;
    }

    Value object(std::uint64_t ref, int depth) {
        spendValue();
        std::size_t position = locate(ref);
        const std::uint8_t marker = bytes_[position++];
        switch (marker >> 4) {
        case 0x0:
            if (marker == Marker::null) return Value();
            if (marker == Marker::falseValue) return Value(false);
            if (marker == Marker::trueValue) return Value(true);
            break;
        case 0x1: return Value(integer(position, marker));
        case 0x2: return Value(realNumber(position, marker));
        case 0x3:
            if (marker != Marker::date) fail("A date has an unsupported size.");
            return Value(Date::fromReference(std::bit_cast<double>(number(take(position, 8), 8))));
        case 0x4: {
            const std::uint64_t length = count(position, marker);
            const std::size_t start = take(position, length);
            spendPayload(length);
            return Value(Bytes(bytes_.begin() + start, bytes_.begin() + start + length));
        }
        case 0x5:
        case 0x6: return Value(text(position, marker));
        case 0x8: fail("It holds a UID object, which only keyed archives use.");
        case 0xA:
        case 0xD: return container(ref, position, marker, depth);
        default: break;
        }
        fail("It holds an object of unknown type.");
    }

    // Enters a container: until onPath_[ref] is cleared again, a member
    // that leads back to it is refused.
    Members open(std::uint64_t ref, std::size_t position, std::uint8_t marker, int depth) {
        if (depth >= maximumDepth) fail("It is nested too deeply.");
        if (onPath_[ref]) fail("An object contains itself.");
        const bool isDictionary = (marker & 0xF0) == Marker::dictionary;
        const std::uint64_t length = count(position, marker);
        const unsigned refsPerElement = isDictionary ? 2 : 1;
        // Checked before anything is reserved: a count must be backed by bytes.
        if (length > (tableOffset_ - std::min<std::uint64_t>(position, tableOffset_)) / (refsPerElement * refWidth_)) {
            fail("An object runs past the end of the data.");
        }
        if (length > valuesLeft_) fail("It expands far beyond its own size.");
        const std::size_t refs = take(position, length * refsPerElement * refWidth_);
        onPath_[ref] = true;
        return Members{this, refs, length, isDictionary};
    }

    Value container(std::uint64_t ref, std::size_t position, std::uint8_t marker, int depth) {
        const Members members = open(ref, position, marker, depth);
        const std::uint64_t length = members.length;
        Value result;
        if (members.isDictionary) {
            std::vector<Dictionary::Entry> entries;
            entries.reserve(static_cast<std::size_t>(length));
            for (std::uint64_t i = 0; i < length; ++i) {
                std::string key = dictionaryKey(members.ref(i));
                entries.emplace_back(std::move(key), object(members.ref(length + i), depth + 1));
            }
            result = Value(Dictionary::fromEntries(std::move(entries)));
        } else {
            Array elements;
            elements.reserve(static_cast<std::size_t>(length));
            for (std::uint64_t i = 0; i < length; ++i) elements.push_back(object(members.ref(i), depth + 1));
            result = Value(std::move(elements));
        }
        onPath_[ref] = false;
        return result;
    }

    // A key read before is taken from keysRead_ rather than read again:
    // the writer stores each key once, and every record of an array refers
    // to the same few. It costs the budgets what reading it again would.
    std::string dictionaryKey(std::uint64_t ref) {
        spendValue();
        if (ref < keySlots_.size() && keySlots_[ref] != 0) {
            const KeyRead& known = keysRead_[keySlots_[ref] - 1];
            spendPayload(known.payload);
            return known.text;
        }
        std::size_t position = locate(ref);
        const std::uint8_t marker = bytes_[position++];
        if ((marker & 0xF0) != Marker::ascii && (marker & 0xF0) != Marker::utf16) fail("A dictionary key is not a string.");
        const std::uint64_t payloadBefore = payloadLeft_;
        std::string key = text(position, marker);
        if (keySlots_.empty()) keySlots_.assign(static_cast<std::size_t>(objectCount_), 0);
        keysRead_.push_back(KeyRead{key, payloadBefore - payloadLeft_});
        keySlots_[ref] = static_cast<std::uint32_t>(keysRead_.size());
        return key;
    }

    struct KeyRead {
        std::string text;
        std::uint64_t payload;
    };

    std::span<const std::uint8_t> bytes_;
    unsigned offsetWidth_ = 1;
    unsigned refWidth_ = 1;
    std::uint64_t objectCount_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::vector<bool> onPath_;
    std::uint64_t valuesLeft_ = 0;
    std::uint64_t payloadLeft_ = 0;
    // By object reference: 0 for a key not read yet, else its place in
    // keysRead_ plus one.
    std::vector<std::uint32_t> keySlots_;
    std::vector<KeyRead> keysRead_;
};

} // namespace

Bytes write(const Value& value) {
    thread_local WriterScratch scratch;
    scratch.clear();
    Bytes document = Writer(scratch).write(value);
    scratch.clear();
    return document;
}

Value read(std::span<const std::uint8_t> bytes) {
    return Reader(bytes).read();
}

bool readElements(std::span<const std::uint8_t> bytes, const ElementHandler& handle) {
    return Reader(bytes).readElements(handle);
}

} // namespace pellmark::bplist
