#include "engine/output/modPrimaryBuffer.hpp"

namespace engine::modPrimaryBuffer {

namespace {

// Never released: devices and events of objects still alive when the process
// exits refer to it, and static destruction order would not respect that.
// Made once, whichever player's thread asks first.
dsound::DirectX8* Root() {
    static dsound::DirectX8* root = dsound::CreateDirectX8().release();
    return root;
}

}  // namespace

bool CreateDirectX() { return Root() != nullptr; }

dsound::DirectX8* DirectX() { return Root(); }

}  // namespace engine::modPrimaryBuffer
