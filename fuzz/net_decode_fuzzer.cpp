// libFuzzer target for everything a peer's bytes reach first: the packet and message decoder, the typed
// codec of replicated variables and RPC arguments, and the rotation unpacking of transforms. Any input
// must either decode or throw DecodeError (a refused length is a length_error); nothing else.

#include <net/Codec.h>
#include <net/Messages.h>
#include <net/Quantize.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

enum class Kind : std::int32_t { A, B };

void DecodeValues(std::uint8_t selector, std::span<const std::uint8_t> bytes) {
    net::WireReader r(bytes);
    while (!r.AtEnd()) {
        switch (selector++ % 10) {
            case 0:
                net::Codec<std::int32_t>::Read(r);
                break;
            case 1:
                net::Codec<std::uint64_t>::Read(r);
                break;
            case 2:
                net::Codec<bool>::Read(r);
                break;
            case 3:
                net::Codec<float>::Read(r);
                break;
            case 4:
                net::Codec<Kind>::Read(r);
                break;
            case 5:
                net::Codec<engine::Quaternion>::Read(r);
                break;
            case 6:
                net::Codec<std::string>::Read(r);
                break;
            case 7:
                net::Codec<net::FixedString32>::Read(r);
                break;
            case 8:
                net::Codec<net::FixedString4096>::Read(r);
                break;
            case 9:
                net::Codec<std::vector<std::uint64_t>>::Read(r);
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    std::vector<net::Message> messages;
    try {
        net::DecodePacket(input, messages);
        for (const auto& m : messages) {
            if (const auto* t = std::get_if<net::TransformMessage>(&m))
                net::UnpackRotation(t->state.rotation);
            if (const auto* s = std::get_if<net::SpawnMessage>(&m)) {
                for (auto block : s->componentStates)
                    DecodeValues(static_cast<std::uint8_t>(block.size()), block);
            }
        }
    } catch (const net::DecodeError&) {
    }
    if (size > 0) {
        try {
            DecodeValues(data[0], input.subspan(1));
        } catch (const net::DecodeError&) {
        }
    }
    return 0;
}
