/*
 * Turns typed values into the word-aligned byte layout that Ethereum contracts use, and back
 * again. Type strings are parsed into a tree of types; EncodeTuple and DecodeTuple walk a list of
 * those types beside the values or the bytes, and call EncodeOne and DecodeOne, which recurse back
 * into them for arrays. Calls, event logs and revert data are thin layers on top: they parse a
 * signature, hash its text with Keccak-256 and pass the remaining bytes through the same tuple
 * code. Input that breaks the layout throws AbiError, except in revert decoding, which reports it
 * as an unknown error. No state is kept between calls.
 */
#include <eth/Abi.h>
#include <eth/Address.h>
#include <eth/Errors.h>
#include <eth/Keccak.h>

#include <algorithm>
#include <charconv>

namespace eth::abi {
namespace {

constexpr std::size_t kWord = 32;
constexpr std::size_t kMaxUintBits = 256;
constexpr std::size_t kBitsStep = 8;
constexpr std::size_t kMaxFixedBytes = 32;
constexpr std::size_t kSelectorSize = 4;
constexpr std::size_t kAddressSize = 20;
// Both signatures are hashed as text to recognise the two built-in reverts, so a change of one
// character, even a space, would stop the match.
constexpr const char* kErrorSignature = "Error(string)";
constexpr const char* kPanicSignature = "Panic(uint256)";

// Accepts decimal digits only and requires that the whole text is consumed, so "8x", "-8", an
// empty text and a number that overflows size_t all throw.
std::size_t ParseCount(std::string_view digits) {
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        throw AbiError("bad number in ABI type");
    }
    return n;
}

// ---- encoding -------------------------------------------------------------------------------------

void AppendWord(Bytes& out, const Hash256& word) {
    out.insert(out.end(), word.begin(), word.end());
}

// Pads on the right with zeros to a whole number of words. The outer modulo keeps full words
// unpadded: 3 bytes get 29 zeros, while 0 or 32 bytes get none instead of 32.
void AppendPadded(Bytes& out, ByteView bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    const std::size_t pad = (kWord - bytes.size() % kWord) % kWord;
    out.insert(out.end(), pad, 0);
}

Bytes EncodeOne(const Type& type, const Value& value);

// Lays out a tuple as a head followed by a tail. Static values sit in the head; a dynamic value
// leaves one offset word there and puts its bytes in the tail. For (uint256, string) with 7 and
// "abc" the head is 64 bytes: the word 7, then the offset 64. The tail holds the length word 3 and
// one padded word, 128 bytes in all.
Bytes EncodeTuple(const std::vector<const Type*>& types, const std::vector<const Value*>& values) {
    if (types.size() != values.size())
        throw AbiError("wrong number of ABI values");
    // The full head size has to be known before the first value is encoded, because offsets count
    // from the start of the tuple, not from the start of the tail.
    std::size_t headSize = 0;
    for (const Type* t : types)
        headSize += t->HeadSize();
    Bytes head;
    Bytes tail;
    for (std::size_t i = 0; i < types.size(); ++i) {
        Bytes encoded = EncodeOne(*types[i], *values[i]);
        if (types[i]->IsDynamic()) {
            // The offset must be taken before this value joins the tail, since the current tail
            // length is where the value will begin.
            AppendWord(head, ToBigEndian32(Uint256(headSize + tail.size())));
            tail.insert(tail.end(), encoded.begin(), encoded.end());
        } else {
            head.insert(head.end(), encoded.begin(), encoded.end());
        }
    }
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Encodes array elements as a tuple that repeats one type. The pointers let all entries share the
// single element type and avoid copying the values.
Bytes EncodeElements(const Type& element, const Value::List& list) {
    std::vector<const Type*> types(list.size(), &element);
    std::vector<const Value*> values;
    values.reserve(list.size());
    for (const auto& v : list)
        values.push_back(&v);
    return EncodeTuple(types, values);
}

Bytes EncodeOne(const Type& type, const Value& value) {
    Bytes out;
    switch (type.kind) {
        case Type::Kind::Uint: {
            const Uint256& v = value.AsUint();
            // A value fits when nothing remains above its width: for uint8, 255 >> 8 is 0 but 256
            // >> 8 is 1 and is refused. The full 256-bit width needs no test.
            if (type.size < kMaxUintBits && v >> type.size != 0) {
                throw AbiError("value does not fit " + type.Canonical());
            }
            AppendWord(out, ToBigEndian32(v));
            break;
        }
        case Type::Kind::Address: {
            AddressBytes a;
            try {
                a = ParseAddress(value.AsText());
            } catch (const FormatError&) {
                // Rethrown as AbiError so that a bad address reaches callers as the same exception
                // type as other unsuitable values.
                throw AbiError("not an address: " + value.AsText());
            }
            // An address is right-aligned in its word, behind 12 zero bytes, while fixed bytes are
            // left-aligned and padded behind.
            out.insert(out.end(), kWord - kAddressSize, 0);
            out.insert(out.end(), a.begin(), a.end());
            break;
        }
        case Type::Kind::Bool:
            AppendWord(out, ToBigEndian32(Uint256(value.AsBool() ? 1 : 0)));
            break;
        case Type::Kind::FixedBytes: {
            const Bytes& b = value.AsBytes();
            if (b.size() != type.size)
                throw AbiError("wrong byte count for " + type.Canonical());
            // Type::Parse limits the size to 1 to 32 bytes, so this yields exactly one word.
            AppendPadded(out, b);
            break;
        }
        case Type::Kind::Bytes:
        case Type::Kind::String: {
            const ByteView data =
                type.kind == Type::Kind::Bytes ? ByteView(value.AsBytes()) : View(value.AsText());
            AppendWord(out, ToBigEndian32(Uint256(data.size())));
            AppendPadded(out, data);
            break;
        }
        case Type::Kind::Array: {
            const auto& list = value.AsList();
            AppendWord(out, ToBigEndian32(Uint256(list.size())));
            // Element offsets count from just after the count word, so the body is encoded as a
            // tuple of its own. For a string array of "a" and "b" the offsets are 64 and 128.
            Bytes body = EncodeElements(*type.element, list);
            out.insert(out.end(), body.begin(), body.end());
            break;
        }
        case Type::Kind::FixedArray: {
            const auto& list = value.AsList();
            if (list.size() != type.size)
                throw AbiError("wrong element count for " + type.Canonical());
            // The length is part of the type, so no count word is written.
            out = EncodeElements(*type.element, list);
            break;
        }
    }
    return out;
}

// ---- decoding -------------------------------------------------------------------------------------

// A window on the data: offsets inside a tuple count from its start.
struct Reader {
    ByteView data;

    ByteView Word(std::size_t at) const {
        // The first test keeps the subtraction in the second from wrapping below zero, and no
        // addition is made that a huge position could overflow.
        if (at > data.size() || data.size() - at < kWord)
            throw AbiError("ABI data too short");
        return data.subspan(at, kWord);
    }
    // A word read as an offset or length: must fit the data at all.
    std::size_t Size(std::size_t at) const {
        const ByteView w = Word(at);
        const Uint256 v = FromBigEndian(w);
        // Compared at full 256-bit width before the cast, so a huge number cannot be cut down to a
        // small, plausible one. The limit is only the size of the whole window; callers still
        // check that the content fits after its position.
        if (v > data.size())
            throw AbiError("ABI offset or length out of range");
        return static_cast<std::size_t>(v);
    }
};

Value DecodeOne(const Type& type, const Reader& r, std::size_t at);

// Mirrors EncodeTuple: walks the heads in order and follows an offset for each dynamic type.
// Offsets need not be ascending or distinct, and bytes that no head refers to are ignored.
std::vector<Value> DecodeTuple(const std::vector<const Type*>& types, const Reader& r) {
    std::vector<Value> out;
    out.reserve(types.size());
    std::size_t head = 0;
    for (const Type* t : types) {
        if (t->IsDynamic()) {
            const std::size_t offset = r.Size(head);
            out.push_back(DecodeOne(*t, r, offset));
        } else {
            out.push_back(DecodeOne(*t, r, head));
        }
        // A static fixed array lies inline and takes more than one word: after a uint256[3] the
        // next head is 96 bytes further on.
        head += t->HeadSize();
    }
    return out;
}

// Decodes count elements starting at the given position. With 128 bytes of data, position 64 and
// uint256 elements, (128 - 64) / 32 allows 2, so a count of 3 throws.
Value::List DecodeElements(const Type& element, std::size_t count, const Reader& r, std::size_t at) {
    // Each element takes at least its head: a count that cannot fit is refused before any allocation.
    if (at > r.data.size() || count > (r.data.size() - at) / element.HeadSize()) {
        throw AbiError("ABI array longer than its data");
    }
    std::vector<const Type*> types(count, &element);
    // The new window starts at the first element, because the offsets of dynamic elements count
    // from there and not from the enclosing tuple.
    return DecodeTuple(types, Reader{r.data.subspan(at)});
}

// Reads one value whose content begins at the given position; for dynamic types the caller has
// already followed the offset. Static words are checked strictly: bits outside the type's range
// throw instead of being dropped.
Value DecodeOne(const Type& type, const Reader& r, std::size_t at) {
    switch (type.kind) {
        case Type::Kind::Uint: {
            const Uint256 v = FromBigEndian(r.Word(at));
            if (type.size < kMaxUintBits && v >> type.size != 0)
                throw AbiError("value too large for " + type.Canonical());
            return Value::Uint(v);
        }
        case Type::Kind::Address: {
            const ByteView w = r.Word(at);
            // Only the low 20 bytes carry the address, so the 12 bytes before them must be zero.
            if (!std::all_of(w.begin(), w.begin() + (kWord - kAddressSize), [](auto b) { return b == 0; })) {
                throw AbiError("address with stray high bytes");
            }
            return Value::Address(ToHex(w.subspan(kWord - kAddressSize)));
        }
        case Type::Kind::Bool: {
            const Uint256 v = FromBigEndian(r.Word(at));
            if (v > 1)
                throw AbiError("bool that is neither 0 nor 1");
            return Value::Bool(v == 1);
        }
        case Type::Kind::FixedBytes: {
            const ByteView w = r.Word(at);
            // For bytes32 the range is empty and the test passes.
            if (!std::all_of(w.begin() + type.size, w.end(), [](auto b) { return b == 0; })) {
                throw AbiError("fixed bytes with stray padding");
            }
            return Value::Bytes(eth::Bytes(w.begin(), w.begin() + type.size));
        }
        case Type::Kind::Bytes:
        case Type::Kind::String: {
            const std::size_t length = r.Size(at);
            const std::size_t start = at + kWord;
            // Only the stated length must be present. The padding after it is neither required nor
            // checked.
            if (start > r.data.size() || r.data.size() - start < length)
                throw AbiError("ABI bytes longer than data");
            const ByteView body = r.data.subspan(start, length);
            if (type.kind == Type::Kind::Bytes)
                return Value::Bytes(eth::Bytes(body.begin(), body.end()));
            return Value::String(std::string(body.begin(), body.end()));
        }
        case Type::Kind::Array: {
            const std::size_t count = r.Size(at);
            return Value::Array(DecodeElements(*type.element, count, r, at + kWord));
        }
        case Type::Kind::FixedArray:
            return Value::Array(DecodeElements(*type.element, type.size, r, at));
    }
    throw AbiError("unknown ABI type");
}

// The result points into the given vector, which must stay alive and unchanged while the pointers
// are used.
std::vector<const Type*> Pointers(const std::vector<Type>& types) {
    std::vector<const Type*> out;
    for (const auto& t : types)
        out.push_back(&t);
    return out;
}

}  // namespace

// ---- Type -------------------------------------------------------------------------------------------

Type Type::Parse(std::string_view text) {
    if (text.ends_with("]")) {
        // The last bracket pair is the outermost dimension, so "uint8[2][]" becomes a dynamic
        // array whose element is the fixed array "uint8[2]".
        const auto open = text.rfind('[');
        if (open == std::string_view::npos || open == 0)
            throw AbiError("bad ABI type");
        Type t;
        t.element = std::make_shared<const Type>(Parse(text.substr(0, open)));
        const std::string_view count = text.substr(open + 1, text.size() - open - 2);
        if (count.empty()) {
            t.kind = Kind::Array;
            t.size = 0;
        } else {
            t.kind = Kind::FixedArray;
            t.size = ParseCount(count);
            // An array of no elements would have a head size of 0, by which DecodeElements would
            // divide when such an array is itself an element.
            if (t.size == 0)
                throw AbiError("fixed array of no elements");
        }
        return t;
    }
    Type t;
    if (text == "address") {
        t.kind = Kind::Address;
    } else if (text == "bool") {
        t.kind = Kind::Bool;
    } else if (text == "string") {
        t.kind = Kind::String;
    } else if (text == "bytes") {
        t.kind = Kind::Bytes;
    } else if (text == "uint") {
        t.kind = Kind::Uint;
        t.size = kMaxUintBits;
    } else if (text.starts_with("uint")) {
        t.kind = Kind::Uint;
        t.size = ParseCount(text.substr(4));
        if (t.size == 0 || t.size > kMaxUintBits || t.size % kBitsStep != 0)
            throw AbiError("bad uint size");
    } else if (text.starts_with("bytes")) {
        t.kind = Kind::FixedBytes;
        t.size = ParseCount(text.substr(5));
        if (t.size == 0 || t.size > kMaxFixedBytes)
            throw AbiError("bad bytes size");
    } else {
        throw AbiError("unsupported ABI type: " + std::string(text));
    }
    return t;
}

// Rebuilds the type text from the parsed tree, with the width always written out: a type parsed
// from "uint" gives "uint256".
std::string Type::Canonical() const {
    switch (kind) {
        case Kind::Uint:
            return "uint" + std::to_string(size);
        case Kind::Address:
            return "address";
        case Kind::Bool:
            return "bool";
        case Kind::FixedBytes:
            return "bytes" + std::to_string(size);
        case Kind::Bytes:
            return "bytes";
        case Kind::String:
            return "string";
        case Kind::Array:
            return element->Canonical() + "[]";
        case Kind::FixedArray:
            return element->Canonical() + "[" + std::to_string(size) + "]";
    }
    return {};
}

bool Type::IsDynamic() const {
    switch (kind) {
        case Kind::Bytes:
        case Kind::String:
        case Kind::Array:
            return true;
        case Kind::FixedArray:
            // A fixed array is dynamic only through its element: string[2] is, uint256[2] is not.
            return element->IsDynamic();
        default:
            return false;
    }
}

// Gives the bytes a type takes in the head of a tuple: 32 for string[3], which leaves only an
// offset, 96 for uint256[3], and 192 for uint256[2][3].
std::size_t Type::HeadSize() const {
    if (IsDynamic())
        return kWord;
    if (kind == Kind::FixedArray)
        return size * element->HeadSize();
    return kWord;
}

// ---- Value ------------------------------------------------------------------------------------------

const Uint256& Value::AsUint() const {
    if (auto* v = std::get_if<Uint256>(&v_))
        return *v;
    throw AbiError("ABI value is not a number");
}
bool Value::AsBool() const {
    if (auto* v = std::get_if<bool>(&v_))
        return *v;
    throw AbiError("ABI value is not a bool");
}
// Addresses are read through this as well as strings, since the encoder takes an address in text
// form.
const std::string& Value::AsText() const {
    if (auto* v = std::get_if<std::string>(&v_))
        return *v;
    throw AbiError("ABI value is not text");
}
const eth::Bytes& Value::AsBytes() const {
    if (auto* v = std::get_if<eth::Bytes>(&v_))
        return *v;
    throw AbiError("ABI value is not bytes");
}
const Value::List& Value::AsList() const {
    if (auto* v = std::get_if<List>(&v_))
        return *v;
    throw AbiError("ABI value is not a list");
}

// Lists are written recursively, as in "[1,[2,3]]". Text is not quoted or escaped, so the result
// suits display and cannot be parsed back reliably.
std::string ToString(const Value& value) {
    struct Visitor {
        std::string operator()(const Uint256& v) const { return ToDecimal(v); }
        std::string operator()(bool v) const { return v ? "true" : "false"; }
        std::string operator()(const std::string& v) const { return v; }
        std::string operator()(const eth::Bytes& v) const { return ToHex(v); }
        std::string operator()(const Value::List& v) const {
            std::string out = "[";
            for (std::size_t i = 0; i < v.size(); ++i)
                out += (i ? "," : "") + ToString(v[i]);
            return out + "]";
        }
    };
    return value.Visit(Visitor{});
}

// ---- calls, events, reverts -------------------------------------------------------------------------

Bytes Encode(const std::vector<Type>& types, const std::vector<Value>& values) {
    std::vector<const Value*> v;
    for (const auto& x : values)
        v.push_back(&x);
    return EncodeTuple(Pointers(types), v);
}

std::vector<Value> Decode(const std::vector<Type>& types, ByteView data) {
    return DecodeTuple(Pointers(types), Reader{data});
}

// Splits "name(type,type)" at each comma. Spaces are not trimmed and a nested tuple is cut at its
// inner commas, so both end in an error from Type::Parse. "f()" gives no inputs.
Signature ParseSignature(std::string_view signature) {
    const auto open = signature.find('(');
    if (open == std::string_view::npos || open == 0 || !signature.ends_with(")")) {
        throw AbiError("bad signature: " + std::string(signature));
    }
    Signature out;
    out.name = std::string(signature.substr(0, open));
    std::string_view args = signature.substr(open + 1, signature.size() - open - 2);
    while (!args.empty()) {
        const auto comma = args.find(',');
        out.inputs.push_back(Type::Parse(args.substr(0, comma)));
        if (comma == std::string_view::npos)
            break;
        args.remove_prefix(comma + 1);
        // Without this test "f(bool,)" would end the loop and pass as "f(bool)".
        if (args.empty())
            throw AbiError("bad signature: trailing comma");
    }
    return out;
}

// Takes the first four bytes of the hash of the text exactly as given. Callers must use full type
// names: "f(uint)" and "f(uint256)" parse to the same inputs but give different selectors.
std::array<std::uint8_t, 4> Selector(std::string_view signature) {
    const Hash256 h = Keccak256(signature);
    return {h[0], h[1], h[2], h[3]};
}

Hash256 EventTopic(std::string_view signature) {
    return Keccak256(signature);
}

Bytes EncodeCall(std::string_view signature, const std::vector<Value>& arguments) {
    const Signature parsed = ParseSignature(signature);
    const auto selector = Selector(signature);
    Bytes out(selector.begin(), selector.end());
    Bytes body = Encode(parsed.inputs, arguments);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Merges the two sources of an event's values back into declaration order. For three inputs
// flagged true, true, false it expects three topics: the signature hash and one for each flagged
// input. The third value comes from the data.
std::vector<Value> DecodeEvent(std::string_view signature, const std::vector<bool>& indexed,
                               const std::vector<Hash256>& topics, ByteView data) {
    const Signature parsed = ParseSignature(signature);
    if (indexed.size() != parsed.inputs.size())
        throw AbiError("indexed flags do not match the event");
    const auto indexedCount = static_cast<std::size_t>(std::count(indexed.begin(), indexed.end(), true));
    // This also ensures that topics is not empty before its first entry is read below.
    if (topics.size() != indexedCount + 1)
        throw AbiError("event log has the wrong number of topics");
    if (topics[0] != EventTopic(signature))
        throw AbiError("event log is not a " + parsed.name);

    std::vector<Type> dataTypes;
    for (std::size_t i = 0; i < parsed.inputs.size(); ++i) {
        if (!indexed[i])
            dataTypes.push_back(parsed.inputs[i]);
    }
    // The inputs that are not indexed form a tuple of their own, so they are decoded together and
    // handed out one by one below.
    const std::vector<Value> dataValues = Decode(dataTypes, data);

    std::vector<Value> out;
    // Topic 0 holds the signature hash, so indexed values start at 1.
    std::size_t topic = 1, fromData = 0;
    for (std::size_t i = 0; i < parsed.inputs.size(); ++i) {
        if (!indexed[i]) {
            out.push_back(dataValues[fromData++]);
            continue;
        }
        const Hash256& word = topics[topic++];
        const Type& t = parsed.inputs[i];
        // For these types the topic holds a hash, from which the value cannot be recovered. The 32
        // hash bytes are returned in its place, so the entry is bytes whatever the declared type.
        if (t.IsDynamic() || t.kind == Type::Kind::FixedArray) {
            out.push_back(Value::Bytes(eth::Bytes(word.begin(), word.end())));
        } else {
            out.push_back(DecodeOne(t, Reader{ByteView(word)}, 0));
        }
    }
    return out;
}

std::string Revert::Describe() const {
    switch (kind) {
        case Kind::Empty:
            return "reverted without a reason";
        case Kind::Error:
            return "reverted: " + message;
        case Kind::Panic:
            return "panic " + ToDecimal(panicCode);
        case Kind::Custom:
            return "reverted with " + message;
        case Kind::Unknown:
            return "reverted with unknown error " + ToHex(selector);
    }
    return {};
}

// Tries the two built-in errors first, then the given signatures in order. The kind is set only
// after the arguments have decoded, so a failure part-way falls through to Unknown with the
// selector kept for Describe.
Revert DecodeRevert(ByteView data, const std::vector<std::string>& customErrorSignatures) {
    Revert r;
    if (data.empty())
        return r;
    // Too short to hold a selector, so the selector field is left as it was constructed.
    if (data.size() < kSelectorSize) {
        r.kind = Revert::Kind::Unknown;
        return r;
    }
    std::copy(data.begin(), data.begin() + kSelectorSize, r.selector.begin());
    const ByteView body = data.subspan(kSelectorSize);
    try {
        if (r.selector == Selector(kErrorSignature)) {
            // The text is copied within this statement, before the temporary list that owns it is
            // destroyed.
            r.message = Decode({Type::Parse("string")}, body)[0].AsText();
            r.kind = Revert::Kind::Error;
            return r;
        }
        if (r.selector == Selector(kPanicSignature)) {
            r.panicCode = Decode({Type::Parse("uint256")}, body)[0].AsUint();
            r.kind = Revert::Kind::Panic;
            return r;
        }
        for (const auto& signature : customErrorSignatures) {
            // The first matching signature decides: if its arguments do not decode, the exception
            // leaves the loop and later signatures are not tried.
            if (r.selector != Selector(signature))
                continue;
            const Signature parsed = ParseSignature(signature);
            r.arguments = Decode(parsed.inputs, body);
            // Builds a readable call such as "Limit(5,true)", which Describe prints after its own
            // prefix.
            r.message = parsed.name + "(";
            for (std::size_t i = 0; i < r.arguments.size(); ++i)
                r.message += (i ? "," : "") + ToString(r.arguments[i]);
            r.message += ")";
            r.kind = Revert::Kind::Custom;
            return r;
        }
    } catch (const AbiError&) {
        // A known selector with arguments that do not decode is as good as unknown.
    }
    r.kind = Revert::Kind::Unknown;
    return r;
}

}  // namespace eth::abi
