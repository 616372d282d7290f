/*
 * Writes the value tree as JSON by recursing through one Writer that appends to a single string,
 * with depth used only for pretty-printed indentation. Text and Base64 bytes share one string
 * writer that repairs the UTF-8 and escapes it. Dates become a string or a real as the options
 * choose. Dictionary entries are gathered as pointers, so sorting them copies no key or value.
 */
#include "foundation/coding/JsonCoding.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "foundation/text/Utf8.hpp"

namespace pellmark::json {

namespace {

// Whole seconds, rounded down, so that a time before 1970 with a fraction
// still names the second it lies in.
std::string internetDateTime(Date date) {
    const double seconds = std::floor(date.timeIntervalSince1970());
    // Years 0001 to 9999, the range of four year digits.
    constexpr double earliest = -62135596800.0;
    constexpr double latest = 253402300799.0;
    // The isfinite test catches NaN, which would pass the range test alone because every
    // comparison with NaN is false.
    if (!std::isfinite(seconds) || seconds < earliest || seconds > latest) {
        throw std::invalid_argument("date outside the years an internet date-time can hold");
    }
    // Inside the range the value is whole, so the cast loses nothing; gmtime_r then splits it into
    // UTC fields.
    const auto time = static_cast<std::time_t>(seconds);
    std::tm fields{};
    gmtime_r(&time, &fields);
    char buffer[64]; // room for any int the compiler cannot rule out
    // tm_year counts from 1900 and tm_mon from 0; for 2024-05-01, tm_year is 124 and tm_mon is 4.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", fields.tm_year + 1900, fields.tm_mon + 1,
                  fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return buffer;
}

class Writer {
public:
    explicit Writer(const WriteOptions& options) : options_(options) {}

    std::string take() { return std::move(out_); }

    void write(const Value& value, int depth) {
        switch (value.kind()) {
        case Value::Kind::null: out_ += "null"; break;
        case Value::Kind::boolean: out_ += *value.asBool() ? "true" : "false"; break;
        case Value::Kind::integer: out_ += std::to_string(*value.asInteger()); break;
        case Value::Kind::real: writeReal(*value.asReal()); break;
        case Value::Kind::text: writeString(*value.asText()); break;
        case Value::Kind::bytes: writeString(base64::encode(*value.asBytes())); break;
        case Value::Kind::date: writeDate(*value.asDate()); break;
        case Value::Kind::array: writeArray(*value.asArray(), depth); break;
        case Value::Kind::dictionary: writeDictionary(*value.asDictionary(), depth); break;
        }
    }

private:
    void writeReal(double v) {
        if (!std::isfinite(v)) throw std::invalid_argument("JSON cannot hold a non-finite number");
        char buffer[64];
        // Without a format, to_chars gives the shortest text that reads back as the same double.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
        // For example, 1.0 is spelled "1" and gets ".0" appended, while 1e+20 already has an "e"
        // and is left as it is.
        out_ += text;
        // Keep reals recognisable as reals, so a tree survives a round trip.
        if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
    }

    void writeDate(Date date) {
        if (options_.dateForm == WriteOptions::DateForm::iso8601) {
            writeString(internetDateTime(date));
        } else {
            // Non-finite seconds reach writeReal and throw there.
            writeReal(date.timeIntervalSinceReferenceDate);
        }
    }

    void writeString(std::string_view raw) {
        // Ill-formed bytes become U+FFFD before escaping, and escaping works byte by byte: UTF-8
        // lead and continuation bytes are all 0x80 or above, so they pass through unchanged.
        const std::string text = sanitizeUtf8(raw);
        out_ += '"';
        for (const char c : text) {
            switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            case '/':
                out_ += options_.escapeSlashes ? "\\/" : "/";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static constexpr char digits[] = "0123456789abcdef";
                    out_ += "\\u00";
                    out_ += digits[(c >> 4) & 0xF];
                    out_ += digits[c & 0xF];
                } else {
                    out_ += c;
                }
            }
        }
        out_ += '"';
    }

    void newline(int depth) {
        if (!options_.prettyPrinted) return;
        out_ += '\n';
        // Two spaces per level, so an element at depth 2 starts on a line with four spaces.
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void writeArray(const Array& array, int depth) {
        out_ += '[';
        bool first = true;
        for (const auto& element : array) {
            if (!first) out_ += ',';
            first = false;
            newline(depth + 1);
            write(element, depth + 1);
        }
        // An empty array stays "[]" on one line, even when pretty-printed.
        if (!array.empty()) newline(depth);
        out_ += ']';
    }

    void writeDictionary(const Dictionary& dictionary, int depth) {
        std::vector<const Dictionary::Entry*> entries;
        entries.reserve(dictionary.size());
        for (const auto& entry : dictionary) entries.push_back(&entry);
        if (options_.sortedKeys) {
            // Only the pointers are sorted; the dictionary itself keeps its insertion order.
            std::sort(entries.begin(), entries.end(),
                      [](const auto* a, const auto* b) { return a->first < b->first; });
        }
        out_ += '{';
        bool first = true;
        for (const auto* entry : entries) {
            if (!first) out_ += ',';
            first = false;
            newline(depth + 1);
            writeString(entry->first);
            out_ += options_.prettyPrinted ? " : " : ":";
            write(entry->second, depth + 1);
        }
        if (!entries.empty()) newline(depth);
        out_ += '}';
    }

    // The options passed to write() outlive this reference, because the Writer lives only within
    // that call.
    const WriteOptions& options_;
    std::string out_;
};

} // namespace

std::string write(const Value& value, const WriteOptions& options) {
    Writer writer(options);
    writer.write(value, 0);
    return writer.take();
}

} // namespace pellmark::json
