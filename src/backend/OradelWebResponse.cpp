/*
 * Turns the answer envelope into JSON and back through one member table. The response stays
 * encrypted here; its caller decrypts it.
 */
#include "backend/OradelWebResponse.h"

#include "backend/JsonRecord.h"

namespace {

constexpr backend::TextMember<OradelWebResponse> kMembers[] = {
    {"response", &OradelWebResponse::response},
    {"timestamp", &OradelWebResponse::timestamp},
};

}  // namespace

std::string OradelWebResponse::ToJson() const {
    return backend::WriteRecord(*this, kMembers);
}

OradelWebResponse OradelWebResponse::FromJson(std::string_view json) {
    return backend::ReadRecord<OradelWebResponse>(json, kMembers, "back-end answer");
}
