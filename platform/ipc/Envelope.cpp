/*
 * Converts between IpcArguments and the envelope dictionary. Encoding writes the header fields
 * that the kind calls for, then one slot per argument. Text, integers, booleans and dictionaries
 * go into the slot inline, while data and endpoints are diverted to side lists and replaced by
 * their index. Decoding takes two steps: decodeEnvelopeHeader checks kind, id, selector,
 * descriptor count and error, and points at the argument array; decodeArguments then reads each
 * slot against its description, claiming each attachment and descriptor at most once. Every
 * violation throws IpcProtocolError through fail.
 */
#include "platform/ipc/Envelope.hpp"

namespace pellmark {
namespace {

// One table serves both directions: kindName for encoding and the name match in
// decodeEnvelopeHeader.
constexpr std::pair<EnvelopeKind, std::string_view> kindNames[] = {
    {EnvelopeKind::accept, "accept"},
    {EnvelopeKind::call, "call"},
    {EnvelopeKind::oneWay, "oneway"},
    {EnvelopeKind::reply, "reply"},
};

std::string_view kindName(EnvelopeKind kind) {
    for (const auto& [candidate, name] : kindNames) {
        if (candidate == kind) return name;
    }
    // Reached only for a value outside the listed enumerators.
    return "call";
}

// oneWay gets a selector but no id, and accept gets neither, so an accept envelope is just
// {"kind": "accept"}.
Dictionary header(EnvelopeKind kind, std::uint64_t requestId, const std::string& selector) {
    Dictionary envelope;
    envelope.set("kind", kindName(kind));
    if (kind == EnvelopeKind::call || kind == EnvelopeKind::reply) {
        // The value tree holds signed integers; on decoding, only 1 through INT64_MAX is accepted
        // as an id.
        envelope.set("id", static_cast<std::int64_t>(requestId));
    }
    if (kind != EnvelopeKind::accept) envelope.set("selector", selector);
    return envelope;
}

// The checks run text, data, integer, boolean, dictionary, and anything left over is treated as an
// endpoint; the caller has already skipped absent arguments.
Value encodeValue(IpcArgument& argument, std::vector<IpcEndpoint>& endpoints, std::vector<Bytes>& attachments) {
    if (auto* text = argument.asText()) return std::move(*text);
    if (auto* data = argument.asData()) {
        attachments.push_back(std::move(*data));
        // The index is the attachment's position in the list after appending, e.g. with two
        // attachments already present the next data argument encodes as 2.
        return static_cast<std::int64_t>(attachments.size() - 1);
    }
    if (const auto integer = argument.asInteger()) return *integer;
    if (const auto boolean = argument.asBoolean()) return *boolean;
    if (auto* dictionary = argument.asDictionary()) return std::move(*dictionary);
    const auto* endpoint = argument.asEndpoint();
    endpoints.push_back(*endpoint);
    return static_cast<std::int64_t>(endpoints.size() - 1);
}

// Being noreturn lets each caller continue past fail without a dummy return value.
[[noreturn]] void fail(const std::string& text) { throw IpcProtocolError(text); }

// The returned reference points into value and lives only as long as it.
const std::int64_t& requireInteger(const Value& value, const char* what) {
    const auto* integer = value.asInteger();
    if (integer == nullptr) fail(std::string("The ") + what + " is not an integer");
    return *integer;
}

// What the frame brought beside the envelope, for the arguments that name
// it. Each descriptor and each attachment goes to one argument at most.
struct FrameCargo {
    std::vector<FileDescriptor>& descriptors;
    std::vector<Bytes>& attachments;
    // One flag per attachment; descriptors need no flag, because a taken one is moved out and no
    // longer valid.
    std::vector<bool> attachmentTaken;
};

// The index an argument names among `count` entries of the frame.
std::size_t namedIndex(const std::int64_t& position, std::size_t count, std::size_t index, const char* what) {
    // The negative check comes before the unsigned cast, so -1 cannot wrap into a large
    // valid-looking index; with count 3, only positions 0 to 2 pass.
    if (position < 0 || static_cast<std::uint64_t>(position) >= count) {
        fail("Argument " + std::to_string(index) + " names no " + what + " of the frame");
    }
    return static_cast<std::size_t>(position);
}

IpcArgument decodeValue(Value& value, const ArgumentDescription& description, std::size_t index,
                        FrameCargo& cargo) {
    // Declared to return IpcArgument so each case can return mismatch() even though it always
    // throws.
    const auto mismatch = [&]() -> IpcArgument {
        fail("Argument " + std::to_string(index) + " is not a " + std::string(argumentKindName(description.kind)));
    };
    switch (description.kind) {
    case ArgumentKind::text:
        if (auto* text = value.asText()) return IpcArgument::text(std::move(*text));
        return mismatch();
    case ArgumentKind::data: {
        const auto* position = value.asInteger();
        if (position == nullptr) return mismatch();
        const std::size_t at = namedIndex(*position, cargo.attachments.size(), index, "attachment");
        // A second argument naming the same attachment is rejected instead of receiving moved-from
        // bytes.
        if (cargo.attachmentTaken[at]) fail("Argument " + std::to_string(index) + " names an attachment taken before");
        cargo.attachmentTaken[at] = true;
        return IpcArgument::data(std::move(cargo.attachments[at]));
    }
    case ArgumentKind::boolean:
        if (const auto* boolean = value.asBool()) return IpcArgument::boolean(*boolean);
        return mismatch();
    case ArgumentKind::dictionary:
        if (auto* dictionary = value.asDictionary()) return IpcArgument::dictionary(std::move(*dictionary));
        return mismatch();
    case ArgumentKind::int32:
    case ArgumentKind::uint32:
    // All three integer kinds travel as int64; fits decides whether the value belongs to the
    // described kind.
    case ArgumentKind::int64: {
        const auto* integer = value.asInteger();
        if (integer == nullptr) return mismatch();
        auto argument = IpcArgument::int64(*integer);
        if (!argument.fits(description)) fail("Argument " + std::to_string(index) + " is out of range");
        return argument;
    }
    case ArgumentKind::endpoint: {
        const auto* position = value.asInteger();
        if (position == nullptr) return mismatch();
        const std::size_t at = namedIndex(*position, cargo.descriptors.size(), index, "descriptor");
        if (!cargo.descriptors[at].valid()) fail("Argument " + std::to_string(index) + " names a descriptor taken before");
        // The descriptor leaves the cargo before the endpoint test, so one that fails the test
        // cannot be named again.
        FileDescriptor descriptor = std::move(cargo.descriptors[at]);
        if (!IpcEndpoint::isEndpointSocket(descriptor.get())) {
            fail("Argument " + std::to_string(index) + " is a descriptor but not an endpoint");
        }
        return IpcArgument::endpoint(IpcEndpoint(std::move(descriptor)));
    }
    }
    // Only a kind value outside the switch's cases reaches this line.
    return mismatch();
}

} // namespace

Value encodeEnvelope(EnvelopeKind kind, std::uint64_t requestId, const std::string& selector,
                     IpcArguments&& arguments, std::vector<IpcEndpoint>& endpoints, std::vector<Bytes>& attachments) {
    Dictionary envelope = header(kind, requestId, selector);
    // An accept carries no arguments; whatever was passed is discarded.
    if (kind == EnvelopeKind::accept) return envelope;
    // Marks where this envelope's endpoints begin, so "descriptors" counts only the ones this call
    // appended.
    const std::size_t firstEndpoint = endpoints.size();
    Array slots;
    slots.reserve(arguments.size());
    for (auto& argument : arguments) {
        Array slot;
        // An absent argument becomes an empty slot and a present one a single-element slot.
        if (!argument.isAbsent()) slot.push_back(encodeValue(argument, endpoints, attachments));
        slots.emplace_back(std::move(slot));
    }
    envelope.set("arguments", std::move(slots));
    // The key is left out when no endpoint was added; the decoder then keeps a count of zero.
    if (endpoints.size() > firstEndpoint) {
        envelope.set("descriptors", static_cast<std::int64_t>(endpoints.size() - firstEndpoint));
    }
    return envelope;
}

// A failure reply has no "arguments" key; the decoder returns as soon as it finds "error".
Value encodeFailureReply(std::uint64_t requestId, const std::string& selector, const std::string& error) {
    Dictionary envelope = header(EnvelopeKind::reply, requestId, selector);
    envelope.set("error", error);
    return envelope;
}

EnvelopeHeader decodeEnvelopeHeader(Value& envelope) {
    auto* dictionary = envelope.asDictionary();
    if (dictionary == nullptr) fail("The envelope is not a dictionary");
    EnvelopeHeader result;

    const auto* kindValue = dictionary->find("kind");
    const auto* kindText = kindValue != nullptr ? kindValue->asText() : nullptr;
    if (kindText == nullptr) fail("The envelope has no kind");
    bool known = false;
    for (const auto& [candidate, name] : kindNames) {
        if (name == *kindText) {
            result.kind = candidate;
            known = true;
        }
    }
    if (!known) fail("Unknown envelope kind");
    // An accept needs nothing beyond its kind, so no id, selector or argument list is checked.
    if (result.kind == EnvelopeKind::accept) return result;

    if (result.kind == EnvelopeKind::call || result.kind == EnvelopeKind::reply) {
        const auto* id = dictionary->find("id");
        if (id == nullptr) fail("The envelope has no request id");
        const std::int64_t value = requireInteger(*id, "request id");
        // Zero and negative ids are rejected.
        if (value <= 0) fail("The request id is not positive");
        result.requestId = static_cast<std::uint64_t>(value);
    }
    const auto* selector = dictionary->find("selector");
    const auto* selectorText = selector != nullptr ? selector->asText() : nullptr;
    if (selectorText == nullptr) fail("The envelope has no selector");
    result.selector = *selectorText;

    if (const auto* count = dictionary->find("descriptors")) {
        const std::int64_t value = requireInteger(*count, "descriptor count");
        // Any count outside 0 to 64 ends decoding here.
        if (value < 0 || value > 64) fail("The descriptor count is out of range");
        result.descriptorCount = static_cast<std::size_t>(value);
    }
    // Error text is allowed only in a reply; when it is present, the argument list is not required
    // and argumentSlots stays null.
    if (const auto* error = dictionary->find("error")) {
        const auto* text = error->asText();
        if (text == nullptr || result.kind != EnvelopeKind::reply) fail("Misplaced error text");
        result.error = *text;
        return result;
    }
    auto* slots = dictionary->find("arguments");
    // argumentSlots points into envelope, so the decoded value must outlive every use of the
    // header.
    result.argumentSlots = slots != nullptr ? slots->asArray() : nullptr;
    if (result.argumentSlots == nullptr) fail("The envelope has no argument list");
    return result;
}

IpcArguments decodeArguments(Array& slots, const std::vector<ArgumentDescription>& descriptions,
                             std::vector<FileDescriptor>& descriptors, std::vector<Bytes>& attachments) {
    // Optional arguments still need a slot, so the counts must match exactly.
    if (slots.size() != descriptions.size()) {
        fail("Expected " + std::to_string(descriptions.size()) + " arguments, got " + std::to_string(slots.size()));
    }
    FrameCargo cargo{descriptors, attachments, std::vector<bool>(attachments.size())};
    IpcArguments arguments;
    arguments.reserve(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        auto* slot = slots[i].asArray();
        // A slot must be an array with zero or one element; anything else ends the decoding.
        if (slot == nullptr || slot->size() > 1) fail("Argument slot " + std::to_string(i) + " is malformed");
        if (slot->empty()) {
            if (!descriptions[i].optional) fail("Argument " + std::to_string(i) + " is missing");
            // A missing optional argument is filled with a default-constructed IpcArgument,
            // keeping positions aligned with the descriptions.
            arguments.emplace_back();
            continue;
        }
        arguments.push_back(decodeValue(slot->front(), descriptions[i], i, cargo));
    }
    return arguments;
}

} // namespace pellmark
