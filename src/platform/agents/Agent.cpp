/*
 * Ties academy registration to enabling and disabling; disabling never creates an academy.
 */
#include <agents/Agent.h>

#include <agents/Academy.h>

namespace agents {

void Agent::OnEnable() {
    Academy::Of(world()).Register(*this);
}

void Agent::OnDisable() {
    if (Academy* academy = Academy::Find(world()))
        academy->Unregister(*this);
}

}  // namespace agents
